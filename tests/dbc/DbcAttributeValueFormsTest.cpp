// Attribute values and defaults against their definitions' types: a quoted
// text that names an ENUM value is that value, digits or not; an INT or HEX
// value that is no integer as written, and a FLOAT that is no finite number,
// is named once and kept as written. Each row is read, then written and read again:
// the writer gives back every value and default as it was read.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcWriter.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcParser;
using DbcTest::allWarnings;
using DbcTest::expectEachRow;
using DbcTest::quoted;

namespace {

// Nodes E1 and E2; message 100 M holds A and B, message 200 N holds C. A
// row's statements follow from line 10.
const QString kFile = DbcTest::smallNetwork("", "E2", "E1");

// Every default and attribute value of the model, "object name=value", in
// the order the reader keeps them.
QString attributesOf(const DbcDatabase& db) {
    QStringList parts;
    for (const DbcAttributeDefinition& definition : db.attributeDefinitions)
        if (definition.defaultValue.isValid())
            parts.append(QStringLiteral("default %1=%2").arg(definition.name, definition.defaultValue.toString()));
    const auto add = [&](const QString& object, const std::vector<DbcAttributeValue>& attributes) {
        for (const DbcAttributeValue& attribute : attributes)
            parts.append(QStringLiteral("%1 %2=%3").arg(object, attribute.name, attribute.value));
    };
    add(QStringLiteral("net"), db.networkAttributes);
    for (const DbcNode& node : db.nodes)
        add(node.name, node.attributes);
    for (const DbcMessage& message : db.messages) {
        add(message.name, message.attributes);
        for (const DbcSignal& signal : message.signalList)
            add(message.name + QLatin1Char('.') + signal.name, signal.attributes);
    }
    return parts.join(QStringLiteral("; "));
}

struct Warning {
    int line;
    const char* shows; // a part of its text
};

struct Row {
    const char* form;
    QString statements; // after the network, from line 10
    const char* attributes; // as attributesOf() gives them
    std::vector<Warning> warnings;
    int namedAgain = -1; // warnings of the written file where fewer than of the row's
    std::function<void(const DbcDatabase&)> expect; // of the file and of it written
};

const Row kRows[] = {
    // ENUM: a bare number is an index, a quoted text that names a value is
    // that value, whatever its characters.
    {"ENUM names that are digits, as a default and as a message's value",
     QStringLiteral("BA_DEF_ BO_ \"Level\" ENUM \"10\",\"20\";\n"
                    "BA_DEF_DEF_ \"Level\" \"20\";\n"
                    "BA_ \"Level\" BO_ 100 \"10\";\n"
                    "BA_ \"Level\" BO_ 200 1;\n"),
     "default Level=20; M Level=10; N Level=1",
     {}},
    {"ENUM names that are digits, one also an index, one with blanks, on nodes and a signal",
     QStringLiteral("BA_DEF_ BU_ \"Pick\" ENUM \"1\",\"0\",\"7\",\" 2 \";\n"
                    "BA_DEF_ SG_ \"Step\" ENUM \"-1\",\"005\";\n"
                    "BA_DEF_DEF_ \"Pick\" \"1\";\n"
                    "BA_ \"Pick\" BU_ E1 \"7\";\n"
                    "BA_ \"Pick\" BU_ E2 \" 2 \";\n"
                    "BA_ \"Step\" SG_ 100 A \"005\";\n"
                    "BA_ \"Step\" SG_ 100 B \"-1\";\n"),
     "default Pick=1; E1 Pick=7; E2 Pick= 2 ; M.A Step=005; M.B Step=-1",
     {}},
    {"a frame format given by its name in quotes, beside one by its index",
     QStringLiteral("BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\";\n"
                    "BA_ \"VFrameFormat\" BO_ 100 \"ExtendedCAN\";\n"
                    "BA_ \"VFrameFormat\" BO_ 200 1;\n"),
     "M VFrameFormat=ExtendedCAN; N VFrameFormat=1",
     {},
     -1,
     [](const DbcDatabase& db) {
         EXPECT_TRUE(DbcTest::messageNamed(db, "M").extended);
         EXPECT_TRUE(DbcTest::messageNamed(db, "N").extended);
     }},
    // A name an ENUM holds twice is its first value: a message's default
    // timing value is held as that index.
    {"an ENUM name written twice, as a timing default and as a message's value",
     QStringLiteral("BA_DEF_ BO_ \"GenMsgSendType\" ENUM \"Cyclic\",\"Event\",\"Cyclic\";\n"
                    "BA_DEF_DEF_ \"GenMsgSendType\" \"Cyclic\";\n"
                    "BA_ \"GenMsgSendType\" BO_ 100 \"Cyclic\";\n"),
     "default GenMsgSendType=Cyclic; M GenMsgSendType=Cyclic",
     {},
     -1,
     [](const DbcDatabase& db) {
         const std::vector<DbcAttributeValue>& defaults = DbcTest::messageNamed(db, "N").attributeDefaults;
         ASSERT_EQ(defaults.size(), 1u);
         EXPECT_EQ(defaults[0].value.toStdString(), "0");
     }},
    // The model keeps a value's text, not its quotes: the bare 10, no index,
    // is written as the name it spells.
    {"ENUM texts of digits that are neither a name nor an index, and a bare name that is no index",
     QStringLiteral("BA_DEF_ BO_ \"Level\" ENUM \"10\",\"20\";\n"
                    "BA_DEF_DEF_ \"Level\" \"30\";\n"
                    "BA_ \"Level\" BO_ 100 10;\n"
                    "BA_ \"Level\" BO_ 200 \"2\";\n"),
     "default Level=30; M Level=10; N Level=2",
     {{11, "Default 30 of attribute Level is neither an index of its 2 values nor one of them in quotes"},
      {12, "Attribute Level of message M (100) has the value 10, which is neither an index of its 2 values"},
      {13, "Attribute Level of message N (200) has the value 2, which is neither an index of its 2 values"}},
     2},
    // INT and HEX: an integer as written, decimal or after "0x".
    {"INT and HEX defaults and values that are integers as written",
     QStringLiteral("BA_DEF_ BO_ \"Cycle\" INT 0 1000;\n"
                    "BA_DEF_ SG_ \"Mask\" HEX 0 255;\n"
                    "BA_DEF_DEF_ \"Cycle\" 0x1F;\n"
                    "BA_DEF_DEF_ \"Mask\" 0x0a;\n"
                    "BA_ \"Cycle\" BO_ 100 -20;\n"
                    "BA_ \"Mask\" SG_ 200 C 0XFF;\n"),
     "default Cycle=0x1F; default Mask=0x0a; M Cycle=-20; N.C Mask=0XFF",
     {}},
    {"INT and HEX defaults that are no integers as written",
     QStringLiteral("BA_DEF_ BO_ \"Cycle\" INT 0 1000;\n"
                    "BA_DEF_ \"Wait\" INT 0 1000;\n"
                    "BA_DEF_ SG_ \"Mask\" HEX 0 255;\n"
                    "BA_DEF_ BU_ \"Slot\" HEX 0 255;\n"
                    "BA_DEF_DEF_ \"Cycle\" 1.5;\n"
                    "BA_DEF_DEF_ \"Wait\" 1e3;\n"
                    "BA_DEF_DEF_ \"Mask\" nan;\n"
                    "BA_DEF_DEF_ \"Slot\" inf;\n"),
     "default Cycle=1.5; default Wait=1e3; default Mask=nan; default Slot=inf",
     {{14, "Default 1.5 of attribute Cycle is no integer though its type is INT; kept as written"},
      {15, "Default 1e3 of attribute Wait is no integer though its type is INT; kept as written"},
      {16, "Default nan of attribute Mask is no integer though its type is HEX; kept as written"},
      {17, "Default inf of attribute Slot is no integer though its type is HEX; kept as written"}}},
    {"INT and HEX values that are no integers as written, on each object",
     QStringLiteral("BA_DEF_ BO_ \"Cycle\" INT 0 1000;\n"
                    "BA_DEF_ \"Wait\" INT 0 1000;\n"
                    "BA_DEF_ SG_ \"Mask\" HEX 0 255;\n"
                    "BA_DEF_ BU_ \"Slot\" HEX 0 255;\n"
                    "BA_ \"Cycle\" BO_ 100 1.5;\n"
                    "BA_ \"Wait\" 1e3;\n"
                    "BA_ \"Mask\" SG_ 100 A nan;\n"
                    "BA_ \"Slot\" BU_ E2 -inf;\n"),
     "net Wait=1e3; E2 Slot=-inf; M Cycle=1.5; M.A Mask=nan",
     {{14, "Attribute Cycle of message M (100) has the value 1.5, which is no integer though its type is INT; "
           "kept as written"},
      {15, "Attribute Wait of the network has the value 1e3, which is no integer though its type is INT"},
      {16, "Attribute Mask of signal A of message 100 has the value nan, which is no integer though its type is HEX"},
      {17, "Attribute Slot of node E2 has the value -inf, which is no integer though its type is HEX"}}},
    {"start values of an INT type, a fraction and a nan: each named once",
     QStringLiteral("BA_DEF_ SG_ \"GenSigStartValue\" INT 0 255;\n"
                    "BA_ \"GenSigStartValue\" SG_ 100 A 2.5;\n"
                    "BA_ \"GenSigStartValue\" SG_ 100 B nan;\n"),
     "M.A GenSigStartValue=2.5; M.B GenSigStartValue=nan",
     {{11, "Attribute GenSigStartValue of signal A of message 100 has the value 2.5, which is no integer"},
      {12, "Signal B start value is not a valid number: nan"}}},
    // FLOAT: any number but nan and inf.
    {"FLOAT defaults and values that are no finite numbers, beside ones that are",
     QStringLiteral("BA_DEF_ \"Gain\" FLOAT 0 10;\n"
                    "BA_DEF_ BU_ \"Rate\" FLOAT 0 1;\n"
                    "BA_DEF_ BO_ \"Ratio\" FLOAT 0 1;\n"
                    "BA_DEF_DEF_ \"Gain\" nan;\n"
                    "BA_DEF_DEF_ \"Rate\" 0.250000;\n"
                    "BA_DEF_DEF_ \"Ratio\" 0x10;\n"
                    "BA_ \"Gain\" -inf;\n"
                    "BA_ \"Rate\" BU_ E1 1e-3;\n"
                    "BA_ \"Ratio\" BO_ 200 inf;\n"),
     "default Gain=nan; default Rate=0.250000; default Ratio=0x10; net Gain=-inf; E1 Rate=1e-3; N Ratio=inf",
     {{13, "Default nan of attribute Gain is no finite number though its type is FLOAT; kept as written"},
      {16, "Attribute Gain of the network has the value -inf, which is no finite number though its type is FLOAT"},
      {18, "Attribute Ratio of message N (200) has the value inf, which is no finite number"}}},
    // Forms a conversion would respell: each comes back as the file wrote it.
    {"FLOAT defaults that are no finite numbers in other spellings, INT and HEX defaults with a zero or a sign",
     QStringLiteral("BA_DEF_ \"Gain\" FLOAT 0 10;\n"
                    "BA_DEF_ BU_ \"Rate\" FLOAT 0 1;\n"
                    "BA_DEF_ BO_ \"Ratio\" FLOAT 0 1;\n"
                    "BA_DEF_ BO_ \"Cycle\" INT 0 1000;\n"
                    "BA_DEF_ SG_ \"Mask\" HEX 0 255;\n"
                    "BA_DEF_DEF_ \"Gain\" NaN;\n"
                    "BA_DEF_DEF_ \"Rate\" Inf;\n"
                    "BA_DEF_DEF_ \"Ratio\" +inf;\n"
                    "BA_DEF_DEF_ \"Cycle\" 007;\n"
                    "BA_DEF_DEF_ \"Mask\" +5;\n"),
     "default Gain=NaN; default Rate=Inf; default Ratio=+inf; default Cycle=007; default Mask=+5",
     {{15, "Default NaN of attribute Gain is no finite number though its type is FLOAT; kept as written"},
      {16, "Default Inf of attribute Rate is no finite number"},
      {17, "Default +inf of attribute Ratio is no finite number"}}},
    // What the writer once gave back as 0, or split at a blank.
    {"defaults and values that are no numbers, quoted, with blanks or empty",
     QStringLiteral("BA_DEF_ BO_ \"Cycle\" INT 0 1000;\n"
                    "BA_DEF_ \"Gain\" FLOAT 0 10;\n"
                    "BA_DEF_ \"Odd\" WEIRD;\n"
                    "BA_DEF_DEF_ \"Cycle\" \"5 ms\";\n"
                    "BA_DEF_DEF_ \"Gain\" 1e400;\n"
                    "BA_DEF_DEF_ \"Odd\" \"\";\n"
                    "BA_ \"Cycle\" BO_ 100 \"1 2\";\n"
                    "BA_ \"Cycle\" BO_ 200 5&;\n"),
     "default Cycle=5 ms; default Gain=1e400; default Odd=; M Cycle=1 2; N Cycle=5&",
     {{13, "Default 5 ms of attribute Cycle is no number though its type is INT"},
      {14, "Default 1e400 of attribute Gain is no number though its type is FLOAT"},
      {16, "Attribute Cycle of message M (100) has the value 1 2, which is no number"},
      {17, "Attribute Cycle of message N (200) has the value 5&, which is no number"}}},
};

void expectRow(const Row& row) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(kFile + row.statements, QStringLiteral("attributes.dbc")));
    EXPECT_EQ(quoted(attributesOf(parser.database())), quoted(row.attributes)) << allWarnings(parser);
    if (row.expect)
        row.expect(parser.database());
    const QVector<Common::DbcDiagnostic>& warnings = parser.warnings();
    ASSERT_EQ(size_t(warnings.size()), row.warnings.size()) << allWarnings(parser);
    for (size_t k = 0; k < row.warnings.size(); ++k) {
        EXPECT_EQ(warnings[int(k)].line, row.warnings[k].line) << allWarnings(parser);
        EXPECT_TRUE(warnings[int(k)].text.contains(QString::fromUtf8(row.warnings[k].shows))) << allWarnings(parser);
    }

    // Written and read again: the same values and defaults, each named again
    // where it was named (a value that fitted fits again).
    const QString written = DbcWriter(parser.database()).generate();
    DbcParser reread;
    ASSERT_TRUE(reread.loadText(written, QStringLiteral("written.dbc"))) << written.toStdString();
    EXPECT_EQ(quoted(attributesOf(reread.database())), quoted(row.attributes)) << written.toStdString();
    if (row.expect)
        row.expect(reread.database());
    EXPECT_EQ(reread.warnings().size(), row.namedAgain < 0 ? warnings.size() : row.namedAgain)
        << allWarnings(reread) << "\n" << written.toStdString();
}

} // namespace

TEST(DbcAttributeValueForms, EachValueIsReadNamedAndWrittenBackAsTheFileWroteIt) {
    expectEachRow(kRows, expectRow);
}
