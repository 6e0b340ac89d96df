// Forms where the position in a statement's grammar, not the word alone,
// decides: a quote opens a text only where the grammar puts one, and a
// statement word opens a statement only where what follows begins as that
// statement does. Each row is a small file; nothing after a malformed
// statement may be lost, and each one is named with its line as written.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcStatementScanner.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcParser;
using DbcTest::allWarnings;
using DbcTest::expectEachRow;
using DbcTest::findMessage;
using DbcTest::messageNamed;
using DbcTest::namesOf;
using DbcTest::quoted;
using DbcTest::signalNamed;

namespace {

// Nodes E1 and E2; message 100 M holds A and B, message 200 N holds C.
// Here E2 sends N to E1.
const QString kFile = DbcTest::smallNetwork("", "E2", "E1");

// The constant is copied first because QString::replace edits in place. It replaces every
// occurrence, so `from` has to be long enough to match one place: signals A and B end alike, and a
// row that means A's line therefore carries on into the next one with `\n SG_ B`. A `from` that
// matches nothing returns the plain file silently, and the row then tests nothing.
QString fileWith(const QString& from, const QString& to) {
    return QString(kFile).replace(from, to);
}

// The names of a message's signals, in order, "|" between them.
std::string signalNames(const DbcMessage& message) {
    // Joined into one string, so a single comparison covers count, order and spelling.
    return quoted(namesOf(message.signalList, QLatin1Char('|')));
}

std::string nodeNames(const DbcDatabase& db) {
    return quoted(namesOf(db.nodes, QLatin1Char('|')));
}

// Signals are compared under their own message, so a header swallowed by a stray quote shows as a
// wrong count and a signal attached to the wrong message as a wrong list. ASSERT_EQ returns from
// this helper alone; the caller still goes on to its own checks.
void expectBothMessages(const DbcDatabase& db) {
    ASSERT_EQ(db.messages.size(), 2u);
    EXPECT_EQ(signalNames(messageNamed(db, "M")), quoted("A|B"));
    EXPECT_EQ(signalNames(messageNamed(db, "N")), quoted("C"));
}

// The file with `line` before message N (as line 8) and a comment on N
// after the messages (line 11).
QString beforeN(const QString& line) {
    return fileWith(QStringLiteral("BO_ 200"), line + QStringLiteral("\nBO_ 200")) + QStringLiteral("CM_ BO_ 200 \"n\";\n");
}

// Nothing after the line of beforeN is lost.
void expectBothMessagesAndTheComment(const DbcDatabase& db) {
    // The comment on N is the last statement of the file and holds quotes of its own. If an
    // unpaired quote in the inserted line opened a text, it would run on to one of the later
    // quotes, and either a message or this comment would come out wrong.
    expectBothMessages(db);
    EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("n"));
}

// A file with N renamed `name`, whatever that spells.
QString withMessageNamed(const char* name) {
    // The colon is part of the match, so the name in the header is the one thing that changes.
    return fileWith(QStringLiteral("BO_ 200 N:"), QStringLiteral("BO_ 200 %1:").arg(QLatin1String(name)));
}

// The nodes are checked as well as the messages, because a message named BU_ puts `BU_:` in its
// header, which is just how a node list opens. Read that way, it would add to or replace E1 and
// E2.
void expectMessageNamed(const DbcDatabase& db, const char* name) {
    ASSERT_EQ(db.messages.size(), 2u);
    EXPECT_EQ(signalNames(messageNamed(db, "M")), quoted("A|B"));
    EXPECT_EQ(signalNames(messageNamed(db, name)), quoted("C"));
    EXPECT_EQ(nodeNames(db), quoted("E1|E2"));
}

// No attribute definition keeps a quote in a number.
void expectNoQuoteInANumber(const DbcDatabase& db) {
    expectBothMessages(db);
    // Whether the malformed definition is kept or dropped is left open here: an empty list passes.
    // What is ruled out is a number field that holds part of the quote; that the statement is
    // reported is checked by the row's warnings.
    for (const DbcAttributeDefinition& definition : db.attributeDefinitions) {
        EXPECT_FALSE(definition.minimum.toString().contains(QLatin1Char('"'))) << definition.name.toStdString();
        EXPECT_FALSE(definition.maximum.toString().contains(QLatin1Char('"'))) << definition.name.toStdString();
        EXPECT_FALSE(definition.defaultValue.toString().contains(QLatin1Char('"'))) << definition.name.toStdString();
    }
    // Looking at M is enough, since the row that sets a value sets it on message 100.
    for (const DbcAttributeValue& value : messageNamed(db, "M").attributes)
        EXPECT_FALSE(value.value.contains(QLatin1Char('"'))) << value.name.toStdString();
}

struct Warning {
    // Counted from 1 in the file as the row builds it. The plain file has `BS_:` on 3, the node
    // list on 4, message 100 on 5 with its signals on 6 and 7, and message 200 on 8 with its
    // signal on 9, so text appended to it starts on 10.
    int line;
    const char* shows; // a part of its text: the statement as written
};

// One malformed or unusual file with everything it must give: `expect` judges the model that was
// read, `warnings` judges what was reported about the rest.
struct Row {
    const char* form;
    QString file;
    // Called before the warnings are compared. An ASSERT_ that fails inside it returns from the
    // callback only, so the warnings of that row are still checked.
    std::function<void(const DbcDatabase&)> expect;
    // The complete list, in the order the parser reports them. An empty list means that no warning
    // at all may appear.
    std::vector<Warning> warnings;
};

// These rows are built at start-up from kFile, and objects of one source file are initialised in
// the order they are defined, so kFile has to stay above this table.
const Row kRows[] = {
    {"a quote in a signal group's signal list, a message after it",
     fileWith(QStringLiteral("BO_ 200"), QStringLiteral("SIG_GROUP_ 100 G 1 : A\";\nBO_ 200")), expectBothMessages,
     {{8, "SIG_GROUP_ 100 G 1 : A\";"}}},
    {"a quote in a transmitter list, a comment after it",
     kFile + QStringLiteral("BO_TX_BU_ 100 : E1,\"E2;\n"    // 10
                            "CM_ BO_ 200 \"n\";\n"),          // 11
     [](const DbcDatabase& db) {
         // If the quote before E2 opened a text, it would close at the quote before `n` and take
         // the whole start of the CM_ statement with it. The comment arriving on N shows that it
         // did not.
         expectBothMessages(db);
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("n"));
     },
     {{10, "not understood, not kept: BO_TX_BU_ 100 : E1,\"E2;"}}},
    {"a quote in an environment variable's name, before the messages",
     fileWith(QStringLiteral("BO_ 100"),
              QStringLiteral("EV_ V\"ar: 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;\nBO_ 100")),
     expectBothMessages, {{5, "EV_ V\"ar: 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;"}}},
    {"a quote in a signal's factor, more statements after it",
     fileWith(QStringLiteral("(1,0) [0|10] \"\" E2\n SG_ B"), QStringLiteral("(1\",0) [0|10] \"\" E2\n SG_ B"))
         + QStringLiteral("CM_ SG_ 100 B \"b\";\n"          // 10
                          "CM_ BO_ 200 \"n\";\n"),          // 11
     [](const DbcDatabase& db) {
         // A is expected in the list although its factor is malformed and its line is warned
         // about: the signal keeps its place. A quote opened inside the factor would pair with the
         // first quote of the empty unit and shift each pairing after it, which the two comments
         // at the end of the file would show.
         ASSERT_EQ(db.messages.size(), 2u);
         EXPECT_EQ(signalNames(messageNamed(db, "M")), quoted("A|B"));
         EXPECT_EQ(signalNames(messageNamed(db, "N")), quoted("C"));
         EXPECT_EQ(quoted(signalNamed(messageNamed(db, "M"), "B").comment), quoted("b"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("n"));
     },
     {{6, "SG_ A : 0|8@1+ (1\",0) [0|10] \"\" E2"}}},
    {"a signal named VERSION, and its comment",
     fileWith(QStringLiteral(" SG_ B :"), QStringLiteral(" SG_ VERSION :"))
         + QStringLiteral("CM_ SG_ 100 VERSION \"v\";\n"),
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.messages.size(), 2u);
         EXPECT_EQ(signalNames(messageNamed(db, "M")), quoted("A|VERSION"));
         // Within this comment the words `VERSION "v"` look exactly like a version statement. The
         // text has to reach the signal, so the word after the id counts as a name.
         EXPECT_EQ(quoted(signalNamed(messageNamed(db, "M"), "VERSION").comment), quoted("v"));
         EXPECT_EQ(signalNames(messageNamed(db, "N")), quoted("C"));
     },
     {}},
    {"a message named FILTER",
     fileWith(QStringLiteral("BO_ 200 N:"), QStringLiteral("BO_ 200 FILTER:")),
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.messages.size(), 2u);
         EXPECT_EQ(signalNames(messageNamed(db, "M")), quoted("A|B"));
         EXPECT_EQ(signalNames(messageNamed(db, "FILTER")), quoted("C"));
     },
     {}},
    // The format keeps its statement words for statements: one ends a node
    // list or a signal's receivers, and what it leaves is named once.
    {"FILTER in the node list and among a signal's receivers",
     fileWith(QStringLiteral("BU_: E1 E2"), QStringLiteral("BU_: E1 FILTER E2"))
         .replace(QStringLiteral("\"\" E1\n"), QStringLiteral("\"\" E1 FILTER\n")),
     [](const DbcDatabase& db) {
         // Both replacements hit one place each: the second matches a unit followed by E1, and E1
         // receives C alone, while A and B go to E2. The cut node list must not disturb the
         // messages below it.
         expectBothMessages(db);
         EXPECT_EQ(quoted(signalNamed(messageNamed(db, "N"), "C").receivers.join(QLatin1Char(','))), quoted("E1"));
     },
     {{4, "FILTER E2"}, {9, "FILTER"}}},
    {"a signal and a message named SG_",
     fileWith(QStringLiteral(" SG_ B :"), QStringLiteral(" SG_ SG_ :")).replace(QStringLiteral("BO_ 200 N:"),
                                                                                QStringLiteral("BO_ 200 SG_:")),
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.messages.size(), 2u);
         EXPECT_EQ(signalNames(messageNamed(db, "M")), quoted("A|SG_"));
         EXPECT_EQ(signalNames(messageNamed(db, "SG_")), quoted("C"));
     },
     {}},
    {"switched signals named SG_ and EV_, whose multiplexing word and ':' would open those statements",
     fileWith(QStringLiteral(" SG_ A :"), QStringLiteral(" SG_ M M :"))
         .replace(QStringLiteral(" SG_ B :"), QStringLiteral(" SG_ SG_ m0 :"))
         + QStringLiteral("BO_ 300 P: 8 E1\n SG_ M M : 0|8@1+ (1,0) [0|10] \"\" E2\n"
                          " SG_ EV_ m1 : 8|8@1+ (1,0) [0|10] \"\" E2\n"),
     [](const DbcDatabase& db) {
         // A second SG_ taken as a statement would read `SG_ m0 :` as a signal named m0, and EV_
         // would likewise open a variable named m1. The name lists rule out both, and the third
         // message shows that the same holds at the end of a file.
         ASSERT_EQ(db.messages.size(), 3u);
         EXPECT_EQ(signalNames(messageNamed(db, "M")), quoted("M|SG_"));
         EXPECT_EQ(signalNames(messageNamed(db, "P")), quoted("M|EV_"));
         EXPECT_EQ(signalNames(messageNamed(db, "N")), quoted("C"));
     },
     {}},
    {"SG_ and BU_SG_REL_ after the node list, and each after a signal's unit at its line's end",
     fileWith(QStringLiteral("BU_: E1 E2"), QStringLiteral("BU_: E1 E2 SG_ BU_SG_REL_"))
         .replace(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10] \"\" SG_\n SG_ B"))
         .replace(QStringLiteral("[0|10] \"\" E2\nBO_ 200"), QStringLiteral("[0|10] \"\" BU_SG_REL_\nBO_ 200")),
     [](const DbcDatabase& db) {
         expectBothMessages(db);
         EXPECT_EQ(nodeNames(db), quoted("E1|E2"));
         // The statement word stood where the only receiver had been, so the list is empty rather
         // than holding that word as a node.
         EXPECT_EQ(quoted(signalNamed(messageNamed(db, "M"), "A").receivers.join(QLatin1Char(','))), quoted(""));
         EXPECT_EQ(quoted(signalNamed(messageNamed(db, "M"), "B").receivers.join(QLatin1Char(','))), quoted(""));
     },
     {{4, "SG_ BU_SG_REL_"}, {6, "SG_"}, {7, "BU_SG_REL_"}}},
    {"a comment word alone on its line before a message",
     fileWith(QStringLiteral("BO_ 200"), QStringLiteral("CM_\nBO_ 200")), expectBothMessages, {{8, "CM_"}}},
    {"the symbol list on one line",
     fileWith(QStringLiteral("NS_ :\n"), QStringLiteral("NS_ : CM_ BA_DEF_ BA_ VAL_\n")),
     [](const DbcDatabase& db) {
         // Words on the line of `NS_ :` are kept as symbols in their written order, though each of
         // them could open a statement elsewhere. The bit timing on the next line ends the list.
         expectBothMessages(db);
         EXPECT_EQ(quoted(db.newSymbols.join(QLatin1Char('|'))), quoted("CM_|BA_DEF_|BA_|VAL_"));
     },
     {}},
    // A quote where the grammar has a number or a name costs its statement
    // only, and is named.
    {"a quote after a relation attribute's value",
     beforeN(QStringLiteral("BA_REL_ \"R\" BU_SG_REL_ E1 SG_ 100 A 5\";")), expectBothMessagesAndTheComment,
     {{8, "BA_REL_ \"R\" BU_SG_REL_ E1 SG_ 100 A 5\";"}}},
    {"a relation attribute's signal name in quotes",
     beforeN(QStringLiteral("BA_REL_ \"R\" BU_SG_REL_ E1 SG_ 100 \"A\" 5;")), expectBothMessagesAndTheComment,
     {{8, "BA_REL_ \"R\" BU_SG_REL_ E1 SG_ 100 \"A\" 5;"}}},
    {"a quote after a signal type attribute's value",
     beforeN(QStringLiteral("BA_SGTYPE_ \"R\" SGTYPE_ T 5\";")), expectBothMessagesAndTheComment,
     {{8, "BA_SGTYPE_ \"R\" SGTYPE_ T 5\";"}}},
    {"a quote after a relation attribute's default",
     beforeN(QStringLiteral("BA_DEF_DEF_REL_ \"R\" 5\";")), expectBothMessagesAndTheComment,
     {{8, "BA_DEF_DEF_REL_ \"R\" 5\";"}}},
    // Read as a signal's unit is: a path's final backslash ends it.
    {"an environment variable's unit ending in a backslash",
     beforeN(QStringLiteral("EV_ V: 0 [0|1] \"C:\\\" 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;")),
     expectBothMessagesAndTheComment, {}},
    {"a signal type's unit ending in a backslash",
     beforeN(QStringLiteral("SGTYPE_ T : 8@1+ (1,0) [0|1] \"C:\\\" 0 , VT;")), expectBothMessagesAndTheComment, {}},
    {"a quote after a definition's maximum",
     kFile + QStringLiteral("BA_DEF_ BO_ \"R\" INT 0 1\";\n"  // 10
                            "CM_ BO_ 200 \"n\";\n"),          // 11
     [](const DbcDatabase& db) {
         // The quote after the 1 would otherwise close at the quote before `n`, so the comment on
         // N is checked along with the numbers.
         expectNoQuoteInANumber(db);
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("n"));
     },
     {{10, "BA_DEF_ BO_ \"R\" INT 0 1\";"}}},
    {"a word for a definition's maximum",
     kFile + QStringLiteral("BA_DEF_ BO_ \"R\" INT 0 1x;\n"),
     [](const DbcDatabase& db) {
         expectBothMessages(db);
         // A range that cannot be read drops the whole definition; it is not kept with only its
         // minimum. The warning names the attribute instead of quoting the statement.
         EXPECT_TRUE(db.attributeDefinitions.empty());
     },
     {{10, "value range for attribute: R"}}},
    {"two quotes after a default",
     kFile + QStringLiteral("BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 100;\n"  // 10
                            "BA_DEF_DEF_ \"GenMsgCycleTime\" 10\"\";\n"),   // 11
     expectNoQuoteInANumber, {{11, "BA_DEF_DEF_ \"GenMsgCycleTime\" 10\"\";"}}},
    {"two quotes after a value",
     kFile + QStringLiteral("BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 100;\n"  // 10
                            "BA_ \"GenMsgCycleTime\" BO_ 100 10\"\";\n"),   // 11
     expectNoQuoteInANumber, {{11, "BA_ \"GenMsgCycleTime\" BO_ 100 10\"\";"}}},
    {"a quote in the baud rate",
     fileWith(QStringLiteral("BS_:\n"), QStringLiteral("BS_: 500\"000\n")), expectBothMessages,
     {{3, "BS_: 500\"000"}}},
    // In a message header the word between the id and ':' is the name.
    {"a message named NS_", withMessageNamed("NS_"), [](const DbcDatabase& db) { expectMessageNamed(db, "NS_"); }, {}},
    {"a message named BS_", withMessageNamed("BS_"), [](const DbcDatabase& db) { expectMessageNamed(db, "BS_"); }, {}},
    {"a message named BU_", withMessageNamed("BU_"), [](const DbcDatabase& db) { expectMessageNamed(db, "BU_"); }, {}},
    // A warning quotes texts as the file holds them, and names a line once.
    {"value descriptions read only in part, with a path read with a final backslash",
     kFile + QStringLiteral("VAL_ 100 A 5 0\"C:\\temp\\\" ;\n"), expectBothMessages,
     {{10, "backslash kept: VAL_ 100 A 5 0\"C:\\temp\\\" ;"},
      {10, "the rest not read: VAL_ 100 A 5 0\"C:\\temp\\\" ;"}}},
    {"two comments on one line, each ending in a backslash",
     kFile + QStringLiteral("CM_ BO_ 100 \"C:\\\"; CM_ BO_ 200 \"D:\\\";\n"),
     [](const DbcDatabase& db) {
         expectBothMessages(db);
         EXPECT_EQ(quoted(messageNamed(db, "M").comment), quoted("C:\\"));
         EXPECT_EQ(quoted(messageNamed(db, "N").comment), quoted("D:\\"));
     },
     {{10, "backslash kept: CM_ BO_ 100 \"C:\\\"; CM_ BO_ 200 \"D:\\\";"}}},
};

// One row: a failed assertion ends that row only.
void expectRow(const Row& row) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    // A malformed statement is reported as a warning and does not make the load fail, so each row
    // has to load.
    ASSERT_TRUE(parser.loadText(row.file, QStringLiteral("positions.dbc"))) << parser.errorString().toStdString();
    row.expect(parser.database());
    const QVector<Common::DbcDiagnostic>& warnings = parser.warnings();
    // This has to come before the loop, which indexes the parser's warnings by the row's count and
    // would read past the end if there were fewer.
    ASSERT_EQ(size_t(warnings.size()), row.warnings.size()) << allWarnings(parser);
    // No warning shows the stand-in a text has in the scan.
    static const QRegularExpression standIn(QStringLiteral("\"\\d+\""));
    // Compared position by position, so a row with two warnings lists them in the parser's order.
    for (size_t k = 0; k < row.warnings.size(); ++k) {
        const Common::DbcDiagnostic& warning = warnings[int(k)];
        EXPECT_EQ(warning.line, row.warnings[k].line) << allWarnings(parser);
        EXPECT_TRUE(warning.text.contains(QString::fromUtf8(row.warnings[k].shows))) << allWarnings(parser);
        // The pattern matches any quoted run of digits, so a row whose warning quotes a real text
        // such as `"5"` would fail here. Texts in the rows that warn need some other character.
        EXPECT_FALSE(standIn.match(warning.text).hasMatch()) << allWarnings(parser);
    }
}

} // namespace

TEST(DbcGrammarPositions, AQuoteOrAStatementWordActsOnlyWhereTheGrammarPutsIt) {
    expectEachRow(kRows, expectRow);
}

// The scan itself: where each statement begins and ends, and which quote
// opens a text.
TEST(DbcGrammarPositions, TheScanOpensAStatementOnlyWhereItsStatementFollows) {
    struct Case {
        const char* form;
        QString content;
        std::vector<std::string> statements; // each statement's words, texts as stand-ins
    };
    // The scan shows a text as its index in quotes, counted from 0 through the whole content, and
    // an empty text counts too: the unit `""` comes out as `"0"`. A quote that opens no text uses
    // up no index. In the BU_BO_REL_ case `"R"` is 0, the quote after the 5 stays as written, and
    // `"c"` is therefore 1. Words are joined by single spaces, also across a line break, as in
    // `CM_ BO_ 200 "0";`.
    const std::vector<Case> cases{
        {"a quote in a word of a statement that holds no text",
         QStringLiteral("SIG_GROUP_ 100 G 1 : A\";\nBO_ 200 N: 8 E2\n"),
         {"SIG_GROUP_ 100 G 1 : A\";", "BO_ 200 N: 8 E2"}},
        {"a quote in a signal's name and factor, its unit a text",
         QStringLiteral(" SG_ A\"x : 0|8@1+ (1\",0) [0|1] \"u\" E2\n"),
         {"SG_ A\"x : 0|8@1+ (1\",0) [0|1] \"0\" E2"}},
        {"statement words where a name belongs",
         QStringLiteral("BU_: E1 E2 BO_ 200 FILTER: 8 E2 SG_ VERSION : 0|8@1+ (1,0) [0|0] \"\" E1\n"),
         {"BU_: E1 E2", "BO_ 200 FILTER: 8 E2", "SG_ VERSION : 0|8@1+ (1,0) [0|0] \"0\" E1"}},
        {"an object word on the next line continues only where its object and a text follow",
         QStringLiteral("CM_\nBO_ 200 N: 8 E2\nCM_\nBO_ 200 \"n\";\nBA_ \"x\"\nBO_ 100 5;\n"),
         {"CM_", "BO_ 200 N: 8 E2", "CM_ BO_ 200 \"0\";", "BA_ \"1\" BO_ 100 5;"}},
        {"statement words as message names",
         QStringLiteral("BO_ 200 NS_: 8 E2\nBO_ 201 BU_: 8 E2\nBO_ 202 BS_ : 8 E2\n"),
         {"BO_ 200 NS_: 8 E2", "BO_ 201 BU_: 8 E2", "BO_ 202 BS_ : 8 E2"}},
        {"a statement after a message's id with no ':' after it",
         QStringLiteral("BO_ 12 CM_ \"c\";\n"),
         {"BO_ 12", "CM_ \"0\";"}},
        {"a quote after a relation attribute's value, a statement after it",
         QStringLiteral("BA_REL_ \"R\" BU_BO_REL_ E1 100 5\";\nCM_ \"c\";\n"),
         {"BA_REL_ \"0\" BU_BO_REL_ E1 100 5\";", "CM_ \"1\";"}},
        {"the symbol list on one line, the bit timing after it",
         QStringLiteral("NS_ : CM_ BA_DEF_ BA_ VAL_ BA_DEF_SGTYPE_ BA_SGTYPE_\nBS_:\n"),
         {"NS_ : CM_ BA_DEF_ BA_ VAL_ BA_DEF_SGTYPE_ BA_SGTYPE_", "BS_:"}},
    };
    for (const Case& c : cases) {
        // Adds the case's form to each failure reported in this pass of the loop.
        SCOPED_TRACE(c.form);
        // The scanner is run without the parser, so a content may be a fragment with no header or
        // node list.
        const Common::DbcStatementScanner scan(c.content);
        std::vector<std::string> statements;
        for (const Common::DbcStatementScanner::Statement& statement : scan.statements())
            statements.push_back(scan.words(statement).toString().toStdString());
        EXPECT_EQ(statements, c.statements);
        // The expected statements account for every word of their content, malformed ones
        // included, so nothing may be left outside a statement.
        EXPECT_TRUE(scan.strays().empty());
    }
}

// Each statement word looks at a few words after it, never further: a line
// of them costs steps in proportion to its length.
TEST(DbcGrammarPositions, TheLookAheadStaysBounded) {
    // Each turn adds nine words to one node list, none followed by what would open its statement.
    // A count of 20000 gives 180000 such words after `BU_: E1`, and each statement word among them
    // makes the scan look ahead and reject it.
    const auto namesThatAreStatementWords = [](int count) {
        QString text = QStringLiteral("BU_: E1");
        for (int i = 0; i < count; ++i)
            text += QStringLiteral(" SG_ CM_ BO_ 1 BA_DEF_ SG_ VAL_ TABLE_ FILTER");
        return text + QLatin1Char('\n');
    };
    const Common::DbcStatementScanner small(namesThatAreStatementWords(20000));
    const Common::DbcStatementScanner large(namesThatAreStatementWords(40000));
    // One statement proves that every look-ahead ended in a rejection; had some word opened a
    // statement, the two step counts would measure something else.
    ASSERT_EQ(large.statements().size(), 1u);
    // Twice the words must cost about twice the steps, within 1.9 to 2.1; a look-ahead that ran to
    // the end of the line would come near 4. Steps are counted rather than time, so the result
    // does not depend on the machine. The cast keeps the division from being done in integers.
    EXPECT_NEAR(double(large.steps()) / small.steps(), 2.0, 0.1);
}
