// SAE J2602 and ISO 17987 rules: response times, raised periods and the
// checks each dialect adds.

#include "LdfTestText.h"

#include <gtest/gtest.h>

using namespace LdfTest;

namespace {

// Log levels as they stand in a captured line's first member. Their order matters as well as their
// values: the last test counts lines with "first >= Warning", which takes in warnings and errors
// but leaves out information.
constexpr int Info = 1, Warning = 2, Error = 3;

// Builds the sections for a J2602 file that loads, with "extra" laid over them. A test passes just
// the sections it changes, so a row in a table differs from a working file by the rule it breaks.
Overrides j2602(Overrides extra = {}) {
    // The values sit inside the J2602 limits checked below: slave frame FB has 0x20, within
    // 0x20-0x2F, and the NAD is 0x60, the lowest allowed. The exception is FB's delay of 5 ms,
    // kept below its response time so that the raising of the period shows. The tolerance of 40 %
    // equals the default, so a test about the default expects the same period.
    Overrides o = {
        {"header", "LIN_protocol_version = \"J2602_1_1.0\";\nLIN_speed = 19.2 kbps;\n"},
        {"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 0x20, S1, 8 { B, 0; Err, 4; }"},
        {"Node_attributes", "S1 { LIN_protocol = \"J2602_1_1.0\"; configured_NAD = 0x60; response_tolerance = 40 %;"
                            " response_error = Err; configurable_frames { FA; FB; } }"},
        {"Schedule_tables", "Main { FA delay 10 ms; FB delay 5 ms; }"},
    };
    // An extra replaces a section whole and is not merged into it. A test that overrides
    // Node_attributes must therefore write the protocol, the NAD and whatever else it still needs,
    // or the node loses them.
    for (auto& e : extra)
        o[e.first] = e.second;
    return o;
}

// The ISO 17987 counterpart of j2602(), with the same replacement of whole sections. FB moves to
// 0x21, inside the slave range 0x20-0x3F, and both frames are configurable, which the row with
// identifier 0x05 relies on.
Overrides iso(Overrides extra = {}) {
    // The four node timings are written out with the same values the parser falls back to when one
    // is out of range: 50, 0, 1000 and 1000 ms. A test that wants to see a fallback has to write
    // other values.
    Overrides o = {
        {"header", "LIN_protocol_version = \"ISO17987:2015\";\nLIN_speed = 19.2 kbps;\n"},
        {"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 0x21, S1, 8 { B, 0; Err, 4; }"},
        {"Node_attributes", "S1 { LIN_protocol = \"ISO17987:2015\"; configured_NAD = 0x10; response_error = Err;"
                            " fault_state_signals = B; P2_min = 50 ms; ST_min = 0 ms; N_As_timeout = 1000 ms;"
                            " N_Cr_timeout = 1000 ms; configurable_frames { FA; FB; } }"},
        {"Schedule_tables", "Main { FA delay 10 ms; FB delay 20 ms; }"},
    };
    // Sections not listed above, such as Diagnostic_frames, are added by the same assignment that
    // replaces the listed ones.
    for (auto& e : extra)
        o[e.first] = e.second;
    return o;
}

// Checks one load for its result and for one message at one level; other messages in the log are
// ignored. The result is compared for equality, so a file that loads although it should be refused
// fails as well.
void expectLogged(const Loaded& loaded, bool loads, int level, const std::string& text, const char* label) {
    // EXPECT and not ASSERT, so that a failing row of a table does not keep the message check and
    // the rows after it from running. The label tells which row it was.
    EXPECT_EQ(loaded.ok, loads) << label << "\n" << loaded.dump();
    EXPECT_TRUE(loaded.logged(text, level)) << label << ": missing '" << text << "'\n" << loaded.dump();
}

// --- J2602 ----------------------------------------------------------------------

TEST(LdfJ2602, ResponseTimeRaisesSlaveFramePeriods) {
    // FB is scheduled every 5 ms but needs 12.833 ms to answer, so its period must be raised. FA
    // comes from the master and shows the opposite case.
    const Loaded loaded = load(j2602(), Dialect::J2602);
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    // The response time is asked of the dialect's own class, while the pointer is held under
    // another type. A static_cast does not check at run time, so the class named here must match
    // the Dialect given to load().
    auto* parser = static_cast<Common::LdfJ2602Parser*>(loaded.parser.get());
    // The 80 bit times are 8 bytes of 10 bits each, start and stop bit included: 80 * 1000 / 19200
    // = 4.167 ms. With 5 ms added that is 9.167 ms, and 40 % more gives 12.833 ms.
    const LdfFrame& fb = loaded.data().frames[QStringLiteral("FB")];
    // 8 bytes at 19.2 kbit/s: (80 bit times + 5 ms) * 1.4.
    EXPECT_NEAR(parser->frameResponseTimeMs(fb), 12.833, 0.001);
    EXPECT_NEAR(fb.periodMs, 12.833, 0.001);
    // The tolerance is written at the node, yet the frame it publishes carries it too.
    EXPECT_DOUBLE_EQ(fb.responseTolerancePct, 40.0);
    const LdfFrame& fa = loaded.data().frames[QStringLiteral("FA")];
    EXPECT_DOUBLE_EQ(parser->frameResponseTimeMs(fa), 0.0);
    EXPECT_DOUBLE_EQ(fa.periodMs, 10.0); // master frames are never raised
    // The warning quotes the delay as the table writes it, 5.0 ms, and not the raised period. Both
    // numbers are printed with one decimal, so 12.833 appears as 12.8.
    EXPECT_TRUE(loaded.logged("Frame FB in table Main has delay (5.0 ms) less than response time (12.8 ms)", Warning));
    EXPECT_TRUE(loaded.logged("J2602 Specific Configuration:", Info));
    EXPECT_TRUE(loaded.logged("    Response Tolerance: 40.0%", Info));
    // The two are FA and FB: a slave may list a frame it subscribes to as well as one it
    // publishes.
    EXPECT_TRUE(loaded.logged("    Configurable Frames: 2", Info));
}

TEST(LdfJ2602, ToleranceDefaultsAndZero) {
    // The protocol is in lower case here, and the node must still be taken for a J2602 one: the
    // warning about the missing tolerance is the proof.
    const Loaded missing = load(j2602({{"Node_attributes", "S1 { LIN_protocol = \"j2602_1_1.0\"; configured_NAD = "
                                                           "0x60; response_error = Err; configurable_frames { FB; } }"}}),
                                Dialect::J2602);
    expectLogged(missing, true, Warning,
                 "J2602 node S1 missing required response_tolerance parameter, using default 40.0%", "missing");
    // The default of 40 % has to reach the calculation and not just the message: 9.167 ms * 1.4 =
    // 12.833 ms.
    EXPECT_NEAR(missing.data().frames[QStringLiteral("FB")].periodMs, 12.833, 0.001);

    // Zero is a value that reads but is not used. It brings two warnings, one for the node and one
    // for the frame, and the file still loads.
    const Loaded zero = load(j2602({{"Node_attributes", "S1 { LIN_protocol = \"J2602_1_1.0\"; configured_NAD = 0x60;"
                                                        " response_tolerance = 0 %; response_error = Err;"
                                                        " configurable_frames { FB; } }"}}),
                             Dialect::J2602);
    ASSERT_TRUE(zero.ok) << zero.dump();
    // The attribute keeps the 0 that the file wrote; the replacement by 40 happens where the
    // period is computed. Code that reads the attribute must not take it for the tolerance in
    // effect.
    EXPECT_DOUBLE_EQ(zero.data().slaves[QStringLiteral("S1")].attributes.responseTolerancePct, 0.0);
    EXPECT_NEAR(zero.data().frames[QStringLiteral("FB")].periodMs, 12.833, 0.001); // used as 40
    EXPECT_TRUE(zero.logged("J2602 slave node S1 has invalid response tolerance 0.0% (must be 0-100)", Warning));
    EXPECT_TRUE(zero.logged("Response tolerance 0.0% for frame FB is outside recommended range (0.0%-100.0%)", Warning));

    // A tolerance other than the default, to show that the written value is used: 9.167 ms * 1.1 =
    // 10.083 ms. With 40 % in all cases, a parser that ignored the attribute would pass.
    const Loaded tight = load(j2602({{"Node_attributes", "S1 { LIN_protocol = \"J2602_1_1.0\"; configured_NAD = 0x60;"
                                                         " response_tolerance = 10 %; response_error = Err;"
                                                         " configurable_frames { FB; } }"}}),
                              Dialect::J2602);
    ASSERT_TRUE(tight.ok);
    EXPECT_NEAR(tight.data().frames[QStringLiteral("FB")].periodMs, (80 * 1000.0 / 19200.0 + 5.0) * 1.1, 1e-9);
    EXPECT_DOUBLE_EQ(tight.data().frames[QStringLiteral("FB")].responseTolerancePct, 10.0);

    // One whose unit is lost is named as itself, with the default it leaves.
    const Loaded unitLost = load(j2602({{"Node_attributes", "S1 { LIN_protocol = \"J2602_1_1.0\"; configured_NAD = 0x60;"
                                                            " response_tolerance = 10 ; response_error = Err;"
                                                            " configurable_frames { FB; } }"}}),
                                 Dialect::J2602);
    // Without the "%" the 10 is not taken as a tolerance. The warning quotes the statement, so
    // that a reader of the log can find it in the file.
    expectLogged(unitLost, true, Warning,
                 "Invalid attribute of node S1 skipped, using default 40.0%: response_tolerance = 10", "unit lost");
    // The attribute was written, if badly, so it must not be reported as missing on top of that.
    EXPECT_FALSE(unitLost.logged("missing required response_tolerance", Warning));
    // A LIN 2.0 node keeps no tolerance, yet one that does not read is named.
    const Loaded otherNode = load(j2602({{"Node_attributes", "S1 { LIN_protocol = \"2.0\"; configured_NAD = 0x60;"
                                                             " response_tolerance = 10 ; response_error = Err;"
                                                             " configurable_frames { FB; } }"}}),
                                  Dialect::J2602);
    expectLogged(otherNode, true, Warning,
                 "Invalid attribute of node S1 skipped, using default 40.0%: response_tolerance = 10", "LIN 2.0 node");
    const Loaded otherNodeLetter = load(j2602({{"Node_attributes", "S1 { LIN_protocol = \"2.0\"; configured_NAD = 0x60;"
                                                                   " response_tolerance = 3q %; response_error = Err;"
                                                                   " configurable_frames { FB; } }"}}),
                                        Dialect::J2602);
    // Here the number itself is damaged, and the warning about the number names the statement. The
    // check after it makes sure that the same damage is not reported a second time as an invalid
    // attribute.
    expectLogged(otherNodeLetter, true, Warning, "Invalid number '3q' in statement 'response_tolerance = 3q %'",
                 "LIN 2.0 node, a letter for a digit");
    EXPECT_FALSE(otherNodeLetter.logged("Invalid attribute of node S1", Warning)) << otherNodeLetter.dump();
}

// One row for each rule, run through the same check. Broken rules about configurable frames and
// the response error signal refuse the file, while those about NADs and identifiers let it load
// with a warning or a note.
TEST(LdfJ2602, NodeAndFrameRules) {
    // The level goes with the result: rows that must not load expect an Error, rows that load
    // expect a Warning or Info.
    struct Case {
        const char* label;
        Overrides overrides;
        bool loads;
        int level;
        const char* message;
    };
    // Writes the node with its J2602 protocol in front, since without it the node would not be
    // held to these rules. No tolerance is given, so such a node also logs the warning about the
    // default, which expectLogged passes over.
    const auto attrs = [](const char* body) {
        return j2602({{"Node_attributes", std::string("S1 { LIN_protocol = \"J2602_1_1.0\"; ") + body + " }"}});
    };
    // For the frame the node has nothing to do with, Signals is overridden so that A has no
    // subscriber. FA carries just A and is published by M, which leaves S1 no link to it. The
    // function identifier is the second number of product_id, and 0x10000 is one above the limit
    // of 0xFFFF.
    const Case cases[] = {
        {"no configurable frames", attrs("configured_NAD = 0x60; response_error = Err;"), false, Error,
         "J2602 slave node S1 must have configurable frames defined"},
        {"unknown configurable frame",
         attrs("configured_NAD = 0x60; response_error = Err; configurable_frames { Nope; }"), false, Error,
         "Configurable frame Nope not found for node S1"},
        {"frame the node has nothing to do with",
         j2602({{"Signals", "A: 8, 0, M;\nB: 4, 0, S1, M;\nErr: 1, 0, S1, M;"},
                {"Node_attributes", "S1 { LIN_protocol = \"J2602_1_1.0\"; configured_NAD = 0x60; "
                                    "response_error = Err; configurable_frames { FA; } }"}}),
         false, Error, "Node S1 neither publishes nor subscribes to configurable frame FA"},
        {"no response error signal", attrs("configured_NAD = 0x60; configurable_frames { FB; }"), false, Error,
         "J2602 slave node S1 must define response_error signal"},
        {"response error signal in no frame",
         attrs("configured_NAD = 0x60; response_error = Ghost; configurable_frames { FB; }"), false, Error,
         "Response error signal Ghost not found in any frame for node S1"},
        {"NAD outside 0x60-0x6F", attrs("configured_NAD = 0x10; response_error = Err; configurable_frames { FB; }"),
         true, Warning, "J2602 slave node S1 has invalid NAD 0x10 (must be 0x60-0x6F)"},
        {"initial NAD differs",
         attrs("configured_NAD = 0x60; initial_NAD = 0x61; response_error = Err; configurable_frames { FB; }"), true,
         Warning, "J2602 slave node S1 initial NAD (0x61) must equal configured NAD (0x60)"},
        {"slave frame outside the recommended identifiers",
         j2602({{"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 0x11, S1, 8 { B, 0; Err, 4; }"}}), true, Warning,
         "J2602 slave frame FB has ID 0x11 outside recommended range (0x20-0x2F or 0x38-0x3B)"},
        {"slave frame with relative identifier 0",
         j2602({{"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 0, S1, 8 { B, 0; Err, 4; }"}}), true, Info,
         "Slave frame FB using relative ID 0x00 (will be configured at runtime)"},
        {"function identifier above 0xFFFF",
         attrs("configured_NAD = 0x60; product_id = 1, 0x10000, 1; response_error = Err; configurable_frames { FB; }"),
         true, Warning, "Node S1 has function ID 0x10000 exceeding recommended maximum 0xFFFF"},
    };
    for (const Case& c : cases)
        expectLogged(load(c.overrides, Dialect::J2602), c.loads, c.level, c.message, c.label);

    // A node of another protocol is not held to the J2602 rules.
    const Loaded lin21Node = load(j2602({{"Node_attributes", "S1 { LIN_protocol = \"2.1\"; configured_NAD = 1; }"}}),
                                  Dialect::J2602);
    // This node has no configurable frames, no response error signal and NAD 1. For a J2602 node
    // the first two would refuse the file, so loading at all shows that the rules were left out.
    EXPECT_TRUE(lin21Node.ok) << lin21Node.dump();
    EXPECT_FALSE(lin21Node.logged("missing required response_tolerance", Warning));

    // Nor is one whose protocol does not read: it takes the file's, and what
    // it writes is read so, but nothing says it is a J2602 node.
    const Loaded unreadProtocol = load(
        j2602({{"Node_attributes", "S1 { LIN_protocol = 2.1\"; configured_NAD = 1; response_tolerance = 30 %; }"}}),
        Dialect::J2602);
    // The opening quote of the protocol is missing. The node also lacks configurable frames and a
    // response error signal, so treating it as J2602 because the file is J2602 would turn one
    // damaged statement into a refused file.
    EXPECT_TRUE(unreadProtocol.ok) << unreadProtocol.dump();
    // 30 differs from the default of 40, so it must have been read from the node.
    EXPECT_DOUBLE_EQ(unreadProtocol.data().slaves.value(QStringLiteral("S1")).attributes.responseTolerancePct, 30.0);
    EXPECT_TRUE(unreadProtocol.logged("Invalid LIN protocol of node S1 skipped, using the file's \"J2602_1_1.0\"", Warning))
        << unreadProtocol.dump();
    EXPECT_FALSE(unreadProtocol.logged("J2602 slave node S1", Warning) || unreadProtocol.logged("", Error))
        << unreadProtocol.dump();
}

// An event triggered frame names a collision table, and the largest delay of FB in that table
// becomes its maximum period. The largest stands between 10 and 20 ms, so taking the first or the
// last entry would fail.
TEST(LdfJ2602, CollisionTableGivesTheLargestDelay) {
    // ET2 points to a table without entries and ET3 to a table that is not defined. Neither may
    // stop the load, and the empty one must not take back the 30 ms that ET gave to the same
    // frame.
    const Loaded loaded =
        load(j2602({{"Event_triggered_frames", "ET: Resolver, 0x3A, FB;\nET2: Empty, 0x3B, FB;\nET3: Nowhere, 0x39, FA;"},
                    {"Schedule_tables", "Main { FA delay 10 ms; ET delay 15 ms; }\n"
                                        "Resolver { FB delay 10 ms; FB delay 30 ms; FB delay 20 ms; }\nEmpty { }"}}),
             Dialect::J2602);
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    const LdfFrame& fb = loaded.data().frames[QStringLiteral("FB")];
    EXPECT_DOUBLE_EQ(fb.maxPeriodMs, 30.0);
    // The two periods are kept apart: the 30 ms goes into the maximum, while the period itself
    // stays at the response time.
    EXPECT_NEAR(fb.periodMs, 12.833, 0.001);

    const Loaded empty = load(j2602({{"Event_triggered_frames", "ET: Empty, 0x3A, FB;"},
                                     {"Schedule_tables", "Main { FA delay 10 ms; ET delay 15 ms; }\nEmpty { }"}}),
                              Dialect::J2602);
    ASSERT_TRUE(empty.ok) << empty.dump();
    // With no entry to take a delay from, the maximum is 0, which here means that none was found.
    EXPECT_DOUBLE_EQ(empty.data().frames[QStringLiteral("FB")].maxPeriodMs, 0.0);
}

// --- ISO 17987 ------------------------------------------------------------------

TEST(LdfIso17987, ResponseTimeAndPeriodFloors) {
    // The diagnostic frames are added to the schedule with 15 ms each, so that they can be
    // compared with the ordinary frames under the same load.
    const Loaded loaded = load(iso({{"Diagnostic_signals", "Q0: 8, 0; R0: 8, 0;"},
                                    {"Diagnostic_frames", "MasterReq: 0x3C { Q0, 0; }\nSlaveResp: 0x3D { R0, 0; }"},
                                    {"Schedule_tables", "Main { FA delay 10 ms; FB delay 20 ms; MasterReq delay 15 ms;"
                                                        " SlaveResp delay 15 ms; }"}}),
                               Dialect::Iso);
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    // As in the J2602 test, the class must match the Dialect given to load(), because the cast is
    // not checked.
    auto* parser = static_cast<Common::LdfISO17987Parser*>(loaded.parser.get());
    // 80 bit times + time base 5 + jitter 0.1 + P2_min 50.
    const double expected = 80 * 1000.0 / 19200.0 + 55.1;
    // 4.167 + 55.1 = 59.267 ms. Unlike J2602 there is no percentage: the node's P2_min and the
    // master's timing are simply added.
    EXPECT_NEAR(parser->frameResponseTimeMs(loaded.data().frames[QStringLiteral("FB")]), expected, 1e-9);
    // FB is scheduled every 20 ms, less than the 59.267 ms it needs, so its period is raised. FA,
    // published by the master, keeps its 10 ms.
    EXPECT_NEAR(loaded.data().frames[QStringLiteral("FB")].periodMs, expected, 1e-9);
    EXPECT_DOUBLE_EQ(loaded.data().frames[QStringLiteral("FA")].periodMs, 10.0);
    // Diagnostic frames: a slave-published one ends at 10 ms, the master's keeps its own.
    EXPECT_DOUBLE_EQ(loaded.data().diagnosticFrames[QStringLiteral("SlaveResp")].periodMs, 10.0);
    EXPECT_DOUBLE_EQ(loaded.data().diagnosticFrames[QStringLiteral("MasterReq")].periodMs, 15.0);
    EXPECT_TRUE(loaded.logged("ISO17987 Specific Configuration:", Info));
    EXPECT_TRUE(loaded.logged("  P2 Max Time: 50.0 ms", Info));
    // The node has no product_id, and the supplier is then printed as zero instead of being left
    // out.
    EXPECT_TRUE(loaded.logged("    Supplier ID: 0x0000", Info));
}

TEST(LdfIso17987, EventTriggeredFramesKeepTheP2MaxFloor) {
    // The numbers are made small so that nothing but the floor can explain the result. One byte
    // takes 10 bit times or 0.52 ms, and with a time base of 1 ms, no jitter and a P2_min of 0 the
    // response time is about 1.5 ms.
    const Loaded loaded =
        load(iso({{"Nodes", "Master: M, 1 ms, 0 ms;\nSlaves: S1;"},
                  {"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 0x21, S1, 1 { B, 0; Err, 4; }"},
                  {"Node_attributes", "S1 { LIN_protocol = \"ISO17987:2015\"; configured_NAD = 0x10; response_error = "
                                      "Err; fault_state_signals = B; P2_min = 0 ms; ST_min = 0 ms; N_As_timeout = 10 ms;"
                                      " N_Cr_timeout = 10 ms; configurable_frames { FB; } }"},
                  {"Event_triggered_frames", "ET: Resolver, 0x3A, FB;"},
                  {"Schedule_tables", "Main { FA delay 10 ms; FB delay 20 ms; ET delay 10 ms; }\n"
                                      "Resolver { FB delay 10 ms; }"}}),
             Dialect::Iso);
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    // Neither the delay of 20 ms nor the response time reaches 50, so the value comes from the P2
    // max time.
    EXPECT_DOUBLE_EQ(loaded.data().frames[QStringLiteral("FB")].periodMs, 50.0);
    // The floor applies to the period alone; the maximum is still the 10 ms of the collision
    // table.
    EXPECT_DOUBLE_EQ(loaded.data().frames[QStringLiteral("FB")].maxPeriodMs, 10.0);
}

TEST(LdfIso17987, TimingParametersOutOfRangeFallBackAfterTheTimingPass) {
    // Each of the four timings breaks its own range. An ST_min of 0 would be valid, but an
    // N_As_timeout of 0 is not, because the timeouts must be greater than zero.
    const Loaded loaded = load(
        iso({{"Node_attributes", "S1 { LIN_protocol = \"ISO17987:2015\"; configured_NAD = 0x10; response_error = Err;"
                                 " fault_state_signals = B; P2_min = 150 ms; ST_min = 101 ms; N_As_timeout = 0 ms;"
                                 " N_Cr_timeout = 400000 ms; configurable_frames { FB; } }"}}),
        Dialect::Iso);
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    const LdfNodeAttributes& a = loaded.data().slaves[QStringLiteral("S1")].attributes;
    // The attributes hold the defaults after loading, although the period still reflects the
    // written P2_min. Moving the range check before the timing pass would change FB's period from
    // 159.267 to 59.267 ms.
    EXPECT_DOUBLE_EQ(a.p2MinMs, 50.0);
    EXPECT_DOUBLE_EQ(a.stMinMs, 0.0);
    EXPECT_DOUBLE_EQ(a.nAsTimeoutMs, 1000.0);
    EXPECT_DOUBLE_EQ(a.nCrTimeoutMs, 1000.0);
    // The periods were computed with the file's 150 ms.
    EXPECT_NEAR(loaded.data().frames[QStringLiteral("FB")].periodMs, 80 * 1000.0 / 19200.0 + 155.1, 1e-9);
    // The brackets in the messages are part of the rule: "[" includes the limit and "(" leaves it
    // out.
    for (const char* text :
         {"ISO17987 node S1 P2_min 150.0 ms out of range [0.0, 100.0], using default (50.0 ms)",
          "ISO17987 node S1 ST_min 101.0 ms out of range [0.0, 100.0], using default (0.0 ms)",
          "ISO17987 node S1 N_As_timeout 0.0 ms out of range (0, 360000.0], using default (1000.0 ms)",
          "ISO17987 node S1 N_Cr_timeout 400000.0 ms out of range (0, 360000.0], using default (1000.0 ms)"})
        EXPECT_TRUE(loaded.logged(text, Warning)) << text;
}

// Same layout as the J2602 table, but the rules weigh differently. A response error signal found
// in no frame is just a warning here, and a node without configurable frames still loads.
TEST(LdfIso17987, FrameAndNodeRules) {
    struct Case {
        const char* label;
        Overrides overrides;
        bool loads;
        int level;
        const char* message;
    };
    // Replaces the frames and leaves the node as iso() writes it, with FA and FB both
    // configurable.
    const auto frames = [](const char* body) { return iso({{"Frames", body}}); };
    // Puts the protocol and four valid timings in front, so that the body is left to decide which
    // rule is broken. It has to bring the NAD itself: the row "NAD 0" leaves it out, and the node
    // then counts as having 0x00.
    const auto attrs = [](const char* body) {
        return iso({{"Node_attributes", std::string("S1 { LIN_protocol = \"ISO17987:2015\"; P2_min = 50 ms; "
                                                    "ST_min = 0 ms; N_As_timeout = 1000 ms; N_Cr_timeout = 1000 ms; ") +
                                            body + " }"}});
    };
    // The first two rows use the same frames and differ in the node. With just FA configurable,
    // 0x05 refuses the file; with FB configurable as well, it loads. The limit for master frames
    // is tried with 0x40, one above the largest identifier 0x3F.
    const Case cases[] = {
        {"slave frame 0x05, not configurable",
         iso({{"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 0x05, S1, 8 { B, 0; Err, 4; }"},
              {"Node_attributes", "S1 { LIN_protocol = \"ISO17987:2015\"; configured_NAD = 0x10; response_error = Err;"
                                  " configurable_frames { FA; } }"}}),
         false, Error, "Slave frame FB has invalid ID 0x05 (must be 0x20-0x3F or configurable)"},
        {"slave frame 0x05, configurable", frames("FA: 0x10, M, 2 { A, 0; }\nFB: 0x05, S1, 8 { B, 0; Err, 4; }"),
         true, Info, "LDF file parsed successfully"},
        {"0x3D of 4 bytes", frames("FA: 0x10, M, 2 { A, 0; }\nFB: 0x3D, S1, 4 { B, 0; Err, 4; }"), false, Error,
         "ISO17987 diagnostic frame FB must be 8 bytes"},
        {"0x3C from a slave", frames("FA: 0x10, M, 2 { A, 0; }\nFB: 0x3C, S1, 8 { B, 0; Err, 4; }"), false, Error,
         "Diagnostic master request frame FB must be published by master"},
        {"0x3D from the master", frames("FA: 0x3D, M, 8 { A, 0; }\nFB: 0x21, S1, 8 { B, 0; Err, 4; }"), false, Error,
         "Diagnostic slave response frame FA cannot be published by master"},
        {"master frame beyond 0x3F", frames("FA: 0x40, M, 2 { A, 0; }\nFB: 0x21, S1, 8 { B, 0; Err, 4; }"), false,
         Error, "Master frame FA has invalid ID 0x40 (must be <= 0x3F)"},
        {"NAD 0", attrs("response_error = Err; fault_state_signals = B; configurable_frames { FB; }"), true, Warning,
         "Node S1 has NAD 0x00 outside recommended range [0x01, 0x7E]"},
        {"response error of 4 bits", attrs("configured_NAD = 1; response_error = B; fault_state_signals = B;"), true,
         Warning, "Response error signal B should be 1 bit in node S1"},
        {"response error in no frame", attrs("configured_NAD = 1; response_error = Ghost; fault_state_signals = B;"),
         true, Warning, "Response error signal Ghost not found in frames for node S1"},
        {"fault state signal in no frame", attrs("configured_NAD = 1; response_error = Err; fault_state_signals = Ghost;"),
         true, Warning, "Fault state signal Ghost not found in frames for node S1"},
        {"no fault state signals", attrs("configured_NAD = 1; response_error = Err;"), true, Warning,
         "ISO17987 node S1 does not have fault_state_signals configured"},
        {"fault state signals without a value", attrs("configured_NAD = 1; response_error = Err; fault_state_signals = ;"),
         true, Warning, "Invalid attribute of node S1 skipped, no fault state signals kept: fault_state_signals ="},
    };
    // A fresh load for each row, so that messages of one row cannot satisfy another.
    for (const Case& c : cases)
        expectLogged(load(c.overrides, Dialect::Iso), c.loads, c.level, c.message, c.label);

    // A node whose protocol text a line break cut takes the file's protocol,
    // and what it writes is read so, but nothing says it is an ISO 17987
    // node: it is not held to the rules.
    const Loaded cutProtocol = load(
        iso({{"Node_attributes", "S1 {\n LIN_protocol = \"2.\n1\";\n configured_NAD = 1; fault_state_signals = B; }"}}),
        Dialect::Iso);
    EXPECT_TRUE(cutProtocol.ok) << cutProtocol.dump();
    // value() gives a default node if S1 was not kept, and the comparisons below would then fail
    // instead of reading something that is not there.
    const LdfNodeAttributes cut = cutProtocol.data().slaves.value(QStringLiteral("S1")).attributes;
    EXPECT_EQ(cut.linProtocol, "ISO17987:2015");
    // The signal list belongs to ISO 17987, so having it shows that the node was read by the
    // file's protocol.
    EXPECT_EQ(cut.faultStateSignals, QStringList{"B"});
    EXPECT_FALSE(cutProtocol.logged("ISO17987 node S1", Warning)) << cutProtocol.dump();
}

// --- hooks ----------------------------------------------------------------------

// What the base reader hands a dialect: the node block and each frame's
// definition as text, which a dialect scans as the base readers do.
class RecordingParser : public Common::LdfParser {
public:
    // Filled in the order of the calls, so the test checks the order of nodes and frames along
    // with their texts.
    QStringList nodeBlocks, frameTexts;

    // Adds the node's name in front, which shows that the name is already set when the hook is
    // called. Returning true reports no failure, and the load goes on.
    bool parseProtocolNodeAttributes(const QString& nodeBlock, LdfNode& node) override {
        nodeBlocks << node.name + QStringLiteral(": ") + nodeBlock;
        return true;
    }
    // The text handed over begins with the frame's name itself, so a recorded entry carries it
    // twice, as in "FA: FA: 0x10".
    bool checkFramePublisher(const QString& frameText, LdfFrame& frame) override {
        frameTexts << frame.name + QStringLiteral(": ") + frameText;
        return true;
    }
};

TEST(LdfParserHooks, DialectsGetTheNodeBlockAndFrameTexts) {
    RecordingParser parser;
    HxTest::LogCapture capture;
    // The two frames are written differently on purpose: FA is followed by a comment, which must
    // be gone from the text, and FB spreads over several lines, whose breaks must be kept.
    ASSERT_TRUE(parser.loadText(ldfText({{"Frames", "FA: 0x10, M, 2 { A, 0; } // the master's\n"
                                                    "FB: 0x11, S1, 1 {\n  B, 0;\n  Err, 4;\n}"}})));
    EXPECT_EQ(parser.nodeBlocks,
              QStringList{"S1: LIN_protocol = \"2.1\"; configured_NAD = 0x10; response_error = Err; "
                          "configurable_frames { FA; FB; }"});
    // The extra parentheses are needed: the preprocessor splits macro arguments at commas inside
    // braces, and this list has two elements.
    EXPECT_EQ(parser.frameTexts,
              (QStringList{"FA: FA: 0x10, M, 2 { A, 0; }", "FB: FB: 0x11, S1, 1 {\n  B, 0;\n  Err, 4;\n}"}));
    QStringList heads;
    // mid(4) cuts off the "S1: " that the recorder put in front. Ending a statement at its closing
    // brace makes configurable_frames a statement of its own, with the name as its head.
    for (const Common::LdfStatement& s :
         Common::LdfText::split(parser.nodeBlocks.first().mid(4), Common::LdfBraces::EndStatement))
        heads << s.head;
    EXPECT_EQ(heads, (QStringList{"LIN_protocol = \"2.1\"", "configured_NAD = 0x10", "response_error = Err",
                                  "configurable_frames"}));
}

// --- Both dialects ----------------------------------------------------------------

// A dialect's attribute that does not read (its "=" lost) is named once, by
// the dialect where it reads it, with what stands in; by the node's reader
// elsewhere. One damage, one warning.
TEST(LdfDialects, AnAttributeThatDoesNotReadIsNamedOnce) {
    // "%1" takes the attribute under test and "%2" the node's protocol. The rest of the node is
    // valid, so a warning about a skipped attribute can be traced to what was put in.
    const char* const isoNode = "S1 { LIN_protocol = \"%2\"; configured_NAD = 0x10; response_error = Err;"
                                " %1 P2_min = 50 ms; ST_min = 0 ms; N_As_timeout = 1000 ms;"
                                " N_Cr_timeout = 1000 ms; configurable_frames { FA; FB; } }";
    const char* const j2602Node = "S1 { LIN_protocol = \"%2\"; configured_NAD = 0x60; %1"
                                  " response_error = Err; configurable_frames { FA; FB; } }";
    // The last two members have defaults, so a row names them only if it checks the value kept or
    // holds more than one damaged statement.
    const struct {
        const char* label;
        Dialect dialect;
        const char* protocol;
        const char* attribute;
        const char* message;
        const char* kept = nullptr; // the value read (signals joined by ','), where a row asks
        int named = 1;              // the damaged statements
    } cases[] = {
        {"fault state signals without '='", Dialect::Iso, "ISO17987:2015", "fault_state_signals B;",
         "Invalid attribute of node S1 skipped, no fault state signals kept: fault_state_signals B"},
        {"fault state signals without a value", Dialect::Iso, "ISO17987:2015", "fault_state_signals = ;",
         "Invalid attribute of node S1 skipped, no fault state signals kept: fault_state_signals ="},
        {"fault state signals without '=', of a LIN 2.1 node", Dialect::Iso, "2.1", "fault_state_signals B;",
         "Invalid statement in node S1 skipped: fault_state_signals B"},
        {"fault state signals with a quote", Dialect::Iso, "ISO17987:2015", "fault_state_signals = \"B;",
         "Statement holding a stray '\"' skipped: fault_state_signals = \"B"},
        {"tolerance without '='", Dialect::J2602, "J2602_1_1.0", "response_tolerance 10 %;",
         "Invalid attribute of node S1 skipped, using default 40.0%: response_tolerance 10 %"},
        {"tolerance without '=', of a LIN 2.0 node", Dialect::J2602, "2.0", "response_tolerance 10 %;",
         "Invalid attribute of node S1 skipped, using default 40.0%: response_tolerance 10 %"},
        // Each damaged one is named wherever it stands; a valid one is read
        // before or after it, and the message then claims no default.
        {"tolerance read, then one without '='", Dialect::J2602, "J2602_1_1.0",
         "response_tolerance = 38 %; response_tolerance 45 %;",
         "Invalid attribute of node S1 skipped: response_tolerance 45 %", "38"},
        {"tolerance without '=', then one read", Dialect::J2602, "J2602_1_1.0",
         "response_tolerance 45 %; response_tolerance = 38 %;",
         "Invalid attribute of node S1 skipped: response_tolerance 45 %", "38"},
        {"two tolerances that do not read", Dialect::J2602, "J2602_1_1.0",
         "response_tolerance 45 %; response_tolerance = %;",
         "Invalid attribute of node S1 skipped, using default 40.0%: response_tolerance =", "40", 2},
        {"fault state signals read, then some without '='", Dialect::Iso, "ISO17987:2015",
         "fault_state_signals = B; fault_state_signals Err;",
         "Invalid attribute of node S1 skipped: fault_state_signals Err", "B"},
        {"fault state signals without '=', then some read", Dialect::Iso, "ISO17987:2015",
         "fault_state_signals B; fault_state_signals = Err;",
         "Invalid attribute of node S1 skipped: fault_state_signals B", "Err"},
    };
    for (const auto& c : cases) {
        // The markers are replaced as plain text, one after the other. An attribute that held "%2"
        // itself would be changed by the second step; the "%" of a tolerance is followed by a
        // semicolon and stays as it is.
        const std::string node = QString::fromUtf8(c.dialect == Dialect::Iso ? isoNode : j2602Node)
                                     .replace(QLatin1String("%1"), QString::fromUtf8(c.attribute))
                                     .replace(QLatin1String("%2"), QString::fromUtf8(c.protocol))
                                     .toStdString();
        const Loaded loaded =
            load(c.dialect == Dialect::Iso ? iso({{"Node_attributes", node}}) : j2602({{"Node_attributes", node}}),
                 c.dialect);
        EXPECT_TRUE(loaded.logged(c.message, Warning)) << c.label << ": missing '" << c.message << "'\n"
                                                       << loaded.dump();
        // Finding the message does not show that it came once, so the lines that report something
        // skipped in the node are counted too. This catches the dialect and the node's reader both
        // naming the same statement.
        int naming = 0;
        for (const auto& line : loaded.log)
            naming += line.first >= Warning && line.second.find("node S1 skipped") != std::string::npos;
        EXPECT_EQ(naming, c.named) << c.label << "\n" << loaded.dump();
        if (c.kept && loaded.ok) {
            const LdfNodeAttributes a = loaded.data().slaves.value(QStringLiteral("S1")).attributes;
            // Both kinds of value become text so that one column can hold either: a list of one
            // signal gives "B", and a tolerance of 38.0 gives "38".
            const QString kept = c.dialect == Dialect::Iso ? a.faultStateSignals.join(QLatin1Char(','))
                                                           : QString::number(a.responseTolerancePct);
            EXPECT_EQ(kept.toStdString(), c.kept) << c.label << "\n" << loaded.dump();
        }
        // The value above is compared only after a successful load. Without this check, a row that
        // asks for a value would pass unnoticed if its file were refused.
        EXPECT_TRUE(!c.kept || loaded.ok) << c.label << "\n" << loaded.dump();
    }
}

} // namespace
