// Generated databases with hostile texts in every text position, written by our
// writer and read back by our parser, give the same model without a warning:
// as written, and re-laid as the format allows (statements joined on a line
// after their ";", CRLF line ends, blank lines and tabs between statements).
// Real files never hold these forms, so hand-picked fixtures miss them. A
// failing case is shrunk to the fewest hostile texts that still fail, and the
// statements holding them are printed, ready to become a fixture.

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcWriter.h"
#include "hxcommon/Log.h"

namespace {

constexpr uint32_t kFirstSeed = 7001;
constexpr int kCases = 300;
constexpr int kShrunkCasesShown = 4;
const QString kPlain = QStringLiteral("plain"); // what a shrink puts in place of a hostile text

// ------------------------------------------------------------ texts

// Every text may hold every piece, line breaks included. Left out, as no
// reader could read it back from what the writer writes: a carriage return
// (line ends are normalised before anything is read, inside texts as well).

// Statement words, alone and as whole statements, naming objects that exist.
const QStringList& statementPieces() {
    static const QStringList pieces = {
        QStringLiteral("BO_ 300 Ghost: 8 ECU1"), QStringLiteral("CM_ SG_ 100 A x"), QStringLiteral("BA_ "),
        QStringLiteral("VAL_ "), QStringLiteral("SG_ "), QStringLiteral("BU_: Ghost"),
        QStringLiteral("CM_ BO_ 100 \"ghost"), QStringLiteral("\"; BA_ \"Ghost\" BO_ 100 1;"),
        QStringLiteral("VAL_ 100 A 7 \"ghost\" ;"), QStringLiteral("0 \"zero\""),
    };
    return pieces;
}

const QStringList& hostilePieces() {
    static const QStringList pieces = statementPieces() + QStringList{
        // Ends of texts and statements, escapes, and backslashes a path ends with.
        QStringLiteral(";"), QStringLiteral("\";"), QStringLiteral("\""), QStringLiteral("\\"),
        QStringLiteral("C:\\temp\\"), QStringLiteral("\\\\"), QStringLiteral("\\\""), QStringLiteral("\",\""),
        QStringLiteral(","),
        // Block and line comment marks.
        QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("/* x */"), QStringLiteral("//"),
        // Blanks, braces, letters beyond ASCII (one outside the basic plane) and a word.
        QStringLiteral("\t"), QStringLiteral("{"), QStringLiteral("}"), QString::fromUtf8("\xC3\xA4"),
        QString::fromUtf8("\xE6\xBC\xA2"), QString::fromUtf8("\xF0\x9F\x9A\x97"), QStringLiteral("note"),
    };
    return pieces;
}

struct DrawnText {
    QString place; // "comment of message Msg1 (0x64) signal A"
    QString text;
    QStringList parts; // the pieces it was drawn from, each after its separator
};

// ------------------------------------------------------------ databases

// Builds one database from a seed. The texts are drawn in a fixed order and
// numbered; `replacements` puts other texts in place of some of them while
// every other draw stays the same (the shrink relies on it).
class DatabaseGenerator {
public:
    DatabaseGenerator(uint32_t seed, std::map<int, QString> replacements)
        : m_random(seed), m_replacements(std::move(replacements)) {}

    DbcDatabase generate() {
        DbcDatabase db;
        db.version = text(QStringLiteral("version"));
        db.newSymbols = QStringList{QStringLiteral("CM_"),        QStringLiteral("BA_DEF_"),
                                    QStringLiteral("BA_"),        QStringLiteral("VAL_"),
                                    QStringLiteral("BA_DEF_DEF_"), QStringLiteral("VAL_TABLE_"),
                                    QStringLiteral("SIG_VALTYPE_"), QStringLiteral("BO_TX_BU_"),
                                    QStringLiteral("SG_MUL_VAL_")};
        for (int i = 1, n = 1 + below(3); i <= n; ++i) {
            DbcNode node;
            node.name = QStringLiteral("ECU%1").arg(i);
            m_nodeNames.append(node.name);
            db.nodes.push_back(node);
        }
        addDefinitions(db);
        for (int t = 0, n = below(3); t < n; ++t) {
            DbcValueTable table;
            table.name = QStringLiteral("Table%1").arg(t);
            table.entries = descriptions(QStringLiteral("value table ") + table.name);
            db.valueTables.push_back(table);
        }
        std::vector<uint32_t> usedIds;
        for (int i = 0, n = 1 + below(4); i < n; ++i)
            db.messages.push_back(message(i, usedIds, db));
        if (chance(15))
            db.specialMessages.push_back(specialMessage(db));
        for (int i = 0, n = below(3); i < n; ++i)
            db.networkComments.append(text(QStringLiteral("network comment %1").arg(i)));
        for (DbcNode& node : db.nodes) {
            const QString place = QStringLiteral("node ") + node.name;
            if (chance(50))
                node.comment = text(QStringLiteral("comment of ") + place);
            node.attributes = attributesFor(QStringLiteral("BU_"), place);
        }
        db.networkAttributes = attributesFor(QString(), QStringLiteral("the network"));
        db.rebuildLookups();
        return db;
    }

    const std::vector<DrawnText>& texts() const { return m_texts; }

private:
    int below(int n) { return int(m_random() % uint32_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    T oneOf(const std::vector<T>& choices) { return choices[size_t(below(int(choices.size())))]; }

    // Pieces, each after nothing, a blank or a line break, and at times a
    // blank or a line break at the end; half the lines that a text's line
    // break begins start with a statement word.
    QString text(const QString& place) {
        static const QStringList separators{QString(), QStringLiteral(" "), QStringLiteral("\n")};
        QStringList parts;
        for (int i = 0, n = below(5); i < n; ++i) { // none: the empty text
            const QString& separator = separators.at(below(separators.size()));
            const QStringList& pieces = separator == QLatin1String("\n") && chance(50) ? statementPieces()
                                                                                      : hostilePieces();
            parts.append(separator + pieces.at(below(pieces.size())));
        }
        if (!parts.isEmpty() && chance(20))
            parts.append(separators.at(1 + below(2)));
        QString drawn = parts.join(QString());
        const auto replacement = m_replacements.find(int(m_texts.size()));
        if (replacement != m_replacements.end())
            drawn = replacement->second;
        m_texts.push_back(DrawnText{place, drawn, parts});
        return drawn;
    }

    // Every kind of object gets definitions of every value type by chance,
    // named apart (a default is given to the first definition of its name).
    void addDefinitions(DbcDatabase& db) {
        const std::pair<QString, QString> objects[] = {{QString(), QStringLiteral("Net")},
                                                       {QStringLiteral("BU_"), QStringLiteral("Node")},
                                                       {QStringLiteral("BO_"), QStringLiteral("Msg")},
                                                       {QStringLiteral("SG_"), QStringLiteral("Sig")}};
        const std::pair<QString, QString> types[] = {{QStringLiteral("INT"), QStringLiteral("Int")},
                                                     {QStringLiteral("HEX"), QStringLiteral("Hex")},
                                                     {QStringLiteral("FLOAT"), QStringLiteral("Float")},
                                                     {QStringLiteral("STRING"), QStringLiteral("String")},
                                                     {QStringLiteral("ENUM"), QStringLiteral("Enum")}};
        for (const auto& [objectType, prefix] : objects) {
            for (const auto& [valueType, suffix] : types) {
                if (!chance(60))
                    continue;
                DbcAttributeDefinition d;
                d.objectType = objectType;
                d.valueType = valueType;
                d.name = prefix + suffix;
                const QString place = QStringLiteral("attribute definition ") + d.name;
                if (valueType == QLatin1String("INT") || valueType == QLatin1String("HEX")) {
                    const int low = valueType == QLatin1String("HEX") ? 0 : -below(100);
                    const int high = 100 + below(65000);
                    d.minimum = QString::number(low);
                    d.maximum = QString::number(high);
                    if (chance(70))
                        d.defaultValue = QString::number(low + below(high - low + 1));
                } else if (valueType == QLatin1String("FLOAT")) {
                    d.minimum = QStringLiteral("-1.5");
                    d.maximum = QStringLiteral("1000.25");
                    if (chance(70)) // in the six decimals the writer gives a FLOAT default
                        d.defaultValue = QString::number(below(4000) / 4.0 - 1.5, 'f', 6);
                } else if (valueType == QLatin1String("STRING")) {
                    if (chance(70))
                        d.defaultValue = text(QStringLiteral("default of ") + place);
                } else {
                    for (int i = 0, n = 1 + below(4); i < n; ++i)
                        d.enumValues.append(
                            text(QStringLiteral("value %1 of %2").arg(i).arg(place)));
                    if (chance(70))
                        d.defaultValue = d.enumValues.at(below(d.enumValues.size()));
                }
                m_definitions.push_back(d);
                db.attributeDefinitions.push_back(d);
            }
        }
    }

    std::vector<DbcAttributeValue> attributesFor(const QString& objectType, const QString& place) {
        std::vector<DbcAttributeValue> values;
        for (const DbcAttributeDefinition& d : m_definitions) {
            if (d.objectType != objectType || !chance(50))
                continue;
            QString value;
            if (d.valueType == QLatin1String("INT") || d.valueType == QLatin1String("HEX")) {
                const int low = d.minimum.toInt(), high = d.maximum.toInt();
                value = QString::number(low + below(high - low + 1));
            } else if (d.valueType == QLatin1String("FLOAT")) {
                value = QString::number(below(4000) / 4.0);
            } else if (d.valueType == QLatin1String("STRING")) {
                value = text(QStringLiteral("attribute %1 of %2").arg(d.name, place));
            } else { // ENUM values are indices into the definition's list
                value = QString::number(below(d.enumValues.size()));
            }
            values.push_back(DbcAttributeValue{d.name, value});
        }
        return values;
    }

    QStringList someNodes() {
        QStringList nodes;
        for (int i = 0, n = 1 + below(2); i < n; ++i) {
            const QString& node = m_nodeNames.at(below(m_nodeNames.size()));
            if (!nodes.contains(node))
                nodes.append(node);
        }
        return nodes;
    }

    // Distinct keys, a few of them negative.
    QMap<int32_t, QString> descriptions(const QString& place) {
        QMap<int32_t, QString> entries;
        int32_t key = chance(20) ? -2 : 0;
        for (int i = 0, n = 1 + below(4); i < n; ++i) {
            entries.insert(key, text(QStringLiteral("value %1 of %2").arg(key).arg(place)));
            key += 1 + below(3);
        }
        return entries;
    }

    DbcMessage message(int index, std::vector<uint32_t>& usedIds, DbcDatabase& db) {
        DbcMessage m;
        // The first message is the one the hostile statement words name (100).
        if (index == 0) {
            m.id = 100;
        } else {
            do {
                m.extended = chance(40);
                m.id = m.extended ? uint32_t(below(0x20000000)) : uint32_t(below(0x800));
            } while (m.id == 100 || m.id == 300 || std::find(usedIds.begin(), usedIds.end(), m.id) != usedIds.end());
        }
        usedIds.push_back(m.id);
        m.name = QStringLiteral("Msg%1").arg(index);
        m.size = chance(75) ? 8 : oneOf<uint8_t>({0, 1, 4, 12, 16, 32, 64});
        m.canFd = m.size > 8;
        const int transmitter = below(20);
        m.transmitter = transmitter == 0 ? QString()
            : transmitter == 1          ? QStringLiteral("Vector__XXX")
                                        : m_nodeNames.at(below(m_nodeNames.size()));
        if (chance(25))
            m.transmitterList = someNodes();
        const QString place = QStringLiteral("message %1 (0x%2)").arg(m.name).arg(m.id, 0, 16);
        addSignals(m, m.size, place, true, db);
        if (chance(50))
            m.comment = text(QStringLiteral("comment of ") + place);
        m.attributes = attributesFor(QStringLiteral("BO_"), place);
        return m;
    }

    // The message the signals of no message belong to, with the identifier
    // files give it.
    DbcMessage specialMessage(DbcDatabase& db) {
        DbcMessage m;
        m.id = 0xC0000000u;
        m.name = QStringLiteral("VECTOR__INDEPENDENT_SIG_MSG");
        m.transmitter = QStringLiteral("Vector__XXX");
        const QString place = QStringLiteral("message ") + m.name;
        addSignals(m, 8, place, false, db);
        if (chance(50))
            m.comment = text(QStringLiteral("comment of ") + place);
        m.attributes = attributesFor(QStringLiteral("BO_"), place);
        return m;
    }

    // Signals side by side, each in bytes of its own, of every byte order,
    // sign and scaling; some IEEE floats and doubles; multiplexing, at times
    // with a switch that is itself switched and SG_MUL_VAL_ entries.
    void addSignals(DbcMessage& m, int bytes, const QString& place, bool multiplexing, DbcDatabase& db) {
        const uint32_t writtenId = DbcWriter::writtenId(m);
        int byte = 0;
        for (int k = 0, wanted = 1 + below(5); k < wanted && byte < bytes; ++k) {
            DbcSignal s;
            s.name = QString(QChar('A' + k));
            const int room = std::min(8, bytes - byte);
            if (k > 0 && room >= 4 && chance(15)) {
                s.valueType = room == 8 && chance(50) ? 2 : 1;
                s.size = s.valueType == 1 ? 32 : 64;
                s.startBit = uint16_t(byte * 8);
                s.isSigned = chance(50);
                const double largest = s.valueType == 1 ? double(FLT_MAX) : DBL_MAX;
                s.minimum = -largest;
                s.maximum = largest;
                byte += s.size / 8;
                db.signalValueTypes.push_back(DbcSignalValueType{writtenId, s.name, s.valueType});
            } else {
                const int length = 1 + below(room);
                s.size = uint16_t(8 * (length - 1) + 1 + below(8));
                s.bigEndian = chance(40);
                s.startBit = uint16_t(s.bigEndian ? byte * 8 + 7 : byte * 8);
                s.isSigned = chance(40);
                s.factor = oneOf<double>({1, 0.5, 0.1, 0.01, 1e-05, 2.5, -0.5, 10, 0.125});
                s.offset = oneOf<double>({0, 0, -40, 100, 0.5, -1000.25});
                const double lowRaw = s.isSigned ? -std::ldexp(1.0, s.size - 1) : 0;
                const double highRaw = s.isSigned ? std::ldexp(1.0, s.size - 1) - 1 : std::ldexp(1.0, s.size) - 1;
                s.minimum = std::min(lowRaw * s.factor + s.offset, highRaw * s.factor + s.offset);
                s.maximum = std::max(lowRaw * s.factor + s.offset, highRaw * s.factor + s.offset);
                byte += length;
            }
            const QString signalPlace = place + QStringLiteral(" signal ") + s.name;
            if (chance(70))
                s.unit = text(QStringLiteral("unit of ") + signalPlace);
            s.receivers = chance(80) ? someNodes() : QStringList{QStringLiteral("Vector__XXX")};
            if (chance(35))
                s.valueDescriptions = descriptions(signalPlace);
            if (chance(50))
                s.comment = text(QStringLiteral("comment of ") + signalPlace);
            s.attributes = attributesFor(QStringLiteral("SG_"), signalPlace);
            m.signalList.push_back(s);
        }
        if (multiplexing && m.signalList.size() >= 2 && m.signalList[0].valueType == 0 && chance(30))
            multiplex(m, writtenId, db);
    }

    void multiplex(DbcMessage& m, uint32_t writtenId, DbcDatabase& db) {
        std::vector<DbcSignal>& list = m.signalList;
        list[0].isMultiplexor = true;
        for (size_t k = 1; k < list.size(); ++k)
            if (chance(60)) {
                list[k].isMultiplexed = true;
                list[k].muxValue = below(4);
            }
        if (list.size() < 3 || !list[1].isMultiplexed || list[1].valueType != 0 || !chance(40))
            return;
        list[1].isMultiplexor = true; // selected by the top switch, selects others
        for (size_t k = 1; k < list.size(); ++k) {
            if (!list[k].isMultiplexed)
                continue;
            const QString& selector = k > 1 && chance(50) ? list[1].name : list[0].name;
            const int32_t v = list[k].muxValue;
            QString ranges = QStringLiteral("%1-%1").arg(v);
            if (chance(30))
                ranges += QStringLiteral(", %1-%2").arg(v + 2).arg(v + 2 + below(3));
            db.signalMultiplexValues.push_back(DbcSignalMultiplexValue{writtenId, list[k].name, selector, ranges});
        }
    }

    std::mt19937 m_random;
    std::map<int, QString> m_replacements;
    std::vector<DrawnText> m_texts;
    std::vector<DbcAttributeDefinition> m_definitions;
    QStringList m_nodeNames;
};

// The model a reader gives for a database: node, message and signal comments
// lose their outer white space (the reader trims them), and a message no node
// sends is read as sent by Vector__XXX, as the writer writes it.
void expectedAsRead(DbcDatabase& db) {
    for (DbcNode& node : db.nodes)
        node.comment = node.comment.trimmed();
    for (auto* list : {&db.messages, &db.specialMessages})
        for (DbcMessage& message : *list) {
            if (message.transmitter.isEmpty())
                message.transmitter = QStringLiteral("Vector__XXX");
            message.comment = message.comment.trimmed();
            for (DbcSignal& signal : message.signalList)
                signal.comment = signal.comment.trimmed();
        }
}

// ------------------------------------------------------------ statements of a written file

// One statement as the writer wrote it: a `;` statement, or a statement that
// ends with its line (VERSION, an NS_ entry, BS_, BU_, BO_, SG_).
struct Statement {
    QString indent;
    QString text;
    QString skeleton; // the text with every quoted text emptied: what a shrink of texts leaves alone
    bool terminated = false;
};

QString firstWord(const QString& text) {
    int end = 0;
    while (end < text.size() && !text.at(end).isSpace() && text.at(end) != QLatin1Char(':'))
        ++end;
    return text.left(end);
}

// Cuts writer output into its statements. The writer escapes '"' and '\' in
// every text it quotes, so a text ends exactly at the first quote no
// backslash escapes. The cut is checked against the statements the database
// must give (statementCounts).
std::vector<Statement> writtenStatements(const QString& file) {
    std::vector<Statement> statements;
    const int n = file.size();
    int i = 0;
    while (i < n) {
        const int lineStart = i;
        while (i < n && (file.at(i) == QLatin1Char(' ') || file.at(i) == QLatin1Char('\t')))
            ++i;
        if (i < n && file.at(i) == QLatin1Char('\n')) {
            ++i;
            continue;
        }
        if (i >= n)
            break;
        Statement statement;
        statement.indent = file.mid(lineStart, i - lineStart);
        const int start = i;
        bool inText = false;
        for (; i < n; ++i) {
            const QChar c = file.at(i);
            if (inText) {
                if (c == QLatin1Char('\\')) {
                    ++i;
                    continue;
                }
                if (c != QLatin1Char('"'))
                    continue;
                inText = false;
            } else if (c == QLatin1Char('"')) {
                inText = true;
            } else if (c == QLatin1Char(';')) {
                statement.terminated = true;
                statement.skeleton += c;
                ++i;
                break;
            } else if (c == QLatin1Char('\n')) {
                break;
            }
            statement.skeleton += c;
        }
        statement.text = file.mid(start, i - start);
        statements.push_back(statement);
    }
    return statements;
}

using StatementCounts = QMap<QString, int>;

StatementCounts statementCounts(const std::vector<Statement>& statements) {
    StatementCounts counts;
    for (const Statement& s : statements)
        ++counts[firstWord(s.text) + (s.terminated ? QStringLiteral(";") : QString())];
    return counts;
}

// The statements of each kind the writer writes for `db`: "CM_;" counts
// comment statements, "SG_" signal lines.
StatementCounts statementCounts(const DbcDatabase& db) {
    StatementCounts counts;
    const auto add = [&counts](const char* key, int n) {
        if (n > 0)
            counts[QLatin1String(key)] += n;
    };
    add("VERSION", 1);
    add("NS_", 1);
    add("BS_", 1);
    add("BU_", 1);
    add("VAL_TABLE_;", int(db.valueTables.size()));
    add("CM_;", db.networkComments.size());
    add("BA_DEF_;", int(db.attributeDefinitions.size()));
    for (const DbcAttributeDefinition& d : db.attributeDefinitions)
        add("BA_DEF_DEF_;", d.defaultValue.isValid() ? 1 : 0);
    add("BA_;", int(db.networkAttributes.size()));
    for (const DbcNode& node : db.nodes) {
        add("CM_;", node.comment.isEmpty() ? 0 : 1);
        add("BA_;", int(node.attributes.size()));
    }
    for (const auto* list : {&db.messages, &db.specialMessages})
        for (const DbcMessage& m : *list) {
            add("BO_", 1);
            add("BO_TX_BU_;", m.transmitterList.isEmpty() ? 0 : 1);
            add("CM_;", m.comment.isEmpty() ? 0 : 1);
            add("BA_;", int(m.attributes.size()));
            for (const DbcSignal& s : m.signalList) {
                add("SG_", 1);
                add("CM_;", s.comment.isEmpty() ? 0 : 1);
                add("BA_;", int(s.attributes.size()));
                add("VAL_;", s.valueDescriptions.isEmpty() ? 0 : 1);
            }
        }
    add("SIG_VALTYPE_;", int(db.signalValueTypes.size()));
    add("SG_MUL_VAL_;", int(db.signalMultiplexValues.size()));
    for (const QString& symbol : db.newSymbols)
        add(symbol.toLatin1().constData(), 1);
    return counts;
}

// ------------------------------------------------------------ layouts

enum class Layout { AsWritten, Joined, Crlf, Spaced, All };

const char* layoutName(Layout layout) {
    switch (layout) {
    case Layout::AsWritten: return "as written";
    case Layout::Joined: return "joined after ';'";
    case Layout::Crlf: return "CRLF";
    case Layout::Spaced: return "blank lines and tabs";
    case Layout::All: return "joined, spaced and CRLF";
    }
    return "";
}

// How the statements of a file are laid out again. Each statement draws its
// choices from `seed` and its skeleton, so that a shrink of its texts leaves
// its layout as it was; statements whose skeleton is in `keptAsWritten` take
// none of them.
struct LayoutPlan {
    Layout layout = Layout::AsWritten;
    uint32_t seed = 0;
    QSet<QString> keptAsWritten;
};

// Each statement with what stands before it: `;` statements joined on one line
// (after their ";", with or without blanks), blank lines, tabs and trailing
// blanks between statements, CRLF line ends (inside comments too: a file saved
// on Windows has them there).
QStringList laidOut(const std::vector<Statement>& statements, const LayoutPlan& plan) {
    const bool join = plan.layout == Layout::Joined || plan.layout == Layout::All;
    const bool spaced = plan.layout == Layout::Spaced || plan.layout == Layout::All;
    const bool crlf = plan.layout == Layout::Crlf || plan.layout == Layout::All;
    QStringList pieces;
    for (size_t i = 0; i < statements.size(); ++i) {
        const Statement& s = statements[i];
        std::minstd_rand random(plan.seed ^ qHash(s.skeleton)); // cheap to seed once per statement
        const auto pick = [&random](std::initializer_list<const char*> choices) {
            return QString::fromLatin1(choices.begin()[random() % choices.size()]);
        };
        const bool sameLine = i > 0 && statements[i - 1].terminated && s.terminated && random() % 4 != 0;
        const QString joiner = pick({" ", "", "\t", "  "});
        const QString trailing = pick({"", "", "\t", " "});
        const QString gap = pick({"\n", "\n\n", "\n\t\n", "\n \n\n"});
        const QString indent = s.indent.isEmpty() ? pick({"", "\t", "  "})
                                                  : pick({"\t", " ", "\t "}); // an NS_ entry keeps a blank
        QString piece;
        if (plan.keptAsWritten.contains(s.skeleton)) {
            piece = (i > 0 ? QStringLiteral("\n") : QString()) + s.indent + s.text
                + (i + 1 == statements.size() ? QStringLiteral("\n") : QString());
        } else {
            if (join && sameLine)
                piece = joiner;
            else if (i > 0)
                piece = (spaced ? trailing + gap : QStringLiteral("\n")) + (spaced ? indent : s.indent);
            else
                piece = spaced ? indent : s.indent;
            piece += s.text;
            if (i + 1 == statements.size())
                piece += QLatin1Char('\n');
            if (crlf)
                piece.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        }
        pieces.append(piece);
    }
    return pieces;
}

// ------------------------------------------------------------ one case

struct RoundTrip {
    std::vector<DrawnText> texts;
    std::vector<Statement> statements; // as written
    QStringList pieces;                // the file as read, statement by statement
    QStringList problems;              // differences and warnings; empty when it read back whole
};

RoundTrip roundTrip(uint32_t seed, const LayoutPlan& plan, const std::map<int, QString>& replacements = {}) {
    RoundTrip trip;
    DatabaseGenerator generator(seed, replacements);
    DbcDatabase db = generator.generate();
    trip.texts = generator.texts();
    const DbcWriter writer(db);
    const QString written = writer.generate();
    if (written.isEmpty()) {
        trip.problems.append(QStringLiteral("the writer wrote nothing: ") + writer.error());
        return trip;
    }
    trip.statements = writtenStatements(written);
    if (statementCounts(trip.statements) != statementCounts(db)) {
        trip.problems.append(QStringLiteral("the test cut the written file into statements other than the database "
                                            "gives (a change of the writer?)"));
        return trip;
    }
    trip.pieces = plan.layout == Layout::AsWritten ? QStringList{written} : laidOut(trip.statements, plan);
    expectedAsRead(db);

    Common::DbcParser parser;
    if (!parser.loadText(trip.pieces.join(QString()), QStringLiteral("generated.dbc")))
        trip.problems.append(QStringLiteral("load failed: ") + parser.errorString());
    trip.problems += DbcTest::modelDifferences(db, parser.database());
    for (const Common::DbcDiagnostic& warning : parser.warnings())
        trip.problems.append(QStringLiteral("warning: ") + warning.toString());
    return trip;
}

LayoutPlan planFor(uint32_t seed, Layout layout) {
    return LayoutPlan{layout, seed * 8u + uint32_t(layout), {}};
}

// A failing case made as small as a simple shrink makes it: each hostile text
// replaced by a plain word where the case fails without it, then each piece
// of the texts left dropped where it is not needed, then each statement kept
// as written where the failure does not need its new layout (each step tried
// once, in order).
struct ShrunkCase {
    uint32_t seed = 0;
    LayoutPlan plan;
    std::map<int, QString> replacements;
    std::set<int> needed; // the texts that stay hostile
    RoundTrip smallest;
};

ShrunkCase shrunk(uint32_t seed, Layout layout) {
    ShrunkCase c;
    c.seed = seed;
    c.plan = planFor(seed, layout);
    const auto fails = [&c] { return !roundTrip(c.seed, c.plan, c.replacements).problems.isEmpty(); };
    const std::vector<DrawnText> texts = roundTrip(seed, c.plan).texts;
    for (int i = 0; i < int(texts.size()); ++i) {
        if (texts[size_t(i)].text == kPlain)
            continue;
        c.replacements[i] = kPlain;
        if (!fails()) {
            c.replacements.erase(i);
            c.needed.insert(i);
        }
    }
    for (const int i : c.needed) {
        QStringList parts = texts[size_t(i)].parts;
        for (int j = 0; j < parts.size();) {
            QStringList fewer = parts;
            fewer.removeAt(j);
            c.replacements[i] = fewer.join(QString());
            if (fails())
                parts = fewer;
            else
                ++j;
        }
        c.replacements[i] = parts.join(QString());
    }
    if (layout != Layout::AsWritten)
        for (const Statement& s : roundTrip(seed, c.plan, c.replacements).statements) {
            if (c.plan.keptAsWritten.contains(s.skeleton))
                continue;
            c.plan.keptAsWritten.insert(s.skeleton);
            if (!fails())
                c.plan.keptAsWritten.remove(s.skeleton);
        }
    c.smallest = roundTrip(seed, c.plan, c.replacements);
    return c;
}

// What kind of failure the first problem is, without names, numbers and
// texts, so that the report can show failures of different kinds.
QString failureKind(const QStringList& problems) {
    static const QRegularExpression details(QStringLiteral(
        "\".*|\\d+|\\b(Msg|ECU|Table|Net|Node|Sig)\\w*|\\bsignal [A-Z]\\b|\\b(BO|BU|SG)_ |\\(0x\\w*\\)"));
    return problems.isEmpty() ? QString() : problems.first().left(100).remove(details);
}

QString described(const ShrunkCase& c) {
    const RoundTrip& smallest = c.smallest;
    QString report = QStringLiteral("case seed %1, %2:\n").arg(c.seed).arg(QLatin1String(layoutName(c.plan.layout)));
    if (!c.needed.empty()) {
        report += QStringLiteral("  hostile texts it needs:\n");
        for (const int i : c.needed)
            report += QStringLiteral("    %1: %2\n")
                          .arg(smallest.texts[size_t(i)].place, DbcTest::printable(smallest.texts[size_t(i)].text));
        std::map<int, QString> allPlain;
        for (int i = 0; i < int(smallest.texts.size()); ++i)
            allPlain[i] = kPlain;
        QSet<QString> plainStatements;
        for (const Statement& s : roundTrip(c.seed, planFor(c.seed, Layout::AsWritten), allPlain).statements)
            plainStatements.insert(s.text);
        report += QStringLiteral("  written statements holding them, each with the one after it:\n");
        for (size_t k = 0; k < smallest.statements.size(); ++k) {
            if (plainStatements.contains(smallest.statements[k].text))
                continue;
            for (size_t j = k; j <= k + 1 && j < smallest.statements.size(); ++j)
                report += QStringLiteral("    | ") + smallest.statements[j].text + QLatin1Char('\n');
        }
    }
    if (c.plan.layout != Layout::AsWritten) {
        report += QStringLiteral("  statements re-laid that it needs, with the one before:\n");
        for (int k = 0; k < smallest.pieces.size(); ++k)
            if (!c.plan.keptAsWritten.contains(smallest.statements[size_t(k)].skeleton))
                report += QStringLiteral("    %1\n").arg(DbcTest::printable(
                    (k > 0 ? smallest.pieces.at(k - 1).trimmed() : QString()) + smallest.pieces.at(k)));
    }
    report += QStringLiteral("  read differently:\n");
    for (const QString& problem : smallest.problems.mid(0, 8))
        report += QStringLiteral("    ") + problem + QLatin1Char('\n');
    if (smallest.problems.size() > 8)
        report += QStringLiteral("    ... and %1 more\n").arg(smallest.problems.size() - 8);
    return report;
}

// Quiet while thousands of files are read: the diagnostics are in each
// parser's warnings.
class QuietLog {
public:
    QuietLog() : m_previous(Common::logLevel()) { Common::setLogLevel(Common::LogNone); }
    ~QuietLog() { Common::setLogLevel(m_previous); }

private:
    int m_previous;
};

struct Failure {
    int index;
    Layout layout;
    bool wholeAsWritten; // the failure comes from the layout alone
};

// Runs every case in the given layouts; the report names the failing cases
// and shrinks a few of them, those that read back whole as written first.
QString failuresReport(std::initializer_list<Layout> layouts) {
    QuietLog quiet;
    std::vector<Failure> failures;
    QMap<QString, QStringList> casesByLayout;
    QSet<int> failingCases;
    for (int index = 0; index < kCases; ++index) {
        const uint32_t seed = kFirstSeed + uint32_t(index);
        for (const Layout layout : layouts) {
            if (roundTrip(seed, planFor(seed, layout)).problems.isEmpty())
                continue;
            const bool wholeAsWritten = layout != Layout::AsWritten
                && roundTrip(seed, planFor(seed, Layout::AsWritten)).problems.isEmpty();
            failures.push_back(Failure{index, layout, wholeAsWritten});
            casesByLayout[QLatin1String(layoutName(layout))].append(QString::number(index));
            failingCases.insert(index);
        }
    }
    if (failures.empty())
        return QString();
    std::stable_partition(failures.begin(), failures.end(), [](const Failure& f) { return f.wholeAsWritten; });
    QString report = QStringLiteral("%1 of %2 generated databases (seed %3 + case) read back differently\n")
                         .arg(failingCases.size())
                         .arg(kCases)
                         .arg(kFirstSeed);
    for (auto it = casesByLayout.constBegin(); it != casesByLayout.constEnd(); ++it)
        report += QStringLiteral("  %1: %2 cases: %3\n")
                      .arg(it.key())
                      .arg(it.value().size())
                      .arg(it.value().join(QLatin1Char(' ')));
    // Shrunk cases of different kinds first; a few more are shrunk to find them.
    QSet<QString> kinds;
    int tried = 0;
    for (const Failure& failure : failures) {
        if (kinds.size() == kShrunkCasesShown || tried == 4 * kShrunkCasesShown)
            break;
        ++tried;
        const ShrunkCase c = shrunk(kFirstSeed + uint32_t(failure.index), failure.layout);
        const QString kind = failureKind(c.smallest.problems);
        if (kinds.contains(kind))
            continue;
        kinds.insert(kind);
        report += described(c);
    }
    return report;
}

} // namespace

TEST(DbcRoundTripProperty, WrittenHostileTextsReadBackToTheSameModel) {
    const QString report = failuresReport({Layout::AsWritten});
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
}

TEST(DbcRoundTripProperty, ReLaidFilesReadTheSameModel) {
    const QString report = failuresReport({Layout::Joined, Layout::Crlf, Layout::Spaced, Layout::All});
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
}
