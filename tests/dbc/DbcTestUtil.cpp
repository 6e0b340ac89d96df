/*
 * Supplies DBC tests with a small network text, with lookups by name in a loaded database and with
 * a comparison of two databases that yields readable lines. The comparison starts in
 * modelDifferences, which hands both models to one Differences object; its list pairs the items by
 * key and calls back for each pair, down from messages to their signals and attributes, and each
 * mismatch is appended to the shared lines. Texts are shown through printable, so that a line
 * break or a quote in a value stays visible in a failure.
 */
#include "DbcTestUtil.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <functional>

namespace DbcTest {

QString smallNetwork(const char* version, const char* senderOfN, const char* receiverOfC) {
    return QStringLiteral("VERSION \"%1\"\n"                         // 1
                          "NS_ :\n"                                 // 2
                          "BS_:\n"                                  // 3
                          "BU_: E1 E2\n"                            // 4
                          "BO_ 100 M: 8 E1\n"                       // 5
                          " SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n"  // 6
                          " SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2\n"  // 7
                          "BO_ 200 N: 8 %2\n"                       // 8
                          " SG_ C : 0|8@1+ (1,0) [0|10] \"\" %3\n") // 9
        .arg(QString::fromUtf8(version), QString::fromUtf8(senderOfN), QString::fromUtf8(receiverOfC));
}

std::string quoted(const QString& value) {
    return printable(value).toStdString();
}

// Read as UTF-8 and escaped like the QString form, so an expected literal and a read value can be
// compared directly.
std::string quoted(const char* value) {
    return quoted(QString::fromUtf8(value));
}

// QMap iterates by ascending key, so the result does not depend on the order of insertion: 1 "on"
// added before 0 "off" still gives "0: off, 1: on", with one pair of quotes around the whole.
std::string values(const QMap<int32_t, QString>& descriptions) {
    QStringList texts;
    for (auto it = descriptions.begin(); it != descriptions.end(); ++it)
        texts.append(QStringLiteral("%1: %2").arg(it.key()).arg(it.value()));
    return quoted(texts.join(QStringLiteral(", ")));
}

// Keeps the parser's order and any repeated line, so an expected list must match both.
std::vector<int> warningLines(const Common::DbcParser& parser) {
    std::vector<int> lines;
    for (const Common::DbcDiagnostic& warning : parser.warnings())
        lines.push_back(warning.line);
    return lines;
}

std::string allWarnings(const Common::DbcParser& parser) {
    std::string text;
    for (const Common::DbcDiagnostic& warning : parser.warnings())
        text += warning.toString().toStdString() + "\n";
    return text;
}

// Looks in db.messages alone, not in specialMessages, and takes the first of several with the same
// name. The pointer leads into the vector, so the database must outlive it and its messages must
// not be added to or removed meanwhile.
const DbcMessage* findMessage(const DbcDatabase& db, const char* name) {
    for (const DbcMessage& message : db.messages)
        if (message.name == QLatin1String(name))
            return &message;
    return nullptr;
}

const DbcMessage& messageNamed(const DbcDatabase& db, const char* name) {
    if (const DbcMessage* message = findMessage(db, name))
        return *message;
    // Records a failure without leaving the test: the fatal ASSERT macros need a function that
    // returns void. The caller gets a default message to go on with.
    ADD_FAILURE() << "no message " << name;
    // Static because a reference to it is returned; a local one would be gone by the time the
    // caller reads it.
    static const DbcMessage none;
    return none;
}

const DbcSignal& signalNamed(const DbcMessage& message, const char* name) {
    for (const DbcSignal& signal : message.signalList)
        if (signal.name == QLatin1String(name))
            return signal;
    ADD_FAILURE() << "no signal " << name << " in " << message.name.toStdString();
    static const DbcSignal none;
    return none;
}

// With no such message the search goes on in the default message, so one wrong message name can
// record a second failure, for the signal.
const DbcSignal& signalOf(const DbcDatabase& db, const char* message, const char* name) {
    return signalNamed(messageNamed(db, message), name);
}

QString printable(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        // The backslash is doubled so that escapes stay unambiguous: a tab shows as \t, while a
        // backslash followed by the letter t shows as \\t.
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out + QLatin1Char('"');
}

namespace {

// The field template finds these overloads where it is defined, not where it is used, for types
// such as double and QString. An overload for a further type of that sort therefore belongs above
// Differences.
QString shown(const QString& value) { return printable(value); }
QString shown(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
// Seventeen significant digits tell any two different doubles apart, so a mismatch never prints as
// two equal numbers; 0.1 shows as 0.10000000000000001.
QString shown(double value) { return QString::number(value, 'g', 17); }
QString shown(uint32_t value) { return QString::number(value); }
QString shown(int32_t value) { return QString::number(value); }
QString shown(uint64_t value) { return QString::number(value); }
QString shown(uint16_t value) { return QString::number(value); }
QString shown(uint8_t value) { return QString::number(value); }
QString shown(const QByteArray& value) { return QString::fromLatin1(value.toHex()); }
QString shown(const QVariant& value) {
    // A value that is absent shows as (none), apart from an empty text, which shows as a pair of
    // quotes.
    return value.isValid() ? printable(value.toString()) : QStringLiteral("(none)");
}

QString shown(const QStringList& values) {
    QStringList parts;
    for (const QString& value : values)
        parts.append(printable(value));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString shown(const QMap<int32_t, QString>& values) {
    QStringList parts;
    // Each text has its own quotes, unlike in values, so a comma inside a text cannot pass for the
    // start of another entry.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        parts.append(QStringLiteral("%1: %2").arg(it.key()).arg(printable(it.value())));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Variants are compared as the texts they hold: the reader keeps every
// attribute number as written.
bool same(const QVariant& a, const QVariant& b) {
    // Validity is compared as well because an invalid variant also converts to an empty text, and
    // a lost value would otherwise equal an empty one.
    return a.isValid() == b.isValid() && a.toString() == b.toString();
}
template <typename T>
bool same(const T& a, const T& b) {
    // Numbers are compared exactly, with no tolerance. A NaN differs even from another NaN and
    // would be reported on both sides alike.
    return a == b;
}

QString hexId(uint32_t id) {
    return QStringLiteral("0x%1").arg(id, 0, 16);
}

// Collects mismatches instead of stopping at the first. In each call the expected item comes
// before the read one, and `where` is the path to the item, which grows by one key for each nested
// list.
class Differences {
public:
    QStringList lines;

    template <typename T>
    void field(const QString& where, const char* name, const T& expected, const T& read) {
        // A line reads, for example, "message M (0x64) signal A: factor: expected 1, read 2".
        if (!same(expected, read))
            lines.append(QStringLiteral("%1: %2: expected %3, read %4")
                             .arg(where, QLatin1String(name), shown(expected), shown(read)));
    }

    // Items are paired by key: a key missing or added is named once, and the
    // items present in both are compared with `compare`. The order is
    // reported only when the same keys come in another order.
    template <typename T>
    void list(const QString& where, const char* name, const std::vector<T>& expected, const std::vector<T>& read,
              const std::function<QString(const T&)>& key,
              const std::function<void(const QString&, const T&, const T&)>& compare) {
        QStringList expectedKeys, readKeys;
        for (const T& item : expected)
            expectedKeys.append(key(item));
        for (const T& item : read)
            readKeys.append(key(item));
        QStringList missing, added;
        std::vector<bool> paired(read.size(), false);
        for (size_t i = 0; i < expected.size(); ++i) {
            size_t j = 0;
            // Takes the first read item with this key that has no partner yet, so equal keys pair
            // up in order and none is used twice: A, A against a single A pairs the first and
            // reports the second as lost.
            while (j < read.size() && (paired[j] || readKeys[int(j)] != expectedKeys[int(i)]))
                ++j;
            if (j == read.size()) {
                missing.append(expectedKeys[int(i)]);
                continue;
            }
            paired[j] = true;
            // Runs during the pairing, so the differences inside the items stand before this
            // list's own lost, invented and order lines.
            compare(where.isEmpty() ? expectedKeys[int(i)] : where + QLatin1Char(' ') + expectedKeys[int(i)], expected[i],
                    read[j]);
        }
        for (size_t j = 0; j < read.size(); ++j)
            if (!paired[j])
                added.append(readKeys[int(j)]);
        const QString place =
            where.isEmpty() ? QString::fromLatin1(name) : where + QStringLiteral(": ") + QLatin1String(name);
        if (!missing.isEmpty())
            lines.append(QStringLiteral("%1: lost %2").arg(place, missing.join(QStringLiteral(", "))));
        if (!added.isEmpty())
            lines.append(QStringLiteral("%1: invented %2").arg(place, added.join(QStringLiteral(", "))));
        // With nothing lost or invented both sides hold the same keys equally often, so unequal
        // lists can only differ in order: A, B read as B, A.
        if (missing.isEmpty() && added.isEmpty() && expectedKeys != readKeys)
            lines.append(QStringLiteral("%1: order: expected %2, read %3")
                             .arg(place, expectedKeys.join(QStringLiteral(", ")), readKeys.join(QStringLiteral(", "))));
    }

    void attributes(const QString& where, const std::vector<DbcAttributeValue>& expected,
                    const std::vector<DbcAttributeValue>& read, const char* name = "attributes") {
        // The item type is spelled out because a lambda does not let the compiler deduce T from a
        // std::function parameter.
        list<DbcAttributeValue>(
            where, name, expected, read, [](const DbcAttributeValue& a) { return a.name; },
            [this](const QString& at, const DbcAttributeValue& a, const DbcAttributeValue& b) {
                field(at, "value", a.value, b.value);
            });
    }

    // The name is not compared here since it is the pairing key: a renamed signal shows as one
    // lost and one invented, without its fields.
    void signal(const QString& where, const DbcSignal& a, const DbcSignal& b) {
        field(where, "valueType", a.valueType, b.valueType);
        field(where, "isMultiplexor", a.isMultiplexor, b.isMultiplexor);
        field(where, "isMultiplexed", a.isMultiplexed, b.isMultiplexed);
        field(where, "muxValue", a.muxValue, b.muxValue);
        field(where, "startBit", a.startBit, b.startBit);
        field(where, "size", a.size, b.size);
        field(where, "bigEndian", a.bigEndian, b.bigEndian);
        field(where, "isSigned", a.isSigned, b.isSigned);
        field(where, "factor", a.factor, b.factor);
        field(where, "offset", a.offset, b.offset);
        field(where, "minimum", a.minimum, b.minimum);
        field(where, "maximum", a.maximum, b.maximum);
        field(where, "rawValue", a.rawValue, b.rawValue);
        field(where, "unit", a.unit, b.unit);
        field(where, "receivers", a.receivers, b.receivers);
        field(where, "valueDescriptions", a.valueDescriptions, b.valueDescriptions);
        field(where, "comment", a.comment, b.comment);
        attributes(where, a.attributes, b.attributes);
    }

    void message(const QString& where, const DbcMessage& a, const DbcMessage& b) {
        field(where, "size", a.size, b.size);
        field(where, "transmitter", a.transmitter, b.transmitter);
        field(where, "transmitterList", a.transmitterList, b.transmitterList);
        field(where, "extended", a.extended, b.extended);
        field(where, "canFd", a.canFd, b.canFd);
        field(where, "brs", a.brs, b.brs);
        field(where, "remote", a.remote, b.remote);
        field(where, "comment", a.comment, b.comment);
        field(where, "isJ1939", a.isJ1939, b.isJ1939);
        field(where, "j1939.priority", a.j1939.priority, b.j1939.priority);
        field(where, "j1939.pgn", a.j1939.pgn, b.j1939.pgn);
        field(where, "j1939.sourceAddress", a.j1939.sourceAddress, b.j1939.sourceAddress);
        field(where, "j1939.destinationAddress", a.j1939.destinationAddress, b.j1939.destinationAddress);
        field(where, "j1939.pduKind", a.j1939.pduKind, b.j1939.pduKind);
        field(where, "j1939.reserved", a.j1939.reserved, b.j1939.reserved);
        field(where, "j1939.pduFormatEF", a.j1939.pduFormatEF, b.j1939.pduFormatEF);
        attributes(where, a.attributes, b.attributes);
        // Named apart from the list above, as both are reported under the same message.
        attributes(where, a.attributeDefaults, b.attributeDefaults, "attributeDefaults");
        list<DbcSignal>(
            where, "signals", a.signalList, b.signalList,
            [](const DbcSignal& s) { return QStringLiteral("signal ") + s.name; },
            [this](const QString& at, const DbcSignal& x, const DbcSignal& y) { signal(at, x, y); });
    }

    void messages(const char* name, const std::vector<DbcMessage>& a, const std::vector<DbcMessage>& b) {
        // The key holds name and id, so messages that share a name stay apart, and a changed id
        // reads as a lost and an invented message.
        list<DbcMessage>(
            QString(), name, a, b,
            [](const DbcMessage& m) { return QStringLiteral("message %1 (%2)").arg(m.name, hexId(m.id)); },
            [this](const QString& at, const DbcMessage& x, const DbcMessage& y) { message(at, x, y); });
    }
};

} // namespace

// An empty result means that no compared field differs. A field added to the model goes unnoticed
// until it is compared here or in Differences. Swapping the arguments turns lost into invented.
QStringList modelDifferences(const DbcDatabase& expected, const DbcDatabase& read) {
    Differences d;
    d.field(QStringLiteral("database"), "version", expected.version, read.version);
    d.field(QStringLiteral("database"), "newSymbols", expected.newSymbols, read.newSymbols);
    d.field(QStringLiteral("database"), "networkComments", expected.networkComments, read.networkComments);
    d.attributes(QStringLiteral("database"), expected.networkAttributes, read.networkAttributes, "networkAttributes");
    d.list<DbcNode>(
        QString(), "nodes", expected.nodes, read.nodes,
        [](const DbcNode& n) { return QStringLiteral("node ") + n.name; },
        [&d](const QString& where, const DbcNode& a, const DbcNode& b) {
            d.field(where, "comment", a.comment, b.comment);
            d.field(where, "j1939SourceAddress", a.j1939SourceAddress, b.j1939SourceAddress);
            d.field(where, "j1939Addresses", a.j1939Addresses, b.j1939Addresses);
            d.field(where, "j1939AddressClaimed", a.j1939AddressClaimed, b.j1939AddressClaimed);
            d.attributes(where, a.attributes, b.attributes);
        });
    d.list<DbcValueTable>(
        QString(), "valueTables", expected.valueTables, read.valueTables,
        [](const DbcValueTable& t) { return QStringLiteral("value table ") + t.name; },
        [&d](const QString& at, const DbcValueTable& a, const DbcValueTable& b) {
            d.field(at, "entries", a.entries, b.entries);
        });
    d.list<DbcAttributeDefinition>(
        QString(), "attributeDefinitions", expected.attributeDefinitions, read.attributeDefinitions,
        [](const DbcAttributeDefinition& a) {
            // The object type is part of the key, so definitions of the same name for different
            // kinds of object are not paired with each other.
            return QStringLiteral("attribute definition %1%2")
                .arg(a.objectType.isEmpty() ? QString() : a.objectType + QLatin1Char(' '), a.name);
        },
        [&d](const QString& where, const DbcAttributeDefinition& a, const DbcAttributeDefinition& b) {
            d.field(where, "valueType", a.valueType, b.valueType);
            d.field(where, "minimum", a.minimum, b.minimum);
            d.field(where, "maximum", a.maximum, b.maximum);
            d.field(where, "defaultValue", a.defaultValue, b.defaultValue);
            d.field(where, "enumValues", a.enumValues, b.enumValues);
        });
    d.messages("specialMessages", expected.specialMessages, read.specialMessages);
    d.messages("messages", expected.messages, read.messages);
    d.list<DbcSignalValueType>(
        QString(), "signalValueTypes", expected.signalValueTypes, read.signalValueTypes,
        [](const DbcSignalValueType& v) {
            // A signal name can recur in other messages, so the message id goes into the key, here
            // in decimal.
            return QStringLiteral("value type of %1 %2").arg(v.messageId).arg(v.signalName);
        },
        [&d](const QString& at, const DbcSignalValueType& a, const DbcSignalValueType& b) {
            d.field(at, "type", a.type, b.type);
        });
    d.list<DbcSignalMultiplexValue>(
        QString(), "signalMultiplexValues", expected.signalMultiplexValues, read.signalMultiplexValues,
        [](const DbcSignalMultiplexValue& v) {
            return QStringLiteral("switch values of %1 %2").arg(v.messageId).arg(v.signalName);
        },
        [&d](const QString& at, const DbcSignalMultiplexValue& a, const DbcSignalMultiplexValue& b) {
            d.field(at, "multiplexorName", a.multiplexorName, b.multiplexorName);
            // Compared as text, so the same ranges written in another way count as a difference.
            d.field(at, "rangesText", a.rangesText, b.rangesText);
        });
    return d.lines;
}

} // namespace DbcTest
