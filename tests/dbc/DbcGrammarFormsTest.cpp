// Forms where the grammar, not the line, decides where a statement ends:
// statements without ";" sharing a line, statements with ";" over lines,
// comments between words, a missing ";", texts of any length, and the
// Windows path whose final backslash stands before the closing quote. Each
// row is a small file and its exact reading.

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <vector>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcParser;
using DbcTest::allWarnings;
using DbcTest::expectEachRow;
using DbcTest::findMessage;
using DbcTest::messageNamed;
using DbcTest::quoted;
using DbcTest::signalNamed;
using DbcTest::signalOf;
using DbcTest::values;
using DbcTest::warningLines;

namespace {

// Lines 5 to 10 of every file: two nodes, two messages, three signals. A row
// may write them in another form; the reading must stay this one.
const QString kNetwork = QStringLiteral("BU_: ECU1 ECU2\n"                            // 5
                                        "BO_ 100 First: 8 ECU1\n"                     // 6
                                        " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"     // 7
                                        " SG_ B : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"     // 8
                                        "BO_ 200 Second: 8 ECU1\n"                    // 9
                                        " SG_ C : 0|8@1+ (1,0) [0|0] \"\" ECU2\n");   // 10

// Lines 11 and 12; a row's own lines follow from line 13.
const QString kDefinitions = QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\n"
                                            "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;\n");

// Works on a copy, since QString::replace changes the string it is called on. It replaces all
// matches, and a `from` that matches nothing leaves the plain network without any error, so the
// text must occur exactly once: `[0|0] "" ECU2\n SG_ B` can fit signal A alone, because of the
// `SG_ B` after it.
QString network(const QString& from, const QString& to) {
    return QString(kNetwork).replace(from, to);
}

// "name=value" of each attribute, in order.
std::string attributesOf(const std::vector<DbcAttributeValue>& attributes) {
    // Joined in stored order with duplicates kept, so two settings of S read `S=v|S=w` and one
    // comparison covers count, order and values.
    QStringList texts;
    for (const DbcAttributeValue& attribute : attributes)
        texts.append(attribute.name + QLatin1Char('=') + attribute.value);
    return quoted(texts.join(QLatin1Char('|')));
}

// Words, each followed by a blank, up to `size` characters, ending in a
// letter: long enough to be cut, and a cut shows.
QString longText(const QString& word, int size) {
    // The loop may overshoot, so the cut to size - 1 comes before the closing letter and the
    // result has exactly `size` characters. With "version" and 30000, 3750 rounds of 8 characters
    // fill the text, the last blank is dropped and a z takes its place. `size` must be at least 1.
    QString out;
    out.reserve(size);
    while (out.size() < size)
        out += word + QLatin1Char(' ');
    out.truncate(size - 1);
    return out + QLatin1Char('z');
}

// These constants must stay above kRows: objects at namespace scope in one source file are built
// in the order they are defined, and the rows copy these texts while they are being built.
const QString kLongVersion = longText(QStringLiteral("version"), 30000);
const QString kLongValue = longText(QStringLiteral("value"), 30000);
const QString kLongDefault = longText(QStringLiteral("default"), 30000);
const QString kLongUnit = longText(QStringLiteral("unit"), 30000);

// Rows are filled by position, so the order of the fields is part of the table's format. A field
// left off the end takes its default, but a written `{}` makes an empty value instead. That is why
// a row needing a later field writes kNetwork out: `{}` there would leave the file without its
// nodes and messages.
struct Row {
    const char* form;
    QString lines;                 // from line 13
    QString network = kNetwork;    // lines 5 to 10
    QString version = QString();   // the VERSION text, quotes included
    // Left empty when the shared checks in expectRow already say everything, as for the rows that
    // only join two lines.
    std::function<void(const DbcDatabase&)> expect = {};
    // Numbers count from the top of the whole file, so a row's first own line is 13. An empty list
    // is a demand too: the file must then give no warning.
    std::vector<int> warningLines = {}; // the line of each warning, in order
};

const Row kRows[] = {
    {"a signal after its message header on the line",
     {},
     network(QStringLiteral("First: 8 ECU1\n SG_ A"), QStringLiteral("First: 8 ECU1 SG_ A"))},
    {"a message header after a signal on the line",
     {},
     network(QStringLiteral("ECU2\nBO_ 200"), QStringLiteral("ECU2 BO_ 200"))},
    {"a message header after the node list on the line",
     {},
     network(QStringLiteral("ECU1 ECU2\nBO_ 100"), QStringLiteral("ECU1 ECU2 BO_ 100"))},
    {"the object word on the line after the statement word",
     QStringLiteral("BA_DEF_\n"
                    "  BO_ \"S\" STRING;\n"
                    "BA_ \"S\"\n"
                    "  BO_ 100 \"v\";\n"
                    "CM_\n"
                    "  SG_ 100 A \"a\";\n"
                    "BA_ \"S\" /* x\n"
                    " */ BO_ 100 \"w\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         // The two definitions of kDefinitions come first, so the row's own is the third, at index
         // 2. The size is asserted before indexing; a failure here leaves the lambda, and
         // expectRow still goes on to compare the warnings.
         ASSERT_EQ(db.attributeDefinitions.size(), 3u);
         EXPECT_EQ(quoted(db.attributeDefinitions[2].name), quoted("S"));
         EXPECT_EQ(quoted(db.attributeDefinitions[2].objectType), quoted("BO_"));
         EXPECT_EQ(quoted(db.attributeDefinitions[2].valueType), quoted("STRING"));
         // A second value for the same attribute does not replace the first; both stay, in file
         // order. The second one also has a block comment with a line break between its words.
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), quoted("S=v|S=w"));
         EXPECT_EQ(quoted(signalOf(db, "First", "A").comment), quoted("a"));
     }},
    {"a missing ';' before a line comment and the next statement",
     QStringLiteral("BA_ \"GenMsgCycleTime\" BO_ 100 20\n"
                    "// changed by hand\n"
                    "BA_ \"Note\" BO_ 200 \"v\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         // The value must be 20 alone, with nothing of the line comment or of the next statement
         // drawn into it.
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), quoted("GenMsgCycleTime=20"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), quoted("Note=v"));
     },
     {13}},
    // A line comment after a statement missing its ';' is a comment: a ';'
    // and a statement in it (after an escaped quote, as a text may hold
    // them) are read from nowhere, the statement before it kept and named.
    {"a comment missing its ';', then a line comment holding an escaped quote, ';' and a header",
     QStringLiteral("CM_ BO_ 100 \"x\" // note \\\";BO_ 7 G: 8 ECU1\n"
                    "BA_ \"Note\" BO_ 200 \"v\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         // In the file the line comment holds `\";`. Were the search for the end of the text to go
         // on into it, the text would be longer than x. Were the header in it read, message G
         // would break the count of two messages in expectRow.
         EXPECT_EQ(quoted(messageNamed(db, "First").comment), quoted("x"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), quoted("Note=v"));
     },
     {13}},
    {"a comment missing its ';', then a line comment holding ';' and a header",
     QStringLiteral("CM_ BO_ 100 \"x\" // note; BO_ 7 G: 8 ECU1\n"
                    "BA_ \"Note\" BO_ 200 \"v\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "First").comment), quoted("x"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), quoted("Note=v"));
     },
     {13}},
    {"a comment missing its ';', a block comment after it, the next line a comment holding an escaped quote, ';' and a header",
     QStringLiteral("CM_ BO_ 100 \"x\" /* c */\n"
                    "// note \\\";BO_ 7 G: 8 ECU1\n"
                    "BA_ \"Note\" BO_ 200 \"v\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(messageNamed(db, "First").comment), quoted("x"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), quoted("Note=v"));
     },
     {13}},
    {"a value description list missing its ';', then a line comment holding an escaped quote, ';' and a header",
     QStringLiteral("VAL_ 100 A 0 \"a\" 1 \"b\" // note \\\";BO_ 7 G: 8 ECU1\n"
                    "BA_ \"Note\" BO_ 200 \"v\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         // Both pairs must survive the missing ';', and the quote inside the line comment must not
         // open a third text.
         EXPECT_EQ(values(signalOf(db, "First", "A").valueDescriptions), quoted("0: a, 1: b"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), quoted("Note=v"));
     },
     {13}},
    {"a value description list missing its ';', the next line a comment holding an escaped quote, ';' and a header",
     QStringLiteral("VAL_ 100 A 0 \"a\" 1 \"b\"\n"
                    "// note \\\";BO_ 7 G: 8 ECU1\n"
                    "BA_ \"Note\" BO_ 200 \"v\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(values(signalOf(db, "First", "A").valueDescriptions), quoted("0: a, 1: b"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), quoted("Note=v"));
     },
     {13}},
    {"texts of 30,000 characters: the version, a unit, a default and an attribute value",
     QStringLiteral("BA_DEF_DEF_ \"Note\" \"%1\";\n"
                    "BA_ \"Note\" BO_ 100 \"%2\";\n")
         .arg(kLongDefault, kLongValue),
     network(QStringLiteral("[0|0] \"\" ECU2\n SG_ B"), QStringLiteral("[0|0] \"%1\" ECU2\n SG_ B").arg(kLongUnit)),
     QStringLiteral("\"%1\"").arg(kLongVersion),
     [](const DbcDatabase& db) {
         // Sizes are compared first, and equality goes through EXPECT_TRUE, so a failure prints
         // two numbers and not two texts of 30,000 characters.
         EXPECT_EQ(db.version.size(), kLongVersion.size());
         EXPECT_TRUE(db.version == kLongVersion);
         EXPECT_EQ(signalOf(db, "First", "A").unit.size(), kLongUnit.size());
         EXPECT_TRUE(signalOf(db, "First", "A").unit == kLongUnit);
         // "Note" is the first definition in kDefinitions, so the default set by the row's
         // BA_DEF_DEF_ lands at index 0.
         ASSERT_GE(db.attributeDefinitions.size(), 1u);
         EXPECT_EQ(db.attributeDefinitions[0].defaultValue.toString().size(), kLongDefault.size());
         EXPECT_TRUE(db.attributeDefinitions[0].defaultValue.toString() == kLongDefault);
         const std::vector<DbcAttributeValue>& attributes = messageNamed(db, "First").attributes;
         ASSERT_EQ(attributes.size(), 1u);
         EXPECT_EQ(attributes[0].value.size(), kLongValue.size());
         EXPECT_TRUE(attributes[0].value == kLongValue);
     }},
    {"a unit ending in a path's backslash, the receiver after it",
     {},
     network(QStringLiteral("[0|0] \"\" ECU2\n SG_ B"), QStringLiteral("[0|0] \"on C:\\temp\\\" ECU2\n SG_ B")),
     {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(quoted(signalOf(db, "First", "A").unit), quoted("on C:\\temp\\"));
     },
     {7}},
    {"a unit ending in a path's backslash, another signal after it on the line",
     {},
     network(QStringLiteral("[0|0] \"\" ECU2\n SG_ B : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"),
             QStringLiteral("[0|0] \"C:\\\" ECU2 SG_ B : 8|8@1+ (1,0) [0|0] \"V\" ECU2\n\n")),
     {},
     [](const DbcDatabase& db) {
         // Here a later quote on the same line could close the wrong text: with `\"` taken as an
         // escape, the unit would run through `ECU2 SG_ B` up to the quote before V. The
         // replacement ends in two line breaks to keep the network at six lines.
         EXPECT_EQ(quoted(signalOf(db, "First", "A").unit), quoted("C:\\"));
         EXPECT_EQ(quoted(signalOf(db, "First", "B").unit), quoted("V"));
     },
     {7}},
    {"escaped quotes and a path's final backslash in one comment, a comment after it",
     QStringLiteral("CM_ SG_ 100 A \"say \\\"hi\\\" C:\\temp\\\";\n"
                    "CM_ BO_ 100 \"m\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         // Both meanings of `\"` meet in one text: around hi it is an escaped quote and loses its
         // backslash, at the end it is a backslash and a closing quote. The backslash before temp
         // stays as written.
         EXPECT_EQ(quoted(signalOf(db, "First", "A").comment), quoted("say \"hi\" C:\\temp\\"));
         EXPECT_EQ(quoted(messageNamed(db, "First").comment), quoted("m"));
     },
     {13}},
    {"escaped quotes and a path's final backslash in one attribute string",
     QStringLiteral("BA_ \"Note\" BO_ 100 \"a \\\"q\\\" C:\\temp\\\";\n"), kNetwork, {},
     [](const DbcDatabase& db) {
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), quoted("Note=a \"q\" C:\\temp\\"));
     },
     {13}},
    {"a path's final backslash in one value description, a ';' in another",
     QStringLiteral("VAL_ 100 A 4 \"x C:\\temp\\\" 2 \"y\" 0 \"; z\" ;\n"), kNetwork, {},
     [](const DbcDatabase& db) {
         // The row writes the values as 4, 2, 0 and the expected text has them ascending. The ';'
         // inside `"; z"` must not end the list.
         EXPECT_EQ(values(signalOf(db, "First", "A").valueDescriptions),
                   quoted("0: ; z, 2: y, 4: x C:\\temp\\"));
     },
     {13}},
    {"a path's final backslash, then a network comment of ';' and a statement",
     QStringLiteral("BA_ \"Note\" BO_ 100 \"C:\\temp\\\";\n"
                    "CM_ \";\";\n"
                    "BA_ \"GenMsgCycleTime\" BO_ 200 20;\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         // The hard case: read as an escape, the `\"` lets the text run to the quote that opens
         // the network comment, and the ';' after that quote would seem to end a whole statement.
         // The value would then be `C:\temp";`, a line break and `CM_ `, with `";` left over.
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), quoted("Note=C:\\temp\\"));
         EXPECT_EQ(quoted(db.networkComments.join(QLatin1Char('|'))), quoted(";"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), quoted("GenMsgCycleTime=20"));
     },
     {13}},
    {"a path's final backslash, then a network comment of ';' ending the file",
     QStringLiteral("BA_ \"Note\" BO_ 100 \"C:\\temp\\\";\n"
                    "CM_ \";\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         // The same trap with no statement after it, so the leftover `";` would be the end of the
         // file.
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), quoted("Note=C:\\temp\\"));
         EXPECT_EQ(quoted(db.networkComments.join(QLatin1Char('|'))), quoted(";"));
     },
     {13}},
    {"words that are no statement between two statements",
     QStringLiteral("BA_ \"GenMsgCycleTime\" BO_ 100 20;\n"
                    "stray words here;\n"
                    "BA_ \"Note\" BO_ 200 \"v\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         // Stray words cost a warning on their own line, 14, and nothing else: the statements on
         // both sides are kept.
         EXPECT_EQ(attributesOf(messageNamed(db, "First").attributes), quoted("GenMsgCycleTime=20"));
         EXPECT_EQ(attributesOf(messageNamed(db, "Second").attributes), quoted("Note=v"));
     },
     {14}},
    // Our writer writes a line break in a text as it is; the escaped reading
    // makes the statement whole, so a final backslash is not tried.
    {"an escaped quote, a ';' and a message header inside a signal comment (as our writer writes them)",
     QStringLiteral("CM_ SG_ 100 A \"say \\\";\n"
                    "BO_ 300 Ghost: 8 ECU1\n"
                    "end\";\n"
                    "CM_ BO_ 100 \"m\";\n"),
     kNetwork, {},
     [](const DbcDatabase& db) {
         // The opposite choice to the path rows: the escaped reading closes at `end";`, so it wins
         // and no warning is due. Ending the text at the first quote would turn Ghost into a third
         // message.
         EXPECT_EQ(quoted(signalOf(db, "First", "A").comment), quoted("say \";\nBO_ 300 Ghost: 8 ECU1\nend"));
         EXPECT_EQ(quoted(messageNamed(db, "First").comment), quoted("m"));
     }},
};

QString fileOf(const Row& row) {
    return QStringLiteral("VERSION %1\n"
                          "NS_ :\n"
                          "\tCM_\n"
                          "BS_:\n")
               .arg(row.version.isEmpty() ? QStringLiteral("\"\"") : row.version) +
           row.network + kDefinitions + row.lines;
}

// One row: a failed assertion ends that row only.
void expectRow(const Row& row) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    // Loading must succeed even for rows with a missing ';' or stray words; those are reported as
    // warnings, not as a failed load.
    ASSERT_TRUE(parser.loadText(fileOf(row), QStringLiteral("grammar.dbc"))) << parser.errorString().toStdString();
    const DbcDatabase& db = parser.database();
    // A node list that ran on into a `BO_` on the same line would give more than two nodes.
    ASSERT_EQ(db.nodes.size(), 2u) << allWarnings(parser);
    EXPECT_EQ(quoted(db.nodes[0].name), quoted("ECU1"));
    EXPECT_EQ(quoted(db.nodes[1].name), quoted("ECU2"));
    ASSERT_EQ(db.messages.size(), 2u) << allWarnings(parser);
    // Checked before the lookups by name below and in the rows' lambdas, which count on both
    // messages being there.
    ASSERT_NE(findMessage(db, "First"), nullptr);
    ASSERT_NE(findMessage(db, "Second"), nullptr);
    ASSERT_EQ(messageNamed(db, "First").signalList.size(), 2u) << allWarnings(parser);
    ASSERT_EQ(messageNamed(db, "Second").signalList.size(), 1u) << allWarnings(parser);
    // A receiver list that did not stop at a following `SG_` or `BO_` would hold more than ECU2.
    for (const DbcMessage& message : db.messages)
        for (const DbcSignal& signal : message.signalList)
            EXPECT_EQ(quoted(signal.receivers.join(QLatin1Char(','))), quoted("ECU2")) << signal.name.toStdString();
    // Calling an empty std::function throws, hence the test. It runs after the shared checks, so a
    // lambda can rely on both messages and their signal counts.
    if (row.expect)
        row.expect(db);
    // The whole list is compared, so a missing warning, an extra one or one on another line fails
    // the row.
    EXPECT_EQ(warningLines(parser), row.warningLines) << allWarnings(parser);
}

} // namespace

TEST(DbcGrammarForms, StatementsEndByTheGrammarNotByTheLine) {
    expectEachRow(kRows, expectRow);
}
