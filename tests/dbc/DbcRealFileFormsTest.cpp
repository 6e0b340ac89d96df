// Forms seen in real files that the reader lost or misread (issue 25): each
// as a small inline file, read with the warning that names it, and, where
// the form can be written, written and read back to the same model.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <QTemporaryDir>
#include <functional>

#include "DbcTestUtil.h"
#include "dbc/DbcMerger.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcWriter.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcDiagnostic;
using Common::DbcParser;
using DbcTest::allWarnings;
using DbcTest::messageNamed;
using DbcTest::signalNamed;

namespace {

// The warnings whose text contains `part`.
std::vector<DbcDiagnostic> warningsWith(const DbcParser& parser, const QString& part) {
    // Matches come back in the parser's own order, which lets callers check named[0], invalid[3]
    // and the like by position. An empty result is not a failure here, so a caller asserts the
    // size before it indexes.
    std::vector<DbcDiagnostic> found;
    for (const DbcDiagnostic& warning : parser.warnings())
        if (warning.text.contains(part))
            found.push_back(warning);
    return found;
}

// Writes the parser's database and reads the text back into `reread`.
QString writeAndReadBack(const DbcParser& parser, DbcParser& reread) {
    // Generating comes before the error check because error() reports on the last generate() or
    // save. The checks are EXPECT, not ASSERT, since the function returns a value and gtest's
    // fatal assertions need a void function. So a failed write does not end the calling test, and
    // the text is still loaded and returned.
    const DbcWriter writer(parser.database());
    const QString text = writer.generate();
    EXPECT_FALSE(text.isEmpty()) << writer.error().toStdString();
    EXPECT_TRUE(writer.error().isEmpty());
    EXPECT_TRUE(reread.loadText(text, QStringLiteral("written.dbc"))) << reread.errorString().toStdString();
    // The text goes back to callers that check the spelling on disk as well as the model, for
    // example that a bare "m" has become "M".
    return text;
}

// Reads `text` with no warning and checks it with `expectWhole`, then the
// same for what the writer makes of it, read back.
void expectReadCleanlyAndBack(const QString& text, const QString& sourceName,
                              const std::function<void(const DbcParser&)>& expectWhole) {
    // expectWhole runs twice, once on the parser that read the given text and once on the one that
    // read the writer's output. It may therefore check only the model. Line numbers or the layout
    // of the source would differ between the two passes. A fatal assertion inside the callback
    // ends that one call, and the steps after it still run.
    HxTest::LogCapture quiet;
    DbcParser parser;
    EXPECT_TRUE(parser.loadText(text, sourceName));
    EXPECT_TRUE(parser.warnings().isEmpty()) << allWarnings(parser);
    expectWhole(parser);

    // A fresh parser is used, so nothing left from the first read can stand in for something the
    // writer dropped.
    DbcParser reread;
    writeAndReadBack(parser, reread);
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    expectWhole(reread);
}

} // namespace

// ------------------------------------------------------------ 1: a bare "m" on a switch

// The example of the issue, as written: the switch of an extended
// multiplexing message written with a bare "m".
const QString kBareSwitch = QStringLiteral(
    "BO_ 648 Motor_2: 8 ECU\n"
    " SG_ Mp_Code m : 6|2@1+ (1,0) [0|3] \"\" ECU\n"
    " SG_ Code0 m0 : 0|6@1+ (1,0) [0|63] \"\" ECU\n"
    " SG_ Code1 m1 : 0|6@1+ (1,0) [0|63] \"\" ECU\n"
    "SG_MUL_VAL_ 648 Code0 Mp_Code 0-0;\n"
    "SG_MUL_VAL_ 648 Code1 Mp_Code 1-1;\n");

// A bare "m" is neither the switch "M" nor a selected "m<n>", so the signal line alone does not
// say what Mp_Code is. The role comes from the SG_MUL_VAL_ lines, which name Mp_Code as the switch
// of Code0 and Code1. The test follows that decision through the model, the warning, a decoded
// frame and the written file.
TEST(DbcRealFileForms, BareSwitchWordThatSgMulValNamesIsKeptAsTheSwitch) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head(QStringLiteral("ECU")) + kBareSwitch, QStringLiteral("motor.dbc")));
    const DbcMessage& motor = messageNamed(parser.database(), "Motor_2");
    // The size is asserted before the signals are looked up by name, so a dropped switch line
    // stops the test here with a clear reason.
    ASSERT_EQ(motor.signalList.size(), 3u) << "no signal is dropped";
    const DbcSignal& code = signalNamed(motor, "Mp_Code");
    // The two flags are independent. A signal may be a switch and be selected itself, so being
    // read as the switch must not also leave Mp_Code marked as selected by some value.
    EXPECT_TRUE(code.isMultiplexor);
    EXPECT_FALSE(code.isMultiplexed);
    EXPECT_EQ(signalNamed(motor, "Code0").muxValue, 0);
    EXPECT_EQ(signalNamed(motor, "Code1").muxValue, 1);

    const auto named = warningsWith(parser, QStringLiteral("multiplexing word m without a switch value"));
    ASSERT_EQ(named.size(), 1u) << allWarnings(parser);
    EXPECT_EQ(named[0].object, QStringLiteral("Mp_Code"));
    EXPECT_EQ(named[0].line, 12);
    EXPECT_TRUE(named[0].text.endsWith(QLatin1String("read as the switch that SG_MUL_VAL_ names")))
        << named[0].text.toStdString();

    // Switch 1 selects Code1: the switch's raw value reads as written.
    DbcMessage copy = motor;
    // 0x40 | 5 is 0x45, in bits 0100 0101. The switch is two bits from bit 6, giving 01, which is
    // 1. The code signals are six bits from bit 0, giving 000101, which is 5. Decoding fills the
    // raw values into the message it is handed, hence the copy of the const one.
    const uint8_t frame[8] = {0x40 | 5, 0, 0, 0, 0, 0, 0, 0};
    // Zero is the success result of decode. The raw values checked below mean nothing without it,
    // so this one is fatal.
    ASSERT_EQ(DbcMessage::decode(frame, 8, copy), 0);
    EXPECT_EQ(signalNamed(copy, "Mp_Code").rawValue, 1u);
    EXPECT_EQ(signalNamed(copy, "Code1").rawValue, 5u);

    // Written as "M", the switch every tool reads; the SG_MUL_VAL_ lines
    // name a signal that exists.
    DbcParser reread;
    const QString text = writeAndReadBack(parser, reread);
    // The writer does not repeat the bare "m". If it did, the reread would meet the same form and
    // give the same warning, and the check for no warnings below would fail.
    EXPECT_TRUE(text.contains(QStringLiteral(" SG_ Mp_Code M : 6|2@1+"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("SG_MUL_VAL_ 648 Code1 Mp_Code 1-1;"))) << text.toStdString();
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    // The role must now come through the written "M" as well as the SG_MUL_VAL_ lines, so the same
    // flags and switch value are checked again on the model that was read back.
    const DbcMessage& back = messageNamed(reread.database(), "Motor_2");
    ASSERT_EQ(back.signalList.size(), 3u);
    EXPECT_TRUE(signalNamed(back, "Mp_Code").isMultiplexor);
    EXPECT_FALSE(signalNamed(back, "Mp_Code").isMultiplexed);
    EXPECT_EQ(signalNamed(back, "Code1").muxValue, 1);
}

// ------------------------------------------------------------ 2: blanks inside the layout

TEST(DbcRealFileForms, BlanksAndTabsBetweenEveryTokenOfASignal) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    // Each signal puts its blanks in another place: A between nearly all tokens, B around the bar,
    // C around the "@", D between the byte order and the sign. E uses tabs throughout and also
    // differs in byte order, sign, factor, offset and unit, so a token taken from the wrong place
    // shows up in its values.
    ASSERT_TRUE(parser.loadText(
        DbcTest::head() + QStringLiteral("BO_ 100 Spaced: 8 ECU1\n"
                                         " SG_ A : 0 | 8 @ 1 + ( 1 , 0 ) [ 0 | 255 ] \"\" ECU2\n"
                                         " SG_ B : 8 | 8@1+ (1,0) [0|255] \"\" ECU2\n"
                                         " SG_ C : 16|8 @ 1+ (1,0) [0|255] \"\" ECU2\n"
                                         " SG_ D : 24|8@1 + (1,0) [0|255] \"\" ECU2\n"
                                         " SG_\tE\t:\t39\t|\t16\t@\t0\t-\t(\t0.5\t,\t-10\t)\t[\t-100\t|\t100\t]\t\"V\"\tECU2\n"),
        QStringLiteral("spaced.dbc")));
    EXPECT_TRUE(parser.warnings().isEmpty()) << allWarnings(parser);
    const DbcMessage& spaced = messageNamed(parser.database(), "Spaced");
    // Asserted first, because a layout the reader does not accept would show as a missing signal
    // rather than as a wrong field.
    ASSERT_EQ(spaced.signalList.size(), 5u) << "all five signals are read";
    const char* names[] = {"A", "B", "C", "D"};
    // A to D lie one byte apart, so the start bit is 8 * i: 0, 8, 16 and 24. Apart from name and
    // position they are alike, and one set of checks serves all four spellings.
    for (int i = 0; i < 4; ++i) {
        const DbcSignal& s = signalNamed(spaced, names[i]);
        EXPECT_EQ(s.startBit, 8 * i) << names[i];
        EXPECT_EQ(s.size, 8) << names[i];
        EXPECT_FALSE(s.bigEndian) << names[i];
        EXPECT_FALSE(s.isSigned) << names[i];
        EXPECT_EQ(s.factor, 1) << names[i];
        EXPECT_EQ(s.maximum, 255) << names[i];
    }
    // In "39|16@0-" the 0 means big-endian and the minus means signed. Start bit 39 is then the
    // most significant bit of byte 4 (4 * 8 + 7), and the sixteen bits run through bytes 4 and 5.
    const DbcSignal& e = signalNamed(spaced, "E");
    EXPECT_EQ(e.startBit, 39);
    EXPECT_EQ(e.size, 16);
    EXPECT_TRUE(e.bigEndian);
    EXPECT_TRUE(e.isSigned);
    EXPECT_EQ(e.factor, 0.5);
    EXPECT_EQ(e.offset, -10);
    EXPECT_EQ(e.minimum, -100);
    EXPECT_EQ(e.maximum, 100);
    EXPECT_EQ(e.unit, QStringLiteral("V"));
    EXPECT_EQ(e.receivers, QStringList{QStringLiteral("ECU2")});

    // Their values.
    DbcMessage copy = spaced;
    // The first four bytes hold one value each for A to D. Bytes 4 and 5 hold E with the high byte
    // first, 0xFFF6, which is 65526 unsigned and -10 as a signed 16-bit number.
    const uint8_t frame[8] = {0x11, 0x22, 0x33, 0x44, 0xFF, 0xF6, 0, 0};
    ASSERT_EQ(DbcMessage::decode(frame, 8, copy), 0);
    EXPECT_EQ(signalNamed(copy, "A").rawValue, 0x11u);
    EXPECT_EQ(signalNamed(copy, "B").rawValue, 0x22u);
    EXPECT_EQ(signalNamed(copy, "C").rawValue, 0x33u);
    EXPECT_EQ(signalNamed(copy, "D").rawValue, 0x44u);
    // The raw value is held as an unsigned bit pattern, so the sign of E appears only after sign
    // extension from its 16 bits: 65526 - 65536 = -10.
    EXPECT_EQ(DbcSignal::signExtended(signalNamed(copy, "E").rawValue, e), -10);
    // The physical value is the signed raw value times the factor plus the offset: -10 * 0.5 +
    // (-10) = -15. A lost minus in the tabbed offset or a skipped sign extension would each give
    // another number.
    EXPECT_EQ(DbcSignal::rawToPhysical(signalNamed(copy, "E")), -15.0);
}

// A range of two zeros means "no range" however it is spelt.
TEST(DbcRealFileForms, ZeroRangeInAnySpellingIsNoRange) {
    // The two signals differ in how the zeros are spelt and in where they start, which has no part
    // in the range. Whatever range the reader works out for "[0|0]" it must also work out for
    // "[0.0|0.0]", so the zeros have to be compared as numbers and not as text.
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head() + QStringLiteral("BO_ 100 Ranges: 8 ECU1\n"
                                                                 " SG_ Int : 0|8@1+ (0.5,1) [0|0] \"\" ECU2\n"
                                                                 " SG_ Dec : 8|8@1+ (0.5,1) [0.0|0.0] \"\" ECU2\n")));
    const DbcMessage& m = messageNamed(parser.database(), "Ranges");
    // Comparing the signals with each other would also pass if both had kept a plain zero range.
    // The fixed maximum below rules that out.
    EXPECT_EQ(signalNamed(m, "Dec").minimum, signalNamed(m, "Int").minimum);
    EXPECT_EQ(signalNamed(m, "Dec").maximum, signalNamed(m, "Int").maximum);
    // Without a stated range the limit comes from the raw range: eight unsigned bits reach 255,
    // and 255 * 0.5 + 1 = 128.5.
    EXPECT_EQ(signalNamed(m, "Dec").maximum, 128.5);
}

// ------------------------------------------------------------ 3: SG_MUL_VAL_ ranges with blanks

TEST(DbcRealFileForms, MultiplexRangesWithOrWithoutBlanks) {
    // The three entries cover blanks around the dash in one range of a list, blanks in the single
    // range of an entry, and a list in which one range cannot be read. A and B share bits 8 to 15,
    // so their switch values are what tells them apart in a frame.
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 100 Mux: 8 ECU1\n"
                                                     " SG_ S M : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ A m2 : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ B m1 : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ C m3 : 16|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     "SG_MUL_VAL_ 100 A S 2 - 4, 6-6;\n"
                                                     "SG_MUL_VAL_ 100 B S 1 - 1;\n"
                                                     "SG_MUL_VAL_ 100 C S 3-3 ,7 - x;\n"),
                                QStringLiteral("ranges.dbc")));
    const DbcDatabase& db = parser.database();
    ASSERT_EQ(db.signalMultiplexValues.size(), 3u) << "no entry is lost";
    // The ranges are kept in one normal spelling, with no blanks around the dash and ", " between
    // ranges, however the file spelt them. That is also the form the writer puts out below.
    EXPECT_EQ(db.signalMultiplexValues[0].rangesText, QStringLiteral("2-4, 6-6"));
    EXPECT_EQ(db.signalMultiplexValues[1].rangesText, QStringLiteral("1-1"));
    // "7 - x" has no upper number and is left out, while "3-3" beside it stays. One bad range does
    // not cost the whole entry.
    EXPECT_EQ(db.signalMultiplexValues[2].rangesText, QStringLiteral("3-3"));
    const DbcMessage& mux = messageNamed(db, "Mux");
    // The list is "2 - 4, 6-6", and 6-6 is the range spelt without blanks. A reader that accepted
    // only that spelling would skip the first range and turn the switch value from 2 into 6.
    EXPECT_EQ(signalNamed(mux, "A").muxValue, 2) << "the first range, not the one without blanks";
    EXPECT_EQ(signalNamed(mux, "B").muxValue, 1);
    EXPECT_EQ(signalNamed(mux, "C").muxValue, 3);
    const auto unread = warningsWith(parser, QStringLiteral("cannot be read"));
    ASSERT_EQ(unread.size(), 1u) << allWarnings(parser);
    // The warning quotes the range as it stands in the file, blanks included, and not in the
    // normal spelling, so that a user can search the file for it.
    EXPECT_EQ(unread[0].text, QStringLiteral("Switch value range 7 - x of signal C (switch S, message 100) cannot be "
                                             "read; the other ranges are kept"));
    EXPECT_EQ(unread[0].line, 18);
    // This count covers every kind of warning, so it also shows that the blanks themselves are
    // accepted without comment and that only the unreadable range is reported.
    EXPECT_EQ(parser.warnings().size(), 1) << allWarnings(parser);

    DbcParser reread;
    const QString text = writeAndReadBack(parser, reread);
    // The dropped range of C is gone from the model, so the written file has nothing left to
    // complain about and the reread below must be free of warnings.
    EXPECT_TRUE(text.contains(QStringLiteral("SG_MUL_VAL_ 100 A S 2-4, 6-6;"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" SG_ A m2 : 8|8@1+"))) << "m2 stays m2, never m6";
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    ASSERT_EQ(reread.database().signalMultiplexValues.size(), 3u);
    EXPECT_EQ(reread.database().signalMultiplexValues[0].rangesText, QStringLiteral("2-4, 6-6"));
    EXPECT_EQ(signalNamed(messageNamed(reread.database(), "Mux"), "A").muxValue, 2);
}

// ------------------------------------------------------------ 4: statements lost without a word

TEST(DbcRealFileForms, ValueDescriptionsWithoutTheirSemicolonAreRead) {
    // The three statements show three ends: Speed runs into another VAL_, Small is closed but
    // spread over two lines, and Last runs into the end of the text without even a newline.
    // Reading on to the next ";" would make Speed swallow Small's statement, and searching for one
    // would lose Last altogether.
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 100 Engine: 8 ECU1\n"
                                                     " SG_ Speed : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Small : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Last : 16|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     "VAL_ 100 Speed 0 \"Stop\" 1 \"Go\"\n"
                                                     "VAL_ 100 Small 0 \"Off\"\n 1 \"On\" ;\n"
                                                     "VAL_ 100 Last 3 \"End\""),
                                QStringLiteral("values.dbc")));
    const DbcMessage& engine = messageNamed(parser.database(), "Engine");
    EXPECT_EQ(signalNamed(engine, "Speed").valueDescriptions, (QMap<int32_t, QString>{{0, "Stop"}, {1, "Go"}}));
    // A line break between two descriptions does not end the statement. The second line begins
    // with "1", not with a keyword, so it still belongs to Small.
    EXPECT_EQ(signalNamed(engine, "Small").valueDescriptions, (QMap<int32_t, QString>{{0, "Off"}, {1, "On"}}));
    EXPECT_EQ(signalNamed(engine, "Last").valueDescriptions, (QMap<int32_t, QString>{{3, "End"}}));
    const auto unterminated = warningsWith(parser, QStringLiteral("has no closing ';'"));
    // Two and not three: Small is closed on its second line and must not be named. The warnings
    // come in file order, Speed before Last.
    ASSERT_EQ(unterminated.size(), 2u) << allWarnings(parser);
    EXPECT_EQ(unterminated[0].text,
              QStringLiteral("VAL_ statement for Speed has no closing ';': read up to the next statement"));
    EXPECT_EQ(unterminated[0].line, 15);
    EXPECT_EQ(unterminated[0].object, QStringLiteral("Speed"));
    EXPECT_EQ(unterminated[1].object, QStringLiteral("Last"));
    EXPECT_EQ(unterminated[1].line, 18);

    DbcParser reread;
    writeAndReadBack(parser, reread);
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    // The writer closes each statement, so the text that was read with two warnings comes back
    // with none, and with both descriptions of Speed.
    EXPECT_EQ(signalNamed(messageNamed(reread.database(), "Engine"), "Speed").valueDescriptions.size(), 2);
}

// An attribute definition, default or value without its ";" ends where the
// next statement starts, with the warning a VAL_ gets; one that does not read
// whole that way is named and not kept, and the statement after it is read.
TEST(DbcRealFileForms, AttributesWithoutTheirSemicolonEndAtTheNextStatement) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 100 Engine: 8 ECU1\n"                              // 11
                                                     " SG_ Speed : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"          // 12
                                                     "BO_ 200 Brake: 8 ECU1\n"                               // 13
                                                     "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1000\n"          // 14
                                                     "BA_DEF_ SG_ \"Unit\" STRING\n"                         // 15
                                                     "BA_DEF_DEF_ \"GenMsgCycleTime\" 100\n"                 // 16
                                                     "\n"                                                    // 17
                                                     "BA_ \"GenMsgCycleTime\" BO_ 200 20\n"                  // 18
                                                     "BA_ \"Unit\" SG_ 100 Speed \"km/h\"\n"                 // 19
                                                     "BA_ \"GenMsgCycleTime\" BO_ 100 \"never closed\n"      // 20
                                                     "CM_ BO_ 100 \"c\";\n"),                                 // 21
                                QStringLiteral("attributes.dbc")));
    const DbcDatabase& db = parser.database();
    ASSERT_EQ(db.attributeDefinitions.size(), 2u);
    // The upper limit is the last word of its statement, right where the ";" is missing. Reading
    // past the line end would spoil this value first.
    EXPECT_EQ(db.attributeDefinitions[0].maximum.toString(), QStringLiteral("1000"));
    EXPECT_EQ(db.attributeDefinitions[0].defaultValue.toString(), QStringLiteral("100"));
    const DbcMessage& brake = messageNamed(db, "Brake");
    ASSERT_EQ(brake.attributes.size(), 1u);
    EXPECT_EQ(brake.attributes[0].value, QStringLiteral("20"));
    const DbcMessage& engine = messageNamed(db, "Engine");
    EXPECT_TRUE(engine.attributes.empty());
    ASSERT_EQ(signalNamed(engine, "Speed").attributes.size(), 1u);
    EXPECT_EQ(signalNamed(engine, "Speed").attributes[0].value, QStringLiteral("km/h"));
    // The comment directly after the unclosed quote is read whole, which shows that the broken
    // statement gave up its claim at the line end.
    EXPECT_EQ(engine.comment, QStringLiteral("c"));
    struct Expected {
        int line;
        const char* text;
    };
    // The rows are in file order, which is also the order expected of the warnings, since the loop
    // compares by index. Five statements are complete but for the ";" and are kept. The sixth is
    // refused, and its text is quoted so that it can be found.
    const Expected expected[] = {
        {14, "BA_DEF_ statement for GenMsgCycleTime has no closing ';': read up to the next statement"},
        {15, "BA_DEF_ statement for Unit has no closing ';': read up to the next statement"},
        {16, "BA_DEF_DEF_ statement for GenMsgCycleTime has no closing ';': read up to the next statement"},
        {18, "BA_ statement for GenMsgCycleTime has no closing ';': read up to the next statement"},
        {19, "BA_ statement for Unit has no closing ';': read up to the next statement"},
        {20, "Attribute statement not understood, not kept: BA_ \"GenMsgCycleTime\" BO_ 100 \"never closed"},
    };
    // The size must match before the loop indexes the warnings; otherwise a missing one would read
    // past the end.
    ASSERT_EQ(parser.warnings().size(), int(std::size(expected))) << allWarnings(parser);
    for (int i = 0; i < int(std::size(expected)); ++i) {
        EXPECT_EQ(parser.warnings()[i].text.toStdString(), expected[i].text);
        EXPECT_EQ(parser.warnings()[i].line, expected[i].line) << expected[i].text;
    }

    // What was not kept is not written, so the reread meets five closed statements in place of the
    // six unclosed ones and has nothing to name.
    DbcParser reread;
    writeAndReadBack(parser, reread);
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    EXPECT_EQ(messageNamed(reread.database(), "Brake").attributes.size(), 1u);
}

// A message body is its BO_ line and the SG_ lines that follow. Here SIG_VALTYPE_ and a blank line
// end the body of First before B appears. B goes to the message most recently begun, First, and
// not to Second, whose header comes one line later.
TEST(DbcRealFileForms, SignalLineAfterAnotherStatementIsAttachedToTheLastMessage) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 100 First: 8 ECU1\n"
                                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     "SIG_VALTYPE_ 100 A : 0;\n"
                                                     "\n"
                                                     " SG_ B : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     "BO_ 200 Second: 8 ECU1\n"
                                                     " SG_ C : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"),
                                QStringLiteral("stray.dbc")));
    const DbcMessage& first = messageNamed(parser.database(), "First");
    // B joins A in the same list. Losing it without a word would leave 1 here.
    ASSERT_EQ(first.signalList.size(), 2u);
    EXPECT_EQ(signalNamed(first, "B").startBit, 8);
    EXPECT_EQ(messageNamed(parser.database(), "Second").signalList.size(), 1u);
    const auto attached = warningsWith(parser, QStringLiteral("stands after another statement"));
    ASSERT_EQ(attached.size(), 1u) << allWarnings(parser);
    EXPECT_EQ(attached[0].line, 15);
    EXPECT_EQ(attached[0].object, QStringLiteral("First"));
    EXPECT_TRUE(attached[0].text.contains(QLatin1String("SG_ B : 8|8@1+"))) << attached[0].text.toStdString();
    EXPECT_TRUE(attached[0].text.contains(QLatin1String("attached to message First (100)")));

    // The writer puts B inside the body of First, so the stray position is gone after one round
    // trip and the warning with it.
    DbcParser reread;
    writeAndReadBack(parser, reread);
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    EXPECT_EQ(messageNamed(reread.database(), "First").signalList.size(), 2u);
}

// With no message begun yet there is nothing to attach the signal to, so it is skipped. This is
// the counterpart of the test above, where an earlier message exists.
TEST(DbcRealFileForms, SignalLineBeforeAnyMessageIsNamed) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral(" SG_ Orphan : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     "BO_ 100 First: 8 ECU1\n"
                                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"),
                                QStringLiteral("orphan.dbc")));
    ASSERT_EQ(parser.warnings().size(), 1) << allWarnings(parser);
    EXPECT_EQ(parser.warnings().at(0).line, 11);
    // The warning quotes the line without its leading blank and with everything after the name,
    // since the signal itself is not in the model and the text is the one trace of it.
    EXPECT_EQ(parser.warnings().at(0).text, QStringLiteral("Signal line before any message, signal skipped: SG_ Orphan "
                                                           ": 0|8@1+ (1,0) [0|0] \"\" ECU2"));
    // The orphan must not be held back and given to the first message that follows, so First has
    // only its own signal A.
    EXPECT_EQ(messageNamed(parser.database(), "First").signalList.size(), 1u);
}

// In a DBC file bit 31 of the identifier marks an extended frame, and the identifier itself has 29
// bits. 1075054137 is 0x40140639: bit 30 is set, which fits neither part, and bit 31 is clear.
// 2148532537 is 0x80100139, an ordinary extended identifier 0x100139 with its flag, and must pass
// without a warning.
TEST(DbcRealFileForms, IdentifierBeyond29BitsWithoutTheFlagIsNamed) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 1075054137 Wide: 8 ECU1\n"
                                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     "BO_ 2148532537 Flagged: 8 ECU1\n"
                                                     " SG_ B : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"),
                                QStringLiteral("wide.dbc")));
    ASSERT_EQ(parser.warnings().size(), 1) << allWarnings(parser) << "bit 31 set stays the extended flag";
    const DbcDiagnostic& wide = parser.warnings().at(0);
    EXPECT_EQ(wide.object, QStringLiteral("Wide"));
    EXPECT_EQ(wide.line, 11);
    EXPECT_EQ(wide.text, QStringLiteral("Message Wide has the identifier 1075054137 (0x40140639), beyond 29 bits "
                                        "without the extended flag (bit 31); read as 1312313 (0x140639)"));
    // The low 29 bits are kept: 0x40140639 & 0x1FFFFFFF = 0x140639. That is more than the 11 bits
    // of a standard identifier can hold, so the message is marked extended although the flag was
    // not set.
    EXPECT_EQ(messageNamed(parser.database(), "Wide").id, 0x140639u);
    EXPECT_TRUE(messageNamed(parser.database(), "Wide").extended);

    // Only the corrected identifier is in the model, so the file written from it gives the same
    // message without a warning. The odd bit 30 does not come back.
    DbcParser reread;
    const QString text = writeAndReadBack(parser, reread);
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    EXPECT_EQ(messageNamed(reread.database(), "Wide").id, 0x140639u);
    EXPECT_TRUE(messageNamed(reread.database(), "Wide").extended);
}

// The reader is lenient and the writer strict: such names are kept and named on reading, but a
// file that holds one is never written. "Pct%1" and "ECU%2" also look like the place markers of
// QString::arg, so a message put together with chained arg() calls could replace parts of the
// names. The expected texts would show it.
TEST(DbcRealFileForms, NamesATokenCannotHoldAreNamedAndNeverWritten) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 300 Names: 8 ECU1\n"
                                                     " SG_ Signal name : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ \"Quoted name\" : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Pct%1 : 16|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Fine : 24|8@1+ (1,0) [0|0] \"\" ECU%2\n"
                                                     "BO_ 301 Other: 8 ECU1\n"
                                                     " SG_ Count : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"),
                                QStringLiteral("names.dbc")));
    const DbcMessage& names = messageNamed(parser.database(), "Names");
    ASSERT_EQ(names.signalList.size(), 4u);
    EXPECT_EQ(names.signalList[0].name, QStringLiteral("Signal name")) << "the name as written, not its first word";
    // The quotes are not part of the name; the blank between the words is.
    EXPECT_EQ(names.signalList[1].name, QStringLiteral("Quoted name"));
    EXPECT_EQ(names.signalList[2].name, QStringLiteral("Pct%1"));
    const auto invalid = warningsWith(parser, QStringLiteral("not a valid DBC identifier"));
    // Three signal names and one receiver make four. Fine itself is a valid name, and the warning
    // about it concerns the node it names.
    ASSERT_EQ(invalid.size(), 4u) << allWarnings(parser);
    EXPECT_EQ(invalid[0].text, QStringLiteral("Signal name \"Signal name\" is not a valid DBC identifier (a letter or "
                                              "'_', then letters, digits and '_'): other tools refuse it, and the "
                                              "writer will not write it"));
    EXPECT_EQ(invalid[0].line, 12);
    EXPECT_EQ(invalid[1].object, QStringLiteral("Quoted name"));
    EXPECT_EQ(invalid[2].object, QStringLiteral("Pct%1"));
    EXPECT_EQ(invalid[3].text, QStringLiteral("Signal Fine names the receiver \"ECU%2\", which is not a valid DBC "
                                              "identifier (a letter or '_', then letters, digits and '_'): other "
                                              "tools refuse it, and the writer will not write it"));
    EXPECT_EQ(parser.warnings().size(), 4) << allWarnings(parser);
    EXPECT_EQ(parser.database().messages.size(), 2u) << "nothing is dropped";

    // The writer refuses, naming the object, and leaves no file behind.
    const DbcWriter writer(parser.database());
    // An empty text is how generate() reports failure, with the reason in error(). Of the four bad
    // names the error gives the first one in the message.
    EXPECT_TRUE(writer.generate().isEmpty());
    EXPECT_EQ(writer.error(), QStringLiteral("Not a valid DBC identifier, nothing written: signal \"Signal name\" of "
                                             "message Names (300)"));
    // The directory starts empty and is removed at the end of the test, so a file found at one of
    // these paths can only come from the calls below.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.dbc"));
    EXPECT_FALSE(writer.saveToFile(path, QStringLiteral("UTF-8")));
    EXPECT_FALSE(writer.error().isEmpty());
    // Refusing has to happen before the target is opened for writing. Otherwise an empty or
    // partial file would be left, or an existing one destroyed.
    EXPECT_FALSE(QFile::exists(path));
    // The merger refuses such a message as well.
    QFile source(dir.filePath(QStringLiteral("source.dbc")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write((DbcTest::head() + QStringLiteral("BO_ 1 Old: 8 ECU1\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" ECU2\n")).toUtf8());
    // Closing flushes what QFile has buffered. The merger opens the file by its name and would
    // otherwise possibly see an empty or shortened one.
    source.close();
    const QString merged = dir.filePath(QStringLiteral("merged.dbc"));
    // The source file and its own message are valid, so the refusal can come only from the message
    // that is to be merged in.
    EXPECT_FALSE(DbcMerger().mergeMessagesIntoFile(source.fileName(), merged, {names}, QStringLiteral("UTF-8")));
    EXPECT_FALSE(QFile::exists(merged));

    // Other names are written as they are: only the names above stop it.
    EXPECT_EQ(DbcWriter::invalidName(messageNamed(parser.database(), "Names")),
              QStringLiteral("signal \"Signal name\" of message Names (300)"));
    // An empty string means that the message has no name that would stop the writer. The check is
    // made per message, so Other is unaffected by the bad names in Names.
    EXPECT_TRUE(DbcWriter::invalidName(messageNamed(parser.database(), "Other")).isEmpty());
}

// Real files begin names with a digit ("2017_1", "0_COUNTER"). Readers read
// such a name back unchanged: it is named on reading, and written, merged and
// read back as it was.
TEST(DbcRealFileForms, NamesThatBeginWithADigitAreWrittenAsRead) {
    // A leading digit breaks the grammar but keeps the name a single token, unlike a blank or a
    // "%". So it gets a milder rule: a warning, but no refusal. The file uses such names in each
    // place that refers back to a message, signal or node, because a reference that did not accept
    // them would lose its statement.
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 1070 2017_1: 8 9ECU\n"                        // 11
                                                     " SG_ 0_COUNTER M : 0|4@1+ (1,0) [0|15] \"\" 3ECU\n"   // 12
                                                     " SG_ 5_SEC m1 : 8|3@1+ (1,0) [0|7] \"\" ECU2\n"      // 13
                                                     "BO_TX_BU_ 1070 : 9ECU,2ND;\n"                      // 14
                                                     "VAL_TABLE_ 4Table 0 \"Off\" ;\n"                  // 15
                                                     "CM_ SG_ 1070 0_COUNTER \"Counts.\";\n"             // 16
                                                     "BA_DEF_ SG_ \"Start\" INT 0 9;\n"                   // 17
                                                     "BA_ \"Start\" SG_ 1070 5_SEC 3;\n"                   // 18
                                                     "VAL_ 1070 5_SEC 0 \"Zero\" 1 \"One\" ;\n"          // 19
                                                     "SG_MUL_VAL_ 1070 5_SEC 0_COUNTER 1-1;\n"),         // 20
                                QStringLiteral("digits.dbc")));
    const auto digit = warningsWith(parser, QStringLiteral("begins with a digit"));
    // The seven are, in order: the message name, its transmitter 9ECU, the signal 0_COUNTER, its
    // receiver 3ECU, the signal 5_SEC, and the two nodes of BO_TX_BU_. The value table 4Table is
    // kept without such a warning, and the lines that merely refer to these names add none.
    ASSERT_EQ(digit.size(), 7u) << allWarnings(parser);
    EXPECT_EQ(digit[0].text, QStringLiteral("Message name \"2017_1\" of message 1070 begins with a digit, against the "
                                            "DBC grammar: some tools refuse it; it is kept and written as read"));
    EXPECT_EQ(digit[0].line, 11);
    // The warning about a transmitter has the message as its object, not the node, which is why
    // the object here is 2017_1 again.
    EXPECT_EQ(digit[1].object, QStringLiteral("2017_1")) << "the transmitter 9ECU";
    EXPECT_EQ(digit[2].object, QStringLiteral("0_COUNTER"));
    EXPECT_EQ(digit[3].text, QStringLiteral("Signal 0_COUNTER names the receiver \"3ECU\", which begins with a digit, "
                                            "against the DBC grammar: some tools refuse it; it is kept and written "
                                            "as read"));
    EXPECT_EQ(digit[4].object, QStringLiteral("5_SEC"));
    EXPECT_EQ(digit[5].line, 14) << "the further transmitters 9ECU and 2ND";
    EXPECT_EQ(digit[6].line, 14);

    // Written, everything comes back as it was, and is named again.
    DbcParser reread;
    const QString text = writeAndReadBack(parser, reread);
    EXPECT_TRUE(text.contains(QStringLiteral("BO_ 1070 2017_1: 8 9ECU\n SG_ 0_COUNTER M : 0|4@1+"))) << text.toStdString();
    // Both models are looked up under the same unchanged name, which would fail if the writer had
    // put a prefix before the digit.
    const DbcMessage& read = messageNamed(parser.database(), "2017_1");
    const DbcMessage& back = messageNamed(reread.database(), "2017_1");
    EXPECT_EQ(back.transmitter, read.transmitter);
    EXPECT_EQ(back.transmitterList, (QStringList{"9ECU", "2ND"}));
    ASSERT_EQ(back.signalList.size(), 2u);
    // The comment, the attribute, the value descriptions and the switch range each name a signal
    // that begins with a digit. Finding them on the right signal after a round trip shows that
    // each of those statements was both written and matched again.
    EXPECT_EQ(signalNamed(back, "0_COUNTER").comment, QStringLiteral("Counts."));
    EXPECT_EQ(signalNamed(back, "0_COUNTER").receivers, QStringList{QStringLiteral("3ECU")});
    EXPECT_TRUE(signalNamed(back, "0_COUNTER").isMultiplexor);
    EXPECT_EQ(signalNamed(back, "5_SEC").valueDescriptions, (QMap<int32_t, QString>{{0, "Zero"}, {1, "One"}}));
    ASSERT_EQ(signalNamed(back, "5_SEC").attributes.size(), 1u);
    EXPECT_EQ(signalNamed(back, "5_SEC").attributes[0].value, QStringLiteral("3"));
    ASSERT_EQ(reread.database().valueTables.size(), 1u);
    EXPECT_EQ(reread.database().valueTables[0].name, QStringLiteral("4Table"));
    ASSERT_EQ(reread.database().signalMultiplexValues.size(), 1u);
    EXPECT_EQ(reread.database().signalMultiplexValues[0].multiplexorName, QStringLiteral("0_COUNTER"));
    // Here a clean reread would be wrong: the names are unchanged, so the same number of warnings
    // must come back. This is unlike the forms that the writer puts right.
    EXPECT_EQ(warningsWith(reread, QStringLiteral("begins with a digit")).size(), digit.size()) << allWarnings(reread);
    EXPECT_EQ(reread.warnings().size(), parser.warnings().size()) << allWarnings(reread);

    // Merged into another file, the message is kept as well.
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("source.dbc")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write((DbcTest::head() + QStringLiteral("BO_ 7 Old: 8 ECU1\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" ECU2\n")).toUtf8());
    source.close();
    const QString merged = dir.filePath(QStringLiteral("merged.dbc"));
    // The merger is a named object here so that its error can be printed when the merge fails.
    const DbcMerger merger;
    ASSERT_TRUE(merger.mergeMessagesIntoFile(source.fileName(), merged, {read}, QStringLiteral("UTF-8")))
        << merger.error().toStdString();
    DbcParser mergedParser;
    ASSERT_TRUE(mergedParser.load(merged, QStringLiteral("UTF-8")));
    // The merged file is read from disk with a new parser, so this checks what was really written,
    // including the further transmitters of the BO_TX_BU_ line.
    EXPECT_EQ(messageNamed(mergedParser.database(), "2017_1").signalList.size(), 2u);
    EXPECT_EQ(messageNamed(mergedParser.database(), "2017_1").transmitterList, back.transmitterList);
}

// A last word that is no multiplexing word ("M", "m", "m<n>", "m<n>M") is
// part of the name, whichever letter it begins with.
TEST(DbcRealFileForms, TwoWordNamesAreKeptWhateverTheirLastWord) {
    // The first four signals end in words chosen to come close to a multiplexing word: "mode"
    // begins with m, "m1x" begins with a whole "m1", and "mxM" has the outer letters of "m<n>M"
    // but no number. The last three are real multiplexing words and show that the strict match
    // still accepts them.
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 300 Names: 8 ECU1\n"
                                                     " SG_ Signal name : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Signal mode : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Level m1x : 16|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Junk mxM : 24|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Switch M : 32|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Picked m12 : 40|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Both m3M : 48|8@1+ (1,0) [0|0] \"\" ECU2\n"),
                                QStringLiteral("words.dbc")));
    const DbcMessage& names = messageNamed(parser.database(), "Names");
    ASSERT_EQ(names.signalList.size(), 7u) << allWarnings(parser);
    const char* const twoWords[] = {"Signal name", "Signal mode", "Level m1x", "Junk mxM"};
    for (size_t i = 0; i < std::size(twoWords); ++i) {
        const DbcSignal& signal = names.signalList[i];
        EXPECT_EQ(signal.name, QString::fromLatin1(twoWords[i]));
        // Taking the last word for multiplexing would both shorten the name and change when the
        // signal is decoded, so the flags are checked as well as the name.
        EXPECT_FALSE(signal.isMultiplexor || signal.isMultiplexed) << twoWords[i];
        // This guards the at(i) below. With too few warnings the test ends here instead of failing
        // inside the container.
        ASSERT_GT(parser.warnings().size(), int(i));
        EXPECT_EQ(parser.warnings().at(int(i)).text,
                  QStringLiteral("Signal name \"%1\" is not a valid DBC identifier (a letter or '_', then letters, "
                                 "digits and '_'): other tools refuse it, and the writer will not write it")
                      .arg(QLatin1String(twoWords[i])));
        EXPECT_EQ(parser.warnings().at(int(i)).line, 12 + int(i));
    }
    // No further warning may come from the last three signals. Switch is the one switch that
    // nothing selects, because Both is selected by value 3 and so does not count as a second one
    // at the top.
    EXPECT_EQ(parser.warnings().size(), int(std::size(twoWords))) << allWarnings(parser);
    EXPECT_TRUE(signalNamed(names, "Switch").isMultiplexor);
    EXPECT_EQ(signalNamed(names, "Picked").muxValue, 12);
    // "m3M" sets both flags: the signal is selected by a switch and is itself a switch for others.
    EXPECT_TRUE(signalNamed(names, "Both").isMultiplexor && signalNamed(names, "Both").isMultiplexed);
}

TEST(DbcRealFileForms, MessageWithTwoTopSwitchesIsNamed) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 100 Plain: 8 ECU1\n"
                                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     "BO_ 400 TwoSwitches: 8 ECU1\n"
                                                     " SG_ First M : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Second M : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     " SG_ Value m1 : 16|8@1+ (1,0) [0|0] \"\" ECU2\n"),
                                QStringLiteral("switches.dbc")));
    ASSERT_EQ(parser.warnings().size(), 1) << allWarnings(parser);
    const DbcDiagnostic& two = parser.warnings().at(0);
    EXPECT_EQ(two.object, QStringLiteral("TwoSwitches"));
    EXPECT_EQ(two.line, 13);
    // The text gives the number of switches and their names in file order, so a user can see which
    // "M" to change without opening the message.
    EXPECT_EQ(two.text, QStringLiteral("Message TwoSwitches (400) has 2 switches (M) that no other switch selects: "
                                       "First, Second, and no SG_MUL_VAL_ says which one selects each signal; other "
                                       "tools refuse such a message"));
    ASSERT_EQ(messageNamed(parser.database(), "TwoSwitches").signalList.size(), 3u) << "nothing is dropped";

    // Extended multiplexing: every switched signal names its switch.
    DbcParser extended;
    ASSERT_TRUE(extended.loadText(DbcTest::head()
                                      + QStringLiteral("BO_ 400 TwoSwitches: 8 ECU1\n"
                                                       " SG_ First M : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                       " SG_ Second M : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                       " SG_ Value m1 : 16|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                       "SG_MUL_VAL_ 400 Value Second 1-1;\n")));
    // One SG_MUL_VAL_ line ties Value to Second. First and Second still both carry "M", so it is
    // the missing assignment that draws the warning above and not the mere number of switches.
    EXPECT_TRUE(extended.warnings().isEmpty()) << allWarnings(extended);

    // Written as read; the reread names it again.
    DbcParser reread;
    writeAndReadBack(parser, reread);
    ASSERT_EQ(reread.warnings().size(), 1) << allWarnings(reread);
    // The writer does not settle the doubt by choosing a switch. The texts can be compared
    // directly because the line number is kept apart from the text.
    EXPECT_EQ(reread.warnings().at(0).text, two.text);
}

// ------------------------------------------------------------ 7: further transmitters

TEST(DbcRealFileForms, FurtherTransmittersAreKeptWrittenAndMerged) {
    // The BO_ line holds one transmitter, and BO_TX_BU_ lists the nodes that may send the message.
    // The file has two such statements for message 1, a blank before a comma, and one statement
    // for a message that does not exist.
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head(QStringLiteral("FOO BAR FIE"))
                                    + QStringLiteral("BO_ 1 Bar: 4 FOO\n"
                                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" BAR\n"
                                                     "BO_ 2 Alone: 4 FOO\n"
                                                     " SG_ B : 0|8@1+ (1,0) [0|0] \"\" BAR\n"
                                                     "\n"
                                                     "BO_TX_BU_ 1 : FOO,BAR ,FIE;\n"
                                                     "BO_TX_BU_ 1 : FIE;\n"
                                                     "BO_TX_BU_ 999 : FOO;\n"),
                                QStringLiteral("senders.dbc")));
    const DbcMessage& bar = messageNamed(parser.database(), "Bar");
    EXPECT_EQ(bar.transmitter, QStringLiteral("FOO"));
    // The two statements are joined without repeats: the second one names FIE again and neither
    // adds a double entry nor replaces the list. The order is that of first mention, and the
    // transmitter FOO from the BO_ line stays in the list where the statement names it.
    EXPECT_EQ(bar.transmitterList, (QStringList{"FOO", "BAR", "FIE"}));
    // The list holds what BO_TX_BU_ statements say and nothing more. A message without one has an
    // empty list although it has a transmitter, so the writer can tell that no statement is due.
    EXPECT_TRUE(messageNamed(parser.database(), "Alone").transmitterList.isEmpty());
    ASSERT_EQ(parser.warnings().size(), 1) << allWarnings(parser);
    EXPECT_EQ(parser.warnings().at(0).line, 18);
    EXPECT_EQ(parser.warnings().at(0).text,
              QStringLiteral("Message 999 of a transmitter statement not found, not kept: BO_TX_BU_ 999 : FOO;"));

    DbcParser reread;
    const QString text = writeAndReadBack(parser, reread);
    // Both statements come out as one line in one spelling, with no blank before the commas. The
    // newline at the front shows that the statement begins a line of its own.
    EXPECT_TRUE(text.contains(QStringLiteral("\nBO_TX_BU_ 1 : FOO,BAR,FIE;\n"))) << text.toStdString();
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    EXPECT_EQ(messageNamed(reread.database(), "Bar").transmitterList, bar.transmitterList);
    EXPECT_EQ(messageNamed(reread.database(), "Bar").signalList.size(), 1u) << "the statement ends no body early";

    // Merged into another file, the message keeps them too.
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("source.dbc")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // The source has a different identifier, a message body and a comment of its own. The merge
    // must add Bar without taking any of these away.
    source.write((DbcTest::head(QStringLiteral("FOO BAR FIE"))
                  + QStringLiteral("BO_ 7 Old: 8 FOO\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" BAR\n\nCM_ BO_ 7 \"old\";\n"))
                     .toUtf8());
    source.close();
    const QString merged = dir.filePath(QStringLiteral("merged.dbc"));
    ASSERT_TRUE(DbcMerger().mergeMessagesIntoFile(source.fileName(), merged, {bar}, QStringLiteral("UTF-8")));
    DbcParser mergedParser;
    ASSERT_TRUE(mergedParser.load(merged, QStringLiteral("UTF-8")));
    // A clean read also shows that the BO_TX_BU_ line was put where its message is already known;
    // the reader would otherwise report a message not found.
    EXPECT_TRUE(mergedParser.warnings().isEmpty()) << allWarnings(mergedParser);
    EXPECT_EQ(messageNamed(mergedParser.database(), "Bar").transmitterList, bar.transmitterList);
    EXPECT_EQ(messageNamed(mergedParser.database(), "Old").signalList.size(), 1u);
    EXPECT_EQ(messageNamed(mergedParser.database(), "Old").comment, QStringLiteral("old"));
}

// Without its ";" the statement ends where the next one begins: the next
// statement's words are never taken as transmitters.
TEST(DbcRealFileForms, TransmittersWithoutTheirSemicolonEndAtTheNextStatement) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head(QStringLiteral("FOO BAR FIE"))
                                    + QStringLiteral("BO_ 100 First: 8 FOO\n"                               // 11
                                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" BAR\n"              // 12
                                                     "BO_ 200 Second: 8 FOO\n"                              // 13
                                                     " SG_ B : 0|8@1+ (1,0) [0|0] \"\" BAR\n"              // 14
                                                     "\n"                                                   // 15
                                                     "BO_TX_BU_ 100 : FOO,BAR\n"                            // 16
                                                     "VAL_ 200 B 0 \"off\" 1 \"on\" ;\n"                    // 17
                                                     "BO_TX_BU_ 200 : FOO,\n"                               // 18
                                                     "  FIE\n"                                              // 19
                                                     "\n"                                                   // 20
                                                     "CM_ BO_ 200 \"Second; with a semicolon\";\n"),        // 21
                                QStringLiteral("senders.dbc")));
    const QStringList firstSenders = messageNamed(parser.database(), "First").transmitterList;
    EXPECT_EQ(firstSenders, (QStringList{"FOO", "BAR"})) << firstSenders.join(QLatin1Char(',')).toStdString();
    const QStringList secondSenders = messageNamed(parser.database(), "Second").transmitterList;
    EXPECT_EQ(secondSenders, (QStringList{"FOO", "FIE"}))
        << "a list that runs over lines is read to the next statement: " << secondSenders.join(',').toStdString();
    EXPECT_EQ(signalNamed(messageNamed(parser.database(), "Second"), "B").valueDescriptions,
              (QMap<int32_t, QString>{{0, "off"}, {1, "on"}}));
    // The ";" inside the quotes belongs to the text. It ends neither the comment nor the unclosed
    // statement above it.
    EXPECT_EQ(messageNamed(parser.database(), "Second").comment, QStringLiteral("Second; with a semicolon"));
    ASSERT_EQ(parser.warnings().size(), 2) << allWarnings(parser);
    EXPECT_EQ(parser.warnings().at(0).text,
              QStringLiteral("BO_TX_BU_ statement for First has no closing ';': read up to the next statement"));
    EXPECT_EQ(parser.warnings().at(0).line, 16);
    EXPECT_EQ(parser.warnings().at(0).object, QStringLiteral("First"));
    EXPECT_EQ(parser.warnings().at(1).object, QStringLiteral("Second"));
    // The line given is the one on which the statement begins, 18, not 19, where its list ends.
    EXPECT_EQ(parser.warnings().at(1).line, 18);

    DbcParser reread;
    writeAndReadBack(parser, reread);
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    EXPECT_EQ(messageNamed(reread.database(), "Second").transmitterList, (QStringList{"FOO", "FIE"}));
}

// A comment's text may run over lines; a line inside it is text, whatever
// it begins with. The first such line that reads as a statement is named, in
// case the comment's closing quote is what is missing.
TEST(DbcRealFileForms, NothingInsideACommentsTextIsReadAsAStatement) {
    // The first comment is closed properly and holds a line that looks like a signal. The second
    // has bare quotes in its text, so where it ends is open to question. The numbers behind the
    // lines are those of the whole file, and the expectations below refer to them.
    HxTest::LogCapture quiet;
    DbcParser parser;
    const QString text = QStringLiteral("CM_ SG_ 100 A \"first line\n"                                  // 13
                                        "SG_ X : 8|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"                // 14
                                        "last line\";\n"                                                // 15
                                        "CM_ BO_ 100 \"Other statements:\n"                             // 16
                                        "BO_ 300 Ghost: 8 ECU1\n"                                        // 17
                                        "BO_TX_BU_ 100 : ECU2;\n"                                        // 18
                                        "VAL_ 100 A 0 \\\"zero\\\" ;\n"                                  // 19
                                        "BA_ \"GenMsgCycleTime\" BO_ 100 10;\n"                          // 20
                                        "CM_ BU_ ECU1 \\\"node\\\";\n"                                   // 21
                                        "end\";\n");                                                    // 22
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 100 First: 8 ECU1\n"                           // 11
                                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n")          // 12
                                    + text + QStringLiteral("BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1000;\n"),
                                QStringLiteral("comments.dbc")));
    const DbcMessage& first = messageNamed(parser.database(), "First");
    ASSERT_EQ(first.signalList.size(), 1u) << "no signal from a comment's text";
    // The line breaks and the inner quotes are part of the text and are kept exactly, including
    // the line that looks like a signal.
    EXPECT_EQ(first.signalList[0].comment,
              QStringLiteral("first line\nSG_ X : 8|8@1+ (1,0) [0|255] \"\" Vector__XXX\nlast line"));
    EXPECT_TRUE(first.signalList[0].valueDescriptions.isEmpty());
    // The second comment's bare quotes on line 20 leave its text unreadable as
    // written. Read up to the escaped quote before " ;" on line 19, it would
    // hold the whole statements of lines 17 and 18; left unreadable, it loses
    // only itself and line 19's malformed statement instead. Both lose as
    // much, and the tie goes to the reading with the most statements read:
    // the comment is named, and lines 17, 18 and 20 are statements.
    EXPECT_EQ(parser.database().messages.size(), 2u);
    EXPECT_TRUE(first.comment.isEmpty());
    EXPECT_EQ(first.transmitterList, QStringList{QStringLiteral("ECU2")});
    ASSERT_EQ(first.attributes.size(), 1u);
    EXPECT_EQ(first.attributes[0].value, QStringLiteral("10"));
    EXPECT_TRUE(parser.database().nodes[0].comment.isEmpty());
    ASSERT_EQ(parser.warnings().size(), 5) << allWarnings(parser);
    EXPECT_EQ(parser.warnings().at(0).line, 14);
    EXPECT_EQ(parser.warnings().at(0).text,
              QStringLiteral("Comment text holds a line that reads as a statement; read as text, up to the comment's "
                             "closing quote and ';': SG_ X : 8|8@1+ (1,0) [0|255] \"\" Vector__XXX"));
    // The warnings are not in line order here, since the reader takes the kinds of statement one
    // after another. The line numbers are sorted so that the check covers which lines are named
    // and does not depend on that order.
    std::vector<int> lines;
    for (const Common::DbcDiagnostic& warning : parser.warnings())
        lines.push_back(warning.line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<int>{14, 16, 19, 21, 22}));

    // Unlike in most tests, warnings are not checked after this reread: the comment that was kept
    // still holds a line that reads as a statement. What counts is that its text and the two
    // messages come back unchanged.
    DbcParser reread;
    writeAndReadBack(parser, reread);
    EXPECT_EQ(reread.database().messages.size(), 2u);
    EXPECT_EQ(messageNamed(reread.database(), "First").signalList.size(), 1u);
    EXPECT_EQ(messageNamed(reread.database(), "First").signalList[0].comment, first.signalList[0].comment);
}

// "CM_" inside a value description or an attribute string is text: a comment
// starts only where a statement can start (a line's start, or after a ";"
// outside the quoted texts of its line). Each row puts the word into one
// text of the same file; nothing after it may be lost.
TEST(DbcRealFileForms, ACommentWordInsideAnotherStatementsTextStartsNoComment) {
    // The texts are given as they stand in the file and as they must be read, because an escaped
    // quote has a backslash in the one and none in the other. The description needs a single
    // field, since no row escapes anything in it.
    struct Row {
        const char* form;
        QString noteAsWritten; // the text of BA_ "Note" BO_ 100
        QString noteAsRead;
        QString onAsWritten; // the description of A's value 1
    };
    // The third row is the hardest. A scan that took the escaped quote for the end of the text
    // would see the ";" as outside the quotes and start a comment at the CM_ behind it. The fourth
    // has the same ";" before CM_ without an escape.
    const std::vector<Row> rows{
        {"in a value description", QStringLiteral("plain"), QStringLiteral("plain"),
         QStringLiteral("see CM_ SG_ note")},
        {"in an attribute string", QStringLiteral("see CM_ BO_ 200 for details"),
         QStringLiteral("see CM_ BO_ 200 for details"), QStringLiteral("on")},
        {"after an escaped quote and a ';' inside an attribute string",
         QStringLiteral("say \\\"hi; CM_ BO_ 200 x"), QStringLiteral("say \"hi; CM_ BO_ 200 x"), QStringLiteral("on")},
        {"after a ';' inside a value description", QStringLiteral("plain"), QStringLiteral("plain"),
         QStringLiteral("on; CM_ SG_ 200 C x")},
    };
    // Every statement of the file, as read (a lambda, so that a failed
    // assertion ends only the row it checks).
    const auto expectWhole = [](const DbcParser& read, const Row& row) {
        // Both messages are checked in full, since a false comment does its damage behind the
        // word: it would run on to a later quote and take the statements between with it.
        const DbcMessage& first = messageNamed(read.database(), "First");
        const DbcMessage& second = messageNamed(read.database(), "Second");
        EXPECT_TRUE(first.comment.isEmpty());
        EXPECT_EQ(second.comment, QStringLiteral("own comment"));
        // This comment stands on the same line as a BA_ statement, after its ";". It is the other
        // side of the rule: outside quotes a ";" does open the way for a comment, so looking at
        // line starts alone would lose it.
        EXPECT_EQ(signalNamed(second, "C").comment, QStringLiteral("after a statement"));
        EXPECT_TRUE(signalNamed(first, "A").comment.isEmpty());
        ASSERT_EQ(first.attributes.size(), 1u);
        EXPECT_EQ(first.attributes[0].name, QStringLiteral("Note"));
        EXPECT_EQ(first.attributes[0].value, row.noteAsRead);
        ASSERT_EQ(second.attributes.size(), 1u);
        EXPECT_EQ(second.attributes[0].name, QStringLiteral("GenMsgCycleTime"));
        EXPECT_EQ(second.attributes[0].value, QStringLiteral("20"));
        EXPECT_EQ(signalNamed(first, "A").valueDescriptions,
                  (QMap<int32_t, QString>{{0, QStringLiteral("off")}, {1, row.onAsWritten}}));
        EXPECT_EQ(signalNamed(second, "C").valueDescriptions,
                  (QMap<int32_t, QString>{{0, QStringLiteral("zero")}, {1, QStringLiteral("one")}}));
    };
    for (const Row& row : rows) {
        // The row's form is added to each failure message. Without it a failure in the shared
        // lambda would not say which row it belongs to.
        SCOPED_TRACE(row.form);
        // Both texts go in through a single arg() call with two arguments, which replaces %1 and
        // %2 in one pass. Chained calls would look for place markers inside the text already put
        // in.
        expectReadCleanlyAndBack(
            DbcTest::head()
                + QStringLiteral("BO_ 100 First: 8 ECU1\n"
                                 " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                 "BO_ 200 Second: 8 ECU1\n"
                                 " SG_ C : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                 "CM_ BO_ 200 \"own comment\";\n"
                                 "BA_DEF_ BO_ \"Note\" STRING ;\n"
                                 "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1000;\n"
                                 "BA_ \"Note\" BO_ 100 \"%1\";\n"
                                 "BA_ \"GenMsgCycleTime\" BO_ 200 20; CM_ SG_ 200 C \"after a statement\";\n"
                                 "VAL_ 100 A 0 \"off\" 1 \"%2\" ;\n"
                                 "VAL_ 200 C 0 \"zero\" 1 \"one\" ;\n")
                      .arg(row.noteAsWritten, row.onAsWritten),
            QStringLiteral("words.dbc"),
            [&](const DbcParser& read) { expectWhole(read, row); });
    }
}

// No other keyword inside a value description or an attribute string opens
// a statement either: a message header there made a ghost message (and a
// warning for its "signals"), an attribute there a ghost attribute. Each row
// puts statement words into the texts of the same file; every real statement
// around them is read whole (the attribute after the text on its line too),
// and nothing else.
TEST(DbcRealFileForms, NoStatementWordInsideAQuotedTextOpensAStatement) {
    // Unlike in the test above, the whole list of value descriptions varies by row, because one
    // row needs its false statement to reach across two of them. Hence the descriptions are given
    // as text to write and as the map to expect.
    struct Row {
        const char* form;
        QString noteAsWritten; // the text of BA_ "Note" BO_ 100
        QString noteAsRead;
        QString valuesAsWritten; // the value descriptions of signal A
        QMap<int32_t, QString> valuesAsRead;
    };
    const QString plainValues = QStringLiteral("0 \"off\" 1 \"on\"");
    const QMap<int32_t, QString> plainRead{{0, QStringLiteral("off")}, {1, QStringLiteral("on")}};
    // In the fourth row the closing quote of one text and the opening quote of the next make BA_
    // \" 1 \" look like an attribute with the name \" 1 \". No single text holds that statement,
    // so a scan has to know which quotes open and which close.
    const std::vector<Row> rows{
        {"a message header in a value description", QStringLiteral("plain"), QStringLiteral("plain"),
         QStringLiteral("0 \"off\" 1 \"BO_ 400 Ghost2: 8 ECU1\""),
         {{0, QStringLiteral("off")}, {1, QStringLiteral("BO_ 400 Ghost2: 8 ECU1")}}},
        {"a message header in an attribute string", QStringLiteral("see BO_ 300 Ghost: 8 ECU1"),
         QStringLiteral("see BO_ 300 Ghost: 8 ECU1"), plainValues, plainRead},
        {"an attribute statement in a value description", QStringLiteral("plain"), QStringLiteral("plain"),
         QStringLiteral("0 \"off\" 1 \"BA_ \\\"GenMsgCycleTime\\\" BO_ 200 30;\""),
         {{0, QStringLiteral("off")}, {1, QStringLiteral("BA_ \"GenMsgCycleTime\" BO_ 200 30;")}}},
        {"an attribute word closing one value description", QStringLiteral("plain"), QStringLiteral("plain"),
         QStringLiteral("0 \"set by BA_ \" 1 \" GenMsgCycleTime\""),
         {{0, QStringLiteral("set by BA_ ")}, {1, QStringLiteral(" GenMsgCycleTime")}}},
        {"a transmitter statement in an attribute string", QStringLiteral("BO_TX_BU_ 100 : X;"),
         QStringLiteral("BO_TX_BU_ 100 : X;"), plainValues, plainRead},
        {"a signal line in an attribute string", QStringLiteral(" SG_ G : 8|8@1+ (1,0) [0|0] \\\"\\\" ECU2"),
         QStringLiteral(" SG_ G : 8|8@1+ (1,0) [0|0] \"\" ECU2"), plainValues, plainRead},
        // No statement word: the attribute after this one on its line is read
        // because the text ends at its quote, the backslash before it escaped.
        {"an escaped backslash ending an attribute string", QStringLiteral("C:\\\\temp\\\\"),
         QStringLiteral("C:\\temp\\"), plainValues, plainRead},
    };
    const auto expectWhole = [](const DbcParser& read, const Row& row) {
        const DbcDatabase& db = read.database();
        // The rows with a message header use the identifiers 300 and 400, which no real message
        // has, so a ghost would raise this count to 3.
        EXPECT_EQ(db.messages.size(), 2u);
        // An attribute statement with no object word applies to the whole network. That is where
        // the false BA_ formed across two descriptions would end up.
        EXPECT_TRUE(db.networkAttributes.empty());
        EXPECT_EQ(db.attributeDefinitions.size(), 2u);
        const DbcMessage& first = messageNamed(db, "First");
        const DbcMessage& second = messageNamed(db, "Second");
        EXPECT_EQ(first.signalList.size(), 1u);
        EXPECT_EQ(second.signalList.size(), 1u);
        // One row has a transmitter statement for message 100 inside its text. Read as real, it
        // would put X in this list, while the real statement for message 200 must still be read.
        EXPECT_TRUE(first.transmitterList.isEmpty());
        EXPECT_EQ(second.transmitterList, QStringList{QStringLiteral("ECU2")});
        ASSERT_EQ(first.attributes.size(), 1u);
        EXPECT_EQ(first.attributes[0].name, QStringLiteral("Note"));
        EXPECT_EQ(first.attributes[0].value, row.noteAsRead);
        ASSERT_EQ(second.attributes.size(), 1u);
        EXPECT_EQ(second.attributes[0].name, QStringLiteral("GenMsgCycleTime"));
        // One row hides a second value, 30, for this same attribute and message in a description
        // that comes later in the file. A result of 30, or two entries, would mean that the text
        // had been read as a statement.
        EXPECT_EQ(second.attributes[0].value, QStringLiteral("20"));
        EXPECT_EQ(signalNamed(first, "A").valueDescriptions, row.valuesAsRead);
        EXPECT_EQ(signalNamed(second, "C").valueDescriptions,
                  (QMap<int32_t, QString>{{0, QStringLiteral("zero")}, {1, QStringLiteral("one")}}));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        expectReadCleanlyAndBack(DbcTest::head()
                                     + QStringLiteral("BO_ 100 First: 8 ECU1\n"
                                                      " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                      "BO_ 200 Second: 8 ECU1\n"
                                                      " SG_ C : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                      "BO_TX_BU_ 200 : ECU2;\n"
                                                      "BA_DEF_ BO_ \"Note\" STRING ;\n"
                                                      "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1000;\n"
                                                      "BA_ \"Note\" BO_ 100 \"%1\"; BA_ \"GenMsgCycleTime\" BO_ 200 20;\n"
                                                      "VAL_ 100 A %2 ;\n"
                                                      "VAL_ 200 C 0 \"zero\" 1 \"one\" ;\n")
                                           .arg(row.noteAsWritten, row.valuesAsWritten),
                                 QStringLiteral("words.dbc"),
                                 [&](const DbcParser& read) { expectWhole(read, row); });
    }
}

// A Windows path at the end of a comment ("C:\temp\";): the backslash before
// the closing quote would escape it, and the text would run on through the
// statements below to the next '";'. A '\"' directly followed by ';' at a
// line's end, with a statement on the next line, ends the text instead.
TEST(DbcRealFileForms, ACommentEndingInABackslashSwallowsNoStatement) {
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 100 First: 8 ECU1\n"                          // 11
                                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"          // 12
                                                     "CM_ SG_ 100 A \"stored under C:\\temp\\\";\n"     // 13
                                                     "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1000;\n"    // 14
                                                     "BA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n"           // 15
                                                     "BA_ \"GenMsgCycleTime\" BO_ 100 20;\n"            // 16
                                                     "VAL_ 100 A 0 \"zero\" 1 \"one\" ;\n"),            // 17
                                QStringLiteral("path.dbc")));
    const DbcMessage& first = messageNamed(parser.database(), "First");
    // The last backslash stays in the text. The one before "temp" stays as well and is not read
    // together with the t as a tab.
    EXPECT_EQ(signalNamed(first, "A").comment, QStringLiteral("stored under C:\\temp\\"));
    ASSERT_EQ(parser.database().attributeDefinitions.size(), 1u);
    EXPECT_EQ(parser.database().attributeDefinitions[0].defaultValue.toString(), QStringLiteral("100"));
    ASSERT_EQ(first.attributes.size(), 1u);
    EXPECT_EQ(first.attributes[0].value, QStringLiteral("20"));
    EXPECT_EQ(signalNamed(first, "A").valueDescriptions,
              (QMap<int32_t, QString>{{0, QStringLiteral("zero")}, {1, QStringLiteral("one")}}));
    ASSERT_EQ(parser.warnings().size(), 1) << allWarnings(parser);
    EXPECT_EQ(parser.warnings().at(0).line, 13);
    // The reading is a choice between two possible ones, so it is reported even though nothing is
    // lost. The text says what was decided and quotes the line.
    EXPECT_EQ(parser.warnings().at(0).text,
              QStringLiteral("Comment text ends in a backslash before its closing quote; read as the text's end, "
                             "the backslash kept: CM_ SG_ 100 A \"stored under C:\\temp\\\";"));

    // Written with the backslash escaped, it reads back as the same text.
    DbcParser reread;
    const QString written = writeAndReadBack(parser, reread);
    // In the file both backslashes are now doubled. The closing quote then follows a complete
    // escape and is plainly the end, so the reread needs no special rule and gives no warning.
    EXPECT_TRUE(written.contains(QStringLiteral("\"stored under C:\\\\temp\\\\\";"))) << written.toStdString();
    EXPECT_TRUE(reread.warnings().isEmpty()) << allWarnings(reread);
    EXPECT_EQ(signalNamed(messageNamed(reread.database(), "First"), "A").comment,
              signalNamed(first, "A").comment);
    EXPECT_EQ(messageNamed(reread.database(), "First").attributes.size(), 1u);
}

// On the file's last line nothing else could close the text: it ends there
// too, rather than losing the comment.
TEST(DbcRealFileForms, ACommentEndingInABackslashOnTheLastLineIsKept) {
    // Here no statement follows to confirm that the text has ended. There is just a blank line,
    // and the comment itself runs over two lines.
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                  + QStringLiteral("BO_ 100 First: 8 ECU1\n"                                // 11
                                                   " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"                // 12
                                                   "CM_ BO_ 100 \"first line\n"                             // 13
                                                   "in D:\\out\\\";\n\n"),                                  // 14
                              QStringLiteral("last.dbc")));
    // Both lines are kept with their break, and so is the backslash at the end. An escape rule
    // without this exception would find no closing quote and drop the comment.
    EXPECT_EQ(messageNamed(parser.database(), "First").comment, QStringLiteral("first line\nin D:\\out\\"));
    ASSERT_EQ(parser.warnings().size(), 1) << allWarnings(parser);
    EXPECT_EQ(parser.warnings().at(0).line, 14);
}

// Kept, as before, but named with both identifiers: a message chosen by its
// name stands for two frames.
TEST(DbcRealFileForms, TwoMessagesWithOneNameAreNamed) {
    // Names need not be unique for the file to be read, as messages are told apart by their
    // identifiers. A message with another name stands between the two, so the comparison cannot be
    // limited to neighbours.
    HxTest::LogCapture quiet;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 100 Test: 8 ECU1\n"
                                                     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                     "BO_ 150 Other: 8 ECU1\n"
                                                     "BO_ 200 Test: 8 ECU1\n"
                                                     " SG_ B : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"),
                                QStringLiteral("twice.dbc")));
    EXPECT_EQ(parser.database().messages.size(), 3u);
    ASSERT_EQ(parser.warnings().size(), 1) << allWarnings(parser);
    EXPECT_EQ(parser.warnings().at(0).text, QStringLiteral("Messages 100 and 200 have the same name Test"));
    // The warning points to the second message, since the name is a repeat only from there on. The
    // first is given by its identifier in the text.
    EXPECT_EQ(parser.warnings().at(0).line, 14);
    EXPECT_EQ(parser.warnings().at(0).object, QStringLiteral("Test"));
}

// ------------------------------------------------------------ 8: errors as values for every statement kind

TEST(DbcRealFileForms, CommentAttributeAndValueTableProblemsAreWarningValues) {
    HxTest::LogCapture logs;
    DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("VAL_TABLE_ Junk no descriptions ;\n"           // 11
                                                     "BO_ 100 Engine: 8 ECU1\n"                      // 12
                                                     " SG_ Speed : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"   // 13
                                                     "\n"                                            // 14
                                                     "CM_ \"The network.\";\n"                       // 15
                                                     "CM_ BO_ 999 \"x\";\n"                          // 16
                                                     "CM_ BU_ Ghost \"x\";\n"                        // 17
                                                     "CM_ EV_ Env \"x\";\n"                          // 18
                                                     "BA_DEF_ BO_ \"Cyc\" INT 0;\n"                  // 19
                                                     "BA_ \"Cyc\" BO_ 999 5;\n"                      // 20
                                                     "BA_ Broken;\n"                                 // 21
                                                     "BA_DEF_DEF_ Unquoted 1;\n"                     // 22
                                                     "SIG_VALTYPE_ 100 Nope : 1;\n"                  // 23
                                                     "CM_ SG_ 100 Speed \"never closed\n"),          // 24
                                QStringLiteral("kinds.dbc")));
    EXPECT_EQ(parser.database().networkComments, QStringList{QStringLiteral("The network.")});
    struct Expected {
        int line;
        const char* text;
    };
    const Expected expected[] = {
        {11, "Value table Junk has no value description that can be read, not kept"},
        {16, "Message not found for comment: 999"},
        {17, "Node Ghost not found for comment"},
        {18, "Unknown comment block, not kept: CM_ EV_ Env \"x\";"},
        {19, "Failed to parse value range for attribute: Cyc, definition not kept"},
        {20, "Message not found for attribute value: 999 (Cyc)"},
        {21, "Attribute statement not understood, not kept: BA_ Broken;"},
        {22, "Attribute statement not understood, not kept: BA_DEF_DEF_ Unquoted 1;"},
        {23, "Signal Nope not found in message 100 for its value type"},
        {24, "Comment statement not understood or not terminated, not kept: CM_ SG_ 100 Speed \"never closed"},
    };
    for (const Expected& e : expected) {
        // The search goes by text and not by position, because the order of the warnings follows
        // the kinds of statement. Asking for exactly one also catches a problem that is reported
        // twice.
        const auto found = warningsWith(parser, QString::fromLatin1(e.text));
        ASSERT_EQ(found.size(), 1u) << e.text << "\n" << allWarnings(parser);
        EXPECT_EQ(found[0].line, e.line) << e.text;
        EXPECT_EQ(found[0].file, QStringLiteral("kinds.dbc"));
        // The log line is compared with the warning's own toString(), so file, line and text
        // cannot drift apart between the two reports.
        EXPECT_TRUE(logs.contains(found[0].toString().toStdString())) << "the log has the same line: " << e.text;
    }
    EXPECT_EQ(parser.warnings().size(), int(std::size(expected))) << allWarnings(parser);
}

// A warning quotes at most 200 units of a line (80 of an unknown comment):
// a character outside the basic plane on the cut is left out whole, never
// halved into a lone surrogate that no encoder can write.
TEST(DbcRealFileForms, WarningsCutLongLinesBetweenCharacters) {
    // The character takes four bytes in UTF-8 and, as it lies outside the basic plane, two units
    // in a QString. QString counts and cuts in units, so a cut can fall between the two.
    const QString car = QString::fromUtf8("\xF0\x9F\x9A\x97");
    const QString attribute = QStringLiteral("BA_ Broken ");
    const QString comment = QStringLiteral("CM_ EV_ Env \"");
    HxTest::LogCapture quiet;
    DbcParser parser;
    // The padding puts the character right on each cut. "BA_ Broken " has 11 units and gets 188
    // more, so the character takes units 200 and 201 of its line. The comment's start has 13 units
    // and gets 66 more, so there it takes units 80 and 81.
    ASSERT_TRUE(parser.loadText(DbcTest::head()
                                    + QStringLiteral("BO_ 100 Engine: 8 ECU1\n")
                                    + attribute + QString(199 - attribute.size(), QLatin1Char('x')) + car
                                    + QStringLiteral(";\n") + comment
                                    + QString(79 - comment.size(), QLatin1Char('x')) + car + QStringLiteral("\";\n"),
                                QStringLiteral("long.dbc")));
    ASSERT_EQ(parser.warnings().size(), 2) << allWarnings(parser);
    // Comments are read before attributes.
    const QString prefixes[] = {QStringLiteral("Unknown comment block, not kept: "),
                                QStringLiteral("Attribute statement not understood, not kept: ")};
    // Each quote is one unit short of its limit, 79 of 80 and 199 of 200. The last unit would have
    // been the first half of the character, so it is given up.
    const int quoted[] = {79, 199};
    for (int i = 0; i < 2; ++i) {
        const QString& text = parser.warnings()[i].text;
        // The prefix is checked before its length is taken off; with another prefix the size
        // computed below would mean nothing.
        ASSERT_TRUE(text.startsWith(prefixes[i])) << text.toStdString();
        EXPECT_EQ(text.size() - prefixes[i].size(), quoted[i]) << text.toStdString();
        // The length alone would not show which units were kept. Neither half of the pair may be
        // in the text, and nothing else in these lines is a surrogate.
        for (const QChar c : text)
            EXPECT_FALSE(c.isSurrogate()) << text.toStdString();
    }
}
