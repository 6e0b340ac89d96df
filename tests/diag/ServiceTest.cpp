/*
 * These tests drive the UDS service over a scripted peer and check the frames it sends, the
 * answers it returns and what it logs. They cover physical and functional requests, suppressed
 * requests whose answers still arrive later, keep-alive, abort and destruction. Much of this is
 * timing across threads, so the tests poll with a deadline or allow some slack instead of
 * expecting exact moments. The peer is declared before the service in each test, because the
 * service's link refers to it until the service is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "HxTestSupport.h"
#include "ScriptedPeer.h"
#include "diag/uds/Service.h"
#include "diag/uds/UdsResultCodes.h"

using namespace vci::uds;
using namespace DiagTest;

namespace {

constexpr uint32_t kRequestId = 0x7E0;
constexpr uint32_t kResponseId = 0x7E8;

// Timeouts are short so that a missing answer costs little time, and they are set after the
// defaults so that they hold. Keep-alive is off at interval 0; tests that need it or longer waits
// change their own copy.
UdsSessionConfig serviceConfig() {
    UdsSessionConfig config;
    config.deviceIndex = 0;
    config.channelIndex = 0;
    config.request_id = kRequestId;
    config.response_id = kResponseId;
    setDefaultSessionConfig(config);
    config.N_As = 50;
    config.N_Ar = 40;
    config.N_Bs = 50;
    config.N_Cr = 50;
    config.testerPresentInterval = 0;
    return config;
}

// The peer is held by reference and must outlive the returned service.
std::unique_ptr<Service> makeService(ScriptedPeer& peer, const UdsSessionConfig& config = serviceConfig()) {
    return std::make_unique<Service>(config, std::make_unique<ScriptedLink>(peer));
}

// Single-frame payload of a sent classic frame.
Bytes payloadOf(const SentFrame& frame) {
    // A high nibble other than 0 marks a frame that is part of a longer message, or flow control.
    // It gives an empty payload, which matches no request in the scripts.
    if (frame.data.empty() || (frame.data[0] & 0xF0) != 0)
        return {};
    // The length nibble cuts off padding: 02 3E 80 followed by filler gives 3E 80. The minimum
    // keeps a length larger than the frame from reading past its end.
    return Bytes(frame.data.begin() + 1, frame.data.begin() + 1 + std::min<size_t>(frame.data[0] & 0x0F, frame.data.size() - 1));
}

// Counts the TesterPresent form with the suppress bit, on whatever id it was sent.
int countTesterPresent(const std::vector<SentFrame>& sent) {
    int count = 0;
    for (const SentFrame& frame : sent)
        count += payloadOf(frame) == Bytes{0x3E, 0x80} ? 1 : 0;
    return count;
}

} // namespace

TEST(Service, ConstructionFailures) {
    HxTest::LogCapture log;
    UdsSessionConfig bad = serviceConfig();
    // A request id of 0 must be refused by validation, before the link is used.
    bad.request_id = 0;
    ScriptedPeer peer;
    try {
        makeService(peer, bad);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "[VCI-UDS-SVC] Context validation failed");
    }
    UdsSessionConfig notOpen = serviceConfig();
    // No device 7 is open here. This constructor takes no link and looks for the device itself, so
    // the failure comes from there and surfaces as a runtime_error.
    notOpen.deviceIndex = 7;
    try {
        Service service(notOpen);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to get VCI device handle.");
    }
    EXPECT_TRUE(log.contains("[VCI-UDS-COMM] Failed to get VCI device handle for device index 7.", 3));
    EXPECT_TRUE(log.contains("[VCI-UDS-SVC] Failed to initialize Communicator: Failed to get VCI device handle.", 3));
}

TEST(Service, PhysicalRequestsAndStaleAnswersClearedBeforeEach) {
    // Only the read request is answered, so an answer to TesterPresent would have to be a
    // leftover.
    ScriptedPeer peer([](const SentFrame& frame, ScriptedPeer& p) {
        if (payloadOf(frame) == Bytes{0x22, 0xF1, 0x90})
            p.reply(kResponseId, {0x03, 0x7F, 0x22, 0x31}, 1);
    });
    auto service = makeService(peer);
    // This frame is due at once and fits the coming request. If it were kept, the service would
    // take it for "response pending" and change to the longer wait.
    peer.reply(kResponseId, {0x03, 0x7F, 0x22, 0x78}); // left over from before: cleared
    std::vector<uint8_t> response{1, 2, 3};
    EXPECT_EQ(service->sendPhysicalRequest({0x22, 0xF1, 0x90}, &response), -15866);
    EXPECT_EQ(response, (Bytes{0x7F, 0x22, 0x31}));
    // The suppress bit makes silence a success, and the buffer must not keep the previous answer.
    EXPECT_EQ(service->sendPhysicalRequest({0x3E, 0x80}, &response), 0);
    EXPECT_TRUE(response.empty());
    // An empty physical request throws, whereas the functional call reports the same mistake by
    // its return code.
    EXPECT_THROW(service->sendPhysicalRequest({}, &response), std::invalid_argument);
}

// With the suppress bit set an ECU still answers "pending" and then its
// final answer, busy until then (7F xx 21); it still sends negative answers.
TEST(Service, WhatAnEcuStillSaysToASuppressedRequest) {
    // The script runs on whichever thread sends the frame, hence the atomic.
    std::atomic<int64_t> busyUntil{0};
    auto now = [] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count(); };
    ScriptedPeer peer([&](const SentFrame& frame, ScriptedPeer& p) {
        const Bytes request = payloadOf(frame);
        if (request == Bytes{0x10, 0x83}) {
            // Each delay counts from the previous frame's due time, so the frames come after about
            // 1, 21 and 31 ms. The final answer thus falls just after the busy time of 30 ms.
            busyUntil = now() + 30;
            p.reply(kResponseId, {0x03, 0x7F, 0x10, 0x78}, 1);
            p.reply(kResponseId, {0x03, 0x7F, 0x10, 0x78}, 20);
            p.reply(kResponseId, {0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}, 10);
        } else if (request == Bytes{0x11, 0x81}) {
            p.reply(kResponseId, {0x03, 0x7F, 0x11, 0x22}, 1);
        } else if (!request.empty()) {
            // A request sent too early gets 7F 22 21 and fails the test, which shows whether the
            // service really waited.
            if (now() < busyUntil)
                p.reply(kResponseId, {0x03, 0x7F, request[0], 0x21});
            else
                p.reply(kResponseId, {0x04, 0x62, 0xF1, 0x90, 0x01});
        }
    });
    UdsSessionConfig config = serviceConfig();
    config.N_As = 200; // P2: the ECU's time to say "pending"
    config.N_Ar = 200;
    auto service = makeService(peer, config);
    HxTest::LogCapture log;
    std::vector<uint8_t> response{1};
    EXPECT_EQ(service->sendPhysicalRequest({0x10, 0x83}, &response), 0);
    EXPECT_TRUE(response.empty()) << "the suppressed request itself returns at once";
    EXPECT_EQ(service->sendPhysicalRequest({0x22, 0xF1, 0x90}, &response), 0) << "waited for the final answer";
    EXPECT_EQ(response, (Bytes{0x62, 0xF1, 0x90, 0x01}));
    EXPECT_TRUE(log.contains("Response pending to suppressed service 0x10 (count 2)", 1));
    EXPECT_TRUE(log.contains("Final answer to suppressed service 0x10 received.", 1));

    // The refusal does not change the result of the suppressed request, which has already returned
    // 0. It shows up only in the log, checked after the next request.
    EXPECT_EQ(service->sendPhysicalRequest({0x11, 0x81}, &response), 0);
    EXPECT_EQ(service->sendPhysicalRequest({0x22, 0xF1, 0x90}, &response), 0);
    EXPECT_TRUE(log.contains("Suppressed service 0x11 was answered with negative response 0x22.", 2));
}

// After a suppressed request the service listens for "response pending" as
// long as the ECU announced in its last positive session answer (its P2
// plus the network's delay), physical, functional or the final answer to a
// suppressed request; another ECU's session answer tells nothing of ours.
// A reset the ECU did not refuse puts it back in its default session, whose
// P2 it has not announced: the configured timeout holds again.
TEST(Service, ListensForAPendingAnswerAsLongAsItsEcuAnnounced) {
    ScriptedPeer peer([](const SentFrame& frame, ScriptedPeer& p) {
        const Bytes request = payloadOf(frame);
        // 0x7DF is the functional address, to which two ECUs reply; our own is the one on 0x7E8.
        if (frame.id == 0x7DF) {
            if (request == Bytes{0x10, 0x03}) {
                // The two bytes after the session number are P2 in milliseconds, high byte first:
                // 00 14 is 20 and, further down, 0F A0 is 4000.
                p.reply(kResponseId, {0x06, 0x50, 0x03, 0x00, 0x14, 0x01, 0xF4}, 1); // 20 ms
                p.reply(0x7E9, {0x06, 0x50, 0x03, 0x00, 0x0A, 0x01, 0xF4}, 5);       // another ECU's 10 ms
            } else if (request == Bytes{0x11, 0x01}) {
                p.reply(0x7E9, {0x03, 0x7F, 0x11, 0x22}, 1); // another ECU refuses
                p.reply(kResponseId, {0x02, 0x51, 0x01}, 5);
            }
        } else if (request == Bytes{0x11, 0x01}) {
            p.reply(kResponseId, {0x02, 0x51, 0x01}, 1);
        } else if (request == Bytes{0x11, 0x02}) {
            p.reply(kResponseId, {0x03, 0x7F, 0x11, 0x22}, 1); // refused: no reset
        } else if (request == Bytes{0x10, 0x03}) {
            p.reply(kResponseId, {0x06, 0x50, 0x03, 0x00, 0x28, 0x01, 0xF4}, 1); // 40 ms
        } else if (request == Bytes{0x10, 0x01}) {
            p.reply(kResponseId, {0x02, 0x50, 0x01}, 1); // no timing
        } else if (request == Bytes{0x10, 0x02}) {
            p.reply(kResponseId, {0x06, 0x50, 0x02, 0x0F, 0xA0, 0x01, 0xF4}, 1); // 4000 ms
        } else if (request == Bytes{0x10, 0x83}) {
            p.reply(kResponseId, {0x03, 0x7F, 0x10, 0x78}, 1);
            p.reply(kResponseId, {0x06, 0x50, 0x03, 0x00, 0x1E, 0x01, 0xF4}, 10); // 30 ms
        } else if (request == Bytes{0x22, 0xF1, 0x90}) {
            p.reply(kResponseId, {0x04, 0x62, 0xF1, 0x90, 0x01}, 1);
        }
    });
    UdsSessionConfig config = serviceConfig();
    // This is the configured response timeout, the 300ms of the log lines below. It applies while
    // no P2 is known and caps the window when one is.
    config.N_As = 300;
    config.N_Ar = 100;
    auto service = makeService(peer, config);
    HxTest::LogCapture log;
    std::vector<uint8_t> response;
    const auto physical = [&](Bytes request) { EXPECT_EQ(service->sendPhysicalRequest(request, &response), 0); };
    // Both ECUs' answers are read here, so none is left for a later step. An ASSERT leaves only
    // this lambda, not the test.
    const auto functional = [&](Bytes request) {
        ASSERT_EQ(service->sendFunctionalRequest(request), 0);
        std::vector<UdsFunctionalResponse> out;
        // The count goes in as the number wanted and comes back as the number delivered.
        uint32_t count = 2;
        ASSERT_EQ(service->readFunctionalResponses(&out, &count, 2000), 0);
        EXPECT_EQ(count, 2u);
    };
    // The window the service chose for the next suppressed TesterPresent.
    const auto windowForTesterPresent = [&] {
        // Clearing first leaves only lines of this round. A preceding suppressed 0x10 or 0x11 may
        // still be waited for during it, which is why the search names service 0x3e.
        log.clear();
        physical({0x3E, 0x80});
        physical({0x22, 0xF1, 0x90});
        for (const auto& line : log.lines())
            if (line.second.find("to suppressed service 0x3e (") != std::string::npos)
                return line.second;
        return std::string("no listening logged");
    };
    // The steps run in order on one service and build on each other, so moving one changes what
    // later ones expect. An announced 40 ms gives a window of 40 + 50 = 90 ms, which still holds
    // after the session answer without timing and the refused reset. With 4000 ms the sum of 4050
    // exceeds the response timeout, and 300 is used.
    struct Step {
        const char* name;
        std::function<void()> before;
        const char* window;
    } steps[] = {
        {"nothing announced yet", [] {}, "up to 300ms for a response pending to suppressed service 0x3e (the configured "
                                         "response timeout: the ECU has announced no P2)."},
        {"a physical session answer", [&] { physical({0x10, 0x03}); },
         "up to 90ms for a response pending to suppressed service 0x3e (the ECU's P2 of 40ms and 50ms for the network)."},
        {"a session answer without timing keeps it", [&] { physical({0x10, 0x01}); }, "up to 90ms"},
        {"a refused reset keeps it",
         [&] { EXPECT_EQ(service->sendPhysicalRequest({0x11, 0x02}, &response), -15866); }, "up to 90ms"},
        {"a reset forgets it", [&] { physical({0x11, 0x01}); }, "the ECU has announced no P2"},
        {"our ECU's functional answer, not the other's", [&] { functional({0x10, 0x03}); }, "P2 of 20ms"},
        {"our ECU's functional reset, whatever the other says", [&] { functional({0x11, 0x01}); },
         "the ECU has announced no P2"},
        {"the final answer to a suppressed session request", [&] { physical({0x10, 0x83}); }, "P2 of 30ms"},
        {"a suppressed reset forgets it", [&] { physical({0x11, 0x81}); }, "the ECU has announced no P2"},
        {"a session answer after a reset", [&] { physical({0x10, 0x03}); }, "P2 of 40ms"},
        {"never beyond the response timeout", [&] { physical({0x10, 0x02}); },
         "up to 300ms for a response pending to suppressed service 0x3e (the configured response timeout, shorter "
         "than the ECU's P2 of 4000ms and 50ms for the network)."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        const std::string line = windowForTesterPresent();
        EXPECT_NE(line.find(step.window), std::string::npos) << line;
    }
    // The last step left the P2 of 4000 ms in force, so this reset has something to forget and
    // must say so.
    log.clear();
    physical({0x11, 0x01});
    EXPECT_TRUE(log.contains("[VCI-UDS-SVC] ECU 0x7e8 was reset: its P2 of 4000ms no longer holds, the configured "
                             "response timeout does until its next session answer.",
                             1));
    physical({0x10, 0x03});
    EXPECT_TRUE(log.contains("[VCI-UDS-SVC] ECU 0x7e8 announced a P2 of 40ms in session 0x03.", 1));
}

TEST(Service, FunctionalRequestsAndReading) {
    ScriptedPeer peer([](const SentFrame& frame, ScriptedPeer& p) {
        // Five ECUs, 0x7E8 to 0x7EC, answer 1 ms apart, because the peer chains the delays.
        if (frame.id == 0x7DF)
            for (uint32_t id = 0x7E8; id < 0x7ED; ++id)
                p.reply(id, {0x02, 0x7E, 0x00}, 1);
    });
    auto service = makeService(peer);
    std::vector<UdsFunctionalResponse> out{UdsFunctionalResponse()};
    uint32_t count = 0;
    // Asking for no responses is an error, and the output is emptied all the same.
    EXPECT_EQ(service->readFunctionalResponses(&out, &count, 0), -16068);
    EXPECT_TRUE(out.empty());
    count = 4;
    EXPECT_EQ(service->readFunctionalResponses(&out, &count, 0), -16166);
    EXPECT_EQ(count, 0u);
    const auto waitStart = Clock::now();
    // The failed call set count to 0, so it must be filled in again before the next one.
    count = 4;
    EXPECT_EQ(service->readFunctionalResponses(&out, &count, 30), -16166);
    EXPECT_GE(Clock::now() - waitStart, std::chrono::milliseconds(25)) << "waits (the queue's timed wait may end a little early)";

    EXPECT_EQ(service->sendFunctionalRequest({}), -16068);
    EXPECT_EQ(service->sendFunctionalRequest({0x3E, 0x00}), 0);
    // Two of the five answers are taken and three must stay queued. The next read has timeout 0,
    // so it succeeds only if they are already there.
    count = 2;
    ASSERT_EQ(service->readFunctionalResponses(&out, &count, 1000), 0) << "the window's answers come together";
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[0].sourceId, 0x7E8u);
    EXPECT_EQ(out[1].sourceId, 0x7E9u);
    count = 10;
    EXPECT_EQ(service->readFunctionalResponses(&out, &count, 0), 0);
    EXPECT_EQ(count, 3u);
    // The output is replaced, not appended to: the three left are 0x7EA, 0x7EB and 0x7EC, so index
    // 2 is the last of them.
    EXPECT_EQ(out[2].sourceId, 0x7ECu);
}

TEST(Service, FunctionalThreadEndsWhenIdleAndStartsAgain) {
    HxTest::LogCapture log;
    ScriptedPeer peer([](const SentFrame& frame, ScriptedPeer& p) {
        if (frame.id == 0x7DF)
            p.reply(0x7E8, {0x02, 0x7E, 0x00}, 1);
    });
    auto service = makeService(peer);
    // The short idle time is set before the first request, whose thread is to end by it.
    service->setFunctionalIdleTimeout(std::chrono::milliseconds(20));
    ASSERT_EQ(service->sendFunctionalRequest({0x3E, 0x00}), 0);
    std::vector<UdsFunctionalResponse> out;
    uint32_t count = 1;
    ASSERT_EQ(service->readFunctionalResponses(&out, &count, 1000), 0);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Polling up to a deadline lets the test go on as soon as the thread ends, without hanging if
    // it never does.
    while (service->functionalThreadRunning() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(service->functionalThreadRunning());
    EXPECT_TRUE(log.contains("Functional processing thread idle timeout"));
    ASSERT_EQ(service->sendFunctionalRequest({0x3E, 0x00}), 0);
    count = 1;
    EXPECT_EQ(service->readFunctionalResponses(&out, &count, 1000), 0) << "a new thread serves the next request";
}

TEST(Service, DestructionDuringAListeningWindowEndsItAndLogsLast) {
    HxTest::LogCapture log;
    ScriptedPeer peer;
    UdsSessionConfig config = serviceConfig();
    // The listening window would last 10 s, so a destructor that waited it out would miss the 500
    // ms limit below by far.
    config.N_Ar = 10000;
    auto service = makeService(peer, config);
    ASSERT_EQ(service->sendFunctionalRequest({0x3E, 0x00}), 0);
    // The request goes out on another thread. Destroying the service before the frame is sent
    // would not test an open window.
    while (peer.sent().empty())
        std::this_thread::yield();
    const auto start = Clock::now();
    service.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The closing line must be the last one: a line after it would mean that a thread was still at
    // work.
    EXPECT_NE(lines.back().second.find("[VCI-UDS-SVC] UDS Service destroyed."), std::string::npos);
}

TEST(Service, KeepAliveCadencePostponementAndIntervalZero) {
    ScriptedPeer peer([](const SentFrame& frame, ScriptedPeer& p) {
        if (payloadOf(frame) == Bytes{0x22, 0xF1, 0x90})
            p.reply(kResponseId, {0x03, 0x62, 0xF1, 0x90});
    });
    UdsSessionConfig config = serviceConfig();
    config.testerPresentInterval = 40;
    auto service = makeService(peer, config);
    service->startKeepAlive();
    service->startKeepAlive(); // one thread only
    const auto start = Clock::now();
    while (countTesterPresent(peer.sent()) < 3 && Clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(countTesterPresent(peer.sent()), 3);
    const auto sent = peer.sent();
    // Only TesterPresent frames have been sent so far, so neighbours can be compared directly. The
    // limit of 30 ms leaves 10 ms of slack below the interval of 40.
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent[i].at - sent[i - 1].at, std::chrono::milliseconds(30)) << "keep-alive never faster than its interval";
    // The first message also waits one interval, so three of them need about 3 * 40 = 120 ms, less
    // 15 of slack.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3 * 40 - 15));
    // No testerPresentId is chosen in this test, and the messages go to the physical request id.
    EXPECT_EQ(sent[0].id, kRequestId);

    // A physical request postpones the next TesterPresent by one interval.
    std::vector<uint8_t> response;
    ASSERT_EQ(service->sendPhysicalRequest({0x22, 0xF1, 0x90}, &response), 0);
    const auto requestAt = peer.sent().back().at;
    const size_t before = peer.sent().size();
    // The request is the newest frame so far, so the next one to appear is the postponed
    // TesterPresent.
    while (peer.sent().size() == before && Clock::now() - requestAt < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(peer.sent().size(), before);
    EXPECT_GE(peer.sent().back().at - requestAt, std::chrono::milliseconds(30));
    service->stopKeepAlive();
    service->stopKeepAlive();

    // Interval 0: the thread ends at once and sends nothing.
    ScriptedPeer quiet;
    UdsSessionConfig off = serviceConfig();
    off.testerPresentInterval = 0;
    off.testerPresentId = 0x7DF;
    auto silent = makeService(quiet, off);
    silent->startKeepAlive();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(quiet.sent().empty());
}

TEST(Service, FailedTesterPresentBacksOffWithFewWarnings) {
    HxTest::LogCapture log;
    ScriptedPeer peer;
    // The peer records a frame before it reports the failure, so failed attempts can be counted
    // too.
    peer.failSends();
    UdsSessionConfig config = serviceConfig();
    config.testerPresentInterval = 10;
    config.testerPresentId = 0x7DF;
    auto service = makeService(peer, config);
    service->startKeepAlive();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    service->stopKeepAlive();
    const auto sent = peer.sent();
    EXPECT_GE(sent.size(), 2u);
    // 100 ms at an interval of 10 allow about ten attempts. The upper limit leaves room for a late
    // stop, the lower one for a slow machine.
    EXPECT_LE(sent.size(), 15u) << "a retry every interval at most, no busy loop";
    EXPECT_EQ(sent[0].id, 0x7DFu);
    // At most two warnings may come from all these failures, so the log is not flooded.
    EXPECT_LE(log.count(2), 2);
}

TEST(Service, AbortEndsAPendingWaitQuickly) {
    // Every frame is answered with "response pending" only, so the request goes into the long wait
    // of 10 s set below and never gets a final answer.
    ScriptedPeer peer([](const SentFrame&, ScriptedPeer& p) { p.reply(kResponseId, {0x03, 0x7F, 0x22, 0x78}); });
    UdsSessionConfig config = serviceConfig();
    config.N_Ar = 10000;
    auto service = makeService(peer, config);
    // Written by the aborter before it calls abort and read only after the join, so it needs no
    // lock.
    Clock::time_point abortAt;
    std::thread aborter([&] {
        while (peer.sent().empty())
            std::this_thread::yield();
        // The pause gives the service time to take the pending answer, so that the abort meets the
        // long wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        abortAt = Clock::now();
        service->abort();
    });
    std::vector<uint8_t> response;
    EXPECT_EQ(service->sendPhysicalRequest({0x22, 0xF1, 0x90}, &response), -16073);
    // Taken before the join, so that the time the aborter needs to finish is not counted.
    const auto ended = Clock::now();
    aborter.join();
    EXPECT_LT(ended - abortAt, std::chrono::milliseconds(20));
}
