/*
 * Sends one request to all ECUs at once and checks which answers are collected, in which order and
 * for how long. A scripted peer reacts to the request on 0x7DF with replies timed one after
 * another, and runFunctional returns what the transaction gathered before its window closed. The
 * time limits are part of what is checked, so the delays in the scripts and the values of N_Ar and
 * maxNrc78 have to be changed together.
 */
#include <gtest/gtest.h>

#include <thread>

#include "HxTestSupport.h"
#include "ScriptedPeer.h"
#include "diag/uds/FunctionalTransaction.h"

using namespace vci::uds;
using namespace DiagTest;

namespace {

// N_Ar is the time in milliseconds for which answers are collected. It is set after the defaults
// so that the short value stands.
UdsSessionConfig functionalConfig() {
    UdsSessionConfig config;
    config.request_id = 0x7E0;
    config.response_id = 0x7E8;
    setDefaultSessionConfig(config);
    config.N_Ar = 40;
    return config;
}

// The transaction is given pointers to the config and the request, and both outlive it here
// because run finishes before this function returns.
std::vector<UdsFunctionalResponse> runFunctional(const UdsSessionConfig& config, ScriptedPeer& peer,
                                                 const Bytes& request) {
    FunctionalTransaction transaction(&config, peer.sendFunction(), peer.receiveFunction(), &request);
    return transaction.run();
}

} // namespace

TEST(FunctionalTransaction, CollectsEveryResponderInTheRangeInCompletionOrder) {
    ScriptedPeer peer([](const SentFrame& frame, ScriptedPeer& p) {
        if (frame.id != 0x7DF)
            return;
        // The first byte of each reply is the transport length, so the payload expected below
        // starts at 0x50.
        for (uint32_t id = 0x7E8; id <= 0x7EF; ++id)
            p.reply(id, {0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}, 1);
        p.reply(0x6FF, {0x02, 0x50, 0x03}); // outside the range
        p.reply(0x800, {0x02, 0x50, 0x03});
        p.reply(0x700, {0x03, 0x7F, 0x10, 0x12}, 1); // the range's edges are inside
        p.reply(0x7FF, {0x02, 0x50, 0x03}, 1);
        p.reply(0x7E8, {0x30, 0x00, 0x00}); // a flow control is no answer
    });
    const auto responses = runFunctional(functionalConfig(), peer, {0x10, 0x03});
    // Eight ECUs plus the two edge identifiers; the two outside the range and the flow control add
    // nothing.
    ASSERT_EQ(responses.size(), 10u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(responses[i].sourceId, 0x7E8 + i);
        EXPECT_EQ(responses[i].status, 0);
        EXPECT_EQ(responses[i].payload, (Bytes{0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}));
    }
    // 0x700 comes after 0x7EF because it answered later. The list is not sorted by identifier.
    EXPECT_EQ(responses[8].sourceId, 0x700u);
    // A negative answer is collected like any other. Code 0x12 here and code 0x22 in the next test
    // give the same status, so the reason has to be read from the payload.
    EXPECT_EQ(responses[8].status, -15866);
    EXPECT_EQ(responses[8].payload, (Bytes{0x7F, 0x10, 0x12}));
    EXPECT_EQ(responses[9].sourceId, 0x7FFu);
    ASSERT_EQ(peer.sent().size(), 1u);
    EXPECT_EQ(peer.sent()[0].data, (Bytes{0x02, 0x10, 0x03}));
}

// "Response pending" stretches only that responder's wait, to P2* (N_Ar)
// after each one, and never past maxNrc78 of them; the final answer is the
// one collected, a negative one included.
TEST(FunctionalTransaction, ResponsePendingWaitsForTheFinalAnswerUpToTheLimit) {
    UdsSessionConfig config = functionalConfig();
    config.N_Ar = 200; // the window, and P2* after each pending answer
    config.maxNrc78 = 3;
    ScriptedPeer peer([](const SentFrame& frame, ScriptedPeer& p) {
        if (frame.id != 0x7DF)
            return;
        // Delays count from the previous reply.
        p.reply(0x7E9, {0x02, 0x50, 0x03});
        // Arrives at 100 ms and holds the window for this responder until about 300 ms.
        p.reply(0x7E8, {0x03, 0x7F, 0x10, 0x78}, 100);
        p.reply(0x7EA, {0x03, 0x7F, 0x10, 0x78});
        // Arrives at 250 ms. The plain window ended at 200 ms, so the pending answer is what keeps
        // it open.
        p.reply(0x7E8, {0x03, 0x7F, 0x10, 0x22}, 150); // past the window, within P2* of its pending
        p.reply(0x7EA, {0x03, 0x7F, 0x10, 0x78});
        p.reply(0x7EA, {0x03, 0x7F, 0x10, 0x78}, 150); // the third: no longer holds the window
        // These run from about 550 to 1150 ms and the positive answer follows at 1300 ms, all
        // after 0x7EA was given up at 400 ms.
        for (int i = 0; i < 5; ++i)
            p.reply(0x7EA, {0x03, 0x7F, 0x10, 0x78}, 150);
        p.reply(0x7EA, {0x02, 0x50, 0x03}, 150);
    });
    HxTest::LogCapture log;
    const auto responses = runFunctional(config, peer, {0x10, 0x03});
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].sourceId, 0x7E9u);
    EXPECT_EQ(responses[1].sourceId, 0x7E8u);
    EXPECT_EQ(responses[1].status, -15866);
    EXPECT_EQ(responses[1].payload, (Bytes{0x7F, 0x10, 0x22}));
    EXPECT_TRUE(log.contains("0x7ea exceeded the maximum number of NRC 78 responses (limit: 3)", 2));
}

// A responder past its limit stays there: a later pending answer does not
// open the window again while another responder still holds it.
TEST(FunctionalTransaction, AResponderPastItsPendingLimitCannotReopenTheWindow) {
    UdsSessionConfig config = functionalConfig();
    config.N_Ar = 200;
    config.maxNrc78 = 2;
    ScriptedPeer peer([](const SentFrame& frame, ScriptedPeer& p) {
        if (frame.id != 0x7DF)
            return;
        p.reply(0x7EA, {0x03, 0x7F, 0x10, 0x78});
        p.reply(0x7EA, {0x03, 0x7F, 0x10, 0x78}, 100); // the limit
        p.reply(0x7E8, {0x03, 0x7F, 0x10, 0x78}, 50);  // holds the window to about 350 ms
        // Arrives at 250 ms. If it counted, the window would last until 450 ms, and the positive
        // answer at 400 ms would show up as a second response.
        p.reply(0x7EA, {0x03, 0x7F, 0x10, 0x78}, 100); // past the limit: ignored
        p.reply(0x7E8, {0x02, 0x50, 0x03}, 50);        // settles the window at about 300 ms
        p.reply(0x7EA, {0x02, 0x50, 0x03}, 100);       // after the window
    });
    HxTest::LogCapture log;
    const auto responses = runFunctional(config, peer, {0x10, 0x03});
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].sourceId, 0x7E8u);
    EXPECT_EQ(responses[0].payload, (Bytes{0x50, 0x03}));
}

TEST(FunctionalTransaction, TooLongSuppressedAndTheWindowLength) {
    ScriptedPeer peer;
    // A classic single frame holds seven bytes, so eight do not fit and nothing is sent.
    EXPECT_TRUE(runFunctional(functionalConfig(), peer, {1, 2, 3, 4, 5, 6, 7, 8}).empty());
    EXPECT_TRUE(peer.sent().empty()) << "an 8-byte request on classic CAN is never segmented";

    const auto start = Clock::now();
    // Bit 0x80 of the second byte asks the ECUs not to send a positive answer, so there is nothing
    // to wait for. The limit below is half of the 40 ms window.
    EXPECT_TRUE(runFunctional(functionalConfig(), peer, {0x3E, 0x80}).empty());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(20)) << "no listening when suppressed";
    EXPECT_EQ(peer.sent().size(), 1u);

    const auto windowStart = Clock::now();
    EXPECT_TRUE(runFunctional(functionalConfig(), peer, {0x3E, 0x00}).empty());
    const auto window = Clock::now() - windowStart;
    // Nobody answers, so the call has to last for the full N_Ar of 40 ms.
    EXPECT_GE(window, std::chrono::milliseconds(40));
    EXPECT_LT(window, std::chrono::milliseconds(500)) << "the window does not wait for more";
}

TEST(FunctionalTransaction, MultiFrameAnswersGetAFlowControlToTheResponder) {
    // A VIN answer (49 02 01 + 17 characters) from an ECU that waits for
    // flow control, and one from a responder whose request identifier is
    // unknown, which never completes.
    const Bytes vin = {0x49, 0x02, 0x01, 'W', 'V', 'W', 'Z', 'Z', 'Z', '1', 'K', 'Z', '1',
                       '2', '3', '4', '5', '6', '7', '8'};
    // The 20 bytes make three frames: six in the first, then seven and seven.
    const auto frames = classicResponseFrames(vin);
    ScriptedPeer peer([&](const SentFrame& frame, ScriptedPeer& p) {
        if (frame.id == 0x7DF) {
            p.reply(0x7E9, frames[0], 1);
            p.reply(0x7A0, frames[0], 1);
        } else if (frame.id == 0x7E1 && (frame.data[0] & 0xF0) == 0x30) {
            for (size_t i = 1; i < frames.size(); ++i)
                p.reply(0x7E9, frames[i], 1);
        }
    });
    HxTest::LogCapture log;
    UdsSessionConfig config = functionalConfig();
    // Makes the flow control visible as a full frame: three bytes of content and five of padding.
    config.padSize = 8;
    config.padByte = 0x55;
    const auto responses = runFunctional(config, peer, {0x09, 0x02});
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].sourceId, 0x7E9u);
    EXPECT_EQ(responses[0].payload, vin);
    const auto sent = peer.sent();
    // The request and a single flow control. 0x7A0 got none, so its answer stays incomplete and is
    // left out.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].id, 0x7E1u);
    EXPECT_EQ(sent[1].data, (Bytes{0x30, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_TRUE(log.contains("No physical request identifier known for responder 0x7a0", 2));

    // For the 29-bit form, the last two bytes change places: target F1 and source 10 become target
    // 10 and source F1. 0x7F0 lies just past the identifiers 0x7E8 to 0x7EF and has no
    // counterpart.
    EXPECT_EQ(physicalRequestIdFor(0x18DAF110, config), 0x18DA10F1u);
    EXPECT_EQ(physicalRequestIdFor(0x7E8, config), 0x7E0u);
    EXPECT_FALSE(physicalRequestIdFor(0x7F0, config).has_value());
}

TEST(FunctionalTransaction, AbortReturnsWhatWasCollected) {
    ScriptedPeer peer([](const SentFrame&, ScriptedPeer& p) { p.reply(0x7E8, {0x02, 0x7E, 0x00}); });
    UdsSessionConfig config = functionalConfig();
    // Ten seconds, so that just the abort can end the run within the time allowed.
    config.N_Ar = 10000;
    const Bytes request{0x3E, 0x00};
    FunctionalTransaction transaction(&config, peer.sendFunction(), peer.receiveFunction(), &request);
    Clock::time_point abortAt;
    std::thread aborter([&] {
        // Gives the reply time to be collected before the stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Taken just before the abort and read by the main thread after the join, so the two
        // threads never touch it at once.
        abortAt = Clock::now();
        transaction.abort();
    });
    const auto responses = transaction.run();
    const auto ended = Clock::now();
    aborter.join();
    EXPECT_LT(ended - abortAt, std::chrono::milliseconds(20));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].payload, (Bytes{0x7E, 0x00}));
    const Bytes empty;
    // An empty request is refused by the constructor, before anything can be sent.
    EXPECT_THROW(FunctionalTransaction(&config, peer.sendFunction(), peer.receiveFunction(), &empty),
                 std::invalid_argument);
}
