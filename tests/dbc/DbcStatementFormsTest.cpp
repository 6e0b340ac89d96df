// Forms where the reader once lost, invented or garbled statements because
// several scanners decided differently where a statement or a text ends:
// statements sharing a line, texts holding ";", statement words or line
// breaks, escaped quotes, and a Windows path's final backslash before the
// closing quote. Each row is a small file and its exact reading.

#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcParser;
using DbcTest::allWarnings;
using DbcTest::findMessage;
using DbcTest::messageNamed;
using DbcTest::signalNamed;

namespace {

// Two nodes, two messages and two attribute definitions; the lines of a row
// follow it from line 14.
const QString kHead = QStringLiteral("VERSION \"1.0\"\n"                                 // 1
                                     "NS_ :\n"                                          // 2
                                     "\tCM_\n"                                          // 3
                                     "\tBA_\n"                                          // 4
                                     "BS_:\n"                                           // 5
                                     "BU_: ECU1 ECU2\n"                                 // 6
                                     "BO_ 100 First: 8 ECU1\n"                          // 7
                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"          // 8
                                     " SG_ B : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"          // 9
                                     "BO_ 200 Second: 8 ECU1\n"                         // 10
                                     " SG_ C : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"          // 11
                                     "BA_DEF_ BO_ \"Note\" STRING ;\n"                  // 12
                                     "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1000;\n");  // 13

// Everything compared as standard strings, so that a failure prints text.
std::string text(const QString& value) {
    // toStdString gives UTF-8, so texts with line breaks or backslashes compare byte by byte.
    return value.toStdString();
}

// "key=text" of each value description, in key order.
std::string values(const QMap<int32_t, QString>& descriptions) {
    // No text in the rows holds a '|', so the joined string shows without doubt where one entry
    // ends and the next begins; a new row should keep to that.
    QStringList texts;
    for (auto it = descriptions.begin(); it != descriptions.end(); ++it)
        texts.append(QStringLiteral("%1=%2").arg(it.key()).arg(it.value()));
    return texts.join(QLatin1Char('|')).toStdString();
}

// "name=value" of each attribute, in order.
std::string attributesOf(const std::vector<DbcAttributeValue>& attributes) {
    // An empty list gives an empty string, and an attribute read twice or invented adds another
    // "name=value", so one comparison checks the whole list and its order, not just the presence
    // of a value.
    QStringList texts;
    for (const DbcAttributeValue& attribute : attributes)
        texts.append(attribute.name + QLatin1Char('=') + attribute.value);
    return texts.join(QLatin1Char('|')).toStdString();
}

// One case of the table: a form to append to or put into the head, and what must come out of it.
// It is filled by position, so the order of the fields matters to each row; a row that leaves out
// the last field gets 0 and thereby demands a reading without warnings.
struct Row {
    // Shown as the trace of a failed check, so it should tell the row apart from the others.
    const char* form;
    QString lines;   // after the head
    QString version; // in place of the head's VERSION line, when not empty
    // The reading of everything the row touches; besides, the head's two
    // messages, three signals and two nodes always stand as written.
    std::function<void(const DbcDatabase&)> expect;
    // Counted from 1 over the whole file: with the head's 13 lines unchanged, the first line of
    // the row is 14 and its second is 15.
    int warningLine = 0; // the line of the one warning, 0: none at all
};

// The raw file text has one level of escaping less than the literals: \\\" in a literal is a
// backslash and a quote in the file.
const Row kRows[] = {
    {"a path ending an attribute string, a statement after it on the line",
     QStringLiteral("BA_ \"Note\" BO_ 100 \"C:\\temp\\\"; BA_ \"GenMsgCycleTime\" BO_ 200 20;\n"), {},
     [](const DbcDatabase& db) {
         // The file holds "C:\temp\"; with one backslash before the quote. That quote must close
         // the text and the backslash stay part of it; read as an escaped quote, it would pull the
         // statement for Second into the value.
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), "Note=C:\\temp\\");
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), "GenMsgCycleTime=20");
     },
     14},
    {"an attribute string over two lines, a statement after it",
     QStringLiteral("BA_ \"Note\" BO_ 100 \"first line\n"
                    "second line\"; BA_ \"GenMsgCycleTime\" BO_ 200 20;\n"),
     {},
     [](const DbcDatabase& db) {
         // The line break stays in the value, and the scan must go on behind the closing quote in
         // the middle of the second line, or the cycle time of Second would be lost.
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), "Note=first line\nsecond line");
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), "GenMsgCycleTime=20");
     }},
    {"an attribute string over two lines, a comment after it",
     QStringLiteral("BA_ \"Note\" BO_ 100 \"first line\n"
                    "second line\"; CM_ BO_ 200 \"x\";\n"),
     {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), "Note=first line\nsecond line");
         EXPECT_EQ(text(messageNamed(db, "Second").comment), std::string("x"));
     }},
    {"paths ending value descriptions, a comment after them on the line",
     QStringLiteral("BA_ \"GenMsgCycleTime\" BO_ 200 20;\n"
                    "VAL_ 100 A 0 \"C:\\\" 1 \"D:\\\" ; CM_ SG_ 100 A \"sig comment\";\n"),
     {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(values(signalNamed(messageNamed(db, "First"), "A").valueDescriptions), "0=C:\\|1=D:\\");
         EXPECT_EQ(text(signalNamed(messageNamed(db, "First"), "A").comment), std::string("sig comment"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), "GenMsgCycleTime=20");
     },
     15},
    {"an escaped quote and a message header inside a comment (as our writer writes them)",
     QStringLiteral("CM_ BO_ 100 \"say \\\";\n"
                    "BO_ 300 Ghost: 8 ECU1\n"
                    "end\";\n"),
     {},
     [](const DbcDatabase& db) {
         // The same three characters \"; that end a path in the first row are part of the text
         // here: the quote is unescaped to a plain one and the comment runs on to the quote after
         // "end".
         EXPECT_EQ(text(messageNamed(db, "First").comment), std::string("say \";\nBO_ 300 Ghost: 8 ECU1\nend"));
         EXPECT_EQ(findMessage(db, "Ghost"), nullptr);
     }},
    {"an escaped quote and a comment inside a node's comment",
     QStringLiteral("CM_ BU_ ECU1 \"say \\\";\n"
                    "CM_ SG_ 100 A on\";\n"
                    "BA_ \"Note\" BO_ 100 \"v\";\n"),
     {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(text(db.nodes.at(0).comment), std::string("say \";\nCM_ SG_ 100 A on"));
         // The CM_ SG_ words belong to the text of ECU1, so signal A must not receive a comment
         // from them.
         EXPECT_TRUE(signalNamed(messageNamed(db, "First"), "A").comment.isEmpty());
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), "Note=v");
     }},
    // Our writer writes a line break in a text as it is; the lines after it
    // may begin with a statement word.
    {"a message header on lines inside an attribute string",
     QStringLiteral("BA_ \"Note\" BO_ 100 \"a\n"
                    "BO_ 300 Ghost: 8 ECU1\n"
                    "end\"; BA_ \"GenMsgCycleTime\" BO_ 200 20;\n"),
     {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), "Note=a\nBO_ 300 Ghost: 8 ECU1\nend");
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), "GenMsgCycleTime=20");
     }},
    {"an escaped quote, a ';' and a message header inside an attribute string (as our writer writes them)",
     QStringLiteral("BA_ \"Note\" BO_ 100 \"say \\\";\n"
                    "BO_ 300 Ghost: 8 ECU1\n"
                    "end\";\n"),
     {},
     [](const DbcDatabase& db) {
         // Unlike the path rows, the backslash is dropped and no warning is expected, since the
         // quote after it is a real escape and not the end of the text.
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), "Note=say \";\nBO_ 300 Ghost: 8 ECU1\nend");
     }},
    {"a message header and a comment on lines inside value descriptions",
     QStringLiteral("VAL_ 100 A 0 \"a\n"
                    "BO_ 300 Ghost: 8 ECU1\n"
                    "end\" 1 \"b\n"
                    "CM_ BO_ 100 \\\"x\\\";\" ; CM_ BO_ 100 \"c\";\n"),
     {},
     [](const DbcDatabase& db) {
         // The second text contains a complete comment statement with escaped quotes. Its last
         // quote, after \"x\";, closes it, so the comment of First must come from the real CM_
         // behind the value list and read "c", not "x".
         EXPECT_EQ(values(signalNamed(messageNamed(db, "First"), "A").valueDescriptions),
                   "0=a\nBO_ 300 Ghost: 8 ECU1\nend|1=b\nCM_ BO_ 100 \"x\";");
         EXPECT_EQ(text(messageNamed(db, "First").comment), std::string("c"));
     }},
    {"value statements after a definition and a comment on their lines",
     QStringLiteral("BA_DEF_ \"S\" STRING;  VAL_ 100 A 0 \"zero\" ;\n"
                    "CM_ BO_ 100 \"c\"; VAL_TABLE_ T 1 \"one\" ;\n"),
     {},
     [](const DbcDatabase& db) {
         // The head defines two attributes, so the new one is the third and sits at index 2. The
         // size is asserted first because the next line indexes the list.
         ASSERT_EQ(db.attributeDefinitions.size(), 3u);
         EXPECT_EQ(text(db.attributeDefinitions[2].name), "S");
         EXPECT_EQ(values(signalNamed(messageNamed(db, "First"), "A").valueDescriptions), "0=zero");
         ASSERT_EQ(db.valueTables.size(), 1u);
         EXPECT_EQ(text(db.valueTables[0].name), "T");
         EXPECT_EQ(values(db.valueTables[0].entries), "1=one");
         EXPECT_EQ(text(messageNamed(db, "First").comment), std::string("c"));
     }},
    {"value descriptions sharing lines with each other and a comment",
     QStringLiteral("VAL_ 100 A 1 \"one\" 0 \"zero\" ; CM_ BO_ 100 \"c\";\n"
                    "VAL_ 100 B 2 \"two\" ; VAL_ 200 C 5 \"five\" ;\n"),
     {},
     [](const DbcDatabase& db) {
         // The file lists 1 before 0; the map sorts by key, hence 0=zero comes first.
         EXPECT_EQ(values(signalNamed(messageNamed(db, "First"), "A").valueDescriptions), "0=zero|1=one");
         EXPECT_EQ(values(signalNamed(messageNamed(db, "First"), "B").valueDescriptions), "2=two");
         EXPECT_EQ(values(signalNamed(messageNamed(db, "Second"), "C").valueDescriptions), "5=five");
         EXPECT_EQ(text(messageNamed(db, "First").comment), std::string("c"));
     }},
    {"a ';' inside an ENUM value", QStringLiteral("BA_DEF_ BO_ \"E\" ENUM \"a;b\",\"c\";\n"), {},
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.attributeDefinitions.size(), 3u);
         EXPECT_EQ(text(db.attributeDefinitions[2].name), "E");
         // Two values are expected; cutting the statement at the first ';' would leave "a" and
         // lose "c".
         EXPECT_EQ(text(db.attributeDefinitions[2].enumValues.join(QLatin1Char('|'))), "a;b|c");
     }},
    {"escapes in ENUM values",
     QStringLiteral("BA_DEF_ BO_ \"E\" ENUM \"say \\\"hi\\\"\",\"C:\\\\x\\\\\", \"a\\\",\\\"b\";\n"), {},
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.attributeDefinitions.size(), 3u);
         EXPECT_EQ(text(db.attributeDefinitions[2].enumValues.join(QLatin1Char('|'))), "say \"hi\"|C:\\x\\|a\",\"b");
     }},
    // A block comment counts only outside texts.
    {"block comment marks inside texts",
     QStringLiteral("CM_ BO_ 100 \"see /* x */ here\";\n"
                    "CM_ SG_ 100 A \"from /* here\";\n"
                    "BA_ \"GenMsgCycleTime\" BO_ 200 20;\n"
                    "BA_ \"Note\" BO_ 100 \"to */ there\";\n"),
     {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(text(messageNamed(db, "First").comment), std::string("see /* x */ here"));
         EXPECT_EQ(text(signalNamed(messageNamed(db, "First"), "A").comment), std::string("from /* here"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), "GenMsgCycleTime=20");
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), "Note=to */ there");
     }},
    {"block comments outside texts, over lines and holding statements, read as blanks",
     QStringLiteral("BA_ \"GenMsgCycleTime\" /* \"x\"; */ BO_ 200 20; /* BO_ 300 Ghost: 8 ECU1\n"
                    "BA_ \"Note\" BO_ 100 \"no\"; */ CM_ BO_ 100 \"c\";\n"
                    "/* one\n"
                    "two */ BA_ \"Note\" BO_ 100 \"C:\\temp\\\";\n"),
     {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), "GenMsgCycleTime=20");
         EXPECT_EQ(text(messageNamed(db, "First").comment), std::string("c"));
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), "Note=C:\\temp\\");
     },
     17},
    {"escapes in the version", {}, QStringLiteral("VERSION \"v\\\\1 \\\"q\\\" end\""),
     [](const DbcDatabase& db) { EXPECT_EQ(text(db.version), std::string("v\\1 \"q\" end")); }},
    {"a node list in the version", {}, QStringLiteral("VERSION \"v BU_: Ghost \""),
     [](const DbcDatabase& db) { EXPECT_EQ(text(db.version), std::string("v BU_: Ghost ")); }},
    {"a node list and a message header on lines inside the version", {},
     QStringLiteral("VERSION \"v\nBU_: Ghost\nBO_ 300 Ghost: 8 ECU1\nend\""),
     [](const DbcDatabase& db) {
         // Neither a node nor a message may come from these lines; the counts checked in expectRow
         // before this would show a third one.
         EXPECT_EQ(text(db.version), std::string("v\nBU_: Ghost\nBO_ 300 Ghost: 8 ECU1\nend"));
     }},
    {"a path ending a comment, a comment after it on the line",
     QStringLiteral("CM_ BO_ 100 \"C:\\temp\\\"; CM_ SG_ 100 A \"sig a\";\n"), {},
     [](const DbcDatabase& db) {
         // Same ending as in the first row, but in a comment: the backslash is kept and the next
         // CM_ on the line is still read for signal A.
         EXPECT_EQ(text(messageNamed(db, "First").comment), std::string("C:\\temp\\"));
         EXPECT_EQ(text(signalNamed(messageNamed(db, "First"), "A").comment), std::string("sig a"));
     },
     14},
};

// One row: a failed assertion ends that row only.
void expectRow(const Row& row) {
    // The row's text goes directly behind the head, whose last line ends in a line break, so it
    // starts on a line of its own.
    QString file = kHead + row.lines;
    if (!row.version.isEmpty())
        file.replace(QStringLiteral("VERSION \"1.0\""), row.version);
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(file, QStringLiteral("forms.dbc"))) << parser.errorString().toStdString();
    // A reference into the parser, so the parser has to outlive the checks below.
    const DbcDatabase& db = parser.database();
    // Exact counts catch invented statements: a "BO_ 300 Ghost" taken out of a text would make
    // three messages. They are asserted before the row's own checks, which look up First and
    // Second by name.
    ASSERT_EQ(db.messages.size(), 2u);
    ASSERT_NE(findMessage(db, "First"), nullptr);
    ASSERT_NE(findMessage(db, "Second"), nullptr);
    ASSERT_EQ(messageNamed(db, "First").signalList.size(), 2u);
    ASSERT_EQ(messageNamed(db, "Second").signalList.size(), 1u);
    // Also guards the two index accesses below and nodes.at(0) in a row; a "BU_: Ghost" read out
    // of the version would change the count or the names.
    ASSERT_EQ(db.nodes.size(), 2u);
    EXPECT_EQ(text(db.nodes[0].name), "ECU1");
    EXPECT_EQ(text(db.nodes[1].name), "ECU2");
    // A lower bound, since some rows add a third definition; those rows check the exact number
    // themselves.
    EXPECT_GE(db.attributeDefinitions.size(), 2u);
    // A failed ASSERT inside the lambda leaves the lambda alone, so the warnings are still checked
    // afterwards.
    row.expect(db);
    if (row.warningLine == 0) {
        EXPECT_TRUE(parser.warnings().isEmpty()) << allWarnings(parser);
        return;
    }
    // Must stop here on a mismatch, because the next lines read the first warning.
    ASSERT_EQ(parser.warnings().size(), 1) << allWarnings(parser);
    EXPECT_EQ(parser.warnings()[0].line, row.warningLine);
    // Matches a part of the message, so the wording around it may change without breaking the
    // rows.
    EXPECT_TRUE(parser.warnings()[0].text.contains(QLatin1String("ends in a backslash"))) << allWarnings(parser);
}

} // namespace

// Runs the rows one after another, each with its own parser, so nothing read in one row can reach
// the next.
TEST(DbcStatementForms, EachStatementAndTextEndsWhereTheScanSays) {
    for (const Row& row : kRows) {
        // Lasts for one turn of the loop and adds the row's form to each failure reported within
        // it, including those from the lambdas.
        SCOPED_TRACE(row.form);
        // A separate function because a failed ASSERT returns from the function it stands in;
        // written directly in the loop, it would skip the remaining rows.
        expectRow(row);
    }
}
