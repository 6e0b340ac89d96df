// Every layout the LDF grammar allows reads the same model: a small LIN 2.1
// description, changed in one place per row, must give the reading of the
// unchanged file with exactly the row's differences. The readings are
// compared as text, one line per record, so a row states its expectation as
// replacements in the reading of the unchanged file.

#include "LdfModelFields.h"
#include "LdfTestText.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

using namespace LdfTest;

namespace {

// Loads a small LDF text once unchanged and once per table row with a few pieces of it replaced,
// prints each load as lines of text, and checks those lines and the logged messages. A row carries
// two lists of replacements, one for the file and one for the reading of the unchanged file, and
// expectReadings applies, loads, compares and counts. Some tests step outside this: one compares
// pairs of layouts, one damages a file from the test data. The two constants are log levels;
// problemCount compares with >=, so Error has to stay above Warning.
constexpr int Warning = 2, Error = 3;

// Rows find their places in this text by exact pieces and expect messages that name its lines, so
// a changed blank or an added line breaks rows far from it. Counted from the first statement as 1,
// Nodes stands on 5, the master on 6, signal A on 10, frame F on 14, node S on 17, the schedule
// tables on 19 and encoding E on 21. A row that inserts a line above shifts these: with a second
// frame G on 15, node S is named as 18.
const char* const kBase = R"(LIN_description_file;
LIN_protocol_version = "2.1";
LIN_language_version = "2.1";
LIN_speed = 19.2 kbps;
Nodes {
  Master: M, 5 ms, 0.1 ms;
  Slaves: S;
}
Signals {
  A: 8, 0, M, S;
  B: 4, 0, M, S;
}
Frames {
  F: 0x10, M, 2 { A, 0; B, 8; }
}
Node_attributes {
  S { LIN_protocol = "2.1"; configured_NAD = 0x01; product_id = 0x1, 0x2, 0; response_error = B; P2_min = 50 ms; }
}
Schedule_tables { T { F delay 10 ms; } }
Signal_encoding_types {
  E { logical_value, 0, "off"; logical_value, 1, "on"; physical_value, 2, 200, 0.5, 1, "V"; }
}
Signal_representation { E: A; }
)";

QString n(double value) { return QString::number(value); }

// Gives one line, for the base: encoding E bcd=0 ascii=0 physical=2..200*0.5+1"V" logical=0:"off"
// logical=1:"on". The flags go through arg as numbers and print as 0 or 1. Ranges come before
// logical values whatever their order in the file, so logical=1:"on" ends E's line and rows attach
// further values or a whole next encoding to that piece.
QString encodingText(const LdfEncodingType& e) {
    QString text = QStringLiteral("encoding %1 bcd=%2 ascii=%3").arg(e.name).arg(e.bcd).arg(e.ascii);
    // The plus sign belongs to the layout and not to the number, so an offset of -1 prints as
    // *0.5+-1. The quotes round the unit are added here too: a unit that has kept its own opening
    // quote shows two in a row, as in +1""V".
    for (const LdfPhysicalRange& r : e.physicalRanges)
        text += QStringLiteral(" physical=%1..%2*%3+%4\"%5\"").arg(r.minRaw).arg(r.maxRaw).arg(n(r.factor), n(r.offset), r.unit);
    // A value without a text still prints, as logical=3:"", so that it can be told from a value
    // that was not read at all. The order is the container's own; the rows expect the raw values
    // ascending, such as 0, 1 and then 3.
    for (auto it = e.logicalValues.begin(); it != e.logicalValues.end(); ++it)
        text += QStringLiteral(" logical=%1:\"%2\"").arg(it.key()).arg(it.value());
    return text;
}

// Prints both a signal of the catalogue and the copy a frame holds, and offset is what tells the
// two lines apart: B reads offset=0 in the catalogue and offset=8 inside frame F. A has 0 in both
// places, so one replacement on A's text changes both its lines, while a change to B in both
// places takes two.
QString signalText(const LdfSignal& s) {
    // init is the initial value's own text, so an array or a number with a stray quote shows up as
    // written, {1, 2} or 0", while value stays 0 in those rows. The last arg call fills %6 to %9
    // together. A signal without an encoding, such as B in the base, prints nothing after
    // encoding=, and rows that give it one append the name there.
    return QStringLiteral("signal %1 size=%2 offset=%3 init=%4 value=%5 publisher=%6 subscribers=%7 comment=%8 "
                          "encoding=%9")
        .arg(s.name)
        .arg(s.size)
        .arg(s.bitOffset)
        .arg(s.initValueText)
        .arg(s.value)
        .arg(s.publisher, s.subscribers.join(QLatin1Char(',')), s.comment,
             s.encoding ? s.encoding->name : QString());
}

// Slaves carry the master's timing as well: S2 in the rows reads timeBase=5 jitter=0.1 although
// the file gives these to M. A replacement of jitter=0.1 therefore changes the master's line and
// the slave's at once. Rows that must reach a slave alone anchor on a text of its line, such as
// responseError=B, or on the line that follows it.
QString nodeText(const LdfNode& node) {
    const LdfNodeAttributes& a = node.attributes;
    // The markers are filled from the lowest number up, so the arguments must stay in the order of
    // %1 to %18, and a new field needs its marker and its argument at the same place. The product
    // prints as three decimal numbers: 0x1, 0x2, 0 reads product=1,2,0. Lists are joined with
    // commas and an empty one leaves nothing after its equals sign, which is where rows insert
    // names, as in configurable=F,G.
    return QStringLiteral("node %1 role=%2 timeBase=%3 jitter=%4 protocol=%5 nad=%6 initialNad=%7 product=%8,%9,%10 "
                          "responseError=%11 faults=%12 p2=%13 st=%14 nAs=%15 nCr=%16 configurable=%17 tolerance=%18")
        .arg(node.name)
        .arg(node.role)
        .arg(n(node.timeBaseMs), n(node.jitterMs), a.linProtocol)
        .arg(a.configuredNad)
        .arg(a.initialNad)
        .arg(a.supplierId)
        .arg(a.functionId)
        .arg(a.variant)
        .arg(a.responseErrorSignal, a.faultStateSignals.join(QLatin1Char(',')), n(a.p2MinMs), n(a.stMinMs),
             n(a.nAsTimeoutMs), n(a.nCrTimeoutMs), a.configurableFrames.join(QLatin1Char(',')),
             n(a.responseTolerancePct));
}

// Gives the frame's own line and then one line per signal. In the base that is frame F id=16
// length=2 with period=10 maxPeriod=10, because table T holds F with a delay of 10 ms. Delays of
// 10 and 20 ms give period=10 maxPeriod=20, and a frame in no table shows 0 for both. byMaster is
// 1 for F, which M publishes, and 0 for a frame of S.
QString frameText(const LdfFrame& f) {
    QString text = QStringLiteral("frame %1 id=%2 length=%3 type=%4 publisher=%5 period=%6 maxPeriod=%7 event=%8 "
                                  "byMaster=%9")
                       .arg(f.name)
                       .arg(f.id)
                       .arg(f.length)
                       .arg(f.type)
                       .arg(f.publisher, n(f.periodMs), n(f.maxPeriodMs))
                       .arg(f.inEventTriggeredFrame)
                       .arg(f.publishedByMaster);
    // Two blanks set a frame's signals off from the catalogue. Thanks to them the anchor "\nsignal
    // A" in the rows matches the catalogue's line and not a frame's copy. The order is that of
    // frameSignals, which need not be the file's: a frame written with B at 0 and then A at 8 is
    // expected with A first.
    for (const LdfSignal& s : f.frameSignals)
        text += QStringLiteral("\n  ") + signalText(s);
    return text;
}

// The whole reading of a load: model, signal catalogue and encodings.
QStringList reading(const Loaded& loaded) {
    // The rows build on the order of the records below. A new signal is inserted before
    // "\nencoding E", a new encoding before "\nframe F", and a new frame, sporadic or event
    // triggered frame before "\ntable T". Moving one of the groups would leave those replacements
    // matching but put their lines in the wrong place. A refused load is printed the same way,
    // with loaded=0 and whatever the model then holds.
    const LdfData& d = loaded.data();
    QStringList lines;
    // version is the model's number and not the file's text: 2.1 gives version=2, and an unknown
    // 2.7, read as 2.0, gives version=1. The base names no channel and no revision and reads
    // channel=LIN with nothing after revision=, so rows that set them replace these two pieces.
    lines << QStringLiteral("loaded=%1 version=%2 speed=%3 channel=%4 revision=%5 bigEndian=%6")
                 .arg(loaded.ok)
                 .arg(d.protocolVersion)
                 .arg(n(d.linSpeedKbps), d.channelName, d.fileRevision)
                 .arg(d.sigByteOrderBigEndian);
    // The master comes first and the slaves follow, so the last slave's line stands right before
    // the first signal's. Rows address that slave with "tolerance=40\nsignal"; in the base it is
    // S.
    lines << nodeText(d.master);
    for (const LdfNode& slave : d.slaves)
        lines << nodeText(slave);
    // Signals and encodings are taken from the parser's maps and not by way of the frames, so one
    // that nothing refers to still has its line. That is how a row can see a signal D that stands
    // in no frame or an encoding Z that no signal uses.
    for (const LdfSignal& s : loaded.parser->signalMap)
        lines << signalText(s);
    for (const LdfEncodingType& e : loaded.parser->encodingMap)
        lines << encodingText(e);
    // The split makes each signal of an ordinary frame an element of the list. A diagnostic frame,
    // below, stays one element with line breaks inside, which is why callers join the whole
    // reading and split it again before they compare.
    for (const LdfFrame& f : d.frames)
        lines << frameText(f).split(QLatin1Char('\n'));
    // Joining with two more blanks indents the signals of a diagnostic frame by four, against two
    // in an ordinary one. Expected texts have to spell that out.
    for (const LdfFrame& f : d.diagnosticFrames)
        lines << QStringLiteral("diagnostic ") + frameText(f).split(QLatin1Char('\n')).join(QStringLiteral("\n  "));
    // A sporadic frame whose only frame name was dropped still prints, with a blank after its own
    // name and nothing behind it. Expected texts keep that trailing blank, and the same goes for
    // an event triggered frame after its id.
    for (const LdfSporadicFrame& s : d.sporadicFrames)
        lines << QStringLiteral("sporadic %1 %2").arg(s.name, s.frames.join(QLatin1Char(',')));
    for (const LdfEventTriggeredFrame& e : d.eventTriggeredFrames)
        lines << QStringLiteral("event %1 table=%2 id=%3 %4").arg(e.name, e.collisionTableName).arg(e.id).arg(e.frames.join(QLatin1Char(',')));
    // Tables keep the file's order, so T0 written above T is expected above it. An entry prints
    // frame name and command side by side, and in the rows one of the two is empty: F()/10 is a
    // frame, AssignNAD(S)/5 a command with its argument. A table left without a readable entry
    // remains as table T type=1.
    for (const LdfScheduleTable& t : d.scheduleTables) {
        QString text = QStringLiteral("table %1 type=%2").arg(t.name).arg(t.type);
        for (const LdfScheduleEntry& e : t.entries)
            text += QStringLiteral(" %1%2(%3)/%4").arg(e.frameName, e.command, e.commandArguments.join(QLatin1Char(',')), n(e.delayMs));
        lines << text;
    }
    return lines;
}

// The lines only one of the two readings has.
std::string differences(const QStringList& expected, const QStringList& actual) {
    // Tests membership, so two readings that differ just in the order of their lines, or in how
    // often one occurs, give an empty text. The verdict does not come from here: callers compare
    // the lists themselves and print this to show where they part, followed by the load's dump.
    std::string text;
    for (const QString& line : expected)
        if (!actual.contains(line))
            text += "  expected: " + line.toStdString() + "\n";
    for (const QString& line : actual)
        if (!expected.contains(line))
            text += "  read:     " + line.toStdString() + "\n";
    return text;
}

int problemCount(const Loaded& loaded) {
    // Counts messages and not kinds of message, so one warning logged twice counts as two, and
    // errors count as well. The exact number is what lets a row claim that damage is named once: a
    // second complaint about the same mark makes it wrong even when the expected text was found.
    int count = 0;
    for (const auto& line : loaded.log)
        count += line.first >= Warning;
    return count;
}

using Edits = std::vector<std::pair<const char*, const char*>>;

// Every occurrence of each "from", in order; a row whose "from" is missing is
// a broken row, not a reading.
QString edited(QString text, const Edits& edits, const char* label) {
    // An edit works on the result of the ones before it, and both contains and replace are
    // case-sensitive, so "period=10" leaves maxPeriod=10 alone and a row that moves both writes
    // both. A broad piece hits several places at once: "M, S;" stands in the statements of A and
    // of B, and "subscribers=S " on their catalogue lines and on their lines in frame F.
    for (const auto& [from, to] : edits) {
        // Expects and does not assert, because gtest's fatal macros return without a value and
        // cannot stand in a function that returns a QString. The check matters since replace
        // leaves a text without a match as it is: a stale row would then load the unchanged base
        // and could pass without testing anything.
        EXPECT_TRUE(text.contains(QString::fromUtf8(from))) << label << ": no '" << from << "'";
        text.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    }
    return text;
}

// One row of a table. With message left null the load must log nothing from warning level up, and
// level is then not looked at; with a message, level has to be given too. An empty readingEdits
// says that the changed file must read like the base. The initialisers let a row stop after its
// two lists, and braces fill the fields in the order they stand here.
struct FormCase {
    const char* label;
    Edits fileEdits;    // the change to the file
    Edits readingEdits; // the change it makes to the reading
    int level = -1;     // the one warning or error the change must give (-1: none at all)
    const char* message = nullptr;
    std::vector<const char*> moreWarnings = {}; // and these warnings, each once, beside it
};

// Runs the rows against one load of the base. A failing row is reported with its label and the
// next one still runs. When a fatal check on the base fails, it returns from this function alone:
// no row is tried, but the calling test goes on with whatever follows the call, as in the tests
// that make a further load of their own.
void expectReadings(const std::vector<FormCase>& cases) {
    const Loaded base = loadText(QString::fromUtf8(kBase));
    // The base has to load, and without a warning. Its reading is the measure for the rows, and a
    // message of its own would come on top of each row's count.
    ASSERT_TRUE(base.ok) << base.dump();
    ASSERT_FALSE(base.logged("", Warning)) << base.dump();
    // Joined into one text so that a replacement can span lines. That is how a row adds a record,
    // by replacing "\ntable T" with new lines that end in "\ntable T", and how it removes one, by
    // replacing its lines with nothing.
    const QString baseReading = reading(base).join(QLatin1Char('\n'));
    for (const FormCase& c : cases) {
        // The edits of the file and those of the reading both start from the unchanged base, and
        // neither list sees the other's result. A damaged statement that falls back to a default
        // equal to the base's value therefore needs no edit of the reading.
        const Loaded loaded = loadText(edited(QString::fromUtf8(kBase), c.fileEdits, c.label));
        const QStringList expected = edited(baseReading, c.readingEdits, c.label).split(QLatin1Char('\n'));
        // A diagnostic frame's signals are lines of their own, as in `expected`.
        const QStringList actual = reading(loaded).join(QLatin1Char('\n')).split(QLatin1Char('\n'));
        // The lists are compared whole, so the order and the number of lines count. The check is
        // not fatal: the messages below are tested also when the reading is wrong, and both
        // failures show up in one run.
        EXPECT_TRUE(actual == expected) << c.label << "\n" << differences(expected, actual) << loaded.dump();
        // A message brings three checks: it was logged at its level, the further warnings were
        // logged, and nothing else was. With one entry in moreWarnings the count must be 2. Where
        // the further warning has the same text as the message, as for two stray braces on one
        // line, finding the text proves one of them and the count proves the other.
        if (c.message) {
            EXPECT_TRUE(loaded.logged(c.message, c.level)) << c.label << ": missing '" << c.message << "'\n"
                                                           << loaded.dump();
            for (const char* warning : c.moreWarnings)
                EXPECT_TRUE(loaded.logged(warning, Warning)) << c.label << ": missing '" << warning << "'\n"
                                                             << loaded.dump();
            EXPECT_EQ(problemCount(loaded), 1 + int(c.moreWarnings.size())) << c.label << "\n" << loaded.dump();
        } else
            EXPECT_FALSE(loaded.logged("", Warning) || loaded.logged("", Error)) << c.label << "\n" << loaded.dump();
    }
}

// Line breaks and comments inside a statement must read like blanks, and two statements on one
// line like two on two. In the row with the block comment no blank stands round the comment, so
// the comment itself has to part the words; otherwise delay and 10 would run together as delay10.
TEST(LdfStatementForms, AStatementEndsAtItsSemicolon) {
    // One row changes the reading: "// first" stands between the tokens of signal A and is kept as
    // that signal's comment. The piece it replaces is common to A's catalogue line and its copy in
    // frame F, so one edit makes both show comment=first.
    expectReadings({
        {"signal over two lines", {{"A: 8, 0, M, S;", "A: 8, 0,\nM, S;"}}, {}},
        {"subscriber on the next line", {{"A: 8, 0, M, S;", "A: 8, 0, M,\nS;"}}, {}},
        {"comment between the tokens of a signal",
         {{"A: 8, 0, M, S;", "A: 8, 0, M, // first\nS;"}},
         {{"signal A size=8 offset=0 init=0 value=0 publisher=M subscribers=S comment=",
           "signal A size=8 offset=0 init=0 value=0 publisher=M subscribers=S comment=first"}}},
        {"two signals on one line", {{"A: 8, 0, M, S;\n  B: 4, 0, M, S;", "A: 8, 0, M, S; B: 4, 0, M, S;"}}, {}},
        {"block comment between two words", {{"F delay 10 ms;", "F delay/* every 10 ms */10 ms;"}}, {}},
        {"frame header over lines", {{"F: 0x10, M, 2 {", "F:\n0x10,\nM,\n2\n{"}}, {}},
        {"node attributes over lines",
         {{"configured_NAD = 0x01;", "configured_NAD\n=\n0x01\n;"}, {"P2_min = 50 ms;", "P2_min =\n50 ms;"}}, {}},
    });
}

// A hand-edited file may lose a ";". Where what follows can only begin the
// next statement, the statement ends there, read as if its ";" stood there,
// and the reader says which statement it was.
TEST(LdfStatementForms, AMissingSemicolonEndsWhereTheNextStatementBegins) {
    // A second frame, for a slave to name two configurable frames.
    const std::pair<const char*, const char*> addFrameG{"F: 0x10, M, 2 { A, 0; B, 8; }",
                                                        "F: 0x10, M, 2 { A, 0; B, 8; }\n  G: 0x11, M, 1 { }"};
    // The "\nsignal" at the end ties the first edit to the node line right before the signals,
    // which is S; the master's line is followed by another node line. The second puts frame G
    // behind F's signals and before the table: id=17 is 0x11, its empty block gives it no signal
    // lines, and its period is 0 as no entry holds it. The rows with F and G on one line and on
    // two share this expectation.
    const Edits readsFAndG{
        {"nCr=1000 configurable= tolerance=40\nsignal", "nCr=1000 configurable=F,G tolerance=40\nsignal"},
        {"\ntable T", "\nframe G id=17 length=1 type=0 publisher=M period=0 maxPeriod=0 event=0 byMaster=1\ntable T"}};
    // Where the base's value equals the default, rows change it along with the lost ";": P2_min
    // becomes 60 and the speed 10.4, so a statement dropped instead of read would show as 50 or
    // 19.2. A second entry F delay 20 ms behind the damaged one must bring F()/20 and
    // maxPeriod=20, which proves that it was read too. The last two rows have their ";" in place
    // and must not be cut at a colon or at a blank between unquoted words.
    expectReadings({
        {"header item before the next header item",
         {{"LIN_protocol_version = \"2.1\";", "LIN_protocol_version = \"2.1\""}}, {}, Warning,
         "Missing ';' at the end of: LIN_protocol_version = \"2.1\""},
        {"signal before the next signal", {{"A: 8, 0, M, S;", "A: 8, 0, M, S"}}, {}, Warning,
         "Missing ';' at the end of: A: 8, 0, M, S"},
        {"master before the slaves", {{"Master: M, 5 ms, 0.1 ms;", "Master: M, 5 ms, 0.1 ms"}}, {}, Warning,
         "Missing ';' at the end of: Master: M, 5 ms, 0.1 ms"},
        {"node attribute before the next on the same line", {{"configured_NAD = 0x01;", "configured_NAD = 0x01"}}, {},
         Warning, "Missing ';' at the end of: configured_NAD = 0x01"},
        {"node attribute before the configurable frames",
         {{"P2_min = 50 ms; }", "P2_min = 60 ms\n    configurable_frames { F; }\n  }"}},
         {{"responseError=B faults= p2=50 st=0 nAs=1000 nCr=1000 configurable=",
           "responseError=B faults= p2=60 st=0 nAs=1000 nCr=1000 configurable=F"}},
         Warning, "Missing ';' at the end of: P2_min = 60 ms"},
        {"logical value before the next", {{"\"off\"; logical_value", "\"off\"\n    logical_value"}}, {}, Warning,
         "Missing ';' at the end of: logical_value, 0, \"off\""},
        {"logical value before a physical value", {{"\"on\"; physical_value", "\"on\"\n    physical_value"}}, {},
         Warning, "Missing ';' at the end of: logical_value, 1, \"on\""},
        {"schedule entry before the next", {{"F delay 10 ms;", "F delay 10 ms\n    F delay 20 ms;"}},
         {{"period=10 maxPeriod=10", "period=10 maxPeriod=20"},
          {"table T type=1 F()/10", "table T type=1 F()/10 F()/20"}},
         Warning, "Missing ';' at the end of: F delay 10 ms"},
        {"schedule entry before a command", {{"F delay 10 ms;", "F delay 10 ms\n    AssignNAD { S } delay 5 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignNAD(S)/5"}}, Warning,
         "Missing ';' at the end of: F delay 10 ms"},
        {"frame signal entry before the next", {{"A, 0; B, 8;", "A, 0\n    B, 8;"}}, {}, Warning,
         "Missing ';' at the end of: A, 0"},
        {"last signal of its section", {{"B: 4, 0, M, S;", "B: 4, 0, M, S"}}, {}, Warning,
         "Missing ';' at the end of: B: 4, 0, M, S"},
        // It ends at its last token: a comment on a line of its own below is not its comment.
        {"last signal of its section before a comment",
         {{"B: 4, 0, M, S;", "B: 4, 0, M, S\n  // about the frames below"}}, {}, Warning,
         "Missing ';' at the end of: B: 4, 0, M, S"},
        {"configurable frame before the next",
         {{"response_error = B;", "response_error = B; configurable_frames {\n    F\n    G;\n  }"}, addFrameG},
         readsFAndG, Warning, "Missing ';' at the end of: F"},
        {"configurable frames on one line",
         {{"response_error = B;", "response_error = B; configurable_frames { F G; }"}, addFrameG}, readsFAndG, Warning,
         "Missing ';' at the end of: F"},
        {"schedule command with its unit joined on",
         {{"F delay 10 ms;", "AssignNAD { S } delay 5ms\n    F delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 AssignNAD(S)/5 F()/10"}}, Warning,
         "Missing ';' at the end of: AssignNAD { S } delay 5ms"},
        {"bcd value before a logical value", {{"E { logical_value", "E { bcd_value\n    logical_value"}},
         {{"encoding E bcd=0", "encoding E bcd=1"}}, Warning, "Missing ';' at the end of: bcd_value"},
        {"file marker before the version", {{"LIN_description_file;", "LIN_description_file"}}, {}, Warning,
         "Missing ';' at the end of: LIN_description_file"},
        {"header item before the byte order statement",
         {{"LIN_speed = 19.2 kbps;", "LIN_speed = 10.4 kbps\nLIN_sig_byte_order_big_endian;"}},
         {{"speed=19.2", "speed=10.4"}, {"bigEndian=0", "bigEndian=1"}}, Warning,
         "Missing ';' at the end of: LIN_speed = 10.4 kbps"},
        {"byte order statement before a header item",
         {{"LIN_speed = 19.2 kbps;", "LIN_sig_byte_order_big_endian\nLIN_speed = 10.4 kbps;"}},
         {{"speed=19.2", "speed=10.4"}, {"bigEndian=0", "bigEndian=1"}}, Warning,
         "Missing ';' at the end of: LIN_sig_byte_order_big_endian"},
        // Never a cut: a value may hold a name and ":", a text may stand unquoted.
        {"unquoted protocol holding a colon", {{"LIN_protocol = \"2.1\";", "LIN_protocol = ISO17987:2015;"}},
         {{"protocol=2.1", "protocol=ISO17987:2015"}}, Warning,
         "ISO17987 node S missing timing parameters: P2_min=true, ST_min=false, N_As=false, N_Cr=false"},
        {"unquoted logical text and unit", {{"\"off\"", "not available"}, {"\"V\"", "V"}},
         {{"0:\"off\"", "0:\"not available\""}}},
    });
}

// A number means the same wherever it stands: 0x4 is the size 4, 0xC8 the maximum 200, 5e-1 the
// factor 0.5. Rows with an empty expectation rest on that equality with the base. A leading zero
// does not make a number octal: 010 is 10 and not 8, and 059, which has no octal reading, is 59.
// So the identifier 0x10, id=16 in the base, turns into id=10 when it is written 010.
TEST(LdfStatementForms, OneNumberReaderForEveryNumber) {
    // The edits are anchored to reach one line: "responseError=B faults= p2=50" is found on the
    // line of the node whose response error signal is B, so the P2_min row says nothing about the
    // master. The row with D0 shows that a diagnostic signal gets a catalogue line without
    // publisher, subscribers or encoding, placed behind A and B.
    expectReadings({
        {"hexadecimal signal size", {{"B: 4, 0, M, S;", "B: 0x4, 0, M, S;"}}, {}},
        {"hexadecimal signal offset in a frame", {{"B, 8;", "B, 0x8;"}}, {}},
        {"hexadecimal frame length", {{"F: 0x10, M, 2 {", "F: 0x10, M, 0x2 {"}}, {}},
        {"hexadecimal diagnostic signal size",
         {{"Frames {", "Diagnostic_signals { D0: 0x8, 0; }\nFrames {"}},
         {{"\nencoding E", "\nsignal D0 size=8 offset=0 init=0 value=0 publisher= subscribers= comment= encoding=\n"
                          "encoding E"}}},
        {"leading zero frame identifier is decimal", {{"F: 0x10, M, 2 {", "F: 010, M, 2 {"}}, {{"id=16", "id=10"}}},
        {"leading zero NAD is decimal", {{"configured_NAD = 0x01;", "configured_NAD = 010;"}},
         {{"nad=1 initialNad=1", "nad=10 initialNad=10"}}},
        {"leading zero NAD with digits beyond octal", {{"configured_NAD = 0x01;", "configured_NAD = 059;"}},
         {{"nad=1 initialNad=1", "nad=59 initialNad=59"}}},
        {"delay with an exponent", {{"F delay 10 ms;", "F delay 1e1 ms;"}}, {}},
        {"master times with exponents", {{"Master: M, 5 ms, 0.1 ms;", "Master: M, 1E1 ms, 1e-1 ms;"}},
         {{"timeBase=5", "timeBase=10"}}},
        {"P2_min with an exponent", {{"P2_min = 50 ms;", "P2_min = 1e2 ms;"}}, {{"responseError=B faults= p2=50", "responseError=B faults= p2=100"}}},
        {"LIN speed with an exponent", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 1.04e1 kbps;"}},
         {{"speed=19.2", "speed=10.4"}}},
        {"physical range in hexadecimal and exponents",
         {{"physical_value, 2, 200, 0.5, 1,", "physical_value, 0x2, 0xC8, 5e-1, 1E0,"}}, {}},
        {"logical value in hexadecimal", {{"logical_value, 1,", "logical_value, 0x1,"}}, {}},
    });
}

// Two grades of damage. A time or a speed that does not read falls back to its default with a
// warning, and as the defaults, 50 ms and 19.2 kbps, are the base's own numbers, the reading does
// not change. A signal offset that does not read makes the load fail with an error.
TEST(LdfStatementForms, ANumberThatCannotBeReadIsNamed) {
    // After the refusal the reading still lists nodes, signals and encodings, and A still has
    // encoding=E, but frame F and table T are gone. The text taken out has to cover the frame's
    // line and its two signal lines exactly, with B at offset=8, or edited reports it as not
    // found.
    expectReadings({
        {"time parameter keeps its default", {{"P2_min = 50 ms;", "P2_min = 1e ms;"}}, {}, Warning,
         "Invalid number '1e' in statement 'P2_min = 1e ms'"},
        {"LIN speed keeps its default", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 1.0.4 kbps;"}}, {}, Warning,
         "Invalid number '1.0.4' in statement 'LIN_speed = 1.0.4 kbps'"},
        {"signal offset refuses the file", {{"B, 8;", "B, 8x;"}},
         {{"loaded=1", "loaded=0"}, {"\nframe F id=16 length=2 type=0 publisher=M period=10 maxPeriod=10 event=0 byMaster=1\n"
                                     "  signal A size=8 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=E\n"
                                     "  signal B size=4 offset=8 init=0 value=0 publisher=M subscribers=S comment= encoding=",
                                     ""},
                                    {"\ntable T type=1 F()/10", ""}},
         Error, "Signal B has invalid offset 8x in frame F"},
    });
}

TEST(LdfStatementForms, TextsAndCommentsAreReadAsSuch) {
    expectReadings({
        {"closing brace in a text", {{"\"on\"", "\"on }\""}}, {{"1:\"on\"", "1:\"on }\""}}},
        {"opening brace in a text", {{"\"on\"", "\"on {\""}}, {{"1:\"on\"", "1:\"on {\""}}},
        {"comment opener in a text before a block comment",
         {{"\"on\"", "\"on /* x\""}, {"Signal_representation { E: A; }", "Signal_representation { /* representation */ E: A; }"}},
         {{"1:\"on\"", "1:\"on /* x\""}}},
        {"line comment in a text", {{"\"on\"", "\"on // x; }\""}}, {{"1:\"on\"", "1:\"on // x; }\""}}},
        {"block opener inside a line comment",
         {{"Nodes {", "// see /* below\nNodes {"}, {"Signals {", "Signals { /* signals */"}}, {}},
    });
}

// A section's name opens a section only where one can start. The rows put such names into a text,
// give one to a table and one to a slave, and expect the real sections to be found as before. For
// the slave three edits keep the file consistent: the list of slaves, the subscribers of both
// signals through their common "M, S;", and the head of its attributes.
TEST(LdfStatementForms, SectionsAndHeaderItemsStartStatements) {
    // The two byte order rows belong together: the keyword as a logical value's text must leave
    // bigEndian=0, and the keyword as a statement must give 1. The revision's text ends in a blank
    // after its equals sign, and the expected reading keeps that blank.
    expectReadings({
        {"section name in the channel name",
         {{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps;\nChannel_name = \"Schedule_tables {\";"}},
         {{"channel=LIN", "channel=Schedule_tables {"}}},
        {"schedule table named like a section", {{"T { F delay", "Signal_encoding_types { F delay"}},
         {{"table T ", "table Signal_encoding_types "}}},
        {"slave named like a section",
         {{"Slaves: S;", "Slaves: Schedule_tables;"}, {"M, S;", "M, Schedule_tables;"},
          {"  S { LIN_protocol", "  Schedule_tables { LIN_protocol"}},
         {{"node S ", "node Schedule_tables "}, {"subscribers=S ", "subscribers=Schedule_tables "}}},
        {"byte order keyword in a text", {{"\"on\"", "\"LIN_sig_byte_order_big_endian\""}},
         {{"1:\"on\"", "1:\"LIN_sig_byte_order_big_endian\""}}},
        {"byte order statement", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps;\nLIN_sig_byte_order_big_endian;"}},
         {{"bigEndian=0", "bigEndian=1"}}},
        {"version named in a text before the version statement",
         {{"LIN_description_file;", "LIN_description_file;\nLDF_file_revision = \"LIN_protocol_version = \";"}},
         {{"revision=", "revision=LIN_protocol_version = "}}},
    });
}

// A logical value may lack its text and then reads with an empty one. An encoding type may hold
// nothing at all and still has its line, with both flags 0.
TEST(LdfStatementForms, OptionalPartsAreOptional) {
    // Z is written above E in the file but expected right before "\nframe F", which is below E,
    // since encodings are listed in the order of the parser's map and not in the file's.
    expectReadings({
        {"logical value without a text", {{"logical_value, 1, \"on\";", "logical_value, 1;"}}, {{"1:\"on\"", "1:\"\""}}},
        {"encoding of logical values without texts only",
         {{"Signal_encoding_types {", "Signal_encoding_types {\n  Z { logical_value, 3; }"}},
         {{"\nframe F", "\nencoding Z bcd=0 ascii=0 logical=3:\"\"\nframe F"}}},
        {"empty encoding type", {{"Signal_encoding_types {", "Signal_encoding_types {\n  Z { }"}},
         {{"\nframe F", "\nencoding Z bcd=0 ascii=0\nframe F"}}},
    });
}

// Nothing can follow a text given as a value: a name after it begins the
// next statement, the text keeps no quotes and the flag after it is read.
TEST(LdfStatementForms, AValueTextEndsItsStatement) {
    // The base has bcd=0, so bcd=1 proves that the flag behind the text was read as a statement of
    // its own, neither taken into the text nor dropped with it.
    const std::pair<const char*, const char*> bcd{"encoding E bcd=0", "encoding E bcd=1"};
    // The closing quote ends the value, so a name behind it starts the next statement with or
    // without a line break: "on" bcd_value gives the text on, the flag, and one warning about the
    // lost ";". In the row with logical_value, 3, "x" bcd_value } two statements lack theirs, the
    // value at the flag and the flag at the brace, hence one further warning and a count of 2.
    expectReadings({
        {"logical value text before a flag on the next line",
         {{"\"on\"; physical_value", "\"on\"\n    bcd_value; physical_value"}}, {bcd}, Warning,
         "Missing ';' at the end of: logical_value, 1, \"on\""},
        {"logical value text before a flag on its line", {{"\"on\"; physical_value", "\"on\" bcd_value; physical_value"}},
         {bcd}, Warning, "Missing ';' at the end of: logical_value, 1, \"on\""},
        {"unit before a bcd flag", {{"\"V\"; }", "\"V\"\n    bcd_value; }"}}, {bcd}, Warning,
         "Missing ';' at the end of: physical_value, 2, 200, 0.5, 1, \"V\""},
        {"unit before an ascii flag", {{"\"V\"; }", "\"V\"\n    ascii_value; }"}},
         {{"ascii=0", "ascii=1"}}, Warning, "Missing ';' at the end of: physical_value, 2, 200, 0.5, 1, \"V\""},
        {"text and flag before the closing brace", {{"\"V\"; }", "\"V\"; logical_value, 3, \"x\" bcd_value }"}},
         {bcd, {"logical=1:\"on\"", "logical=1:\"on\" logical=3:\"x\""}}, Warning,
         "Missing ';' at the end of: logical_value, 3, \"x\"", {"Missing ';' at the end of: bcd_value"}},
        {"channel name before the next header item",
         {{"LIN_speed = 19.2 kbps;", "Channel_name = \"C1\" LIN_speed = 19.2 kbps;"}}, {{"channel=LIN", "channel=C1"}},
         Warning, "Missing ';' at the end of: Channel_name = \"C1\""},
    });
}

// A quote escaped in a value text does not close it: the text reads whole,
// its backslashes kept, and only where it closes can the next statement begin.
TEST(LdfStatementForms, AValueTextHoldsEscapedQuotes) {
    // Used where a flag follows the escaped text: bcd=1 shows that the text was closed before the
    // flag, and not at one of the quotes inside it.
    const std::pair<const char*, const char*> bcd{"encoding E bcd=0", "encoding E bcd=1"};
    // In a raw string R"(...)" the outer quotes and parentheses are delimiters, so R"("on")"
    // stands for the word on with its quotes. The backslashes stay in the reading: the text say
    // \"hi\" is expected as 1:"say \"hi\"", where the outer quotes come from encodingText. Channel
    // name and revision are printed without quotes, so their expected texts have none around them.
    // A row that doubles the backslash, "on\\", keeps both in the reading and closes at the quote
    // behind them.
    expectReadings({
        {"logical value text", {{R"("on")", R"("say \"hi\"")"}}, {{R"(1:"on")", R"(1:"say \"hi\"")"}}},
        {"unit", {{R"("V")", R"("\"V\"")"}}, {{R"(+1"V")", R"(+1"\"V\"")"}}},
        {"channel name", {{"LIN_speed = 19.2 kbps;", R"(LIN_speed = 19.2 kbps; Channel_name = "say \"hi\"";)"}},
         {{"channel=LIN", R"(channel=say \"hi\")"}}},
        {"file revision", {{"LIN_speed = 19.2 kbps;", R"(LIN_speed = 19.2 kbps; LDF_file_revision = "\"r1\"";)"}},
         {{"revision=", R"(revision=\"r1\")"}}},
        // A comma between the escaped quotes is the text's, not a field's end.
        {"logical value text with a comma", {{R"("on")", R"("a \"b, c\"")"}}, {{R"(1:"on")", R"(1:"a \"b, c\"")"}}},
        {"unit with a comma", {{R"("V")", R"("\"V, W\"")"}}, {{R"(+1"V")", R"(+1"\"V, W\"")"}}},
        // Nor is a ";" a statement's end, or "//" and "/*" a comment's start,
        // and its blanks stay as written.
        {"logical value text with a semicolon", {{R"("on")", R"("a \"b; c\"")"}}, {{R"(1:"on")", R"(1:"a \"b; c\"")"}}},
        {"unit with a semicolon", {{R"("V")", R"("\"V; W\"")"}}, {{R"(+1"V")", R"(+1"\"V; W\"")"}}},
        {"logical value text with a run of blanks", {{R"("on")", R"("a \"b,   c\"")"}},
         {{R"(1:"on")", R"(1:"a \"b,   c\"")"}}},
        {"unit with a run of blanks", {{R"("V")", R"("\"V   W\"")"}}, {{R"(+1"V")", R"(+1"\"V   W\"")"}}},
        {"plain logical value text with a run of blanks", {{R"("on")", R"("a   b")"}}, {{R"(1:"on")", R"(1:"a   b")"}}},
        {"logical value text with a line comment mark", {{R"("on")", R"("see \"http://x\"")"}},
         {{R"(1:"on")", R"(1:"see \"http://x\"")"}}},
        {"unit with a block comment", {{R"("V")", R"("\"/* V */\"")"}}, {{R"(+1"V")", R"(+1"\"/* V */\"")"}}},
        // The header's texts end where every other text does.
        {"channel name ending in a backslash", {{"LIN_speed = 19.2 kbps;", R"(LIN_speed = 19.2 kbps; Channel_name = "a\" C:\";)"}},
         {{"channel=LIN", R"(channel=a\" C:\)"}}},
        {"channel name with a semicolon and a line comment mark",
         {{"LIN_speed = 19.2 kbps;", R"(LIN_speed = 19.2 kbps; Channel_name = "a \"b; c\" // d";)"}},
         {{"channel=LIN", R"(channel=a \"b; c\" // d)"}}},
        {"logical value text before a flag", {{R"("on"; physical_value)", R"("say \"hi\"" bcd_value; physical_value)"}},
         {bcd, {R"(1:"on")", R"(1:"say \"hi\"")"}}, Warning,
         R"(Missing ';' at the end of: logical_value, 1, "say \"hi\"")"},
        // No text spans lines: one whose last quote is escaped ends at its line's end.
        {"logical value text ending in a backslash before a flag on the next line",
         {{R"("on"; physical_value)", "\"on\\\"\n    bcd_value; physical_value"}},
         {bcd, {R"(1:"on")", R"(1:"on\")"}}, Warning, R"(Missing ';' at the end of: logical_value, 1, "on\")"},
        // An escaped backslash leaves the quote after it closing the text.
        {"logical value text ending in a backslash before a flag",
         {{R"("on"; physical_value)", R"("on\\" bcd_value; physical_value)"}}, {bcd, {R"(1:"on")", R"(1:"on\\")"}},
         Warning, R"(Missing ';' at the end of: logical_value, 1, "on\\")"},
        // A text ending in a backslash closes at its last quote where what the
        // grammar puts after a text follows it, so the texts after it on its
        // line keep theirs.
        {"logical value text ending in a backslash before a text on its line", {{R"("on")", R"("C:\")"}},
         {{R"(1:"on")", R"(1:"C:\")"}}},
        {"logical value text ending in a backslash before a comma and a text", {{R"("on")", R"("C:\", "x")"}},
         {{R"( logical=1:"on")", ""}}, Warning, R"(Invalid statement in encoding E skipped: logical_value, 1, "C:\", "x")"},
        {"unit ending in a backslash before a text on its line",
         {{R"("V"; })", R"("C:\"; logical_value, 3, "x"; })"}},
         {{R"(+1"V")", R"(+1"C:\")"}, {R"(1:"on")", R"(1:"on" logical=3:"x")"}}},
    });
}

// A text that ends in a backslash ("C:\") closes at the quote after which
// its statement and the rest of its line read whole, so the texts after it
// on its line keep theirs, whatever they hold; failing that, where what the
// grammar puts after a text follows.
TEST(LdfStatementForms, ATextEndingInABackslashKeepsTheTextsAfterIt) {
    const std::pair<const char*, const char*> path{R"(0:"off")", R"(0:"C:\")"};
    // Take "C:\"; logical_value, 1, ";on"; on one line. Read by escapes alone, the first text
    // would run on to the quote before ;on, and the rest would fit no statement. Closed at the
    // quote after the backslash, both statements read whole, and that is the expected result. The
    // rows vary what the next text begins with, choosing marks that could themselves end a
    // statement or open a comment; the later ones put comments that hold quotes behind it.
    expectReadings({
        {"semicolon opening the next text", {{R"("off")", R"("C:\")"}, {R"("on")", R"(";on")"}},
         {path, {R"(1:"on")", R"(1:";on")"}}},
        {"comma opening the next text", {{R"("off")", R"("C:\")"}, {R"("on")", R"(",on")"}},
         {path, {R"(1:"on")", R"(1:",on")"}}},
        {"line comment mark in the next text", {{R"("off")", R"("C:\")"}, {R"("on")", R"("// on")"}},
         {path, {R"(1:"on")", R"(1:"// on")"}}},
        {"block comment in the next text", {{R"("off")", R"("C:\")"}, {R"("on")", R"("/* a */ on")"}},
         {path, {R"(1:"on")", R"(1:"/* a */ on")"}}},
        {"closing brace opening the next text", {{R"("off")", R"("C:\")"}, {R"("on")", R"("}x")"}},
         {path, {R"(1:"on")", R"(1:"}x")"}}},
        {"next text on the next line",
         {{R"("off"; logical_value)", "\"C:\\\";\n    logical_value"}, {R"("on")", R"(";on")"}},
         {path, {R"(1:"on")", R"(1:";on")"}}},
        {"two paths on a line", {{R"("off")", R"("C:\")"}, {R"("on")", R"("D:\")"}},
         {path, {R"(1:"on")", R"(1:"D:\")"}}},
        {"unit after a path", {{R"("on")", R"("C:\")"}, {R"("V")", R"(";V")"}},
         {{R"(1:"on")", R"(1:"C:\")"}, {R"(+1"V")", R"(+1";V")"}}},
        // Read as written, the text holds all that follows it on its line.
        {"line comment after a path", {{R"("off";)", R"("C:\"; // x ";)"}}, {{R"(0:"off")", R"(0:"C:\"; // x ")"}}},
        {"path before a flag", {{R"("off";)", R"("C:\" bcd_value;)"}}, {path, {"encoding E bcd=0", "encoding E bcd=1"}},
         Warning, R"(Missing ';' at the end of: logical_value, 0, "C:\")"},
        {"channel name before the revision",
         {{"LIN_speed = 19.2 kbps;", R"(LIN_speed = 19.2 kbps; Channel_name = "C:\"; LDF_file_revision = ";R1";)"}},
         {{"channel=LIN", R"(channel=C:\)"}, {"revision=", "revision=;R1"}}},
        {"channel name before a revision holding an escaped quote",
         {{"LIN_speed = 19.2 kbps;", R"(LIN_speed = 19.2 kbps; Channel_name = "C:\"; LDF_file_revision = ", \"a";)"}},
         {{"channel=LIN", R"(channel=C:\)"}, {"revision=", R"(revision=, \"a)"}}},
        // A comment after them is a comment whatever it holds.
        {"quoted line comment after the next text", {{R"("off")", R"("D:\")"}, {R"("on";)", "\"; up\"; // \"y\"\n"}},
         {{R"(0:"off")", R"(0:"D:\")"}, {R"(1:"on")", R"(1:"; up")"}}},
        {"quoted block comment after a revision holding a line comment mark",
         {{"LIN_speed = 19.2 kbps;",
           R"(LIN_speed = 19.2 kbps; Channel_name = "E:\"; LDF_file_revision = "//v3"; /* "draft" */)"}},
         {{"channel=LIN", R"(channel=E:\)"}, {"revision=", "revision=//v3"}}},
        {"line comment holding a quote and a comma", {{R"("off";)", "\"F:\\\"; // \", off\"\n   "}},
         {{R"(0:"off")", R"(0:"F:\")"}}},
        {"unit before the block's end and a comment holding a quote", {{R"("V"; })", R"("G:\"; } // ")"}},
         {{R"(+1"V")", R"(+1"G:\")"}}},
    });
}

// A quote where the grammar has no text is part of a word, a "{" where no
// section is named opens nothing, and a version no reader knows is named:
// each costs at most its statement.
TEST(LdfStatementForms, ABadCharacterCostsAtMostItsStatement) {
    // The edits put a sound neighbour behind the damage: frame G repeats A without the quote, and
    // signal D follows the damaged C. So F loses A and keeps B, G has A, and D is read. In the
    // schedule row the entry of 10 ms is lost and the one of 20 ms stays, hence both period=20 and
    // maxPeriod=20. A "{" put on a line of its own takes the number of the line it pushes down: 19
    // before the tables, 5 below the speed.
    expectReadings({
        {"quote in a frame's signal",
         {{"F: 0x10, M, 2 { A, 0; B, 8; }", "F: 0x10, M, 2 { A, 0\"; B, 8; }\n  G: 0x11, M, 1 { A, 0; }"}},
         {{"\n  signal A size=8 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=E\n  signal B", "\n  signal B"},
          {"\ntable T", "\nframe G id=17 length=1 type=0 publisher=M period=0 maxPeriod=0 event=0 byMaster=1\n"
                        "  signal A size=8 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=E\ntable T"}},
         Warning, "Statement holding a stray '\"' skipped: A, 0\""},
        {"quote in a signal", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  C: 2, 0, M, S\";\n  D: 2, 0, M, S;"}},
         {{"\nencoding E", "\nsignal D size=2 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=\nencoding E"}},
         Warning, "Statement holding a stray '\"' skipped: C: 2, 0, M, S\""},
        {"quote in a schedule entry", {{"F delay 10 ms;", "F delay 10 ms\"; F delay 20 ms;"}},
         {{"period=10 maxPeriod=10", "period=20 maxPeriod=20"}, {"table T type=1 F()/10", "table T type=1 F()/20"}},
         Warning, "Statement holding a stray '\"' skipped: F delay 10 ms\""},
        {"opening brace alone before a section", {{"Schedule_tables {", "{\nSchedule_tables {"}}, {}, Warning,
         "Stray '{' on line 19 skipped"},
        {"opening brace after a header item", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps;\n{"}}, {}, Warning,
         "Stray '{' on line 5 skipped"},
        {"unknown protocol version", {{"LIN_protocol_version = \"2.1\";", "LIN_protocol_version = \"2.7\";"}},
         {{"version=2 ", "version=1 "}}, Warning,
         "Unknown protocol version '2.7' read as LIN 2.0: LIN_protocol_version = \"2.7\""},
        {"protocol version ending in a backslash",
         {{"LIN_protocol_version = \"2.1\";", "LIN_protocol_version = \"2.1\\\";"}}, {{"version=2 ", "version=1 "}},
         Warning, "Unknown protocol version '2.1\\' read as LIN 2.0: LIN_protocol_version = \"2.1\\\""},
        {"unknown language version", {{"LIN_language_version = \"2.1\";", "LIN_language_version = \"2.7\";"}}, {},
         Warning, "Unknown language version '2.7': LIN_language_version = \"2.7\""},
        {"language version ending in a backslash", {{"LIN_language_version = \"2.1\";", "LIN_language_version = \"2.1\\\";"}},
         {}, Warning, "Unknown language version '2.1\\': LIN_language_version = \"2.1\\\""},
    });
}

// A quote inside a word is part of that word: a name holding one names
// nothing, so its statement is skipped and named, and no word is ever split
// at it. One standing alone, where no text opens, is named and read past.
TEST(LdfStatementForms, AQuoteInAWordIsPartOfIt) {
    // Three outcomes stand side by side. A quote inside a name costs the statement, so the reading
    // has no Sp"are and no Fi"ll. A quote with a blank before it is left out and its statement
    // read. In the master, the fields before the quote are kept and the rest take their defaults:
    // 0."1 ms leaves timeBase=5 and gives jitter=0. The initial value 0" keeps its text on B's
    // catalogue line and on its line in F, so that row needs two edits.
    expectReadings({
        {"quote inside a signal's name", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  Sp\"are: 4, 0, M, S;"}}, {}, Warning,
         "Statement holding a stray '\"' skipped: Sp\"are: 4, 0, M, S"},
        {"quote inside a frame's signal on its own line", {{"A, 0; B, 8; }", "A, 0;\n    Fi\"ll, 8;\n    B, 8; }"}},
         {}, Warning, "Statement holding a stray '\"' skipped: Fi\"ll, 8"},
        {"quote alone before the master's semicolon", {{"0.1 ms;", "0.1 ms \";"}}, {}, Warning,
         "Stray '\"' left out of: Master: M, 5 ms, 0.1 ms"},
        {"quote alone before a frame's semicolon", {{"B, 8;", "B, 8 \";"}}, {}, Warning,
         "Stray '\"' left out of: B, 8"},
        // The master and a signal's size are what the frames need: a quote in
        // a number of theirs costs that number, named.
        {"quote inside the master's jitter", {{"0.1 ms;", "0.\"1 ms;"}}, {{"jitter=0.1", "jitter=0"}}, Warning,
         "Master node read past a stray '\"' up to 'Master: M, 5 ms', the rest keeps its defaults: "
         "Master: M, 5 ms, 0.\"1 ms"},
        {"quote before the master's time base unit", {{"5 ms, 0.1 ms;", "5 \"ms, 0.1 ms;"}},
         {{"timeBase=5 jitter=0.1", "timeBase=5 jitter=0"}}, Warning,
         "Master node read past a stray '\"' up to 'Master: M', the rest keeps its defaults: Master: M, 5 \"ms, 0.1 ms"},
        {"quote after a signal's initial value", {{"B: 4, 0, M, S;", "B: 4, 0\", M, S;"}},
         {{"signal B size=4 offset=0 init=0 ", "signal B size=4 offset=0 init=0\" "},
          {"signal B size=4 offset=8 init=0 ", "signal B size=4 offset=8 init=0\" "}},
         Warning, "Invalid number '0\"' in statement 'B: 4, 0\", M, S'"},
        // A text left open at its line's end costs its own statement only:
        // the path before it keeps its reading.
        {"path before a revision over a line break",
         {{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps; Channel_name = \"D:\\\"; LDF_file_revision = \"v1}\nv2\";"}},
         {{"channel=LIN", "channel=D:\\"}}, Warning, "Text cut by a line break in: LDF_file_revision = \"v1}"},
    });
}

// A stray "{" inside a section opens nothing: named, it costs no statement;
// a quote in a node attribute costs that attribute, one after a version's
// text is left out, a text over a line break costs its statement, and a
// node's protocol no reader knows is named.
TEST(LdfStatementForms, AStrayBraceOrQuoteCostsAtMostItsStatement) {
    // Added lines shift the numbers: a "{" alone below Frames is on 14, and a Signal_groups line
    // before the encodings stands on 20 and pushes their section to 21. A configured NAD that is
    // skipped leaves nad=0 initialNad=0 and brings a second warning that S has none. In the text
    // cut by a line break the opening quote stays with the text, so between the quotes
    // encodingText adds it reads ""o".
    expectReadings({
        {"opening brace after a signal", {{"A: 8, 0, M, S;", "A: 8, 0, M, S; {"}}, {}, Warning,
         "Stray '{' on line 10 skipped"},
        {"opening brace alone among the frames", {{"Frames {", "Frames {\n  {"}}, {}, Warning,
         "Stray '{' on line 14 skipped"},
        {"opening brace in a frame's signal", {{"B, 8;", "B, 8{;"}}, {}, Warning, "Stray '{' on line 14 skipped"},
        {"opening brace in a signal group",
         {{"Signal_encoding_types {", "Signal_groups { G: 12 { A, 0; B, 8{; } }\nSignal_encoding_types {"}}, {},
         Warning, "Stray '{' on line 20 skipped"},
        // Where a name stands before it, a "{" opens a level: a section no
        // reader reads, left open so, ends at the next section's head, named,
        // rather than take the rest of the file unseen.
        {"opening brace inside a word of a signal group",
         {{"Signal_encoding_types {", "Signal_groups { G: 12 { A, 0; B{8; } }\nSignal_encoding_types {"}}, {}, Warning,
         "Missing '}' of 'Signal_groups' on line 20: the block ends before the next head 'Signal_encoding_types' on line 21"},
        {"opening brace after a node attribute", {{"P2_min = 50 ms;", "P2_min = 50 ms; {"}}, {}, Warning,
         "Stray '{' on line 17 skipped"},
        {"quote after a node's NAD", {{"configured_NAD = 0x01;", "configured_NAD = 0x01\";"}},
         {{"nad=1 initialNad=1", "nad=0 initialNad=0"}}, Warning,
         "Statement holding a stray '\"' skipped: configured_NAD = 0x01\"",
         {"Configured NAD not specified for slave node S"}},
        // Glued to a section's name before its "{", the quote is no part of
        // the name: the section is read, the quote named once.
        {"quote glued after a section's name", {{"Frames {", "Frames\" {"}}, {}, Warning,
         "Stray '\"' on line 13 skipped"},
        {"quote after the protocol version's text",
         {{"LIN_protocol_version = \"2.1\";", "LIN_protocol_version = \"2.1\"\";"}}, {}, Warning,
         "Stray '\"' left out of: LIN_protocol_version = \"2.1\""},
        // The text left open is kept as far as its line holds it.
        {"text over a line break in a one-line block", {{"\"off\";", "\"o\nff\";"}},
         {{"logical=0:\"off\"", "logical=0:\"\"o\""}},
         Warning, "Text cut by a line break in: logical_value, 0, \"o"},
        {"unknown node protocol", {{"LIN_protocol = \"2.1\"", "LIN_protocol = \"3.0\""}},
         {{"protocol=2.1", "protocol=3.0"}}, Warning, "Unknown LIN protocol '3.0' of node S: LIN_protocol = \"3.0\""},
        {"node protocol ending in a backslash", {{"LIN_protocol = \"2.1\"", "LIN_protocol = \"2.1\\\""}},
         {{"protocol=2.1", "protocol=2.1\\"}}, Warning,
         "Unknown LIN protocol '2.1\\' of node S: LIN_protocol = \"2.1\\\""},
    });
}

// The readings of a small Diagnostic_frames section (the base has none).
const std::string kMasterReq =
    "diagnostic frame MasterReq id=60 length=8 type=3 publisher=M period=0 maxPeriod=0 event=0 byMaster=1";
// Identifiers print in decimal, so 0x3c is 60 and 0x3d is 61. The rows write neither publisher nor
// length for these frames, yet the reading has both: MasterReq comes from M with byMaster=1,
// SlaveResp from S with byMaster=0, each of length 8.
const std::string kSlaveResp =
    "diagnostic frame SlaveResp id=61 length=8 type=3 publisher=S period=0 maxPeriod=0 event=0 byMaster=0";
// A's line as the catalogue prints it, and also as a frame that holds A at offset 0 prints it once
// an indent is put in front. That is why the string has no indent of its own.
const std::string kSignalA = "signal A size=8 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=E";
// B has no encoding, so the line stops right after encoding=. With offset=0 it fits a diagnostic
// frame that places B at 0, but not frame F, where B is at 8.
const std::string kSignalB = "signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=";

// A header item whose keyword or value holds a quote no text opens at is
// named, never read as missing; a "{", "}" or ";" the grammar does not put
// at its place is named and read around, so its block goes on.
TEST(LdfStatementForms, AStrayMarkCostsNoMoreThanItsStatement) {
    // Stands in for "\ntable T" and so ends with it: diagnostic frames are listed behind the
    // ordinary ones and before the tables. Each frame's line is followed by the one signal the row
    // puts into it.
    const std::string bothDiagnosticFrames =
        "\n" + kMasterReq + "\n    " + kSignalA + "\n" + kSlaveResp + "\n    " + kSignalB + "\ntable T";
    // The replacement ends in a line break, so an item appended to it stands on a line of its own
    // between the speed and Nodes.
    const std::pair<const char*, const char*> speed{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps;\n"};
    auto afterSpeed = [&](const char* item) {
        static std::vector<std::string> kept; // the rows point into it
        kept.push_back(std::string(speed.second) + item);
        return std::pair<const char*, const char*>{speed.first, kept.back().c_str()};
    };
    // The marks stand where the grammar lets no block open or close and no statement end: a ";"
    // between a head and its "{", a "{" after a number, a "}" against a word. In F delay ;10 ms,
    // ending at the ";" would leave an entry without its delay. Speeds are changed to 10.4, so a
    // statement lost to the default of 19.2 would show. In the row E: A, {B; the name behind the
    // brace counts too, and B gets the encoding E on its catalogue line and on its line in F.
    expectReadings({
        {"quote before the channel keyword, its text empty", {afterSpeed("\"Channel_name = \"\";")}, {}, Warning,
         "Statement holding a stray '\"' skipped: \"Channel_name = \"\""},
        {"quote glued to the channel keyword", {afterSpeed("Channel_name\" = \"LC\";")}, {}, Warning,
         "Statement holding a stray '\"' skipped: Channel_name\" = \"LC\""},
        {"quote between the revision keyword and its value", {afterSpeed("LDF_file_revision \" = \"V3\";")},
         {{"revision=", "revision=V3"}}, Warning, "Stray '\"' left out of: LDF_file_revision = \"V3\""},
        {"quote glued to the byte order keyword", {afterSpeed("LIN_sig_byte_order_big_endian\";")}, {}, Warning,
         "Statement holding a stray '\"' skipped: LIN_sig_byte_order_big_endian\""},
        {"semicolon between an encoding's name and its brace",
         {{"  E { logical_value, 0,", "  E0 ; { logical_value, 0, \"a\"; }\n  E { logical_value, 0,"}},
         {{"\nframe F id=16", "\nencoding E0 bcd=0 ascii=0 logical=0:\"a\"\nframe F id=16"}}, Warning,
         "Stray ';' on line 21 skipped"},
        {"semicolon between a diagnostic frame's head and its brace",
         {{"Schedule_tables {", "Diagnostic_frames {\n  MasterReq: 0x3c; {\n    A, 0;\n  }\n  SlaveResp: 0x3d {\n    B, 0;\n  }\n}\nSchedule_tables {"}},
         {{"\ntable T", bothDiagnosticFrames.c_str()}}, Warning, "Stray ';' on line 20 skipped"},
        {"semicolon between a schedule table's name and its brace",
         {{"Schedule_tables { T {", "Schedule_tables { T0 ; { F delay 10 ms; }\n  T {"}},
         {{"\ntable T type=1", "\ntable T0 type=1 F()/10\ntable T type=1"}}, Warning, "Stray ';' on line 19 skipped"},
        {"opening brace after the speed keyword", {{"LIN_speed = 19.2 kbps;", "LIN_speed {= 10.4 kbps;"}},
         {{"speed=19.2", "speed=10.4"}}, Warning, "Stray '{' on line 4 skipped"},
        {"opening brace after the speed's number", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 10.4 {kbps;"}},
         {{"speed=19.2", "speed=10.4"}}, Warning, "Stray '{' on line 4 skipped"},
        {"opening brace after a frame's signal name", {{"B, 8;", "B{, 8;"}}, {}, Warning,
         "Stray '{' on line 14 skipped"},
        {"opening brace after an encoding value's word", {{"logical_value, 0,", "logical_value{, 0,"}}, {}, Warning,
         "Stray '{' on line 21 skipped"},
        {"opening brace before a represented signal", {{"E: A; }", "E: A, {B; }"}},
         {{"signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=",
           "signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=E"},
          {"signal B size=4 offset=8 init=0 value=0 publisher=M subscribers=S comment= encoding=",
           "signal B size=4 offset=8 init=0 value=0 publisher=M subscribers=S comment= encoding=E"}},
         Warning, "Stray '{' on line 23 skipped"},
        {"opening brace before a node attribute's value", {{"P2_min = 50 ms;", "P2_min = {50 ms;"}}, {}, Warning,
         "Stray '{' on line 17 skipped"},
        {"opening brace after a node attribute's unit", {{"P2_min = 50 ms;", "P2_min = 50 ms{;"}}, {}, Warning,
         "Stray '{' on line 17 skipped"},
        {"opening brace after delay", {{"F delay 10 ms;", "F delay{ 10 ms;"}}, {}, Warning,
         "Stray '{' on line 19 skipped"},
        {"opening brace after a delay's number", {{"F delay 10 ms;", "F delay 10{ ms;"}}, {}, Warning,
         "Stray '{' on line 19 skipped"},
        {"semicolon before an encoding value's comma", {{"logical_value, 0,", "logical_value;, 0,"}}, {}, Warning,
         "Stray ';' on line 21 skipped"},
        {"semicolon between a frame's name and its delay", {{"F delay 10 ms;", "F; delay 10 ms;"}}, {}, Warning,
         "Stray ';' on line 19 skipped"},
        {"opening brace in a node attribute's list", {{"product_id = 0x1, 0x2, 0;", "product_id = 0x1, {0x2, 0;"}}, {},
         Warning, "Stray '{' on line 17 skipped"},
        {"closing brace after a schedule entry's frame, an entry before it",
         {{"F delay 10 ms;", "F delay 10 ms; F} delay 10 ms;"}}, {{"table T type=1 F()/10", "table T type=1 F()/10 F()/10"}},
         Warning, "Stray '}' on line 19 skipped"},
        {"semicolon before a delay's number", {{"F delay 10 ms;", "F delay ;10 ms;"}}, {}, Warning,
         "Stray ';' on line 19 skipped"},
        {"semicolon before a delay's unit", {{"F delay 10 ms;", "F delay 10 ;ms;"}}, {}, Warning,
         "Stray ';' on line 19 skipped"},
        {"semicolon before a frame signal's offset", {{"B, 8;", "B, ;8;"}}, {}, Warning,
         "Stray ';' on line 14 skipped"},
        {"semicolon before a signal's publisher", {{"A: 8, 0, M, S;", "A: 8, 0, ;M, S;"}}, {}, Warning,
         "Stray ';' on line 10 skipped"},
        {"semicolon after a representation's colon", {{"E: A;", "E: ;A;"}}, {}, Warning, "Stray ';' on line 23 skipped"},
        {"semicolon before a product identifier's comma",
         {{"product_id = 0x1, 0x2, 0;", "product_id = 0x1;, 0x2, 0;"}}, {}, Warning, "Stray ';' on line 17 skipped"},
        {"semicolon before the speed's unit", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 10.4 ;kbps;"}},
         {{"speed=19.2", "speed=10.4"}}, Warning, "Stray ';' on line 4 skipped"},
        {"semicolon before a physical range's offset", {{"200, 0.5, 1, \"V\"", "200, 0.5;, 1, \"V\""}}, {}, Warning,
         "Stray ';' on line 21 skipped"},
        {"semicolon between a command and its arguments", {{"F delay 10 ms;", "F delay 10 ms; AssignNAD; {S} delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignNAD(S)/10"}}, Warning, "Stray ';' on line 19 skipped"},
        {"semicolon first among a command's arguments",
         {{"F delay 10 ms;", "F delay 10 ms; AssignFrameId { ;S, F } delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignFrameId(S,F)/10"}}, Warning, "Stray ';' on line 19 skipped"},
        {"semicolon before a node attribute's value", {{"response_error = B;", "response_error = ;B;"}}, {}, Warning,
         "Stray ';' on line 17 skipped"},
        {"semicolon between a node attribute's keyword and its value",
         {{"configured_NAD = 0x01;", "configured_NAD; = 0x01;"}}, {}, Warning, "Stray ';' on line 17 skipped"},
        {"semicolon between a header item's keyword and its value", {{"LIN_speed = 19.2 kbps;", "LIN_speed; = 10.4 kbps;"}},
         {{"speed=19.2", "speed=10.4"}}, Warning, "Stray ';' on line 4 skipped"},
        {"closing brace after a header keyword",
         {{"LIN_language_version = \"2.1\";", "LIN_language_version} = \"2.1\";"}}, {}, Warning,
         "Stray '}' on line 3 skipped"},
        {"closing brace against an encoding value's word", {{"E { logical_value", "E { }logical_value"}}, {}, Warning,
         "Stray '}' on line 21 skipped"},
        {"closing brace after a delay's number", {{"F delay 10 ms;", "F delay 10} ms;"}}, {}, Warning,
         "Stray '}' on line 19 skipped"},
        {"closing brace before a node attribute's equals sign", {{"configured_NAD = 0x01;", "configured_NAD }= 0x01;"}},
         {}, Warning, "Stray '}' on line 17 skipped"},
        {"closing brace after a frame's signal name", {{"B, 8;", "B}, 8;"}}, {}, Warning,
         "Stray '}' on line 14 skipped"},
        // Left open over the statements after it on its line, a quote opens no
        // text: its word holds it, and that attribute alone is skipped.
        {"quote before an encoding's name, never closed",
         {{"  E { logical_value", "  \"E2 {\n    logical_value, 0, \"x\";\n  }\n  E { logical_value"}}, {}, Warning,
         "Statement holding a stray '\"' skipped: \"E2"},
        {"quote before a node's NAD, never closed", {{"configured_NAD = 0x01;", "configured_NAD = \"0x01;"}},
         {{"nad=1 initialNad=1", "nad=0 initialNad=0"}}, Warning,
         "Statement holding a stray '\"' skipped: configured_NAD = \"0x01",
         {"Configured NAD not specified for slave node S"}},
    });
}

// A "{", "}" or ";" the grammar puts at its place is never stray, however the
// file is laid out: each row's layout must read as the same text laid out
// with blanks, and give no warning.
TEST(LdfStatementForms, AMarkAtItsPlaceIsNeverStray) {
    // The base with no blank next to a mark, nor a line break.
    QString glued = QString::fromUtf8(kBase);
    // Takes blanks and line breaks away on both sides of a mark and keeps the mark itself. The
    // base's texts, 2.1, off, on and V, hold none of these marks, so only the layout changes. A
    // text with a comma and a blank in it, added to the base, would lose the blank here and read
    // differently from the spaced side.
    glued.replace(QRegularExpression(QStringLiteral("\\s*([{};,:=])\\s*")), QStringLiteral("\\1"));
    // A line break between two words has no mark beside it and must become a blank, or the two
    // words would join into one.
    glued.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The expectation is not written down here but read from a second file: spaced and laidOut say
    // the same, and the second is the one under test. So a row needs no edits of the reading and
    // can add nodes, frames or encodings to both sides.
    struct Case {
        const char* label;
        QString spaced;
        QString laidOut;
    };
    // Gives a fresh copy of the base with a piece replaced wherever it occurs. Unlike edited it
    // does not check that the piece is there, so these pieces have to be kept in step with the
    // base by hand.
    auto base = [](const char* from, const char* to) {
        return QString::fromUtf8(kBase).replace(QString::fromUtf8(from), QString::fromUtf8(to));
    };
    // The word boundaries keep the renaming to whole names: S becomes delay in the slave list,
    // among the subscribers and at the head of its attributes, while Slaves and Signals stay. As
    // the uses change together, the file remains consistent.
    auto renamed = [](const char* name, const char* word) {
        return QString::fromUtf8(kBase).replace(
            QRegularExpression(QStringLiteral("\\b%1\\b").arg(QString::fromUtf8(name))), QString::fromUtf8(word));
    };
    // The words delay and AssignNAD also belong to a schedule entry, so a mark beside a name like
    // that could be taken for part of one: delay{ has to be a table's head, and AssignNAD {delay}
    // delay 10 ms a command whose argument has that name. In the glued rows a "}" has to close its
    // block although the next name follows without a blank, as in S;}Signals or }G: 0x11.
    const std::vector<Case> cases = {
        {"closing brace glued to the next section", base("", ""), base("Slaves: S;\n}\nSignals", "Slaves: S;}Signals")},
        {"closing brace glued to the next frame", base("B, 8; }", "B, 8; }\n  G: 0x11, S, 1 { B, 0; }"),
         base("B, 8; }", "B, 8; }G: 0x11, S, 1 { B, 0; }")},
        {"closing brace glued to the next encoding", base("\"V\"; }", "\"V\"; }\n  E2 { bcd_value; }"),
         base("\"V\"; }", "\"V\"; }E2 { bcd_value; }")},
        {"closing brace glued to the next node's attributes",
         base("Slaves: S;", "Slaves: S, S2;").replace("P2_min = 50 ms; }", "P2_min = 50 ms; }\n  S2 { LIN_protocol = \"2.1\"; configured_NAD = 0x02; response_error = B; }"),
         base("Slaves: S;", "Slaves: S, S2;").replace("P2_min = 50 ms; }", "P2_min = 50 ms; }S2 { LIN_protocol = \"2.1\"; configured_NAD = 0x02; response_error = B; }")},
        {"the file without blanks", base("", ""), glued},
        {"composite nodes on one line", base("Signal_representation", "composite {\n  configuration C {\n    S { S }\n    M { M }\n  }\n}\nSignal_representation"),
         base("Signal_representation", "composite { configuration C { S {S} M {M} } }\nSignal_representation")},
        {"schedule table named delay", renamed("T", "delay"), renamed("T", "delay").replace("delay {", "delay{")},
        {"slave named delay", renamed("S", "delay"), renamed("S", "delay").replace(";\n", ";")},
        {"master named delay", renamed("M", "delay"), renamed("M", "delay").replace(" {", "{")},
        {"slave named delay in a schedule command",
         renamed("S", "delay").replace("F delay 10 ms;", "F delay 10 ms; AssignNAD { delay } delay 10 ms;"),
         renamed("S", "delay").replace("F delay 10 ms;", "F delay 10 ms; AssignNAD {delay} delay 10 ms;")},
        {"frame named delay", renamed("F", "delay"), renamed("F", "delay").replace(" {", "{")},
        {"signal named like a command", renamed("A", "AssignNAD"), renamed("A", "AssignNAD").replace(", ", ",")},
    };
    for (const Case& c : cases) {
        const Loaded spaced = loadText(c.spaced);
        // The spaced side is judged first, because its reading becomes the expectation: two
        // layouts that go wrong in the same way would compare equal. If it does not load, the test
        // ends here.
        ASSERT_TRUE(spaced.ok) << c.label << "\n" << spaced.dump();
        EXPECT_EQ(problemCount(spaced), 0) << c.label << ", laid out with blanks\n" << spaced.dump();
        const Loaded laidOut = loadText(c.laidOut);
        const QStringList expected = reading(spaced).join(QLatin1Char('\n')).split(QLatin1Char('\n'));
        const QStringList actual = reading(laidOut).join(QLatin1Char('\n')).split(QLatin1Char('\n'));
        EXPECT_TRUE(actual == expected) << c.label << "\n" << differences(expected, actual) << laidOut.dump();
        // Equal readings are not enough. A mark wrongly called stray may cost nothing in the model
        // and still bring a warning, so the laid out text has to log none either.
        EXPECT_EQ(problemCount(laidOut), 0) << c.label << "\n" << laidOut.dump();
    }
}

// Where a mark cannot stand, the reading that keeps the most statements
// whole stands: a "{" right after a statement's ";" where no block may
// open is the stray, and the ";" ends its statement; a "}" before a text,
// a sign or a number, a "{" before what no array holds, and a "}" inside a
// schedule command close nothing.
TEST(LdfStatementForms, AStrayMarkBesideAWholeStatementCostsNothingMore) {
    // Replaces B's catalogue line with itself followed by D's. The piece holds offset=0, so B's
    // line inside frame F, at offset=8, is not matched. D stands in no frame and shows up once. It
    // runs the other way from A and B, published by S and subscribed to by M, so a mix-up of the
    // two names behind the array would be seen.
    const std::pair<const char*, const char*> signalD{
        "signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=",
        "signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=\n"
        "signal D size=16 offset=0 init={1, 2} value=0 publisher=S subscribers=M comment= encoding="};
    // Signal D with the initial value `array` (which the rows keep).
    std::deque<std::string> kept;
    auto withD = [&](const std::string& array) {
        kept.push_back("B: 4, 0, M, S;\n  D: 16, " + array + ", S, M;");
        return std::pair<const char*, const char*>{"B: 4, 0, M, S;", kept.back().c_str()};
    };
    // Builds the expected lines from signalD by putting another array text in the place of "{1,
    // 2}", which is six characters long. If the array in signalD changes, the search text and this
    // length have to change with it.
    auto readsD = [&](const std::string& init) {
        kept.push_back(std::string(signalD.second).replace(std::string(signalD.second).find("{1, 2}"), 6, init));
        return std::pair<const char*, const char*>{signalD.first, kept.back().c_str()};
    };
    // Builds the warning about an item that is no number. For the array {1, 2 3} and the item 2 3
    // it gives: Invalid number '2 3' in statement 'D: 16, {1, 2 3}, S, M'. The statement is quoted
    // without its ";".
    auto unread = [&](const std::string& array, const std::string& item) {
        kept.push_back("Invalid number '" + item + "' in statement 'D: 16, " + array + ", S, M'");
        return kept.back().c_str();
    };
    // An array brings commas and braces of its own, so damage inside it could shift the fields
    // behind it. The rows want publisher S and subscriber M kept whatever happens to the numbers.
    // An item that does not read stays in init as written, while a stray mark is dropped: {1}, 2}
    // reads {1, 2}. A lost brace is put back, so 1, 2, 3} reads {1, 2, 3}. D: 16, {0 ; has lost
    // its names as well, which brings a second warning and no signal D.
    expectReadings({
        // Whatever its items hold, an initial value's array is one value: an
        // item that does not read is named, and the names after it stand.
        {"comma lost between two numbers of an array", {withD("{1, 2 3}")}, {readsD("{1, 2 3}")}, Warning,
         unread("{1, 2 3}", "2 3")},
        {"comma lost after an array's first number", {withD("{1 2, 3}")}, {readsD("{1 2, 3}")}, Warning,
         unread("{1 2, 3}", "1 2")},
        {"comma made a semicolon in an array", {withD("{1; 2, 3}")}, {readsD("{1; 2, 3}")}, Warning,
         unread("{1; 2, 3}", "1; 2")},
        {"comma made a point in an array", {withD("{1. 2, 3}")}, {readsD("{1. 2, 3}")}, Warning,
         unread("{1. 2, 3}", "1. 2")},
        {"comma made a colon in an array", {withD("{1: 2, 3}")}, {readsD("{1: 2, 3}")}, Warning,
         unread("{1: 2, 3}", "1: 2")},
        {"comma made an equals sign in an array", {withD("{1= 2, 3}")}, {readsD("{1= 2, 3}")}, Warning,
         unread("{1= 2, 3}", "1= 2")},
        {"hexadecimal digits lost in an array", {withD("{1, 0x 2, 3}")}, {readsD("{1, 0x 2, 3}")}, Warning,
         unread("{1, 0x 2, 3}", "0x 2")},
        {"comma lost between a signal's size and its array",
         {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16 {1, 2}, S, M;"}}, {signalD}, Warning,
         "Initial value of signal D read as the array {1, 2}, the ',' before it missing: D: 16 {1, 2}, S, M"},
        // Its "}" or "{" lost, the numbers before the publisher are its items.
        {"closing brace of an array deleted", {withD("{1, 2, 3")}, {readsD("{1, 2, 3}")}, Warning,
         "Stray '{' on line 12 skipped"},
        {"opening brace of an array deleted", {withD("1, 2, 3}")}, {readsD("{1, 2, 3}")}, Warning,
         "Stray '}' on line 12 skipped"},
        {"closing brace inside a signal's initial values", {withD("{1}, 2}")}, {signalD}, Warning,
         "Stray '}' on line 12 skipped"},
        {"closing brace before the publisher after an array", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {1, 2}, }S, M;"}},
         {signalD}, Warning,
         "Stray '}' on line 12 skipped"},
        {"semicolon after a signal's initial values", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {1, 2}, ;S, M;"}},
         {signalD}, Warning, "Stray ';' on line 12 skipped"},
        {"opening brace after a configurable frame's semicolon",
         {{"P2_min = 50 ms; }", "P2_min = 50 ms; configurable_frames { F;{ } }"}}, {{"nCr=1000 configurable= tolerance=40\nsignal", "nCr=1000 configurable=F tolerance=40\nsignal"}},
         Warning, "Stray '{' on line 17 skipped"},
        {"opening brace after the slaves' semicolon", {{"Slaves: S;", "Slaves: S;{"}}, {}, Warning,
         "Stray '{' on line 7 skipped"},
        {"opening brace after a representation's semicolon", {{"E: A;", "E: A;{"}}, {}, Warning,
         "Stray '{' on line 23 skipped"},
        {"opening brace after an encoding value's semicolon", {{"\"on\";", "\"on\"; bcd_value;{"}},
         {{"encoding E bcd=0", "encoding E bcd=1"}}, Warning, "Stray '{' on line 21 skipped"},
        {"closing brace before a logical value's text", {{"0, \"off\"", "0, }\"off\""}}, {}, Warning,
         "Stray '}' on line 21 skipped"},
        {"semicolon before a header item's text", {{"LIN_language_version = \"2.1\"", "LIN_language_version = ;\"2.1\""}},
         {}, Warning, "Stray ';' on line 3 skipped"},
        {"closing brace before a header item's text",
         {{"LIN_language_version = \"2.1\"", "LIN_language_version = }\"2.1\""}}, {}, Warning,
         "Stray '}' on line 3 skipped"},
        {"semicolon before a node's protocol text", {{"LIN_protocol = \"2.1\"", "LIN_protocol = ;\"2.1\""}}, {},
         Warning, "Stray ';' on line 17 skipped"},
        {"closing brace before a node's protocol text", {{"LIN_protocol = \"2.1\"", "LIN_protocol = }\"2.1\""}}, {},
         Warning, "Stray '}' on line 17 skipped"},
        {"semicolon before a logical value's text", {{"0, \"off\"", "0, ;\"off\""}}, {}, Warning,
         "Stray ';' on line 21 skipped"},
        {"closing brace before a logical value's text holding an escaped quote",
         {{"0, \"off\"", "0, }\"o\\\"ff\""}}, {{"0:\"off\"", "0:\"o\\\"ff\""}}, Warning,
         "Stray '}' on line 21 skipped"},
        {"semicolon before a logical value's text holding an escaped quote",
         {{"0, \"off\"", "0, ;\"o\\\"ff\""}}, {{"0:\"off\"", "0:\"o\\\"ff\""}}, Warning,
         "Stray ';' on line 21 skipped"},
        {"closing brace before a physical range's negative offset", {{"0.5, 1, \"V\"", "0.5, }-1, \"V\""}},
         {{"*0.5+1\"V\"", "*0.5+-1\"V\""}}, Warning, "Stray '}' on line 21 skipped"},
        {"closing brace before a physical range's number", {{"0.5, 1, \"V\"", "0.5, }1, \"V\""}}, {}, Warning,
         "Stray '}' on line 21 skipped"},
        {"opening brace before a signal's initial value and names", {{"A: 8, 0, M, S;", "A: 8, {0, M, S;"}}, {},
         Warning, "Stray '{' on line 10 skipped"},
        {"quote before a signal's initial values", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, \"{1, 2}, S, M;"}},
         {signalD}, Warning, "Stray '\"' left out of: D: 16, {1, 2}, S, M"},
        {"opening brace before a signal's initial values", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {{1, 2}, S, M;"}},
         {signalD}, Warning, "Stray '{' on line 12 skipped"},
        {"closing brace before a signal's initial values", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, }{1, 2}, S, M;"}},
         {signalD}, Warning, "Stray '}' on line 12 skipped"},
        {"opening brace inside a signal's initial values", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {1, {2}, S, M;"}},
         {signalD}, Warning, "Stray '{' on line 12 skipped"},
        // An empty item leaves an array the array: its braces close nothing
        // but it, and the item alone is named.
        {"number deleted inside a signal's initial values",
         {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {1, , 2}, S, M;"}},
         {{signalD.first, "signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=\n"
                          "signal D size=16 offset=0 init={1, , 2} value=0 publisher=S subscribers=M comment= encoding="}},
         Warning, "Invalid number '' in statement 'D: 16, {1, , 2}, S, M'"},
        {"semicolon before a signal's initial values", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, ;{1, 2}, S, M;"}},
         {signalD}, Warning, "Stray ';' on line 12 skipped"},
        {"opening brace after a number inside a signal's initial values",
         {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {1{, 2}, S, M;"}}, {signalD}, Warning,
         "Stray '{' on line 12 skipped"},
        {"opening brace before a signal's initial values' end",
         {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {1, 2{}, S, M;"}}, {signalD}, Warning,
         "Stray '{' on line 12 skipped"},
        // A "{" before a last number, the section's "}" after it, opens no
        // array that would take that "}" (the statement also lost its names).
        {"opening brace before the last signal's initial value", {{"B: 4, 0, M, S;\n}", "B: 4, 0, M, S;\n  D: 16, {0 ;\n}"}},
         {}, Warning, "Stray '{' on line 12 skipped", {"Invalid signal format: D: 16, 0"}},
        {"semicolon before a signal's initial values' end", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {1, 2;}, S, M;"}},
         {signalD}, Warning, "Stray ';' on line 12 skipped"},
        {"quote after a signal's last initial value", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {1, 2\"}, S, M;"}},
         {{signalD.first, "signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=\n"
                          "signal D size=16 offset=0 init={1, 2\"} value=0 publisher=S subscribers=M comment= encoding="}},
         Warning, "Invalid number '2\"' in statement 'D: 16, {1, 2\"}, S, M'"},
        {"semicolon first inside a signal's initial values", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {;1, 2}, S, M;"}},
         {signalD}, Warning, "Stray ';' on line 12 skipped"},
        // A quote glued to an array's number is that number's, which does not read.
        {"quote inside a signal's initial values", {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  D: 16, {1, \"2}, S, M;"}},
         {{signalD.first, "signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=\n"
                          "signal D size=16 offset=0 init={1, \"2} value=0 publisher=S subscribers=M comment= encoding="}},
         Warning, "Invalid number '\"2' in statement 'D: 16, {1, \"2}, S, M'"},
        // Nodes holds no block: a "{" inside a statement there opens none.
        {"opening brace after the master's time base", {{"Master: M, 5 ms,", "Master: M, 5{ ms,"}}, {}, Warning,
         "Stray '{' on line 6 skipped"},
        {"opening brace before the master's jitter unit", {{"0.1 ms;", "0.1 {ms;"}}, {}, Warning,
         "Stray '{' on line 6 skipped"},
        {"semicolon before the master's time base unit", {{"Master: M, 5 ms,", "Master: M, 5; ms,"}}, {}, Warning,
         "Stray ';' on line 6 skipped"},
        {"semicolon before the master's jitter unit", {{"0.1 ms;", "0.1 ;ms;"}}, {}, Warning,
         "Stray ';' on line 6 skipped"},
        {"semicolon between a frame's head and its brace", {{"F: 0x10, M, 2 {", "F: 0x10, M, 2; {"}}, {}, Warning,
         "Stray ';' on line 14 skipped"},
        {"closing brace before a frame's publisher", {{"F: 0x10, M, 2 {", "F: 0x10, }M, 2 {"}}, {}, Warning,
         "Stray '}' on line 14 skipped"},
        // A block's "}" closes it before the next block's head, whatever
        // stands against it, also in a section a stray mark damages.
        {"section end glued to the next section, a stray brace in the section",
         {{"B, 8; }\n}\nNode_attributes", "B, 8{; }}Node_attributes"}}, {}, Warning, "Stray '{' on line 14 skipped"},
        {"encoding end glued to the next encoding, a stray brace in the encoding",
         {{"\"V\"; }", "\"V\"{; }E2 { bcd_value; }"}},
         {{"logical=1:\"on\"", "logical=1:\"on\"\nencoding E2 bcd=1 ascii=0"}}, Warning, "Stray '{' on line 21 skipped"},
        {"closing brace after a signal's semicolon, a signal after it", {{"A: 8, 0, M, S;", "A: 8, 0, M, S;}"}}, {},
         Warning, "Stray '}' on line 10 skipped"},
        {"closing brace after a node attribute, an attribute after it",
         {{"configured_NAD = 0x01;", "configured_NAD = 0x01;}"}}, {}, Warning, "Stray '}' on line 17 skipped"},
        {"closing and opening brace after a schedule command's name",
         {{"F delay 10 ms;", "F delay 10 ms; AssignNAD }{ S } delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignNAD(S)/10"}}, Warning, "Stray '}' on line 19 skipped"},
    });
}

// A "}" too many or a "{" too few costs at most its block, named once: of
// the readings of which brace is the odd one, the one that leaves every
// block inside its section stands. A "}" right before its block's own "}"
// costs nothing; a block whose "{" is missing is read up to its "}".
TEST(LdfStatementForms, ABraceTooManyOrTooFewCostsAtMostItsBlock) {
    // S2 must be among the slaves, or its attributes would be skipped as those of a node that
    // Nodes does not list, and the row would say nothing about the braces.
    const std::pair<const char*, const char*> slaveS2{"Slaves: S;", "Slaves: S, S2;"};
    // A second node with three attributes. It gives neither a product nor a P2_min, and so reads
    // product=0,0,0 and p2=50.
    const std::string nodeS2 = "\n  S2 { LIN_protocol = \"2.1\"; configured_NAD = 0x02; response_error = B; }";
    // Two braces follow the last attribute: one ends S, the other is too many. Taken for the end
    // of the section, it would leave S2 outside Node_attributes.
    const std::string withS2 = "P2_min = 50 ms; } }" + nodeS2;
    // Both braces stand before configurable_frames, so both are too many: that block and the "}"
    // on the line after it still belong to S.
    const std::string cfAfterTwoThenS2 = "P2_min = 50 ms;}}\n    configurable_frames { F; }\n  }" + nodeS2;
    // Three braces for two blocks. The first ends configurable_frames; of the other two, the row
    // expects the one on the same line, 18, to be named and the one alone below it to end S.
    const std::string cfThenS2 = "P2_min = 50 ms;\n    configurable_frames { F; } }\n  }" + nodeS2;
    // Written without line breaks at either end, because the two texts below join it to different
    // neighbours. The time base and jitter in it are the master's.
    const std::string readS2 = "node S2 role=2 timeBase=5 jitter=0.1 protocol=2.1 nad=2 initialNad=2 product=0,0,0 "
                               "responseError=B faults= p2=50 st=0 nAs=1000 nCr=1000 configurable= tolerance=40";
    // For rows in which S also gains a configurable frame. It takes the place of readF.first, so F
    // is filled into S's list and the line of S2 follows before the first signal.
    const std::string readS2WithF = "configurable=F tolerance=40\n" + readS2 + "\nsignal A";
    // For rows that leave S's line as it is. It takes the place of "\nsignal A", which puts S2
    // between S and the catalogue; frame F's copy of A is indented and so not matched.
    const std::string readS2Alone = "\n" + readS2 + "\nsignal A";
    // The line that the signals follow is S's, so the edit fills the slave's list of configurable
    // frames and not the master's.
    const std::pair<const char*, const char*> readF{"configurable= tolerance=40\nsignal A",
                                                    "configurable=F tolerance=40\nsignal A"};
    // logical=1:"on" is the last piece of E's line in the base, so the line of a following
    // encoding can be attached to it. bcd=1 shows that the one statement in E2 was read.
    const std::pair<const char*, const char*> readE2{"logical=1:\"on\"", "logical=1:\"on\"\nencoding E2 bcd=1 ascii=0"};
    // T keeps its single entry and T2 gets its own. Had the odd brace or the missing one joined
    // the two tables, F()/20 would stand on T's line.
    const std::pair<const char*, const char*> readT2{"table T type=1 F()/10", "table T type=1 F()/10\ntable T2 type=1 F()/20"};
    // F now stands in two tables, with 10 and 20 ms: period keeps the shorter delay and maxPeriod
    // takes the longer.
    const std::pair<const char*, const char*> polledByT2{"period=10 maxPeriod=10", "period=10 maxPeriod=20"};
    // G is published by S, so byMaster=0, and holds B at offset 0, while B's own publisher stays M
    // as its signal statement says. The text ends in "\ntable T", the piece it replaces.
    const std::string frameG = "\nframe G id=17 length=1 type=0 publisher=S period=0 maxPeriod=0 event=0 byMaster=0\n"
                               "  signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=\ntable T";
    // Where a "}" is doubled, either of two could be the odd one, and the rows fix which is named:
    // the one on the block's own line, not the lone one below it that ends the section. Where a
    // "{" is missing, the message quotes the head as written, such as 'F: 0x10, M, 2' on 14. A
    // block behind the damage, S2, G, E2 or T2, shows that the section went on. Layouts that
    // spread over lines shift the numbers, so Schedule_tables on 19 puts T on 20.
    expectReadings({
        {"closing brace after an encoding's last value, an encoding after it",
         {{"\"V\"; }", "\"V\"; } }\n  E2 { bcd_value; }"}}, {readE2}, Warning, "Stray '}' on line 21 skipped"},
        {"closing brace after a schedule table's last entry, a table after it",
         {{"F delay 10 ms; }", "F delay 10 ms; } }\n  T2 { F delay 20 ms; }"}}, {readT2, polledByT2}, Warning,
         "Stray '}' on line 19 skipped"},
        {"closing brace after a node's last attribute, a node after it",
         {slaveS2, {"P2_min = 50 ms; }", withS2.c_str()}}, {{"\nsignal A", readS2Alone.c_str()}}, Warning,
         "Stray '}' on line 17 skipped"},
        // The reading that takes it for the node's end would make a node of
        // configurable_frames, one the Nodes section does not list.
        {"closing brace after a node's attribute, its configurable frames after it",
         {{"P2_min = 50 ms; }", "P2_min = 50 ms;}\n    configurable_frames { F; }\n  }"}}, {readF}, Warning,
         "Stray '}' on line 17 skipped"},
        // Two of them are each one too many, as one is: the nodes after
        // the frames stay the section's.
        {"two closing braces after a node's attribute, its configurable frames and a node after them",
         {slaveS2, {"P2_min = 50 ms; }", cfAfterTwoThenS2.c_str()}}, {{readF.first, readS2WithF.c_str()}}, Warning,
         "Stray '}' on line 17 skipped", {"Stray '}' on line 17 skipped"}},
        {"two closing braces apart after a node's attribute, its configurable frames after them",
         {{"P2_min = 50 ms; }", "P2_min = 50 ms; }\n    }\n    configurable_frames { F; }\n  }"}}, {readF}, Warning,
         "Stray '}' on line 17 skipped", {"Stray '}' on line 18 skipped"}},
        {"closing brace after a node's configurable frames, a node after it",
         {slaveS2, {"P2_min = 50 ms; }", cfThenS2.c_str()}}, {{readF.first, readS2WithF.c_str()}}, Warning,
         "Stray '}' on line 18 skipped"},
        {"closing brace inside a node's configurable frames",
         {{"B, 8; }", "B, 8; }\n  G: 0x11, S, 1 { B, 0; }"},
          {"P2_min = 50 ms; }", "P2_min = 50 ms; configurable_frames { F;}\n G; } }"}},
         {{readF.first, "configurable=F,G tolerance=40\nsignal A"}, {"\ntable T", frameG.c_str()}}, Warning,
         "Stray '}' on line 18 skipped"},
        // A "}" put in before a block's own, the section's "}" alone on the
        // next line: the doubled one is named, not the lone one after it.
        {"closing brace doubled at a one-line encoding's end",
         {{"\"V\"; }\n}", "\"V\"; }}\n}"}}, {}, Warning, "Stray '}' on line 21 skipped"},
        {"closing brace doubled on a schedule table's own line",
         {{"Schedule_tables { T { F delay 10 ms; } }", "Schedule_tables {\n  T {\n    F delay 10 ms;\n  }}\n}"}}, {},
         Warning, "Stray '}' on line 22 skipped"},
        {"closing brace doubled on a frame's own line",
         {{"F: 0x10, M, 2 { A, 0; B, 8; }", "F: 0x10, M, 2 {\n    A, 0; B, 8;\n  }}"}}, {}, Warning,
         "Stray '}' on line 16 skipped"},
        {"closing brace doubled on a node's own line", {{"P2_min = 50 ms; }\n}", "P2_min = 50 ms;\n  }}\n}"}}, {},
         Warning, "Stray '}' on line 18 skipped"},
        {"closing brace doubled at a node's configurable frames, the node's end after it",
         {{"P2_min = 50 ms; }", "P2_min = 50 ms;\n    configurable_frames {\n      F;\n    }}\n  }"}}, {readF}, Warning,
         "Stray '}' on line 20 skipped"},
        {"frame without its opening brace, a frame after it",
         {{"F: 0x10, M, 2 { A, 0; B, 8; }", "F: 0x10, M, 2\n    A, 0; B, 8;\n  }\n  G: 0x11, S, 1 { B, 0; }"}},
         {{"\ntable T", frameG.c_str()}}, Warning, "Missing '{' after 'F: 0x10, M, 2' on line 14"},
        {"frame without its opening brace, last in its section",
         {{"F: 0x10, M, 2 { A, 0; B, 8; }", "F: 0x10, M, 2\n    A, 0;\n    B, 8;\n  }"}}, {}, Warning,
         "Missing '{' after 'F: 0x10, M, 2' on line 14"},
        {"section of statements without its opening brace", {{"Nodes {", "Nodes"}}, {}, Warning,
         "Missing '{' after 'Nodes' on line 5"},
        {"section of blocks without its opening brace", {{"Frames {", "Frames"}}, {}, Warning,
         "Missing '{' after 'Frames' on line 13"},
        {"section of one-line blocks without its opening brace", {{"Signal_encoding_types {", "Signal_encoding_types"}},
         {}, Warning, "Missing '{' after 'Signal_encoding_types' on line 20"},
        {"last section without its opening brace",
         {{"Signal_representation { E: A; }", "Signal_representation\n  E: A;\n}"}}, {}, Warning,
         "Missing '{' after 'Signal_representation' on line 23"},
        {"encoding without its opening brace",
         {{"  E { logical_value, 0, \"off\";", "  E\n    logical_value, 0, \"off\";"}}, {}, Warning,
         "Missing '{' after 'E' on line 21"},
        {"encoding without its opening brace, an encoding after it",
         {{"  E { logical_value, 0, \"off\";", "  E\n    logical_value, 0, \"off\";"},
          {"\"V\"; }", "\"V\"; }\n  E2 { bcd_value; }"}},
         {readE2}, Warning, "Missing '{' after 'E' on line 21"},
        {"schedule table without its opening brace, a table after it",
         {{"Schedule_tables { T { F delay 10 ms; } }",
           "Schedule_tables {\n  T\n    F delay 10 ms; }\n  T2 { F delay 20 ms; }\n}"}},
         {readT2, polledByT2}, Warning, "Missing '{' after 'T' on line 20"},
        {"schedule table without its opening brace, a command first",
         {{"Schedule_tables { T { F delay 10 ms; } }",
           "Schedule_tables {\n  T\n    AssignNAD { S } delay 5 ms;\n    F delay 10 ms;\n  }\n}"}},
         {{"table T type=1 F()/10", "table T type=1 AssignNAD(S)/5 F()/10"}}, Warning, "Missing '{' after 'T' on line 20"},
        {"node without its opening brace, its configurable frames and a node after it",
         {slaveS2,
          {"  S { LIN_protocol = \"2.1\"; configured_NAD = 0x01; product_id = 0x1, 0x2, 0; response_error = B; P2_min = 50 ms; }",
           "  S\n    LIN_protocol = \"2.1\"; configured_NAD = 0x01; product_id = 0x1, 0x2, 0; response_error = B;\n"
           "    configurable_frames {\n      F;\n    }\n    P2_min = 50 ms;\n  }\n"
           "  S2 { LIN_protocol = \"2.1\"; configured_NAD = 0x02; response_error = B; }"}},
         {{readF.first, readS2WithF.c_str()}}, Warning, "Missing '{' after 'S' on line 17"},
        {"configurable frames without their opening brace, an attribute after them",
         {{"response_error = B; P2_min = 50 ms; }",
           "response_error = B;\n    configurable_frames\n      F;\n    }\n    P2_min = 50 ms;\n  }"}},
         {readF}, Warning, "Missing '{' after 'configurable_frames' on line 18"},
        {"configurable frames without their opening brace, last in their node",
         {{"P2_min = 50 ms; }", "P2_min = 50 ms;\n    configurable_frames\n      F;\n    }\n  }"}}, {readF}, Warning,
         "Missing '{' after 'configurable_frames' on line 18"},
        // A command's arguments are read up to their "}": none of them
        // begins an entry of its own.
        {"command without its opening brace", {{"F delay 10 ms;", "F delay 10 ms; AssignNAD S} delay 5 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignNAD(S)/5"}}, Warning,
         "Missing '{' after 'AssignNAD' on line 19: its arguments are read up to their '}'"},
        {"command of two arguments without its opening brace, an entry after it",
         {{"F delay 10 ms;", "\n    AssignFrameId S, F} delay 5 ms;\n    F delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 AssignFrameId(S,F)/5 F()/10"}}, Warning,
         "Missing '{' after 'AssignFrameId' on line 20: its arguments are read up to their '}'"},
        // Arguments never hold "delay" nor ";": where their "}" is lost they
        // end before their entry's "delay", and the table goes on.
        {"command without its closing brace, an entry after it",
         {{"Schedule_tables { T { F delay 10 ms; } }",
           "Schedule_tables {\n  T {\n    AssignNAD { S delay 5 ms;\n    F delay 20 ms;\n  }\n}"}},
         {{"table T type=1 F()/10", "table T type=1 AssignNAD(S)/5 F()/20"}, {"maxPeriod=10", "maxPeriod=20"},
          {"period=10", "period=20"}},
         Warning, "Missing '}' of the arguments of 'AssignNAD' on line 21: they end before its 'delay'"},
        {"command of several arguments without its closing brace, a table after it",
         {{"Schedule_tables { T { F delay 10 ms; } }",
           "Schedule_tables {\n  T {\n    F delay 10 ms;\n    AssignFrameIdRange { S, 0 delay 5 ms;\n  }\n"
           "  T2 { FreeFormat { 0x3C, 1, 2, 3, 4, 5, 6, 7 delay 5 ms; F delay 20 ms; }\n}"}},
         {{"table T type=1 F()/10",
           "table T type=1 F()/10 AssignFrameIdRange(S,0)/5\ntable T2 type=1 FreeFormat(0x3C,1,2,3,4,5,6,7)/5 F()/20"},
          {"maxPeriod=10", "maxPeriod=20"}},
         Warning, "Missing '}' of the arguments of 'AssignFrameIdRange' on line 22: they end before its 'delay'",
         {"Missing '}' of the arguments of 'FreeFormat' on line 24: they end before its 'delay'"}},
    });
}

// A block whose "}" is lost, or moved down onto the next block's head,
// ends where that head stands: a block that holds no blocks (an encoding, a
// table, a frame's signals) or a node's block ends at the next head of its
// section, a section at the next section's name. Each value stays in the block the file gives
// it, and the lost or moved "}" is named once.
TEST(LdfStatementForms, ABlockLeftOpenEndsAtTheNextBlocksHead) {
    // The value 255 and its text occur nowhere in the base, so seeing them on E2's line and not on
    // E's shows which block took them.
    const std::pair<const char*, const char*> readE2{
        "logical=1:\"on\"", "logical=1:\"on\"\nencoding E2 bcd=0 ascii=0 logical=255:\"error\""};
    // T must end with F()/10 alone. If it had swallowed the next table's entry, F()/30 would stand
    // on its line and T2 would be missing.
    const std::pair<const char*, const char*> readT2{"table T type=1 F()/10", "table T type=1 F()/10\ntable T2 type=1 F()/30"};
    // The longest delay of F over both tables is now 30 ms, the shortest still 10.
    const std::pair<const char*, const char*> polledByT2{"period=10 maxPeriod=10", "period=10 maxPeriod=30"};
    // G takes B at offset 0 from its own block, and F keeps A at 0 and B at 8 as in the base. A
    // frame F left open into G would have picked up B a second time.
    const std::string frameG = "\nframe G id=17 length=1 type=0 publisher=S period=0 maxPeriod=0 event=0 byMaster=0\n"
                               "  signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=\ntable T";
    const std::pair<const char*, const char*> slaveS2{"Slaves: S;", "Slaves: S, S2;"};
    // The piece replaced holds S's "}" as well, and the new text does not give it back: S runs
    // into the head of S2 without an end of its own.
    const std::string lostBeforeS2 =
        "P2_min = 50 ms;\n  S2 { LIN_protocol = \"2.1\"; configured_NAD = 0x02; response_error = B; }";
    // The "}" of S stands right behind the "{" of S2. By count the braces still match, so read
    // literally S2 would be an empty block inside S, and the attributes behind it, NAD 0x02 among
    // them, would go to S.
    const std::string movedOntoS2 =
        "P2_min = 50 ms;\n  S2 { }\n    LIN_protocol = \"2.1\"; configured_NAD = 0x02; response_error = B;\n  }";
    // Takes the place of "\nsignal A". nad=2 here, beside the unchanged nad=1 on S's line, shows
    // that the attributes of the two nodes were not mixed.
    const std::string readS2 = "\nnode S2 role=2 timeBase=5 jitter=0.1 protocol=2.1 nad=2 initialNad=2 product=0,0,0 "
                               "responseError=B faults= p2=50 st=0 nAs=1000 nCr=1000 configurable= tolerance=40\nsignal A";
    // Two messages tell the cases apart: one says that the "}" is missing, the other that it was
    // found after the next head. Both name the block that was left open and the head before which
    // it ends. AssignNAD { S } has the shape of a table's head, a word and a "{", but must not end
    // T; that row expects the command on T's line and the block to end at T2.
    expectReadings({
        {"encoding's closing brace lost, an encoding after it",
         {{"\"V\"; }", "\"V\";\n  E2 { logical_value, 255, \"error\"; }"}}, {readE2}, Warning,
         "Missing '}' of 'E' on line 21: the block ends before the next head 'E2' on line 22"},
        {"encoding's closing brace moved onto the next encoding's head",
         {{"\"V\"; }", "\"V\";\n  E2 { }\n    logical_value, 255, \"error\";\n  }"}}, {readE2}, Warning,
         "'}' of 'E' on line 21 found after the next head 'E2' on line 22: the block ends before that head"},
        {"table's closing brace lost, a table after it",
         {{"Schedule_tables { T { F delay 10 ms; } }",
           "Schedule_tables {\n  T {\n    F delay 10 ms;\n  T2 {\n    F delay 30 ms;\n  }\n}"}},
         {readT2, polledByT2}, Warning, "Missing '}' of 'T' on line 20: the block ends before the next head 'T2' on line 22"},
        {"table's closing brace moved onto the next table's head",
         {{"Schedule_tables { T { F delay 10 ms; } }",
           "Schedule_tables {\n  T {\n    F delay 10 ms;\n  T2 { }\n    F delay 30 ms;\n  }\n}"}},
         {readT2, polledByT2}, Warning,
         "'}' of 'T' on line 20 found after the next head 'T2' on line 22: the block ends before that head"},
        // A command's word and "{" open its arguments, never a table.
        {"table's closing brace lost, a command after it",
         {{"Schedule_tables { T { F delay 10 ms; } }",
           "Schedule_tables {\n  T {\n    F delay 10 ms;\n    AssignNAD { S } delay 5 ms;\n  T2 {\n    F delay 30 ms;\n  }\n}"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignNAD(S)/5\ntable T2 type=1 F()/30"}, polledByT2}, Warning,
         "Missing '}' of 'T' on line 20: the block ends before the next head 'T2' on line 23"},
        {"frame's closing brace lost, a frame after it",
         {{"F: 0x10, M, 2 { A, 0; B, 8; }", "F: 0x10, M, 2 { A, 0; B, 8;\n  G: 0x11, S, 1 { B, 0; }"}},
         {{"\ntable T", frameG.c_str()}}, Warning,
         "Missing '}' of 'F: 0x10, M, 2' on line 14: the block ends before the next head 'G: 0x11, S, 1' on line 15"},
        {"section's closing brace moved onto the next section's head",
         {{"\"V\"; }\n}\nSignal_representation { E: A; }", "\"V\"; }\n\nSignal_representation { }\n  E: A;\n}"}}, {},
         Warning,
         "'}' of 'Signal_encoding_types' on line 20 found after the next head 'Signal_representation' on line 23: the "
         "block ends before that head"},
        {"node's closing brace lost, a node after it",
         {slaveS2, {"P2_min = 50 ms; }", lostBeforeS2.c_str()}}, {{"\nsignal A", readS2.c_str()}}, Warning,
         "Missing '}' of 'S' on line 17: the block ends before the next head 'S2' on line 18"},
        {"node's closing brace moved onto the next node's head",
         {slaveS2, {"P2_min = 50 ms; }", movedOntoS2.c_str()}}, {{"\nsignal A", readS2.c_str()}}, Warning,
         "'}' of 'S' on line 17 found after the next head 'S2' on line 18: the block ends before that head"},
        {"section's closing brace lost, a section after it",
         {{"B: 4, 0, M, S;\n}", "B: 4, 0, M, S;\n"}}, {}, Warning,
         "Missing '}' of 'Signals' on line 9: the block ends before the next head 'Frames' on line 13"},
    });
}

// A block's "}" moved down past the next block's head and its first items
// ends the block at that head, as one moved onto the head does: the items
// after the "}" stay with the block they are written in, and no value is
// replaced by another block's. The moved "}" is named once.
TEST(LdfStatementForms, ABlocksClosingBraceMovedPastTheNextHeadsItemsEndsItAtThatHead) {
    const std::pair<const char*, const char*> slaveS2{"Slaves: S;", "Slaves: S, S2;"};
    // Of the values on this line, nad=2 and responseError=B come from the two statements that
    // stand behind the moved "}"; they have to be found on S2 and not on S.
    const std::string readS2 = "\nnode S2 role=2 timeBase=5 jitter=0.1 protocol=2.1 nad=2 initialNad=2 product=0,0,0 "
                               "responseError=B faults= p2=50 st=0 nAs=1000 nCr=1000 configurable= tolerance=40\nsignal A";
    // One attribute of S2 stands before the moved "}" and two behind it. By count alone those two
    // would fall to S, where NAD 0x02 would replace 0x01.
    const std::string movedPastS2 = "P2_min = 50 ms;\n  S2 {\n    LIN_protocol = \"2.1\"; }\n    configured_NAD = 0x02;\n"
                                    "    response_error = B;\n  }";
    // The second half of the pair is a string of its own, so the caller has to store the result:
    // the rows take c_str() of it, which must stay valid until expectReadings returns. The first
    // half points to a literal and needs no keeping.
    const auto readE2 = [](const char* values) {
        return std::make_pair("logical=1:\"on\"", (std::string("logical=1:\"on\"\nencoding E2 bcd=0 ascii=0 ") + values));
    };
    // Value 0 stands before the moved "}" and value 1 behind it. E uses the same two numbers for
    // off and on, so a value that ended up in the wrong block would replace one of E's texts.
    const auto twoDown = readE2("logical=0:\"low\" logical=1:\"high\"");
    // Values 0 and 1 stand before the moved "}" and value 2 behind it, so E2 has to be put
    // together from both sides.
    const auto threeDown = readE2("logical=0:\"low\" logical=1:\"high\" logical=2:\"mid\"");
    // The only value of E2 stands before the moved "}", and nothing but a second "}" follows. No
    // item is left behind the first one to show that it was moved.
    const auto oneItem = readE2("logical=1:\"high\"");
    // In the file G has B at 0 before the moved "}" and A at 8 behind it, and both have to be G's.
    // The length is 2 because A's eight bits start at bit 8. A is listed first, in the order
    // frameSignals gives.
    const std::string frameG =
        "\nframe G id=17 length=2 type=0 publisher=S period=0 maxPeriod=0 event=0 byMaster=0\n"
        "  signal A size=8 offset=8 init=0 value=0 publisher=M subscribers=S comment= encoding=E\n"
        "  signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=\ntable T";
    // The message holds two places: the line on which the open block began, and the line on which
    // its "}" was found, which is not the line of the next head. With E on 21, E2 opens on 22 and
    // its first value carries the "}" on 23, so the text says 23. In the table row the entries of
    // 30 and 40 ms both go to T2, and maxPeriod becomes 40.
    expectReadings({
        {"encoding's closing brace moved two lines down",
         {{"\"V\"; }", "\"V\";\n  E2 {\n    logical_value, 0, \"low\"; }\n    logical_value, 1, \"high\";\n  }"}},
         {{twoDown.first, twoDown.second.c_str()}}, Warning,
         "'}' of 'E' on line 21 found after the next head 'E2' on line 23: the block ends before that head"},
        {"encoding's closing brace moved three lines down",
         {{"\"V\"; }", "\"V\";\n  E2 {\n    logical_value, 0, \"low\";\n    logical_value, 1, \"high\"; }\n"
                       "    logical_value, 2, \"mid\";\n  }"}},
         {{threeDown.first, threeDown.second.c_str()}}, Warning,
         "'}' of 'E' on line 21 found after the next head 'E2' on line 24: the block ends before that head"},
        {"encoding's closing brace moved past the next encoding's only value",
         {{"\"V\"; }", "\"V\";\n  E2 {\n    logical_value, 1, \"high\"; }\n  }"}}, {{oneItem.first, oneItem.second.c_str()}},
         Warning, "'}' of 'E' on line 21 found after the next head 'E2' on line 23: the block ends before that head"},
        {"table's closing brace moved two lines down",
         {{"Schedule_tables { T { F delay 10 ms; } }",
           "Schedule_tables {\n  T {\n    F delay 10 ms;\n  T2 {\n    F delay 30 ms; }\n    F delay 40 ms;\n  }\n}"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10\ntable T2 type=1 F()/30 F()/40"},
          {"period=10 maxPeriod=10", "period=10 maxPeriod=40"}},
         Warning, "'}' of 'T' on line 20 found after the next head 'T2' on line 23: the block ends before that head"},
        {"frame's closing brace moved two lines down",
         {{"F: 0x10, M, 2 { A, 0; B, 8; }", "F: 0x10, M, 2 {\n    A, 0;\n    B, 8;\n  G: 0x11, S, 2 {\n    B, 0; }\n"
                                             "    A, 8;\n  }"}},
         {{"\ntable T", frameG.c_str()}}, Warning,
         "'}' of 'F: 0x10, M, 2' on line 14 found after the next head 'G: 0x11, S, 2' on line 18: the block ends before "
         "that head"},
        {"node's closing brace moved two lines down",
         {slaveS2, {"P2_min = 50 ms; }", movedPastS2.c_str()}}, {{"\nsignal A", readS2.c_str()}}, Warning,
         "'}' of 'S' on line 17 found after the next head 'S2' on line 19: the block ends before that head"},
        {"section's closing brace moved two lines down",
         {{"Slaves: S;\n}\nSignals {\n  A: 8, 0, M, S;", "Slaves: S;\n\nSignals {\n  A: 8, 0, M, S; }"}}, {}, Warning,
         "'}' of 'Nodes' on line 5 found after the next head 'Signals' on line 10: the block ends before that head"},
    });
}

// An attribute of a name no node attribute has is skipped and named, as
// any statement the reader skips is: so is the frame a configurable_frames
// leaves to the node where its "}" moved up past that frame.
TEST(LdfStatementForms, AnUnknownNodeAttributeIsNamed) {
    // F stands before the "}" that moved up, so it stays a configurable frame of S; what the row
    // loses is the item behind the brace.
    const std::pair<const char*, const char*> configurable{"configurable= tolerance=40\nsignal A",
                                                           "configurable=F tolerance=40\nsignal A"};
    // F9 = 0x0003 looks like an item of configurable_frames, a name with an identifier, but
    // outside that block it is an attribute of an unknown name. Both rows therefore expect the
    // same message. wakeup_time is the counterpart: it brings neither a message nor a change of
    // the reading.
    expectReadings({
        {"an unknown attribute", {{"P2_min = 50 ms; }", "P2_min = 50 ms; F9 = 0x0003; }"}}, {}, Warning,
         "Invalid statement in node S skipped: F9 = 0x0003"},
        {"configurable_frames' closing brace moved up past its last frame",
         {{"P2_min = 50 ms; }", "P2_min = 50 ms;\n    configurable_frames {\n      F = 0x10; }\n      F9 = 0x0003;\n\n  }"}},
         {configurable}, Warning, "Invalid statement in node S skipped: F9 = 0x0003"},
        // Those the grammar knows and no reader here keeps are passed by.
        {"a known attribute kept by none", {{"P2_min = 50 ms; }", "P2_min = 50 ms; wakeup_time = 10 ms; }"}}, {}},
    });
}

// A block's "}" moved up past its last item, the braces all closing as
// written: the block ends at it, and the item after it, standing where the
// grammar puts none, is skipped and named once. A section's "}" so moved is
// the odd one: the section keeps its last items, ended at the next head.
TEST(LdfStatementForms, ABlocksClosingBraceMovedUpCostsTheItemsAfterIt) {
    // The rows go two ways. In the encoding row E ends at its "}", and the physical range behind
    // it is lost, so its piece is cut from the expected line. In the table row the entry of 20 ms
    // is lost, and maxPeriod stays 10. In the Signals row B stands behind the section's "}" and is
    // still kept: the brace on 10 is the odd one, and the section ends before Frames on 13.
    expectReadings({
        {"encoding's closing brace moved up past its last value",
         {{"\"on\"; physical_value, 2, 200, 0.5, 1, \"V\"; }", "\"on\"; }\n    physical_value, 2, 200, 0.5, 1, \"V\";\n  "}},
         {{" physical=2..200*0.5+1\"V\"", ""}}, Warning,
         "Invalid statement in Signal_encoding_types skipped: physical_value, 2, 200, 0.5, 1, \"V\""},
        {"table's closing brace moved up past its last entry",
         {{"Schedule_tables { T { F delay 10 ms; } }", "Schedule_tables {\n  T {\n    F delay 10 ms; }\n    F delay 20 ms;\n  \n}"}},
         {}, Warning, "Invalid statement in Schedule_tables skipped: F delay 20 ms"},
        {"section's closing brace moved up past its last item",
         {{"A: 8, 0, M, S;\n  B: 4, 0, M, S;\n}", "A: 8, 0, M, S; }\n  B: 4, 0, M, S;\n"}}, {}, Warning,
         "'}' of 'Signals' on line 9 found on line 10, before its last items: the block ends before the next head 'Frames' "
         "on line 13"},
    });
}

// A section the grammar does not know, put inside a known one, is one
// statement by its braces: skipped and named, and nothing after it is lost.
TEST(LdfStatementForms, AnUnknownSectionInsideAKnownOneIsOneStatement) {
    // Holds a block inside a block. Skipping to the first "}" would leave the second one over, to
    // close whatever stands around the unknown section.
    const std::string vendor = "Vendor_x { X1: 1 { a, 0; } }";
    // B is declared behind the unknown section, and the row expects the base's reading, B
    // included.
    const std::string beforeB = "A: 8, 0, M, S;\n  " + vendor + "\n  B: 4, 0, M, S;";
    const std::string beforeE = "Signal_representation {\n  " + vendor + "\n  E: A; }";
    const std::string inFrame = "A, 0;\n    " + vendor + "\n    B, 8;";
    const std::string inNode = "response_error = B;\n    " + vendor + "\n    P2_min";
    // The one statement in this block has the form of a node attribute, a = 1. It must not be
    // reported as an unknown attribute of S, since the row allows a single warning.
    const std::string inNodeOne = "response_error = B;\n    Vendor_x { a = 1; }\n    P2_min";
    // A second entry follows the block, and F()/20 with maxPeriod=20 in the expected reading shows
    // that the table did not end at the block's braces.
    const std::string inTable = "F delay 10 ms;\n    " + vendor + "\n    F delay 20 ms; }";
    // Ends in a "}" because the piece it replaces takes the end of the Frames section with it.
    const std::string betweenFrames = "B, 8; }\n  " + vendor + "\n}";
    // Ends in blanks because the replaced piece stops inside the line: the next logical_value
    // follows right behind it.
    const std::string inEncoding = "\"off\";\n    Vendor_x { a = 1; }\n   ";
    // An empty one, its block's own items after it: no "}" moved onto a
    // head, the block before it is whole.
    const std::string emptyInNode = "response_error = B;\n    Vendor_x { }\n    P2_min";
    // Close in shape to the rows where a "}" is found behind the next head, T2 { } with entries
    // after it, but with another outcome: the entry after the empty block stays in T, as F()/20 on
    // T's line shows.
    const std::string emptyInTable = "F delay 10 ms;\n    Vendor_x { }\n    F delay 20 ms; }";
    const std::string emptyInEncoding = "\"off\";\n    Vendor_x { }\n   ";
    // The wording depends on the place: among frames the block is called an invalid frame
    // definition, elsewhere an unknown section. Blocks with one statement or none are tried beside
    // the nested one, as they look more like a block of the grammar. The single warning in each
    // row also rules out complaints about what the block holds, such as a, 0 or X1.
    expectReadings({
        {"between two signals", {{"A: 8, 0, M, S;\n  B: 4, 0, M, S;", beforeB.c_str()}}, {}, Warning,
         "Unknown section skipped: Vendor_x"},
        {"before a representation", {{"Signal_representation { E: A; }", beforeE.c_str()}}, {}, Warning,
         "Unknown section skipped: Vendor_x"},
        {"between a frame's signals", {{"A, 0; B, 8;", inFrame.c_str()}}, {}, Warning, "Unknown section skipped: Vendor_x"},
        // A name and "{" inside a closed block is no head of the next block:
        // the block before it was not left open, its braces all close.
        {"between a node's attributes", {{"response_error = B; P2_min", inNode.c_str()}}, {}, Warning,
         "Unknown section skipped: Vendor_x"},
        {"between a node's attributes, of one statement", {{"response_error = B; P2_min", inNodeOne.c_str()}}, {},
         Warning, "Unknown section skipped: Vendor_x"},
        {"between a table's entries", {{"F delay 10 ms; }", inTable.c_str()}}, {{"F()/10", "F()/10 F()/20"}, {"maxPeriod=10", "maxPeriod=20"}}, Warning,
         "Unknown section skipped: Vendor_x"},
        // Among frames a block is a frame's: one without its head's numbers.
        {"between two frames", {{"B, 8; }\n}", betweenFrames.c_str()}}, {}, Warning,
         "Invalid frame definition skipped: Vendor_x"},
        {"between an encoding's values", {{"\"off\";", inEncoding.c_str()}}, {}, Warning,
         "Unknown section skipped: Vendor_x"},
        {"an empty one between a node's attributes", {{"response_error = B; P2_min", emptyInNode.c_str()}}, {},
         Warning, "Unknown section skipped: Vendor_x"},
        {"an empty one between a table's entries", {{"F delay 10 ms; }", emptyInTable.c_str()}},
         {{"F()/10", "F()/10 F()/20"}, {"maxPeriod=10", "maxPeriod=20"}}, Warning, "Unknown section skipped: Vendor_x"},
        {"an empty one between an encoding's values", {{"\"off\";", emptyInEncoding.c_str()}}, {}, Warning,
         "Unknown section skipped: Vendor_x"},
    });
}

// Of the readings of a text ending in a backslash, one after which its line
// ends where a statement or block does (comments read as comments) stands
// before one that leaves a statement to the next line, so a "}" after the
// path closes its block; a text broken over a line costs no later block.
TEST(LdfStatementForms, ATextLeavesItsBlockWhole) {
    // E2 starts on the line after the damage, so its own line in the reading shows that E was
    // closed before it.
    const std::pair<const char*, const char*> nextEncoding{
        "\nframe F id=16", "\nencoding E2 bcd=0 ascii=0 logical=0:\"x\"\nframe F id=16"};
    expectReadings({
        {"path, block end and a comment holding a quote",
         {{R"("V"; })", "\"C:\\\"; } // \"; x\n  E2 { logical_value, 0, \"x\"; }"}},
         {{R"(+1"V")", R"(+1"C:\")"}, nextEncoding}},
        {"path before a comment holding a quote and a word",
         {{R"("off"; logical_value)", "\"C:\\\"; // \"; x\n    logical_value"}}, {{R"(0:"off")", R"(0:"C:\")"}}},
        {"line break before a unit's closing quote in a one-line block",
         {{R"("V"; })", "\"V\n\"; }\n  E2 { logical_value, 0, \"x\"; }"}},
         {{R"(+1"V")", R"(+1""V")"}, nextEncoding}, Warning,
         "Text cut by a line break in: physical_value, 2, 200, 0.5, 1, \"V"},
    });
}

// A header item whose value does not read is named: the default put in
// its place is never silent.
TEST(LdfStatementForms, AHeaderItemWhoseValueDoesNotReadIsNamed) {
    // The rows replace this statement by a damaged one, or put the damaged header item on the line
    // below it.
    const char* const speed = "LIN_speed = 19.2 kbps;";
    // No row changes the reading: the default speed is the base's 19.2, the channel stays LIN, the
    // revision stays empty and bigEndian stays 0. So the message is the one sign of the loss. It
    // quotes the statement without its ";" and without the blank before it, as in Channel_name =
    // with nothing behind the equals sign.
    expectReadings({
        {"speed without its number", {{speed, "LIN_speed = kbps;"}}, {}, Warning,
         "LIN speed not found in LDF file, using default 19.2 kbps: LIN_speed = kbps"},
        {"channel name without its text", {{speed, "LIN_speed = 19.2 kbps;\nChannel_name = ;"}}, {}, Warning,
         "Invalid statement in the header skipped: Channel_name ="},
        {"revision without its text", {{speed, "LIN_speed = 19.2 kbps;\nLDF_file_revision = V3;"}}, {}, Warning,
         "Invalid statement in the header skipped: LDF_file_revision = V3"},
        {"language version without its text", {{"LIN_language_version = \"2.1\";", "LIN_language_version = ;"}}, {},
         Warning, "Invalid statement in the header skipped: LIN_language_version ="},
        {"byte order keyword with a value", {{speed, "LIN_speed = 19.2 kbps;\nLIN_sig_byte_order_big_endian = 1;"}},
         {}, Warning, "Invalid statement in the header skipped: LIN_sig_byte_order_big_endian = 1"},
    });
}

// A quote standing alone after a word or a text, before ";", "}", a
// comment or its line's end, opens no text: named, and read without.
TEST(LdfStatementForms, AQuoteStandingAloneIsReadWithout) {
    // The message quotes the statement as it reads once the quote is taken out. A quote that
    // belongs to no statement, like the one before the table's end, is reported by its line
    // instead. In the row with the comment the ";" is missing too, so it expects two warnings, one
    // for the quote and one for the lost end before the next logical_value.
    expectReadings({
        {"after the speed's unit", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 10.4 kbps \";"}},
         {{"speed=19.2", "speed=10.4"}}, Warning, "Stray '\"' left out of: LIN_speed = 10.4 kbps"},
        {"after the protocol version's text", {{"LIN_protocol_version = \"2.1\";", "LIN_protocol_version = \"2.1\" \";"}},
         {}, Warning, "Stray '\"' left out of: LIN_protocol_version = \"2.1\""},
        {"after the channel name's text", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps;\nChannel_name = \"LC\" \";"}},
         {{"channel=LIN", "channel=LC"}}, Warning, "Stray '\"' left out of: Channel_name = \"LC\""},
        {"after a logical value's text", {{"\"off\";", "\"off\" \";"}}, {}, Warning,
         "Stray '\"' left out of: logical_value, 0, \"off\""},
        {"after a logical value's text before a comment",
         {{"\"off\"; logical_value", "\"off\" \" // off\n    logical_value"}}, {}, Warning,
         "Stray '\"' left out of: logical_value, 0, \"off\"", {"Missing ';' at the end of: logical_value, 0, \"off\""}},
        {"alone before a schedule table's end", {{"F delay 10 ms; }", "F delay 10 ms; \" }"}}, {}, Warning,
         "Stray '\"' on line 19 skipped"},
    });
}

// Each item a header may hold begins a statement, so the item before it
// keeps its value when its ";" is missing.
TEST(LdfStatementForms, EveryHeaderItemBeginsAStatement) {
    // Takes the base's speed away together with its line break, so that a row can write it
    // elsewhere. Left in place it would be a second LIN_speed, which brings a warning of its own.
    const std::pair<const char*, const char*> speedFirst{"LIN_speed = 19.2 kbps;\n", ""};
    // 10.4 is not the default, so a speed swallowed by the item after it would show as 19.2.
    const std::pair<const char*, const char*> speed{"speed=19.2", "speed=10.4"};
    // One text serves the rows that damage the speed, because the statement is quoted the same
    // whichever item follows it.
    const char* const speedWarning = "Missing ';' at the end of: LIN_speed = 10.4 kbps";
    // Each row puts a different item behind the one that lost its ";", and both have to be read:
    // the speed is 10.4, and the second item shows where the reading has a place for it, as
    // channel=C1 or bigEndian=1. The little-endian keyword leaves bigEndian=0 as in the base, so
    // in those rows the single warning is the evidence.
    expectReadings({
        {"speed before the file marker",
         {speedFirst, {"LIN_description_file;", "LIN_speed = 10.4 kbps\nLIN_description_file;"}}, {speed}, Warning,
         speedWarning},
        {"speed before the protocol version",
         {speedFirst, {"LIN_protocol_version", "LIN_speed = 10.4 kbps\nLIN_protocol_version"}}, {speed}, Warning,
         speedWarning},
        {"speed before the language version",
         {speedFirst, {"LIN_language_version", "LIN_speed = 10.4 kbps\nLIN_language_version"}}, {speed}, Warning,
         speedWarning},
        {"speed before the channel name", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 10.4 kbps\nChannel_name = \"C1\";"}},
         {speed, {"channel=LIN", "channel=C1"}}, Warning, speedWarning},
        {"speed before the file revision",
         {{"LIN_speed = 19.2 kbps;", "LIN_speed = 10.4 kbps\nLDF_file_revision = \"r1\";"}},
         {speed, {"revision=", "revision=r1"}}, Warning, speedWarning},
        {"speed before big-endian byte order",
         {{"LIN_speed = 19.2 kbps;", "LIN_speed = 10.4 kbps\nLIN_sig_byte_order_big_endian;"}},
         {speed, {"bigEndian=0", "bigEndian=1"}}, Warning, speedWarning},
        {"speed before little-endian byte order",
         {{"LIN_speed = 19.2 kbps;", "LIN_speed = 10.4 kbps\nLIN_sig_byte_order_little_endian;"}}, {speed}, Warning,
         speedWarning},
        {"channel name before little-endian byte order",
         {{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps;\nChannel_name = \"C1\"\nLIN_sig_byte_order_little_endian;"}},
         {{"channel=LIN", "channel=C1"}}, Warning, "Missing ';' at the end of: Channel_name = \"C1\""},
        {"protocol version before little-endian byte order",
         {{"LIN_protocol_version = \"2.1\";", "LIN_protocol_version = \"2.1\"\nLIN_sig_byte_order_little_endian;"}}, {},
         Warning, "Missing ';' at the end of: LIN_protocol_version = \"2.1\""},
    });
}

// A statement the reader cannot read is left out and named, whatever
// section it stands in; the statements around it read as ever.
TEST(LdfStatementForms, AStatementNoReaderCanReadIsNamed) {
    // The message says where the statement stands, down to node S or encoding E, so like damage
    // gives another text in each place. In the row for diagnostic frames the file defines
    // MasterReq and an unknown Extra, yet the reading is expected to list SlaveResp with id=61 as
    // well, both frames without signals. Configurable frames on lines of their own put the second
    // block on 19, two below the head of S.
    expectReadings({
        // A text never spans lines: one left open ends its statement at the
        // line's end, so the next line's value is read. (A quote after an
        // escaped backslash closes its text.)
        {"stray quote after a logical value", {{"\"off\"; logical_value", "\"off \\\\\" ;\";\n    logical_value"}},
         {{"0:\"off\"", "0:\"off \\\\\""}}, Warning, "Invalid statement in encoding E skipped: \";",
         {"Missing ';' at the end of: \";"}},
        {"header", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps;\nLIN_speeed = 10 kbps;"}}, {}, Warning,
         "Invalid statement in the header skipped: LIN_speeed = 10 kbps"},
        {"nodes", {{"Slaves: S;", "Slaves: S;\n  Slave: T;"}}, {}, Warning,
         "Invalid statement in Nodes skipped: Slave: T"},
        {"node attributes", {{"Node_attributes {\n", "Node_attributes {\n  T;\n"}}, {}, Warning,
         "Invalid statement in Node_attributes skipped: T"},
        {"node block", {{"P2_min = 50 ms;", "P2_min = 50 ms; ST_min 10 ms;"}}, {}, Warning,
         "Invalid statement in node S skipped: ST_min 10 ms"},
        {"configurable frames", {{"P2_min = 50 ms;", "P2_min = 50 ms; configurable_frames { F; = 0x10; }"}},
         {{"responseError=B faults= p2=50 st=0 nAs=1000 nCr=1000 configurable=",
           "responseError=B faults= p2=50 st=0 nAs=1000 nCr=1000 configurable=F"}},
         Warning, "Invalid statement in configurable_frames of node S skipped: = 0x10"},
        // A node's second configurable frames: the first is read.
        {"second configurable frames",
         {{"P2_min = 50 ms;", "P2_min = 50 ms;\n    configurable_frames { F; }\n    configurable_frames { G; }"}},
         {{"responseError=B faults= p2=50 st=0 nAs=1000 nCr=1000 configurable=",
           "responseError=B faults= p2=50 st=0 nAs=1000 nCr=1000 configurable=F"}},
         Warning, "Second 'configurable_frames' of node S on line 19 skipped"},
        {"encoding types", {{"Signal_encoding_types {\n", "Signal_encoding_types {\n  Z;\n"}}, {}, Warning,
         "Invalid statement in Signal_encoding_types skipped: Z"},
        {"encoding value", {{"logical_value, 1, \"on\";", "logical_value, 1, \"on\"; logical_value, 2, \"x\", 3;"}},
         {}, Warning, "Invalid statement in encoding E skipped: logical_value, 2, \"x\", 3"},
        {"diagnostic signals", {{"Frames {", "Diagnostic_signals { D0: 8, 0; D1 8; }\nFrames {"}},
         {{"\nencoding E", "\nsignal D0 size=8 offset=0 init=0 value=0 publisher= subscribers= comment= encoding=\n"
                          "encoding E"}},
         Warning, "Invalid statement in Diagnostic_signals skipped: D1 8"},
        {"frame signals", {{"A, 0; B, 8;", "A, 0; B, 8; A;"}}, {}, Warning,
         "Invalid statement in frame F skipped: A"},
        {"diagnostic frames", {{"Frames {", "Diagnostic_frames { MasterReq: 0x3C { } Extra: 0x3E { } }\nFrames {"}},
         {{"\ntable T", "\ndiagnostic frame MasterReq id=60 length=8 type=3 publisher=M period=0 maxPeriod=0 event=0 "
                       "byMaster=1\ndiagnostic frame SlaveResp id=61 length=8 type=3 publisher=S period=0 "
                       "maxPeriod=0 event=0 byMaster=0\ntable T"}},
         Warning, "Invalid statement in Diagnostic_frames skipped: Extra: 0x3E"},
        {"sporadic frames", {{"Schedule_tables {", "Sporadic_frames { SF: F; SG = F; }\nSchedule_tables {"}},
         {{"\ntable T", "\nsporadic SF F\ntable T"}}, Warning, "Invalid statement in Sporadic_frames skipped: SG = F"},
        {"schedule tables", {{"Schedule_tables { T {", "Schedule_tables { U; T {"}}, {}, Warning,
         "Invalid statement in Schedule_tables skipped: U"},
    });
}

// A frame's identifier in configurable_frames is kept by no reader: a stray
// quote in it costs that identifier, named as a number that does not read,
// and never the frame. One in the frame's name costs the item.
TEST(LdfStatementForms, AStrayQuoteInAConfigurableFrameCostsItsIdentifier) {
    // F is expected in the list although the identifier written behind it does not read.
    const std::pair<const char*, const char*> readF{"configurable= tolerance=40\nsignal A",
                                                    "configurable=F tolerance=40\nsignal A"};
    // In F = "0x11 the quote belongs to the number, so the name before the equals sign stands and
    // F is kept. In F" = 0x11 it belongs to the name: the statement goes, the list stays empty,
    // and the row needs no edit of the reading. Frame G on the line after a damaged item shows
    // that the quote opened no text reaching beyond its line.
    expectReadings({
        {"quote before the identifier", {{"P2_min = 50 ms;", "P2_min = 50 ms; configurable_frames { F = \"0x11; }"}},
         {readF}, Warning, "Invalid number '\"0x11' in statement 'F = \"0x11'"},
        {"quote before the identifier, a frame after it",
         {{"P2_min = 50 ms;", "P2_min = 50 ms;\n    configurable_frames {\n      F = \"0x11;\n      G;\n    }"},
          {"B, 8; }", "B, 8; }\n  G: 0x11, S, 1 { B, 0; }"}},
         {{readF.first, "configurable=F,G tolerance=40\nsignal A"},
          {"\ntable T", "\nframe G id=17 length=1 type=0 publisher=S period=0 maxPeriod=0 event=0 byMaster=0\n"
                        "  signal B size=4 offset=0 init=0 value=0 publisher=M subscribers=S comment= encoding=\ntable T"}},
         Warning, "Invalid number '\"0x11' in statement 'F = \"0x11'"},
        {"quote after the identifier", {{"P2_min = 50 ms;", "P2_min = 50 ms; configurable_frames { F = 0x11\"; }"}},
         {readF}, Warning, "Invalid number '0x11\"' in statement 'F = 0x11\"'"},
        {"quote in the frame's name", {{"P2_min = 50 ms;", "P2_min = 50 ms; configurable_frames { F\" = 0x11; }"}}, {},
         Warning, "Statement holding a stray '\"' skipped: F\" = 0x11"},
    });
    // In the dialect that takes a slave's frame outside the unconditional
    // range only as configurable, the frame kept keeps the file.
    const QString iso = ldfText({{"header", "LIN_description_file;\nLIN_protocol_version = \"ISO17987:2015\";\n"
                                            "LIN_language_version = \"ISO17987:2015\";\nLIN_speed = 19.2 kbps;\n"},
                                 {"Node_attributes", "S1 { LIN_protocol = \"ISO17987:2015\"; configured_NAD = 0x10; "
                                                     "response_error = Err; P2_min = 50 ms; ST_min = 0 ms; "
                                                     "configurable_frames { FA = 0x10; FB = \"0x11; } }"},
                                 {"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 0x01, S1, 1 { B, 0; Err, 4; }"}});
    // FB has the identifier 0x01 and is published by the slave S1, so this load depends on FB
    // staying in S1's configurable frames. Its item there carries the stray quote: losing the
    // number is a warning, losing the name would cost the file.
    const Loaded loaded = loadText(iso, Dialect::Iso);
    EXPECT_TRUE(loaded.ok) << loaded.dump();
    EXPECT_TRUE(loaded.logged("Invalid number '\"0x11' in statement 'FB = \"0x11'", Warning)) << loaded.dump();
    // Fatal, because first() on the next line needs a list that is not empty.
    ASSERT_EQ(loaded.data().slaves.size(), 1) << loaded.dump();
    EXPECT_EQ(loaded.data().slaves.first().attributes.configurableFrames, (QStringList{"FA", "FB"})) << loaded.dump();
}

// A statement that lost its ":" or "=" is one damaged statement, named once:
// the name before the lost mark never ends a statement of its own there.
// So is a section whose "{" is lost before its "}".
TEST(LdfStatementForms, ALostColonEqualsOrOpeningIsNamedOnce) {
    // A lost mark is one message; a second comes where S now lacks something it needs, as when
    // response_error cannot be read. E A, B is not split into E and A, B, although a ";" could be
    // missing between them. In configurable_frames the same shape means the opposite: F F; is two
    // items with a lost ";", and the repeated name is kept as F,F.
    expectReadings({
        {"colon lost in a representation of two signals", {{"E: A;", "E A, B;"}}, {{"encoding=E", "encoding="}}, Warning,
         "Invalid signal representation format: E A, B"},
        {"colon lost in a representation of one signal", {{"E: A;", "E A;"}}, {{"encoding=E", "encoding="}}, Warning,
         "Invalid signal representation format: E A"},
        // A frame's name alone is a statement: two of them lost the ";" between.
        {"semicolon lost between two configurable frames",
         {{"P2_min = 50 ms;", "P2_min = 50 ms; configurable_frames { F F; }"}},
         {{"configurable= tolerance=40\nsignal A", "configurable=F,F tolerance=40\nsignal A"}}, Warning,
         "Missing ';' at the end of: F"},
        {"equals sign lost in a node attribute", {{"response_error = B;", "response_error B;"}},
         {{"responseError=B", "responseError="}}, Warning, "Invalid statement in node S skipped: response_error B",
         {"Response error signal not specified for slave node S"}},
        {"equals sign lost in a node attribute, a statement on the next line",
         {{"response_error = B; P2_min = 50 ms;", "response_error B;\n    P2_min = 50 ms;"}},
         {{"responseError=B", "responseError="}}, Warning, "Invalid statement in node S skipped: response_error B",
         {"Response error signal not specified for slave node S"}},
        {"opening brace lost of an empty section", {{"Signal_representation { E: A; }", "Signal_representation\n}"}},
         {{"encoding=E", "encoding="}}, Warning, "Missing '{' after 'Signal_representation' on line 23"},
    });
    // Without its node's attributes the file is refused, as with the
    // section whole and empty; the lost "{" is one more message.
    const QString attributes = QStringLiteral(
        "Node_attributes {\n  S { LIN_protocol = \"2.1\"; configured_NAD = 0x01; product_id = 0x1, 0x2, 0; "
        "response_error = B; P2_min = 50 ms; }\n}");
    const QString base = QString::fromUtf8(kBase);
    // Checked first because replace returns a text without a match unchanged: if the base's
    // attributes were edited, both loads below would read the whole file and compare nothing.
    ASSERT_TRUE(base.contains(attributes));
    // The measure for the damaged file: the same section, empty, with both its braces. How many
    // messages that costs is taken from this load and not written down.
    const Loaded whole = loadText(QString(base).replace(attributes, QStringLiteral("Node_attributes {\n}")));
    const Loaded damaged = loadText(QString(base).replace(attributes, QStringLiteral("Node_attributes\n}")));
    EXPECT_FALSE(damaged.ok) << damaged.dump();
    EXPECT_TRUE(damaged.logged("Missing '{' after 'Node_attributes' on line 16", Warning)) << damaged.dump();
    // Measured against the other load and not against a fixed number, so a change in what an empty
    // section logs does not break the check. One message more is allowed, the one about the lost
    // "{".
    EXPECT_EQ(problemCount(damaged), problemCount(whole) + 1) << damaged.dump() << "whole:\n" << whole.dump();
}

// A node left out of the reading is named: an empty item in a list of nodes
// costs only itself, and a node's attributes that no node of Nodes takes are
// said to be skipped.
TEST(LdfStatementForms, NoNodeIsLostUnnamed) {
    // Holds the section's head with its line break, so a node put behind it stands on 17 and S
    // moves to 18. The warnings about S2 name 17 for that reason.
    const char* const slaveBlock = "Node_attributes {\n";
    // S2 has no response_error. Where the slave list names S2, this brings a further warning;
    // where it does not, the attributes are skipped whole and the gap is not mentioned.
    const char* const withS2 = "Node_attributes {\n  S2 { LIN_protocol = \"2.1\"; configured_NAD = 0x02; }\n";
    // A blank inside a name points to a lost comma, and the outcome depends on the list. Among the
    // slaves S S2 is read as two nodes. As a subscriber, a publisher, a represented signal or a
    // frame of a sporadic or event triggered frame, such an item is dropped and named. MS has no
    // blank and could be a name, so it stays as the publisher with a warning. An empty item is
    // dropped and its neighbours stay: Slaves: , S; still gives S.
    expectReadings({
        {"empty item after the last slave", {{"Slaves: S;", "Slaves: S, ;"}}, {}, Warning,
         "Empty name in the slave list skipped: Slaves: S,"},
        {"empty item before the first slave", {{"Slaves: S;", "Slaves: , S;"}}, {}, Warning,
         "Empty name in the slave list skipped: Slaves: , S"},
        {"a slave's name deleted", {{"Slaves: S;", "Slaves: S, ;"}, {slaveBlock, withS2}}, {}, Warning,
         "Empty name in the slave list skipped: Slaves: S,",
         {"Attributes of node 'S2' on line 17 skipped: Nodes lists no such node"}},
        {"comma lost between two slaves", {{"Slaves: S;", "Slaves: S S2;"}, {slaveBlock, withS2}},
         {{"nCr=1000 configurable= tolerance=40\nsignal",
           "nCr=1000 configurable= tolerance=40\nnode S2 role=2 timeBase=5 jitter=0.1 protocol=2.1 nad=2 initialNad=2 "
           "product=0,0,0 responseError= faults= p2=50 st=0 nAs=1000 nCr=1000 configurable= tolerance=40\nsignal"}},
         Warning, "Slaves 'S S2' read as 2, a ',' missing: Slaves: S S2",
         {"Response error signal not specified for slave node S2"}},
        {"number among the slaves", {{"Slaves: S;", "Slaves: S, 2;"}}, {}, Warning,
         "Slave '2' skipped: no node's name: Slaves: S, 2"},
        {"attributes of a node Nodes does not list", {{slaveBlock, withS2}}, {}, Warning,
         "Attributes of node 'S2' on line 17 skipped: Nodes lists no such node"},
        {"empty item among the subscribers", {{"A: 8, 0, M, S;", "A: 8, 0, M, , S;"}}, {}, Warning,
         "Empty name in the subscribers skipped: A: 8, 0, M, , S"},
        {"comma lost between two subscribers", {{"A: 8, 0, M, S;", "A: 8, 0, M, S S2;"}},
         {{"signal A size=8 offset=0 init=0 value=0 publisher=M subscribers=S",
           "signal A size=8 offset=0 init=0 value=0 publisher=M subscribers="}}, Warning,
         "Subscriber 'S S2' of signal A skipped: no node's name: A: 8, 0, M, S S2"},
        {"comma lost between the publisher and the subscriber", {{"A: 8, 0, M, S;", "A: 8, 0, MS;"}},
         {{"publisher=M subscribers=S comment= encoding=E", "publisher=MS subscribers= comment= encoding=E"}}, Warning,
         "Publisher 'MS' of signal A is no node of Nodes: A: 8, 0, MS"},
        {"comma lost between the publisher and the subscriber, a blank between them", {{"A: 8, 0, M, S;", "A: 8, 0, M S;"}},
         {{"publisher=M subscribers=S comment= encoding=E", "publisher= subscribers= comment= encoding=E"}}, Warning,
         "Publisher 'M S' of signal A skipped: no node's name: A: 8, 0, M S"},
        {"comma lost between an array's publisher and a subscriber, another after them",
         {{"A: 8, 0, M, S;", "A: 8, {0}, M S, S;"}},
         {{"init=0 value=0 publisher=M subscribers=S comment= encoding=E",
           "init={0} value=0 publisher= subscribers=S comment= encoding=E"}},
         Warning, "Publisher 'M S' of signal A skipped: no node's name: A: 8, {0}, M S, S"},
        {"frame of an event triggered frame deleted",
         {{"Schedule_tables {", "Event_triggered_frames { EV: 0x13, F, ; }\nSchedule_tables {"}},
         {{"event=0 byMaster=1", "event=1 byMaster=1"}, {"\ntable T", "\nevent EV table= id=19 F\ntable T"}}, Warning,
         "Empty name in the frames of an event triggered frame skipped: EV: 0x13, F,"},
        {"frame of a sporadic frame deleted", {{"Schedule_tables {", "Sporadic_frames { SF: , F; }\nSchedule_tables {"}},
         {{"\ntable T", "\nsporadic SF F\ntable T"}}, Warning,
         "Empty name in the frames of a sporadic frame skipped: SF: , F"},
        {"comma lost between two frames of an event triggered frame",
         {{"Schedule_tables {", "Event_triggered_frames { EV: 0x13, F G; }\nSchedule_tables {"}},
         {{"\ntable T", "\nevent EV table= id=19 \ntable T"}}, Warning,
         "Frame 'F G' of event triggered frame EV skipped: no frame's name: EV: 0x13, F G"},
        {"comma lost between two frames of a sporadic frame",
         {{"Schedule_tables {", "Sporadic_frames { SF: F G; }\nSchedule_tables {"}},
         {{"\ntable T", "\nsporadic SF \ntable T"}}, Warning,
         "Frame 'F G' of sporadic frame SF skipped: no frame's name: SF: F G"},
        {"number among the subscribers", {{"A: 8, 0, M, S;", "A: 8, 0, M, S, 4;"}}, {}, Warning,
         "Subscriber '4' of signal A skipped: no node's name: A: 8, 0, M, S, 4"},
        {"configurable frame's name deleted", {{"P2_min = 50 ms;", "P2_min = 50 ms; configurable_frames { ; F; }"}},
         {{"nCr=1000 configurable= tolerance=40\nsignal", "nCr=1000 configurable=F tolerance=40\nsignal"}}, Warning,
         "Empty item in configurable_frames of node S on line 17 skipped"},
        {"configurable frame's name deleted after another's ';'",
         {{"P2_min = 50 ms;", "P2_min = 50 ms; configurable_frames { F;  ; }"}},
         {{"nCr=1000 configurable= tolerance=40\nsignal", "nCr=1000 configurable=F tolerance=40\nsignal"}}, Warning,
         "Empty item in configurable_frames of node S on line 17 skipped"},
        {"configurable frame no section defines", {{"P2_min = 50 ms;", "P2_min = 50 ms; configurable_frames { F; G; }"}},
         {{"nCr=1000 configurable= tolerance=40\nsignal", "nCr=1000 configurable=F tolerance=40\nsignal"}}, Warning,
         "Configurable frame 'G' of node S skipped: no frame of that name"},
        {"represented signal's name deleted", {{"E: A;", "E: , A;"}}, {}, Warning,
         "Empty name in the signals of a representation skipped: E: , A"},
        {"comma lost between two represented signals", {{"E: A;", "E: A B;"}},
         {{"comment= encoding=E", "comment= encoding="}}, Warning,
         "Signal 'A B' of encoding E skipped: no signal's name: E: A B"},
        {"the only subscriber deleted", {{"A: 8, 0, M, S;", "A: 8, 0, M, ;"}},
         {{"signal A size=8 offset=0 init=0 value=0 publisher=M subscribers=S",
           "signal A size=8 offset=0 init=0 value=0 publisher=M subscribers="}}, Warning,
         "Empty name in the subscribers skipped: A: 8, 0, M,"},
    });
}

// Between the sections only header items stand: a stray "}" or a block no
// section has is named; the sections the reader has no use for are not.
TEST(LdfStatementForms, NothingAtTheTopLevelIsSkippedUnseen) {
    // Covers the "}" of E and, on the next line, that of its section, which are 21 and 22 in the
    // text. Rows put a block behind both.
    const char* const encodingEnd = "\"V\"; }\n}";
    // Two rows differ by one "}": Z behind the closed section is an unknown section, but with a
    // further "}" after it the one on 22 becomes the odd one and Z an encoding. Of repeated
    // sections and header items the first wins, so 10.4 after 19.2 leaves the reading alone. A
    // quote is reported even inside Signal_groups or Dynamic_frames, of which the reading shows
    // nothing.
    expectReadings({
        {"stray brace after the last section", {{"Signal_representation { E: A; }", "Signal_representation { E: A; } }"}},
         {}, Warning, "Stray '}' on line 23 skipped"},
        {"stray brace ending a header item", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps }"}}, {}, Warning,
         "Stray '}' on line 4 skipped"},
        {"encoding after its section has closed", {{encodingEnd, "\"V\"; }\n}\n  Z { logical_value, 3, \"x\"; }"}},
         {}, Warning, "Unknown section skipped: Z"},
        // A "}" too many: of the readings of which is the odd one, the one
        // that leaves no block outside its section stands.
        {"encoding after its section has closed, its brace after it",
         {{encodingEnd, "\"V\"; }\n}\n  Z { logical_value, 3, \"x\"; }\n}"}},
         {{"logical=1:\"on\"", "logical=1:\"on\"\nencoding Z bcd=0 ascii=0 logical=3:\"x\""}}, Warning,
         "Stray '}' on line 22 skipped"},
        {"section the reader has no use for", {{"Frames {", "Signal_groups { G: 8 { A, 0; } }\nFrames {"}}, {}},
        // A section the grammar does not know is read by its braces alone,
        // whatever it holds, and named once.
        {"unknown section holding blocks", {{"Frames {", "Vendor { X1: 1 { } X2: 2 { } }\nFrames {"}}, {}, Warning,
         "Unknown section skipped: Vendor"},
        {"misspelt diagnostic frames section",
         {{"Node_attributes {", "Diagnostic_frame {\n  MasterReq: 0x3c { A, 0; }\n  SlaveResp: 0x3d { B, 0; }\n}\nNode_attributes {"}},
         {}, Warning, "Unknown section skipped: Diagnostic_frame"},
        // A "}" too many in it is its own: the tables before it keep their end.
        {"unknown section holding a brace too many, after the tables",
         {{"Signal_encoding_types {", "Vendor { X { } } }\nSignal_encoding_types {"}}, {}, Warning,
         "Unknown section skipped: Vendor", {"Stray '}' on line 20 skipped"}},
        {"misspelt signal groups section before the encodings",
         {{"Signal_encoding_types {", "Signal_group {\n  G1: 12 { A, 0; }\n  G2: 8 { B, 0; }\n}\nSignal_encoding_types {"}},
         {}, Warning, "Unknown section skipped: Signal_group"},
        // A stray quote is named even where nothing is read.
        {"quote against a number in a section the reader has no use for",
         {{"Frames {", "Diagnostic_addresses {\n  S: 2\";\n}\nFrames {"}}, {}, Warning,
         "Statement holding a stray '\"' skipped: S: 2\""},
        {"quote in a name inside a block of a section the reader has no use for",
         {{"Frames {", "Signal_groups { G: 8 { A\", 0; } }\nFrames {"}}, {}, Warning,
         "Statement holding a stray '\"' skipped: A\", 0"},
        {"quote alone in a section the reader has no use for",
         {{"Frames {", "Dynamic_frames {\n  \" 58;\n}\nFrames {"}}, {}, Warning,
         "Stray '\"' left out of: 58"},
        // Only the first of a section or header item is read: a later one is named.
        {"second signals section", {{"Frames {", "Signals {\n  C: 8, 0, M, S;\n}\nFrames {"}}, {}, Warning,
         "Second 'Signals' section on line 13 skipped"},
        {"second frames section", {{"Node_attributes {", "Frames { G: 0x11, M, 1 { A, 0; } }\nNode_attributes {"}},
         {}, Warning, "Second 'Frames' section on line 16 skipped"},
        {"second schedule tables section",
         {{"Signal_encoding_types {", "Schedule_tables { U { F delay 20 ms; } }\nSignal_encoding_types {"}}, {},
         Warning, "Second 'Schedule_tables' section on line 20 skipped"},
        {"second encoding types section",
         {{"Signal_representation {", "Signal_encoding_types { Z { logical_value, 3, \"x\"; } }\nSignal_representation {"}},
         {}, Warning, "Second 'Signal_encoding_types' section on line 23 skipped"},
        {"second speed", {{"LIN_speed = 19.2 kbps;", "LIN_speed = 19.2 kbps;\nLIN_speed = 10.4 kbps;"}}, {}, Warning,
         "Second 'LIN_speed' skipped: LIN_speed = 10.4 kbps"},
        {"second protocol version", {{"LIN_language_version", "LIN_protocol_version = \"2.0\";\nLIN_language_version"}},
         {}, Warning, "Second 'LIN_protocol_version' skipped: LIN_protocol_version = \"2.0\""},
        {"second channel name",
         {{"LIN_speed = 19.2 kbps;", "Channel_name = \"C1\";\nLIN_speed = 19.2 kbps;\nChannel_name = \"C2\";"}},
         {{"channel=LIN", "channel=C1"}}, Warning, "Second 'Channel_name' skipped: Channel_name = \"C2\""},
    });
}


// A value that does not read costs its own statement, named with what is
// kept in its place: a node attribute, a schedule entry or an encoding value
// goes, and the node, table or encoding it stands in stays.
TEST(LdfStatementForms, AValueThatDoesNotReadCostsItsStatement) {
    // MasterReq without its signal line. The frame stays in the reading although its head in the
    // file does not read; what is lost is A inside it.
    const std::string lostMasterReq = "\n" + kMasterReq + "\n" + kSlaveResp + "\n    " + kSignalB + "\ntable T";
    // The other way round: the head that should name SlaveResp does not, so B is missing there,
    // while MasterReq keeps A.
    const std::string lostSlaveResp = "\n" + kMasterReq + "\n    " + kSignalA + "\n" + kSlaveResp + "\ntable T";
    // Both frames with their signals, for the row whose identifier does not read and costs nothing
    // but a warning.
    const std::string bothDiagnosticFrames =
        "\n" + kMasterReq + "\n    " + kSignalA + "\n" + kSlaveResp + "\n    " + kSignalB + "\ntable T";
    // What is kept depends on what came before: ST_min = 20 without its unit keeps 0, while P2_min
    // = ms after P2_min = 30 ms keeps 30. A product with one bad number keeps none of the three
    // and reads 0,0,0. Losing the NAD or the response error brings a second warning about the
    // node. An empty LIN_protocol followed by one of 2.0 brings none, as the later one is read. In
    // the schedule rows T keeps F()/10 beside the entry that goes.
    expectReadings({
        {"time parameter without its unit", {{"P2_min = 50 ms;", "P2_min = 50 ms; ST_min = 20 ;"}}, {}, Warning,
         "Invalid attribute of node S skipped, keeping 0 ms: ST_min = 20"},
        {"time parameter without its number", {{"P2_min = 50 ms;", "P2_min = 30 ms; P2_min = ms;"}},
         {{"responseError=B faults= p2=50", "responseError=B faults= p2=30"}}, Warning,
         "Invalid attribute of node S skipped, keeping 30 ms: P2_min = ms"},
        {"NAD without its number", {{"configured_NAD = 0x01;", "configured_NAD = ;"}},
         {{"nad=1 initialNad=1", "nad=0 initialNad=0"}}, Warning,
         "Invalid attribute of node S skipped, no configured NAD kept: configured_NAD =",
         {"Configured NAD not specified for slave node S"}},
        {"initial NAD that does not read, over lines",
         {{"configured_NAD = 0x01;", "configured_NAD = 0x01;\n    initial_NAD = 0x2 ms;\n   "}}, {}, Warning,
         "Invalid initial NAD value for node S: 0x2 ms"},
        {"NAD holding a quote that opens a text, over lines",
         {{"configured_NAD = 0x01;", "\n    configured_NAD = \"0x01;\n   "}}, {{"nad=1 initialNad=1", "nad=0 initialNad=0"}},
         Warning, "Statement holding a stray '\"' skipped: configured_NAD = \"0x01",
         {"Configured NAD not specified for slave node S"}},
        {"product identifiers short of a function",
         {{"product_id = 0x1, 0x2, 0;", "product_id = 0x1;"}}, {{"product=1,2,0", "product=0,0,0"}}, Warning,
         "Invalid attribute of node S skipped, keeping product 0x0, 0x0, 0: product_id = 0x1"},
        {"product identifier that does not read", {{"product_id = 0x1, 0x2, 0;", "product_id = 0x1, 0x2x, 0;"}},
         {{"product=1,2,0", "product=0,0,0"}}, Warning, "Invalid number '0x2x' in statement 'product_id = 0x1, 0x2x, 0'"},
        {"response error of two words", {{"response_error = B;", "response_error = B A;"}},
         {{"responseError=B faults=", "responseError= faults="}}, Warning,
         "Invalid attribute of node S skipped, no response error signal kept: response_error = B A",
         {"Response error signal not specified for slave node S"}},
        {"node protocol holding a blank", {{"LIN_protocol = \"2.1\"", "LIN_protocol = \"2.1 \""}}, {}, Warning,
         "Invalid LIN protocol of node S skipped, using the file's \"2.1\": LIN_protocol = \"2.1 \""},
        {"empty node protocol on a line of its own", {{"S { LIN_protocol = \"2.1\";", "S {\n    LIN_protocol = \"\";\n   "}},
         {}, Warning, "Invalid LIN protocol of node S skipped, using the file's \"2.1\": LIN_protocol = \"\""},
        {"node protocol without its closing quote", {{"LIN_protocol = \"2.1\"", "LIN_protocol = \"2.1"}}, {}, Warning,
         "Invalid LIN protocol of node S skipped, using the file's \"2.1\": LIN_protocol = \"2.1"},
        {"node protocol without its opening quote", {{"LIN_protocol = \"2.1\"", "LIN_protocol = 2.1\""}}, {}, Warning,
         "Invalid LIN protocol of node S skipped, using the file's \"2.1\": LIN_protocol = 2.1\""},
        {"node protocol without its closing quote, on a line of its own",
         {{"S { LIN_protocol = \"2.1\";", "S {\n    LIN_protocol = \"2.1;\n   "}}, {}, Warning,
         "Invalid LIN protocol of node S skipped, using the file's \"2.1\": LIN_protocol = \"2.1"},
        {"node protocol without its opening quote, on a line of its own",
         {{"S { LIN_protocol = \"2.1\";", "S {\n    LIN_protocol = 2.1\";\n   "}}, {}, Warning,
         "Invalid LIN protocol of node S skipped, using the file's \"2.1\": LIN_protocol = 2.1\""},
        // The cut is named with the statement; the node takes the file's protocol.
        {"node protocol cut by a line break", {{"S { LIN_protocol = \"2.1\";", "S {\n    LIN_protocol = \"2.\n1\";\n   "}},
         {}, Warning, "Text cut by a line break in: LIN_protocol = \"2."},
        {"node protocol read after one that does not",
         {{"LIN_protocol = \"2.1\";", "LIN_protocol = \"\"; LIN_protocol = \"2.0\";"}}, {{"protocol=2.1", "protocol=2.0"}}},
        {"master jitter without its unit", {{"Master: M, 5 ms, 0.1 ms;", "Master: M, 5 ms, 0.1;"}},
         {{"jitter=0.1", "jitter=0"}}, Warning,
         "Master node read up to 'Master: M, 5 ms', the rest keeps its defaults: Master: M, 5 ms, 0.1"},
        {"master read past a quote after its jitter", {{"Master: M, 5 ms, 0.1 ms;", "Master: M, 5 ms, 0.1 ms\";"}}, {},
         Warning, "Master node read past a stray '\"': Master: M, 5 ms, 0.1 ms\""},
        // Not kept, but named as the times are.
        {"master header length with a letter for a digit",
         {{"Master: M, 5 ms, 0.1 ms;", "Master: M, 5 ms, 0.1 ms, 2q bits, 40 %;"}}, {}, Warning,
         "Invalid number '2q' in statement 'Master: M, 5 ms, 0.1 ms, 2q bits, 40 %'"},
        {"master tolerance with a letter for a digit",
         {{"Master: M, 5 ms, 0.1 ms;", "Master: M, 5 ms, 0.1 ms, 24 bits, q0 %;"}}, {}, Warning,
         "Invalid number 'q0' in statement 'Master: M, 5 ms, 0.1 ms, 24 bits, q0 %'"},
        {"event-triggered frame identifier beyond a byte",
         {{"Schedule_tables {", "Event_triggered_frames { EV: 0x13A, F; }\nSchedule_tables {"}}, {}, Warning,
         "Invalid event triggered frame definition skipped: EV: 0x13A, F"},
        {"schedule entry without its number", {{"F delay 10 ms;", "F delay ms; F delay 10 ms;"}}, {}, Warning,
         "Invalid schedule entry in table T: F delay ms"},
        {"schedule entry without its unit", {{"F delay 10 ms;", "F delay 10 ; F delay 10 ms;"}}, {}, Warning,
         "Invalid schedule entry in table T: F delay 10"},
        {"command arguments that lost their comma",
         {{"F delay 10 ms;", "F delay 10 ms; AssignFrameIdRange { S 0 } delay 10 ms;"}}, {}, Warning,
         "Invalid schedule entry in table T: AssignFrameIdRange { S 0 } delay 10 ms"},
        {"command number with a letter for a digit",
         {{"F delay 10 ms;", "F delay 10 ms; DataDump { S, 0x10, 0x80, 0x00, 0xFF, gxFF } delay 10 ms;"}}, {}, Warning,
         "Invalid number 'gxFF' in statement 'DataDump { S, 0x10, 0x80, 0x00, 0xFF, gxFF } delay 10 ms'"},
        {"number where a command's node stands", {{"F delay 10 ms;", "F delay 10 ms; AssignNAD { 5 } delay 10 ms;"}},
         {}, Warning, "Invalid schedule entry in table T: AssignNAD { 5 } delay 10 ms"},
        {"physical range maximum with a letter for a digit", {{"physical_value, 2, 200,", "physical_value, 2, g00,"}},
         {{" physical=2..200*0.5+1\"V\"", ""}}, Warning,
         "Invalid number 'g00' in statement 'physical_value, 2, g00, 0.5, 1, \"V\"'"},
        {"command whose first argument is lost",
         {{"F delay 10 ms;", "F delay 10 ms; AssignFrameId { , F } delay 10 ms;"}}, {}, Warning,
         "Invalid schedule entry in table T: AssignFrameId { , F } delay 10 ms"},
        {"command that lost its name", {{"F delay 10 ms;", "F delay 10 ms; {F} delay 10 ms;"}}, {}, Warning,
         "Invalid schedule entry in table T: {F} delay 10 ms"},
        {"command without its delay", {{"F delay 10 ms;", "F delay 10 ms; AssignNAD {S} 10 ms;"}}, {}, Warning,
         "Invalid schedule entry in table T: AssignNAD {S} 10 ms"},
        {"closing brace before a tolerance's unit", {{"P2_min = 50 ms;", "P2_min = 50 ms; response_tolerance = 40} %;"}},
         {}, Warning, "Stray '}' on line 17 skipped"},
        {"closing brace after a tolerance's unit", {{"P2_min = 50 ms;", "P2_min = 50 ms; response_tolerance = 40 %};"}},
         {}, Warning, "Stray '}' on line 17 skipped"},
        {"closing brace after a table's name", {{"T { F delay 10 ms;", "T} { F delay 10 ms;"}}, {}, Warning,
         "Stray '}' on line 19 skipped"},
        {"closing brace after the first entry's frame", {{"T { F delay 10 ms;", "T { F} delay 10 ms; F delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 F()/10"}}, Warning, "Stray '}' on line 19 skipped"},
        {"opening brace inside a command's arguments", {{"F delay 10 ms;", "F delay 10 ms; AssignNAD {S{} delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignNAD(S)/10"}}, Warning, "Stray '{' on line 19 skipped"},
        {"semicolon among a command's arguments", {{"F delay 10 ms;", "F delay 10 ms; AssignFrameId {S;, F} delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignFrameId(S,F)/10"}}, Warning, "Stray ';' on line 19 skipped"},
        {"semicolon between a command's arguments and its delay",
         {{"F delay 10 ms;", "F delay 10 ms; AssignNAD {S} ;delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignNAD(S)/10"}}, Warning, "Stray ';' on line 19 skipped"},
        {"opening brace before a command's delay", {{"F delay 10 ms;", "F delay 10 ms; AssignNAD {S} {delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignNAD(S)/10"}}, Warning, "Stray '{' on line 19 skipped"},
        {"closing brace against a command's argument",
         {{"F delay 10 ms;", "F delay 10 ms; AssignFrameId {S, }F} delay 10 ms;"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignFrameId(S,F)/10"}}, Warning, "Stray '}' on line 19 skipped"},
        {"command without its arguments", {{"F delay 10 ms;", "F delay 10 ms; SaveConfiguration { } delay 10 ms;"}}, {},
         Warning, "Invalid schedule entry in table T: SaveConfiguration { } delay 10 ms"},
        {"the only entry of a table, its number unread", {{"F delay 10 ms;", "F delay 1x ms;"}},
         {{"period=10 maxPeriod=10", "period=0 maxPeriod=0"}, {"table T type=1 F()/10", "table T type=1"}}, Warning,
         "Invalid number '1x' in statement 'F delay 1x ms'"},
        // The stray is the quote before the factor, not the empty unit's.
        {"physical range whose factor opens a text closed by its empty unit",
         {{"physical_value, 2, 200, 0.5, 1, \"V\";", "physical_value, 2, 200, \"0.5, 1, \"\";"}},
         {{" physical=2..200*0.5+1\"V\"", ""}}, Warning,
         "Statement holding a stray '\"' skipped: physical_value, 2, 200, \"0.5, 1, \"\""},
        {"diagnostic frame head without its identifier",
         {{"Schedule_tables {", "Diagnostic_frames {\n  MasterReq:  {\n    A, 0;\n  }\n  SlaveResp: 0x3d {\n    B, 0;\n  }\n}\nSchedule_tables {"}},
         {{"\ntable T", lostMasterReq.c_str()}}, Warning,
         "Invalid statement in Diagnostic_frames skipped: MasterReq:"},
        // A node where the initial value stands: the "," lost between two
        // numbers before it moved every field ("1,0" read as the size 10).
        {"comma lost between a signal's size and its initial value",
         {{"B: 4, 0, M, S;", "B: 4, 0, M, S;\n  C: 10,M,S;"}}, {}, Warning, "Invalid signal format: C: 10,M,S"},
        // The identifier is the protocol's, whatever is written: one that is
        // no number is named, and the frame is read.
        {"diagnostic frame identifier with a letter for a digit",
         {{"Schedule_tables {", "Diagnostic_frames {\n  MasterReq: qx3c {\n    A, 0;\n  }\n  SlaveResp: 0x3d {\n    B, 0;\n  }\n}\nSchedule_tables {"}},
         {{"\ntable T", bothDiagnosticFrames.c_str()}}, Warning, "Invalid number 'qx3c' in statement 'MasterReq: qx3c'"},
        {"diagnostic frame head without its name",
         {{"Schedule_tables {", "Diagnostic_frames {\n  MasterReq: 0x3c {\n    A, 0;\n  }\n  : 0x3d {\n    B, 0;\n  }\n}\nSchedule_tables {"}},
         {{"\ntable T", lostSlaveResp.c_str()}}, Warning,
         "Invalid statement in Diagnostic_frames skipped: : 0x3d"},
        {"encoding whose only value holds a stray quote",
         {{"Signal_encoding_types {\n", "Signal_encoding_types {\n  P { physical_value, \"0, 200, 1, 0, \"V\"; }\n"}},
         {{"\nframe F", "\nencoding P bcd=0 ascii=0\nframe F"}}, Warning,
         "Statement holding a stray '\"' skipped: physical_value, \"0, 200, 1, 0, \"V\""},
    });
    // The master's name run into its time base ("M5 ms") may be "M5" or "M"
    // with its "," lost: the statement is named and skipped, and the file
    // refused as one without a master is, rather than a publisher guessed.
    const Loaded glued =
        loadText(edited(QString::fromUtf8(kBase), {{"Master: M, 5 ms,", "Master: M5 ms,"}}, "master name and time base"));
    EXPECT_FALSE(glued.ok) << glued.dump();
    EXPECT_TRUE(glued.logged("Master node skipped: its name runs into its time base: Master: M5 ms, 0.1 ms", Warning))
        << glued.dump();
    EXPECT_TRUE(glued.logged("Master node definition not found", Error)) << glued.dump();
    // Two and no more: the warning about the skipped statement and the error about the missing
    // master. Signals and frames that name M must not add complaints of their own.
    EXPECT_EQ(problemCount(glued), 2) << glued.dump();
}


// A "}" between a statement's last word and its ";" closes no level: the
// block goes on after it, so it costs nothing but its naming, with or
// without a blank before it, and a command's "}" moved past its delay is
// its arguments' own. Read as the block's end, it once cost every later
// item of the block, and a table's later commands became tables.
TEST(LdfStatementForms, ABraceBeforeAStatementsSemicolonCostsOnlyItsNaming) {
    // A second entry stands behind the damaged one, so T would show F()/10 alone if the "}" had
    // ended it.
    const std::pair<const char*, const char*> readTwo{"table T type=1 F()/10", "table T type=1 F()/10 F()/20"};
    const std::pair<const char*, const char*> polledTwice{"period=10 maxPeriod=10", "period=10 maxPeriod=20"};
    // The undamaged form of the command rows. The last row loads it as a control: it has to give
    // the same reading as they do, and no warning.
    const std::string withCommand = "T {\n    AssignNAD { S } delay 5 ms;\n    F delay 10 ms;\n  }";
    // Command first and frame second, as in the file. F is still sent with 10 ms only, so period
    // and maxPeriod need no edit.
    const std::pair<const char*, const char*> commandRead{"table T type=1 F()/10", "table T type=1 AssignNAD(S)/5 F()/10"};
    // What tells the cases apart is whether a command's arguments are still open. In AssignNAD { S
    // delay 5 ms }; they are, so the "}" is said to be theirs and they end before delay. In F
    // delay 10 ms }; nothing but the table is open, and the "}" is stray. Where it stands alone on
    // the next line, the message names that line: 18 for the attribute of S on 17, 21 for the
    // command on 20.
    expectReadings({
        {"node attribute, the node's items after it", {{"configured_NAD = 0x01;", "configured_NAD = 0x01 };"}}, {},
         Warning, "Stray '}' on line 17 skipped"},
        {"node attribute, glued", {{"configured_NAD = 0x01;", "configured_NAD = 0x01};"}}, {}, Warning,
         "Stray '}' on line 17 skipped"},
        {"node attribute, the '}' alone on the next line", {{"configured_NAD = 0x01;", "configured_NAD = 0x01\n  };"}}, {},
         Warning, "Stray '}' on line 18 skipped"},
        {"node's last attribute, the node's own '}' after it", {{"P2_min = 50 ms; }", "P2_min = 50 ms }; }"}}, {},
         Warning, "Stray '}' on line 17 skipped"},
        {"node attribute, between its number and unit", {{"P2_min = 50 ms;", "P2_min = 50 } ms;"}}, {}, Warning,
         "Stray '}' on line 17 skipped"},
        {"signal", {{"A: 8, 0, M, S;", "A: 8, 0, M, S };"}}, {}, Warning, "Stray '}' on line 10 skipped"},
        {"encoding value", {{"logical_value, 0, \"off\";", "logical_value, 0, \"off\" };"}}, {}, Warning,
         "Stray '}' on line 21 skipped"},
        {"frame's signal", {{"A, 0; B, 8;", "A, 0 }; B, 8;"}}, {}, Warning, "Stray '}' on line 14 skipped"},
        {"table entry, an entry after it", {{"T { F delay 10 ms; }", "T { F delay 10 ms }; F delay 20 ms; }"}},
         {readTwo, polledTwice}, Warning, "Stray '}' on line 19 skipped"},
        {"table entry, between its delay's number and unit", {{"T { F delay 10 ms; }", "T { F delay 10 } ms; F delay 20 ms; }"}},
         {readTwo, polledTwice}, Warning, "Stray '}' on line 19 skipped"},
        {"table's last entry, the table's own '}' after it", {{"T { F delay 10 ms; }", "T { F delay 10 ms }; }"}}, {},
         Warning, "Stray '}' on line 19 skipped"},
        // A command's arguments left open before their delay take the "}"
        // after it as theirs: named once, every entry kept, no table made of
        // a command's word.
        {"command's '}' after its delay",
         {{"T { F delay 10 ms; }", "T {\n    AssignNAD { S delay 5 ms };\n    F delay 10 ms;\n  }"}}, {commandRead},
         Warning, "'}' of the arguments of 'AssignNAD' on line 20 found after their 'delay' on line 20: they end before it"},
        {"command's '}' after its delay, glued",
         {{"T { F delay 10 ms; }", "T {\n    AssignNAD { S delay 5 ms};\n    F delay 10 ms;\n  }"}}, {commandRead},
         Warning, "'}' of the arguments of 'AssignNAD' on line 20 found after their 'delay' on line 20: they end before it"},
        {"command's '}' after its delay, alone on the next line",
         {{"T { F delay 10 ms; }", "T {\n    AssignNAD { S delay 5 ms\n    };\n    F delay 10 ms;\n  }"}}, {commandRead},
         Warning, "'}' of the arguments of 'AssignNAD' on line 20 found after their 'delay' on line 21: they end before it"},
        {"table's last command's '}' after its delay",
         {{"T { F delay 10 ms; }", "T {\n    F delay 10 ms;\n    AssignNAD { S delay 5 ms };\n  }"}},
         {{"table T type=1 F()/10", "table T type=1 F()/10 AssignNAD(S)/5"}}, Warning,
         "'}' of the arguments of 'AssignNAD' on line 21 found after their 'delay' on line 21: they end before it"},
        // A "}" in a command's arguments that go on after it to their own.
        {"'}' inside a command's arguments",
         {{"T { F delay 10 ms; }", "T {\n    AssignFrameId { S, } F } delay 5 ms;\n    F delay 10 ms;\n  }"}},
         {{"table T type=1 F()/10", "table T type=1 AssignFrameId(S,F)/5 F()/10"}}, Warning,
         "Stray '}' on line 20 skipped"},
        {"'}' right after a command's '{'",
         {{"T { F delay 10 ms; }", "T {\n    AssignNAD { } S } delay 5 ms;\n    F delay 10 ms;\n  }"}}, {commandRead},
         Warning, "Stray '}' on line 20 skipped"},
        // As written, a command's "}" before its delay reads as ever.
        {"command whole", {{"T { F delay 10 ms; }", withCommand.c_str()}}, {commandRead}},
    });
}

// The same on a published file: one "}" before an entry's or an
// attribute's ";" keeps every entry of the table and every item of the node.
TEST(LdfStatementForms, ABraceBeforeASemicolonInAPublishedFileCostsOnlyItsNaming) {
    // The text comes from the test data, so the messages below count that file's lines; if it
    // changes, they have to be counted again.
    QFile file(HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString original = QString::fromUtf8(file.readAll());
    // Collects the texts in the order they were logged and not their number, as the file may bring
    // warnings of its own. Comparing texts lets those pass while any other message still fails the
    // test.
    auto problems = [](const Loaded& loaded) {
        std::vector<std::string> lines;
        for (const auto& line : loaded.log)
            if (line.first >= Warning)
                lines.push_back(line.second);
        return lines;
    };
    const Loaded base = loadText(original);
    ASSERT_TRUE(base.ok) << base.dump();
    // Here the models are compared through modelFields and not through the text of reading. The
    // fields of the undamaged file are taken once, and each damaged copy is held against them.
    const LdfTest::ModelFields baseFields = LdfTest::modelFields(*base.parser);
    // Each row damages one statement. The message may stop before the end of the logged text,
    // since it is searched for as a part of it; from has to match the file exactly, blanks
    // included.
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"AssignNAD {LSM} delay 15 ms;", "AssignNAD {LSM delay 15 ms };",
         "'}' of the arguments of 'AssignNAD' on line 85 found after their 'delay' on line 85"},
        {"AssignNAD {LSM} delay 15 ms;", "AssignNAD {LSM delay 15 ms\n        };",
         "'}' of the arguments of 'AssignNAD' on line 85 found after their 'delay' on line 86"},
        {"DataDump {LSM, 1, 2, 3, 4, 5} delay 15 ms;", "DataDump {LSM, 1, 2, 3, 4, 5} delay 15 ms };",
         "Stray '}' on line 89 skipped"},
        {"P2_min = 150 ms;", "P2_min = 150 ms };", "Stray '}' on line 56 skipped"},
        {"CEM_Frm1 delay 15 ms;", "CEM_Frm1 delay 15 } ms;", "Stray '}' on line 97 skipped"},
    };
    for (const auto& c : cases) {
        QString text = original;
        // Finds the first occurrence and changes that one alone, where edited would change them
        // all: a schedule entry can be written more than once, and the row is about one brace.
        const int at = text.indexOf(QLatin1String(c.from));
        // indexOf gives -1 for a piece that is missing; the test stops there, as no position is
        // left to change.
        ASSERT_GE(at, 0) << c.from;
        // The length is counted in bytes and the position in QString's characters. The two agree
        // because the pieces are plain ASCII.
        text.replace(at, int(qstrlen(c.from)), QString::fromUtf8(c.to));
        const Loaded loaded = loadText(text);
        ASSERT_TRUE(loaded.ok) << c.to << "\n" << loaded.dump();
        // The damaged copy has to give the original's model with no field lost or changed. What
        // does differ is joined into the failure text.
        const QStringList lost = LdfTest::fieldDifferences(baseFields, LdfTest::modelFields(*loaded.parser), 8);
        EXPECT_TRUE(lost.isEmpty()) << c.to << "\n" << lost.join(QLatin1Char('\n')).toStdString();
        std::vector<std::string> actual = problems(loaded);
        const auto named = std::find_if(actual.begin(), actual.end(),
                                        [&](const std::string& line) { return line.find(c.message) != std::string::npos; });
        ASSERT_NE(named, actual.end()) << c.to << ": missing '" << c.message << "'\n" << loaded.dump();
        // Takes out one occurrence, so a brace that was named twice leaves the second message
        // behind and fails the comparison below.
        actual.erase(named);
        // What remains has to be the undamaged file's own messages, in the same order and word for
        // word.
        EXPECT_EQ(actual, problems(base)) << c.to << "\n" << loaded.dump();
    }
}

} // namespace
