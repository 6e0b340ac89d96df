// The identifier field of the filter row takes whatever the user types or
// pastes: random lists must match the per-identifier reading, and garbage
// must neither crash nor stall the row.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <chrono>
#include <map>
#include <random>

#include "MonitorTestUtil.h"
#include "monitor/HxVciIdFilter.h"
#include "monitor/HxVciViewFilterWidget.h"

using namespace MonitorTest;

namespace {

// The list read literally: one flag per identifier, later parts overwrite
// earlier ones; pass when (no inclusion or included) and not excluded.
// Only for small identifiers, where expanding ranges is cheap.
class ReferenceIdList {
public:
    explicit ReferenceIdList(const QString& text) {
        for (QString part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            part = part.trimmed();
            bool ok = false;
            // Only a single identifier can follow the mark. In "!1-2" the rest, "1-2", fails to
            // convert, so the whole part is ignored and does not become a range.
            if (part.startsWith(QLatin1Char('!'))) {
                const uint id = part.mid(1).toUInt(&ok, 16);
                if (ok)
                    m_flags[id] = false;
            } else if (!part.contains(QLatin1Char('-'))) {
                const uint id = part.toUInt(&ok, 16);
                if (ok)
                    m_flags[id] = true;
            } else {
                // Anything but two bounds leaves ok false: "1-2-3" splits into three. "-5" gives
                // two, but the empty first one does not convert. Both are ignored, as is a
                // reversed range.
                const QStringList bounds = part.split(QLatin1Char('-'));
                bool okLast = false;
                const uint first = bounds.size() == 2 ? bounds[0].toUInt(&ok, 16) : 0;
                const uint last = bounds.size() == 2 ? bounds[1].toUInt(&okLast, 16) : 0;
                // Both ends are included. The loop needs last below the largest uint, or its
                // condition would hold forever; the generated lists stay under 0x40.
                if (ok && okLast && last >= first)
                    for (uint id = first; id <= last; ++id)
                        m_flags[id] = true;
            }
        }
    }
    // Looks at the final flags, not at what the text once included. After "5,!5" no inclusion is
    // left, so 6 passes and 5 does not.
    bool passes(uint32_t id) const {
        bool anyInclusion = false;
        for (const auto& [key, included] : m_flags)
            anyInclusion = anyInclusion || included;
        const auto it = m_flags.find(id);
        const bool included = it != m_flags.end() && it->second;
        const bool excluded = it != m_flags.end() && !it->second;
        return (!anyInclusion || included) && !excluded;
    }

private:
    // An identifier without an entry was never named, which differs from one marked false.
    std::map<uint32_t, bool> m_flags;
};

// Builds up to five parts, possibly none, from numbers below 0x40 in either letter case. Valid
// forms are mixed with excluded ranges, triple bounds, missing bounds, non-hex text, empty parts
// and stray blanks, so the ignoring rules are exercised as much as the matching ones.
QString randomSmallList(std::mt19937& rng) {
    auto number = [&] {
        QString text = QString::number(rng() % 0x40, 16);
        return rng() % 2 ? text.toUpper() : text;
    };
    QString text;
    for (int i = 0, parts = int(rng() % 6); i < parts; ++i) {
        if (i)
            text += rng() % 8 ? QStringLiteral(",") : QStringLiteral(",,");
        if (rng() % 5 == 0)
            text += QLatin1Char(' ');
        switch (rng() % 6) {
        case 0: text += number(); break;
        case 1: text += number() + "-" + number(); break;
        case 2: text += "!" + number(); break;
        case 3: text += "!" + number() + "-" + number(); break;
        case 4: text += number() + "-" + number() + "-" + number(); break;
        default: text += rng() % 2 ? QStringLiteral("-") + number() : QStringLiteral("zz"); break;
        }
        if (rng() % 5 == 0)
            text += QLatin1Char('\t');
    }
    return text;
}

TEST(HxVciFilterRobustness, RandomListsMatchTheLiteralReading) {
    // The fixed seed repeats the same lists on every run, and the trace names the failing one.
    std::mt19937 rng(5106);
    for (int i = 0; i < 3000; ++i) {
        const QString text = randomSmallList(rng);
        SCOPED_TRACE(text.toStdString());
        HxVciIdFilter filter;
        filter.parse(text);
        const ReferenceIdList reference(text);
        // Runs past 0x3F, the largest number generated, so identifiers that no list can name are
        // compared too.
        for (uint32_t id = 0; id < 0x44; ++id)
            ASSERT_EQ(filter.passes(id), reference.passes(id)) << std::hex << "id " << id;
    }
}

TEST(HxVciFilterRobustness, GarbageInTheEditorNeverCrashesOrStalls) {
    HxVciViewFilterWidget filter(HxVciWindowCan);
    QWidget container;
    filter.createEditors(&container);
    // A disabled row passes everything without regard to its conditions, so the match calls below
    // would prove nothing.
    filter.setFilterEnabled(true);
    std::mt19937 rng(1);
    static const char alphabet[] = "0123456789abcdefABCDEFxX!-,+ \t.";
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        QString text;
        // About one text in fifty is 10000 characters long, to expose parsing cost that grows
        // badly with length.
        const int length = rng() % 50 == 0 ? 10000 : int(rng() % 40);
        // Roughly one character in ten is an arbitrary UTF-16 unit, lone surrogates included. The
        // size less one keeps the terminating zero out of the alphabet.
        for (int c = 0; c < length; ++c)
            text += rng() % 10 ? QChar(alphabet[rng() % (sizeof(alphabet) - 1)]) : QChar(ushort(rng() % 0xFFFF));
        filter.idEditor()->setText(text);
        // Results are ignored on purpose: the calls only have to return. The values are zero and
        // the largest 11-bit, 29-bit and 32-bit numbers.
        for (uint32_t id : {0u, 0x7FFu, 0x1FFFFFFFu, 0xFFFFFFFFu})
            filter.matchCanMessage(canMessage(id));
    }
    // Generous: a list expanded entry by entry would take minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

} // namespace
