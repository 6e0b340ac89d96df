// A damaged message header, signal line or switch value statement costs only
// itself and is named once: the statements around it read as written, no
// node is made of its words, and no stand-in of a text reaches the model. An
// attribute value or default that does not fit its type is named once and
// kept as written; one that fits is not named. A
// statement whose ';' a character replaced is named once too, though it is
// malformed twice, and one that no section reads is named where its text
// does not close.
// Each row is the small network with one such damage and the whole model
// it reads, summed up.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcParser;
using DbcTest::allWarnings;
using DbcTest::expectEachRow;
using DbcTest::quoted;

namespace {

// Nodes E1 and E2; message 100 M from E1 holds A and B, message 200 N from
// E2 holds C, received by E1.
const QString kFile = DbcTest::smallNetwork("", "E2", "E1");
// What summary() gives for kFile as it stands, and the expected model of the rows whose damage
// changes nothing that summary() shows. It reads as message, identifier, sender, then each signal
// with its receivers: "M 100 from E1: A>E2 B>E2". It is a literal and not a call of summary(), so
// a parser that loses a signal cannot move the expectation along with the result. When the small
// network changes, this text must change with it.
const char* const kIntact = "nodes E1 E2; M 100 from E1: A>E2 B>E2; N 200 from E2: C>E1";

// Makes one damaged file out of the intact one. QString::replace changes every occurrence of
// `from`, and returns the text unchanged when there is none, without any error. So `from` must
// occur exactly once in kFile: the end of a signal line, [0|10] "" E2, stands on the lines of both
// A and B, and the rows therefore carry the pattern on over the line break, up to " SG_ B", to hit
// the line of A alone. A pattern that no longer matches would leave the row reading the intact
// network.
QString fileWith(const QString& from, const QString& to) {
    // replace() works in place, so it is given a copy; kFile is shared by all rows and has to stay
    // intact.
    return QString(kFile).replace(from, to);
}

// The nodes, then each message with its sender and its signals, a signal's
// switch mark after its name and its receivers after '>'.
QString summary(const DbcDatabase& db) {
    // Nodes, messages and signals are listed in the order the database holds them, so a change of
    // order fails a row just as a lost name does.
    QStringList nodes;
    for (const DbcNode& node : db.nodes)
        nodes.append(node.name);
    // The nodes come first even when there are none, so the first part is always the node list. A
    // word wrongly taken for a node shows here: a stray FILTER read as one would give "nodes E1 E2
    // FILTER".
    QStringList parts{QStringLiteral("nodes ") + nodes.join(QLatin1Char(' '))};
    // Only db.messages is walked. What the text leaves out, such as units, comments, attributes
    // and switch value entries, is checked by a row's own expect function.
    for (const DbcMessage& message : db.messages) {
        QStringList signalTexts;
        // Layout, factor and range are not part of the text either: a signal counts as read when
        // its name, marks and receivers are right.
        for (const DbcSignal& signal : message.signalList) {
            QString text = signal.name;
            // The two marks are independent, so a signal that is selected by a switch and is
            // itself a switch gets both, as in "A m2 M>E2". No expected model in kRows has a mark,
            // so damage that made the parser take a plain signal for a switched one would fail its
            // row.
            if (signal.isMultiplexed)
                text += QStringLiteral(" m%1").arg(signal.muxValue);
            // This mark comes after the m<n> one; swapping the two would change the text of a
            // signal that has both.
            if (signal.isMultiplexor)
                text += QStringLiteral(" M");
            // The '>' is written even without receivers, so "B>" is a signal that was read but has
            // none, as in the row whose unit swallowed the line's end. Receivers are joined by ','
            // because a blank already separates signals: "A>E2,"x"" is one signal with two
            // receivers.
            signalTexts.append(text + QLatin1Char('>') + signal.receivers.join(QLatin1Char(',')));
        }
        // Sender and signals go in through one arg() call, which fills both places at once; with
        // two calls, a "%4" inside the sender's name would be taken for a place to fill. A message
        // without signals keeps its colon and blank, which gives "M 100 from E1: ; N 200 from E2:
        // C>E1" in the row where both signals of M are lost.
        parts.append(QStringLiteral("%1 %2 from %3: %4")
                         .arg(message.name)
                         .arg(message.id)
                         .arg(message.transmitter, signalTexts.join(QLatin1Char(' '))));
    }
    // "; " separates the node list and the messages, so a message that is lost takes its whole
    // part with it and leaves no gap behind.
    return parts.join(QStringLiteral("; "));
}

struct Warning {
    int line;
    const char* shows; // a part of its text
    bool whole = false; // `shows` is all of it: it names no more than is lost
};

// One case of the table. The members are filled by position, so their order here is the order in
// kRows. The whole flag of a warning and the expect function may be left out at the end.
struct Row {
    const char* form;
    // The complete text to parse, made by fileWith() or by adding statements to kFile, while kRows
    // is initialized. That works because kFile is defined above kRows in the same source file and
    // so is initialized first.
    QString file;
    const char* model; // as summary() gives it
    std::vector<Warning> warnings;
    // Checks what summary() does not show. Left out, it is an empty function, which expectRow()
    // tests for before the call.
    std::function<void(const DbcDatabase&)> expect;
};

const Row kRows[] = {
    {"a signal line without its unit text, then a signal line that lost its SG_",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10] E2\n B")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{6, "has no unit text"}, {7, "B : 8|8@1+"}}},
    {"a signal line without its unit text, a quoted word after its receivers",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10] E2 \"x\"\n SG_ B")),
     "nodes E1 E2; M 100 from E1: A>E2,\"x\" B>E2; N 200 from E2: C>E1",
     {{6, "has no unit text"}, {6, "receiver \"\"x\"\""}}},
    {"a unit of three words that lost its opening quote",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B : 8|8@1+ (1,0) [0|10] \"\""),
              QStringLiteral("[0|10] \"\" E2\n SG_ B : 8|8@1+ (1,0) [0|10] km per h\"")),
     kIntact,
     {{7, "unit \"km per h\" without its opening quote"}},
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(DbcTest::signalOf(db, "M", "B").unit), quoted("km per h")); }},
    {"a unit that lost its opening quote at its line's end, no receivers after it",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2"),
              QStringLiteral("[0|10] \"\" E2\n SG_ B : 8|8@1+ (1,0) [0|10] km/h\"")),
     "nodes E1 E2; M 100 from E1: A>E2 B>; N 200 from E2: C>E1",
     {{7, "unit \"km/h\" without its opening quote"}},
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(DbcTest::signalOf(db, "M", "B").unit), quoted("km/h")); }},
    {"a unit that lost its opening quote, its layout written with blanks",
     fileWith(QStringLiteral("SG_ B : 8|8@1+ (1,0) [0|10] \"\""), QStringLiteral("SG_ B : 8 | 8 @1+ (1,0) [0|10] km h\"")),
     kIntact,
     {{7, "unit \"km h\" without its opening quote"}},
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(DbcTest::signalOf(db, "M", "B").unit), quoted("km h")); }},
    {"a message on one line, its second signal's layout without its sign",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B : 8|8@1+"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 SG_ B : 8|8@1")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{5, "SG_ B : 8|8@1 (1,0)"}}},
    {"a message on one line, its first signal a bare switched one whose layout lost its sign",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 SG_ A m : 0|8@1 (1,0) [0|10] \"\" E2 SG_ B")),
     "nodes E1 E2; M 100 from E1: B>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: SG_ A m : 0|8@1 (1,0)"}}},
    {"a message on one line, its first signal's position deleted",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 SG_ A : 8@1+ (1,0) [0|10] \"\" E2 SG_ B")),
     "nodes E1 E2; M 100 from E1: B>E2; N 200 from E2: C>E1",
     {{5, "SG_ A : 8@1+"}}},
    {"a signal line without its range, skipped, then a signal line that lost its SG_",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("\"\" E2\n B")),
     "nodes E1 E2; M 100 from E1: ; N 200 from E2: C>E1",
     {{6, "SG_ A : 0|8@1+ (1,0) \"\" E2"}, {7, "Text outside any statement, not read: B : 8|8@1+"}}},
    {"a message on one line, its second signal without its ':'",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B : 8|8@1+"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 SG_ B 8|8@1+")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: SG_ B 8|8@1+"}}},
    {"a message on one line, its second signal without its SG_",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B : 8|8@1+"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 B : 8|8@1+")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: B : 8|8@1+"}}},
    {"a message on one line, its middle signal without its SG_, its name glued to its ':'",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2\n"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 B:8|8@1+ (1,0) [0|10] \"\" E2 "
                             "SG_ D : 16|8@1+ (1,0) [0|10] \"\" E2\n")),
     "nodes E1 E2; M 100 from E1: A>E2 D>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: B:8|8@1+"}}},
    {"a message on one line, its first signal without its SG_",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B : 8|8@1+"),
              QStringLiteral("E1 A : 0|8@1+ (1,0) [0|10] \"\" E2 SG_ B : 8|8@1+")),
     "nodes E1 E2; M 100 from E1: B>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: A : 0|8@1+"}}},
    {"a message on one line, a stray quote glued to its first signal's SG_",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 \"SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 SG_ B")),
     "nodes E1 E2; M 100 from E1: B>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: \"SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2", true}}},
    {"a message on one line, a stray quote alone before its first signal",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 \" SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 SG_ B")),
     kIntact,
     {{5, "Text outside any statement, not read: \"", true}}},
    // A statement word ends a node list and a signal's receivers on its
    // line: what follows is a statement of its own, or a stray named once.
    {"a comment that lost its signal's name, after a signal's receivers on its line",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10] \"\" E2 CM_ SG_ 100 \"Seems to be\";\n SG_ B")),
     kIntact,
     {{6, "Text outside any statement, not read: CM_ SG_ 100 \"Seems to be\";", true}}},
    {"a comment that lost its signal's name, glued to the last receiver after its ','",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10] \"\" E2,CM_ SG_ 100 \"Seems to be\";\n SG_ B")),
     kIntact,
     {{6, "Text outside any statement, not read: CM_ SG_ 100 \"Seems to be\";", true}}},
    {"a statement word glued to the last receiver after its ','",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10] \"\" E2,FILTER\n SG_ B")), kIntact,
     {{6, "Text outside any statement, not read: FILTER", true}}},
    {"a comment that lost its signal's name, after the node list on its line",
     fileWith(QStringLiteral("BU_: E1 E2\n"), QStringLiteral("BU_: E1 E2 CM_ SG_ 100 \"Seems to be\";\n")),
     kIntact,
     {{4, "Text outside any statement, not read: CM_ SG_ 100 \"Seems to be\";", true}}},
    {"a message on one line, its second signal without its name",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B : 8|8@1+"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 SG_  : 8|8@1+")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: SG_  : 8|8@1+ (1,0) [0|10] \"\" E2", true}}},
    {"a message on one line, a line comment after its second signal's name",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B : 8|8@1+"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 SG_ B //: 8|8@1+")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: SG_ B //"}}},
    {"a message on one line, a block comment up to the next line after its second signal's name",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2\n"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 SG_ B /*: 8|8@1+ (1,0) [0|10] \"\" E2\n*/ ")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: SG_ B /*"}}},
    // A stray quote before a signal on a message's line is named once, as
    // a stray: the signal before it reads whole, unit and receivers.
    {"a message on one line, a stray quote alone before its second signal",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 \" SG_ B")),
     kIntact,
     {{5, "Text outside any statement, not read: \"", true}}},
    // So is one ending a signal's line before the next signal's, whether a
    // blank stands between it and the line break or not.
    {"a stray quote ending a signal's line before the next signal",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10] \"\" E2 \"\n SG_ B")), kIntact,
     {{6, "Text outside any statement, not read: \"", true}}},
    {"a stray quote and a blank ending a signal's line before the next signal",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10] \"\" E2 \" \n SG_ B")), kIntact,
     {{6, "Text outside any statement, not read: \"", true}}},
    {"a message on one line, a stray quote glued to its second signal's SG_",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 \"SG_ B")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: \"SG_ B : 8|8@1+ (1,0) [0|10] \"\" E2", true}}},
    {"a message on one line, a stray quote glued to its first signal's last receiver",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\" SG_ B")),
     kIntact,
     {{5, "Text outside any statement, not read: \"", true}}},
    {"a message on one line, a stray quote before its second signal, its first without receivers",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" \" SG_ B")),
     "nodes E1 E2; M 100 from E1: A> B>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: \"", true}}},
    {"a message on one line, a stray quote before its second signal, which lost its SG_",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 \" B")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: \" B : 8|8@1+ (1,0) [0|10] \"\" E2", true}}},
    {"a message on one line, a stray quote glued to its second signal, which lost its SG_",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B"),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2 \"B")),
     "nodes E1 E2; M 100 from E1: A>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: \"B : 8|8@1+ (1,0) [0|10] \"\" E2", true}}},
    {"a message on one line, a stray quote after its transmitter, before its first signal, which lost its SG_",
     fileWith(QStringLiteral("E1\n SG_ A"), QStringLiteral("E1 \" A")),
     "nodes E1 E2; M 100 from E1: B>E2; N 200 from E2: C>E1",
     {{5, "Text outside any statement, not read: \" A : 0|8@1+ (1,0) [0|10] \"\" E2", true}}},
    {"a unit without quotes glued to its range and to an empty text",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10]L\"\" E2\n SG_ B")),
     kIntact,
     {{6, "unit L\"\" without its quotes"}},
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(DbcTest::signalOf(db, "M", "A").unit), quoted("L\"\"")); }},
    {"a unit without quotes glued to its range, then an empty text",
     fileWith(QStringLiteral("[0|10] \"\" E2\n SG_ B"), QStringLiteral("[0|10]L \"\" E2\n SG_ B")),
     kIntact,
     {{6, "unit L \"\" without its quotes"}}},
    {"a message on one line, its first unit without its closing quote",
     fileWith(QStringLiteral("E1\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n SG_ B : 8|8@1+ (1,0) [0|10] \"\""),
              QStringLiteral("E1 SG_ A : 0|8@1+ (1,0) [0|10] \"km E2 SG_ B : 8|8@1+ (1,0) [0|10] \"h\"")),
     "nodes E1 E2; M 100 from E1: A> B>E2; N 200 from E2: C>E1",
     {{5, "Signal A: its unit is not read whole; kept as far as it reads (\"km E2\")"}},
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(DbcTest::signalOf(db, "M", "B").unit), quoted("h")); }},
    {"a value type statement that lost its word, between a header and its signal line",
     fileWith(QStringLiteral("BO_ 200 N: 8 E2\n"), QStringLiteral("BO_ 200 N: 8 E2\n 100 A : 1;\n")),
     kIntact,
     {{9, "Text outside any statement, not read: 100 A : 1;"}}},
    {"a message header that lost its BO_, its signal line after it, then a comment",
     fileWith(QStringLiteral("BO_ 200 N: 8 E2\n"), QStringLiteral("200 N: 8 E2\n"))
         + QStringLiteral("CM_ BO_ 100 \"m\";\n"),
     "nodes E1 E2; M 100 from E1: A>E2 B>E2",
     {{8, "200 N: 8 E2"}},
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(DbcTest::messageNamed(db, "M").comment), quoted("m")); }},
    {"a header with a stray quote before its BO_, then a signal line, a comment and its signal lines",
     fileWith(QStringLiteral("BO_ 200 N: 8 E2\n"), QStringLiteral("\"BO_ 200 N: 8 E2\n"))
         + QStringLiteral("CM_ BO_ 100 \"m\";\n SG_ D : 16|8@1+ (1,0) [0|10] \"\" E2\n"),
     "nodes E1 E2; M 100 from E1: A>E2 B>E2 D>E2",
     {{11, "attached to message M"}, {8, "BO_ 200 N: 8 E2"}}},
    {"a switch value statement whose switch name is deleted",
     kFile + QStringLiteral("SG_MUL_VAL_ 100 B 2 -4 , 6-  8 ;\n"),
     kIntact,
     {{10, "Switch 2 of signal B not found"}},
     [](const DbcDatabase& db) { EXPECT_TRUE(db.signalMultiplexValues.empty()); }},
    {"an environment variable whose unit lost its closing quote, a comment after it",
     kFile + QStringLiteral("EV_ V: 0 [0|1] \"u 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;\nCM_ BO_ 100 \"m\";\n"),
     kIntact,
     {{10, "Statement whose text no reading closes, not read: EV_ V"}},
     [](const DbcDatabase& db) { EXPECT_EQ(quoted(DbcTest::messageNamed(db, "M").comment), quoted("m")); }},
    {"a switch value statement whose ';' a letter replaced",
     kFile + QStringLiteral("SG_MUL_VAL_ 100 B A 2-4p\n"),
     kIntact,
     {{10, "range 2-4p of signal B (switch A, message 100) cannot be read; the entry is not kept (no closing ';')"}},
     [](const DbcDatabase& db) { EXPECT_TRUE(db.signalMultiplexValues.empty()); }},
    {"an attribute default whose ';' a '&' replaced",
     kFile + QStringLiteral("BA_DEF_ BO_ \"Cycle\" INT 0 100;\nBA_DEF_DEF_ \"Cycle\" 5&\n"),
     kIntact,
     {{11, "Default 5& of attribute Cycle is no number though its type is INT; kept as written: BA_DEF_DEF_ \"Cycle\" "
           "5& (no closing ';')"}}},
    {"an ENUM attribute value that is a bare word",
     kFile + QStringLiteral("BA_DEF_ BO_ \"Level\" ENUM \"L\",\"H\";\nBA_ \"Level\" BO_ 100 H;\n"),
     kIntact,
     {{11, "Attribute Level of message M (100) has the value H, which is neither an index of its 2 values nor one "
           "of them in quotes though its type is ENUM; kept as written"}},
     [](const DbcDatabase& db) { EXPECT_EQ(DbcTest::messageNamed(db, "M").attributes.at(0).value, "H"); }},
    {"an ENUM attribute value whose index is beyond its values",
     kFile + QStringLiteral("BA_DEF_ SG_ \"Level\" ENUM \"L\",\"H\";\nBA_ \"Level\" SG_ 100 B 2;\n"),
     kIntact,
     {{11, "Attribute Level of signal B of message 100 has the value 2, which is neither an index of its 2 values"}},
     [](const DbcDatabase& db) { EXPECT_EQ(DbcTest::signalOf(db, "M", "B").attributes.at(0).value, "2"); }},
    {"a STRING attribute value without its quotes",
     kFile + QStringLiteral("BA_DEF_ BU_ \"Note\" STRING ;\nBA_ \"Note\" BU_ E2 spare;\n"),
     kIntact,
     {{11, "Attribute Note of node E2 has the value spare, which is not written as a text in quotes though its "
           "type is STRING; kept as written"}},
     [](const DbcDatabase& db) { EXPECT_EQ(db.nodes.at(1).attributes.at(0).value, "spare"); }},
    {"defaults of a STRING without quotes and of an ENUM that names none of its values",
     kFile + QStringLiteral("BA_DEF_ \"Note\" STRING ;\nBA_DEF_ \"Level\" ENUM \"L\",\"H\";\n"
                            "BA_DEF_DEF_ \"Note\" spare;\nBA_DEF_DEF_ \"Level\" \"M\";\n"),
     kIntact,
     {{12, "Default spare of attribute Note is not written as a text in quotes though its type is STRING"},
      {13, "Default M of attribute Level is neither an index of its 2 values nor one of them in quotes though its "
           "type is ENUM"}},
     [](const DbcDatabase& db) { EXPECT_EQ(db.attributeDefinitions.at(1).defaultValue.toString(), "M"); }},
    {"a frame format beyond its ENUM's values, named as a frame format only",
     kFile + QStringLiteral("BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\";\n"
                            "BA_ \"VFrameFormat\" BO_ 100 2;\n"),
     kIntact,
     {{11, "Invalid VFrameFormat value 2 in message 100"}}},
    {"values and defaults that fit their types: ENUM indices, quoted or not, its texts and an empty default",
     kFile + QStringLiteral("BA_DEF_ \"Level\" ENUM \"L\",\"H\";\nBA_DEF_ BO_ \"Level\" ENUM \"L\",\"H\";\n"
                            "BA_DEF_ SG_ \"Note\" STRING ;\nBA_DEF_ BU_ \"Rate\" FLOAT 0 1;\n"
                            "BA_DEF_DEF_ \"Level\" \"\";\nBA_DEF_DEF_ \"Note\" \"\";\n"
                            "BA_ \"Level\" \"1\";\nBA_ \"Level\" BO_ 100 1;\nBA_ \"Level\" BO_ 200 \"H\";\n"
                            "BA_ \"Note\" SG_ 100 A \"x y\";\nBA_ \"Rate\" BU_ E1 0.5;\n"),
     kIntact,
     {}},
};

// Checks one row in three steps: the model as summary() writes it, the row's own expectations,
// then the warnings one by one. The ASSERT checks leave this function at once, which skips the
// rest of the row; the EXPECT checks go on, so a wrong model and a wrong warning can show up in
// the same run.
void expectRow(const Row& row) {
    // Needs a name: an unnamed temporary would be destroyed at the semicolon, before the parser
    // runs.
    HxTest::LogCapture quiet;
    // A new parser for each row, so that neither the database nor the warnings of one row can
    // reach the next.
    DbcParser parser;
    // Each damaged file must still load: damage to one statement is to be reported as a warning,
    // not as an error that refuses the file.
    ASSERT_TRUE(parser.loadText(row.file, QStringLiteral("damaged.dbc"))) << parser.errorString().toStdString();
    // The warnings are added to the failure text, since they usually tell which statement the
    // parser read differently.
    EXPECT_EQ(quoted(summary(parser.database())), quoted(row.model)) << allWarnings(parser);
    // Calling an empty std::function would throw std::bad_function_call, and many rows have none.
    if (row.expect)
        row.expect(parser.database());
    // A reference into the parser, valid because the parser lives until the end of this function.
    const QVector<Common::DbcDiagnostic>& warnings = parser.warnings();
    // The exact count is what proves that damage is named once: a second warning for the same
    // statement fails here even if its text would fit. It has to be an ASSERT, because the loop
    // below uses one index for both lists and would run past the shorter one.
    ASSERT_EQ(size_t(warnings.size()), row.warnings.size()) << allWarnings(parser);
    // The k-th warning is held against the k-th expectation; a warning is not searched for
    // elsewhere in the list.
    for (size_t k = 0; k < row.warnings.size(); ++k) {
        // The line is checked apart from the text, so a warning with the right words at the wrong
        // place fails too.
        EXPECT_EQ(warnings[int(k)].line, row.warnings[k].line) << allWarnings(parser);
        // Converted once for both kinds of comparison below.
        const QString shows = QString::fromUtf8(row.warnings[k].shows);
        // With `whole` the text has to end where the expectation ends. For a lone stray quote the
        // expected text ends in "not read: " and one quote; a search within the text would also
        // accept a warning that goes on with SG_ B and its layout, though that signal was read and
        // must not be named as lost. Elsewhere a part is enough, and the rest of the wording may
        // change freely.
        if (row.warnings[k].whole)
            EXPECT_EQ(quoted(warnings[int(k)].text), quoted(shows));
        else
            EXPECT_TRUE(warnings[int(k)].text.contains(shows)) << allWarnings(parser);
    }
}

} // namespace

// expectRow() makes its own parser and log capture, so the rows do not depend on each other and
// may be added or moved in any order.
TEST(DbcDamagedMessageForms, ADamagedHeaderSignalOrSwitchStatementCostsOnlyItself) {
    expectEachRow(kRows, expectRow);
}

// The intact network reads whole, so that each row's model differs from it
// by its damage alone.
TEST(DbcDamagedMessageForms, TheIntactNetworkReadsWhole) {
    // Has to live through the loading below, as in expectRow().
    HxTest::LogCapture quiet;
    DbcParser parser;
    // When this test fails along with many rows, begin here: the rows are built from the same text
    // and cannot hold while it does not load.
    ASSERT_TRUE(parser.loadText(kFile, QStringLiteral("intact.dbc")));
    // Ties the literal kIntact to kFile. Without this check, a change in the small network would
    // show up only as many failed rows.
    EXPECT_EQ(quoted(summary(parser.database())), quoted(kIntact));
    // The rows count their warnings exactly, so a single warning about the network itself would
    // add one to each of them.
    EXPECT_TRUE(parser.warnings().isEmpty()) << allWarnings(parser);
}
