/*
 * Turns pieces of LDF text into values: the protocol version, numbers and the signals' initial raw
 * values. Version detection walks the top-level statements and hands each head to a strict
 * matcher, whose quoted name goes through the same lookup that tells whether a name is known.
 * Number parsing refuses a text that is not a number from end to end, and the initial values build
 * on it, with zero in place of what cannot be read.
 */
#include "ldf/LdfData.h"

#include "ldf/LdfText.h"

#include <cmath>

namespace {

// An unknown name reads as LIN 2.0; `known` says which it was.
LdfProtocolVersion protocolVersionNamed(const QString& name, bool* known = nullptr) {
    const QString text = name.trimmed();
    bool ignored = false;
    bool& isKnown = known ? *known : ignored;
    // Set up front so that each match can return at once; only the two fallbacks clear it.
    isKnown = true;
    if (text == QLatin1String("1.3"))
        return LdfProtocolLin13;
    if (text == QLatin1String("2.0"))
        return LdfProtocolLin20;
    if (text == QLatin1String("2.1"))
        return LdfProtocolLin21;
    if (text == QLatin1String("2.2"))
        return LdfProtocolLin22;
    if (text.startsWith(QLatin1String("J2602"))) {
        if (text == QLatin1String("J2602_1_1.0"))
            return LdfProtocolJ2602_1;
        if (text == QLatin1String("J2602_2_1.0"))
            return LdfProtocolJ2602_2;
        if (text == QLatin1String("J2602_3_1.0"))
            return LdfProtocolJ2602_3;
        isKnown = false;
        return LdfProtocolLin20;
    }
    if (text.startsWith(QLatin1String("ISO17987:"))) {
        const QString year = text.mid(9);
        if (year == QLatin1String("2015"))
            return LdfProtocolIso17987_2015;
        if (year == QLatin1String("2016"))
            return LdfProtocolIso17987_2016;
        if (year == QLatin1String("2017"))
            return LdfProtocolIso17987_2017;
    }
    // Also reached by an ISO17987 name with another year: "ISO17987:2018" reads as LIN 2.0, not
    // known.
    isKnown = false;
    return LdfProtocolLin20;
}

} // namespace

LdfProtocolVersion detectLdfProtocolVersion(const Common::LdfText& text) {
    for (const Common::LdfStatement& statement : text.topLevel()) {
        if (statement.isBlock())
            continue;
        const LdfProtocolVersion version = ldfProtocolVersionItem(statement.head);
        // The first well-formed item ends the search even if its name is not known, since that
        // yields LIN 2.0 and not LdfProtocolUnknown.
        if (version != LdfProtocolUnknown)
            return version;
    }
    return LdfProtocolUnknown;
}

LdfProtocolVersion ldfProtocolVersionItem(const QString& head) {
    // "LIN_protocol_version = "name"", read by hand: every load reads it
    // twice, and a regular expression's match costs more than the item.
    static const QLatin1String keyword("LIN_protocol_version");
    if (!head.startsWith(keyword))
        return LdfProtocolUnknown;
    const QChar* d = head.constData();
    const int n = head.size();
    int i = keyword.size();
    // At most one space is skipped on either side of "=", so a tab or a second space there makes
    // the head no version item.
    if (i < n && d[i] == QLatin1Char(' '))
        ++i;
    if (i == n || d[i] != QLatin1Char('='))
        return LdfProtocolUnknown;
    ++i;
    if (i < n && d[i] == QLatin1Char(' '))
        ++i;
    if (i == n || d[i] != QLatin1Char('"'))
        return LdfProtocolUnknown;
    const int open = i;
    const int close = head.indexOf(QLatin1Char('"'), open + 1);
    // The item ends at its closing quote (a line end after it only last).
    const bool ends = close == n - 1 || (close == n - 2 && d[n - 1] == QLatin1Char('\n'));
    if (close < 0 || !ends)
        return LdfProtocolUnknown;
    return protocolVersionNamed(head.mid(open + 1, close - open - 1));
}

bool isKnownLdfVersionName(const QString& name) {
    bool known = false;
    protocolVersionNamed(name, &known);
    return known;
}

LdfProtocolVersion detectLdfProtocolVersion(const QString& content) {
    return detectLdfProtocolVersion(Common::LdfText(content));
}

QString ldfProtocolSummaryName(uint32_t version) {
    // Indexed by the version's number, so the order here must follow the numbers of
    // LdfProtocolVersion.
    static const char* const names[] = {"LIN 1.3",     "LIN 2.0",     "LIN 2.1",        "LIN 2.2",
                                        "J2602 1.1.0", "J2602 2.1.0", "J2602 3.1.0",    "ISO 17987:2015",
                                        "ISO 17987:2016", "ISO 17987:2017"};
    if (version < sizeof(names) / sizeof(names[0]))
        return QString::fromLatin1(names[version]);
    return QStringLiteral("Unknown");
}

namespace {

bool isDigit(ushort c) { return c >= '0' && c <= '9'; }

int hexDigit(ushort c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<uint64_t> parseLdfUnsigned(const QString& text) {
    const QString t = text.trimmed();
    const QChar* d = t.constData();
    const int n = t.size();
    // A bare "0x" is too short to count as hex and then fails as decimal at its "x".
    const bool hex = n > 2 && d[0] == QLatin1Char('0') && (d[1] == QLatin1Char('x') || d[1] == QLatin1Char('X'));
    const uint64_t base = hex ? 16 : 10;
    int i = hex ? 2 : 0;
    if (i >= n)
        return std::nullopt;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const ushort c = d[i].unicode();
        const int digit = hex ? hexDigit(c) : (isDigit(c) ? c - '0' : -1);
        // Tested before multiplying, so value never wraps: after 1844674407370955161 a decimal
        // digit 5 still fits (UINT64_MAX), while a 6 is refused.
        if (digit < 0 || value > (UINT64_MAX - uint64_t(digit)) / base)
            return std::nullopt;
        value = value * base + uint64_t(digit);
    }
    return value;
}

std::optional<double> parseLdfReal(const QString& text) {
    const QString t = text.trimmed();
    const QChar* d = t.constData();
    const int n = t.size();
    int i = 0;
    const bool negative = n > 0 && d[0] == QLatin1Char('-');
    if (n > 0 && (d[0] == QLatin1Char('-') || d[0] == QLatin1Char('+')))
        ++i;
    // The sign is taken off first because parseLdfUnsigned accepts none: "-0x10" gives -16.
    if (n - i > 2 && d[i] == QLatin1Char('0') && (d[i + 1] == QLatin1Char('x') || d[i + 1] == QLatin1Char('X'))) {
        const std::optional<uint64_t> integer = parseLdfUnsigned(t.mid(i));
        if (!integer)
            return std::nullopt;
        return negative ? -double(*integer) : double(*integer);
    }
    // digits [. digits] | . digits, then an optional exponent.
    int digits = 0;
    for (; i < n && isDigit(d[i].unicode()); ++i)
        ++digits;
    if (i < n && d[i] == QLatin1Char('.'))
        for (++i; i < n && isDigit(d[i].unicode()); ++i)
            ++digits;
    // Digits on both sides of the point share one count, so "5." and ".5" get past this check
    // while "." and "-" do not.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (d[i] == QLatin1Char('e') || d[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (d[i] == QLatin1Char('-') || d[i] == QLatin1Char('+')))
            ++i;
        const int exponentStart = i;
        while (i < n && isDigit(d[i].unicode()))
            ++i;
        if (i == exponentStart)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok); // locale-independent: always "."
    // The scan checks only the form; a number too large for a double, such as "1e999", is turned
    // away here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

const QString* LdfEncodingType::logicalText(uint64_t raw) const {
    // Without this check the cast would drop the upper bits, and 4294967296 would find the text of
    // 0.
    if (raw > UINT32_MAX)
        return nullptr;
    const auto it = logicalValues.constFind(static_cast<uint32_t>(raw));
    return it == logicalValues.constEnd() ? nullptr : &it.value();
}

uint64_t LdfSignal::initialRawValue() const {
    const QString text = initValueText.trimmed();
    if (!(text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'))))
        return parseLdfUnsigned(text).value_or(0);

    // Byte-array form: element i goes to bit i*b, the first element lowest.
    const QStringList parts = text.mid(1, text.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Empty pieces are already gone, so in "{1,,2}" the 2 is element 1.
    if (parts.isEmpty())
        return 0;
    // The elements share the signal's bits evenly: 16 bits and "{1, 2}" give a width of 8 and the
    // value 1 + (2 << 8) = 513. A remainder is dropped, so 12 bits over 5 elements give a width of
    // 2.
    const int width = (size % 256) / parts.size();
    if (width > 8)
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const std::optional<uint64_t> element = parseLdfUnsigned(parts.at(i));
        const int shift = i * width;
        // An unreadable element leaves its own bits zero without moving the later ones. A shift of
        // 64 or more would be undefined, so elements that far up are left out.
        if (!element || width == 0 || shift >= 64)
            continue;
        // Keeps an oversized element out of its neighbour's bits: 0x1FF at width 8 stores 0xFF.
        const uint64_t mask = (uint64_t(1) << width) - 1;
        value |= (*element & mask) << shift;
    }
    return value;
}

// Overwrites the current value of each signal in both frame lists; the loops go by reference
// because a copy would lose the assignment.
void LdfData::applyInitialValues() {
    for (LdfFrame& frame : frames)
        for (LdfSignal& signal : frame.frameSignals)
            signal.value = signal.initialRawValue();
    for (LdfFrame& frame : diagnosticFrames)
        for (LdfSignal& signal : frame.frameSignals)
            signal.value = signal.initialRawValue();
}
