// The parser's rules over small inline files, with the lines they must log.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <functional>
#include <thread>
#include <vector>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "hxcommon/Log.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcParser;

namespace {

constexpr int W = 2; // warning
constexpr int E = 3; // error
constexpr int D = 0; // debug

// The tables below fill this by position, so the order of the fields matters. Trailing fields may
// be left out: a case then expects to load, with nothing demanded of the log or the database.
struct ParseCase {
    // Becomes the last part of the test's name, so it has to be unique within its table and made
    // of characters GoogleTest accepts there, which excludes blanks and hyphens.
    std::string name;
    QString text;
    bool loads = true;
    std::vector<std::pair<int, std::string>> logs; // (level, text) that must be logged
    std::vector<std::string> absent;                // texts no line may contain
    // Called only when set, and also after a failed load; the cases that expect a failure leave it
    // empty.
    std::function<void(const DbcDatabase&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failure would print the bytes of the struct instead of the case's name.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Fills bits 0 to 15, so signals added beside it start at 16 to avoid overlap warnings. The
// maximum is the full raw range: 65535 * 0.1 = 6553.5. It must stay above the case tables, which
// read it while the file's globals are set up in order of definition.
const QString kSpeed = QStringLiteral(" SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" ECU2\n");

QString withMessage(const QString& signalLines, const QString& header = QStringLiteral("BO_ 100 Engine: 8 ECU1\n"),
                    const QString& tail = QString()) {
    return DbcTest::head() + header + signalLines + QLatin1Char('\n') + tail;
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. The
// returned reference points into the database and lives only as long as it does.
const DbcSignal& onlySignal(const DbcDatabase& db) {
    EXPECT_EQ(db.messages.size(), 1u);
    EXPECT_EQ(db.messages.at(0).signalList.size(), 1u);
    return db.messages.at(0).signalList.at(0);
}

// Holds no state: each case gets its own parser and log capture in the test body, so cases cannot
// influence each other.
class DbcParserRules : public ::testing::TestWithParam<ParseCase> {};

// The capture must exist before loadText() so that the lines of the load reach it. Expected lines
// are matched by text and level, unwanted texts at any level, and the database is examined last.
TEST_P(DbcParserRules, LoadsAndLogsAsExpected) {
    const ParseCase& c = GetParam();
    HxTest::LogCapture logs;
    DbcParser parser;
    EXPECT_EQ(parser.loadText(c.text, QStringLiteral("inline.dbc")), c.loads);
    for (const auto& [level, text] : c.logs)
        EXPECT_TRUE(logs.contains(text, level)) << "missing log (" << level << "): " << text;
    for (const std::string& text : c.absent)
        EXPECT_FALSE(logs.contains(text)) << "unexpected log: " << text;
    if (c.check)
        c.check(parser.database());
}

// Passed to each instantiation below; without it GoogleTest would number the cases, and a failure
// would not say which table entry it belongs to.
std::string caseName(const ::testing::TestParamInfo<ParseCase>& info) {
    return info.param.name;
}

// ------------------------------------------------------------ file, nodes, messages

const ParseCase kSectionCases[] = {
    {"FileWithoutNsLoadsWithWarning",
     QStringLiteral("VERSION \"\"\nBS_:\nBU_: ECU1 ECU2\nBO_ 100 Engine: 8 ECU1\n") + kSpeed,
     true,
     {{W, "NS_ section not found"}, {W, "NS_ section not found or empty"}},
     {"Failed to parse DBC file"},
     [](const DbcDatabase& db) { EXPECT_EQ(db.messages.size(), 1u); }},
    {"IndentedNsAndBsLinesHoldTheSymbols",
     QStringLiteral("VERSION \"\"\n  NS_ :\n\tCM_\n\tBA_\n\t BS_:\nBU_: ECU1\nBO_ 100 Engine: 8 ECU1\n") + kSpeed,
     true,
     {},
     {"NS_ section not found"},
     [](const DbcDatabase& db) {
         // Both section words are indented here. The BS_ line must end the list without becoming a
         // symbol, and the tabs before the symbols are not part of them.
         EXPECT_EQ(db.newSymbols.join(QLatin1Char(',')).toStdString(), "CM_,BA_");
         ASSERT_EQ(db.nodes.size(), 2u); // the receiver ECU2 joins ECU1
         EXPECT_EQ(db.nodes[0].name, QStringLiteral("ECU1"));
     }},
    {"NsWithoutBsEndsAtTheNextStatement",
     QStringLiteral("VERSION \"v\"\nNS_ :\n\tCM_\n\n\tBA_\nBU_: ECU1\nBO_ 100 Engine: 8 ECU1\n") + kSpeed,
     true,
     {},
     {},
     [](const DbcDatabase& db) {
         // The empty line between the symbols does not end the section; the BU_ statement does, as
         // there is no BS_ line.
         EXPECT_EQ(db.newSymbols.join(QLatin1Char(',')).toStdString(), "CM_,BA_");
         ASSERT_EQ(db.nodes.size(), 2u);
         EXPECT_EQ(db.nodes[0].name, QStringLiteral("ECU1"));
         EXPECT_EQ(db.version, QStringLiteral("v"));
     }},
    {"MissingVersionWarns",
     QStringLiteral("NS_ :\nBS_:\nBU_: ECU1 ECU2\nBO_ 100 Engine: 8 ECU1\n") + kSpeed,
     true,
     {{W, "VERSION section not found or empty"}},
     {},
     [](const DbcDatabase& db) { EXPECT_TRUE(db.version.isEmpty()); }},
    {"NoBuSectionMeansNoNodes",
     QStringLiteral("VERSION \"\"\nNS_ :\nBS_:\nBO_ 100 Engine: 8 Vector__XXX\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"),
     true,
     {{D, "Section 'BU_' not found in content"}, {E, "BU_ section not found"}},
     {},
     [](const DbcDatabase& db) { EXPECT_TRUE(db.nodes.empty()); }},
    {"BuWithoutColon",
     QStringLiteral("VERSION \"\"\nNS_ :\nBS_:\nBU_ ECU1\nBO_ 100 Engine: 8 Vector__XXX\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"),
     true,
     {{E, "Invalid BU_ section format"}},
     {},
     [](const DbcDatabase& db) { EXPECT_TRUE(db.nodes.empty()); }},
    {"NodeListDuplicatesPlaceholderAndBadName",
     withMessage(kSpeed).replace(QStringLiteral("BU_: ECU1 ECU2"), QStringLiteral("BU_: ECU1 ECU1 Vector__XXX 1ECU ECU2")),
     true,
     {{W, "Duplicate node name: ECU1"}, {E, "Invalid node name format: 1ECU"}},
     {"Vector__XXX"},
     [](const DbcDatabase& db) {
         // Five words are listed: the second ECU1 and the malformed 1ECU are reported and dropped,
         // and the placeholder is dropped without a log line. That leaves two.
         ASSERT_EQ(db.nodes.size(), 2u);
         EXPECT_EQ(db.nodes[0].name, QStringLiteral("ECU1"));
         EXPECT_EQ(db.nodes[1].name, QStringLiteral("ECU2"));
     }},
    {"FileWithoutMessagesFails",
     DbcTest::head() + QStringLiteral("CM_ \"only a comment\";\n"),
     false,
     {{E, "Message not found in dbc file: inline.dbc"}, {E, "Failed to parse DBC file"}},
     {}},
    {"HeaderFormsOfRealWriters",
     DbcTest::head() + QStringLiteral("BO_ 869 Blank : 7 ECU1\n") + kSpeed + QStringLiteral("BO_ 870 Tight:7 ECU1\n") + kSpeed
         + QStringLiteral("BO_\t871\t\tTabs:\t7  ECU1\n") + kSpeed + QStringLiteral("  BO_ 872 NoSender: 7\n") + kSpeed,
     true,
     {},
     {"skipped"},
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.messages.size(), 4u);
         // In file order: a blank before the colon, no blanks around the colon, tabs as
         // separators, and an indented header without a transmitter.
         const char* names[] = {"Blank", "Tight", "Tabs", "NoSender"};
         for (size_t i = 0; i < 4; ++i) {
             EXPECT_EQ(db.messages[i].name, QLatin1String(names[i]));
             // The headers use 869 to 872 in a row, so the index gives the expected identifier.
             EXPECT_EQ(db.messages[i].id, 869u + i);
             EXPECT_EQ(db.messages[i].size, 7);
             ASSERT_EQ(db.messages[i].signalList.size(), 1u) << names[i];
         }
         EXPECT_EQ(db.messages[2].transmitter, QStringLiteral("ECU1"));
         EXPECT_TRUE(db.messages[3].transmitter.isEmpty()) << "the next line is no transmitter";
     }},
    {"HeaderNotUnderstoodIsNamedInAWarning",
     withMessage(kSpeed) + QStringLiteral("BO_ 0x100 Hex: 8 ECU1\n") + kSpeed,
     true,
     {{W, "inline.dbc:14: Message header not understood, message skipped: BO_ 0x100 Hex: 8 ECU1"}},
     {}},
    {"NamesHoldingBoDoNotEndTheBody",
     DbcTest::head("ECU1 TURBO_ECU")
         + QStringLiteral("BO_ 100 Engine: 8 ECU1\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" TURBO_ECU\n"
                          " SG_ TURBO_BOOST : 8|8@1+ (1,0) [0|0] \"BO_\" TURBO_ECU\n SG_ C : 16|8@1+ (1,0) [0|0] \"\" ECU1\n"
                          "BO_TX_BU_ 100 : ECU1;\n"),
     true,
     {},
     {"No colon", "skipped"},
     [](const DbcDatabase& db) {
         // BO_ appears here inside node and signal names, as a unit and at the start of another
         // keyword. None of these may open a message or cut off the body, so signal C behind them
         // still belongs to Engine.
         ASSERT_EQ(db.messages.size(), 1u);
         const auto& list = db.messages[0].signalList;
         ASSERT_EQ(list.size(), 3u);
         EXPECT_EQ(list[1].name, QStringLiteral("TURBO_BOOST"));
         EXPECT_EQ(list[1].unit, QStringLiteral("BO_"));
         EXPECT_EQ(list[2].name, QStringLiteral("C"));
     }},
    {"SeveralSignalsOnOneLine",
     withMessage(QStringLiteral(" SG_ A : 0|8@1+ (1,0) [0|0] \"a SG_ b\" ECU2 SG_ B m1 : 8|8@1+ (1,0) [0|0] \"\" ECU2\tSG_ C : 16|8@1+ (1,0) [0|0] \"\" ECU2\n")),
     true,
     {},
     {"skip"},
     [](const DbcDatabase& db) {
         const auto& list = db.messages.at(0).signalList;
         ASSERT_EQ(list.size(), 3u);
         EXPECT_EQ(list[0].unit, QStringLiteral("a SG_ b")) << "a quoted SG_ starts no statement";
         // The list must end before the next SG_ on the same line; otherwise that word and the
         // name B would be read as receivers.
         EXPECT_EQ(list[0].receivers, QStringList{QStringLiteral("ECU2")});
         EXPECT_EQ(list[1].muxValue, 1);
         EXPECT_EQ(list[2].startBit, 16);
     }},
    {"ExtendedBitAndFdSize",
     withMessage(kSpeed, QStringLiteral("BO_ 2147484672 Ext: 12 ECU1\n")),
     true,
     {},
     {},
     [](const DbcDatabase& db) {
         const DbcMessage& m = db.messages.at(0);
         // The written number is 2147484672 = 2147483648 + 1024. The top bit marks a 29-bit
         // identifier and is taken off, which leaves 1024.
         EXPECT_EQ(m.id, 1024u);
         EXPECT_TRUE(m.extended);
         // More than 8 data bytes is enough to mark the message as CAN FD; no attribute says so
         // here.
         EXPECT_TRUE(m.canFd);
         EXPECT_EQ(m.size, 12);
         // Compares addresses: the lookup takes the identifier without the marking bit and returns
         // the stored message itself, not a copy.
         EXPECT_EQ(db.findMessage(1024), &m);
     }},
    {"BareTwentyNineBitIdentifierIsExtended",
     withMessage(kSpeed, QStringLiteral("BO_ 103624755 Bare: 8 ECU1\n")) + QStringLiteral("BO_ 2047 Top: 8 ECU1\n") + kSpeed,
     true,
     {},
     {},
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.messages.size(), 2u);
         EXPECT_EQ(db.messages[0].id, 103624755u);
         // The top bit is not set in the file, but the number does not fit into 11 bits. 2047 is
         // the largest that does, so the second message stays a standard frame.
         EXPECT_TRUE(db.messages[0].extended);
         EXPECT_FALSE(db.messages[1].extended);
     }},
    {"SizeAboveSixtyFourIsJudgedBeforeNarrowing",
     withMessage(kSpeed, QStringLiteral("BO_ 100 Big: 300 ECU1\n")) + QStringLiteral("BO_ 200 Ok: 8 ECU1\n") + kSpeed,
     true,
     {{E, "Invalid message size 300 for message Big (100)"}},
     {},
     [](const DbcDatabase& db) {
         // Cut down to 8 bits, 300 would become 44 and pass the limit of 64. The check has to see
         // the number as written, and then only this message is lost.
         ASSERT_EQ(db.messages.size(), 1u);
         EXPECT_EQ(db.messages[0].name, QStringLiteral("Ok"));
     }},
    {"OnlyTheIndependentSignalsMessage",
     withMessage(kSpeed, QStringLiteral("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n")),
     false,
     {{E, "Message not found in dbc file"}},
     {}},
    {"SpecialMessageKeepsItsIdentifierAndWinsTheLookup",
     withMessage(kSpeed, QStringLiteral("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"))
         + QStringLiteral("BO_ 100 Engine: 8 ECU1\n") + kSpeed + QStringLiteral("BO_ 100 CAPL_MSG: 8 ECU1\n")
         + QStringLiteral(" SG_ Other : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"),
     true,
     {},
     {},
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.specialMessages.size(), 2u);
         // These messages are stored apart and keep the number as written. 3221225472 has the top
         // bit set, but here it is neither taken off nor read as the mark of an extended frame.
         EXPECT_EQ(db.specialMessages[0].id, 3221225472u);
         EXPECT_FALSE(db.specialMessages[0].extended);
         ASSERT_NE(db.findMessage(3221225472u), nullptr);
         // Reduced to its lower 29 bits, 3221225472 would be 0, so a hit here would mean that the
         // identifier had been masked.
         EXPECT_EQ(db.findMessage(0), nullptr);
         // Engine and CAPL_MSG share identifier 100. The lookup prefers the special message,
         // although Engine comes first in the file.
         EXPECT_EQ(db.findMessage(100)->name, QStringLiteral("CAPL_MSG"));
         EXPECT_NE(db.findSignal(100, QStringLiteral("Other")), nullptr);
         // The signal lookup follows the message lookup: Speed exists in Engine, but identifier
         // 100 leads to CAPL_MSG, which has only Other.
         EXPECT_EQ(db.findSignal(100, QStringLiteral("Speed")), nullptr);
     }},
    {"DiagnosticMessages",
     withMessage(kSpeed, QStringLiteral("BO_ 100 DM3_Big: 100 ECU1\n")) + QStringLiteral("BO_ 101 DM1_Request: 100 ECU1\n") +
         kSpeed + QStringLiteral("BO_ 102 DM2: 8 Nobody\n") + kSpeed,
     true,
     {{E, "Invalid diagnostic message size 100 for message DM1_Request (101)"},
      {W, "Transmitter node Nobody not found for diagnostic message DM2 (102)"}},
     {},
     [](const DbcDatabase& db) {
         // The two messages of 100 bytes differ in name, and only DM3_Big may exceed the usual
         // limit. DM2 is kept too, because an unknown transmitter costs a warning and not the
         // message.
         ASSERT_EQ(db.messages.size(), 2u);
         EXPECT_EQ(db.messages[0].name, QStringLiteral("DM3_Big"));
         EXPECT_EQ(db.messages[0].size, 100);
     }},
    {"TransmitterThatIsNoNodeIsKept",
     withMessage(kSpeed, QStringLiteral("BO_ 100 Engine: 8 Ghost\n")),
     true,
     {{W, "Transmitter node Ghost not found for message Engine (100)"}},
     {}},
    {"MessagesWithoutSignalsAreKept",
     DbcTest::head() + QStringLiteral("BO_ 100 Engine: 8 ECU1\n") + kSpeed + QStringLiteral("BO_ 150 Quiet: 0 ECU1\n\nBO_ 200 Last: 8 ECU1"),
     true,
     {},
     {"Empty message content"},
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.messages.size(), 3u);
         // Quiet has no bytes and no signals and is still kept. The last header ends the text
         // without a line break, so its end must not be missed either.
         EXPECT_TRUE(db.messages[1].signalList.empty());
         EXPECT_EQ(db.messages[2].name, QStringLiteral("Last"));
     }},
    {"LastBodyEndsAtTheNextStatement",
     withMessage(kSpeed, QStringLiteral("BO_ 100 Engine: 8 ECU1\n"),
                 QStringLiteral("CM_ SG_ 100 Speed \"fast\";\nSG_MUL_VAL_ 100 Speed Mode 1-1;\n")),
     true,
     {},
     {"No colon found"},
     [](const DbcDatabase& db) { EXPECT_EQ(onlySignal(db).comment, QStringLiteral("fast")); }},
    {"BlockCommentGoesLineCommentStays",
     DbcTest::head() + QStringLiteral("BO_ 100 Engine: 8 ECU1\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n/* SG_ Hidden : 8|8@1+ (1,0) [0|0] \"\" ECU2\n*/\n"
                                      " SG_ B : 16|8@1+ (1,0) [0|0] \"\" ECU2\n// BO_ 200 Commented: 8 ECU1\n SG_ C : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"),
     true,
     {},
     {"Hidden"},
     // The line comment stays in the text, so the header behind it stands
     // where no statement starts: it opens no message, and C stays Engine's.
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.messages.size(), 1u);
         // A, B and C remain. The block comment took Hidden with it, but it did not end the body,
         // so B behind it is still a signal of Engine.
         ASSERT_EQ(db.messages[0].signalList.size(), 3u);
         EXPECT_EQ(db.messages[0].signalList[2].name, QStringLiteral("C"));
     }},
};

// The first argument is the prefix of the names: one case can be run with the filter
// Sections/DbcParserRules.LoadsAndLogsAsExpected/MissingVersionWarns.
INSTANTIATE_TEST_SUITE_P(Sections, DbcParserRules, ::testing::ValuesIn(kSectionCases), caseName);

// ------------------------------------------------------------ signal lines

const ParseCase kSignalCases[] = {
    {"PlainSignal", withMessage(QStringLiteral(" SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" ECU1,ECU2\n")), true, {}, {},
     [](const DbcDatabase& db) {
         const DbcSignal& s = onlySignal(db);
         EXPECT_EQ(s.startBit, 0);
         EXPECT_EQ(s.size, 16);
         // The digit after the @ gives the byte order and the sign after it the signedness: "@1+"
         // is little-endian and unsigned.
         EXPECT_FALSE(s.bigEndian);
         EXPECT_FALSE(s.isSigned);
         EXPECT_DOUBLE_EQ(s.factor, 0.1);
         EXPECT_DOUBLE_EQ(s.offset, 0);
         EXPECT_DOUBLE_EQ(s.minimum, 0);
         EXPECT_DOUBLE_EQ(s.maximum, 6553.5);
         EXPECT_EQ(s.unit, QStringLiteral("km/h"));
         EXPECT_EQ(s.receivers, QStringList({QStringLiteral("ECU1"), QStringLiteral("ECU2")}));
         // -1 stands for a signal that has no switch value, so 0 remains usable as a real one.
         EXPECT_EQ(s.muxValue, -1);
     }},
    // Our writer writes a line break in a unit as it is.
    {"UnitOverLinesThatOpenStatements",
     withMessage(QStringLiteral(" SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km\nBO_ 300 Ghost: 8 ECU1\n/h\" ECU1,ECU2\n")),
     true, {}, {"Ghost"},
     [](const DbcDatabase& db) {
         // onlySignal() also checks that there is one message, so the BO_ line inside the quotes
         // has not opened a second one.
         const DbcSignal& s = onlySignal(db);
         EXPECT_EQ(s.unit.toStdString(), "km\nBO_ 300 Ghost: 8 ECU1\n/h");
         EXPECT_EQ(s.receivers, QStringList({QStringLiteral("ECU1"), QStringLiteral("ECU2")}));
     }},
    {"Multiplexing",
     withMessage(QStringLiteral(" SG_ Mode M : 0|4@1+ (1,0) [0|15] \"\" Vector__XXX\n"
                                " SG_ Temp m3 : 8|8@1- (1,-40) [0|0] \"\" ECU1\n"
                                " SG_ Odd m2M : 16|8@1+ (1,0) [0|0] \"\" ECU1\n")),
     true, {}, {},
     [](const DbcDatabase& db) {
         const auto& list = db.messages.at(0).signalList;
         ASSERT_EQ(list.size(), 3u);
         // A lone M marks the switch, m with a number marks a signal selected by that value, and a
         // word with both, such as m2M, sets both flags.
         EXPECT_TRUE(list[0].isMultiplexor);
         EXPECT_TRUE(list[1].isMultiplexed);
         EXPECT_EQ(list[1].muxValue, 3);
         // The range [0|0] means that none was given, so it is derived from the width. Signed 8
         // bits run from -128 to 127, and the offset of -40 moves that to -168 to 87.
         EXPECT_DOUBLE_EQ(list[1].minimum, -168);
         EXPECT_DOUBLE_EQ(list[1].maximum, 87);
         EXPECT_TRUE(list[2].isMultiplexed) << "m2M is selected by switch value 2 and is a switch itself";
         EXPECT_TRUE(list[2].isMultiplexor);
         EXPECT_EQ(list[2].muxValue, 2);
     }},
    // A bare "m" that no SG_MUL_VAL_ names as a switch is kept as a plain
    // signal with a warning; a word that is no multiplexing word is part of
    // the name, and a switch value beyond 31 bits is refused.
    {"BareMultiplexingWordIsKeptOtherWordIsPartOfTheName",
     withMessage(kSpeed + QStringLiteral(" SG_ Bare m : 16|8@1+ (1,0) [0|0] \"\" ECU1\n"
                                         " SG_ Junk mxM : 24|8@1+ (1,0) [0|0] \"\" ECU1\n"
                                         " SG_ Huge m2147483648 : 32|8@1+ (1,0) [0|0] \"\" ECU1\n")),
     true,
     {{W, "inline.dbc:13: Signal Bare of message Engine has the multiplexing word m without a switch value; no "
          "SG_MUL_VAL_ names it as a switch, read as a plain signal"},
      {W, "inline.dbc:14: Signal name \"Junk mxM\" is not a valid DBC identifier"},
      {W, "inline.dbc:15: Signal Huge has a switch value beyond 31 bits in its multiplexing word m2147483648, signal "
          "skipped"}},
     {},
     [](const DbcDatabase& db) {
         const auto& list = db.messages.at(0).signalList;
         // Speed, Bare and Junk remain. Huge is left out because 2147483648 is one more than the
         // largest value of a signed 32-bit number.
         ASSERT_EQ(list.size(), 3u);
         EXPECT_EQ(list[1].name, QStringLiteral("Bare"));
         EXPECT_FALSE(list[1].isMultiplexor);
         EXPECT_FALSE(list[1].isMultiplexed);
         // With no known multiplexing word before the colon, the whole text there becomes the
         // name, blank included, and a warning says that it is no valid identifier.
         EXPECT_EQ(list[2].name, QStringLiteral("Junk mxM"));
         EXPECT_FALSE(list[2].isMultiplexor || list[2].isMultiplexed);
     }},
    {"DerivedRanges",
     withMessage(QStringLiteral(" SG_ A : 0|8@1+ (0.5,10) [0|0] \"\" ECU1\n"
                                " SG_ B : 0|64@1+ (1,0) [0|0] \"\" ECU1\n"
                                " SG_ C : 0|8@1+ (2) [5] \"\" ECU1\n")),
     true, {}, {},
     [](const DbcDatabase& db) {
         const auto& list = db.messages.at(0).signalList;
         ASSERT_EQ(list.size(), 3u);
         // The lowest raw value 0 gives 0 * 0.5 + 10 = 10 and the highest gives 255 * 0.5 + 10 =
         // 137.5.
         EXPECT_DOUBLE_EQ(list[0].minimum, 10);
         EXPECT_DOUBLE_EQ(list[0].maximum, 137.5);
         EXPECT_DOUBLE_EQ(list[1].maximum, 18446744073709551615.0);
         // A derived 64-bit range is huge as well, but it must not make the signal a
         // floating-point one.
         EXPECT_EQ(list[1].valueType, 0);
         // "(2)" lacks the offset and "[5]" the maximum. A half-written pair is not used in part:
         // the scaling falls back to 1 and 0, and the range is derived from the 8 bits, up to 255.
         EXPECT_DOUBLE_EQ(list[2].factor, 1);
         EXPECT_DOUBLE_EQ(list[2].offset, 0);
         EXPECT_DOUBLE_EQ(list[2].maximum, 255);
     }},
    {"NegativeFactorAndInvertedRangesAreKeptInOrder",
     withMessage(kSpeed + QStringLiteral(" SG_ Neg : 16|8@1+ (-1,0) [0|0] \"\" ECU1\n"
                                         " SG_ Inv : 24|8@1+ (-0.5,10) [10|-117.5] \"\" ECU1\n")),
     true,
     {{W, "inline.dbc:14: Signal Inv has the inverted range [10|-117.5], kept as [-117.5|10]"}},
     {"Invalid value range", "Neg"},
     [](const DbcDatabase& db) {
         const auto& list = db.messages.at(0).signalList;
         ASSERT_EQ(list.size(), 3u);
         // With a factor of -1 the highest raw value gives the lowest physical one, 255 * -1 =
         // -255, so the derived ends have to be put in order. This happens without a warning.
         EXPECT_DOUBLE_EQ(list[1].minimum, -255);
         EXPECT_DOUBLE_EQ(list[1].maximum, 0);
         // The file writes the ends as [10|-117.5], which is what raw 0 and raw 255 give: 255 *
         // -0.5 + 10 = -117.5. They are swapped, with a warning because the file wrote them that
         // way.
         EXPECT_DOUBLE_EQ(list[2].minimum, -117.5);
         EXPECT_DOUBLE_EQ(list[2].maximum, 10);
         // In the written order no value could satisfy both ends; after the swap -100 lies between
         // them.
         EXPECT_TRUE(DbcSignal::isPhysicalInRange(-100, list[2]));
     }},
    {"FloatingPointHint",
     withMessage(QStringLiteral(" SG_ F1 : 0|32@1+ (1,0) [-3.4E+038|3.4E+038] \"\" ECU1\n"
                                " SG_ F2 : 0|32@1- (1,0) [-3.4e+038|3.4e+038] \"\" ECU1\n"
                                " SG_ I32 : 0|32@1+ (1,0) [0|4294967295] \"\" ECU1\n"
                                " SG_ D : 0|64@1+ (1,0) [0|1E+300] \"\" ECU1\n"
                                " SG_ Raw64 : 0|64@1+ (1,0) [0|1.84467E+019] \"\" ECU1\n"
                                " SG_ S16 : 0|16@1+ (1,0) [-3.4E+038|3.4E+038] \"\" ECU1\n")),
     true, {}, {},
     [](const DbcDatabase& db) {
         const auto& list = db.messages.at(0).signalList;
         ASSERT_EQ(list.size(), 6u);
         // No 32-bit integer reaches 3.4E+038, so such a range on a 32-bit signal is taken as a
         // sign of a float. The second signal shows that neither its sign nor a small e in the
         // exponent changes this.
         EXPECT_EQ(list[0].valueType, 1);
         EXPECT_EQ(list[1].valueType, 1);
         // 4294967295 is the highest unsigned 32-bit value, so this range says nothing about a
         // float.
         EXPECT_EQ(list[2].valueType, 0);
         // The same reasoning for 64 bits: 1E+300 lies far beyond the integers of that width and
         // gives type 2.
         EXPECT_EQ(list[3].valueType, 2);
         EXPECT_EQ(list[4].valueType, 0) << "the integer range of a raw 64-bit field is no float hint";
         // The width must fit as well: a 16-bit signal stays an integer whatever its range says.
         EXPECT_EQ(list[5].valueType, 0);
     }},
    {"UnitForms",
     withMessage(QStringLiteral(" SG_ A : 0|8@1+ (1,0) [0|1] km/h ECU1\n"
                                " SG_ B : 8|8@1+ (1,0) [0|1] \"\" ECU1\n"
                                " SG_ C : 16|8@1+ (1,0) [0|1] ECU1 ECU2\n"
                                " SG_ D : 24|8@1+ (1,0) [0|1] \"in \\\"quotes\\\"\" ECU1,ECU2 ECU3\n")),
     true, {{D, "Added new receiver node ECU3 for signal D"}}, {},
     [](const DbcDatabase& db) {
         const auto& list = db.messages.at(0).signalList;
         ASSERT_EQ(list.size(), 4u);
         // A unit may stand without quotes. It is told from a receiver by the node list: km/h is
         // no node, while ECU1 in signal C is one.
         EXPECT_EQ(list[0].unit, QStringLiteral("km/h"));
         EXPECT_EQ(list[1].unit, QString());
         EXPECT_EQ(list[2].unit, QString()) << "a node's name is a receiver, the unit left out";
         EXPECT_EQ(list[2].receivers, (QStringList{QStringLiteral("ECU1"), QStringLiteral("ECU2")}));
         // The backslashes belong to the file's notation; the stored unit has only the quotes.
         EXPECT_EQ(list[3].unit, QStringLiteral("in \"quotes\""));
         // A comma and a blank both separate receivers, so "ECU1,ECU2 ECU3" gives three.
         EXPECT_EQ(list[3].receivers.size(), 3);
         // ECU3 is missing from the BU_ line. A receiver that is no known node is added at the end
         // of the list, which leaves the places of the declared nodes as they were.
         EXPECT_EQ(db.nodes.back().name, QStringLiteral("ECU3"));
     }},
    {"SizeAndStartBitLimits",
     withMessage(kSpeed + QStringLiteral(" SG_ Zero : 0|0@1+ (1,0) [0|1] \"\" ECU1\n"
                                         " SG_ Wide : 0|65@1+ (1,0) [0|1] \"\" ECU1\n"
                                         " SG_ ExtendedVersionInfo : 0|128@1+ (1,0) [0|1] \"\" ECU1\n"
                                         " SG_ Far : 512|8@1+ (1,0) [0|1] \"\" ECU1\n")),
     true,
     {{E, "Invalid signal size 0 for signal Zero"}, {E, "Invalid signal size 65 for signal Wide"},
      {E, "Invalid start bit 512 for signal Far"}},
     {},
     [](const DbcDatabase& db) {
         const auto& list = db.messages.at(0).signalList;
         // Speed and ExtendedVersionInfo remain. Widths of 0 and 65 are refused, and so is start
         // bit 512, the first one behind a 64-byte frame (64 * 8).
         ASSERT_EQ(list.size(), 2u);
         // 128 bits is beyond the limit that costs Wide its place; this name is let through.
         EXPECT_EQ(list[1].name, QStringLiteral("ExtendedVersionInfo"));
     }},
    {"FactorAndOffsetZeroWarns", withMessage(QStringLiteral(" SG_ Z : 0|8@1+ (0,0) [0|1] \"\" ECU1\n")), true,
     {{W, "Both factor and offset are zero for signal Z:(0,0)"}}, {}},
    {"OverlapRules",
     withMessage(QStringLiteral(" SG_ A : 0|8@1+ (1,0) [0|1] \"\" ECU1\n"
                                " SG_ B : 4|8@1+ (1,0) [0|1] \"\" ECU1\n"
                                " SG_ M1 m1 : 16|8@1+ (1,0) [0|1] \"\" ECU1\n"
                                " SG_ M2 m2 : 16|8@1+ (1,0) [0|1] \"\" ECU1\n"
                                " SG_ Sw M : 23|4@0+ (1,0) [0|1] \"\" ECU1\n")),
     true,
     {{W, "Overlap signal in message Engine (100):\n[LittleEndian, start bit:4, size:8, multiplexor:false, multiplexed:false, muxVal:-1] B: 4 5 6 7 8 9 10 11\n"
          "[LittleEndian, start bit:0, size:8, multiplexor:false, multiplexed:false, muxVal:-1] A: 0 1 2 3 4 5 6 7"},
      {W, "[BigEndian, start bit:23, size:4, multiplexor:true, multiplexed:false, muxVal:-1] Sw: 20 21 22 23"}},
     {"] M2:"},
     [](const DbcDatabase& db) { EXPECT_EQ(db.messages.at(0).signalList.size(), 5u); }},
    {"IndependentSignalsSkipOverlapCaplDoesNot",
     withMessage(kSpeed, QStringLiteral("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                                        " SG_ X : 0|8@1+ (1,0) [0|1] \"\" ECU1\n SG_ Y : 0|8@1+ (1,0) [0|1] \"\" ECU1\n"
                                        "BO_ 5 CAPL_IDS: 8 Vector__XXX\n"
                                        " SG_ P : 0|8@1+ (1,0) [0|1] \"\" ECU1\n SG_ Q : 0|8@1+ (1,0) [0|1] \"\" ECU1\n"
                                        "BO_ 100 Engine: 8 ECU1\n")),
     true, {{W, "Overlap signal in message CAPL_IDS (5)"}}, {"Overlap signal in message VECTOR__INDEPENDENT_SIG_MSG"}},
    {"BadLines",
     withMessage(QStringLiteral(" SG_ NoColon 0|8@1+ (1,0) [0|1] \"\" ECU1\n SG_  : 0|8@1+\n SG_ Bad : 0|8@2+ (1,0) [0|1] \"\" ECU1\n") + kSpeed),
     true,
     {{W, "No colon found in signal line, skip: SG_ NoColon"}, {W, "No signal name found, skip: SG_ : 0|8@1+"},
      {W, "Signal format not match, skip: SG_ Bad"}},
     {}},
    {"BodyWithoutSignalLines",
     withMessage(kSpeed) + QStringLiteral("BO_ 200 Empty: 8 ECU1\n\n\nBO_ 300 Junk: 8 ECU1 something else\n"),
     true, {{W, "Parse signals exception for message(Junk, 300)"}}, {"message(Empty"},
     [](const DbcDatabase& db) { EXPECT_EQ(db.messages.size(), 3u); }},
};

INSTANTIATE_TEST_SUITE_P(Signals, DbcParserRules, ::testing::ValuesIn(kSignalCases), caseName);

// ------------------------------------------------------------ comments and attributes

const QString kTwoMessages = QStringLiteral("BO_ 100 Engine: 8 ECU1\n") + kSpeed +
                             QStringLiteral(" SG_ Small : 16|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                            " SG_ Signed : 24|8@1- (1,0) [0|0] \"\" ECU2\n"
                                            "BO_ 2147484672 Ext: 8 ECU1\n SG_ E : 0|8@1+ (1,0) [0|0] \"\" ECU2\n\n");

// BA_ statements refer to these texts by position, counted from 0: 1 is ExtendedCAN, 3 is J1939PG,
// 4 is StandardCAN_FD and 5 is ExtendedCAN_FD. With six entries, 6 is the first invalid number.
const QString kFrameFormat = QStringLiteral(
    "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"J1939PG\",\"StandardCAN_FD\",\"ExtendedCAN_FD\";\n"
    "BA_DEF_ BO_ \"CANFD_BRS\" ENUM \"0\",\"1\";\n");

// Puts the statements behind messages 100 and 2147484672. The checks look the second one up as
// 1024, without the bit that marks an extended identifier.
QString withStatements(const QString& statements) {
    return DbcTest::head() + kTwoMessages + statements;
}

// An unknown identifier fails the test but yields an empty message, so the checks after it can
// still read plain fields instead of following a null pointer. The empty message is static because
// a reference to it is returned.
const DbcMessage& message(const DbcDatabase& db, uint32_t id) {
    const DbcMessage* m = db.findMessage(id);
    EXPECT_NE(m, nullptr);
    static const DbcMessage none;
    return m ? *m : none;
}

const ParseCase kAttributeCases[] = {
    {"Comments",
     withStatements(QStringLiteral("CM_ \"network\";\nCM_ BU_ ECU1 \"node\";\nCM_ BO_ 100 \"  first\n second\n third  \";\n"
                                   "CM_ SG_ 2147484672 E \"extended signal\";\nCM_ SG_ 100 Nope \"x\";\nCM_ BO_ 999 \"x\";\n"
                                   "CM_ BO_ abc \"not a number\";\n")),
     true,
     {{W, "Signal Nope not found in message 100 for comment"}, {W, "Message not found for comment: 999"},
      {W, "Unknown comment block, not kept: CM_ BO_ abc \"not a number\";"}},
     {},
     [](const DbcDatabase& db) {
         // Comments without an object are collected in a list, since a file may hold more than one
         // of them.
         EXPECT_EQ(db.networkComments, QStringList{QStringLiteral("network")});
         EXPECT_EQ(db.nodes[0].comment, QStringLiteral("node"));
         // Only the blanks at the outer ends are cut off. Line breaks and the indentation of the
         // later lines belong to the text.
         EXPECT_EQ(message(db, 100).comment, QStringLiteral("first\n second\n third"));
         // The statement names the message by 2147484672, so the marking bit has to be taken off
         // before the lookup, just as in the header.
         EXPECT_EQ(message(db, 1024).signalList[0].comment, QStringLiteral("extended signal"));
     }},
    {"CommentWithEscapedQuotes",
     withStatements(QStringLiteral("CM_ BO_ 100 \"say \\\"hi\\\"; then \\\\ go\";\nCM_ SG_ 100 Speed \"after\";\n")),
     true, {}, {"Unknown comment block"},
     [](const DbcDatabase& db) {
         // The escaped quote followed by a semicolon looks like the end of the statement. Escapes
         // must be honoured while the end is searched for, and then removed: \" becomes a quote
         // and the double backslash a single one.
         EXPECT_EQ(message(db, 100).comment, QStringLiteral("say \"hi\"; then \\ go"));
         // Shows that reading went on at the right place behind the escaped text.
         EXPECT_EQ(message(db, 100).signalList[0].comment, QStringLiteral("after"));
     }},
    {"UnterminatedCommentSwallowsOnlyUpToTheNextTerminator",
     withStatements(QStringLiteral("CM_ BO_ 100 \"open\nCM_ SG_ 100 Speed \"x\";\nCM_ SG_ 100 Small \"y\";\nCM_ SG_ 100 Signed \"z\n")),
     true, {}, {},
     [](const DbcDatabase& db) {
         const DbcMessage& m = message(db, 100);
         // The open comment costs itself only: the next line's comment stands.
         EXPECT_EQ(m.signalList[0].comment, QStringLiteral("x"));
         EXPECT_EQ(m.signalList[1].comment, QStringLiteral("y"));
         // This comment is still open when the file ends, so there is no text to keep.
         EXPECT_TRUE(m.signalList[2].comment.isEmpty());
     }},
    {"Definitions",
     withStatements(QStringLiteral("BA_DEF_ BO_ \"Cycle\" INT 0 65535;\nBA_DEF_ BO_ \"Half\" INT 0;\nBA_DEF_ \"Net\" STRING ;\n"
                                   "BA_DEF_ SG_ \"Odd\" WEIRD 1 2;\n") + kFrameFormat +
                    QStringLiteral("BA_DEF_DEF_ \"Cycle\" 100;\nBA_DEF_DEF_ \"Net\" \"text\";\nBA_DEF_DEF_ \"Missing\" 1;\n")),
     true,
     {{W, "Failed to parse value range for attribute: Half, definition not kept: BA_DEF_ BO_ \"Half\" INT 0;"},
      {E, "Unknown attribute value type: WEIRD"}, {W, "Attribute not found for default value: Missing"}},
     {"Invalid value range format"},
     [](const DbcDatabase& db) {
         // Six definitions are written. Half lacks its maximum and Odd has an unknown type, so
         // Cycle, Net and the two frame format enumerations remain, in file order.
         ASSERT_EQ(db.attributeDefinitions.size(), 4u);
         const DbcAttributeDefinition& cycle = db.attributeDefinitions[0];
         EXPECT_EQ(cycle.objectType, QStringLiteral("BO_"));
         EXPECT_EQ(cycle.minimum.toString(), QStringLiteral("0"));
         EXPECT_EQ(cycle.maximum.toString(), QStringLiteral("65535"));
         EXPECT_EQ(cycle.defaultValue.toString(), QStringLiteral("100"));
         const DbcAttributeDefinition& net = db.attributeDefinitions[1];
         // A definition without an object keyword belongs to the network as a whole, shown by an
         // empty object type.
         EXPECT_TRUE(net.objectType.isEmpty());
         // A STRING has no limits. The invalid value tells this apart from a limit of 0.
         EXPECT_FALSE(net.minimum.isValid());
         // The default statement names only the attribute, so it is matched by name, and its
         // quotes are removed.
         EXPECT_EQ(net.defaultValue.toString(), QStringLiteral("text"));
         EXPECT_EQ(db.attributeDefinitions[2].enumValues.size(), 6);
     }},
    {"FrameFormat",
     DbcTest::head() + QStringLiteral("BO_ 2147484672 A: 8 ECU1\n") + kSpeed + QStringLiteral("BO_ 2147484673 B: 8 ECU1\n") + kSpeed +
         QStringLiteral("BO_ 3 C: 8 ECU1\n") + kSpeed + QStringLiteral("BO_ 4 D: 8 ECU1\n") + kSpeed + kFrameFormat +
         QStringLiteral("BA_ \"VFrameFormat\" BO_ 2147484672 1;\nBA_ \"VFrameFormat\" BO_ 2147484673 3;\n"
                        "BA_ \"VFrameFormat\" BO_ 3 6;\nBA_ \"VFrameFormat\" BO_ 4 x;\n"),
     true, {{W, "Invalid VFrameFormat value 6 in message 3"}, {W, "Invalid VFrameFormat value x in message 4"}}, {},
     [](const DbcDatabase& db) {
         EXPECT_TRUE(message(db, 1024).extended);
         EXPECT_TRUE(message(db, 1025).extended) << "a J1939 parameter group is a 29-bit frame";
         // Value 6 is outside the enumeration, so it is reported and the frame format from the
         // header stays.
         EXPECT_FALSE(message(db, 3).extended);
     }},
    {"TimingDefaultsApplyToMessagesWithoutTheirOwnValue",
     DbcTest::head() + QStringLiteral("BO_ 100 Own: 8 ECU1\n") + kSpeed + QStringLiteral("BO_ 200 Inherits: 8 ECU1\n") + kSpeed
         + QStringLiteral("BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;\nBA_DEF_ BO_ \"GenMsgStartDelayTime\" INT 0 65535;\n"
                          "BA_DEF_ BO_ \"GenMsgSendType\" ENUM \"Cyclic\",\"IfActive\",\"CyclicIfActive\",\"BAF\";\n"
                          "BA_DEF_DEF_ \"GenMsgCycleTime\" 10;\nBA_DEF_DEF_ \"GenMsgStartDelayTime\" 25;\n"
                          "BA_DEF_DEF_ \"GenMsgSendType\" \"BAF\";\n"
                          "BA_ \"GenMsgCycleTime\" BO_ 100 100;\nBA_ \"GenMsgSendType\" BO_ 100 0;\n"),
     true, {}, {},
     [](const DbcDatabase& db) {
         const DbcMessage& own = message(db, 100);
         const DbcMessage& inherits = message(db, 200);
         // The message's own 100 wins over the default of 10.
         EXPECT_EQ(DbcMessage::cycleTimeMs(own), 100);
         // An own value of 0 is still a value and must not fall through to the default, which
         // would be 3.
         EXPECT_EQ(DbcMessage::sendType(own), 0);
         // Defaults are applied per attribute: this message has two values of its own and still
         // inherits the start delay.
         EXPECT_EQ(DbcMessage::startDelayMs(own), 25);
         EXPECT_EQ(DbcMessage::sendType(inherits), 3) << "the ENUM default text counts by its index";
         // Nothing is set for message 200, so its three timing values come from the BA_DEF_DEF_
         // statements.
         EXPECT_EQ(DbcMessage::cycleTimeMs(inherits), 10);
         EXPECT_TRUE(inherits.attributes.empty()) << "defaults are no values of the message";
         const DbcMessage copy = inherits;
         EXPECT_EQ(DbcMessage::cycleTimeMs(copy), 10) << "a copy keeps the defaults";
     }},
    {"FrameFormatWithoutEnumDefinition",
     withStatements(QStringLiteral("BA_DEF_ BO_ \"VFrameFormat\" INT 0 15;\nBA_ \"VFrameFormat\" BO_ 100 1;\n")), true,
     {{W, "VFrameFormat attribute not found or not an ENUM type in message 100"}}, {},
     [](const DbcDatabase& db) { EXPECT_FALSE(message(db, 100).extended); }},
    {"BitRateSwitchOwnValueWinsInBothDirections",
     DbcTest::head() + QStringLiteral("BO_ 1 A: 8 ECU1\n") + kSpeed + QStringLiteral("BO_ 2 B: 8 ECU1\n") + kSpeed +
         QStringLiteral("BO_ 3 C: 8 ECU1\n") + kSpeed + QStringLiteral("BO_ 4 D: 8 ECU1\n") + kSpeed +
         QStringLiteral("BO_ 5 E: 8 ECU1\n") + kSpeed + kFrameFormat +
         QStringLiteral("BA_DEF_DEF_ \"CANFD_BRS\" \"1\";\n"
                        "BA_ \"VFrameFormat\" BO_ 1 4;\n"                                // default decides: on
                        "BA_ \"CANFD_BRS\" BO_ 2 0;\nBA_ \"VFrameFormat\" BO_ 2 4;\n"    // own 0 before: off
                        "BA_ \"VFrameFormat\" BO_ 3 5;\nBA_ \"CANFD_BRS\" BO_ 3 0;\n"    // own 0 after: off
                        "BA_ \"VFrameFormat\" BO_ 4 0;\nBA_ \"CANFD_BRS\" BO_ 4 1;\n"    // not FD: off
                        "BA_ \"CANFD_BRS\" BO_ 5 1;\n"),                                 // no frame format: unchanged
     true, {}, {},
     [](const DbcDatabase& db) {
         EXPECT_TRUE(message(db, 1).canFd);
         // Frame format 4 makes the message CAN FD, and as it has no CANFD_BRS value of its own,
         // the default "1" turns the switch on.
         EXPECT_TRUE(message(db, 1).brs);
         // The own 0 comes before the frame format here and after it in message 3. Both must end
         // the same, so the result may not depend on which statement is read first.
         EXPECT_FALSE(message(db, 2).brs);
         EXPECT_TRUE(message(db, 3).canFd);
         EXPECT_TRUE(message(db, 3).extended);
         EXPECT_FALSE(message(db, 3).brs);
         // An own 1 has no effect on a message whose frame format is classic CAN.
         EXPECT_FALSE(message(db, 4).brs);
         // Without a frame format and with only 8 bytes nothing makes this message CAN FD, so its
         // own 1 does not count either.
         EXPECT_FALSE(message(db, 5).canFd);
         EXPECT_FALSE(message(db, 5).brs);
     }},
    {"BitRateSwitchOwnOneOverDefaultZero",
     withStatements(kFrameFormat + QStringLiteral("BA_DEF_DEF_ \"CANFD_BRS\" \"0\";\nBA_ \"VFrameFormat\" BO_ 100 4;\nBA_ \"CANFD_BRS\" BO_ 100 1;\n")),
     true, {}, {}, [](const DbcDatabase& db) { EXPECT_TRUE(message(db, 100).brs); }},
    {"AttributeValues",
     withStatements(QStringLiteral("BA_ \"NetAttr\" 5;\nBA_ \"EvAttr\" EV_ Env 3;\nBA_ \"NodeAttr\" BU_ ECU2 7;\nBA_ \"NodeAttr\" BU_ Ghost 7;\n"
                                   "BA_ \"MsgText\" BO_ 100 \"a b\";\nBA_ \"GenMsgCycleTime\" BO_ 2147484672 50;\nBA_ \"X\" BO_ 5;\n"
                                   "BA_ \"Y\" BO_ 999 1;\nBA_ \"Z\" SG_ 100 5;\nBA_ \"SigAttr\" SG_ 100 Speed 9;\nBA_ \"SigAttr\" SG_ 100 Nope 9;\n")),
     true,
     {{W, "Message attribute X for message 5 has no value, not kept: BA_ \"X\" BO_ 5;"},
      {W, "Message not found for attribute value: 999"},
      {W, "Missing message ID or signal name for signal attribute: Z"},
      {W, "Signal Nope not found in message 100 for attribute value SigAttr"},
      {W, "Node Ghost not found for attribute value NodeAttr"}},
     {},
     [](const DbcDatabase& db) {
         // NetAttr and EvAttr. The latter names an environment variable, for which there is no
         // object in the database, so the whole rest of the statement is kept as the text of a
         // network attribute.
         ASSERT_EQ(db.networkAttributes.size(), 2u);
         EXPECT_EQ(db.networkAttributes[1].value, QStringLiteral("EV_ Env 3"));
         EXPECT_EQ(db.nodes[1].attributes.size(), 1u);
         const DbcMessage& engine = message(db, 100);
         // Only MsgText. Attribute Z lacks its signal name, so it is reported and may not slip in
         // as a value of the message.
         ASSERT_EQ(engine.attributes.size(), 1u);
         EXPECT_EQ(engine.attributes[0].value, QStringLiteral("a b")) << "quoted values keep their blanks";
         EXPECT_EQ(message(db, 1024).attributes[0].value, QStringLiteral("50"));
         EXPECT_EQ(engine.signalList[0].attributes[0].value, QStringLiteral("9"));
     }},
    {"StartValues",
     withStatements(QStringLiteral("BA_ \"GenSigStartValue\" SG_ 100 Small 250;\nBA_ \"GenSigStartValue\" SG_ 100 Speed 12.9;\n"
                                   "BA_ \"GenSigStartValue\" SG_ 100 Signed -5;\nBA_ \"GenSigStartValue\" SG_ 2147484672 E 256;\n"
                                   "BA_ \"GenSigStartValue\" SG_ 2147484672 E abc;\n")),
     true,
     {{W, "Signal E start value 256 exceeds valid range for bit width 8 (allowed: 0 ~ 255)"},
      {W, "Signal E start value is not a valid number: abc"}},
     {},
     [](const DbcDatabase& db) {
         const DbcMessage& engine = message(db, 100);
         // The fraction is cut off, not rounded: 12.9 gives 12. The number is a raw value, so the
         // factor 0.1 of Speed is not applied.
         EXPECT_EQ(engine.signalList[0].rawValue, 12u);
         EXPECT_EQ(engine.signalList[1].rawValue, 250u);
         // The sign is carried through all 64 bits, although the signal has only 8; the expected
         // value is therefore not 251.
         EXPECT_EQ(engine.signalList[2].rawValue, uint64_t(-5));
         // 256 is one more than 8 bits can hold and abc is no number, so the raw value keeps its
         // initial 0.
         EXPECT_EQ(message(db, 1024).signalList[0].rawValue, 0u);
         // A refused start value is still an attribute of the file: both statements are kept, even
         // with the same name.
         EXPECT_EQ(message(db, 1024).signalList[0].attributes.size(), 2u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Attributes, DbcParserRules, ::testing::ValuesIn(kAttributeCases), caseName);

// ------------------------------------------------------------ value tables, value types, multiplexing

const ParseCase kValueCases[] = {
    {"ValueTables",
     DbcTest::head() + QStringLiteral("VAL_TABLE_ States 0 \"Off\" 1 \"On\" ;\nVAL_TABLE_ States 0 \"x\" ;\nVAL_TABLE_ Empty ;\n") + kTwoMessages,
     true,
     {{E, "Duplicate value table name: States"},
      {W, "inline.dbc:12: Value table States is defined twice; the second one is not kept"},
      {W, "inline.dbc:13: Value table Empty has no value description that can be read, not kept"}},
     {},
     [](const DbcDatabase& db) {
         ASSERT_EQ(db.valueTables.size(), 1u);
         // Two entries show that the first definition of States stayed; the second one has a
         // single entry.
         EXPECT_EQ(db.valueTables[0].entries.size(), 2);
     }},
    {"ValueDescriptions",
     withStatements(QStringLiteral("VAL_ 100 Small 0 \"Off\" 1 \"On\" 1 \"Active\" ;\nVAL_ Mode 0 \"Off\" ;\n"
                                   "VAL_ 100 Signed -1 \"Error\" 4294967294 \"Minus two\"\n 3 \"Three\"\n 4294967296 \"Beyond\" ;\n"
                                   "VAL_ 100 Nope 1 \"x\" ;\nVAL_ 100 Speed junk ;\n")),
     true,
     {{W, "Signal Nope not found in message 100 for its value descriptions, not kept"},
      {W, "Value descriptions of signal Speed in message 100 cannot be read, not kept: VAL_ 100 Speed junk;"}},
     {},
     [](const DbcDatabase& db) {
         const DbcMessage& engine = message(db, 100);
         // Number 1 is described twice, and the later text replaces the earlier one.
         EXPECT_EQ(engine.signalList[1].valueDescriptions, (QMap<int32_t, QString>{{0, "Off"}, {1, "Active"}}));
         // The keys are signed 32-bit numbers. Some files write negative ones as unsigned:
         // 4294967294 - 4294967296 = -2.
         EXPECT_EQ(engine.signalList[2].valueDescriptions,
                   (QMap<int32_t, QString>{{-1, "Error"}, {-2, "Minus two"}, {3, "Three"}, {0, "Beyond"}}))
             << "a number beyond 32 bits reads as 0";
         // A VAL_ statement with a name where the message identifier should be is kept as a value
         // table.
         ASSERT_EQ(db.valueTables.size(), 1u);
         EXPECT_EQ(db.valueTables[0].name, QStringLiteral("Mode"));
     }},
    {"SignalValueTypes",
     DbcTest::head() + QStringLiteral("BO_ 100 Engine: 8 ECU1\n SG_ F32 : 0|32@1- (2,3) [0|10] \"\" ECU2\n"
                                      " SG_ F16 : 32|16@1- (2,3) [0|10] \"\" ECU2\n SG_ D : 0|64@1- (1,0) [0|10] \"\" ECU2\n\n"
                                      "SIG_VALTYPE_ 100 F32 : 1;\nSIG_VALTYPE_ 100 F16 : 1;\nSIG_VALTYPE_ 100 D : 2;\n"
                                      "SIG_VALTYPE_ 100 F32 : 3;\nSIG_VALTYPE_ 100 F32 : 256;\nSIG_VALTYPE_ 100 F32 1;\n"),
     true,
     {{W, "Float signal F16 has non-standard size 16 (expected 32)"},
      {E, "Invalid signal value type 3 for signal F32 in message 100"},
      {W, "Invalid signal value type 256 for signal F32 in message 100, not kept"},
      {W, "Signal value type statement not understood, not kept: SIG_VALTYPE_ 100 F32 1;"}},
     {},
     [](const DbcDatabase& db) {
         // The statements that count are the first three. Type 3, type 256 and the line without a
         // colon leave no entry, so F32 also keeps the type it was given first.
         EXPECT_EQ(db.signalValueTypes.size(), 3u) << "type 256 is refused, not read as 0";
         const auto& list = message(db, 100).signalList;
         // The type changes; the scaling and range stay as written.
         EXPECT_EQ(list[0].valueType, 1);
         EXPECT_EQ(list[0].factor, 2);
         EXPECT_EQ(list[0].offset, 3);
         EXPECT_EQ(list[0].maximum, 10);
         // The type is taken over although a float should have 32 bits; the unusual width costs
         // only a warning.
         EXPECT_EQ(list[1].valueType, 1);
         EXPECT_EQ(list[1].maximum, 10);
         EXPECT_EQ(list[2].valueType, 2);
         EXPECT_EQ(list[2].minimum, 0);
     }},
    {"MultiplexValues",
     withStatements(QStringLiteral("SG_MUL_VAL_ 100 Small Speed 3-3, 5-6;\nSG_MUL_VAL_ 100 Signed Speed 6-5;\n"
                                   "SG_MUL_VAL_ 999 Small Speed 1-1;\nSG_MUL_VAL_ 100 Small Speed none;\n")),
     true,
     {{W, "Switch value range 6-5 of signal Signed (switch Speed, message 100) cannot be read; the entry is not kept"},
      {W, "Message 999 not found for the switch values of signal Small"},
      {W, "Switch value range none of signal Small (switch Speed, message 100) cannot be read; the entry is not kept"}},
     {},
     [](const DbcDatabase& db) {
         const auto& list = message(db, 100).signalList;
         // The SG_ line of Small has no multiplexing word, so it is the SG_MUL_VAL_ statement that
         // makes it a multiplexed signal.
         EXPECT_TRUE(list[1].isMultiplexed);
         // There is room for one switch value in the signal, and it gets the start of the first
         // range. The full text "3-3, 5-6" is kept in the separate list.
         EXPECT_EQ(list[1].muxValue, 3);
         // The range 6-5 runs backwards. A refused entry must not leave the signal half changed.
         EXPECT_FALSE(list[2].isMultiplexed);
         // The entry of Small and the one for the unknown message 999: that one only causes a
         // warning, while the two unreadable ranges are dropped.
         ASSERT_EQ(db.signalMultiplexValues.size(), 2u);
         EXPECT_EQ(db.signalMultiplexValues[0].rangesText, QStringLiteral("3-3, 5-6"));
     }},
    {"Statistics",
     DbcTest::head(QStringLiteral("B_ecu a_ecu")) + QStringLiteral("BO_ 100 Engine: 8 B_ecu\n") + kSpeed, true,
     {{D, "DBC Parsing Statistics:"}, {D, "  Node names: a_ecu, B_ecu"}, {D, "- Total Signals: 1"}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Values, DbcParserRules, ::testing::ValuesIn(kValueCases), caseName);

} // namespace

// ------------------------------------------------------------ file-level behaviour

TEST(DbcParserFile, MissingFileAndReloadAndEncoding) {
    QTemporaryDir dir;
    HxTest::LogCapture logs;
    // One parser serves each load in this test, so whatever a load does not clear would show up in
    // the next one.
    DbcParser parser;
    EXPECT_FALSE(parser.load(dir.filePath(QStringLiteral("none.dbc")), QString()));
    EXPECT_TRUE(logs.contains("Failed to open DBC file:", 3));

    // cp1252 bytes in a comment, read with the named codec; then a second load
    // on the same parser keeps nothing of the first.
    const QString path = dir.filePath(QStringLiteral("a.dbc"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((DbcTest::head() + QStringLiteral("BO_ 100 Engine: 8 ECU1\n") + kSpeed).toLatin1());
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the escape. The byte B0 alone is no valid UTF-8, so only the named codec can give the degree
    // sign.
    file.write("CM_ BO_ 100 \"Temp \xB0" "C\";\r\n");
    // Closing writes out what the file object still buffers; the parser opens the same path on its
    // own.
    file.close();
    ASSERT_TRUE(parser.load(path, QStringLiteral("windows-1252")));
    EXPECT_EQ(parser.database().messages[0].comment, QStringLiteral("Temp \u00B0C"));
    EXPECT_TRUE(logs.contains("Loading DBC file: " + path.toStdString() + ", encoding: windows-1252", 1));
    EXPECT_TRUE(logs.contains("Successfully parsed DBC file: " + path.toStdString(), 1));

    const QString second = dir.filePath(QStringLiteral("b.dbc"));
    QFile other(second);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("\xEF\xBB\xBF"); // byte-order mark: UTF-8 whatever the name says
    other.write((QStringLiteral("VERSION \"2\"\nBU_: X\nBO_ 7 Only: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\u00B5s\" X\n")).toUtf8());
    other.close();
    // The codec passed in contradicts the byte-order mark. If it were used, the two UTF-8 bytes of
    // the micro sign would turn into two characters in the unit below.
    ASSERT_TRUE(parser.load(second, QStringLiteral("windows-1252")));
    const DbcDatabase& db = parser.database();
    EXPECT_EQ(db.version, QStringLiteral("2"));
    ASSERT_EQ(db.messages.size(), 1u);
    EXPECT_EQ(db.messages[0].signalList[0].unit, QStringLiteral("\u00B5s"));
    // ECU1 and ECU2 of the first file are gone, and only X is left.
    EXPECT_EQ(db.nodes.size(), 1u);
    // The lookup must be emptied along with the messages, or identifier 100 would still lead
    // somewhere.
    EXPECT_EQ(db.findMessage(100), nullptr);
}

// A file is decoded in pieces into the room the thread's last load left: it
// reads as the same bytes decoded at once, whatever stands at the pieces'
// ends (characters of every length, runs of them longer than a piece, bytes
// no character begins, a sequence cut by the file's end), and a shorter file
// after a longer one keeps nothing of it.
TEST(DbcParserFile, AFileReadsAsItsBytesDecodedAtOnce) {
    // One round is 21 bytes: characters of one to four bytes, then an unfinished sequence and
    // bytes that are invalid where they stand. The literals are split so that the letters behind
    // an escape are not read as more hexadecimal digits.
    QByteArray odd;
    for (int i = 0; i < 40; ++i)
        odd += QByteArray("a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x9A\x97" "\xE2\x82" "d\x80\xFF\xC3" " e ");
    const QByteArray longRun = QString(30000, QChar(0x00E9)).toUtf8(); // 60000 bytes, none ASCII
    // Builds a file with one comment per message, so that a difference in decoding shows up as a
    // differing comment.
    const auto fileOf = [&](int messages, bool byteOrderMark) {
        QByteArray bytes = (byteOrderMark ? "\xEF\xBB\xBF" : "") + DbcTest::head().toUtf8();
        for (int i = 1; i <= messages; ++i) {
            // arg() replaces both places marked %1, so message 5 is named M5.
            bytes += QStringLiteral("BO_ %1 M%1: 8 ECU1\n").arg(i).toUtf8() + kSpeed.toUtf8();
            // Messages 3, 10, 17 and so on get the long run, so even the file of 3 messages has
            // one. The others get a piece of the 840 bytes whose length varies with i, 37 for the
            // first and 74 for the second, so the text breaks off at varying places, also inside a
            // character.
            bytes += "CM_ BO_ " + QByteArray::number(i) + " \"" + (i % 7 == 3 ? longRun : odd.left(i * 37 % odd.size()))
                + "\";\n";
        }
        // Ends in an open comment and the first two bytes of a four-byte character, so the decoder
        // still holds an unfinished sequence when the data runs out.
        return bytes + "CM_ \"cut \xF0\x9F";
    };
    QTemporaryDir dir;
    // The number of warnings is added as a last entry. Their texts are left out of the comparison
    // because they name the file, and the reference text is loaded without a name.
    const auto comments = [](const DbcParser& parser) {
        QStringList found;
        for (const DbcMessage& message : parser.database().messages)
            found << message.comment;
        return found << QString::number(parser.warnings().size());
    };
    // In UTF-8 a character can be split between two pieces. In ISO-8859-1 each byte is a
    // character, so the same bytes give another text without such splits.
    for (const char* encoding : {"UTF-8", "ISO-8859-1"}) {
        for (const int messages : {200, 3}) {
            // The mark is written only for UTF-8, because it makes the parser read the file as
            // UTF-8 whatever encoding is named.
            const bool utf8 = qstrcmp(encoding, "UTF-8") == 0;
            const QByteArray bytes = fileOf(messages, utf8);
            const QString path = dir.filePath(QStringLiteral("pieces.dbc"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            file.close();
            QTextCodec* codec = QTextCodec::codecForName(encoding);
            // The reference: the codec sees the bytes in one call, so no piece boundary can
            // influence the result.
            QString atOnce = codec->toUnicode(bytes);
            // The mark is no part of the text, and loadText() is to get the text without it,
            // whether or not the codec has already dropped it.
            if (atOnce.startsWith(QChar(0xFEFF)))
                atOnce.remove(0, 1);
            DbcParser expected;
            ASSERT_TRUE(expected.loadText(atOnce));
            DbcParser parser;
            ASSERT_TRUE(parser.load(path, QString::fromLatin1(encoding)));
            // Checked first, so that a load that lost messages stops here instead of printing two
            // very long lists.
            ASSERT_EQ(parser.database().messages.size(), size_t(messages));
            EXPECT_EQ(comments(parser), comments(expected)) << encoding << " " << messages;
        }
    }
}

// The reason a load failed and what it skipped are values the caller can
// show; each names file, line and object, and the log carries the same line.
TEST(DbcParserFile, ErrorsAndWarningsAreValues) {
    HxTest::LogCapture logs;
    DbcParser parser;
    // 65 is one byte over the limit. The only message is skipped, which leaves none and makes the
    // whole load fail: one warning and one error from the same cause.
    EXPECT_FALSE(parser.loadText(DbcTest::head() + QStringLiteral("BO_ 100 Big: 65 ECU1\n") + kSpeed,
                                 QStringLiteral("big.dbc")));
    // The file name is put in front without a line number, as the missing message has no place in
    // the file.
    EXPECT_EQ(parser.errorString(), QStringLiteral("big.dbc: Message not found in dbc file: big.dbc"));
    ASSERT_EQ(parser.warnings().size(), 1);
    const Common::DbcDiagnostic& skipped = parser.warnings().at(0);
    EXPECT_EQ(skipped.file, QStringLiteral("big.dbc"));
    EXPECT_EQ(skipped.line, 11);
    EXPECT_EQ(skipped.object, QStringLiteral("Big"));
    EXPECT_EQ(skipped.toString(), QStringLiteral("big.dbc:11: Invalid message size 65 for message Big (100), message skipped"));
    // The skipped message is logged as an error, level 3, although the parser keeps it among its
    // warnings. The error of the load is reserved for what made it fail.
    EXPECT_TRUE(logs.contains(skipped.toString().toStdString(), 3));
    EXPECT_TRUE(logs.contains(parser.errorString().toStdString(), 3));

    // A later load starts afresh; a signal statement is placed on its line.
    ASSERT_TRUE(parser.loadText(DbcTest::head() + QStringLiteral("BO_ 100 Engine: 8 ECU1\n") + kSpeed
                                    + QStringLiteral(" SG_ Wide : 0|65@1+ (1,0) [0|0] \"\" ECU2\n"),
                                QStringLiteral("wide.dbc")));
    EXPECT_TRUE(parser.error().isEmpty());
    EXPECT_TRUE(parser.errorString().isEmpty());
    ASSERT_EQ(parser.warnings().size(), 1);
    EXPECT_EQ(parser.warnings().at(0).line, 13);
    EXPECT_EQ(parser.warnings().at(0).object, QStringLiteral("Wide"));

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.dbc"));
    EXPECT_FALSE(parser.load(missing, QString()));
    // The reason names the system's text beside its number.
    EXPECT_EQ(parser.error().text,
              QStringLiteral("Failed to open DBC file: ") + missing + QStringLiteral(": No such file or directory (2)"));
    // The warning about Wide belonged to the load before. It has to be gone even though this load
    // stopped before reading anything.
    EXPECT_TRUE(parser.warnings().isEmpty());
}

TEST(DbcParserFile, KeptWarningsAreBoundedTheLogHasThemAll) {
    // The level applies to the whole process, so it is remembered here and set back right after
    // the load, before an assertion can leave the test.
    const int previousLevel = Common::logLevel();
    Common::setLogLevel(Common::LogNone); // ten thousand expected complaints
    QString text = DbcTest::head() + QStringLiteral("BO_ 100 Engine: 8 ECU1\n") + kSpeed;
    for (int i = 0; i < 10005; ++i)
        text += QStringLiteral(" SG_ NoColon%1\n").arg(i);
    DbcParser parser;
    // Ten thousand unreadable signal lines are skipped one by one; they do not make the load fail.
    EXPECT_TRUE(parser.loadText(text, QStringLiteral("noisy.dbc")));
    Common::setLogLevel(previousLevel);
    // The first 10000 warnings are kept, and one closing entry says that more followed. The
    // remaining five are not kept as values.
    ASSERT_EQ(parser.warnings().size(), 10001);
    EXPECT_EQ(parser.warnings().at(9999).line, 12 + 10000);
    EXPECT_EQ(parser.warnings().last().text, QStringLiteral("Further warnings are only in the log"));
    EXPECT_EQ(parser.database().messages.at(0).signalList.size(), 1u);
}

TEST(DbcParserFile, HugeFileIsRefusedBeforeItIsRead) {
    HxTest::LogCapture logs;
    DbcParser parser;
    QTemporaryDir dir;
    const QString sparse = dir.filePath(QStringLiteral("huge.dbc"));
    QFile file(sparse);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte more than 64 MiB, so this is the smallest file that goes over that size.
    ASSERT_TRUE(file.resize((qint64(64) << 20) + 1)); // sparse: takes no disk space
    file.close();
    EXPECT_FALSE(parser.load(sparse, QString()));
    // A file of zero bytes holds no message and would fail to load in any case. Only this line
    // shows that the size was the reason.
    EXPECT_TRUE(logs.contains("DBC file is too large: " + sparse.toStdString(), 3));
}

TEST(DbcParserFile, SortByStartBitIsStableAndKeepsLookupsValid) {
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head() + QStringLiteral("BO_ 100 M: 8 ECU1\n"
                                                                 " SG_ A : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                                 " SG_ B : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                                 " SG_ C : 8|8@1+ (1,0) [0|0] \"\" ECU2\n")));
    // A and C both start at bit 8, so they must keep their order from the file behind B, which
    // starts at 0.
    parser.sortSignalsByStartBit();
    const auto& list = parser.database().messages[0].signalList;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, QStringLiteral("B"));
    EXPECT_EQ(list[1].name, QStringLiteral("A"));
    EXPECT_EQ(list[2].name, QStringLiteral("C"));
    // B moved from index 1 to index 0. The lookup by name has to lead to the new place, as the old
    // one now holds A.
    EXPECT_EQ(parser.database().findSignal(100, QStringLiteral("B")), &list[0]);
}

// The section parsers are public: given a text of their own outside a load,
// they scan that text, a message's body and its stray signal lines included.
TEST(DbcParserFile, SectionParsersReadATextGivenOutsideALoad) {
    DbcParser parser;
    const QString text = QStringLiteral("BU_: ECU1 ECU2\n"
                                        "BO_ 100 M: 8 ECU1\n"
                                        " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                        "CM_ BO_ 100 \"c\";\n"
                                        " SG_ B : 8|8@1+ (1,0) [0|0] \"\" ECU2\n");
    // The nodes come first because reading the messages compares transmitters and receivers with
    // them.
    ASSERT_TRUE(parser.parseNodes(text));
    ASSERT_TRUE(parser.parseMessages(text));
    ASSERT_EQ(parser.database().messages.size(), 1u);
    const auto& list = parser.database().messages[0].signalList;
    // The CM_ statement ends the body of M, yet the signal line behind it is still given to M, the
    // last message opened.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, QStringLiteral("A"));
    EXPECT_EQ(list[1].name, QStringLiteral("B")) << "the stray line after the comment";
}

// Parsers share only constant patterns, so loads on several threads at once
// (the manager's loader beside the collector) give the same databases.
TEST(DbcParserFile, ParsersOnSeveralThreadsAgree) {
    const QString path = HxTest::testDataPath(QStringLiteral("dbc/ford_lincoln_base_pt.dbc"));
    // Each call has a parser of its own, so the threads share only the path, which they read. A
    // failed load gives an empty list, which cannot equal the reference.
    const auto summary = [&] {
        DbcParser parser;
        if (!parser.load(path, QStringLiteral("UTF-8")))
            return std::vector<double>();
        // Six numbers per signal in one flat list, so that a single comparison covers order, count
        // and values.
        std::vector<double> values;
        for (const DbcMessage& message : parser.database().messages)
            for (const DbcSignal& signal : message.signalList)
                values.insert(values.end(), {double(message.id), double(signal.startBit), double(signal.size),
                                             signal.factor, signal.offset, double(signal.rawValue)});
        return values;
    };
    const int previousLevel = Common::logLevel();
    // Lowers the output to errors for the whole process. It is set before the threads start and
    // restored after they have ended, so no thread runs while it changes.
    Common::setLogLevel(Common::LogError);
    const std::vector<double> expected = summary();
    // Without this check, loads that failed on every side would agree with each other and the test
    // would pass.
    ASSERT_FALSE(expected.empty());
    // Gets its full size before the threads start. Each thread writes to its own element through a
    // reference, which would dangle if the vector grew meanwhile.
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&summary, &result] { result = summary(); });
    // Joining comes before the results are read, and it is needed in any case: destroying a
    // std::thread that is still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    Common::setLogLevel(previousLevel);
    // The numbers are compared exactly, without a tolerance: the same text read by the same steps
    // must give the same doubles on each thread.
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}
