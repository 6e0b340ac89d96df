// Layouts the grammar allows that the reader once read wrong: several NS_
// symbols on a line (the statement after them on the last), receivers
// continued on lines that begin or end with a comma, names, numbers and
// statement words glued to a text's quote, line breaks and comments inside
// a signal's bit layout, a one-line message. Each row is a file in that layout and the same
// file laid out plainly: both must read to the same model, with no warning.

#include <gtest/gtest.h>

#include <QString>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcParser;
using DbcTest::allWarnings;
using DbcTest::expectEachRow;

namespace {

// One symbol to a line, the layout the others are measured against. A row that lays these symbols
// out differently has to list the same seven in the same order, or the two files would differ in
// more than layout. The head below and the table are built from this at start-up in the order they
// are defined, so it stays first.
const QString kPlainSymbols = QStringLiteral("NS_ :\n\tNS_DESC_\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\tBA_DEF_DEF_\n\tVAL_TABLE_\n");
// Rows change this head by replacing `VERSION "7"`, `BS_:` or `Cluster\n`. Each occurs in it once,
// and that has to remain so, since replace changes every match.
const QString kPlainHead = QStringLiteral("VERSION \"7\"\n\n") + kPlainSymbols + QStringLiteral("\nBS_:\n\nBU_: Gateway Brake Cluster\n\n");

// A gateway's speed message, then the row's statements.
QString network(const QString& head, const QString& speedLine, const QString& statements) {
    // The speed line is passed in whole, with its leading space and its line break, because rows
    // alter both its beginning and its end. The attribute definitions come before `statements`, so
    // a row can give values to "Owner" on a message or a signal and to "Net" on the network
    // without defining them first. A row that uses another attribute brings its own definition.
    return head + QStringLiteral("BO_ 300 Wheels: 8 Gateway\n") + speedLine +
           QStringLiteral(" SG_ Slip : 16|8@1+ (1,0) [0|100] \"%\" Brake\n\n"
                          "BA_DEF_ BO_ \"Owner\" STRING ;\n"
                          "BA_DEF_ SG_ \"Owner\" STRING ;\n"
                          "BA_DEF_ \"Net\" STRING ;\n") +
           statements;
}

// The signal takes bits 0 to 15 and Slip, fixed in network(), starts at 16, so the two do not
// overlap. The receivers `Brake,Cluster` are what the rows with continued lines have to arrive at,
// and the line's end, `Cluster\n`, is what the one-line rows match in order to join Slip to it.
const QString kSpeed = QStringLiteral(" SG_ Speed : 0|16@1+ (0.01,0) [0|250] \"km/h\" Brake,Cluster\n");

// A pair of files that differ in layout alone: `written` has the form under test and `plain` says
// what it means.
struct Row {
    const char* form;
    QString written;
    QString plain;
};

// Several rows make `written` from the plain text by replacement, on a copy because replace edits
// in place. If the text to find no longer matches, `written` equals `plain` and the row passes
// without testing its layout, so a change to the head, the speed line or network() calls for a
// look at each replace here. The value table row alters the head before network() joins it to the
// speed line, which also ends in `Cluster\n`. Its plain file has the table at the end, so the
// comparison must not depend on where a table stands.
const Row kRows[] = {
    {"two NS_ symbols a line",
     network(QStringLiteral("VERSION \"7\"\n\nNS_ :\n\tNS_DESC_ CM_\n\tBA_DEF_ BA_\n\tVAL_ BA_DEF_DEF_\n\tVAL_TABLE_\n\nBS_:\n\n"
                            "BU_: Gateway Brake Cluster\n\n"),
             kSpeed, QStringLiteral("CM_ BO_ 300 \"wheel speeds\";\n")),
     network(kPlainHead, kSpeed, QStringLiteral("CM_ BO_ 300 \"wheel speeds\";\n"))},
    {"the NS_ symbols filled to 78 columns, BS_ after the last on its line",
     network(QStringLiteral("VERSION \"7\"\n\nNS_ :\n\tNS_DESC_ CM_ BA_DEF_ BA_ VAL_ CAT_DEF_ CAT_ FILTER BA_DEF_DEF_ EV_DATA_\n"
                            "\tENVVAR_DATA_ SGTYPE_ SGTYPE_VAL_ BA_DEF_SGTYPE_ BA_SGTYPE_ SIG_TYPE_REF_\n"
                            "\tVAL_TABLE_ SIG_GROUP_ SIG_VALTYPE_ SIGTYPE_VALTYPE_ BS_:\n\n"
                            "BU_: Gateway Brake Cluster\n\n"),
             kSpeed, QString()),
     network(QStringLiteral("VERSION \"7\"\n\nNS_ :\n\tNS_DESC_\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\tCAT_DEF_\n\tCAT_\n\tFILTER\n"
                            "\tBA_DEF_DEF_\n\tEV_DATA_\n\tENVVAR_DATA_\n\tSGTYPE_\n\tSGTYPE_VAL_\n\tBA_DEF_SGTYPE_\n"
                            "\tBA_SGTYPE_\n\tSIG_TYPE_REF_\n\tVAL_TABLE_\n\tSIG_GROUP_\n\tSIG_VALTYPE_\n\tSIGTYPE_VALTYPE_\n\n"
                            "BS_:\n\nBU_: Gateway Brake Cluster\n\n"),
             kSpeed, QString())},
    {"the node list after the last NS_ symbol, on its line",
     network(QStringLiteral("VERSION \"7\"\n\nNS_ :\n\tNS_DESC_ CM_ BA_DEF_\n\tBA_ VAL_ BA_DEF_DEF_ VAL_TABLE_ BU_: Gateway Brake Cluster\n\n"),
             kSpeed, QString()),
     network(QStringLiteral("VERSION \"7\"\n\n") + kPlainSymbols + QStringLiteral("\nBU_: Gateway Brake Cluster\n\n"), kSpeed,
             QString())},
    {"receivers continued on a line that begins with a comma",
     network(kPlainHead, QStringLiteral(" SG_ Speed : 0|16@1+ (0.01,0) [0|250] \"km/h\" Brake\n  ,Cluster\n"), QString()),
     network(kPlainHead, kSpeed, QString())},
    {"receivers over lines that end and begin with a comma",
     network(kPlainHead, QStringLiteral(" SG_ Speed : 0|16@1+ (0.01,0) [0|250] \"km/h\" Gateway,\n\tBrake\n\t, Cluster\n"),
             QString()),
     network(kPlainHead, QStringLiteral(" SG_ Speed : 0|16@1+ (0.01,0) [0|250] \"km/h\" Gateway,Brake,Cluster\n"), QString())},
    {"comments glued to the name or id of their object",
     network(kPlainHead, kSpeed,
             QStringLiteral("CM_ BU_ Brake\"brake controller\";\nCM_ BO_ 300\"wheel speeds\";\nCM_ SG_ 300 Slip\"per wheel\";\n")),
     network(kPlainHead, kSpeed,
             QStringLiteral("CM_ BU_ Brake \"brake controller\";\nCM_ BO_ 300 \"wheel speeds\";\nCM_ SG_ 300 Slip \"per wheel\";\n"))},
    {"attribute values glued to the id or name of their object",
     network(kPlainHead, kSpeed, QStringLiteral("BA_ \"Owner\" BO_ 300\"chassis\";\nBA_ \"Owner\" SG_ 300 Slip\"abs team\";\n")),
     network(kPlainHead, kSpeed, QStringLiteral("BA_ \"Owner\" BO_ 300 \"chassis\";\nBA_ \"Owner\" SG_ 300 Slip \"abs team\";\n"))},
    {"a default and a network value glued to the attribute's name",
     network(kPlainHead, kSpeed, QStringLiteral("BA_DEF_DEF_ \"Owner\"\"nobody\";\nBA_ \"Net\"\"body bus\";\n")),
     network(kPlainHead, kSpeed, QStringLiteral("BA_DEF_DEF_ \"Owner\" \"nobody\";\nBA_ \"Net\" \"body bus\";\n"))},
    {"a definition's type glued to its name, its values to their type",
     network(kPlainHead, kSpeed, QStringLiteral("BA_DEF_ BU_ \"Role\"ENUM\"sensor\",\"actuator\";\nBA_DEF_ \"Rate\"INT 0 1000;\n")),
     network(kPlainHead, kSpeed, QStringLiteral("BA_DEF_ BU_ \"Role\" ENUM \"sensor\",\"actuator\";\nBA_DEF_ \"Rate\" INT 0 1000;\n"))},
    {"value descriptions glued to their numbers",
     network(kPlainHead, kSpeed,
             QStringLiteral("VAL_TABLE_ Levels 2\"high\"1\"low\" 0\"off\";\nVAL_ 300 Slip 0\"grip\" 1\"slipping\";\n")),
     network(kPlainHead, kSpeed,
             QStringLiteral("VAL_TABLE_ Levels 2 \"high\" 1 \"low\" 0 \"off\";\nVAL_ 300 Slip 0 \"grip\" 1 \"slipping\";\n"))},
    {"a one-line message whose second signal has a line break after its '@'",
     QString(network(kPlainHead, kSpeed, QString()))
         .replace(QStringLiteral("Gateway\n SG_ Speed"), QStringLiteral("Gateway SG_ Speed"))
         .replace(QStringLiteral("Cluster\n SG_ Slip : 16|8@1+"), QStringLiteral("Cluster SG_ Slip : 16|8@\n1+")),
     network(kPlainHead, kSpeed, QString())},
    {"a one-line message, a block comment before a signal's ':', a line comment after the next one's name",
     QString(network(kPlainHead, kSpeed, QString()))
         .replace(QStringLiteral("Gateway\n SG_ Speed :"), QStringLiteral("Gateway SG_ Speed /* wheel */ :"))
         .replace(QStringLiteral("Cluster\n SG_ Slip : 16|8@1+"), QStringLiteral("Cluster SG_ Slip // per wheel\n : 16|8@1+")),
     network(kPlainHead, kSpeed, QString())},
    {"a comment after the last signal's receivers on its line, a value table after the node list on its",
     QString(network(QString(kPlainHead).replace(QStringLiteral("Cluster\n"),
                                                 QStringLiteral("Cluster VAL_TABLE_ Grip 1 \"on\" 0 \"off\";\n")),
                     kSpeed, QString()))
         .replace(QStringLiteral("\"%\" Brake\n"), QStringLiteral("\"%\" Brake CM_ SG_ 300 Slip \"per wheel\";\n")),
     network(kPlainHead, kSpeed, QStringLiteral("VAL_TABLE_ Grip 1 \"on\" 0 \"off\";\nCM_ SG_ 300 Slip \"per wheel\";\n"))},
    {"a signal line that begins with a block comment and holds another in its bit layout",
     network(kPlainHead, QStringLiteral("/* front */ SG_ Speed : 0|16@/* little endian */1+ (0.01,0) [0|250] \"km/h\" Brake,Cluster\n"),
             QString()),
     network(kPlainHead, kSpeed, QString())},
    {"line breaks inside a signal's start|size@order sign, on its own line and on its message's",
     QString(network(kPlainHead, QStringLiteral(" SG_ Speed : 0\n|16@1\n+ (0.01,0) [0|250] \"km/h\" Brake,Cluster\n"), QString()))
         .replace(QStringLiteral("Gateway\n SG_ Speed"), QStringLiteral("Gateway SG_ Speed")),
     network(kPlainHead, kSpeed, QString())},
    {"a line break between BS_ and its ':'",
     network(QString(kPlainHead).replace(QStringLiteral("BS_:"), QStringLiteral("BS_\n:")), kSpeed, QString()),
     network(kPlainHead, kSpeed, QString())},
    {"statement words glued to their text's quote",
     network(QString(kPlainHead).replace(QStringLiteral("VERSION \"7\""), QStringLiteral("VERSION\"7\"")), kSpeed,
             QStringLiteral("BA_DEF_DEF_\"Owner\" \"nobody\";\nCM_\"wheel bus\";\nBA_\"Net\" \"body bus\";\n"
                            "BA_DEF_\"Rate\" INT 0 1000;\n")),
     network(kPlainHead, kSpeed,
             QStringLiteral("BA_DEF_DEF_ \"Owner\" \"nobody\";\nCM_ \"wheel bus\";\nBA_ \"Net\" \"body bus\";\n"
                            "BA_DEF_ \"Rate\" INT 0 1000;\n"))},
};

TEST(DbcLayoutForms, EachLayoutReadsAsThePlainFileWithoutAWarning) {
    HxTest::LogCapture quiet;
    // The callback returns nothing, as ASSERT_ needs in order to return from it, and a failure
    // there ends this row and leaves the others to run.
    expectEachRow(kRows, [](const Row& row) {
        DbcParser plain;
        ASSERT_TRUE(plain.loadText(row.plain, QStringLiteral("plain.dbc"))) << plain.error().toString().toStdString();
        // The plain file is the measure for the other one, so it has to be beyond doubt first. A
        // warning here means that the row itself is badly written, and comparing against it would
        // say nothing about the layout.
        ASSERT_TRUE(plain.warnings().isEmpty()) << allWarnings(plain);
        DbcParser written;
        ASSERT_TRUE(written.loadText(row.written, QStringLiteral("written.dbc"))) << written.error().toString().toStdString();
        // EXPECT_ rather than ASSERT_, so that a row with a warning still goes on to list how its
        // model differs. Both are needed: a layout could give the right model and still be
        // reported, or lose something without a word.
        EXPECT_TRUE(written.warnings().isEmpty()) << allWarnings(written);
        // The differences are joined into one text and compared with an empty one, so a failure
        // prints what differs, one difference to a line, instead of a bare false.
        EXPECT_EQ(DbcTest::modelDifferences(plain.database(), written.database()).join(QLatin1Char('\n')).toStdString(), "");
    });
}

} // namespace
