// Forms a section reader once dropped or changed without a word: a node list
// after the first, a version with more after its text, a signal's range or
// scaling that is not two numbers, a receiver listed twice that is named
// twice; and numbers and units that do not read, which cost only their own
// field: a factor or offset, a message's identifier or size, a unit left
// out, an attribute's number, range or value. Each row is a small file, what
// it must read and the line of each warning.

#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "hxcommon/Log.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcParser;
using DbcTest::allWarnings;
using DbcTest::expectEachRow;
using DbcTest::messageNamed;
using DbcTest::signalNamed;
using DbcTest::signalOf;
using DbcTest::warningLines;

namespace {

// Lines 1 to 9: two nodes, message 100 M with signals A and B, message 200 N
// with signal C. A row may rewrite them; its own lines follow from line 10.
// Here E2 sends N to E1.
const QString kFile = DbcTest::smallNetwork("1.0", "E2", "E1");

QString rewritten(const QString& from, const QString& to) {
    return QString(kFile).replace(from, to);
}

// The file with signal B's line (line 7) written with `range` and `scaling`.
QString withSignalB(const char* scaling, const char* range, const char* receivers = "E2") {
    return rewritten(QStringLiteral(" SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2\n"),
                     QStringLiteral(" SG_ B : 8|8@1+ %1 %2 \"\" %3\n")
                         .arg(QLatin1String(scaling), QLatin1String(range), QLatin1String(receivers)));
}

// B stays, its unit and receiver read; a range that does not read is its
// raw field's, a scaling that does not read is (1,0).
void expectSignalBReadWithItsRawRange(const DbcDatabase& db) {
    const DbcSignal& b = signalNamed(messageNamed(db, "M"), "B");
    EXPECT_EQ(b.minimum, 0);
    EXPECT_EQ(b.maximum, 255);
    EXPECT_EQ(b.factor, 1);
    EXPECT_EQ(b.offset, 0);
    EXPECT_TRUE(b.unit.isEmpty());
    EXPECT_EQ(b.receivers.join(QLatin1Char(',')).toStdString(), "E2");
}

// The file with what follows signal B's range (line 7) written as `tail`.
QString signalBAfterItsRange(const char* tail) {
    const QString range = QStringLiteral(" SG_ B : 8|8@1+ (1,0) [0|10]");
    return rewritten(range + QStringLiteral(" \"\" E2\n"),
                     range + (*tail ? QStringLiteral(" ") : QString()) + QLatin1String(tail) + QLatin1Char('\n'));
}

// B stays with the scaling (1,0) and its written range.
void expectSignalBUnscaled(const DbcDatabase& db) {
    const DbcSignal& b = signalNamed(messageNamed(db, "M"), "B");
    EXPECT_EQ(b.factor, 1);
    EXPECT_EQ(b.offset, 0);
    EXPECT_EQ(b.minimum, 0);
    EXPECT_EQ(b.maximum, 10);
    EXPECT_EQ(b.receivers.join(QLatin1Char(',')).toStdString(), "E2");
}

// B's unit is empty and its receivers are those its line writes.
std::function<void(const DbcDatabase&)> signalBWithoutUnit(const char* receivers) {
    return [receivers](const DbcDatabase& db) {
        const DbcSignal& b = signalNamed(messageNamed(db, "M"), "B");
        EXPECT_TRUE(b.unit.isEmpty()) << b.unit.toStdString();
        EXPECT_EQ(b.receivers.join(QLatin1Char(',')).toStdString(), receivers);
    };
}

// An INT attribute "Cyc" of messages: line 10 of the rows that use it.
const QString kCycleDefinition = QStringLiteral("BA_DEF_ BO_ \"Cyc\" INT 0 100;\n");

std::string names(const std::vector<DbcNode>& nodes) {
    return DbcTest::namesOf(nodes, QLatin1Char(' ')).toStdString();
}

struct Row {
    const char* form;
    QString lines;         // from line 10
    QString file = kFile;  // lines 1 to 9
    std::function<void(const DbcDatabase&)> expect = {};
    std::vector<int> warningLines = {};
    // When set, each warning says this and ends with its line as the file
    // writes it, and the log names each fault once: no line at warning level
    // or above besides the warnings ("" with no warning: the log names none).
    const char* says = nullptr;
};

const Row kRows[] = {
    {"a second node list after the messages",
     QStringLiteral("BU_: E3\n"), kFile,
     [](const DbcDatabase& db) { EXPECT_EQ(names(db.nodes), "E1 E2 E3"); },
     {10}},
    {"a second node list that repeats a node of the first",
     QStringLiteral("BU_: E2 E3\n"), kFile,
     [](const DbcDatabase& db) { EXPECT_EQ(names(db.nodes), "E1 E2 E3"); },
     {10}},
    // Read before the messages, so that its node counts as a transmitter.
    {"a second node list naming a message's transmitter",
     {},
     rewritten(QStringLiteral("BU_: E1 E2\n"), QStringLiteral("BU_: E1 E2 BU_: E3\n"))
         .replace(QStringLiteral("N: 8 E2"), QStringLiteral("N: 8 E3")),
     [](const DbcDatabase& db) {
         EXPECT_EQ(names(db.nodes), "E1 E2 E3");
         EXPECT_EQ(messageNamed(db, "N").transmitter.toStdString(), "E3");
     },
     {4}},
    // A node comment that lost its CM_ begins its line with BU_: no node
    // list, named, and the list after it is the file's.
    {"a node comment that lost its CM_, before the node list",
     {},
     rewritten(QStringLiteral("BU_: E1 E2\n"), QStringLiteral("BU_ E1 \"the sender\";\nBU_: E1 E2\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(names(db.nodes), "E1 E2"); },
     {4}},
    // Kept, or left out and named: never lost without a word.
    {"a version with a number after its text",
     {}, rewritten(QStringLiteral("VERSION \"1.0\"\n"), QStringLiteral("VERSION \"1.0\" 2\n")),
     [](const DbcDatabase& db) {
         EXPECT_TRUE(db.version == QLatin1String("1.0") || db.version.isEmpty()) << db.version.toStdString();
         EXPECT_EQ(names(db.nodes), "E1 E2");
     },
     {1}},
    {"a quote in a signal's range", {}, withSignalB("(1,0)", "[0|10\"]"), expectSignalBReadWithItsRawRange, {7}},
    {"a word in a signal's range", {}, withSignalB("(1,0)", "[0|10x]"), expectSignalBReadWithItsRawRange, {7}},
    {"a range without its bar", {}, withSignalB("(1,0)", "[0 10]"), expectSignalBReadWithItsRawRange, {7}},
    {"a range of three numbers", {}, withSignalB("(1,0)", "[0|10|5]"), expectSignalBReadWithItsRawRange, {7}},
    {"a range whose minimum is a name", {}, withSignalB("(1,0)", "[a|10]"), expectSignalBReadWithItsRawRange, {7}},
    {"a scaling without its comma", {}, withSignalB("(1 0)", "[0|0]"), expectSignalBReadWithItsRawRange, {7}},
    {"a scaling of three numbers", {}, withSignalB("(1,0,2)", "[0|0]"), expectSignalBReadWithItsRawRange, {7}},
    // "1" is no node's name: the receiver is kept, and named once.
    {"a receiver that is no node's name, listed twice", {}, withSignalB("(1,0)", "[0|0]", "E2 1 1"),
     [](const DbcDatabase& db) {
         EXPECT_EQ(signalNamed(messageNamed(db, "M"), "B").receivers.join(QLatin1Char(',')).toStdString(), "E2,1,1");
         EXPECT_EQ(names(db.nodes), "E1 E2");
     },
     {7}},
    // A scaling that does not read is (1,0) whole, never a factor of 0 that
    // shows every value as the offset.
    {"a factor with a letter", {}, withSignalB("(1x,0)", "[0|10]"), expectSignalBUnscaled, {7}, "(1,0)"},
    {"a factor with a quote", {}, withSignalB("(1\",0)", "[0|10]"), expectSignalBUnscaled, {7}, "(1,0)"},
    {"an offset with a letter", {}, withSignalB("(2,1x)", "[0|10]"), expectSignalBUnscaled, {7}, "(1,0)"},
    // The signal lines after a header that does not read are its own: they
    // are skipped with it, not given to the message before it.
    {"a message whose identifier holds a quote, and its signal line",
     QStringLiteral("BO_ 3\"00 X: 8 E1\n"
                    " SG_ X1 : 16|8@1+ (1,0) [0|10] \"\" E2\n"),
     kFile, {}, {10}, "message skipped"},
    {"a message whose identifier holds a letter, and its signal lines around a comment",
     QStringLiteral("BO_ 3x00 X: 8 E1\n"
                    " SG_ X1 : 16|8@1+ (1,0) [0|10] \"\" E2\n"
                    "CM_ BO_ 100 \"kept\";\n"
                    " SG_ X2 : 24|8@1+ (1,0) [0|10] \"\" E2\n"),
     kFile, [](const DbcDatabase& db) { EXPECT_EQ(messageNamed(db, "M").comment.toStdString(), "kept"); }, {10},
     "message skipped"},
    {"a message size with a letter", {}, rewritten(QStringLiteral("N: 8 E2"), QStringLiteral("N: 8x E2")),
     [](const DbcDatabase& db) {
         EXPECT_EQ(messageNamed(db, "N").size, 8);
         EXPECT_EQ(messageNamed(db, "N").transmitter.toStdString(), "E2");
     },
     {8}, "size 8x"},
    // A unit is a text: a word in its place that names a node, or a name
    // with nothing after it, is a receiver; any other, a unit without quotes.
    {"a signal line without its unit text", {},
     rewritten(QStringLiteral("[0|10] \"\" E1\n"), QStringLiteral("[0|10] E1\n")),
     [](const DbcDatabase& db) { EXPECT_TRUE(signalOf(db, "N", "C").unit.isEmpty()); }, {9}, "no unit text"},
    {"a signal line without its unit text, its receivers a list", {},
     signalBAfterItsRange("E2,E1"), signalBWithoutUnit("E2,E1"), {7}, "no unit text"},
    {"a signal line without its unit text, its one receiver no node", {},
     signalBAfterItsRange("Gateway"), signalBWithoutUnit("Gateway"), {7}, "no unit text"},
    {"a unit without its quotes", {}, signalBAfterItsRange("km/h E2"),
     [](const DbcDatabase& db) {
         const DbcSignal& b = signalOf(db, "M", "B");
         EXPECT_EQ(b.unit.toStdString(), "km/h");
         EXPECT_EQ(b.receivers.join(QLatin1Char(',')).toStdString(), "E2");
     },
     {7}, "without its quotes"},
    {"a signal line that ends at its range", {}, signalBAfterItsRange(""), signalBWithoutUnit(""), {7},
     "no unit text"},
    // Attribute numbers: kept as written, named; a range that does not read
    // costs its definition, named once.
    {"an INT default with a letter", kCycleDefinition + QStringLiteral("BA_DEF_DEF_ \"Cyc\" 1x;\n"), kFile,
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.attributeDefinitions.size(), 1u);
         EXPECT_EQ(db.attributeDefinitions[0].defaultValue.toString().toStdString(), "1x");
     },
     {11}, "no number"},
    {"an INT value that is a word", kCycleDefinition + QStringLiteral("BA_ \"Cyc\" BO_ 200 abc;\n"), kFile,
     [](const DbcDatabase& db) {
         const DbcMessage& n = messageNamed(db, "N");
         ASSERT_EQ(n.attributes.size(), 1u);
         EXPECT_EQ(n.attributes[0].value.toStdString(), "abc");
     },
     {11}, "no number"},
    {"an INT definition whose range is one number", QStringLiteral("BA_DEF_ BO_ \"Cyc\" INT 0;\n"), kFile,
     [](const DbcDatabase& db) { EXPECT_TRUE(db.attributeDefinitions.empty()); }, {10}, "definition not kept"},
    {"a default without its value, blanks before its ';'",
     kCycleDefinition + QStringLiteral("BA_DEF_DEF_ \"Cyc\"  ;\n"), kFile,
     [](const DbcDatabase& db) { EXPECT_FALSE(db.attributeDefinitions.at(0).defaultValue.isValid()); }, {11},
     "not kept"},
    // The object's last word is no value: the value is what is missing.
    {"values left out of a message's, a signal's and a node's attribute",
     kCycleDefinition + QStringLiteral("BA_ \"Cyc\" BO_ 200;\n"
                                       "BA_ \"Cyc\" SG_ 200 C;\n"
                                       "BA_ \"Cyc\" BU_ E1 ;\n"),
     kFile,
     [](const DbcDatabase& db) {
         EXPECT_TRUE(messageNamed(db, "N").attributes.empty());
         EXPECT_TRUE(signalOf(db, "N", "C").attributes.empty());
         EXPECT_TRUE(db.nodes.at(0).attributes.empty());
     },
     {11, 12, 13}, "has no value"},
    // A statement that does not read is named by its own warning alone,
    // never again for what it leaves out around it.
    {"the one signal line of a message that does not read",
     QStringLiteral("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                    " SG_ P1 : 0|8@1+ [0|10] \"\" E2\n"),
     kFile, {}, {11}, "skip"},
    {"a signal line that does not read, its name no identifier",
     QStringLiteral("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                    " SG_ 1x : 0|8@1+ [0|10] \"\" E2\n"),
     kFile, {}, {11}, "skip"},
    {"a signal comment whose keyword is left out, after another statement",
     QStringLiteral("CM_ BO_ 200 \"kept\";\n"
                    " SG_ 200 C \"lost\";\n"),
     kFile, [](const DbcDatabase& db) { EXPECT_EQ(messageNamed(db, "N").comment.toStdString(), "kept"); }, {11},
     "skip"},
    {"a message whose transmitter is a text", {}, rewritten(QStringLiteral("N: 8 E2"), QStringLiteral("N: 8 \"E2\"")),
     [](const DbcDatabase& db) { EXPECT_TRUE(messageNamed(db, "N").transmitter.isEmpty()); }, {8},
     "no transmitter that reads"},
    {"a message with a word after its transmitter, its signal line after it", {},
     rewritten(QStringLiteral("N: 8 E2"), QStringLiteral("N: 8 E2 pump")),
     [](const DbcDatabase& db) { EXPECT_EQ(messageNamed(db, "N").transmitter.toStdString(), "E2"); }, {8},
     "after its transmitter"},
    {"a node list with a quote before a name", {},
     rewritten(QStringLiteral("BU_: E1 E2\n"), QStringLiteral("BU_: E1 E2 \"E3\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(names(db.nodes), "E1 E2"); }, {4}, "quote in the name"},
    {"a new symbol with a quote before it", {},
     rewritten(QStringLiteral("NS_ :"), QStringLiteral("NS_ : \"CM_")),
     [](const DbcDatabase& db) { EXPECT_EQ(db.newSymbols.join(QLatin1Char(',')).toStdString(), "\"CM_"); }, {2},
     "quote in the symbol"},
    {"new symbols without the ':' after their keyword", {},
     rewritten(QStringLiteral("NS_ :\n"), QStringLiteral("NS_\n\tCM_\n\tBA_\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(db.newSymbols.join(QLatin1Char(',')).toStdString(), "CM_,BA_"); }, {2},
     "no ':'"},
    // The list's ':' on the line after NS_ (a comment between them or not),
    // its first symbol beside it: read as written, and nothing logged.
    {"new symbols whose ':' and first symbol stand on the line after NS_", {},
     rewritten(QStringLiteral("NS_ :\n"), QStringLiteral("NS_\n: CM_\n\tBA_\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(db.newSymbols.join(QLatin1Char(',')).toStdString(), "CM_,BA_"); }, {}, ""},
    {"new symbols whose ':' stands after a line comment", {},
     rewritten(QStringLiteral("NS_ :\n"), QStringLiteral("NS_ // symbols\n: CM_ BA_\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(db.newSymbols.join(QLatin1Char(',')).toStdString(), "CM_,BA_"); }, {}, ""},
    {"new symbols whose ':' stands after a block comment, two symbols sharing a later line", {},
     rewritten(QStringLiteral("NS_ :\n"), QStringLiteral("NS_ /* symbols */\n: CM_\n\tVAL_ CAT_DEF_\n\tBA_\n")),
     [](const DbcDatabase& db) {
         EXPECT_EQ(db.newSymbols.join(QLatin1Char(',')).toStdString(), "CM_,VAL_,CAT_DEF_,BA_");
         EXPECT_TRUE(db.valueTables.empty());
     },
     {}, ""},
    {"new symbols whose ':' has a quote before it", {}, rewritten(QStringLiteral("NS_ :\n"), QStringLiteral("NS_ \":\n")),
     {}, {2}, "no ':'"},
    {"symbols one a line whose list lost its keyword", QStringLiteral("CM_ BO_ 100 \"kept\";\n\tCM_\n\tBA_\n"), kFile,
     [](const DbcDatabase& db) { EXPECT_EQ(messageNamed(db, "M").comment.toStdString(), "kept"); }, {11}},
    {"a signal comment with a quote before its object", QStringLiteral("CM_ \"SG_ 200 C \"lost\";\n"), kFile,
     [](const DbcDatabase& db) { EXPECT_TRUE(signalOf(db, "N", "C").comment.isEmpty()); }, {10}, "begins with an object"},
    {"a message attribute whose object keyword is left out",
     kCycleDefinition + QStringLiteral("BA_ \"Cyc\" 200 5;\n"), kFile,
     [](const DbcDatabase& db) { EXPECT_TRUE(messageNamed(db, "N").attributes.empty()); }, {11}, "words apart"},
    {"a comment whose text holds \";\" followed by more text", QStringLiteral("CM_ \"a\"; b\"; c\";\n"), kFile, {}, {10}},
    {"value descriptions whose first number is left out", QStringLiteral("VAL_ 200 C \"one\" 2 \"two\";\n"), kFile,
     [](const DbcDatabase& db) {
         EXPECT_EQ(signalOf(db, "N", "C").valueDescriptions, (QMap<int32_t, QString>{{2, "two"}}));
     },
     {10}, "rest not read"},
    // Its first number is no name: no table "1" is made up.
    {"a value table whose name is left out", QStringLiteral("VAL_TABLE_ 1 \"one\" 2 \"two\";\n"), kFile,
     [](const DbcDatabase& db) { EXPECT_TRUE(db.valueTables.empty()); }, {10}, "has no name"},
    {"a value table named by digits", QStringLiteral("VAL_TABLE_ 12 1 \"one\" 2 \"two\";\n"), kFile,
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.valueTables.size(), 1u);
         EXPECT_EQ(db.valueTables[0].name.toStdString(), "12");
     },
     {}},
    {"value descriptions whose signal name is left out", QStringLiteral("VAL_ 200 ;\n"), kFile,
     [](const DbcDatabase& db) { EXPECT_TRUE(db.valueTables.empty()); }, {10}, "names no signal"},
    {"value descriptions without any and without their ';'", QStringLiteral("VAL_ 200 C\n"), kFile,
     [](const DbcDatabase& db) {
         EXPECT_TRUE(db.valueTables.empty());
         EXPECT_TRUE(signalOf(db, "N", "C").valueDescriptions.isEmpty());
     },
     {10}},
};

void expectRow(const Row& row) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(row.file + row.lines, QStringLiteral("sections.dbc"))) << parser.errorString().toStdString();
    const DbcDatabase& db = parser.database();
    ASSERT_EQ(db.messages.size(), 2u) << allWarnings(parser);
    const DbcMessage& m = messageNamed(db, "M");
    const DbcMessage& n = messageNamed(db, "N");
    EXPECT_EQ(m.id, 100u);
    EXPECT_EQ(n.id, 200u);
    ASSERT_EQ(m.signalList.size(), 2u) << allWarnings(parser);
    ASSERT_EQ(n.signalList.size(), 1u) << allWarnings(parser);
    EXPECT_EQ(signalNamed(m, "A").startBit, 0);
    EXPECT_EQ(signalNamed(m, "B").startBit, 8);
    EXPECT_EQ(signalNamed(n, "C").receivers.join(QLatin1Char(',')).toStdString(), "E1");
    if (row.expect)
        row.expect(db);
    EXPECT_EQ(warningLines(parser), row.warningLines) << allWarnings(parser);
    if (!row.says)
        return;
    const QStringList lines = (row.file + row.lines).split(QLatin1Char('\n'));
    for (const Common::DbcDiagnostic& warning : parser.warnings()) {
        EXPECT_TRUE(warning.text.contains(QLatin1String(row.says))) << warning.text.toStdString();
        const QString written = QStringLiteral(": ") + lines.value(warning.line - 1).trimmed();
        EXPECT_TRUE(warning.text.endsWith(written))
            << warning.text.toStdString() << "\ndoes not end with" << written.toStdString();
    }
    EXPECT_EQ(quiet.count(Common::LogWarning) + quiet.count(Common::LogError), parser.warnings().size())
        << allWarnings(parser);
}

} // namespace

TEST(DbcSectionForms, NodeListsAndTheVersionAreNotDroppedSilently) {
    expectEachRow(kRows, expectRow);
}

// The helpers find signals by name through indexes: after the caller has
// renamed, reordered or added signals they must find what the model now holds.
TEST(DbcSectionForms, HelpersFindSignalsTheModelHoldsAfterItChanged) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(kFile, QStringLiteral("sections.dbc"))) << parser.errorString().toStdString();
    DbcDatabase& db = parser.database();
    DbcMessage& m = db.messages[0];
    ASSERT_EQ(m.name.toStdString(), "M");
    parser.applySignalValueType(m, DbcSignalValueType{100, QStringLiteral("A"), 1});
    m.signalList[0].name = QStringLiteral("Z");
    std::swap(m.signalList[0], m.signalList[1]);
    parser.applySignalValueType(m, DbcSignalValueType{100, QStringLiteral("Z"), 2});
    parser.markMultiplexedSignal(m, DbcSignalMultiplexValue{100, QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("3-3")});
    DbcSignal added = m.signalList[0];
    added.name = QStringLiteral("D");
    m.signalList.push_back(added);
    parser.markMultiplexedSignal(m, DbcSignalMultiplexValue{100, QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("4-4")});
    EXPECT_EQ(signalNamed(m, "Z").valueType, 2);
    EXPECT_EQ(signalNamed(m, "B").muxValue, 3);
    EXPECT_EQ(signalNamed(m, "B").valueType, 0);
    EXPECT_EQ(signalNamed(m, "D").muxValue, 4);
}
