/*
 * Turns a DBC message or signal into tooltip text. Each builder collects one HTML fragment per
 * property in a list, leaves out optional ones that are empty, and hands the record's name and the
 * list to formatToHtml(). Long lists are cut at a fixed number of entries, followed by a count of
 * the rest. The functions keep no state between calls and only read the record they are given.
 */
#include "dbc/DbcDisplayText.h"

#include "dbc/DbcMessage.h"
#include "dbc/DbcSignal.h"
#include "hxcommon/UiUtils.h"
#include "hxcommon/Utils.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

constexpr int kMaxListedSignals = 10;
constexpr int kMaxListedAttributes = 5;
constexpr int kMaxListedReceivers = 5;
constexpr int kMaxListedValues = 10;
constexpr int kMaxCommentLength = 100;

QString esc(const QString& text) { return text.toHtmlEscaped(); }
// Six significant digits: 0.1 stays 0.1, while 1234567 shows as 1.23457e+06.
QString number(double value) { return QString::number(value, 'g', 6); }
// Neither label() nor indent() escapes its argument, since indent() also receives finished markup:
// pass file text through esc() first.
QString label(const char* text) { return QStringLiteral("<span class='label'>%1</span>").arg(QLatin1String(text)); }
QString indent(const QString& text) { return QStringLiteral("<div class='indent'>%1</div>").arg(text); }

} // namespace

QString dbcSendTypeName(const DbcMessage& message) {
    // The send type is the index, so the order of the names is the mapping: 0 gives Cyclic, 6
    // gives On Change, and 7 or more gives Unknown instead of a read past the end.
    static const char* const names[] = {"Cyclic",     "Event Triggered", "Event + Cyclic", "Bit-Aligned Frame",
                                        "Event with Min Cycle", "Not Sent", "On Change"};
    const uint8_t type = DbcMessage::sendType(message);
    return type < std::size(names) ? QString::fromLatin1(names[type]) : QStringLiteral("Unknown");
}

QString buildDbcMessageTooltip(const DbcMessage& message) {
    QStringList lines;
    if (!message.transmitter.isEmpty())
        lines << label("Transmitter:") + QLatin1Char(' ') + esc(message.transmitter);
    lines << label("Send Type:") + QLatin1Char(' ') + dbcSendTypeName(message);

    const int signalCount = int(message.signalList.size());
    if (signalCount > 0) {
        QString line = label("Signals:");
        // With 13 signals this lists 10 and the line below adds that 3 more exist; with exactly 10
        // nothing is added. The newline goes between entries only, hence the test on i.
        for (int i = 0; i < std::min(signalCount, kMaxListedSignals); ++i)
            line += (i ? QStringLiteral("\n") : QString()) + indent(esc(message.signalList[size_t(i)].name));
        if (signalCount > kMaxListedSignals)
            line += QStringLiteral("\n") +
                    indent(QStringLiteral("... and %1 more signals").arg(signalCount - kMaxListedSignals));
        lines << line;
    }
    if (!message.comment.isEmpty())
        lines << label("Comment:") + QStringLiteral(" <span class='comment'>%1</span>").arg(esc(message.comment));

    const int attributeCount = int(message.attributes.size());
    if (attributeCount > 0) {
        QString line = label("Attributes:");
        for (int i = 0; i < std::min(attributeCount, kMaxListedAttributes); ++i) {
            const DbcAttributeValue& attribute = message.attributes[size_t(i)];
            // The two-argument arg() fills both places in one pass, so a %2 inside an attribute
            // name stays text; chained calls would substitute into it.
            line += (i ? QStringLiteral("\n") : QString()) +
                    indent(QStringLiteral("%1: %2").arg(esc(attribute.name), esc(attribute.value)));
        }
        if (attributeCount > kMaxListedAttributes)
            line += QStringLiteral("\n") +
                    indent(QStringLiteral("... and %1 more attributes").arg(attributeCount - kMaxListedAttributes));
        lines << line;
    }
    return Common::UiUtils::formatToHtml(message.name, lines);
}

QString buildDbcSignalTooltip(const DbcSignal& signal) {
    QStringList lines;
    // A big-endian signal shows two start bits: the stored one and the one
    // getSignalActualStartBit() derives from it and the size.
    if (signal.bigEndian)
        lines << label("Start Bit:") + QStringLiteral(" %1 [Vector: %2]")
                                           .arg(signal.startBit)
                                           .arg(Common::Utils::getSignalActualStartBit(signal.startBit,
                                                                                      signal.size, true));
    else
        lines << label("Start Bit:") + QStringLiteral(" %1").arg(signal.startBit);
    lines << label("Size:") + QStringLiteral(" %1 bits").arg(signal.size);
    lines << label("Format:") + QStringLiteral(" %1, %2")
                                    .arg(signal.bigEndian ? QStringLiteral("Big Endian") : QStringLiteral("Little Endian"),
                                         signal.isSigned ? QStringLiteral("Signed") : QStringLiteral("Unsigned"));
    // An IEEE signal's value is its physical value: the written scaling is
    // kept for the file but does not apply.
    if (!DbcSignal::isFloatType(signal) && (signal.factor != 1.0 || signal.offset != 0.0))
        lines << label("Encoding:") +
                     QStringLiteral(" Physical = Raw \u00D7 %1 + %2").arg(number(signal.factor), number(signal.offset));
    QString range = label("Range:") + QStringLiteral(" %1 to %2").arg(number(signal.minimum), number(signal.maximum));
    if (!signal.unit.isEmpty())
        range += QLatin1Char(' ') + esc(signal.unit);
    lines << range;
    if (signal.isMultiplexor)
        lines << label("Multiplexing:") + QStringLiteral(" Multiplexor signal");
    else if (signal.isMultiplexed)
        lines << label("Multiplexing:") + QStringLiteral(" Multiplexed signal (Value: %1)").arg(signal.muxValue);

    const int receiverCount = signal.receivers.size();
    if (receiverCount > 0) {
        QStringList escaped;
        // mid() returns fewer entries when the list is shorter, so no bound check is needed.
        for (const QString& receiver : signal.receivers.mid(0, kMaxListedReceivers))
            escaped << esc(receiver);
        QString line = label("Receivers:") + indent(escaped.join(QStringLiteral(", ")));
        if (receiverCount > kMaxListedReceivers)
            line += indent(QStringLiteral("... and %1 more receivers").arg(receiverCount - kMaxListedReceivers));
        lines << line;
    }

    const int valueCount = signal.valueDescriptions.size();
    if (valueCount > 0) {
        QString line = label("Value Descriptions:");
        int listed = 0;
        // Keys are shown as raw values, so -1 on a signed 8-bit signal is listed as 255.
        for (auto it = signal.valueDescriptions.constBegin();
             it != signal.valueDescriptions.constEnd() && listed < kMaxListedValues; ++it, ++listed)
            line += indent(QStringLiteral("%1 = %2")
                               .arg(QString::number(qulonglong(dbcValueDescriptionRaw(it.key(), signal))),
                                    esc(it.value())));
        if (valueCount > kMaxListedValues)
            line += indent(QStringLiteral("... and %1 more values").arg(valueCount - kMaxListedValues));
        lines << line;
    }
    if (!signal.comment.isEmpty()) {
        QString comment = signal.comment;
        // Cut before escaping, since a cut afterwards could split an HTML entity. A comment of 101
        // characters shows 100 and three dots, one of 100 shows in full.
        if (comment.size() > kMaxCommentLength)
            comment = comment.left(kMaxCommentLength) + QStringLiteral("...");
        lines << label("Comment:") + QStringLiteral(" <span class='comment'>%1</span>").arg(esc(comment));
    }
    return Common::UiUtils::formatToHtml(signal.name, lines);
}

uint64_t dbcValueDescriptionRaw(int32_t key, const DbcSignal& signal) {
    // These keys are widened without sign: -2 on an unsigned signal gives 4294967294, whatever the
    // signal's size.
    if (key >= 0 || !signal.isSigned || DbcSignal::isFloatType(signal) || signal.size == 0)
        return uint32_t(key);
    // Going through int64_t copies the sign into the upper half, so signals wider than 32 bits get
    // all their ones: -1 on 40 bits is 0xFFFFFFFFFF.
    const uint64_t pattern = uint64_t(int64_t(key));
    // A shift by 64 is undefined, so full-width signals skip the mask. On 12 bits the mask is
    // 0xFFF and -2 becomes 0xFFE.
    return signal.size >= 64 ? pattern : pattern & ((uint64_t(1) << signal.size) - 1);
}
