/*
 * Checks the simulated ECU's ISO-TP transport frame by frame, with the test in the role of the
 * tester. A Fixture puts one node on a running captured bus; the test injects hand-made frames on
 * 0x7E0 and then waits for a total of sent frames or for an event text. That total runs on from
 * the start of the Fixture, so the counts and frame indices in a test build on all its earlier
 * steps. Parameters of a node already on the bus are changed through runOnBusThread.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "EcuTestBus.h"

using EcuSim::Answer;
using EcuSim::BusFrame;
using EcuSim::EcuNode;
using EcuSim::EcuRequest;
using EcuSim::IsoTpParameters;
using EcuSimTest::CapturedBus;
using Bytes = std::vector<uint8_t>;

namespace {

// Answers "SID+0x40" followed by the request's bytes and then, when the
// request is 0x31 N N, a counting pattern up to N N bytes in all.
Answer echoHandler(const EcuRequest& r) {
    // For the request 31 00 28 the answer starts 71 00 28 and goes on with 3, 4, 5 up to 40 bytes.
    // Each filler byte equals its own index, modulo 256, so a lost or swapped segment shows in the
    // data.
    Bytes response{uint8_t(r.data[0] + 0x40)};
    response.insert(response.end(), r.data.begin() + 1, r.data.end());
    if (r.data[0] == 0x31 && r.data.size() >= 3) {
        const size_t total = size_t(r.data[1]) << 8 | r.data[2];
        while (response.size() < total)
            response.push_back(uint8_t(response.size()));
    }
    return Answer::positive(response);
}

// The bus starts in its own constructor, so the node joins a bus that is already running.
struct Fixture {
    explicit Fixture(IsoTpParameters p = {}, EcuSim::RequestHandler handler = echoHandler) {
        node = std::make_shared<EcuNode>("ecu", p, std::move(handler));
        bus.bus.addNode(node);
    }
    CapturedBus bus;
    std::shared_ptr<EcuNode> node;
    std::vector<EcuRequest> seen;
};

Bytes frameBytes(const BusFrame& f) { return f.data; }

// Values count up from first and wrap after 255.
Bytes pattern(size_t size, uint8_t first) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

} // namespace

TEST(EcuTransport, SingleFramesClassicAndFd) {
    struct Case {
        const char* name;
        bool fd;
        bool padding;
        Bytes request;
        Bytes expected; // first frame of the answer
    } cases[] = {
        {"classic padded", false, true, {0x02, 0x10, 0x03}, {0x02, 0x50, 0x03, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
        {"classic unpadded", false, false, {0x02, 0x10, 0x03}, {0x02, 0x50, 0x03}},
        {"FD short", true, false, {0x02, 0x10, 0x03}, {0x02, 0x50, 0x03}},
    };
    for (const Case& c : cases) {
        IsoTpParameters p;
        p.fd = c.fd;
        p.txDl = c.fd ? 64 : 8;
        p.padding = c.padding;
        Fixture f(p);
        // The tester's frame carries no FD flag even in the FD case; the format of the answer
        // follows the node's own setting.
        f.bus.tester(0x7E0, c.request);
        ASSERT_TRUE(f.bus.waitFrames(1)) << c.name;
        EXPECT_EQ(frameBytes(f.bus.frames()[0]), c.expected) << c.name;
        EXPECT_EQ(f.bus.frames()[0].id, 0x7E8u);
        EXPECT_EQ(f.bus.frames()[0].fd(), c.fd) << c.name;
    }

    // CAN FD: a 20-byte request as an escape SF, a 40-byte answer as an escape
    // SF in a 48-byte frame padded with the pad byte.
    IsoTpParameters p;
    p.fd = true;
    p.txDl = 64;
    Fixture f(p);
    // An escape Single Frame has 0 in the first byte and the length in the second. Two header
    // bytes and 20 of data make 22, filled up to 24, the next length CAN FD has. The data asks
    // echoHandler for 40 bytes, so the answer needs 42 and travels in 48.
    Bytes request{0x00, 20, 0x31, 0x00, 40};
    request.resize(22, 0x11);
    request.resize(24, 0xCC);
    f.bus.tester(0x7E0, request, EcuSim::kFlagFd);
    ASSERT_TRUE(f.bus.waitFrames(1));
    const Bytes answer = f.bus.frames()[0].data;
    ASSERT_EQ(answer.size(), 48u);
    EXPECT_EQ(answer[0], 0x00);
    EXPECT_EQ(answer[1], 40);
    EXPECT_EQ(answer[2], 0x71);
    EXPECT_EQ(answer[47], 0xCC);
    EXPECT_TRUE(f.bus.bus.events().empty());
}

TEST(EcuTransport, MalformedTesterFramesAreIgnoredWithAReason) {
    struct Case {
        const char* name;
        Bytes frame;
        const char* event;
    } cases[] = {
        {"escape SF in a classic frame", {0x00, 0x03, 0x22, 0xF1, 0x90, 0, 0, 0}, "SF with length 0"},
        {"SF longer than its frame", {0x05, 0x22, 0xF1}, "does not fit"},
        {"FF below the minimum", {0x10, 0x07, 1, 2, 3, 4, 5, 6}, "FF_DL 7 below 8"},
        {"short FF", {0x10, 0x20, 1, 2}, "FF in a frame of 4 bytes"},
        {"escape FF under 4096", {0x10, 0x00, 0x00, 0x00, 0x0F, 0xFF, 1, 2}, "escape FF for 4095"},
        {"CF without reception", {0x21, 1, 2, 3, 4, 5, 6, 7}, "CF without a reception"},
        {"FC while not sending", {0x30, 0, 0}, "FC while not waiting"},
    };
    // A new Fixture for each case keeps receptions and events of one case out of the next. Waiting
    // for the event first means the frame has been handled by the time the count of 0 is checked,
    // so neither an answer nor a Flow Control went out.
    for (const Case& c : cases) {
        Fixture f;
        f.bus.tester(0x7E0, c.frame);
        EXPECT_TRUE(f.bus.waitEvent(c.event)) << c.name;
        EXPECT_EQ(f.bus.count(), 0u) << c.name;
    }
}

TEST(EcuTransport, SegmentedRequestUnderOurFlowControl) {
    IsoTpParameters p;
    p.blockSize = 2;
    p.stMin = 0x05;
    // Makes the node send two Flow Control WAIT frames (0x31) before the one that lets the tester
    // continue (0x30).
    p.waitFrames = 2;
    p.waitIntervalMs = 5;
    // Declared ahead of the Fixture, so it is still alive when the Fixture's destructor stops the
    // bus whose handler writes to it.
    std::vector<Bytes> requests;
    Fixture f(p, [&](const EcuRequest& r) {
        requests.push_back(r.data);
        return Answer::positive({0x6E, 0xF1, 0x90});
    });
    const Bytes message = pattern(30, 0x2E); // 2E 2F 30 ...
    // The First Frame carries 6 of the 30 bytes. The remaining 24 take four Consecutive Frames,
    // the last with 3 bytes and 4 of padding.
    f.bus.tester(0x7E0, {0x10, 30, message[0], message[1], message[2], message[3], message[4], message[5]});
    ASSERT_TRUE(f.bus.waitFrames(3));
    EXPECT_EQ(f.bus.frames()[0].data, (Bytes{0x31, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}));
    EXPECT_EQ(f.bus.frames()[1].data, (Bytes{0x31, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}));
    EXPECT_EQ(f.bus.frames()[2].data, (Bytes{0x30, 2, 0x05, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}));
    auto cf = [&](uint8_t sn, size_t from) {
        Bytes b{uint8_t(0x20 | sn)};
        for (size_t i = from; i < from + 7; ++i)
            b.push_back(i < message.size() ? message[i] : 0xCC);
        f.bus.tester(0x7E0, b);
    };
    cf(1, 6);
    cf(2, 13);
    ASSERT_TRUE(f.bus.waitFrames(4)) << "a new FC after every block";
    // This frame is 0x30 straight away: the WAIT frames come only before the first block.
    EXPECT_EQ(f.bus.frames()[3].data[0], 0x30);
    cf(3, 20);
    cf(4, 27);
    // The fifth frame is the answer, not another Flow Control, because the message is complete.
    // The handler has returned by then, so its record can be read.
    ASSERT_TRUE(f.bus.waitFrames(5));
    ASSERT_EQ(requests.size(), 1u);
    // Equal length shows that the padding of the last frame was cut off by the length given in the
    // First Frame.
    EXPECT_EQ(requests[0], message);
    EXPECT_EQ(f.bus.frames()[4].data[1], 0x6E);
}

TEST(EcuTransport, ReceptionFaults) {
    {
        IsoTpParameters p;
        p.maxReceiveLength = 100;
        Fixture f(p);
        f.bus.tester(0x7E0, {0x10, 101, 1, 2, 3, 4, 5, 6});
        ASSERT_TRUE(f.bus.waitFrames(1));
        EXPECT_EQ(f.bus.frames()[0].data[0], 0x32) << "FC.OVFLW for a request too long";
    }
    {
        Fixture f;
        f.bus.tester(0x7E0, {0x10, 20, 1, 2, 3, 4, 5, 6});
        // The Flow Control shows that the reception is open; only then does a wrong sequence
        // number have something to break.
        ASSERT_TRUE(f.bus.waitFrames(1));
        f.bus.tester(0x7E0, {0x22, 1, 2, 3, 4, 5, 6, 7});
        EXPECT_TRUE(f.bus.waitEvent("wrong SN 2 (expected 1)"));
    }
    {
        IsoTpParameters p;
        // No Consecutive Frame follows, so the reception ends by time-out with just the 6 bytes of
        // the First Frame.
        p.nCrMs = 20;
        Fixture f(p);
        f.bus.tester(0x7E0, {0x10, 20, 1, 2, 3, 4, 5, 6});
        EXPECT_TRUE(f.bus.waitEvent("N_Cr timeout after 6 of 20 bytes"));
    }
}

TEST(EcuTransport, SegmentedAnswerWaitsForTheTestersFlowControl) {
    Fixture f;
    // Ask for a 40-byte answer: FF with 6 bytes, then 5 CFs of 7 (34 left).
    f.bus.tester(0x7E0, {0x03, 0x31, 0x00, 40});
    ASSERT_TRUE(f.bus.waitFrames(1));
    EXPECT_EQ(f.bus.frames()[0].data, (Bytes{0x10, 40, 0x71, 0x00, 40, 3, 4, 5}));
    // A WAIT must not release any data; the next Flow Control does, and allows two frames, which
    // brings the total to 3.
    f.bus.tester(0x7E0, {0x31, 0, 0});
    f.bus.tester(0x7E0, {0x30, 2, 0x05}); // BS 2, STmin 5 ms
    ASSERT_TRUE(f.bus.waitFrames(3));
    // This wait is meant to run out: nothing more may come within 20 ms.
    EXPECT_FALSE(f.bus.waitFrames(4, 20)) << "waits for the next FC after a block";
    // Block size 0 lifts the limit, so the remaining three frames follow without another Flow
    // Control.
    f.bus.tester(0x7E0, {0x30, 0, 0xF3});
    ASSERT_TRUE(f.bus.waitFrames(6));
    const auto frames = f.bus.frames();
    const auto times = f.bus.arrivals();
    EXPECT_EQ(frames[1].data[0], 0x21);
    EXPECT_EQ(frames[2].data[0], 0x22);
    // Arrival times share their index with the frames. The first pair lies within the block sent
    // under STmin 5 ms, the second under the later Flow Control.
    EXPECT_GE(times[2] - times[1], std::chrono::milliseconds(5)) << "STmin 5 ms between CFs";
    EXPECT_GE(times[5] - times[4], std::chrono::microseconds(300)) << "STmin 0xF3 is 300 us";
    // Four frames of 7 leave 6 of the 34 bytes. They start at index 6 + 28 = 34, which is also
    // their value.
    EXPECT_EQ(frames[5].data, (Bytes{0x25, 34, 35, 36, 37, 38, 39, 0xCC}));

    f.bus.bus.runOnBusThread([&] { f.node->parameters().nBsMs = 30; });
    f.bus.tester(0x7E0, {0x03, 0x31, 0x00, 40});
    EXPECT_TRUE(f.bus.waitEvent("N_Bs timeout"));
    // Back to a long time limit, so that the refusal below arrives while the node is still
    // waiting.
    f.bus.bus.runOnBusThread([&] { f.node->parameters().nBsMs = 1000; });
    f.bus.tester(0x7E0, {0x03, 0x31, 0x00, 40});
    // Six frames from the first answer, the First Frame that timed out, and this new one.
    ASSERT_TRUE(f.bus.waitFrames(8));
    f.bus.tester(0x7E0, {0x32, 0, 0});
    EXPECT_TRUE(f.bus.waitEvent("tester answered FC.OVFLW"));
}

TEST(EcuTransport, FdFirstFrameEscapeAndLastFrameLength) {
    IsoTpParameters p;
    p.fd = true;
    p.txDl = 64;
    p.padding = false;
    Fixture f(p, [](const EcuRequest&) {
        Bytes response(5000);
        for (size_t i = 0; i < response.size(); ++i)
            response[i] = uint8_t(i);
        return Answer::positive(response);
    });
    f.bus.tester(0x7E0, {0x03, 0x22, 0xF1, 0x90}, EcuSim::kFlagFd);
    ASSERT_TRUE(f.bus.waitFrames(1));
    const Bytes ff = f.bus.frames()[0].data;
    ASSERT_EQ(ff.size(), 64u);
    // 5000 is above 4095, the most a 12-bit length can hold, so that field is 0 and a 32-bit
    // length follows: 0x1388. The six header bytes leave 58 for data.
    EXPECT_EQ((Bytes{ff.begin(), ff.begin() + 6}), (Bytes{0x10, 0x00, 0x00, 0x00, 0x13, 0x88}));
    f.bus.tester(0x7E0, {0x30, 0, 0}, EcuSim::kFlagFd);
    // 5000 - 58 = 4942 bytes in CFs of 63: 78 full ones and 28 bytes.
    ASSERT_TRUE(f.bus.waitFrames(80));
    const auto frames = f.bus.frames();
    EXPECT_EQ(frames[78].data.size(), 64u);
    EXPECT_EQ(frames[79].data.size(), 32u) << "29 bytes rounded up to the CAN FD length 32";
    // The sequence number wraps at 16: the 79th Consecutive Frame carries 15, so the byte is 0x2F.
    EXPECT_EQ(frames[79].data[0], 0x20 | (79 & 0x0F));
    EXPECT_EQ(frames[79].data[28], uint8_t(4999));
    // Filled although padding is off, because CAN FD has no frame length of 29.
    EXPECT_EQ(frames[79].data[29], 0xCC);
}

TEST(EcuTransport, AnswerShapes) {
    // Atomic because the handler counts on the bus side while the test reads. The handler returns
    // a copy of scripted, so a change made between two exchanges affects only the next request.
    std::atomic<int> calls{0};
    Answer scripted;
    Fixture f({}, [&](const EcuRequest&) {
        ++calls;
        return scripted;
    });
    // Four response-pending frames 5 ms apart, then the answer.
    scripted = Answer::positive({0x62, 0xF1, 0x90, 0x01});
    scripted.pendingCount = 4;
    scripted.pendingIntervalMs = 5;
    scripted.staleBefore = {{0x7E, 0x00}};
    scripted.rawBefore = {BusFrame{0x123, 0, {0x01}}};
    f.bus.tester(0x7E0, {0x03, 0x22, 0xF1, 0x90});
    // Seven frames: the raw one, the stale 7E, four pending ones and the answer.
    ASSERT_TRUE(f.bus.waitFrames(7));
    const auto frames = f.bus.frames();
    const auto times = f.bus.arrivals();
    EXPECT_EQ(frames[0].id, 0x123u);
    EXPECT_EQ(frames[1].data[1], 0x7E);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ((Bytes{frames[i].data.begin(), frames[i].data.begin() + 4}), (Bytes{0x03, 0x7F, 0x22, 0x78}));
    EXPECT_EQ(frames[6].data[1], 0x62);
    // From the first pending frame to the answer lie four intervals of 5 ms.
    EXPECT_GE(times[6] - times[2], std::chrono::milliseconds(20));

    // Wrong SN at the second CF; a transfer stopped after one CF.
    scripted = Answer::positive(pattern(30, 0x62));
    scripted.wrongSnAtCf = 2;
    f.bus.tester(0x7E0, {0x03, 0x22, 0xF1, 0x91});
    ASSERT_TRUE(f.bus.waitFrames(8));
    f.bus.tester(0x7E0, {0x30, 0, 0});
    // 30 bytes are one First Frame and four Consecutive Frames, so the total goes from 8 to 12.
    ASSERT_TRUE(f.bus.waitFrames(12));
    EXPECT_EQ(f.bus.frames()[8].data[0], 0x21);
    EXPECT_EQ(f.bus.frames()[9].data[0], 0x23) << "the second CF with a wrong SN";
    // The same scripted answer is used again, so the earlier fault has to be switched off first.
    scripted.wrongSnAtCf = 0;
    scripted.stopAfterCfs = 1;
    f.bus.tester(0x7E0, {0x03, 0x22, 0xF1, 0x92});
    ASSERT_TRUE(f.bus.waitFrames(13));
    f.bus.tester(0x7E0, {0x30, 0, 0});
    EXPECT_TRUE(f.bus.waitEvent("stopped after 1 CFs"));
    // 13 frames up to the new First Frame, plus the single Consecutive Frame.
    EXPECT_EQ(f.bus.count(), 14u);

    // No answer at all; functional requests only as Single Frames.
    scripted = Answer::none();
    f.bus.tester(0x7E0, {0x02, 0x3E, 0x00});
    f.bus.bus.runOnBusThread([&] { f.node->parameters().functionalIds = {0x7DF}; });
    f.bus.tester(0x7DF, {0x10, 20, 1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(f.bus.waitEvent("functional frame of PCI type 1 ignored"));
    // Three answered requests and the unanswered 3E 00; the functional First Frame never reaches
    // the handler.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(f.bus.count(), 14u);
}

TEST(EcuTransport, StMinValues) {
    using std::chrono::microseconds;
    // Up to 0x7F the value counts milliseconds, and 0xF1 to 0xF9 count steps of 100 microseconds.
    // The reserved values, 0x80 and 0xFA here, give the longest time, 127 ms.
    EXPECT_EQ(EcuSim::stMinDuration(0x00), microseconds(0));
    EXPECT_EQ(EcuSim::stMinDuration(0x7F), microseconds(127000));
    EXPECT_EQ(EcuSim::stMinDuration(0xF1), microseconds(100));
    EXPECT_EQ(EcuSim::stMinDuration(0xF9), microseconds(900));
    EXPECT_EQ(EcuSim::stMinDuration(0x80), microseconds(127000));
    EXPECT_EQ(EcuSim::stMinDuration(0xFA), microseconds(127000));
}
