// Send type names and the message and signal tooltips: cut-offs, optional
// lines and escaping of file texts, also over real files.

#include "HxTestSupport.h"

#include "dbc/DbcDisplayText.h"
#include "dbc/DbcMessage.h"
#include "dbc/DbcParser.h"

#include <gtest/gtest.h>

namespace {

// Sets an unsigned 8-bit signal with maximum 255 and leaves the rest at the DbcSignal defaults.
// The tooltip cases rely on this baseline, for example for "Size: 8 bits" and "Range: 0 to 255".
DbcSignal makeSignal(const QString& name) {
    DbcSignal signal;
    signal.name = name;
    signal.size = 8;
    signal.maximum = 255;
    return signal;
}

// Names count from zero, so a text check can tell the last listed entry from the first one cut:
// with 11 signals, Sig9 is the tenth and Sig10 the eleventh. Attribute values repeat the index,
// which gives lines such as "Attr4: 4".
DbcMessage messageWith(int signalCount, int attributeCount) {
    DbcMessage message;
    message.id = 0x1A0;
    message.name = QStringLiteral("EngineData");
    for (int i = 0; i < signalCount; ++i)
        message.signalList.push_back(makeSignal(QStringLiteral("Sig%1").arg(i)));
    for (int i = 0; i < attributeCount; ++i)
        message.attributes.push_back({QStringLiteral("Attr%1").arg(i), QString::number(i)});
    return message;
}

TEST(DbcDisplayText, SendTypeNames) {
    // A null first entry stands for a message without the attribute, which must read the same as
    // the value "0". The values 7 and 9 cover numbers that have no name of their own.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "Cyclic"},           {"0", "Cyclic"},     {"1", "Event Triggered"},
        {"2", "Event + Cyclic"},       {"3", "Bit-Aligned Frame"}, {"4", "Event with Min Cycle"},
        {"5", "Not Sent"},             {"6", "On Change"},  {"7", "Unknown"},
        {"9", "Unknown"},
    };
    for (const auto& c : cases) {
        DbcMessage message;
        // Without this check the null case would add an attribute with an empty value, which is a
        // different input from a missing attribute.
        if (c.first)
            message.attributes.push_back({QStringLiteral("GenMsgSendType"), QString::fromLatin1(c.first)});
        EXPECT_EQ(dbcSendTypeName(message), c.second) << (c.first ? c.first : "none");
        // The same name must also reach the tooltip, so the function and the HTML cannot drift
        // apart unnoticed.
        EXPECT_TRUE(buildDbcMessageTooltip(message).contains(
            QStringLiteral("<span class='label'>Send Type:</span> %1").arg(QLatin1String(c.second))));
    }
}

TEST(DbcDisplayText, MessageTooltipLists) {
    // One row of input with the fragments its tooltip must contain and those it must not contain.
    struct Case {
        int signalCount;
        int attributes;
        QString transmitter;
        QString comment;
        QStringList present;
        QStringList absent;
    };
    // At 150 characters this is longer than the 100 at which the signal tooltip cuts its comment.
    // The message tooltip is expected to show it whole, so the two limits must not be merged.
    const QString longComment(150, QLatin1Char('c'));
    // The rows sit on both sides of the list limits. Ten signals fit without a "more" line, while
    // eleven give ten lines and "1 more". Five attributes fit, while seven give five lines and "2
    // more". Empty lists and empty texts must drop their label as well, as the first row shows for
    // the transmitter, attributes and comment.
    const Case cases[] = {
        {10, 0, {}, {},
         {"<span class='label'>Signals:</span><div class='indent'>Sig0</div>\n<div class='indent'>Sig1</div>",
          "<div class='indent'>Sig9</div>"},
         {"more signals", "Transmitter:", "Attributes:", "Comment:"}},
        {11, 7, QStringLiteral("ECU<1>"), longComment,
         {"<div class='indent'>Sig9</div>\n<div class='indent'>... and 1 more signals</div>",
          "<span class='label'>Transmitter:</span> ECU&lt;1&gt;",
          "<span class='label'>Attributes:</span><div class='indent'>Attr0: 0</div>\n",
          "<div class='indent'>Attr4: 4</div>\n<div class='indent'>... and 2 more attributes</div>",
          "<span class='comment'>" + longComment + "</span>"},
         {"Sig10", "Attr5"}},
        {0, 5, {}, {}, {"<div class='indent'>Attr4: 4</div>"}, {"more attributes", "Signals:"}},
    };
    for (const Case& c : cases) {
        DbcMessage message = messageWith(c.signalCount, c.attributes);
        message.transmitter = c.transmitter;
        message.comment = c.comment;
        const QString html = buildDbcMessageTooltip(message);
        EXPECT_TRUE(html.contains(QStringLiteral("EngineData")));
        for (const QString& text : c.present)
            EXPECT_TRUE(html.contains(text)) << text.toStdString() << "\n" << html.toStdString();
        // Absent fragments must not be part of a text that is rightly shown. "Sig10" works because
        // "Sig1" does not contain it, while the reverse check would fail.
        for (const QString& text : c.absent)
            EXPECT_FALSE(html.contains(text)) << text.toStdString();
    }
}

TEST(DbcDisplayText, SignalTooltipLines) {
    // The signal is built inside the table, and the what text names the row in a failure message.
    struct Case {
        const char* what;
        DbcSignal signal;
        QStringList present;
        QStringList absent;
    };
    // Starts from a fresh "Speed" signal on each call and returns it by value, so a change made
    // for one row cannot leak into the next.
    auto with = [](auto change) {
        DbcSignal signal = makeSignal(QStringLiteral("Speed"));
        change(signal);
        return signal;
    };
    // The row using this text expects the first 100 characters followed by "..." and rejects the
    // first 101, which pins the cut to exactly 100.
    const QString longComment(150, QLatin1Char('x'));
    // The first row has neutral scaling and must show no Encoding line. A changed offset alone is
    // enough to bring the line in, and the unchanged factor is then still written as 1.
    const Case cases[] = {
        {"plain little endian", with([](DbcSignal& s) { s.startBit = 8; }),
         {"<span class='label'>Start Bit:</span> 8</div>", "<span class='label'>Size:</span> 8 bits",
          "<span class='label'>Format:</span> Little Endian, Unsigned",
          "<span class='label'>Range:</span> 0 to 255</div>"},
         {"Encoding:", "Vector", "Multiplexing", "Receivers", "Value Descriptions", "Comment"}},
        {"offset gives an encoding line", with([](DbcSignal& s) { s.offset = 0.5; }),
         {QStringLiteral("<span class='label'>Encoding:</span> Physical = Raw \u00D7 1 + 0.5")}, {}},
        {"factor gives an encoding line",
         with([](DbcSignal& s) {
             // A negative offset keeps its sign behind the plus, giving "0.1 + -40". The maximum
             // of 1e6 comes out as "1e+06", and the unit follows the range after a space.
             s.factor = 0.1;
             s.offset = -40;
             s.maximum = 1e6;
             s.unit = QStringLiteral("km/h");
         }),
         {QStringLiteral("Physical = Raw \u00D7 0.1 + -40"), "Range:</span> 0 to 1e+06 km/h"}, {}},
        {"a float's written scaling gives no encoding line",
         with([](DbcSignal& s) {
             // The factor is 0.1 as in the row before, yet no Encoding line may appear. The value
             // type therefore matters to that line, not just the scaling.
             s.valueType = 1;
             s.size = 32;
             s.factor = 0.1;
             s.maximum = 5;
         }),
         {"Range:</span> 0 to 5</div>"}, {"Encoding:"}},
        {"big endian shows the vector start bit",
         with([](DbcSignal& s) {
             // Bit 7 is the top bit of byte 0. Sixteen big endian bits run from 7 down to 0 and
             // then from 15 down to 8, so the lowest bit of the value is bit 8, the number shown
             // behind "Vector".
             s.bigEndian = true;
             s.isSigned = true;
             s.startBit = 7;
             s.size = 16;
         }),
         {"<span class='label'>Start Bit:</span> 7 [Vector: 8]", "Big Endian, Signed"}, {}},
        {"multiplexor", with([](DbcSignal& s) { s.isMultiplexor = true; }),
         {"<span class='label'>Multiplexing:</span> Multiplexor signal"}, {}},
        {"multiplexed", with([](DbcSignal& s) { s.isMultiplexed = true, s.muxValue = 3; }),
         {"Multiplexed signal (Value: 3)"}, {}},
        {"five receivers",
         with([](DbcSignal& s) { s.receivers = QStringList{"A", "B", "C", "D", "E"}; }),
         {"<span class='label'>Receivers:</span><div class='indent'>A, B, C, D, E</div></div>"}, {"more receivers"}},
        {"six receivers",
         with([](DbcSignal& s) { s.receivers = QStringList{"A", "B", "C", "D", "E", "F<"}; }),
         {"<div class='indent'>A, B, C, D, E</div><div class='indent'>... and 1 more receivers</div>"}, {"F&lt;"}},
        {"long comment is cut", with([longComment](DbcSignal& s) { s.comment = longComment; }),
         {"<span class='comment'>" + longComment.left(100) + "...</span>"}, {longComment.left(101)}},
        {"value descriptions, negative key of a signed signal",
         with([](DbcSignal& s) {
             // The key -1 is shown as its 8-bit pattern, 255, but keeps its place before 0 because
             // the lines follow the signed keys. The rejected 4294967295 is what -1 would give as
             // a 32-bit pattern.
             s.isSigned = true;
             s.valueDescriptions = {{-1, "Error"}, {0, "Off"}, {1, "On <1>"}};
         }),
         {"<span class='label'>Value Descriptions:</span><div class='indent'>255 = Error</div><div "
          "class='indent'>0 = Off</div><div class='indent'>1 = On &lt;1&gt;</div>"},
         {"4294967295", "more values"}},
        {"eleven value descriptions",
         with([](DbcSignal& s) {
             // Keys 0 to 10 make eleven entries. Ten are listed, up to "9 = V9", and the entry for
             // key 10 is replaced by the "1 more" line.
             for (int i = 0; i < 11; ++i)
                 s.valueDescriptions.insert(i, QStringLiteral("V%1").arg(i));
         }),
         {"<div class='indent'>9 = V9</div><div class='indent'>... and 1 more values</div>"}, {"10 = V10"}},
    };
    for (const Case& c : cases) {
        const QString html = buildDbcSignalTooltip(c.signal);
        for (const QString& text : c.present)
            EXPECT_TRUE(html.contains(text)) << c.what << ": " << text.toStdString() << "\n" << html.toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(html.contains(text)) << c.what << ": " << text.toStdString();
    }
}

TEST(DbcDisplayText, ValueDescriptionRawIsThePatternInTheSignalSize) {
    DbcSignal s8 = makeSignal("S8");
    s8.isSigned = true;
    DbcSignal s64 = s8;
    s64.size = 64;
    DbcSignal u8 = makeSignal("U8");
    // For a signed signal the key is cut to the signal's bits: -1 has all bits set, and the low
    // eight of them are 0xFF.
    EXPECT_EQ(dbcValueDescriptionRaw(-1, s8), 0xFFu);
    // Size 64 is the edge case for a mask. Building it as one shifted left by the size would shift
    // by the full width of the type, which C++ leaves undefined.
    EXPECT_EQ(dbcValueDescriptionRaw(-2, s64), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(dbcValueDescriptionRaw(5, s8), 5u);
    // An unsigned signal does not get the cut to its size: -1 gives the 32-bit pattern 0xFFFFFFFF
    // here, not 0xFF. Compare the signed 8-bit signal above.
    EXPECT_EQ(dbcValueDescriptionRaw(-1, u8), 0xFFFFFFFFull);
}

// Real files carry "<" in comments and value texts; the tooltip must keep the
// whole text, escaped.
TEST(DbcDisplayText, RealFileTextsAreEscaped) {
    struct Case {
        const char* file;
        const char* signal;
        const char* escaped;
    };
    // The first row has its "<" in a signal comment and the second in a value description, so both
    // paths into the tooltip are covered.
    const Case cases[] = {
        {"psa_aee2010_r3.dbc", "P012_Com_bFlMin", "If fuel level &lt; 15 % signal P012 will be set to one."},
        {"vw_mlb.dbc", "NMH_EPB_Start_1", "1 = Zustand Start (&lt;--Sleep)"},
    };
    for (const Case& c : cases) {
        Common::DbcParser parser;
        ASSERT_TRUE(parser.load(HxTest::testDataPath(QStringLiteral("dbc/") + c.file), QStringLiteral("UTF-8")));
        // Without this flag a signal name that matches nothing would skip the checks in the loop,
        // and the test would pass having tested nothing.
        bool found = false;
        for (const DbcMessage& message : parser.database().messages) {
            for (const DbcSignal& signal : message.signalList) {
                // The loop goes on after a match, so a name that occurs in several messages has
                // its tooltip checked in each of them.
                if (signal.name != QLatin1String(c.signal))
                    continue;
                found = true;
                const QString html = buildDbcSignalTooltip(signal);
                EXPECT_TRUE(html.contains(QLatin1String(c.escaped))) << html.toStdString();
                // This is the unescaped start of the second row's text. It must be gone, because
                // finding the escaped form does not rule out a raw copy elsewhere in the HTML.
                EXPECT_FALSE(html.contains(QStringLiteral("(<--"))) << c.file;
                // The message tooltip escapes what it shows from the file as well.
                EXPECT_FALSE(buildDbcMessageTooltip(message).contains(QStringLiteral("<--")));
            }
        }
        EXPECT_TRUE(found) << c.signal;
    }
}

} // namespace
