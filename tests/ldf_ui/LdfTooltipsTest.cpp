// Frame and signal tooltips of LDF records: cut-offs, optional lines and
// escaping of file texts.

#include "ldf/LdfData.h"
#include "ldf/ui/LdfTooltips.h"

#include <gtest/gtest.h>

namespace {

// Compares fragments instead of whole tooltips, so a case names just the lines it is about. The
// absent list matters as much as the other: it proves that optional lines are left out and that
// long lists are cut. A missing fragment also prints the HTML.
void expectParts(const QString& html, const QStringList& present, const QStringList& absent, const char* what) {
    for (const QString& text : present)
        EXPECT_TRUE(html.contains(text)) << what << ": " << text.toStdString() << "\n" << html.toStdString();
    for (const QString& text : absent)
        EXPECT_FALSE(html.contains(text)) << what << ": " << text.toStdString();
}

// The names are padded to two digits, S00, S01 and so on, so that their text order equals their
// numeric order and S09 is the tenth signal.
LdfFrame frameWith(int signalCount) {
    LdfFrame frame;
    frame.name = QStringLiteral("Door_Frm");
    frame.publisher = QStringLiteral("CEM");
    for (int i = 0; i < signalCount; ++i) {
        LdfSignal signal;
        signal.name = QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
        frame.frameSignals.insert(signal.name, signal);
    }
    return frame;
}

// Each case changes one aspect of a base frame. Ten signals are listed in full, while twelve end
// after S09 with "and 2 more". Equal periods print one number, differing ones a range, and a
// maximum alone starts at 0.
TEST(LdfTooltips, FrameLines) {
    struct Case {
        const char* what;
        LdfFrame frame;
        QStringList present;
        QStringList absent;
    };
    // Builds the base frame and lets the case's lambda alter it, which keeps the table down to
    // what differs.
    auto with = [](int signalCount, auto change) {
        LdfFrame frame = frameWith(signalCount);
        change(frame);
        return frame;
    };
    // Longer than the 100 characters at which the signal tooltip cuts a comment; the frame tooltip
    // must show it whole.
    const QString longComment(150, QLatin1Char('c'));
    const Case cases[] = {
        {"ten signals, no period", with(10, [](LdfFrame&) {}),
         {"<span class='label'>Type:</span> Unconditional", "<span class='label'>Publisher:</span> CEM",
          "<span class='label'>Signals:</span><div class='indent'>S00</div>\n<div class='indent'>S01</div>",
          "<div class='indent'>S09</div>"},
         {"more signals", "Period:", "Comment:"}},
        {"twelve signals", with(12, [](LdfFrame& f) { f.type = LdfFrame::EventTriggered; }),
         {"Event Triggered", "<div class='indent'>S09</div>\n<div class='indent'>... and 2 more signals</div>"},
         {"S10", "S11"}},
        {"equal periods", with(0, [](LdfFrame& f) { f.periodMs = f.maxPeriodMs = 20; }),
         {"<span class='label'>Period:</span> 20 ms"}, {"Signals:"}},
        {"period range", with(0, [](LdfFrame& f) { f.periodMs = 10, f.maxPeriodMs = 50; }),
         {"<span class='label'>Period:</span> 10 - 50 ms"}, {}},
        {"max period alone", with(0, [](LdfFrame& f) { f.maxPeriodMs = 7.5; }), {"Period:</span> 0 - 7.5 ms"}, {}},
        {"types",
         with(0,
              [](LdfFrame& f) {
                  // A number without a frame type gives "Unknown". Clearing the publisher in the
                  // same case shows that its line is dropped.
                  f.type = 7;
                  f.publisher.clear();
              }),
         {"Type:</span> Unknown"}, {"Publisher:"}},
        {"comment uncut and escaped", with(0, [longComment](LdfFrame& f) { f.comment = longComment + "<b>"; }),
         {"<span class='comment'>" + longComment + "&lt;b&gt;</span>"}, {"..."}},
        {"escaped names", with(0, [](LdfFrame& f) { f.name = "A<B", f.publisher = "P&Q"; }),
         {"A&lt;B", "Publisher:</span> P&amp;Q"}, {"A<B"}},
    };
    for (const Case& c : cases)
        expectParts(buildLdfFrameTooltip(c.frame), c.present, c.absent, c.what);
    // The two frame types the table does not cover.
    LdfFrame sporadic = frameWith(0), diagnostic = frameWith(0);
    sporadic.type = LdfFrame::Sporadic;
    diagnostic.type = LdfFrame::Diagnostic;
    EXPECT_TRUE(buildLdfFrameTooltip(sporadic).contains("Type:</span> Sporadic"));
    EXPECT_TRUE(buildLdfFrameTooltip(diagnostic).contains("Type:</span> Diagnostic"));
}

LdfPhysicalRange range(uint32_t minRaw, uint32_t maxRaw, double factor, double offset, const QString& unit) {
    LdfPhysicalRange r;
    r.minRaw = minRaw;
    r.maxRaw = maxRaw;
    r.factor = factor;
    r.offset = offset;
    r.unit = unit;
    return r;
}

// Same scheme for signals, with a limit for each list: five subscribers, three ranges and ten
// logical values, each followed by a line counting the rest. Unlike in the frame tooltip, the
// publisher line stays even when it is empty.
TEST(LdfTooltips, SignalLines) {
    struct Case {
        const char* what;
        LdfSignal signal;
        QStringList present;
        QStringList absent;
    };
    auto with = [](auto change) {
        LdfSignal signal;
        signal.name = QStringLiteral("Temp");
        change(signal);
        return signal;
    };
    // Range i covers raw i*10 to i*10+9 and is keyed by its upper end. The first has factor 1 and
    // no unit, so no factor is printed. The second gives 10 * 0.5 to 19 * 0.5, that is 5 to 9.5.
    // The third subtracts 40, giving -30 to -25.5, hence the double dash in "-30--25.5". A fourth
    // is past the limit.
    auto rangesEncoding = [](int count) {
        LdfEncodingType encoding;
        for (int i = 0; i < count; ++i)
            encoding.physicalRanges.insert(uint32_t(i * 10 + 9),
                                           range(uint32_t(i * 10), uint32_t(i * 10 + 9), i ? 0.5 : 1.0,
                                                 i == 2 ? -40.0 : 0.0, i ? QStringLiteral("degC") : QString()));
        return encoding;
    };
    // The case at the end of the table expects the first 100 characters and forbids the first 101,
    // which pins the cut to the exact place.
    const QString longComment(150, QLatin1Char('x'));
    const Case cases[] = {
        {"bare signal", with([](LdfSignal&) {}), {"<span class='label'>Publisher:</span> </div>"},
         {"Subscribers", "Encoding", "Comment"}},
        {"five subscribers",
         with([](LdfSignal& s) {
             s.publisher = "CEM";
             // Exactly five names, the most that are shown without a remainder line.
             s.subscribers = QStringList{"A", "B", "C", "D", "E"};
         }),
         {"Publisher:</span> CEM", "<span class='label'>Subscribers:</span><div class='indent'>A, B, C, D, E</div></div>"},
         {"more subscribers"}},
        {"seven subscribers",
         with([](LdfSignal& s) { s.subscribers = QStringList{"A", "B", "C", "D", "E", "F", "G<"}; }),
         {"<div class='indent'>A, B, C, D, E</div>\n<div class='indent'>... and 2 more subscribers</div>"},
         {"G&lt;", ", F"}},
        {"three ranges",
         with([&](LdfSignal& s) { s.encoding = rangesEncoding(3); }),
         {"<span class='label'>Encoding Values:</span><div class='indent'>Raw: 0-9, Physical: 0-9 </div>",
          "\n<div class='indent'>Raw: 10-19, Physical: 5-9.5 degC (factor: 0.5, offset: 0)</div>",
          "\n<div class='indent'>Raw: 20-29, Physical: -30--25.5 degC (factor: 0.5, offset: -40)</div>"},
         {"more physical", "factor: 1,"}},
        {"four ranges", with([&](LdfSignal& s) { s.encoding = rangesEncoding(4); }),
         {"Raw: 20-29", "\n<div class='indent'>... and 1 more physical value ranges</div>"}, {"Raw: 30-39"}},
        {"logical values after ranges",
         with([&](LdfSignal& s) {
             s.encoding = rangesEncoding(1);
             // Names from the file must be escaped, or "<up>" would be taken for a tag. They
             // follow the range lines.
             s.encoding->logicalValues = {{0, "Off"}, {1, "On & <up>"}};
         }),
         {"Physical: 0-9 </div>\n<div class='indent'>Value: 0 - Off</div>\n<div class='indent'>Value: 1 - On &amp; "
          "&lt;up&gt;</div>"},
         {}},
        {"eleven logical values only",
         with([](LdfSignal& s) {
             // The encoding is optional and must exist before its values can be filled in.
             s.encoding = LdfEncodingType();
             // Eleven is one more than is shown, so L10 gives way to "and 1 more".
             for (uint32_t i = 0; i < 11; ++i)
                 s.encoding->logicalValues.insert(i, QStringLiteral("L%1").arg(i));
         }),
         {"Encoding Values:</span><div class='indent'>Value: 0 - L0</div>\n",
          "Value: 9 - L9</div>\n<div class='indent'>... and 1 more logical values</div>"},
         {"L10"}},
        {"empty encoding", with([](LdfSignal& s) { s.encoding = LdfEncodingType(); }),
         {"<span class='label'>Encoding Values:</span></div>"}, {}},
        {"long comment cut", with([longComment](LdfSignal& s) { s.comment = longComment; }),
         {"<span class='comment'>" + longComment.left(100) + "...</span>"}, {longComment.left(101)}},
    };
    for (const Case& c : cases)
        expectParts(buildLdfSignalTooltip(c.signal), c.present, c.absent, c.what);
}

} // namespace
