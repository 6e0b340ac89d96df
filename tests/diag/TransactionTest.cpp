/*
 * Runs a UDS request through a Transaction against a scripted ECU and checks the result code, the
 * response bytes and the frames that went out. The Transaction reaches the bus through the peer's
 * send and receive functions: a sent frame triggers the peer's script, which queues replies, and
 * run() returns once it has an answer, an error or an abort. Scripts for multi-frame requests keep
 * their progress in shared counters, while those for multi-frame responses react to the tester's
 * own Flow Control. Failures are told apart by their negative codes, so the numbers in the case
 * tables are the contract under test.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "HxTestSupport.h"
#include "ScriptedPeer.h"
#include "diag/uds/Transaction.h"
#include "diag/uds/UdsResultCodes.h"

using namespace vci::uds;
using namespace DiagTest;

namespace {

constexpr uint32_t kRequestId = 0x7E0;
constexpr uint32_t kResponseId = 0x7E8;

// The four limits are set after setDefaultSessionConfig so that the defaults cannot overwrite
// them. They are kept short because several tests wait for a limit to run out.
UdsSessionConfig shortConfig() {
    UdsSessionConfig config;
    config.request_id = kRequestId;
    config.response_id = kResponseId;
    setDefaultSessionConfig(config);
    config.N_As = 60;
    config.N_Ar = 80;
    config.N_Bs = 60;
    config.N_Cr = 60;
    return config;
}

// The Transaction receives pointers to the configuration and the request, so both must outlive
// run(). Temporaries passed by a caller, such as shortConfig(), live until the full calling
// expression ends, which is long enough here.
TransactionResult runTransaction(const UdsSessionConfig& config, ScriptedPeer& peer, const Bytes& request) {
    Transaction transaction(&config, peer.sendFunction(), peer.receiveFunction(), &request);
    return transaction.run();
}

// Bytes count up from `first` and wrap after 0xFF, so a lost, repeated or swapped frame shows up
// when the joined data is compared. The first byte doubles as the service: pattern(20, 0x2E) is a
// 20-byte request for service 2E.
Bytes pattern(size_t size, uint8_t first) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

// The high nibble of the first byte gives the frame type, 3 for Flow Control and 2 for a CF. The
// empty check has to come first, as data[0] of an empty vector is undefined.
bool isFlowControl(const SentFrame& frame) { return !frame.data.empty() && (frame.data[0] & 0xF0) == 0x30; }
bool isConsecutive(const SentFrame& frame) { return !frame.data.empty() && (frame.data[0] & 0xF0) == 0x20; }

// An ECU taking a multi-frame request: answers the FF with `flowControls`
// in turn (the last one repeats), counts CFs, grants the next block after
// `blockSize` CFs and answers 6E F1 90 when `total` bytes arrived.
ScriptedPeer::Script receivingEcu(std::vector<Bytes> flowControls, uint8_t blockSize, size_t total) {
    // The returned lambda captures by value and its call operator is const, so plain counters
    // could not be changed. Shared pointers allow it, and copies of one script also share one
    // progress state.
    auto received = std::make_shared<size_t>(0);
    auto inBlock = std::make_shared<int>(0);
    auto fcIndex = std::make_shared<size_t>(0);
    return [=](const SentFrame& frame, ScriptedPeer& peer) {
        auto sendFc = [&] {
            for (;;) {
                // The index keeps growing while std::min holds the lookup at the last entry. The
                // list therefore must not be empty, and its last entry must not be 0x31, because
                // the loop ends only on another frame type.
                const Bytes& fc = flowControls[std::min(*fcIndex, flowControls.size() - 1)];
                ++*fcIndex;
                peer.reply(kResponseId, fc, 1);
                if (fc[0] != 0x31)
                    break; // WAIT frames are followed by the next one
            }
        };
        // A new First Frame restarts the count. Two bytes of a classic FF are header, so 8 bytes
        // on the bus count as 6 bytes of request data.
        if ((frame.data[0] & 0xF0) == 0x10) {
            *received = frame.data.size() - 2;
            *inBlock = 0;
            sendFc();
            return;
        }
        if (isConsecutive(SentFrame{{}, 0, frame.data})) {
            *received += frame.data.size() - 1;
            // Completion is tested before the block size, so the last CF brings the answer and not
            // one more Flow Control. With 41 bytes and block size 2 the count runs 6, 13, 20 (FC),
            // 27, 34 (FC), 41 (answer).
            if (*received >= total) {
                peer.reply(kResponseId, {0x03, 0x6E, 0xF1, 0x90}, 1);
                return;
            }
            // Block size 0 means no further Flow Control: the short circuit leaves the block
            // counter untouched.
            if (blockSize != 0 && ++*inBlock == blockSize) {
                *inBlock = 0;
                sendFc();
            }
        }
    };
}

} // namespace

// Requests that fit one frame: which answers end the transaction, which are passed over, and when
// none is expected. A 7F 22 78 counts as pending only at its exact length of 3; with a fourth byte
// it is a final negative response. Bit 0x80 in the second byte of 3E 80 and 10 83 suppresses the
// positive answer, so silence is a success there.
TEST(Transaction, SingleFrameAnswersAndSuppression) {
    struct Case { const char* name; Bytes request; std::vector<Bytes> answers; bool success; int code; Bytes response; };
    const std::vector<Case> cases = {
        {"positive", {0x22, 0xF1, 0x90}, {{0x04, 0x62, 0xF1, 0x90, 0x01}}, true, 0, {0x62, 0xF1, 0x90, 0x01}},
        {"negative 7F 22 31", {0x22, 0xF1, 0x90}, {{0x03, 0x7F, 0x22, 0x31}}, false, -15866, {0x7F, 0x22, 0x31}},
        {"4-byte 7F 22 78 00 is final", {0x22, 0xF1, 0x90}, {{0x04, 0x7F, 0x22, 0x78, 0x00}}, false, -15866,
         {0x7F, 0x22, 0x78, 0x00}},
        {"stale 7E 00 and another service's answer are ignored", {0x22, 0xF1, 0x90},
         {{0x02, 0x7E, 0x00}, {0x03, 0x7F, 0x10, 0x22}, {0x21, 0x00}, {0x04, 0x62, 0xF1, 0x90, 0x02}}, true, 0,
         {0x62, 0xF1, 0x90, 0x02}},
        {"suppressed 3E 80", {0x3E, 0x80}, {}, true, 0, {}},
        {"suppressed 10 83", {0x10, 0x83}, {}, true, 0, {}},
        {"silence", {0x22, 0xF1, 0x90}, {}, false, -15966, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](const SentFrame&, ScriptedPeer& p) {
            // Sent in each case, so the suppressed and silent ones also prove that a well-formed
            // answer under a foreign identifier leaves the response empty.
            p.reply(0x7E9, {0x04, 0x62, 0xF1, 0x90, 0x09}); // another ECU: never taken
            for (const Bytes& answer : c.answers)
                p.reply(kResponseId, answer, 2);
        });
        const auto start = Clock::now();
        const TransactionResult result = runTransaction(shortConfig(), peer, c.request);
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.resultCode, c.code);
        EXPECT_EQ(result.response, c.response);
        // Exactly one frame: neither the stray 0x21 nor the foreign answer may provoke a Flow
        // Control or a repeat. ASSERT guards the index on the next line.
        ASSERT_EQ(peer.sent().size(), 1u);
        EXPECT_EQ(peer.sent()[0].id, kRequestId);
        // Selects the two suppressed requests; "silence" has no answers either, but it must wait
        // for its limit and fail. The bound of 30 ms is well under the smallest limit in
        // shortConfig, 60.
        if (c.answers.empty() && c.success)
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(30)) << "no waiting when suppressed";
    }
}

// Four pending answers are still followed to the final one. The fifth ends the transaction with
// -15973 although a positive answer is queued behind it, and silence after a pending answer has
// its own code, -15969, distinct from the -15966 of plain silence.
TEST(Transaction, ResponsePendingFollowsP2StarUpToTheLimit) {
    struct Case { int pending; bool thenAnswer; int code; };
    for (const Case& c : std::vector<Case>{{4, true, 0}, {5, true, -15973}, {1, false, -15969}}) {
        SCOPED_TRACE(c.pending);
        ScriptedPeer peer([&](const SentFrame&, ScriptedPeer& p) {
            for (int i = 0; i < c.pending; ++i)
                p.reply(kResponseId, {0x03, 0x7F, 0x22, 0x78}, 20); // beyond N_As 60? no: within N_Ar
            if (c.thenAnswer)
                p.reply(kResponseId, {0x03, 0x62, 0xF1, 0x90}, 20);
        });
        const TransactionResult result = runTransaction(shortConfig(), peer, {0x22, 0xF1, 0x90});
        EXPECT_EQ(result.resultCode, c.code);
    }
    // With a limit of 0 the very first pending answer is already one too many.
    UdsSessionConfig zero = shortConfig();
    zero.maxNrc78 = 0;
    ScriptedPeer peer([](const SentFrame&, ScriptedPeer& p) { p.reply(kResponseId, {0x03, 0x7F, 0x22, 0x78}); });
    EXPECT_EQ(runTransaction(zero, peer, {0x22, 0xF1, 0x90}).resultCode, -15973);
}

TEST(Transaction, MultiFrameRequestUnderTheEcuFlowControl) {
    struct Case {
        const char* name;
        size_t size;
        std::vector<Bytes> flowControls;
        uint8_t blockSize;
        int code;
        size_t flowControlsAwaited; // FC rounds the ECU answered
    };
    // Sizes follow from 6 data bytes in the FF and 7 in each CF: 8 leaves a CF with 2 bytes, 20
    // fills two CFs and 41 fills five. Only 0x30 lets the transfer go on; 0x31 prolongs the wait,
    // 0x32 ends it, and another frame type in its place is an error of its own.
    const std::vector<Case> cases = {
        {"8 bytes: FF 6 + one CF", 8, {{0x30, 0, 0}}, 0, 0, 1},
        {"BS 2: a new FC after every second CF", 6 + 7 * 5, {{0x30, 2, 0}}, 2, 0, 3},
        {"WAIT twice then CTS", 20, {{0x31, 0, 0}, {0x31, 0, 0}, {0x30, 0, 0}}, 0, 0, 3},
        {"overflow", 20, {{0x32, 0, 0}}, 0, -15970, 1},
        {"not a flow control", 20, {{0x21, 0, 0}}, 0, -15972, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes request = pattern(c.size, 0x10);
        // Makes the request a 2E so that the scripted 6E F1 90 is its positive answer (2E + 40).
        request[0] = 0x2E;
        ScriptedPeer peer(receivingEcu(c.flowControls, c.blockSize, c.size));
        const TransactionResult result = runTransaction(shortConfig(), peer, request);
        EXPECT_EQ(result.resultCode, c.code);
        const auto sent = peer.sent();
        EXPECT_EQ(sent[0].data[0] & 0xF0, 0x10);
        // Rebuilds the request from the frames by dropping two header bytes from the FF and one
        // from each CF. CF numbers start at 1 and would go from 15 back to 0. Since the joined
        // bytes must equal the request, padding in the last CF would fail the comparison too.
        if (c.code == 0) {
            Bytes joined(sent[0].data.begin() + 2, sent[0].data.end());
            for (size_t i = 1; i < sent.size(); ++i) {
                ASSERT_TRUE(isConsecutive(sent[i]));
                EXPECT_EQ(sent[i].data[0] & 0x0F, int(i & 0x0F));
                joined.insert(joined.end(), sent[i].data.begin() + 1, sent[i].data.end());
            }
            EXPECT_EQ(joined, request);
            EXPECT_EQ(result.response, (Bytes{0x6E, 0xF1, 0x90}));
        }
    }
    // No Flow Control at all.
    ScriptedPeer silent;
    EXPECT_EQ(runTransaction(shortConfig(), silent, pattern(20, 0x2E)).resultCode, -15967);
}

TEST(Transaction, ConsecutiveFramesAreNeverCloserThanStMin) {
    struct Case { uint8_t ecuStMin; uint8_t testerStMin; std::chrono::microseconds atLeast; };
    // The ECU's STmin is in the coded form of its Flow Control, where 0x05 is 5 ms and 0xF3 is 300
    // microseconds. In the last row the ECU asks for no gap, so the tester's own 2 ms must hold.
    for (const Case& c : std::vector<Case>{{0x05, 0, std::chrono::microseconds(5000)},
                                           {0xF3, 0, std::chrono::microseconds(300)},
                                           {0x00, 0x02, std::chrono::microseconds(2000)}}) {
        SCOPED_TRACE(int(c.ecuStMin));
        UdsSessionConfig config = shortConfig();
        config.stMin = c.testerStMin;
        const size_t size = 6 + 7 * 4;
        ScriptedPeer peer(receivingEcu({{0x30, 0, c.ecuStMin}}, 0, size));
        ASSERT_EQ(runTransaction(config, peer, pattern(size, 0x2E)).resultCode, 0);
        const auto sent = peer.sent();
        ASSERT_EQ(sent.size(), 5u);
        // Starts at the second CF: the first follows the Flow Control, and the separation time
        // applies between CFs only. 34 bytes give one FF and four CFs, hence three gaps.
        for (size_t i = 2; i < sent.size(); ++i)
            EXPECT_GE(sent[i].at - sent[i - 1].at, c.atLeast) << "gap before CF " << i;
    }
    // The first argument is the coded ECU value, the second the tester's plain milliseconds, so
    // 0xF1 gives 1000 as the first (a 100-microsecond step lengthened to 1 ms) but 241000 as the
    // second. The reserved values 0x80 and 0xFA fall back to the longest regular time, 127 ms.
    EXPECT_EQ(separationTimeMicroseconds(0x80, 0), 127000u);
    EXPECT_EQ(separationTimeMicroseconds(0xFA, 0), 127000u);
    EXPECT_EQ(separationTimeMicroseconds(0xF1, 0), 1000u);
    EXPECT_EQ(separationTimeMicroseconds(0x00, 0xF1), 241000u);
    EXPECT_EQ(separationTimeMicroseconds(0x7F, 0), 127000u);
}

TEST(Transaction, MultiFrameResponseUnderTheTesterFlowControl) {
    const Bytes payload = [] {
        Bytes bytes = pattern(62, 0);
        bytes[0] = 0x62;
        return bytes;
    }();
    const auto frames = classicResponseFrames(payload); // FF + 8 CFs
    struct Case {
        const char* name;
        uint8_t testerBlockSize;
        // A function, so that the list is built when the Flow Control arrives. It reads `frames`
        // by reference, which must therefore outlive the cases.
        std::function<std::vector<Bytes>()> cfs; // what the ECU sends after each FC
        int code;
    };
    const std::vector<Case> cases = {
        {"all CFs", 0, [&] { return std::vector<Bytes>(frames.begin() + 1, frames.end()); }, 0},
        {"sequence 1, 2, 4", 0, [&] { return std::vector<Bytes>{frames[1], frames[2], frames[4]}; }, -15971},
        {"stops half-way", 0, [&] { return std::vector<Bytes>(frames.begin() + 1, frames.begin() + 4); }, -15968},
        {"a Single Frame in the middle", 0, [&] { return std::vector<Bytes>{frames[1], {0x02, 0x7E, 0x00}}; }, -15972},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](const SentFrame& frame, ScriptedPeer& p) {
            // 0x03 is the header of a Single Frame with three data bytes, the request 22 F1 90.
            // The FF goes out on it, and the CFs wait for the tester's Flow Control.
            if (frame.data[0] == 0x03) // the request SF
                p.reply(kResponseId, frames[0], 1);
            else if (isFlowControl(frame))
                for (const Bytes& cf : c.cfs())
                    p.reply(kResponseId, cf, 1);
        });
        UdsSessionConfig config = shortConfig();
        config.blockSize = c.testerBlockSize;
        config.stMin = 0x03;
        const TransactionResult result = runTransaction(config, peer, {0x22, 0xF1, 0x90});
        EXPECT_EQ(result.resultCode, c.code);
        if (c.code == 0)
            EXPECT_EQ(result.response, payload);
        ASSERT_GE(peer.sent().size(), 2u);
        // The second frame sent is the tester's Flow Control: clear to send, block size 0, and the
        // STmin of 0x03 set above, passed on unchanged and without padding.
        EXPECT_EQ(peer.sent()[1].data, (Bytes{0x30, 0x00, 0x03}));
    }
}

TEST(Transaction, TesterBlockSizeIsGrantedAgainAfterEveryBlock) {
    Bytes payload = pattern(6 + 7 * 5, 0);
    payload[0] = 0x62;
    const auto frames = classicResponseFrames(payload); // FF + 5 CFs
    // Index of the next frame to send; 0 is the FF, so it starts at 1. It lives across script
    // calls: the three Flow Controls release CFs 1-2, 3-4 and 5, and the bound stops the last
    // round after one CF.
    auto next = std::make_shared<size_t>(1);
    ScriptedPeer peer([&](const SentFrame& frame, ScriptedPeer& p) {
        if (frame.data[0] == 0x03) {
            p.reply(kResponseId, frames[0], 1);
        } else if (isFlowControl(frame)) {
            // An ECU that honours BS 2: two CFs, then it waits.
            for (int i = 0; i < 2 && *next < frames.size(); ++i)
                p.reply(kResponseId, frames[(*next)++], 1);
        }
    });
    UdsSessionConfig config = shortConfig();
    config.blockSize = 2;
    const TransactionResult result = runTransaction(config, peer, {0x22, 0xF1, 0x90});
    EXPECT_EQ(result.resultCode, 0);
    EXPECT_EQ(result.response, payload);
    int flowControls = 0;
    for (const SentFrame& frame : peer.sent())
        flowControls += isFlowControl(frame) ? 1 : 0;
    EXPECT_EQ(flowControls, 3) << "after the FF and after CFs 2 and 4";
}

TEST(Transaction, SizeLimitsSendFailureAndConstruction) {
    // A classic First Frame has a 12-bit length, at most 4095, so 4096 bytes are refused before
    // anything is sent.
    ScriptedPeer peer;
    EXPECT_EQ(runTransaction(shortConfig(), peer, pattern(4096, 0x36)).resultCode, -16067);
    EXPECT_TRUE(peer.sent().empty());

    // With CAN FD the same size is allowed: the 12-bit length is 0 and the next four bytes hold
    // the real one, 00 00 10 00 = 4096.
    UdsSessionConfig fd = shortConfig();
    fd.can_type = 1;
    ScriptedPeer fdPeer(receivingEcu({{0x30, 0, 0}}, 0, 4096));
    EXPECT_EQ(runTransaction(fd, fdPeer, pattern(4096, 0x2E)).resultCode, 0);
    const Bytes first = fdPeer.sent()[0].data;
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 6), (Bytes{0x10, 0x00, 0x00, 0x00, 0x10, 0x00}));

    ScriptedPeer failing;
    failing.failSends();
    EXPECT_EQ(runTransaction(shortConfig(), failing, {0x22, 0xF1, 0x90}).resultCode, -16066);

    // Each constructor call has just one bad argument, so each throw has a single possible cause.
    // Named objects are needed because the request is passed by address.
    const Bytes empty;
    const Bytes request{0x22};
    const UdsSessionConfig config = shortConfig();
    HxTest::LogCapture log;
    EXPECT_THROW(Transaction(&config, peer.sendFunction(), peer.receiveFunction(), &empty), std::invalid_argument);
    EXPECT_THROW(Transaction(&config, {}, peer.receiveFunction(), &request), std::invalid_argument);
    EXPECT_TRUE(log.contains("[VCI-UDS-TP] Invalid arguments for Transaction constructor.", 3));
}

TEST(Transaction, AbortEndsLongWaitsWithin20Ms) {
    struct Case { const char* name; ScriptedPeer::Script script; Bytes request; };
    // Both waits are still running 20 ms after the first frame: one for the answer after a pending
    // response, the other for the 127 ms between the two CFs of a 20-byte request.
    const std::vector<Case> cases = {
        {"pending wait", [](const SentFrame&, ScriptedPeer& p) { p.reply(kResponseId, {0x03, 0x7F, 0x22, 0x78}); },
         {0x22, 0xF1, 0x90}},
        {"STmin 0x80", receivingEcu({{0x30, 0, 0x80}}, 0, 20), pattern(20, 0x2E)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UdsSessionConfig config = shortConfig();
        // Makes the wait after the pending answer far longer than the test, so that only the abort
        // can end it in time.
        config.N_Ar = 10000;
        ScriptedPeer peer(c.script);
        Transaction transaction(&config, peer.sendFunction(), peer.receiveFunction(), &c.request);
        std::atomic<bool> started{false};
        Clock::time_point abortAt;
        std::thread aborter([&] {
            // Waiting for the first sent frame ensures that run() is under way; the 20 ms then
            // give the ECU's reply time to arrive and the long wait time to begin.
            while (peer.sent().empty())
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            abortAt = Clock::now();
            transaction.abort();
        });
        const TransactionResult result = transaction.run();
        // Taken before join() so that the thread's own end is not measured. abortAt is read only
        // after join(), which makes the other thread's write visible.
        const auto ended = Clock::now();
        aborter.join();
        EXPECT_EQ(result.resultCode, -16073);
        EXPECT_LT(ended - abortAt, std::chrono::milliseconds(20));
    }
}

// Damaged frames from the ECU's identifier in every state: the transaction
// ends with a code and never crashes.
TEST(Transaction, SeededDamagedAnswersEndWithACode) {
    // The fixed seed yields the same series of numbers on each run; how many are drawn depends on
    // the frames the transaction sends.
    std::mt19937 random(15);
    HxTest::LogCapture quiet;
    UdsSessionConfig config = shortConfig();
    config.N_As = config.N_Ar = config.N_Bs = config.N_Cr = 5;
    for (int round = 0; round < 100; ++round) {
        ScriptedPeer peer([&](const SentFrame&, ScriptedPeer& p) {
            // Zero to five replies of 1 to 8 bytes. No frame is empty, so frame[0] exists.
            for (int i = int(random() % 6); i > 0; --i) {
                Bytes frame(1 + random() % 8);
                for (auto& byte : frame)
                    byte = uint8_t(random());
                // About half of the frames get a type nibble of 0 to 3, so that they pass as SF,
                // FF, CF or Flow Control and reach the later states, where purely random bytes
                // would seldom lead.
                if (random() % 2)
                    frame[0] = uint8_t((random() % 4) << 4 | (frame[0] & 0x0F));
                p.reply(kResponseId, frame);
            }
        });
        // Odd rounds send a Single Frame, even ones an FF with up to two CFs (6 + 7 + 2 bytes), so
        // both directions of a transfer meet damaged input.
        const Bytes request = round % 2 ? Bytes{0x22, 0xF1, 0x90} : pattern(15, 0x2E);
        const TransactionResult result = runTransaction(config, peer, request);
        EXPECT_TRUE(result.resultCode == 0 || result.resultCode < 0);
    }
}
