// How each quoted text is read when its escapes leave a doubt: the readings
// are tried in order, each "\"" in turn, and the first clean one stands; a
// unit is clean only with its receivers after it, one over a line break is
// the last resort, and a unit no reading makes whole keeps what it reads.
// Each row is a small file and its exact reading.

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <pthread.h>
#include <vector>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcStatementScanner.h"
#include "dbc/DbcWriter.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcParser;
using DbcTest::allWarnings;
using DbcTest::expectEachRow;
using DbcTest::messageNamed;
using DbcTest::namesOf;
using DbcTest::quoted;
using DbcTest::signalOf;
using DbcTest::values;
using DbcTest::warningLines;

namespace {

// Lines 1 to 9 of every file; a row may write them in another form, and its
// own lines follow from line 10.
// Here E1 sends N and E2 receives every signal.
const QString kNetwork = DbcTest::smallNetwork("", "E1", "E2");

// A network whose last signal, A, lost its unit's closing quote: A stands
// last, so that no signal line stands between its unit and what follows.
const QString kUnitLostAQuoteLast = QStringLiteral("VERSION \"\"\n"
                                                   "NS_ :\n"
                                                   "BS_:\n"
                                                   "BU_: E1 E2\n"
                                                   "BO_ 200 N: 8 E1\n"
                                                   " SG_ C : 0|8@1+ (1,0) [0|10] \"\" E2\n"
                                                   "BO_ 100 M: 8 E1\n"
                                                   " SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2\n"
                                                   " SG_ A : 0|8@1+ (1,0) [0|10] \"  E2\n");

// The node comments those rows put after it, each read whole.
void expectNodeCommentsWhole(const DbcDatabase& db) {
    // The two comments are taken by position, which works because the file's BU_ line lists E1
    // before E2. The first text begins and ends with "//". Taken for a line comment, the opening
    // marks would hide the text's closing quote, so the comparison shows that such marks inside a
    // quoted text belong to its value.
    EXPECT_EQ(quoted(db.nodes[0].comment), quoted("// the sender //"));
    EXPECT_EQ(quoted(db.nodes[1].comment), quoted("the receiver"));
}

// The network with signal A's line ending in `end` (after its range).
QString withA(const QString& end) {
    // The pattern takes in the line break and the start of B's line because A, B and C share the
    // ending `[0|10] "" E2`, and QString::replace() changes every match. A's receivers lie inside
    // the replaced part, so `end` has to bring its own: `"ab"" E2` gives both a unit and a
    // receiver.
    return QString(kNetwork).replace(QStringLiteral("[0|10] \"\" E2\n SG_ B"),
                                     QStringLiteral("[0|10] %1\n SG_ B").arg(end));
}

// One file and what it must read to. The tables fill it by position, so the order of the members
// is part of a row's meaning. expectRow() loads `network` followed by `lines`, checks what the
// rows have in common, then calls `expect` for what is particular to the row, and last compares
// `warningLines`.
struct Row {
    const char* form;
    QString lines;              // from line 10
    QString network = kNetwork; // lines 1 to 9
    // May be left empty where the shared checks of expectRow() say enough. It is tested before the
    // call, since calling an empty std::function throws.
    std::function<void(const DbcDatabase&)> expect = {};
    // Compared as it stands, so order and repeats matter: {10, 10} is two warnings on one line. A
    // malformed statement is expected on the line where it begins. A text of the model read with a
    // final backslash is expected on the line where it closes, the first such text if a statement
    // has two.
    std::vector<int> warningLines = {}; // the line of each warning, in order
    // Set to "" where the unit lost its closing quote and takes the rest of its line, receivers
    // included: `"ab E2` reads to the unit `ab E2` and no receiver. The checks on B and C do not
    // depend on it.
    const char* receiversOfA = "E2";
};

const Row kRows[] = {
    {"a unit with a stray quote after its closing one keeps its unit and receiver, warned",
     {},
     withA(QStringLiteral("\"ab\"\" E2")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("ab")); },
     {6}},
    {"a unit whose text is not closed on its line keeps its line, the next signal read",
     {},
     withA(QStringLiteral("\"ab E2")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("ab E2")); },
     {6},
     ""},
    {"a comment whose first escaped quote fits but is not clean, its second is",
     QStringLiteral("CM_ SG_ 100 A \"say \\\"; then C:\\temp\\\";\n"
                    "CM_ BO_ 100 \"m\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The text is `say \"; then C:\temp\";`. Ended at the first \" it would be `say \` with
         // its ';' after it, but `then C:\temp\";` would be left as words of no statement. Ended
         // at the second, a ';' and a whole comment follow. The first \" then reads to a plain
         // quote, while the backslash before the closing quote stays in the value, as does the one
         // before the 't', which is no escape here.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("say \"; then C:\\temp\\"));
         // This comment follows directly. With both quotes before it taken as escapes, the text
         // would run on to the quote that opens this one and leave `m";` over.
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("m"));
     },
     {10}},
    {"a value description whose first escaped quote fits but is not clean, its second is",
     QStringLiteral("VAL_ 100 A 1 \"x \\\"; y C:\\temp\\\" 0 \"z\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // Ended at the first \", the list would close at the ';' with 1 as its single entry and
         // leave `y C:\temp\" 0 "z" ;` over. After the second come a number and a quoted text, so
         // the list goes on. values() goes by key, which is why 0 comes first though it is written
         // last.
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("0: z, 1: x \"; y C:\\temp\\"));
     },
     {10}},
    {"a unit whose first escaped quote has no receiver after it, its second has",
     {},
     withA(QStringLiteral("\"a \\\" ; b C:\\temp\\\" E2")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("a \" ; b C:\\temp\\")); },
     {6}},
    {"a unit whose first escaped quote stands before a statement word but no receiver",
     {},
     withA(QStringLiteral("\"a \\\" SG_ C:\\temp\\\" E2")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("a \" SG_ C:\\temp\\")); },
     {6}},
    {"a value description's escaped quote before a node list that holds more than names",
     QStringLiteral("VAL_ 100 A 1 \"x \\\" ; BU_: E3 C:\\temp\\\" 0 \"z\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // BU_: and a name look like a node list, but `C:\temp\"` is no name, so the list does not
         // read whole and gives no reason to end the text before it. expectRow() compares the
         // nodes, so a reading that let E3 in would fail there.
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("0: z, 1: x \" ; BU_: E3 C:\\temp\\"));
     },
     {10}},
    {"a comment whose escaped quote before a line comment leaves out its ';', a later one ends at its own",
     QStringLiteral("CM_ SG_ 100 A \"\\\"raw\\\" // C:\\\";\n"
                    "CM_ BO_ 200 \"n\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // Three escaped quotes: the first has `raw` after it, the second a line comment that
         // would swallow the ';', so that the next statement begins with none seen. The third has
         // its ';' directly after it. The value is therefore `"raw" // C:\`, its "//" being text.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("\"raw\" // C:\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("n"));
     },
     {10}},
    {"a version whose escaped quote stands before what only looks like a signal line",
     {},
     QString(kNetwork).replace(QStringLiteral("VERSION \"\""), QStringLiteral("VERSION \"\\\";SG_ C:\\\"")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(db.version), quoted("\";SG_ C:\\")); },
     {1}},
    {"a comment over lines, one of them a signal's name and ':' but no start bit",
     QStringLiteral("CM_ SG_ 100 A \"\\\"a\\\"\n"
                    "  SG_ D:\\x\\\";\n"
                    "CM_ BO_ 200 \"n\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("\"a\"\n  SG_ D:\\x\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("n"));
     },
     {11}},
    {"a comment whose first escaped quote and ';' stand before a line comment that holds its last",
     QStringLiteral("CM_ SG_ 100 A \"\\\"; // D:\\data\\logs\\\";\n"
                    "CM_ BO_ 200 \"n\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // Ended at its first \", the comment would be a lone backslash, its ';' would follow, and
         // the rest would pass as a line comment with nothing left over. The row expects the
         // longer text all the same: where the marks are followed by the text's own `\";`, they
         // are read as part of the text.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("\"; // D:\\data\\logs\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("n"));
     },
     {10}},
    {"versions whose escaped quote stands before what only begins like a message, a signal or a bit timing",
     {},
     QString(kNetwork).replace(QStringLiteral("VERSION \"\""),
                               QStringLiteral("VERSION \"\\\";BO_ 300 D:\\x\\\";SG_ S : 0|8@1+ D:\\y\\\";BS_: C:\\z\\\"")),
     [](const DbcDatabase& db) {
         // Of the four escaped quotes the last one ends the version. What follows the others
         // begins like a statement and then breaks off: BO_ 300 D: has no size, SG_ S no factor,
         // range or unit, and BS_: is followed by a path. Judged by the leading word alone, the
         // version would be cut to a single backslash.
         EXPECT_EQ(quoted(db.version), quoted("\";BO_ 300 D:\\x\";SG_ S : 0|8@1+ D:\\y\";BS_: C:\\z\\"));
     },
     {1}},
    {"a version whose escaped quote and ';' stand before a whole message header",
     {},
     QString(kNetwork).replace(QStringLiteral("VERSION \"\""), QStringLiteral("VERSION \"\\\";BO_ 300 X: 8 C:\\\"")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(db.version), quoted("\";BO_ 300 X: 8 C:\\")); },
     {1}},
    {"a unit that holds a whole signal line and ends in a path before its receivers",
     {},
     withA(QStringLiteral("\"u SG_ G : 8|8@1+ (1,0) [0|255] E2 C:\\temp\\\" E2")),
     [](const DbcDatabase& db) {
         // The unit has one \" to end at, and its receiver E2 stands after it. The signal words it
         // holds must stay text: expectRow() counts two signals in M, so a G taken out of the unit
         // would fail there.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("u SG_ G : 8|8@1+ (1,0) [0|255] E2 C:\\temp\\"));
     },
     {6}},
    // Relation statements over lines: a statement word that begins a line
    // inside one (its relation or object word) is one of its words.
    {"a relation's value over two lines whose text holds \"\\\";\", a message header and a line comment",
     QStringLiteral("BA_DEF_REL_ BU_SG_REL_ \"RS\" STRING ;\n"
                    "BA_REL_ \"RS\"\n"
                    "BU_SG_REL_ E2 SG_ 100 A \"r \\\";BO_ 7 G: 8 E1 // c\";\n"),
     kNetwork,
     {},
     {}},
    {"the same with each of its words on a line of its own",
     QStringLiteral("BA_DEF_REL_ BU_SG_REL_ \"RS\" STRING ;\n"
                    "BA_REL_\n\"RS\"\nBU_SG_REL_\nE2\nSG_\n100\nA\n\"r \\\";BO_ 7 G: 8 E1 // c\"\n;\n"),
     kNetwork,
     {},
     {}},
    {"a relation's definition word alone on its line, a line comment holding \"\\\";\" after its ';'",
     QStringLiteral("BA_DEF_REL_\n BU_SG_REL_ \"RS\" STRING ; // x \\\";\n"),
     kNetwork,
     {},
     {}},
    {"the same with a block comment holding \"\\\";\" and a signal line",
     QStringLiteral("BA_DEF_REL_\n BU_SG_REL_ \"RS\" STRING ; /* \\\"; SG_ Q : 0|1@1+ (1,0) [0|1] \"\" */\n"),
     kNetwork,
     {},
     {}},
    {"a unit ending in a path on its line, and a network comment over two lines later",
     QStringLiteral("CM_ \"Note\n"
                    " SG_ B : 8|8@1+ (1,0) [0|10] is a signal\";\n"),
     // A stands last, so that no quote stands between its unit and the comment.
     QStringLiteral("VERSION \"\"\n"
                    "NS_ :\n"
                    "BS_:\n"
                    "BU_: E1 E2\n"
                    "BO_ 200 N: 8 E1\n"
                    " SG_ C : 0|8@1+ (1,0) [0|10] \"\" E2\n"
                    "BO_ 100 M: 8 E1\n"
                    " SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2\n"
                    " SG_ A : 0|8@1+ (1,0) [0|10] \"x C:\\temp\\\" E2\n"),
     [](const DbcDatabase& db) {
         // As written, \" is an escaped quote and the unit would run over the line break to the
         // quote that opens the network comment. Read with a final backslash, it ends on its own
         // line with its receiver behind it, and A's line, the ninth, is the one warned.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("x C:\\temp\\"));
         // Joined with '|' so that the number of comments shows too: a second one would put the
         // mark into the text. The comment's second line has the form of a signal line up to its
         // range, and must neither replace B nor count as another signal.
         EXPECT_EQ(quoted(db.networkComments.join(QLatin1Char('|'))),
                   quoted("Note\n SG_ B : 8|8@1+ (1,0) [0|10] is a signal"));
     },
     {9}},
};

// One row: a failed assertion ends that row only. Every row keeps the
// network whole: the nodes E1 and E2 only, M with A and B, N with C, each
// signal received by E2 (A as the row says).
void expectRow(const Row& row) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    // The network ends with a line break, so the row's lines begin on a fresh one. ASSERT_ returns
    // from the function it stands in, which is why this one returns nothing. expectEachRow() then
    // goes on with the next row.
    ASSERT_TRUE(parser.loadText(row.network + row.lines, QStringLiteral("texts.dbc")))
        << parser.errorString().toStdString();
    const DbcDatabase& db = parser.database();
    EXPECT_EQ(quoted(namesOf(db.nodes, QLatin1Char(','))), quoted("E1,E2")) << allWarnings(parser);
    // The counts are the check against invention: a header read out of a text or a comment would
    // be a third message, a signal line a third signal. A lost one shows here as well, and
    // messageNamed() fails the test for a name that is not there.
    ASSERT_EQ(db.messages.size(), 2u) << allWarnings(parser);
    ASSERT_EQ(messageNamed(db, "M").signalList.size(), 2u) << allWarnings(parser);
    ASSERT_EQ(messageNamed(db, "N").signalList.size(), 1u) << allWarnings(parser);
    // Several rows put words right behind a signal line, so the receiver lists are compared whole.
    // A word taken from the next line would show as a further name in the joined text instead of
    // passing.
    for (const DbcMessage& message : db.messages)
        for (const DbcSignal& signal : message.signalList)
            EXPECT_EQ(quoted(signal.receivers.join(QLatin1Char(','))),
                      quoted(signal.name == QLatin1String("A") ? row.receiversOfA : "E2"))
                << signal.name.toStdString();
    if (row.expect)
        row.expect(db);
    // Compared apart from the content, since a file can read to the right model and still be
    // warned too often or on the wrong line. The texts of the warnings go into the failure because
    // the line numbers alone do not tell which statement was meant.
    EXPECT_EQ(warningLines(parser), row.warningLines) << allWarnings(parser);
}

// The network with signal B's line replaced by `line`, which may go on over
// more lines.
QString withB(const QString& line) {
    return QString(kNetwork).replace(QStringLiteral(" SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2\n"), line);
}

QString receiversOf(const DbcDatabase& db, const char* message, const char* name) {
    return signalOf(db, message, name).receivers.join(QLatin1Char(','));
}

const DbcNode* nodeNamed(const DbcDatabase& db, const char* name) {
    for (const DbcNode& node : db.nodes)
        if (node.name == QLatin1String(name))
            return &node;
    ADD_FAILURE() << "no node " << name;
    return nullptr;
}

// Where a reading's end is decided by what follows it: a statement word
// that begins its line begins a statement even when malformed (its reader
// names it); mid-line, only a statement that reads whole makes a reading
// clean; a "//" counts only outside the texts after a reading. Each row
// keeps the nodes E1 and E2 and the messages M (A, B) and N (C), and names
// the lines its warnings stand on (a line may be warned more than once).
struct FormRow {
    const char* form;
    QString file;
    // Called by expectFormRow() without a test for emptiness, so a row of this table has to give
    // one, unlike a Row.
    std::function<void(const DbcDatabase&)> expect;
    // Repeats that follow one another are dropped before the comparison, so {7, 8} also fits a
    // file warned on 7, 7, 8. It does not fit 7, 8, 7: the order still counts.
    std::vector<int> warnedLines; // distinct, in order
};

// The rows vary what stands behind the quote in doubt: a malformed statement that begins its line,
// words in mid-line that merely begin like a statement, a "//" inside a later text, and one
// outside any text. The last row has two units left open one after the other.
const FormRow kFormRows[] = {
    {"a unit before a blank line and a signal comment without a signal name",
     withB(QStringLiteral(" SG_ B : 8|8@1+ (1,0) [0|1] \"\" E2\n\nCM_ SG_ 100 \"no name\";\n")),
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "B").unit), quoted(""));
         EXPECT_EQ(quoted(receiversOf(db, "M", "B")), quoted("E2"));
     },
     {9}},
    {"a unit ending in a backslash before that comment line and the next message",
     withB(QStringLiteral(" SG_ B : 8|8@1+ (1,0) [0|10] \"C:\\\" E2\nCM_ SG_ 100 \"no name\";\n")),
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "B").unit), quoted("C:\\"));
         EXPECT_EQ(quoted(receiversOf(db, "M", "B")), quoted("E2"));
         EXPECT_EQ(quoted(receiversOf(db, "N", "C")), quoted("E2"));
     },
     {7, 8}},
    {"a message comment ending in a backslash before that comment line",
     kNetwork + QStringLiteral("CM_ BO_ 100 \"C:\\\";\n"
                               "CM_ SG_ 100 \"no name\";\n"),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("C:\\")); },
     {10, 11}},
    {"network comments of escaped quotes, one a line",
     kNetwork + QStringLiteral("CM_ \\\"p\\\";\n"
                               "CM_ \\\"p\\\";\n"
                               "CM_ \\\"p\\\";\n"),
     [](const DbcDatabase& db) { EXPECT_TRUE(db.networkComments.isEmpty()); },
     {10, 11, 12}},
    {"an attribute value whose escaped quote stands before what only begins like value descriptions",
     kNetwork + QStringLiteral("BA_DEF_ BO_ \"S\" STRING ;\n"
                               "BA_ \"S\" BO_ 100 \"v \\\"; VAL_ 100 A 0 \\\"g\\\" ; w C:\\t\\\";\n"),
     [](const DbcDatabase& db) {
         // The quotes around g are escaped, while a value description needs its text opened by a
         // bare quote. So `VAL_ 100 A 0 \"g\" ;` does not read whole, and as it stands in mid-line
         // it cannot end the value at the first \".
         const DbcMessage& m = messageNamed(db, "M");
         ASSERT_EQ(m.attributes.size(), 1u);
         EXPECT_EQ(quoted(m.attributes[0].value), quoted("v \"; VAL_ 100 A 0 \"g\" ; w C:\\t\\"));
         // Ended at its first \", the value would leave a VAL_ for signal A behind it. The empty
         // map shows that nothing of it reached the model.
         EXPECT_TRUE(signalOf(db, "M", "A").valueDescriptions.isEmpty());
     },
     {11}},
    {"an attribute definition whose name's escaped quote stands before what only begins like value descriptions",
     kNetwork + QStringLiteral("BA_DEF_ BO_ \"S \\\"; VAL_ 100 A 0 \\\"g\\\" ; w C:\\t\\\" STRING ;\n"),
     [](const DbcDatabase& db) {
         // The same words inside a name instead of a value. A name has to be followed by the
         // definition's type: STRING stands after the last \", while the first has a ';' behind
         // it.
         ASSERT_EQ(db.attributeDefinitions.size(), 1u);
         EXPECT_EQ(quoted(db.attributeDefinitions[0].name), quoted("S \"; VAL_ 100 A 0 \"g\" ; w C:\\t\\"));
         // The type is the word right after the name, so it reads STRING when the name ended in
         // the right place.
         EXPECT_EQ(quoted(db.attributeDefinitions[0].valueType), quoted("STRING"));
     },
     {10}},
    {"a node comment whose escaped quote stands before what only begins like a message",
     kNetwork + QStringLiteral("CM_ BU_ E1 \"a \\\";\tBO_ 300 G: 8 E1 C:\\t\\\";\n"),
     [](const DbcDatabase& db) {
         const DbcNode* e1 = nodeNamed(db, "E1");
         ASSERT_TRUE(e1);
         // In the C++ source "\t" is a tab and "C:\\t" a backslash and a 't'. The tab separates
         // the ';' from a header that goes on with a path after its transmitter, so it begins like
         // a message and is no whole one.
         EXPECT_EQ(quoted(e1->comment), quoted("a \";\tBO_ 300 G: 8 E1 C:\\t\\"));
     },
     {10}},
    {"a comment ending in a path before a comment whose text holds \"//\"",
     kNetwork + QStringLiteral("CM_ BO_ 100 \"C:\\t\\\"; CM_ BU_ E2 \"http://x\";\n"),
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("C:\\t\\"));
         const DbcNode* e2 = nodeNamed(db, "E2");
         ASSERT_TRUE(e2);
         EXPECT_EQ(quoted(e2->comment), quoted("http://x"));
     },
     {10}},
    {"a comment ending in a path before a line comment holding a quote, then a signal's comment",
     kNetwork + QStringLiteral("CM_ BO_ 100 \"C:\\temp\\\"; // was \"m\"\n"
                               "CM_ SG_ 100 A \"a\";\n"),
     [](const DbcDatabase& db) {
         // Here "//" does begin a comment, as it stands outside the text, and the quotes around m
         // are no quotes of a statement. As written, the text would run on to the first of them
         // and take it for its close.
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("C:\\temp\\"));
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("a"));
     },
     {10}},
    {"a comment ending in a path before a line comment holding a quote and a message header",
     kNetwork + QStringLiteral("CM_ SG_ 100 A \"C:\\t\\\"; // \"q\"; BO_ 9 G: 8 E1\n"),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("C:\\t\\")); },
     {10}},
    {"a value table whose second escaped quote stands before a value text holding \"//\"",
     kNetwork + QStringLiteral("VAL_TABLE_ T 0 \"a \\\"; b C:\\t\\\" 1 \"x // y\" ;\n"),
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.valueTables.size(), 1u);
         // The first \" has a ';' behind it and would end the table early, with `b C:\t\"` and the
         // rest left over. After the second comes the entry `1 "x // y"`, which reads whole
         // because the marks between its quotes count as text.
         EXPECT_EQ(values(db.valueTables[0].entries), quoted("0: a \"; b C:\\t\\, 1: x // y"));
     },
     {10}},
    {"two signals whose units are both left open: the first is cut, the second read",
     QString(kNetwork)
         .replace(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10] \"mV E2\n SG_ B"))
         .replace(QStringLiteral("8|8@1+ (1,0) [0|10] \"\" E2"), QStringLiteral("8|8@1+ (1,0) [0|10] \"km/h E2")),
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("mV E2"));
         EXPECT_EQ(quoted(signalOf(db, "M", "B").unit), quoted("km/h E2"));
         EXPECT_EQ(quoted(receiversOf(db, "N", "C")), quoted("E2"));
     },
     {6, 7}},
};

// Compares joined names where expectRow() compares counts, so the order of A and B is checked as
// well. Receivers are not looked at here for the network as a whole; a row that depends on them
// calls receiversOf().
void expectFormRow(const FormRow& row) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(row.file, QStringLiteral("forms.dbc"))) << parser.errorString().toStdString();
    const DbcDatabase& db = parser.database();
    EXPECT_EQ(quoted(namesOf(db.nodes, QLatin1Char(','))), quoted("E1,E2")) << allWarnings(parser);
    ASSERT_EQ(db.messages.size(), 2u) << allWarnings(parser);
    EXPECT_EQ(quoted(namesOf(messageNamed(db, "M").signalList, QLatin1Char(','))), quoted("A,B")) << allWarnings(parser);
    EXPECT_EQ(quoted(namesOf(messageNamed(db, "N").signalList, QLatin1Char(','))), quoted("C")) << allWarnings(parser);
    row.expect(db);
    std::vector<int> lines = warningLines(parser);
    // std::unique() moves the kept values to the front and returns their new end, and erase() cuts
    // what is left behind it. It drops a value that directly follows its like, and the lines are
    // not sorted first, so the order of the warnings stays part of the comparison.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    EXPECT_EQ(lines, row.warnedLines) << allWarnings(parser);
}

// The network with `line` (which may go on over more lines) before N's header.
QString withBeforeN(const QString& line) {
    return QString(kNetwork).replace(QStringLiteral("BO_ 200 N"), line + QStringLiteral("\nBO_ 200 N"));
}

// A comment missing its object, with a text of two words or of any other
// count, between M and N, then a comment of N: the damaged comment is one
// malformed statement, named once, and N and its comment read.
Row missingObjectRow(const char* form, const char* comment) {
    return {form,
            QStringLiteral("CM_ BO_ 200 \"north\";\n"),
            withBeforeN(QString::fromUtf8(comment)),
            [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
            {8}};
}

// Where a stretch reads more than one way, the reading under which the
// fewest statements are malformed stands; among those, the one that reads
// the most statements; among those, the one as written.
const Row kFewestFaultsRows[] = {
    missingObjectRow("a signal comment without its signal's name, a text of two words",
                     "CM_ SG_ 200 \"seat belt\";"),
    missingObjectRow("a message comment without its id, a text of two words", "CM_ BO_ \"rear door\";"),
    missingObjectRow("a node comment without its name, a text of two words", "CM_ BU_ \"gateway unit\";"),
    missingObjectRow("a variable comment without its name, a text of two words", "CM_ EV_ \"cabin heat\";"),
    missingObjectRow("a signal comment without its message id, a text of two words",
                     "CM_ SG_ Torque \"axle torque\";"),
    missingObjectRow("a signal comment without its signal's name, a text of two words, a ';' between them",
                     "CM_ SG_ 200 \"belt; strap\";"),
    missingObjectRow("a signal comment without its signal's name, a text of one word", "CM_ SG_ 200 \"belt\";"),
    missingObjectRow("a message comment without its id, a text of three words", "CM_ BO_ \"left rear door\";"),
    missingObjectRow("a node comment without its name, a text of six words",
                     "CM_ BU_ \"the unit behind the rear seat\";"),
    {"a unit ending in a backslash, a signal comment without a signal name, then an ordinary comment",
     QStringLiteral("CM_ BO_ 200 \"north\";\n"),
     withB(QStringLiteral(" SG_ B : 8|8@1+ (1,0) [0|10] \"C:\\\" E2\nCM_ SG_ 100 \"no name\";\n")),
     [](const DbcDatabase& db) {
         // The end of the unit has to be found with one malformed and one whole comment still to
         // come. The exact list {7, 8} says that the backslash and the missing name are each named
         // a single time.
         EXPECT_EQ(quoted(signalOf(db, "M", "B").unit), quoted("C:\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {7, 8}},
    {"a message comment ending in a backslash, a signal comment without a signal name, then an ordinary comment",
     QStringLiteral("CM_ BO_ 100 \"C:\\\";\n"
                    "CM_ SG_ 100 \"no name\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("C:\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10, 11}},
    {"a signal line, then a line beginning with a quote where the grammar has a word",
     QStringLiteral("CM_ BO_ 200 \"north\";\n"),
     withB(QStringLiteral(" SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2\n\"Mode\" STRING ;\n")),
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "B").unit), quoted(""));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {8}},
    // A signal's receivers stand on its line: a line after it that lost its
    // statement word is malformed alone, not more receivers.
    {"a signal line, then a message header that lost its word",
     QStringLiteral("CM_ BO_ 200 \"north\";\n"),
     withBeforeN(QStringLiteral(" 300 Door: 8 E1")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {8}},
    {"a signal line, then a signal line that lost its word",
     QStringLiteral("CM_ BO_ 200 \"north\";\n"),
     withBeforeN(QStringLiteral(" D : 16|8@1+ (1,0) [0|10] \"\" E2")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {8}},
    {"a signal line, then value descriptions that lost their word",
     QStringLiteral("CM_ BO_ 200 \"north\";\n"),
     withBeforeN(QStringLiteral(" 100 B 0 \"off\" 1 \"on\" ;")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {8}},
    // The version is one line and the NS_ list a statement word a line: a
    // line left damaged after them costs only itself.
    {"a symbol list, then the bit timing with a stray quote before its word",
     {},
     QString(kNetwork).replace(QStringLiteral("NS_ :\nBS_:\n"), QStringLiteral("NS_ :\n\tCM_\n\tBA_\n\"BS_:\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(db.newSymbols.join(QLatin1Char(','))), quoted("CM_,BA_")); },
     {5}},
    {"a version, then a symbol list that lost its word",
     {},
     QString(kNetwork).replace(QStringLiteral("VERSION \"\"\nNS_ :\n"),
                               QStringLiteral("VERSION \"v2\"\n :\n\tCM_\n\tBA_\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(db.version), quoted("v2")); },
     {2}},
    {"the bit timing, then a node list that lost its word",
     {},
     QString(kNetwork).replace(QStringLiteral("BS_:\n"), QStringLiteral("BS_:\n E3 E4\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(db.newSymbols.join(QLatin1Char(','))), quoted("")); },
     {4}},
    {"the node list, then a message header that lost its word",
     QStringLiteral("CM_ BO_ 200 \"north\";\n"),
     QString(kNetwork).replace(QStringLiteral("BU_: E1 E2\n"), QStringLiteral("BU_: E1 E2\n\n 300 Door: 8 E1\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {6}},
    {"a signal comment without its signal's name, its text over lines holding a ';'",
     QStringLiteral("CM_ SG_ 100 \"first line\nsecond; line\nthird\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a signal comment that lost its CM_, its text holding a ';'",
     QStringLiteral(" SG_ 100 A \"one; two\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a signal line whose name holds a stray quote",
     QStringLiteral("CM_ BO_ 200 \"north\";\n"),
     kNetwork + QStringLiteral(" SG_ \"D : 8|8@1+ (1,0) [0|10] \"\" E2\n"),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a relation's default with a stray quote before its value",
     QStringLiteral("BA_DEF_DEF_REL_ \"Timeout\" \"0;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a relation's value with a stray quote before it",
     QStringLiteral("BA_REL_ \"Timeout\" BU_SG_REL_ E2 SG_ 100 A \"500;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a comment left without ';', then a message header that lost its word, and no '\";' after",
     QStringLiteral("CM_ \"network note\"\n"
                    " 300 Door: 8 E1\n"
                    "BA_DEF_ BO_ \"Cycle\" INT 0 100;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(db.networkComments.join(QLatin1Char('|'))), quoted("network note"));
         // BA_DEF_ begins its line and so ends the stray above it, although no ';' stood between
         // them. The assertion shows the definition survived.
         ASSERT_EQ(db.attributeDefinitions.size(), 1u);
     },
     {10, 11}},
    {"a message header, then a signal line that lost its word",
     {},
     QString(kNetwork).replace(QStringLiteral("BO_ 200 N: 8 E1\n"),
                               QStringLiteral("BO_ 200 N: 8 E1\n D : 8|8@1+ (1,0) [0|10] \"\" E2\n")),
     {},
     {9}},
    {"a message header without its transmitter, then a signal line that lost its word",
     {},
     DbcTest::smallNetwork("", "", "E2")
         .replace(QStringLiteral("BO_ 200 N: 8 \n"), QStringLiteral("BO_ 200 N: 8\n D : 8|8@1+ (1,0) [0|10] \"\" E2\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").transmitter), quoted("")); },
     {9}},
    {"an enumeration with a stray quote right after a value's text",
     QStringLiteral("BA_DEF_REL_ BU_BO_REL_ \"Kind\" ENUM \"A\"\",\"B\",\"C\";\n"
                    "BA_DEF_DEF_REL_ \"Kind\" \"A\";\n"
                    "CM_ BO_ 200 \"north\";\n"
                    "VAL_ 100 A 1 \"on\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("1: on"));
     },
     {10}},
    {"a comment over lines, one of them a message header, that ends in a path",
     QStringLiteral("CM_ SG_ 100 A \"x \\\"\n"
                    "BO_ 300 G: 8 E1\n"
                    "C:\\t\\\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("x \"\nBO_ 300 G: 8 E1\nC:\\t\\"));
     },
     {12}},
    {"a comment over a line break, its escapes as written, before a comment that ends in a path",
     QStringLiteral("CM_ SG_ 100 A \"x \\\"\n"
                    "CM_ BO_ 100 y\";  CM_ SG_ 100 B \"C:\\temp\\\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("x \"\nCM_ BO_ 100 y"));
         EXPECT_EQ(quoted(signalOf(db, "M", "B").comment), quoted("C:\\temp\\"));
         // Empty because `CM_ BO_ 100 y` is part of A's text and no comment of M.
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted(""));
     },
     {11}},
    {"comments on one line, each ending in a path, before an ordinary one",
     QStringLiteral("CM_ BU_ E1 \"a C:\\t\\\";  CM_ BU_ E2 \"b C:\\t\\\";  CM_ SG_ 100 A \"c\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(db.nodes.at(0).comment), quoted("a C:\\t\\"));
         EXPECT_EQ(quoted(db.nodes.at(1).comment), quoted("b C:\\t\\"));
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("c"));
     },
     {10}},
    {"comments on one line ending in paths, one of them holding escaped quotes and a ';': a comment read up to "
     "its '\";' would hold bare quotes, so it comes last, and each reads with a final backslash",
     QString::fromUtf8(R"(CM_ SG_ 100 A "k \"q\"; m D:\a b\";  CM_ SG_ 100 B "D:\l\ \\s\h\";  )"
                       R"(CM_ BO_ 100 "5 \"k\" C:\t\";  CM_ BO_ 200 "D:\l\ C:\t\x";  CM_ SG_ 200 C "D:\l\";)"
                       "\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The `\"; ` after q is the tempting end, a quote and a ';'. What follows it, `m D:\a
         // b\`, begins no statement, so the text goes on to the next `\";`.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("k \"q\"; m D:\\a b\\"));
         EXPECT_EQ(quoted(signalOf(db, "M", "B").comment), quoted("D:\\l\\ \\s\\h\\"));
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("5 \"k\" C:\\t\\"));
         // Of the five texts this one closes with a bare quote, after the x, so it reads as
         // written between neighbours that need a final backslash. The row still expects a single
         // warning for the line.
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("D:\\l\\ C:\\t\\x"));
         EXPECT_EQ(quoted(signalOf(db, "N", "C").comment), quoted("D:\\l\\"));
     },
     {10}},
    {"a comment ending in a path before a value description list whose first text ends in one too",
     QString::fromUtf8(R"(CM_ BO_ 200 "a \"q\"; D:\l\";  VAL_ 100 A 0 "b \"q\"; D:\l\" 1 "50 \"km\"" ;  )"
                       R"(CM_ SG_ 100 B "say \"hi\"";)"
                       "\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("a \"q\"; D:\\l\\"));
         // Two kinds of text in one list. The first ends in a path, past a `\";` of its own. The
         // second ends in `\"km\""`, an escaped quote and then a bare one, and reads as written.
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("0: b \"q\"; D:\\l\\, 1: 50 \"km\""));
         EXPECT_EQ(quoted(signalOf(db, "M", "B").comment), quoted("say \"hi\""));
     },
     {10}},
    {"a comment ending in a path before value descriptions, a later one holding \"//\" after a text ending in a path",
     QString::fromUtf8(R"(CM_ BO_ 200 "x // n D:\a b\";  VAL_ 100 A 0 "// n" ;  VAL_ 100 B 0 "y \\s\h\" 1 "http://x/y" ;)"
                       "\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // This text, A's description and B's second text hold "//" between their quotes. Taken
         // for a comment in one of them, the marks would hide the rest of the line, and the
         // reading of the first text would be judged by a broken statement.
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("x // n D:\\a b\\"));
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("0: // n"));
         EXPECT_EQ(values(signalOf(db, "M", "B").valueDescriptions), quoted("0: y \\s\\h\\, 1: http://x/y"));
     },
     {10}},
    {"a value description ending in a path before a comment over a line break",
     QStringLiteral("VAL_ 100 A 6 \"C:\\temp\\\" ;\n"
                    "CM_ SG_ 100 B \"\n"
                    "BU_: X\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("6: C:\\temp\\"));
         // The quoted text begins with a line break that is missing from the expected value: a
         // comment is read without the blank space at its start.
         EXPECT_EQ(quoted(signalOf(db, "M", "B").comment), quoted("BU_: X"));
     },
     {10}},
    {"a value table ending in a path before a comment over a line break",
     QStringLiteral("VAL_TABLE_ T 6 \"C:\\temp\\\" ;\n"
                    "CM_ SG_ 100 B \"\n"
                    "BU_: X\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.valueTables.size(), 1u);
         // A table names no signal, but its end is found like that of a description list: a
         // number, a text that ends in \", then the ';'.
         EXPECT_EQ(values(db.valueTables[0].entries), quoted("6: C:\\temp\\"));
         EXPECT_EQ(quoted(signalOf(db, "M", "B").comment), quoted("BU_: X"));
     },
     {10}},
    {"a version ending in a path before a comment over a line break",
     {},
     QString(kNetwork).replace(QStringLiteral("VERSION \"\"\n"),
                               QStringLiteral("VERSION \"C:\\temp\\\"\nCM_ SG_ 100 B \"\nBU_: X\";\n")),
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(db.version), quoted("C:\\temp\\"));
         EXPECT_EQ(quoted(signalOf(db, "M", "B").comment), quoted("BU_: X"));
     },
     {1}},
    // One missing or stray quote, or a ';' replaced, costs its statement only.
    {"a network comment that lost its closing quote, before a message and its value descriptions",
     QStringLiteral("VAL_ 200 C 0 \"off\" 1 \"on\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     withBeforeN(QStringLiteral("CM_ \"Network note.;")),
     [](const DbcDatabase& db) {
         EXPECT_EQ(values(signalOf(db, "N", "C").valueDescriptions), quoted("0: off, 1: on"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {8}},
    {"a node comment that lost its opening quote, before another comment",
     QStringLiteral("CM_ BU_ E1 motor.\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a comment whose ';' was replaced by another character, before another comment",
     QStringLiteral("CM_ BO_ 100 \"motor\"%\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"an attribute definition whose name lost its closing quote, before another definition",
     QStringLiteral("BA_DEF_ BO_ \"Cyc INT 0 100;\n"
                    "BA_DEF_ BO_ \"Other\" INT 0 5;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // `"Cyc INT 0 100;` has no closing quote on its line, and the next one in the file is the
         // quote before Other. One definition is expected: the damaged one is not kept, and it
         // does not take Other's name with it.
         ASSERT_EQ(db.attributeDefinitions.size(), 1u);
         EXPECT_EQ(quoted(db.attributeDefinitions[0].name), quoted("Other"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"an attribute value whose name lost its closing quote, before a comment",
     QStringLiteral("BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\n"
                    "BA_ \"GenMsgCycleTime BO_ 100 1000;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {11}},
    {"a comment that lost its closing quote, before a comment over two lines",
     QStringLiteral("CM_ BO_ 100 \"motor;\n"
                    "CM_ BO_ 200 \"first line\n"
                    "second line\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("first line\nsecond line"));
     },
     {10}},
    {"a comment left without ';', then a message header that lost its word, a '\";' later in the file",
     QStringLiteral("CM_ \"network note\"\n"
                    " 300 Door: 8 E1\n"
                    "BA_DEF_ BO_ \"Cycle\" INT 0 100;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(db.networkComments.join(QLatin1Char('|'))), quoted("network note"));
         ASSERT_EQ(db.attributeDefinitions.size(), 1u);
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10, 11}},
    // A text that ends in a path and holds an escaped quote and a ';' before it.
    {"a comment holding an escaped quote and a ';' before a message header, ending in a path on the next line",
     QStringLiteral("CM_ BO_ 100 \"a \\\";\tBO_ 301 G: 8 E1\n"
                    "C:\\t\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("a \";\tBO_ 301 G: 8 E1\nC:\\t\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {11}},
    {"a comment holding an escaped quote and a ';' before a line that begins like an attribute value, ending in a path",
     QStringLiteral("CM_ BO_ 100 \"\\\";\n"
                    "BA_ C:\\temp\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("\";\nBA_ C:\\temp\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {11}},
    {"a comment holding an escaped quote and a ';' before a line that begins like a signal, ending in a path",
     QStringLiteral("CM_ SG_ 100 A \"x \\\";\n"
                    "SG_ y C:\\temp\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The same with a signal's word: `SG_ y` goes on with a path and has no ':' and no start
         // bit. The shorter reading would leave one malformed line, the longer one none.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("x \";\nSG_ y C:\\temp\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {11}},
    {"a comment over lines whose ';' was replaced, before another comment",
     QStringLiteral("CM_ BO_ 100 \"first\n"
                    "second\"w\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a comment whose ';' was replaced, a line of words, then a comment over lines",
     QStringLiteral("CM_ BO_ 100 \"first\"w\n"
                    "more words\n"
                    "CM_ BO_ 200 \"north\n"
                    "side\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north\nside")); },
     {10}},
    {"a relation's value whose name lost its closing quote, before value descriptions",
     QStringLiteral("BA_REL_ \"Project BU_BO_REL_ E1 100 2;\n"
                    "VAL_ 200 C 0 \"off\" 1 \"on\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(values(signalOf(db, "N", "C").valueDescriptions), quoted("0: off, 1: on")); },
     {10}},
    {"a relation's definition and default whose names lost a quote, before an attribute default and value",
     QStringLiteral("BA_DEF_REL_ BU_SG_REL_ Timeout\" INT 0 100;\n"
                    "BA_DEF_ BO_ \"Cycle\" INT 0 100;\n"
                    "BA_DEF_DEF_REL_ \"Timeout 0;\n"
                    "BA_DEF_DEF_ \"Cycle\" 5;\n"
                    "BA_ \"Cycle\" BO_ 200 7;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.attributeDefinitions.size(), 1u);
         EXPECT_EQ(quoted(db.attributeDefinitions[0].defaultValue.toString()), quoted("5"));
         const std::vector<DbcAttributeValue>& attributes = messageNamed(db, "N").attributes;
         ASSERT_EQ(attributes.size(), 1u);
         // Name and value in one text, so that a failure shows both. 7 is the value set for N and
         // 5 the default, which shows that the two statements are read apart.
         EXPECT_EQ(quoted(attributes[0].name + QLatin1Char('=') + attributes[0].value), quoted("Cycle=7"));
     },
     {10, 12}},
    {"a unit that lost a quote, before a node comment holding a line comment's marks",
     QStringLiteral("CM_ BU_ E1 \"// the sender //\";\n"
                    "CM_ BU_ E2 \"the receiver\";\n"),
     kUnitLostAQuoteLast,
     expectNodeCommentsWhole,
     {9},
     ""},
    {"a unit that lost a quote, a line comment alone on a line, then a node comment",
     QStringLiteral("// the nodes\n"
                    "CM_ BU_ E1 \"// the sender //\";\n"
                    "CM_ BU_ E2 \"the receiver\";\n"),
     kUnitLostAQuoteLast,
     expectNodeCommentsWhole,
     {9},
     ""},
    {"a comment whose text lost its opening quote and holds a ';'",
     QStringLiteral("CM_ SG_ 100 A 0x1 = on; else off\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"an attribute value holding an escaped quote and a ';' before a message header, then value descriptions ending in paths, last in the file",
     QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\n"
                    "BA_ \"Note\" BO_ 200 \"\\\"; BO_ 301 G: 8 E1 C:\\t\\\";  VAL_ 200 C 0 \"x C:\\t\\\" 1 \"q C:\\temp\\\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         const std::vector<DbcAttributeValue>& attributes = messageNamed(db, "N").attributes;
         ASSERT_EQ(attributes.size(), 1u);
         // The value holds a `\";` before a header that has a path behind it, then comes its own
         // end, then a list with two more texts ending in paths. Nothing follows on a later line,
         // so the choice has to be made with the end of the file behind it.
         EXPECT_EQ(quoted(attributes[0].value), quoted("\"; BO_ 301 G: 8 E1 C:\\t\\"));
         EXPECT_EQ(values(signalOf(db, "N", "C").valueDescriptions), quoted("0: x C:\\t\\, 1: q C:\\temp\\"));
     },
     {11}},
    {"a comment holding an escaped quote and a ';' before a line that begins like an attribute value with escaped quotes, ending in a path",
     QStringLiteral("CM_ SG_ 100 A \"\\\"q\\\" \\\";\n"
                    "BA_ \\\"x\\\" C:\\t\\\";  CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("\"q\" \";\nBA_ \"x\" C:\\t\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {11}},
    {"a value description holding an escaped quote and a ';' before a line that begins like a signal, ending in a path, a description over two lines after it",
     QStringLiteral("VAL_ 200 C 0 \"\\\";\n"
                    "SG_ y BO_ 301 G: 8 E1 C:\\t\\\" 1 \"x CM_ BO_ 100\n"
                    "y C:\\temp\\\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(values(signalOf(db, "N", "C").valueDescriptions),
                   quoted("0: \";\nSG_ y BO_ 301 G: 8 E1 C:\\t\\, 1: x CM_ BO_ 100\ny C:\\temp\\"));
     },
     {11}},
    {"a value description whose escaped quote and ';' a stray would follow, a later one a list that reads only as the scan reads it",
     QStringLiteral("VAL_ 200 C 0 \"x\" 1 \"\\\"; \\\"on\\\" D:\\logs\\\" ;  VAL_ 100 A 0 \"idle\n"
                    "SG_ pump D:\\x\\\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The list behind this one has a text that runs over a line beginning with SG_ and itself
         // ends in \". Taken as written, it would have no closing quote and look damaged, so this
         // list is judged rightly when the next one is read by the same rule.
         EXPECT_EQ(values(signalOf(db, "N", "C").valueDescriptions), quoted("0: x, 1: \"; \"on\" D:\\logs\\"));
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("0: idle\nSG_ pump D:\\x\\"));
     },
     {10, 11}},
    {"a comment whose escaped quote and ';' end its line, a stray line after them, a later one a list that reads only as the scan reads it",
     QStringLiteral("CM_ SG_ 100 A \"\\\";\n"
                    "\\\"; press D:\\logs\\\";  VAL_ 100 A 0 \"idle\n"
                    "SG_ pump D:\\x\\\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("\";\n\"; press D:\\logs\\"));
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("0: idle\nSG_ pump D:\\x\\"));
     },
     {11, 12}},
    {"a value description whose escaped quote and ';' an attribute value without its name follows, a later one a list that reads only as the scan reads it",
     QStringLiteral("VAL_ 200 C 0 \"x\" 1 \"\\\"on\\\" \\\"; BA_ D:\\logs\\\" ;  VAL_ 100 A 0 \"idle\n"
                    "SG_ pump D:\\x\\\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // After the last `\";` inside the text comes BA_ with a path where its name belongs. A
         // statement word in mid-line without a whole statement behind it ends nothing.
         EXPECT_EQ(values(signalOf(db, "N", "C").valueDescriptions), quoted("0: x, 1: \"on\" \"; BA_ D:\\logs\\"));
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("0: idle\nSG_ pump D:\\x\\"));
     },
     {10, 11}},
    {"a comment whose escaped quotes and ';' begin two malformed lines, the last a whole comment after it",
     QStringLiteral("CM_ BO_ 200 \"\\\";\n"
                    "VAL_ 100 A 1 \\\";\n"
                    "SG_ pump C:\\temp\\\";  CM_ SG_ 100 A \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("\";\nVAL_ 100 A 1 \";\nSG_ pump C:\\temp\\"));
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("north"));
     },
     {12}},
    {"a comment whose escaped quote and ';' stand before a whole message header's line, two strays after it, a later one a comment",
     QStringLiteral("CM_ BO_ 200 \"\\\";\n"
                    "BO_ 300 P: 8 E1\n"
                    "\\\"; D:\\logs\\\";  CM_ SG_ 100 A \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // P's header is whole and begins its line, so reading it into the text costs a statement.
         // Against that stand two strays, `\";` and `D:\logs\";`. Two lost against one, so the
         // header becomes text. AWholeHeaderLineBeforeOneStrayIsKept has a single stray in this
         // place and the opposite result.
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("\";\nBO_ 300 P: 8 E1\n\"; D:\\logs\\"));
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("north"));
     },
     {12}},
    // A statement no reading makes whole ends at a ';' of its own that a
    // statement reading whole follows on its line: that statement is kept.
    {"a value description whose text lost its closing quote, a whole comment after one of its ';' on the line",
     QStringLiteral("VAL_ 100 A 1 \"on 0 \"off;  CM_ SG_ 100 A \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // `"on 0 "` would be a text and `off` a word where a number belongs, so the list has no
         // whole reading and nothing of it is kept. values({}) is what an empty map gives.
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), values({}));
         // Kept because the ';' after `off` ends the damage: a whole comment follows it on the
         // line.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("north"));
     },
     {10}},
    {"an attribute value whose text lost its closing quote, a whole comment after one of its ';' on the line",
     QStringLiteral("BA_ \"Note\" BO_ 100 \"x \"y;  CM_ SG_ 100 A \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // `"x "y` is no value. M gets no attribute instead of a shortened one, and the ';' before
         // CM_ ends the loss.
         EXPECT_TRUE(messageNamed(db, "M").attributes.empty());
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("north"));
     },
     {10}},
    {"a value description whose text stands as a path glued to a quote, a whole comment ending in a path after its ';'",
     QStringLiteral("VAL_ 100 A 1 C:\\temp\\\";  CM_ SG_ 100 A \"\\\"x\\\" C:\\temp\\\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), values({}));
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("\"x\" C:\\temp\\"));
     },
     {10, 10}},
    {"a value description whose text lost its closing quote, after its ';' only a comment that does not read (guard)",
     QStringLiteral("VAL_ 100 A 1 \"on 0 \"off;  CM_ SG_ 100 \"north\";\n"
                    "CM_ SG_ 200 C \"south\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The counterpart to the rows above: the comment behind the ';' lacks its signal's name,
         // so there is no whole statement to save. The line counts as one malformed statement with
         // one warning, and A stays without a comment. C's comment on the next line reads as
         // usual.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted(""));
         EXPECT_EQ(quoted(signalOf(db, "N", "C").comment), quoted("south"));
     },
     {10}},
    // A line that only begins with a statement word is malformed anyway: a
    // text ending in a path may run over it at no loss.
    {"an attribute value holding an escaped quote and a ';' before value descriptions, whose last text ends in a path "
     "on a line that only begins like a comment",
     QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\n"
                    "BA_ \"Note\" BO_ 200 \"\\\"; VAL_ 100 A 1 \\\"up\\\" D:\\logs\\\";  VAL_ 100 A 0 \"idle\" 1 \"busy \\\"b\\\"\n"
                    "CM_ pump D:\\x\\\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         const std::vector<DbcAttributeValue>& attributes = messageNamed(db, "N").attributes;
         ASSERT_EQ(attributes.size(), 1u);
         EXPECT_EQ(quoted(attributes[0].value), quoted("\"; VAL_ 100 A 1 \"up\" D:\\logs\\"));
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions),
                   quoted("0: idle, 1: busy \"b\"\nCM_ pump D:\\x\\"));
     },
     {11, 12}},
    {"a value description ending in a path before a list whose last text ends in one below a line that only begins "
     "like value descriptions, its first text's close as written the quote that opens that list",
     QStringLiteral("VAL_ 100 A 0 \"x\" 1 \"\\\"; BO_ 300 P: 8 E1 up \\\"; D:\\logs\\\" ;  VAL_ 100 B 0 \"\\\"hot\\\"\n"
                    "VAL_ 200 C 1 \\\"y\\\" C:\\x\\\" 1 \"cold\n"
                    "VAL_ 200 C 1 \\\";\n"
                    "\\\"z\\\" D:\\run\\\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions),
                   quoted("0: x, 1: \"; BO_ 300 P: 8 E1 up \"; D:\\logs\\"));
         EXPECT_EQ(values(signalOf(db, "M", "B").valueDescriptions),
                   quoted("0: \"hot\"\nVAL_ 200 C 1 \"y\" C:\\x\\, 1: cold\nVAL_ 200 C 1 \";\n\"z\" D:\\run\\"));
         // C is named by two lines, but both are text of B's descriptions.
         EXPECT_EQ(values(signalOf(db, "N", "C").valueDescriptions), values({}));
     },
     {10, 11}},
    {"a comment whose escaped quote and ';' stand before a whole message header's line, two lines after it that "
     "only begin like statements, the last ending in a path before a whole comment",
     QStringLiteral("CM_ SG_ 100 A \"\\\";\n"
                    "BO_ 300 P: 8 E1\n"
                    "SG_ pump\n"
                    "BA_ D:\\logs\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("\";\nBO_ 300 P: 8 E1\nSG_ pump\nBA_ D:\\logs\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {13}},
    {"a comment whose escaped quote and ';' stand before a whole message header's line, the line after it a stray "
     "word and a header mid-line with words after its transmitter, ending in a path before a whole comment",
     QStringLiteral("CM_ SG_ 100 A \"\\\";\n"
                    "BO_ 300 P: 8 E1\n"
                    "pump BO_ 310 Q: 8 E1 D:\\logs\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment),
                   quoted("\";\nBO_ 300 P: 8 E1\npump BO_ 310 Q: 8 E1 D:\\logs\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {12}},
    {"a value description whose escaped quote and ';' stand before a whole message header's line, the line after "
     "it a stray ending in a path before the next description, whose text runs over a line of escaped quotes",
     QStringLiteral("VAL_ 100 A 0 \"\\\";\n"
                    "BO_ 300 P: 8 E1\n"
                    "pump D:\\logs\\\" 1 \"idle\n"
                    "\\\";\t\\\"x\\\"\" ;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions),
                   quoted("0: \";\nBO_ 300 P: 8 E1\npump D:\\logs\\, 1: idle\n\";\t\"x\""));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {12}},
    {"a comment whose escaped quote and ';' stand before a comment that does not read, then a whole message "
     "header's line, then a stray ending in a path before a whole comment",
     QStringLiteral("CM_ SG_ 100 A \"\\\";\n"
                    "CM_ BU_ pump\n"
                    "BO_ 300 P: 8 E1\n"
                    "D:\\logs\\x C:\\run\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment),
                   quoted("\";\nCM_ BU_ pump\nBO_ 300 P: 8 E1\nD:\\logs\\x C:\\run\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {13}},
    {"a comment whose escaped quote and ';' stand before a line that only begins like a signal, then a whole "
     "message header's line that goes on with a value description ending in a path before a whole comment",
     QStringLiteral("CM_ SG_ 100 A \"\\\";\n"
                    "SG_ pump\n"
                    "BO_ 300 P: 8 E1 VAL_ 100 A 1 D:\\logs\\\";  CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The header is not alone on its line: a VAL_ with a path for its text goes on behind the
         // transmitter. With `SG_ pump` above it, ending early would leave more malformed than
         // reading the three lines as one text.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment),
                   quoted("\";\nSG_ pump\nBO_ 300 P: 8 E1 VAL_ 100 A 1 D:\\logs\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {12}},
    {"a comment ending in a path before a whole line, then a comment whose text lost its opening quote after a "
     "path, before a whole comment on its line",
     QStringLiteral("CM_ SG_ 100 A \"pump \\\";\n"
                    "BA_DEF_ BU_ \"Area\" STRING ;\n"
                    "CM_ BO_ 100 D:\\logs\\\";  CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("pump \\"));
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted(""));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10, 12}},
    {"the header of the message of independent signals with a path and a quote after its transmitter, then a "
     "signal word whose next word holds a ':' before a path: one malformed statement, named once",
     QStringLiteral("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX D:\\logs\\\" SG_ pump C:\\run\\\" ;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a value description ending in a path before a whole header's line, then a line of a name and a line "
     "ending in a path: the header stands whole, the two lines one stray",
     QStringLiteral("VAL_ 100 A 0 \"\\\"; D:\\logs\\\" 1 \"\\\";\n"
                    "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                    "pump\n"
                    "\\\"x\\\" C:\\run\\\" ;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("0: \"; D:\\logs\\, 1: \\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10, 12}},
    {"a comment whose escaped quote and ';' stand before a whole header's line, then a line whose '\\\";' a value "
     "description follows that does not read, ending in a path before a whole comment",
     QStringLiteral("CM_ SG_ 100 A \"\\\";\n"
                    "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                    "\\\"; VAL_ 100 A 1 D:\\logs\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment),
                   quoted("\";\nBO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n\"; VAL_ 100 A 1 D:\\logs\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {12}},
    {"a comment whose first escaped quote and ';' a whole statement follows on its line, then words ending in a "
     "path and '\\\";': read to the path, it loses nothing; ended at the first, the words are a stray",
     QStringLiteral("CM_ SG_ 100 A \"x \\\"; BO_TX_BU_ 200 : E2; pump C:\\t\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // `BO_TX_BU_ 200 : E2;` is whole but stands in mid-line, between the quotes. Read through
         // it, the text leaves nothing malformed; ended before it, `pump C:\t\";` would be left
         // over.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("x \"; BO_TX_BU_ 200 : E2; pump C:\\t\\"));
         // Tells the two readings apart: let out of the text, the statement would give N the
         // transmitter E2.
         EXPECT_TRUE(messageNamed(db, "N").transmitterList.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"an attribute value whose first escaped quote and ';' a whole statement follows on its line, then words "
     "ending in a path and '\\\";': read to the path, it loses nothing; ended at the first, the words are a stray",
     QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\n"
                    "BA_ \"Note\" BO_ 100 \"x \\\"; BO_TX_BU_ 200 : E2; pump C:\\t\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         const DbcMessage& m = messageNamed(db, "M");
         ASSERT_EQ(m.attributes.size(), 1u);
         EXPECT_EQ(quoted(m.attributes[0].value), quoted("x \"; BO_TX_BU_ 200 : E2; pump C:\\t\\"));
         EXPECT_TRUE(messageNamed(db, "N").transmitterList.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {11}},
    {"an attribute value over two lines as written, then a value description whose last text ends in a path "
     "over lines that hold a header's: the description is weighed as read, kept, not as a look reads it",
     QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\n"
                    "BA_ \"Note\" BO_ 200 \"\\\";\n"
                    "\\\"motor\\\"\";  VAL_ 100 A 0 \"\\\"; BA_\t\\\"50 km\\\"\" 1 \"x\n"
                    "BO_ 301 G: 8 E1\n"
                    "CM_ BO_ 100 BO_ 301 G: 8 E1 C:\\temp\\\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(db.messages.size(), 2u);
         const DbcMessage& n = messageNamed(db, "N");
         ASSERT_EQ(n.attributes.size(), 1u);
         EXPECT_EQ(quoted(n.attributes[0].value), quoted("\";\n\"motor\""));
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions),
                   quoted("0: \"; BA_\t\"50 km\", 1: x\nBO_ 301 G: 8 E1\nCM_ BO_ 100 BO_ 301 G: 8 E1 C:\\temp\\"));
     },
     {14}},
    {"an attribute default read so too",
     QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\n"
                    "BA_DEF_DEF_ \"Note\" \"x \\\"; BO_TX_BU_ 200 : E2; pump C:\\t\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.attributeDefinitions.size(), 1u);
         // Read through toString() here and through toInt() in the rows whose definition is INT:
         // one field holds defaults of either kind.
         EXPECT_EQ(quoted(db.attributeDefinitions[0].defaultValue.toString()),
                   quoted("x \"; BO_TX_BU_ 200 : E2; pump C:\\t\\"));
         EXPECT_TRUE(messageNamed(db, "N").transmitterList.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {11}},
    {"a relation's attribute value read so too: no model field holds it, but the statements after it stand as "
     "they would",
     QStringLiteral("BA_DEF_REL_ BU_SG_REL_ \"Note\" STRING ;\n"
                    "BA_REL_ \"Note\" BU_SG_REL_ E2 SG_ 100 A \"x \\\"; BO_TX_BU_ 200 : E2; pump C:\\t\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // With no field to look at, the reading is told by what is absent: N has no transmitter
         // list, and no line is warned, neither for a stray nor for the final backslash.
         EXPECT_TRUE(messageNamed(db, "N").transmitterList.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {}},
    {"a relation's attribute default read so too",
     QStringLiteral("BA_DEF_REL_ BU_SG_REL_ \"Note\" STRING ;\n"
                    "BA_DEF_DEF_REL_ \"Note\" \"x \\\"; BO_TX_BU_ 200 : E2; pump C:\\t\\\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_TRUE(messageNamed(db, "N").transmitterList.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {}},
    // An attribute's name that lost its closing quote, a statement after
    // it on its line: read as written, the name would run into that
    // statement's and take it; unreadable, it costs its own statement only.
    {"an attribute definition's name that lost its closing quote, another definition after it on its line",
     QStringLiteral("BA_DEF_ BO_ \"Cycle INT 0 100; BA_DEF_ BO_ \"Other\" INT 0 9;\n"
                    "BA_DEF_DEF_ \"Other\" 5;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.attributeDefinitions.size(), 1u);
         EXPECT_EQ(quoted(db.attributeDefinitions[0].name), quoted("Other"));
         EXPECT_EQ(db.attributeDefinitions[0].defaultValue.toInt(), 5);
     },
     {10}},
    {"an attribute default's name that lost its closing quote, another default after it on its line",
     QStringLiteral("BA_DEF_ BO_ \"Cycle\" INT 0 100;\n"
                    "BA_DEF_ BO_ \"Other\" INT 0 9;\n"
                    "BA_DEF_DEF_ \"Cycle 0; BA_DEF_DEF_ \"Other\" 5;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.attributeDefinitions.size(), 2u);
         EXPECT_EQ(quoted(db.attributeDefinitions[1].name), quoted("Other"));
         EXPECT_EQ(db.attributeDefinitions[1].defaultValue.toInt(), 5);
     },
     {12}},
    // A relation's name is a word no reader checks: read with a final
    // backslash, a name whose closing quote became "\"" would read whole,
    // its damage unnamed.
    {"a relation's attribute name whose closing quote became an escaped quote is named, the comment after it kept",
     QStringLiteral("BA_DEF_REL_ BU_SG_REL_ \"Cycle\" INT 0 100;\n"
                    "BA_REL_ \"Cycle\\\" BU_SG_REL_ E2 SG_ 100 A 5;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {11}},
    {"an attribute value's name that lost its closing quote, another value after it on its line",
     QStringLiteral("BA_DEF_ BO_ \"Cycle\" INT 0 100;\n"
                    "BA_DEF_ BO_ \"Other\" INT 0 9;\n"
                    "BA_ \"Cycle BO_ 200 10; BA_ \"Other\" BO_ 200 1;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         const DbcMessage& n = messageNamed(db, "N");
         ASSERT_EQ(n.attributes.size(), 1u);
         EXPECT_EQ(quoted(n.attributes[0].name), quoted("Other"));
         EXPECT_EQ(quoted(n.attributes[0].value), quoted("1"));
     },
     {12}},
    // The texts of a list are weighed together: a first text ended at its
    // first '\"' would leave two header lines and a stray after the list's
    // ';', where reading the list to its own ';' loses the one header line
    // its last text holds.
    {"value descriptions ending in paths, the first holding headers on its line, the last a header's line",
     QStringLiteral("VAL_ 100 A 0 \"\\\"; BO_ 301 G: 8 E1 BO_ 301 G: 8 E1 D:\\a b\\\" 1 \"BA_\n"
                    "BO_ 301 G: 8 E1\n"
                    "\\\"; C:\\temp\\\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(db.findMessage(301), nullptr);
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions),
                   values({{0, QStringLiteral("\"; BO_ 301 G: 8 E1 BO_ 301 G: 8 E1 D:\\a b\\")},
                           {1, QStringLiteral("BA_\nBO_ 301 G: 8 E1\n\"; C:\\temp\\")}}));
     },
     {10}},
    {"ENUM values ending in paths, the first holding a comment with quoted words, read to the list's ';'",
     QStringLiteral("BA_DEF_ BO_ \"Mode\" ENUM \"a\\\"; CM_ SG_ 100 B \\\"x\\\",\\\"y\\\" C:\\a\\\",\"b\" ;\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.attributeDefinitions.size(), 1u);
         // The `\",\"` between x and y looks like the end of one value and the start of the next.
         // Two values are expected, not three: the first runs on to the quote behind the path,
         // where the comma and `"b"` follow.
         EXPECT_EQ(db.attributeDefinitions[0].enumValues,
                   QStringList({QStringLiteral("a\"; CM_ SG_ 100 B \"x\",\"y\" C:\\a\\"), QStringLiteral("b")}));
         EXPECT_TRUE(signalOf(db, "M", "B").comment.isEmpty());
     },
     {10}},
};

// A text holding "\";", a statement, then a "//" before its own close: read
// as written, every statement reads whole, and so it does with the text
// ended at its "\"" (a final backslash), the statement after it kept and
// the text's close in its line comment. The reading as written stands.
struct TextPlace {
    const char* name;
    QString line; // %1: the text's value as written
    // Gives the text as the parser read it, or an empty one where the list around it is not as
    // expected. The comparison then fails, since the texts put into these places are not empty.
    std::function<QString(const DbcDatabase&)> read;
};

// The same text goes into eight places, so that the rule for its end is tested under different
// statements. Description lists come twice because what has to follow the text differs: a number
// and a further text, or the list's ';'.
const TextPlace kTextPlaces[] = {
    {"a signal comment", QStringLiteral("CM_ SG_ 100 A \"%1\";"),
     [](const DbcDatabase& db) { return signalOf(db, "M", "A").comment; }},
    {"a network comment", QStringLiteral("CM_ \"%1\";"),
     [](const DbcDatabase& db) { return db.networkComments.join(QLatin1Char('|')); }},
    {"an attribute value", QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\nBA_ \"Note\" BO_ 100 \"%1\";"),
     [](const DbcDatabase& db) {
         // ASSERT_ cannot stand in a function that returns a value, so a missing attribute is
         // turned into an empty text, which fails the comparison later.
         const DbcMessage& m = messageNamed(db, "M");
         return m.attributes.empty() ? QString() : m.attributes[0].value;
     }},
    {"an attribute default", QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\nBA_DEF_DEF_ \"Note\" \"%1\";"),
     [](const DbcDatabase& db) {
         return db.attributeDefinitions.empty() ? QString() : db.attributeDefinitions[0].defaultValue.toString();
     }},
    {"a value description, the list's first", QStringLiteral("VAL_ 100 A 7 \"%1\" 2 \"d\" ;"),
     [](const DbcDatabase& db) {
         const DbcSignal& a = signalOf(db, "M", "A");
         // The neighbour is checked first: a text that ran on into entry 2 or cut the list short
         // must not pass because entry 7 looks right. QMap::value() gives an empty text for a key
         // that is not there and adds nothing to the map.
         return a.valueDescriptions.value(2) == QLatin1String("d") ? a.valueDescriptions.value(7) : QString();
     }},
    {"a value description, the list's last", QStringLiteral("VAL_ 100 A 2 \"d\" 7 \"%1\" ;"),
     [](const DbcDatabase& db) {
         const DbcSignal& a = signalOf(db, "M", "A");
         return a.valueDescriptions.value(2) == QLatin1String("d") ? a.valueDescriptions.value(7) : QString();
     }},
    {"a value table's text", QStringLiteral("VAL_TABLE_ T 7 \"%1\" 2 \"d\" ;"),
     [](const DbcDatabase& db) {
         // The number of entries is part of the check, so a table that lost its second text or
         // gained one does not pass. The index is used after the size is known.
         return db.valueTables.size() == 1 && db.valueTables[0].entries.size() == 2 ? db.valueTables[0].entries.value(7)
                                                                                    : QString();
     }},
    {"an ENUM value", QStringLiteral("BA_DEF_ BO_ \"E\" ENUM \"%1\",\"b\";"),
     [](const DbcDatabase& db) {
         return db.attributeDefinitions.size() == 1 && db.attributeDefinitions[0].enumValues.size() == 2
             ? db.attributeDefinitions[0].enumValues[0]
             : QString();
     }},
};

// What the text holds after "\";": statements the format writes without
// ';' and with it, as written inside the text (quotes escaped).
const char* const kStatementsInText[] = {
    "BO_ 7 G: 8 E1",
    "BU_: X",
    "BS_:",
    "SG_ D : 16|8@1+ (1,0) [0|10] \\\"\\\" E2",
    "VERSION \\\"v\\\"",
    "SIG_VALTYPE_ 100 B : 1;",
    "BO_TX_BU_ 100 : E2;",
    "CM_ BO_ 100 \\\"m\\\";",
    "BA_ \\\"Note\\\" BO_ 100 \\\"v\\\";",
    "VAL_ 100 B 1 \\\"on\\\" ;",
};

// The file read exactly as its text is written: nothing else, no warning.
void expectReadAsWritten(const QString& file, const std::function<QString(const DbcDatabase&)>& read,
                         const QString& meant, const QString& version = QString()) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(file, QStringLiteral("asWritten.dbc"))) << parser.errorString().toStdString();
    const DbcDatabase& db = parser.database();
    // The checks after this one look for what the text might have let out. They fit
    // kStatementsInText: a header G would join the messages, X the nodes, D the signals of M.
    EXPECT_EQ(quoted(read(db)), quoted(meant)) << allWarnings(parser);
    // The default `version` is null, which quoted() shows like the empty version of the network. A
    // VERSION let out of the text would read `v` here.
    EXPECT_EQ(quoted(db.version), quoted(version));
    EXPECT_EQ(quoted(namesOf(db.nodes, QLatin1Char(','))), quoted("E1,E2"));
    EXPECT_EQ(quoted(namesOf(db.messages, QLatin1Char(','))), quoted("M,N"));
    EXPECT_EQ(quoted(namesOf(messageNamed(db, "M").signalList, QLatin1Char(','))), quoted("A,B"));
    // `SIG_VALTYPE_ 100 B : 1;` inside the text would make this 1, and the VAL_ among the
    // statements would give B a description. They name B while the signal texts under test belong
    // to A, so the two cannot be confused.
    EXPECT_EQ(signalOf(db, "M", "B").valueType, 0);
    EXPECT_TRUE(signalOf(db, "M", "B").valueDescriptions.isEmpty());
    EXPECT_TRUE(messageNamed(db, "M").comment.isEmpty());
    EXPECT_TRUE(db.signalValueTypes.empty());
    // A text read as written needs no final backslash and leaves no stray, so the file has to pass
    // without a warning.
    EXPECT_EQ(warningLines(parser), std::vector<int>()) << allWarnings(parser);
}

// The value a text written `written` (escapes as in a file) reads to.
QString unescaped(const QString& written) {
    QString value;
    for (int i = 0; i < written.size(); ++i) {
        // Two pairs are escapes, a backslash with a quote and a backslash with a backslash.
        // Stepping over the first of a pair takes the second as it is, so in `\\"` the quote is
        // not escaped. In `C:\t` the backslash stays, and one at the very end, with nothing behind
        // it, is kept too.
        if (written[i] == QLatin1Char('\\') && i + 1 < written.size()
            && (written[i + 1] == QLatin1Char('"') || written[i + 1] == QLatin1Char('\\')))
            ++i;
        value += written[i];
    }
    return value;
}

// A text holding a quote that closes it nowhere is malformed: kept as read up
// to its '";', it is named once, whatever closes it. A unit that lost a quote
// costs its own signal, named, not the comment its reading would run into.
const Row kNamedOnceRows[] = {
    {"a signal comment whose object is glued to a stray quote before its text",
     QStringLiteral("CM_ SG_ 100 A\" \"x\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("\"x"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"a node comment whose name is glued to a stray quote before its text",
     QStringLiteral("CM_ BU_ E1\" \"y\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The same with a node: the stray quote ends the name E1 and opens the text.
         EXPECT_EQ(quoted(db.nodes[0].comment), quoted("\"y"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"a comment whose opening quote is doubled",
     QStringLiteral("CM_ SG_ 100 A \"\"text\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The first of the doubled quotes opens the text, the second is a bare quote in it. The
         // text closes at the quote that has the ';' behind it.
         EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("\"text"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"a comment whose closing quote is doubled",
     QStringLiteral("CM_ BO_ 100 \"text\"\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The reverse of the doubled opening quote: of the last two quotes the first is in the
         // text, and the second, with the ';' behind it, closes it.
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("text\""));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"a comment holding a bare quote, a block comment's marks after it",
     QStringLiteral("CM_ BU_ E1 \"bare \" /* x */ quote\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(db.nodes[0].comment), quoted("bare \" /* x */ quote")); },
     {10}},
    {"a unit whose opening quote is doubled: the rest of the unit is no receiver",
     {},
     withA(QStringLiteral("\"\"km/h\" E2")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("")); },
     {6}},
    {"a unit that lost a quote, before a comment whose first line ends a sentence",
     QStringLiteral("CM_ SG_ 200 C \"see the manual.\nor ask\";\n"
                    "CM_ BU_ E2 \"the receiver\";\n"),
     kUnitLostAQuoteLast,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "N", "C").comment), quoted("see the manual.\nor ask"));
         EXPECT_EQ(quoted(db.nodes[1].comment), quoted("the receiver"));
     },
     {9},
     ""},
    {"a comment with a stray quote before its CM_, its text holding a ';' at a line's end",
     QStringLiteral("\"CM_ BO_ 100 \"first;\nsecond line\";\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_TRUE(messageNamed(db, "M").comment.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    // A stray whose quotes close nothing of an earlier one is a statement of
    // its own, named apart.
    {"a line of no statement, then an attribute value that lost its BA_",
     QStringLiteral("no statement here;\n"
                    "\"Cycle\" BO_ 100 10;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10, 11}},
    {"a unit that lost a quote, before a comment holding a statement word and a URL",
     QStringLiteral("CM_ SG_ 200 C \"see BO_ The http://example.org/c\";\n"
                    "CM_ BU_ E2 \"the receiver\";\n"),
     kUnitLostAQuoteLast,
     [](const DbcDatabase& db) {
         // The text has a statement word in mid-line and the "//" of a URL. Neither may be taken
         // as a sign that the comment begins or ends elsewhere, although an open unit stands
         // before it.
         EXPECT_EQ(quoted(signalOf(db, "N", "C").comment), quoted("see BO_ The http://example.org/c"));
         EXPECT_EQ(quoted(db.nodes[1].comment), quoted("the receiver"));
     },
     {9},
     ""},
};

// A statement that does not read, then a comment on its line (or over the
// lines after it) holding '";' and a statement: the comment is a comment.
// Ending the damaged statement or its text at that '";' would read the
// statement in the comment into the model; it costs its own statement only,
// named once.
const Row kCommentBesideDamageRows[] = {
    {"a comment without its object word, then a block comment holding a message header",
     QStringLiteral("CM_ 300 \"spare\"; /* \"; BO_ 12 Phantom: 8 E1 */\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a comment whose id is no number, then a line comment holding a message header",
     QStringLiteral("CM_ BO_ 10x \"spare\"; // \"; BO_ 12 Phantom: 8 E1\n"),
     kNetwork,
     {},
     {10}},
    {"a comment of an unknown object type, then a line comment holding a signal",
     QStringLiteral("CM_ XY_ 100 \"spare\"; // \"; SG_ P : 8|8@1+ (1,0) [0|0] \"\" E2\n"),
     kNetwork,
     {},
     {10}},
    {"a comment with a word too many, then a block comment holding a signal",
     QStringLiteral("CM_ BO_ 100 extra \"spare\"; /* \"; SG_ P : 8|8@1+ (1,0) [0|0] \"\" E2 */\n"),
     kNetwork,
     {},
     {10}},
    {"a text over lines that lost its ';', then a line of statements commented out",
     QStringLiteral("CM_ BO_ 100 \"upper\nlower\"\n"
                    "// CM_ BO_ 200 \"retired\"; BO_ 12 Phantom: 8 E1\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("upper\nlower"));
         // `retired` stands behind "//", so it is no comment of N.
         EXPECT_TRUE(messageNamed(db, "N").comment.isEmpty());
     },
     {10}},
    {"a network comment that lost its ';', then a line comment holding a signal",
     QStringLiteral("CM_ \"Test bench\" // \"; SG_ P : 8|8@1+ (1,0) [0|0] \"\" E2\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(db.networkComments.join(QLatin1Char('|'))), quoted("Test bench")); },
     {10}},
    {"value descriptions that lost a text, then a block comment over lines holding a message header",
     QStringLiteral("VAL_ 100 A 3 \"high\" 2 ; /* \"z\"; CM_\n"
                    "BO_ 12 Phantom: 8 E1 */\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The number 2 has no text, so the list is not kept, the whole entry 3 included. The
         // `"z";` in the block comment would supply what is missing, a text and a ';', and would
         // then let the header on the next line be read.
         EXPECT_TRUE(signalOf(db, "M", "A").valueDescriptions.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
};

// Whatever the damage (a text over lines, a lost text or ';', a quote
// deleted, doubled or escaped, a ';' replaced, a word where a number
// belongs) and wherever a comment holding '";', '\\";' or a statement stands
// beside it (on its line, inside it, on the next line): no reading takes a
// statement, a name or a value out of the comment where one that leaves it
// whole loses no more. Nothing is made up (expectRow: the nodes, messages
// and signals of the network only, each where it was), the real facts are
// kept, and the damaged statement is named once, on its line.
const Row kCommentKeptBesideAnyDamageRows[] = {
    {"value descriptions over lines that lost their ';', then a line comment holding a quote, ';' and a header",
     QStringLiteral("VAL_ 100 A 0 \"low\nhigh\" 1 \"on\"\n"
                    "// \"old\"; BO_ 7 Phantom: 8 E1\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // Both entries are kept, as their texts are whole and the ';' alone is missing. The
         // commented-out line offers `"old";` as a further text and an end. Taking it would break
         // the list and make Phantom a message.
         EXPECT_EQ(values(signalOf(db, "M", "A").valueDescriptions), quoted("0: low\nhigh, 1: on"));
     },
     {10}},
    {"a value table over lines that lost its ';', then a line comment holding a quote, ';' and a header",
     QStringLiteral("VAL_TABLE_ Levels 0 \"low\nhigh\" 1 \"on\"\n"
                    "// \"old\"; BO_ 7 Phantom: 8 E1\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.valueTables.size(), 1u);
         // Kept for the same reason as the description list above: the entries are whole before
         // the line comment begins.
         EXPECT_EQ(values(db.valueTables[0].entries), quoted("0: low\nhigh, 1: on"));
     },
     {10}},
    {"value descriptions whose last value lost its text, a line comment inside the statement",
     QStringLiteral("VAL_ 100 A 1 \"on\" // \"; BO_ 9 Phantom: 8 E1\n"
                    "0 ;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_TRUE(signalOf(db, "M", "A").valueDescriptions.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"an attribute default that lost its opening quote, then a commented-out line",
     QStringLiteral("BA_DEF_DEF_ Period\" 0;\n"
                    "// CM_ BO_ 100 \"retired\"; BO_ 9 Phantom: 8 E1\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The quote behind Period has no partner on its line and could pair with the one before
         // `retired` on the next. That line is a comment, so M has to stay without one.
         EXPECT_TRUE(messageNamed(db, "M").comment.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"a unit ending in an escaped quote, then a line comment holding an escaped quote, ';' and a signal",
     {},
     withA(QStringLiteral("\"rpm\\\" E2 // \\\"; SG_ Phantom : 8|8@1+ (1,0) [0|0] \"\" E2")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("rpm\\")); },
     {6}},
    {"value descriptions with a word where a number belongs, then a block comment over lines holding a header",
     QStringLiteral("VAL_ 100 A 0 \"idle\" X \"busy\" ; /* \"q\"; CM_\n"
                    " BO_ 9 Phantom: 8 E1 */\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         EXPECT_TRUE(signalOf(db, "M", "A").valueDescriptions.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"a network comment whose ';' was replaced by a letter, then a block comment over lines holding a header",
     QStringLiteral("CM_ \"Bench wiring\"Q /* \";\n"
                    "BO_ 9 Phantom: 8 E1\n"
                    "*/\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // Not kept, unlike a network comment that merely lost its ';' before a line comment: here
         // a letter stands where the ';' was. The `";` in the block comment must not be taken for
         // the end of the text either.
         EXPECT_TRUE(db.networkComments.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"a unit whose closing quote is doubled, then a block comment on its line holding a header",
     {},
     withA(QStringLiteral("\"rpm\"\" E2 /* \"; BO_ 9 Phantom: 8 E1 */")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("rpm")); },
     {6}},
    {"a unit whose closing quote is doubled, then a block comment over lines holding a header",
     {},
     withA(QStringLiteral("\"rpm\"\" E2 /* \";\nBO_ 9 Phantom: 8 E1 */")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("rpm")); },
     {6}},
    {"a unit whose closing quote is doubled, then a block comment on the next line holding a header",
     {},
     withA(QStringLiteral("\"rpm\"\" E2\n/* \"; BO_ 9 Phantom: 8 E1 */")),
     {},
     {6}},
    {"a unit that lost its closing quote, then a line comment on its line holding a text, ';' and a header",
     {},
     withA(QStringLiteral("\"rpm E2 // \"old\"; BO_ 9 Phantom: 8 E1")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("rpm E2")); },
     {6},
     ""},
    {"a unit whose opening quote is doubled before a word that could be a name",
     {},
     withA(QStringLiteral("\"\"u\" E2")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(signalOf(db, "M", "A").unit), quoted("")); },
     {6}},
    {"a message comment that lost its closing quote, then a line comment holding a quote, ';' and an attribute",
     QStringLiteral("CM_ BO_ 100 \"rear unit; // \"; \\\"; BA_DEF_ BO_ \"Phantom\" INT 0 9;\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The definition of Phantom has a `";` and a `\";` before it, both behind "//". The empty
         // list shows that the open text was not closed at either of them.
         EXPECT_TRUE(db.attributeDefinitions.empty());
         // An open comment text is not cut at its line's end and kept, as an open unit is in the
         // rows above. M gets no comment.
         EXPECT_TRUE(messageNamed(db, "M").comment.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"an attribute default that lost its closing quote, then a block comment over lines holding a message header",
     QStringLiteral("BA_DEF_ BO_ \"Kind\" STRING;\n"
                    "BA_DEF_DEF_ \"Kind\" \"; /* \";\n"
                    "\\\";\n"
                    "BO_ 9 Phantom: 8 E1\n"
                    "*/\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {11}},    {"value descriptions whose last text lost its closing quote, then a line comment holding a quote, ';' and a node list",
     QStringLiteral("VAL_ 100 A 0 \"low\" 1 \"high ; // \"; \\\"; BU_: Phantom\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // Entry 0 is whole, yet it goes with the entry whose text was left open: a list is kept
         // as one or dropped as one.
         EXPECT_TRUE(signalOf(db, "M", "A").valueDescriptions.isEmpty());
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"a signal line that lost its range, a line comment inside holding a quote, ';' and a node list, named once",
     QStringLiteral(" SG_ D : 8|8@1+ (1,0) // \"; \\\"; BU_: Phantom\n"
                    " \"\" E2\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a signal line that lost its range, a block comment over lines inside holding a header, named once",
     QStringLiteral(" SG_ D : 8|8@1+ (1,0) /* \";\n"
                    "\\\";\n"
                    "BO_ 9 Phantom: 8 E1\n"
                    "*/ \"\" E2\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {10}},
    {"a one-line message's signal that lost its SG_, a block comment between its name and ':'",
     QStringLiteral("CM_ BO_ 200 \"north\";\n"),
     QString(kNetwork).replace(
         QStringLiteral("BO_ 200 N: 8 E1\n SG_ C : 0|8@1+ (1,0) [0|10] \"\" E2\n"),
         QStringLiteral("BO_ 200 N: 8 E1  SG_ C : 0|8@1+ (1,0) [0|10] \"\" E2   D /* \"; \\\"; BU_: Phantom */ : 8|8@1+ "
                        "(1,0) [0|10] \"\" E2\n\n")),
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north")); },
     {8}},
    {"a node comment that lost its node, its text holding '//', then a block comment over lines holding a comment",
     QStringLiteral("CM_ BU_  \"// bench\"; /* \";\n"
                    "\\\";\n"
                    "CM_ \"Phantom note\";\n"
                    "*/\n"
                    "CM_ BO_ 200 \"north\";\n"),
     kNetwork,
     [](const DbcDatabase& db) {
         // The comments found are added to the failure, since the truth value alone would not show
         // which text was taken out of the block comment.
         EXPECT_TRUE(db.networkComments.isEmpty()) << quoted(db.networkComments.join(QLatin1Char('|')));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {10}},
    {"a version that lost its word, its text ending in '//', then a block comment over lines holding a value table",
     {},
     QString(kNetwork).replace(QStringLiteral("VERSION \"\"\n"),
                               QStringLiteral(" \"rig 4///\" /* \";\n\\\";\nVAL_TABLE_ Phantom 0 \"x\";\n*/\n")),
     [](const DbcDatabase& db) { EXPECT_TRUE(db.valueTables.empty()) << db.valueTables.size(); },
     {1}},
    {"a version that lost its opening quote, its text ending in '//', then a block comment over lines holding a value table",
     {},
     QString(kNetwork).replace(QStringLiteral("VERSION \"\"\n"),
                               QStringLiteral("VERSION rig4///\" /* \";\n\\\";\nVAL_TABLE_ Phantom 0 \"x\";\n*/\n")),
     [](const DbcDatabase& db) { EXPECT_TRUE(db.valueTables.empty()) << db.valueTables.size(); },
     {1}},    {"a signal that lost its SG_, a line comment between its name and its ':' on the next line",
     QStringLiteral("CM_ BO_ 200 \"north\";\n"),
     withB(QStringLiteral(" SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2\n"
                          "  Lost // \"; \\\"; CM_ \"Phantom note\";\n"
                          " : 16|8@1+ (1,0) [0|10] \"\" E2\n")),
     [](const DbcDatabase& db) {
         EXPECT_TRUE(db.networkComments.isEmpty()) << quoted(db.networkComments.join(QLatin1Char('|')));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("north"));
     },
     {8}},
};

// Scans both texts and expects the larger to cost as many more steps as it
// is longer, where looking past each escaped quote again would cost more.
void expectLinearScan(const std::function<QString(int)>& text, int count) {
    // `text` makes an input from a number of pieces and is called with two numbers a factor of 8
    // apart. What is compared is the scanner's own count of steps, not time, so the result does
    // not depend on the machine or its load.
    const QString small = text(count);
    const QString large = text(8 * count);
    const Common::DbcStatementScanner smallScan(small);
    const Common::DbcStatementScanner largeScan(large);
    // The real lengths are used and not the factor 8, as the texts have parts that do not grow and
    // the larger is a little under eight times as long. The conversion to double comes before the
    // division, which would otherwise drop the fraction.
    const double sizeRatio = double(large.size()) / small.size();
    const double stepRatio = double(largeScan.steps()) / smallScan.steps();
    // A scan linear in the length gives a step ratio near 8, one that starts again at each piece a
    // ratio near 64. The limit lies at about 9.6, which leaves room for the fixed parts and is
    // still far from the square.
    EXPECT_LT(stepRatio, 1.2 * sizeRatio) << smallScan.steps() << " then " << largeScan.steps();
}

} // namespace

TEST(DbcTextReadingForms, TheFirstCleanReadingOfEachTextStands) {
    expectEachRow(kRows, expectRow);
}

TEST(DbcTextReadingForms, AReadingEndsBeforeAStatementThatBeginsItsLineOrReadsWhole) {
    expectEachRow(kFormRows, expectFormRow);
}

TEST(DbcTextReadingForms, TheReadingWithTheFewestMalformedStatementsStands) {
    expectEachRow(kFewestFaultsRows, expectRow);
}

TEST(DbcTextReadingForms, TheReadingAsWrittenStandsWhereItLeavesEveryStatementWhole) {
    for (const TextPlace& place : kTextPlaces) {
        for (const char* statement : kStatementsInText) {
            // In mid-line the statement is one sign fewer that the text ended before it; at the
            // start of a line it looks most like a statement. With 8 places and 10 statements this
            // makes 160 files.
            for (const char* between : {"", "\n"}) { // the statement on the text's first line or the next
                // For `BO_ 7 G: 8 E1` in a signal comment, the file's line is `CM_ SG_ 100 A "s
                // \";BO_ 7 G: 8 E1 // c";`. Ended at \", the text would be `s \`, G a message and
                // `// c";` a line comment, again with nothing malformed. It is this tie that the
                // test decides.
                const QString written =
                    QStringLiteral("s \\\";%1%2 // c").arg(QString::fromUtf8(between), QString::fromUtf8(statement));
                SCOPED_TRACE(std::string(place.name) + " holding " + between + statement);
                // The expected value comes from unescaped() because the statements hold escaped
                // quotes too: `VERSION \"v\"` in the file is `VERSION "v"` in the value.
                expectReadAsWritten(kNetwork + place.line.arg(written) + QLatin1Char('\n'), place.read, unescaped(written));
            }
        }
    }
    // However many statements the text holds: read as written, nothing is
    // lost to the file's end, so the reading stands however far on the
    // other readings' paths meet it.
    const QString many =
        QStringLiteral("s \\\";") + QStringLiteral("SIG_VALTYPE_ 100 B : 1;").repeated(100) + QStringLiteral(" // c");
    for (const TextPlace& place : kTextPlaces) {
        SCOPED_TRACE(std::string(place.name) + " holding 100 statements");
        // One of the hundred statements let out of the text would show in B's value type or in the
        // list of value types, both checked by expectReadAsWritten().
        expectReadAsWritten(kNetwork + place.line.arg(many) + QLatin1Char('\n'), place.read, unescaped(many));
    }
    // So too where a line further on is damaged: read as written, the path
    // loses first there, and every other reading's path comes to that line.
    for (const TextPlace& place : kTextPlaces) {
        SCOPED_TRACE(std::string(place.name) + " holding 100 statements, a damaged line further on");
        HxTest::LogCapture quiet;
        DbcParser parser;
        // expectReadAsWritten() does not fit here, as it wants a file without warnings and this
        // one has a stray last line. So the file is loaded directly, and `text` is kept apart from
        // that line to count its lines below.
        const QString text = kNetwork + place.line.arg(many) + QLatin1Char('\n');
        ASSERT_TRUE(parser.loadText(text + QStringLiteral("stray words\n"), QStringLiteral("asWritten.dbc")));
        EXPECT_EQ(quoted(place.read(parser.database())), quoted(unescaped(many))) << allWarnings(parser);
        EXPECT_TRUE(parser.database().signalValueTypes.empty());
        // Counted because the places differ in length. `text` ends in a line break, so its breaks
        // are its lines, and the stray words stand on the next one: 10 + 1 for the signal comment,
        // 11 + 1 for the attribute value, which has a definition before it.
        EXPECT_EQ(warningLines(parser), std::vector<int>{int(text.count(QLatin1Char('\n'))) + 1}) << allWarnings(parser);
    }
    const auto version = [](const DbcDatabase& db) { return db.version; };
    // Statements written without a ';', like the version itself, so a blank is all that stands
    // between the \" and the statement.
    for (const char* statement : {"BU_: X", "BS_:", "BO_ 7 G: 8 E1"}) {
        SCOPED_TRACE(std::string("the version holding ") + statement);
        const QString value = QStringLiteral("s \" %1 // c").arg(QString::fromUtf8(statement));
        // `value` is passed twice, as the text meant and as the version, because here they are the
        // same field. The default of an empty version would fail.
        expectReadAsWritten(QString(kNetwork).replace(QStringLiteral("VERSION \"\""),
                                                      QStringLiteral("VERSION \"s \\\" %1 // c\"").arg(statement)),
                            version, value, value);
    }
    // A value text that ends in "\"" and holds a message and its signal over
    // lines up to a unit that begins with ';': read as written, the table
    // reads whole and the unit's close stands in a line comment.
    SCOPED_TRACE("a value table's text ending in \"\\\"\" holding a message up to a unit beginning with ';'");
    // N gets the id 300 so that 200 is free for P, the message inside the text. Ended at \", the
    // table would let P and D be read. As written, the text runs on to the quote that opens D's
    // unit, the ';' behind that quote ends the table, and `// km/h" E2` is a line comment. The
    // value ends in the blank before that quote.
    const QString file = QString(kNetwork)
                             .replace(QStringLiteral("BO_ 200 N: 8 E1\n SG_ C : 0|8@1+ (1,0) [0|10] \"\" E2\n"),
                                      QStringLiteral("BO_ 300 N: 8 E1\n SG_ C : 0|8@1+ (1,0) [0|10] \"\" E2\n"
                                                     "VAL_TABLE_ T 9 \"mode D:\\logs\\can\\\" ;\n\n"
                                                     "BO_ 200 P: 8 E1\n"
                                                     " SG_ D : 0|8@1+ (1,0) [0|10] \"; // km/h\" E2\n"));
    expectReadAsWritten(
        file,
        [](const DbcDatabase& db) { return db.valueTables.size() == 1 ? db.valueTables[0].entries.value(9) : QString(); },
        QStringLiteral("mode D:\\logs\\can\" ;\n\nBO_ 200 P: 8 E1\n SG_ D : 0|8@1+ (1,0) [0|10] "));
}

// Read as written, the text takes the next comment's opening quote for its
// close and leaves that comment's rest a stray: the reading as written
// leaves a statement of its stretch malformed, so the readings are weighed,
// and the final backslash, which leaves none, stands.
TEST(DbcTextReadingForms, AReadingAsWrittenThatLeavesAStrayInItsStretchIsWeighed) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    // E2's text begins with a ';' on purpose. As written, E1's text closes at the quote before it,
    // and that ';' makes the statement look properly ended, with `x";` as the remainder.
    ASSERT_TRUE(parser.loadText(kNetwork + QStringLiteral("CM_ BU_ E1 \"C:\\a\\\";\nCM_ BU_ E2 \";x\";\n"),
                                QStringLiteral("stretch.dbc")));
    const DbcDatabase& db = parser.database();
    ASSERT_EQ(db.nodes.size(), 2u);
    EXPECT_EQ(quoted(db.nodes[0].comment), quoted("C:\\a\\"));
    EXPECT_EQ(quoted(db.nodes[1].comment), quoted(";x"));
    EXPECT_EQ(warningLines(parser), std::vector<int>({10})) << allWarnings(parser);
}

// One statement of a published file damaged, a comment holding a statement
// beside it: the file reads as it does without that statement (or, where its
// reader keeps it, as written), named once on its line.
struct PublishedDamage {
    const char* form;
    // Has to occur in the file letter for letter. The first place found is the one damaged, so it
    // must be long enough not to match an earlier line.
    const char* statement; // as the file writes it
    // May hold line breaks. They move the lines below, which does not disturb the check, as the
    // expected warning stands on the line where the damaged statement begins.
    const char* damaged;   // in its place
    // Chooses what the damaged file is compared with: the file as it is, or the file without the
    // statement. It is set where the value is still read, as for a comment that lost its ';' alone
    // or a unit with a doubled closing quote.
    bool kept = false;     // read as the file writes it, named
};

template <std::size_t Count>
void expectEachReadsAsWithout(const PublishedDamage (&damages)[Count]) {
    QFile file(HxTest::testDataPath(QStringLiteral("dbc/motohawk_with_comments.dbc")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString published = QString::fromUtf8(file.readAll());
    HxTest::LogCapture quiet;
    // Unlike in expectEachRow(), a failed ASSERT_ here leaves the whole function, so the damages
    // after it are not run. The comparisons at the end of the loop are EXPECT_ and let it go on.
    for (const PublishedDamage& damage : damages) {
        SCOPED_TRACE(damage.form);
        const QString statement = QString::fromUtf8(damage.statement);
        // indexOf() gives -1 for a statement that is not in the file. It is asserted below, since
        // cutting and replacing at that place would damage something else or nothing.
        const int at = published.indexOf(statement);
        ASSERT_GE(at, 0);
        // The breaks before the statement plus one, as lines count from 1.
        const int line = published.left(at).count(QLatin1Char('\n')) + 1;
        DbcParser without;
        // Works on a copy because QString::replace() changes the text it is called on, and
        // `published` is needed again for the next damage. The statement comes without its line
        // break, so an empty line stays in its place.
        ASSERT_TRUE(without.loadText(damage.kept ? published : QString(published).replace(at, statement.size(), QString()),
                                     QStringLiteral("without.dbc")));
        // The file compared with has to read without a warning itself. Otherwise a warning in the
        // damaged one could not be put down to the damage.
        ASSERT_TRUE(without.warnings().isEmpty()) << allWarnings(without);
        DbcParser damaged;
        ASSERT_TRUE(damaged.loadText(QString(published).replace(at, statement.size(), QString::fromUtf8(damage.damaged)),
                                     QStringLiteral("damaged.dbc")));
        // Both models are written out and compared as text, so a Ghost read out of a comment or a
        // lost statement shows without a list of fields to keep up here. It covers what DbcWriter
        // writes.
        EXPECT_EQ(DbcWriter(damaged.database()).generate().toStdString(),
                  DbcWriter(without.database()).generate().toStdString());
        EXPECT_EQ(warningLines(damaged), std::vector<int>({line})) << allWarnings(damaged);
    }
}

TEST(DbcTextReadingForms, ACommentBesideAStatementThatDoesNotReadStaysAComment) {
    expectEachRow(kCommentBesideDamageRows, expectRow);
}

TEST(DbcTextReadingForms, ACommentBesideAnyDamageStaysACommentAndNothingIsMadeUp) {
    expectEachRow(kCommentKeptBesideAnyDamageRows, expectRow);
}

// A published file, one statement damaged and such a comment put beside it:
// the file reads as it does without that statement (or, where its reader
// keeps it, as written), named once on its line.
TEST(DbcTextReadingForms, APublishedFileReadsACommentBesideADamagedStatementAsAComment) {
    // In these entries Ghost stands in a comment behind a quote and a ';', so ending the damage at
    // that mark would make it a message or a signal. The third sets `kept`: its text is whole and
    // just the ';' is gone.
    const PublishedDamage damages[] = {
        {"a signal comment without its object word", "CM_ SG_ 496 Enable \"Enable signal comment\";",
         "CM_ 496 Enable \"Enable signal comment\"; // \"; BO_ 9 Ghost: 8 PCM1"},
        {"a message comment of an unknown object type", "CM_ BO_ 496 \"Example message used as template in MotoHawk models.\";",
         "CM_ BX_ 496 \"Example message used as template in MotoHawk models.\"; /* \"; SG_ Ghost : 0|8@1+ (1,0) [0|0] \"\" FOO */"},
        {"a signal comment whose text lost its ';'", "CM_ SG_ 496 AverageRadius \"AverageRadius signal comment\";",
         "CM_ SG_ 496 AverageRadius \"AverageRadius signal comment\" // \"; SG_ Ghost : 0|8@1+ (1,0) [0|0] \"\" FOO",
         true},
        {"value descriptions that lost a text", "VAL_ 496 Enable 0 \"Disabled\" 1 \"Enabled\" ;",
         "VAL_ 496 Enable 0 \"Disabled\" 1 ; /* \"q\"; CM_\nBO_ 9 Ghost: 8 PCM1 */"},
    };
    expectEachReadsAsWithout(damages);
}

// The same file, damaged by the forms no rule of a single damage kind
// foresaw, each beside a comment holding a statement: it reads as without
// the damaged statement (or, where its reader keeps it, as written), the
// comment's statement nowhere, the damage named once on its line.
TEST(DbcTextReadingForms, APublishedFileReadsACommentBesideAnyDamageAsAComment) {
    // In the second and third entries Ghost's header begins a line of its own inside a block
    // comment, where a search for statement words at line starts would find it. The last sets
    // `kept`, as a unit with a doubled closing quote still gives its value.
    const PublishedDamage damages[] = {
        {"value descriptions whose last value lost its text, a line comment inside",
         "VAL_ 496 Enable 0 \"Disabled\" 1 \"Enabled\" ;",
         "VAL_ 496 Enable 0 \"Disabled\" 1 \"Enabled\" // \"; BO_ 9 Ghost: 8 PCM1\n0 ;"},
        {"value descriptions with a word where a number belongs, then a block comment over lines",
         "VAL_ 496 Enable 0 \"Disabled\" 1 \"Enabled\" ;",
         "VAL_ 496 Enable 0 \"Disabled\" M \"Enabled\" ; /* \"q\"; CM_\n BO_ 9 Ghost: 8 PCM1 */"},
        {"a signal comment whose ';' was replaced, then a block comment over lines",
         "CM_ SG_ 496 Enable \"Enable signal comment\";",
         "CM_ SG_ 496 Enable \"Enable signal comment\"H /* \";\nBO_ 9 Ghost: 8 PCM1\n*/"},
        {"a unit whose closing quote is doubled, then a block comment holding a header",
         " SG_ Enable : 7|1@0+ (1,0) [0|0] \"-\" Vector__XXX",
         " SG_ Enable : 7|1@0+ (1,0) [0|0] \"-\"\" Vector__XXX /* \"; BO_ 9 Ghost: 8 PCM1 */", true},
    };
    expectEachReadsAsWithout(damages);
}

TEST(DbcTextReadingForms, EachTextHoldingABareQuoteIsNamedOnce) {
    expectEachRow(kNamedOnceRows, expectRow);
}

// The tie beside the last of those rows: one stray below the header's line
// loses as much as reading that line into the comment, and the reading with
// the most statements, the header kept, stands.
TEST(DbcTextReadingForms, AWholeHeaderLineBeforeOneStrayIsKept) {
    // The stray, or a line that only begins like a statement.
    for (const char* below : {"D:\\logs\\\";", "SG_ pump D:\\logs\\\";"}) {
        SCOPED_TRACE(below);
        HxTest::LogCapture quiet;
        DbcParser parser;
        ASSERT_TRUE(parser.loadText(kNetwork
                                        + QStringLiteral("CM_ BO_ 200 \"\\\";\n"
                                                         "BO_ 300 P: 8 E1\n")
                                        + QString::fromUtf8(below) + QStringLiteral("  CM_ SG_ 100 A \"north\";\n"),
                                    QStringLiteral("texts.dbc")));
        const DbcDatabase& db = parser.database();
        EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("\\"));
        EXPECT_EQ(quoted(messageNamed(db, "P").name), quoted("P"));
        EXPECT_EQ(quoted(signalOf(db, "M", "A").comment), quoted("north"));
        std::vector<int> lines = warningLines(parser); // a signal line is named before the comments
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<int>{10, 12})) << allWarnings(parser);
    }
}

// A comment block that is not kept gets one warning naming it, not a second
// one on how its text was read.
// A line of many comments ending in paths, every third also holding
// escaped quotes and a ';': the look past each reaches the line's end, so
// each is read with its final backslash, none a text short.
TEST(DbcTextReadingForms, ALongLineOfCommentsEndingInPathsReadsEachWhole) {
    for (const int comments : {12, 67}) { // 67: past any bound a look might keep
        SCOPED_TRACE(comments);
        QString text = QStringLiteral("VERSION \"\"\nNS_ :\nBS_:\nBU_: E1 E2\n");
        QStringList line;
        for (int i = 0; i < comments; ++i) {
            // A message for every comment, M0 with the id 100, M1 with 101 and so on, so that the
            // texts can be looked up one by one and a text given to the wrong message is seen.
            text += QStringLiteral("BO_ %1 M%2: 8 E1\n").arg(100 + i).arg(i);
            // For i = 0 the statement is `CM_ BO_ 100 "k0 \"q\"; C:\t\";`, for i = 1 `CM_ BO_ 101
            // "C:\t1\";`. The first kind has a `\";` that is not its end, and a look that gave up
            // early could settle for it. The number in each text tells neighbours apart.
            line.append(i % 3 == 0 ? QStringLiteral("CM_ BO_ %1 \"k%2 \\\"q\\\"; C:\\t\\\";").arg(100 + i).arg(i)
                                   : QStringLiteral("CM_ BO_ %1 \"C:\\t%2\\\";").arg(100 + i).arg(i));
        }
        // Joined by blanks into one line, so no line break helps to separate the comments: where
        // one ends depends on how those behind it read.
        text += line.join(QStringLiteral("  ")) + QLatin1Char('\n');
        HxTest::LogCapture quiet;
        DbcParser parser;
        ASSERT_TRUE(parser.loadText(text, QStringLiteral("paths.dbc")));
        for (int i = 0; i < comments; ++i)
            EXPECT_EQ(quoted(messageNamed(parser.database(), QStringLiteral("M%1").arg(i).toUtf8().constData()).comment),
                      quoted(i % 3 == 0 ? QStringLiteral("k%1 \"q\"; C:\\t\\").arg(i) : QStringLiteral("C:\\t%1\\").arg(i)))
                << i;
    }
}

namespace {

// What the test bounds is the scan's depth, not its bytes: a sanitizer's red
// zones and the slow unwinder it runs at each allocation take about four
// times the room of the same frames (80 KiB against 20 KiB), whatever the
// line's length.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSmallStack = 256 * 1024;
#else
// Shared among 100,000 comments this is less than one byte each, and under three bytes with the
// larger value above. A look that went one call deeper for each comment could not fit, while one
// of fixed depth does not depend on the length.
constexpr size_t kSmallStack = 64 * 1024;
#endif

// Scans `text` on a thread of `stackBytes`; its texts, or nothing where the
// thread could not be made.
std::vector<QString> textsScannedOnAStackOf(const QString& text, size_t stackBytes) {
    // Carries the text to the thread and the result back, since a thread function takes and gives
    // a bare pointer. It lives on the caller's stack, so the thread has to be joined before this
    // function returns.
    struct Scan {
        const QString* text;
        std::vector<QString> texts;
    } scan{&text, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    // Captures nothing, which is what lets it convert to the plain function pointer that
    // pthread_create() takes. Its data comes through `argument`.
    const auto run = [](void* argument) -> void* {
        Scan& scan = *static_cast<Scan*>(argument);
        // Made inside the thread, so that the scan runs on the small stack and not on the
        // caller's. The scanner ends with this function, and the values are therefore copied into
        // `scan.texts`.
        const Common::DbcStatementScanner scanner(*scan.text);
        for (const Common::DbcStatementScanner::Text& read : scanner.texts())
            scan.texts.push_back(read.value);
        return nullptr;
    };
    // Joined if it was started, as `thread` is not set otherwise. After the join the texts can be
    // read without a lock. A thread that could not be made leaves the list empty, and the caller's
    // count of texts then fails.
    if (pthread_create(&thread, &attributes, run, &scan) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return scan.texts;
}

} // namespace

// The look along such a line holds a stack of the same depth however long
// the line is: a scan of 100,000 comments runs on a thread of 64 KiB (256
// KiB under a sanitizer).
TEST(DbcTextReadingFormsDeathTest, ALineOfCommentsEndingInPathsScansOnASmallStack) {
    constexpr int kComments = 100000;
    // One line of about 1.9 million characters behind the node list. Every comment on it ends in
    // \", so whether one is whole is tied to the next along the entire line.
    const QString text =
        QStringLiteral("BU_: N\n") + QStringLiteral("CM_ BU_ N \"C:\\a\\\"; ").repeated(kComments) + QLatin1Char('\n');
    // The value each text must have, the final backslash included. The child process compares them
    // itself and reports through its exit code: 0 if the number is right and every text equals
    // this one, 1 otherwise.
    const QString path = QStringLiteral("C:\\a\\");
    // In this style the child starts the program anew and runs the test up to the death test
    // statement, instead of going on from a plain fork. That suits a statement that starts a
    // thread of its own. The lines above are run in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A stack overflow kills the child process, not the suite.
    EXPECT_EXIT(
        {
            const std::vector<QString> texts = textsScannedOnAStackOf(text, kSmallStack);
            const bool eachWhole = texts.size() == size_t(kComments)
                && std::all_of(texts.begin(), texts.end(), [&path](const QString& t) { return t == path; });
            std::exit(eachWhole ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DbcTextReadingForms, EachCommentLineNotKeptIsNamedOnce) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(kNetwork + QStringLiteral("CM_ \\\"p\\\";\nCM_ \\\"p\\\";\nCM_ \\\"p\\\";\n"),
                                QStringLiteral("forms.dbc")));
    // The same three lines stand in kFormRows, but there repeats are dropped, so a second warning
    // for a line would not show. Here the list is compared as it comes.
    EXPECT_EQ(warningLines(parser), (std::vector<int>{10, 11, 12})) << allWarnings(parser);
    // The text is compared in full: it says that the comment was not kept and quotes the statement
    // as written, with its backslashes. The three lines are alike, so one text fits each.
    for (const Common::DbcDiagnostic& warning : parser.warnings())
        EXPECT_EQ(warning.text.toStdString(),
                  "Comment statement not understood or not terminated, not kept: CM_ \\\"p\\\";");
}

// A statement whose ';' became another character: its warning quotes its
// line as written, where the damage shows, and the next statement stands.
TEST(DbcTextReadingForms, AStatementWhoseSemicolonWasReplacedIsQuotedAsWritten) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(kNetwork + QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\n"
                                                          "CM_ SG_ 100 A \"a long comment on the signal A, long enough "
                                                          "to be cut in a warning that shows its words only\"?\n"
                                                          "BA_ \"Note\" BO_ 100 \"north\"j\n"
                                                          "CM_ BO_ 200 \"south\";\n"),
                                QStringLiteral("forms.dbc")));
    EXPECT_EQ(warningLines(parser), (std::vector<int>{11, 12})) << allWarnings(parser);
    // Asserted, not expected, because the warnings are taken by index below.
    ASSERT_EQ(parser.warnings().size(), 2);
    // The long comment has to be quoted up to its '?'. Cut to its first words, the warning would
    // look like a whole statement and hide the one character that is wrong.
    EXPECT_EQ(parser.warnings().at(0).text.toStdString(),
              "Comment statement not understood or not terminated, not kept: CM_ SG_ 100 A \"a long comment on the "
              "signal A, long enough to be cut in a warning that shows its words only\"?");
    // Compares the end alone, the quoted line. The words before it belong to the attribute's own
    // warning and are not fixed here.
    EXPECT_TRUE(parser.warnings().at(1).text.endsWith(QLatin1String("BA_ \"Note\" BO_ 100 \"north\"j")))
        << allWarnings(parser);
    // A closed text with a wrong character behind it is not kept, here as a comment and in the
    // next check as an attribute.
    EXPECT_TRUE(signalOf(parser.database(), "M", "A").comment.isEmpty());
    EXPECT_TRUE(messageNamed(parser.database(), "M").attributes.empty());
    EXPECT_EQ(quoted(messageNamed(parser.database(), "N").comment), quoted("south"));
}

// An open comment text whose every escaped quote has a comment after it that
// runs on past the later ones: the look past each candidate must not walk
// that comment again.
TEST(DbcTextReadingForms, LooksPastEscapedQuotesWalkEachCommentOnce) {
    // Makes a function from a number of pieces to a text, the form expectLinearScan() calls with
    // two sizes. `piece` and `end` are captured by value, so the function does not depend on how
    // long the arguments live.
    const auto openTextOf = [](const QString& piece, const QString& end) {
        return [piece, end](int count) {
            // The quote before t opens a text that no bare quote closes in either use below, so
            // each \" in the pieces is a possible end and gets a look at what follows it.
            QString text = QStringLiteral("BO_ 100 M: 8 E1\nCM_ BO_ 100 \"t ");
            for (int i = 0; i < count; ++i)
                text += piece;
            return text + end + QStringLiteral("\nx y\n");
        };
    };
    {
        SCOPED_TRACE("line comments");
        // The text becomes `\"//\"//\"//` and so on: from each \" the line comment behind it
        // reaches the line's end over the later pieces. Walked anew each time, 4,000 pieces would
        // cost about 8 million piece lengths, and 32,000 pieces 64 times that.
        expectLinearScan(openTextOf(QStringLiteral("\\\"//"), QString()), 4000);
    }
    {
        SCOPED_TRACE("block comments closed at the line's end");
        expectLinearScan(openTextOf(QStringLiteral("\\\"/* "), QStringLiteral("*/")), 4000);
    }
}

// A look past a reading reads the statement after it as the scan would, a
// text ending in a path included, and so on along a line of them: each
// answer is kept, so that the scan stays linear however long the line.
TEST(DbcTextReadingForms, LooksAtStatementsAfterAPathStayLinear) {
    // Puts `piece` behind `head` as often as asked. Whether that makes one long line or many short
    // ones depends on whether the piece ends in a line break.
    const auto repeated = [](const QString& head, const QString& piece) {
        return [head, piece](int count) {
            QString text = head;
            for (int i = 0; i < count; ++i)
                text += piece;
            return text + QStringLiteral("\n");
        };
    };
    // Declares E1, M and A, which the pieces name. It is the same for both sizes, so the larger
    // text is slightly less than eight times as long.
    const QString head = QStringLiteral("BU_: E1\nBO_ 100 M: 8 E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E1\n");
    {
        SCOPED_TRACE("comments on one line, each ending in a path");
        // 500 pieces against 4,000. Whether one comment may end at its \" depends on the next
        // reading whole, and that one on the one behind it. Without kept answers, the look from
        // each comment would walk the rest of the line again.
        expectLinearScan(repeated(head, QStringLiteral("CM_ BU_ E1 \"a C:\\t\\\";  ")), 500);
    }
    {
        SCOPED_TRACE("comments on one line, each with escaped quotes before its ';' and a path");
        // Three places to end at in each comment, the last being the one in the path. If each of
        // them led to a fresh look at the comments behind it, the cost would multiply along the
        // line.
        expectLinearScan(repeated(head, QStringLiteral("CM_ BU_ E1 \"a \\\"; b \\\"; C:\\t\\\";  ")), 500);
    }
    {
        SCOPED_TRACE("value descriptions ending in paths, a statement a line");
        // The same dependence over line breaks: each piece is a line of its own, with two texts
        // that end in paths.
        expectLinearScan(repeated(head, QStringLiteral("VAL_ 100 A 6 \"C:\\t\\\" 7 \"D:\\u\\\" ;\n")), 500);
    }
    {
        // Every escaped quote of the open text lands, past one block comment,
        // on the same comment, whose long text the look walks.
        SCOPED_TRACE("escaped quotes that all stand before one comment with a long text");
        // The text grows in two places with `count`, so looks times walk would be 500 x 500 =
        // 250,000 against 4,000 x 4,000 = 16 million, 64 times as much for a text about eight
        // times as long. `head` is captured by reference, which holds because the function is
        // called within this statement.
        expectLinearScan(
            [&head](int count) {
                return head + QStringLiteral("CM_ BO_ 100 \"t ") + QStringLiteral("\\\";/* ").repeated(count)
                    + QStringLiteral("*/ CM_ BU_ E1 \"") + QStringLiteral("a\\\"b ").repeated(count)
                    + QStringLiteral("C:\\t\\\"; x\n");
            },
            500);
    }
    {
        SCOPED_TRACE("comments missing their object, a text of two words, a statement a line");
        // Here every piece is malformed, so the readings are weighed on each line and none of them
        // leaves a file without faults. The cost of weighing must not grow with the number of
        // faults before or after.
        expectLinearScan(repeated(head, QStringLiteral("CM_ SG_ 100 \"two words\";\n")), 500);
        // Two faults in turn: a text with a ';' between its quotes, and one left open, whose next
        // quote stands on the line below. Each open text could run into the next piece, which is
        // where a look might walk on to the end of the file.
        expectLinearScan(repeated(head, QStringLiteral("CM_ SG_ 100 \"a; b\";\nCM_ SG_ 100 \"left open;\n")), 500);
    }
}
