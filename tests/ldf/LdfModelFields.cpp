/*
 * Flattens a parsed LIN description into a list of named text values and reports where two such
 * lists differ. modelFields walks the parser's data in a fixed order and hands nodes, signals,
 * frames, encodings and schedule tables to small helpers, which append to one shared FieldList.
 * fieldDifferences then matches the two lists by field name, not by position. A name must
 * therefore be unique within a list, which is why it carries the kind of object, its quoted name
 * and, for schedule tables, the index.
 */
#include "LdfModelFields.h"

#include "LdfLayoutRewriter.h"

#include <QHash>

namespace LdfTest {

namespace {

QString quoted(const QString& name) { return QLatin1Char('\'') + name + QLatin1Char('\''); }

// Twelve significant digits hide rounding in the last bits: 0.1 + 0.2 and 0.3 both give "0.3".
// Values that differ only beyond that count as equal.
QString number(double value) { return QString::number(value, 'g', 12); }

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// An integer written in hexadecimal or decimal, by its value; other text as it is.
QString byValue(const QString& text) {
    // "0x10" and " 16 " both become "16". Text that is not an integer is kept, trimmed, so it
    // still takes part in the comparison instead of turning into zero.
    const std::optional<uint64_t> value = integerValue(text.trimmed());
    return value ? QString::number(qulonglong(*value)) : text.trimmed();
}

// Joins with one fixed separator, so spacing between the elements does not show as a difference.
QString listByValue(const QStringList& texts) {
    QStringList values;
    for (const QString& text : texts)
        values << byValue(text);
    return values.join(QStringLiteral(", "));
}

// A scalar initial value, or "{a, b}" for an array, by value.
QString initialValue(const QString& text) {
    const QString t = text.trimmed();
    // The braces are cut off, the elements converted one by one and the braces put back:
    // "{0x10,2}" becomes "{16, 2}". The order of the elements is kept, since it decides the raw
    // value.
    if (t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')))
        return QLatin1Char('{') + listByValue(t.mid(1, t.size() - 2).split(QLatin1Char(','))) + QLatin1Char('}');
    return byValue(t);
}

// Collects the fields in the order they are added, which later becomes the order of the reported
// differences.
class FieldList {
public:
    // The object and the field make up one name with a space between them: "frame 'F'" and "id"
    // give "frame 'F' id".
    void add(const QString& object, const char* field, const QString& value) {
        m_fields.emplace_back(object + QLatin1Char(' ') + QLatin1String(field), value);
    }
    // Moves the list out, so this is the last call on the object.
    ModelFields take() { return std::move(m_fields); }

private:
    ModelFields m_fields;
};

// Serves the master and the slaves alike, so both get the same set of fields, whether or not the
// description sets them.
void addNode(FieldList& f, const QString& object, const LdfNode& node) {
    f.add(object, "name", node.name);
    f.add(object, "role", QString::number(node.role));
    f.add(object, "time base ms", number(node.timeBaseMs));
    f.add(object, "jitter ms", number(node.jitterMs));
    const LdfNodeAttributes& a = node.attributes;
    f.add(object, "LIN protocol", a.linProtocol);
    f.add(object, "configured NAD", QString::number(a.configuredNad));
    f.add(object, "initial NAD", QString::number(a.initialNad));
    f.add(object, "supplier id", QString::number(a.supplierId));
    f.add(object, "function id", QString::number(a.functionId));
    f.add(object, "variant", QString::number(a.variant));
    f.add(object, "response error signal", a.responseErrorSignal);
    // Joined in the order the model holds them, so the same signals in another order count as a
    // difference. The configurable frames below are treated the same way.
    f.add(object, "fault state signals", a.faultStateSignals.join(QStringLiteral(", ")));
    f.add(object, "P2_min ms", number(a.p2MinMs));
    f.add(object, "ST_min ms", number(a.stMinMs));
    f.add(object, "N_As_timeout ms", number(a.nAsTimeoutMs));
    f.add(object, "N_Cr_timeout ms", number(a.nCrTimeoutMs));
    f.add(object, "configurable frames", a.configurableFrames.join(QStringLiteral(", ")));
    f.add(object, "response tolerance %", number(a.responseTolerancePct));
}

// A signal without an encoding gives an empty text. Only the name is compared here; what the
// encoding contains is covered once, by addEncoding.
QString encodingName(const LdfSignal& signal) { return signal.encoding ? signal.encoding->name : QString(); }

// A signal's comment is left out: it is the text of a "//" comment beside
// the signal, which a layout moves or adds on purpose.
void addSignal(FieldList& f, const QString& object, const LdfSignal& signal) {
    f.add(object, "size", QString::number(signal.size));
    // Uses the text as written, by value, while addFrame gives the raw number that the frame's own
    // copy of the signal holds.
    f.add(object, "initial value", initialValue(signal.initValueText));
    f.add(object, "publisher", signal.publisher);
    f.add(object, "subscribers", signal.subscribers.join(QStringLiteral(", ")));
    f.add(object, "encoding", encodingName(signal));
}

// Serves ordinary and diagnostic frames; the caller's object name keeps the two kinds apart, even
// when a frame of each has the same name.
void addFrame(FieldList& f, const QString& object, const LdfFrame& frame) {
    f.add(object, "id", QString::number(frame.id));
    f.add(object, "length", QString::number(frame.length));
    f.add(object, "type", QString::number(frame.type));
    f.add(object, "publisher", frame.publisher);
    f.add(object, "published by master", yesNo(frame.publishedByMaster));
    f.add(object, "period ms", number(frame.periodMs));
    f.add(object, "max period ms", number(frame.maxPeriodMs));
    f.add(object, "in event-triggered frame", yesNo(frame.inEventTriggeredFrame));
    f.add(object, "response tolerance %", number(frame.responseTolerancePct));
    // The names come first as one field, so a signal that was added, lost or moved shows there as
    // well as in its own fields.
    f.add(object, "signals", QStringList(frame.frameSignals.keys()).join(QStringLiteral(", ")));
    for (const LdfSignal& signal : frame.frameSignals) {
        // The frame is part of the name, because a signal can be in several frames, with its own
        // bit offset in each.
        const QString s = object + QStringLiteral(" signal ") + quoted(signal.name);
        f.add(s, "bit offset", QString::number(signal.bitOffset));
        f.add(s, "size", QString::number(signal.size));
        f.add(s, "initial raw value", QString::number(qulonglong(signal.value)));
        f.add(s, "encoding", encodingName(signal));
    }
}

void addEncoding(FieldList& f, const LdfEncodingType& encoding) {
    const QString object = QStringLiteral("encoding ") + quoted(encoding.name);
    f.add(object, "bcd", yesNo(encoding.bcd));
    f.add(object, "ascii", yesNo(encoding.ascii));
    // The raw value becomes part of the field name, so a changed text shows as a change, and a
    // changed raw value as one field gone and one new.
    for (auto it = encoding.logicalValues.constBegin(); it != encoding.logicalValues.constEnd(); ++it)
        f.add(object + QStringLiteral(" logical value ") + QString::number(it.key()), "text", it.value());
    for (const LdfPhysicalRange& range : encoding.physicalRanges) {
        // A range is named by its upper bound and not by its position, so the same ranges in
        // another order compare as equal.
        const QString r = object + QStringLiteral(" physical range up to ") + QString::number(range.maxRaw);
        f.add(r, "min raw", QString::number(range.minRaw));
        f.add(r, "factor", number(range.factor));
        f.add(r, "offset", number(range.offset));
        f.add(r, "unit", range.unit);
    }
}

void addScheduleTable(FieldList& f, int index, const LdfScheduleTable& table) {
    // The position is part of the name, as in "schedule table #0 'Main'", so a table that moved
    // differs even if its content is the same.
    const QString object = QStringLiteral("schedule table #%1 %2").arg(index).arg(quoted(table.name));
    f.add(object, "type", QString::number(table.type));
    f.add(object, "entries", QString::number(table.entries.size()));
    for (int i = 0; i < table.entries.size(); ++i) {
        const LdfScheduleEntry& entry = table.entries[i];
        // Entries are numbered too: one frame may be sent several times in a table, and the order
        // of the slots is what the table defines.
        const QString e = object + QStringLiteral(" entry #%1").arg(i);
        f.add(e, "frame", entry.frameName);
        f.add(e, "delay ms", number(entry.delayMs));
        f.add(e, "command", entry.command);
        f.add(e, "arguments", listByValue(entry.commandArguments));
    }
}

} // namespace

ModelFields modelFields(const Common::LdfParser& parser) {
    // Signals and encodings are taken from the parser's own maps further down; the rest comes from
    // this data.
    const LdfData& d = parser.ldfData;
    FieldList f;
    const QString header = QStringLiteral("header");
    // Given as a readable name; version numbers without a name of their own all read as "Unknown"
    // and so compare as equal.
    f.add(header, "protocol version", ldfProtocolSummaryName(d.protocolVersion));
    f.add(header, "LIN speed kbps", number(d.linSpeedKbps));
    f.add(header, "channel name", d.channelName);
    f.add(header, "file revision", d.fileRevision);
    f.add(header, "big-endian signals", yesNo(d.sigByteOrderBigEndian));

    addNode(f, QStringLiteral("master"), d.master);
    // The list of names stands before the slaves' own fields, so a missing slave is reported once
    // by name before its many absent fields.
    f.add(QStringLiteral("nodes"), "slaves", QStringList(d.slaves.keys()).join(QStringLiteral(", ")));
    for (const LdfNode& slave : d.slaves)
        addNode(f, QStringLiteral("slave ") + quoted(slave.name), slave);

    f.add(QStringLiteral("catalogue"), "signals", QStringList(parser.signalMap.keys()).join(QStringLiteral(", ")));
    for (const LdfSignal& signal : parser.signalMap)
        addSignal(f, QStringLiteral("signal ") + quoted(signal.name), signal);
    f.add(QStringLiteral("catalogue"), "encodings", QStringList(parser.encodingMap.keys()).join(QStringLiteral(", ")));
    for (const LdfEncodingType& encoding : parser.encodingMap)
        addEncoding(f, encoding);

    f.add(QStringLiteral("frames"), "names", QStringList(d.frames.keys()).join(QStringLiteral(", ")));
    for (const LdfFrame& frame : d.frames)
        addFrame(f, QStringLiteral("frame ") + quoted(frame.name), frame);
    f.add(QStringLiteral("diagnostic frames"), "names", QStringList(d.diagnosticFrames.keys()).join(QStringLiteral(", ")));
    for (const LdfFrame& frame : d.diagnosticFrames)
        addFrame(f, QStringLiteral("diagnostic frame ") + quoted(frame.name), frame);
    f.add(QStringLiteral("sporadic frames"), "names", QStringList(d.sporadicFrames.keys()).join(QStringLiteral(", ")));
    for (const LdfSporadicFrame& frame : d.sporadicFrames)
        f.add(QStringLiteral("sporadic frame ") + quoted(frame.name), "frames", frame.frames.join(QStringLiteral(", ")));
    f.add(QStringLiteral("event-triggered frames"), "names",
          QStringList(d.eventTriggeredFrames.keys()).join(QStringLiteral(", ")));
    for (const LdfEventTriggeredFrame& frame : d.eventTriggeredFrames) {
        const QString object = QStringLiteral("event-triggered frame ") + quoted(frame.name);
        f.add(object, "collision table", frame.collisionTableName);
        f.add(object, "id", QString::number(frame.id));
        f.add(object, "frames", frame.frames.join(QStringLiteral(", ")));
    }

    // The count makes an added or lost table visible before the fields of the tables themselves.
    f.add(QStringLiteral("schedule tables"), "count", QString::number(d.scheduleTables.size()));
    for (int i = 0; i < d.scheduleTables.size(); ++i)
        addScheduleTable(f, i, d.scheduleTables[i]);
    return f.take();
}

// Makes two passes: over the expected fields for changed and missing ones, then over the actual
// fields for new ones. New fields therefore come last, and are the first to be cut by the limit.
QStringList fieldDifferences(const ModelFields& expected, const ModelFields& actual, int limit, int* total) {
    // If a name occurs twice in a list, the later value replaces the earlier one here.
    QHash<QString, QString> actualByName;
    for (const auto& field : actual)
        actualByName.insert(field.first, field.second);
    QHash<QString, QString> expectedByName;
    for (const auto& field : expected)
        expectedByName.insert(field.first, field.second);

    QStringList differences;
    // The last text arrives with its quotes already in place, so that "(absent)" can stand without
    // them and is not taken for a value. A changed id reads: frame 'F' id: "16" -> "17".
    auto note = [&](const QString& name, const QString& was, const QString& is) {
        differences << QStringLiteral("%1: \"%2\" -> %3").arg(name, was, is);
    };
    for (const auto& field : expected) {
        const auto it = actualByName.constFind(field.first);
        if (it == actualByName.constEnd())
            note(field.first, field.second, QStringLiteral("(absent)"));
        else if (it.value() != field.second)
            note(field.first, field.second, QLatin1Char('"') + it.value() + QLatin1Char('"'));
    }
    // Fields known to both lists were compared above, so only names that the expected list lacks
    // are added here.
    for (const auto& field : actual)
        if (!expectedByName.contains(field.first))
            differences << QStringLiteral("%1: (absent) -> \"%2\"").arg(field.first, field.second);
    // Set before the list is cut: with 30 differences and a limit of 10 the caller gets 10 texts
    // and a total of 30. Null means the total is not wanted.
    if (total)
        *total = differences.size();
    return differences.mid(0, limit);
}

} // namespace LdfTest
