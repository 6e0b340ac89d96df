// The UDS client against simulated ECUs behind the device simulator: every
// diagnostic frame crosses the real device link (device manager, device,
// channel, communicator) and the ECUs' transport is written apart from ours.

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "EcuBusPeer.h"
#include "SimFixture.h"
#include "diag/uds/Service.h"
#include "diag/uds/UdsResultCodes.h"
#include "vci/HxVciDeviceManager.h"

using EcuSim::EcuSpec;
using EcuSim::LoggedFrame;
using vci::uds::Service;
using Bytes = std::vector<uint8_t>;

namespace {

// Byte i is first + i cut to eight bits: counting(60, 0x40) is 0x40 to 0x7B, while counting(4093,
// 7) wraps after 0xFF. Rising values make a lost or swapped segment show up in the comparison.
Bytes counting(size_t size, uint8_t first = 0) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

// Takes the first part by value, so a header written in place or a shared constant can be passed
// and stays unchanged.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Seventeen bytes; behind 62 F1 90 they make a 20-byte answer. On classic CAN that is a First
// Frame with 6 bytes and two Consecutive Frames with 7 each, a count that several checks rely on.
const Bytes kVin = {'W', 'H', 'X', 'E', '2', 'E', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '1'};

// The baseline that the tests copy and then change. 0xF190 holds the VIN, and 0x0100 is the
// identifier the tests write to. Its 60 bytes make a 63-byte answer: a First Frame with 6 bytes,
// eight full Consecutive Frames and one last byte in a ninth.
EcuSpec defaultEcu(uint32_t requestId = 0x7E0, uint32_t responseId = 0x7E8) {
    EcuSpec e;
    e.name = "ecu" + std::to_string(responseId - 0x7E8);
    e.transport.requestId = requestId;
    e.transport.responseId = responseId;
    e.transport.functionalIds = {0x7DF};
    // Far above the tester's 400 and 500 ms, so that in the time-out cases the tester gives up
    // before the ECU does.
    e.transport.nBsMs = 2000;
    e.transport.nCrMs = 2000;
    e.server.dids[0xF190] = EcuSim::DataIdentifier{kVin, false, 0};
    e.server.dids[0x0100] = EcuSim::DataIdentifier{counting(60, 0x40), true, 0};
    return e;
}

// Builds the rule's answer by letting shape edit it in place. shape runs once, here, and must not
// be empty, since calling an empty std::function throws.
EcuSim::ScriptRule rule(Bytes request, std::function<void(EcuSim::Answer&)> shape, int count = -1) {
    EcuSim::ScriptRule r;
    r.request = std::move(request);
    r.count = count;
    shape(r.answer);
    return r;
}

// The tester frames (to the ECU) and the ECU frames, each with PCI type.
std::vector<LoggedFrame> framesOf(const std::vector<LoggedFrame>& log, uint32_t id, int pciType = -1) {
    // Log order is kept, so neighbours in the result can be compared by time. Frames without data
    // are dropped, as the type is read from the first byte; a negative pciType takes frames of
    // whatever type. With 3, both 0x30 and 0x31 match.
    std::vector<LoggedFrame> out;
    for (const LoggedFrame& f : log)
        if (f.frame.id == id && !f.frame.data.empty() && (pciType < 0 || (f.frame.data[0] >> 4) == pciType))
            out.push_back(f);
    return out;
}

// A test calls startBus once, builds a Service from session() and judges the traffic with
// settledLog(). Tests that run a table of cases call reconfigure() between them, which gives each
// case a fresh ECU without opening the device again.
class UdsEcuE2e : public SimFixture {
protected:
    // The channel can be opened only after the simulator runs and the ECUs are attached to it,
    // hence the order. The assertions end just this helper, not the calling test.
    void startBus(const std::vector<EcuSpec>& ecus, bool fd = false) {
        Layout layout;
        if (fd)
            layout.canTypes = {"CANFD", "CAN"};
        startSim(HxVciSim::Options(), layout);
        EcuSim::EcuScript script;
        script.ecus = ecus;
        m_peer = EcuSim::attachEcuScript(*m_sim, script, &m_servers);
        HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
        ASSERT_EQ(manager.openDevice(0), 0);
        ASSERT_EQ(manager.openChannel(0, 1, -1), 0);
    }

    // Gives the first ECU new transport settings and a fresh server, and
    // forgets the bus so far.
    void reconfigure(const EcuSpec& spec) {
        auto node = m_peer->bus().nodes().front();
        auto server = std::make_shared<EcuSim::UdsServer>(spec.server);
        // Reset, parameters and handler are swapped in one call on the bus thread, so that the
        // node does not meet a request with half of its new settings.
        m_peer->bus().runOnBusThread([&] {
            node->reset();
            node->parameters() = spec.transport;
            // The handler holds its own shared pointer, which keeps the server alive as long as
            // the node may call it.
            node->setHandler([server](const EcuSim::EcuRequest& r) { return server->handle(r); });
        });
        // Tests look at the ECU's state through m_servers, so the entry must name the server that
        // the node now uses.
        m_servers.front() = server;
        // Cleared after the swap, so that frame counts and events of the next case start from
        // nothing.
        m_peer->bus().log().clear();
        m_peer->bus().clearEvents();
    }

    // Gives a fresh configuration that a test may change before it builds its Service; changes
    // made to the copy afterwards are not what the tests rely on.
    static UdsSessionConfig session(bool fd = false) {
        UdsSessionConfig c;
        c.request_id = 0x7E0;
        c.response_id = 0x7E8;
        // Everything set below comes after this call, so that it stands whatever defaults the call
        // fills in.
        vci::uds::setDefaultSessionConfig(c);
        c.deviceIndex = 0;
        c.channelIndex = 0;
        c.can_type = fd ? 2 : 0;
        // Eight response identifiers, both ends included. 0x7F0 lies one past the end, which the
        // functional test uses for an ECU that must not be collected.
        c.funcResMin = 0x7E8;
        c.funcResMax = 0x7EF;
        // Short, yet with room for a loaded machine (CI runs the suite on
        // two cores): the time-out cases wait this long.
        c.N_As = 400; // P2
        c.N_Ar = 500; // P2*, functional window
        c.N_Bs = 500;
        c.N_Cr = 400;
        // Classic frames are filled up to 8 bytes with 0x55, which is why the expected tester
        // frames end in 55.
        c.padSize = fd ? 0 : 8;
        c.padByte = 0x55;
        c.testerPresentInterval = 0;
        return c;
    }

    // The tester's frames land in the log when the device has passed them
    // on; the ECU's as they leave. Waits until the bus is quiet.
    std::vector<LoggedFrame> settledLog() {
        // No log has this size, so the first pass sleeps and compares nothing real. Two equal
        // sizes about 10 ms apart count as quiet, and after 100 rounds, about a second, the log is
        // taken as it is. Traffic with longer pauses must be over before the call.
        size_t last = SIZE_MAX;
        for (int i = 0; i < 100; ++i) {
            const size_t now = m_peer->bus().log().size();
            if (now == last)
                break;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_peer->bus().log().frames();
    }

    // A member, so that it can use the fixture's state. Two tests run it, once with and once
    // without a session answer that tells the tester the ECU's P2.
    void expectSuppressedRequestsFinalAnswerWaitedFor(bool p2Announced);

    void TearDown() override {
        HxVciDeviceManager::getInstance().closeAllDevices();
        SimFixture::TearDown();
        m_peer.reset();
    }

    std::shared_ptr<EcuSim::EcuBusPeer> m_peer;
    // In the order of the specs given to startBus, so index 0 is the first ECU, the one that
    // reconfigure() replaces.
    std::vector<std::shared_ptr<EcuSim::UdsServer>> m_servers;
};

// What a transaction left behind, filled in after the bus has gone quiet, so that a check also
// sees frames that came after the call returned.
struct Outcome {
    int code = 0;
    Bytes response;
    std::vector<LoggedFrame> log;
    std::vector<std::string> events;
};

// One row of the table. ecu edits a fresh spec before the ECU is set up, and tester edits the
// configuration before the Service is built; either may be null to keep the defaults, and so may
// check.
struct TransactionCase {
    const char* name;
    std::function<void(EcuSpec&)> ecu;
    std::function<void(UdsSessionConfig&)> tester;
    Bytes request;
    int code;
    Bytes response; // checked when not empty
    std::function<void(const Outcome&)> check;
};

} // namespace

TEST_F(UdsEcuE2e, PhysicalTransactionsOnClassicCan) {
    startBus({defaultEcu()});
    const Bytes write63 = concat({0x2E, 0x01, 0x00}, counting(60, 0x80));
    // Twenty bytes are a First Frame with 6 and two Consecutive Frames with 7, which leaves
    // exactly one gap to measure.
    const Bytes write20 = concat({0x2E, 0x01, 0x00}, counting(17, 0x80));
    const Bytes read0100 = concat({0x62, 0x01, 0x00}, counting(60, 0x40));
    // The returned functions copy what they use, because they run long after the arguments of this
    // call are gone. The minimum gap is set below the nominal one, 4000 us for 5 ms and 100000 us
    // for 127 ms, and there is no upper limit, since a loaded machine may stretch it. With a
    // minimum of 0 the case checks that the transfer succeeds.
    auto stMinCase = [&](const char* name, uint8_t ecuStMin, uint8_t testerStMin, int minimumGapUs) {
        return TransactionCase{
            name, [=](EcuSpec& e) { e.transport.stMin = ecuStMin; }, [=](UdsSessionConfig& c) { c.stMin = testerStMin; },
            write20, 0, {0x6E, 0x01, 0x00}, [=](const Outcome& o) {
                const auto cfs = framesOf(o.log, 0x7E0, 2);
                ASSERT_EQ(cfs.size(), 2u);
                EXPECT_GE(int64_t(cfs[1].micros - cfs[0].micros), minimumGapUs) << "CF gap on the bus";
            }};
    };
    const std::vector<TransactionCase> cases = {
        {"single frames both ways", nullptr, nullptr, {0x10, 0x03}, 0, {0x50, 0x03, 0x00, 0x32, 0x01, 0xF4},
         [](const Outcome& o) {
             const auto request = framesOf(o.log, 0x7E0);
             ASSERT_EQ(request.size(), 1u);
             // 02 is a Single Frame with two bytes of payload; the rest is the padding from
             // session().
             EXPECT_EQ(request[0].frame.data, (Bytes{0x02, 0x10, 0x03, 0x55, 0x55, 0x55, 0x55, 0x55}));
         }},
        {"multi-frame answer under the tester's FC", nullptr, nullptr, {0x22, 0xF1, 0x90}, 0,
         concat({0x62, 0xF1, 0x90}, kVin),
         [](const Outcome& o) {
             const auto fc = framesOf(o.log, 0x7E0, 3);
             ASSERT_EQ(fc.size(), 1u);
             // Clear to send with block size 0 and STmin 0: the ECU may send the rest without
             // another Flow Control, so one frame is all there is.
             EXPECT_EQ(fc[0].frame.data, (Bytes{0x30, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55}));
         }},
        {"multi-frame request under ECU BS 2", [](EcuSpec& e) { e.transport.blockSize = 2; }, nullptr, write63, 0,
         {0x6E, 0x01, 0x00},
         [&](const Outcome& o) {
             // 63 bytes: FF with 6, nine CFs; a new FC after CFs 2, 4, 6 and 8.
             EXPECT_EQ(framesOf(o.log, 0x7E8, 3).size(), 5u);
             // After the First Frame's 6 bytes 57 remain: eight frames carry 56 of them and the
             // ninth carries the last one.
             EXPECT_EQ(framesOf(o.log, 0x7E0, 2).size(), 9u);
             EXPECT_EQ(o.events.size(), 0u) << "the ECU found nothing wrong with our frames";
         }},
        stMinCase("ECU STmin 0x05", 0x05, 0, 4000),
        stMinCase("ECU STmin 0xF3 (300 us)", 0xF3, 0, 0),
        stMinCase("ECU STmin 0x80 reserved: 127 ms", 0x80, 0, 100000),
        stMinCase("ECU STmin 0xFA reserved: 127 ms", 0xFA, 0, 100000),
        stMinCase("ECU STmin 0x00 takes the tester's 3 ms", 0x00, 3, 2000),
        {"FC.WAIT twice, then CTS",
         [](EcuSpec& e) {
             e.transport.waitFrames = 2;
             e.transport.waitIntervalMs = 20;
         },
         nullptr, write63, 0, {0x6E, 0x01, 0x00},
         [](const Outcome& o) {
             const auto fc = framesOf(o.log, 0x7E8, 3);
             // At least three, because further Flow Control frames may follow; only the first
             // three are judged. The low nibble is the flow status, 1 for wait and 0 for clear to
             // send.
             ASSERT_GE(fc.size(), 3u);
             EXPECT_EQ(fc[0].frame.data[0], 0x31);
             EXPECT_EQ(fc[1].frame.data[0], 0x31);
             EXPECT_EQ(fc[2].frame.data[0], 0x30);
         }},
        {"FC.OVFLW", [](EcuSpec& e) { e.transport.overflow = true; }, nullptr, write63, vci::uds::UDS_ERR_FC_OVERFLOW,
         {}, nullptr},
        {"4 x NRC 0x78, then the answer",
         [](EcuSpec& e) {
             e.server.rules.push_back(rule({0x22, 0xF1, 0x90}, [](EcuSim::Answer& a) {
                 a.pendingCount = 4;
                 a.pendingIntervalMs = 20;
             }));
         },
         nullptr, {0x22, 0xF1, 0x90}, 0, concat({0x62, 0xF1, 0x90}, kVin), nullptr},
        {"5 x NRC 0x78: too many",
         [](EcuSpec& e) {
             e.server.rules.push_back(rule({0x22, 0xF1, 0x90}, [](EcuSim::Answer& a) {
                 // Together with the case of four above, this pins the default limit: four pending
                 // answers are accepted and the fifth ends the request. The 20 ms spacing stays
                 // far below P2*, so that a time-out cannot be the cause.
                 a.pendingCount = 5;
                 a.pendingIntervalMs = 20;
             }));
         },
         nullptr, {0x22, 0xF1, 0x90}, vci::uds::UDS_ERR_TOO_MANY_NRC78, {}, nullptr},
        {"NRC 0x78, then silence: P2* time-out",
         [](EcuSpec& e) {
             e.server.rules.push_back(rule({0x22, 0xF1, 0x90}, [](EcuSim::Answer& a) {
                 // The one pending answer moves the tester from P2 to P2*, 500 ms here, and the
                 // delay of 5000 ms outlasts it. The case below has no pending answer and must
                 // therefore report P2 instead.
                 a.pendingCount = 1;
                 a.delayMs = 5000;
             }));
         },
         nullptr, {0x22, 0xF1, 0x90}, vci::uds::UDS_ERR_TIMEOUT_P2_STAR, {}, nullptr},
        {"no answer: P2 time-out",
         [](EcuSpec& e) {
             EcuSim::ScriptRule silent;
             // Just the service byte, though the request sent is 22 F1 90: the case relies on a
             // rule matching the start of a request.
             silent.request = {0x22};
             silent.noResponse = true;
             e.server.rules.push_back(silent);
         },
         nullptr, {0x22, 0xF1, 0x90}, vci::uds::UDS_ERR_TIMEOUT_P2, {}, nullptr},
        {"7F 22 31", nullptr, nullptr, {0x22, 0xF1, 0x99}, vci::uds::UDS_ERR_NEGATIVE_RESPONSE, {0x7F, 0x22, 0x31},
         nullptr},
        {"frames on other identifiers and a stale 7E 00 are ignored",
         [](EcuSpec& e) {
             e.server.rules.push_back(rule({0x22, 0xF1, 0x90}, [](EcuSim::Answer& a) {
                 // Both frames would pass for a short answer to this very request if the
                 // identifier were not looked at. The stale 7E 00 is refused for another reason:
                 // it answers service 0x3E, not 0x22.
                 a.rawBefore = {EcuSim::BusFrame{0x7E9, 0, {0x03, 0x62, 0xF1, 0x90}},
                                EcuSim::BusFrame{0x123, 0, {0x03, 0x62, 0xF1, 0x90}}};
                 a.staleBefore = {{0x7E, 0x00}};
             }));
         },
         nullptr, {0x22, 0xF1, 0x90}, 0, concat({0x62, 0xF1, 0x90}, kVin), nullptr},
        {"SN 1, 2, 4: wrong sequence",
         [](EcuSpec& e) {
             // The third Consecutive Frame carries 4 where 3 is due. The 63-byte answer is needed
             // here, as the VIN answer has just two Consecutive Frames.
             e.server.rules.push_back(rule({0x22, 0x01, 0x00}, [](EcuSim::Answer& a) { a.wrongSnAtCf = 3; }));
         },
         nullptr, {0x22, 0x01, 0x00}, vci::uds::UDS_ERR_WRONG_SEQUENCE, {}, nullptr},
        {"answer stops half-way: N_Cr time-out",
         [](EcuSpec& e) {
             // Four of nine Consecutive Frames arrive, 6 + 28 = 34 of the 63 bytes, and then the
             // tester's N_Cr of 400 ms has to run out.
             e.server.rules.push_back(rule({0x22, 0x01, 0x00}, [](EcuSim::Answer& a) { a.stopAfterCfs = 4; }));
         },
         nullptr, {0x22, 0x01, 0x00}, vci::uds::UDS_ERR_TIMEOUT_N_CR, {}, nullptr},
        {"long answer under tester BS 2", nullptr, [](UdsSessionConfig& c) { c.blockSize = 2; }, {0x22, 0x01, 0x00},
         0, read0100,
         [](const Outcome& o) {
             const auto fc = framesOf(o.log, 0x7E0, 3);
             // One after the First Frame and one after Consecutive Frames 2, 4, 6 and 8. The ninth
             // ends the message, so none follows it.
             ASSERT_EQ(fc.size(), 5u) << "an FC after every second CF while more follow";
             for (const auto& f : fc)
                 EXPECT_EQ(f.frame.data[1], 2);
             EXPECT_EQ(o.events.size(), 0u);
         }},
        {"4096 bytes refused on classic CAN", nullptr, nullptr, concat({0x2E, 0x01, 0x00}, Bytes(4093, 0x11)),
         vci::uds::UDS_ERR_PAYLOAD_TOO_LARGE, {}, [](const Outcome& o) { EXPECT_TRUE(o.log.empty()); }},
    };

    // The ECU is replaced before the Service is built, and the Service lives for one pass, so no
    // case inherits state from the one before. The log is read after the call has returned and the
    // bus is quiet, and the check runs last.
    for (const TransactionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EcuSpec spec = defaultEcu();
        if (c.ecu)
            c.ecu(spec);
        reconfigure(spec);
        UdsSessionConfig config = session();
        if (c.tester)
            c.tester(config);
        Service service(config);
        Outcome o;
        o.code = service.sendPhysicalRequest(c.request, &o.response);
        EXPECT_EQ(o.code, c.code);
        // An empty expectation means that the response is not judged, not that it must be empty.
        if (!c.response.empty())
            EXPECT_EQ(o.response, c.response);
        o.log = settledLog();
        o.events = m_peer->bus().events();
        if (c.check)
            c.check(o);
    }
}

TEST_F(UdsEcuE2e, CanFdEscapesAndLongAnswers) {
    EcuSpec spec = defaultEcu();
    // The FD variant sends frames of up to 64 bytes and is not padded, so frame sizes on the bus
    // follow from the payload.
    spec.transport.fd = true;
    spec.transport.bitRateSwitch = true;
    spec.transport.txDl = 64;
    spec.transport.padding = false;
    spec.server.rules.push_back(rule({0x22, 0xF1, 0xA0}, [](EcuSim::Answer& a) {
        a.response = concat({0x62, 0xF1, 0xA0}, counting(5000 - 3));
    }));
    startBus({spec}, true);
    const UdsSessionConfig config = session(true);
    Service service(config);

    Bytes response;
    const Bytes escapeSf = concat({0x2E, 0x01, 0x00}, counting(20, 1)); // 23 bytes
    ASSERT_EQ(service.sendPhysicalRequest(escapeSf, &response), 0);
    EXPECT_EQ(response, (Bytes{0x6E, 0x01, 0x00}));
    auto log = settledLog();
    auto toEcu = framesOf(log, 0x7E0);
    ASSERT_EQ(toEcu.size(), 1u);
    EXPECT_EQ(toEcu[0].frame.data[0], 0x00);
    // Bytes 00 17 are the escape form of a Single Frame: a zero nibble, then the length 23. With
    // these two bytes the frame needs 25, one more than the CAN FD length of 24, so the next
    // length, 32, is used.
    EXPECT_EQ(toEcu[0].frame.data[1], 23);
    EXPECT_EQ(toEcu[0].frame.data.size(), 32u) << "25 bytes on the smallest CAN FD length that holds them";
    EXPECT_TRUE(toEcu[0].frame.fd());
    EXPECT_EQ(m_servers[0]->dids().at(0x0100).data, counting(20, 1));

    // Clearing the frames leaves the recorded events alone, so the check at the end of the test
    // covers all three transfers.
    m_peer->bus().log().clear();
    // One byte more than the 4095 that a First Frame's 12-bit length can express.
    const Bytes escapeFf = concat({0x2E, 0x01, 0x00}, counting(4093, 7)); // 4096 bytes
    ASSERT_EQ(service.sendPhysicalRequest(escapeFf, &response), 0);
    log = settledLog();
    toEcu = framesOf(log, 0x7E0, 1);
    ASSERT_EQ(toEcu.size(), 1u);
    // 10 00 announces the long form, and the four bytes after it hold 0x00001000, which is 4096.
    EXPECT_EQ((Bytes{toEcu[0].frame.data.begin(), toEcu[0].frame.data.begin() + 6}),
              (Bytes{0x10, 0x00, 0x00, 0x00, 0x10, 0x00}));
    EXPECT_EQ(toEcu[0].frame.data.size(), 64u);
    EXPECT_EQ(m_servers[0]->dids().at(0x0100).data, counting(4093, 7));

    ASSERT_EQ(service.sendPhysicalRequest({0x22, 0xF1, 0xA0}, &response), 0);
    EXPECT_EQ(response, concat({0x62, 0xF1, 0xA0}, counting(5000 - 3)));
    EXPECT_TRUE(m_peer->bus().events().empty());
}

// The main thread blocks in a request that the ECU keeps pending, while a second thread watches
// the bus and aborts it.
TEST_F(UdsEcuE2e, AbortEndsAWaitingRequestAtOnce) {
    EcuSpec spec = defaultEcu();
    spec.server.rules.push_back(rule({0x22, 0xF1, 0x90}, [](EcuSim::Answer& a) {
        // A hundred pending answers 50 ms apart last about 5 s. With the raised N_Ar and maxNrc78
        // below, neither P2* nor the pending limit ends the request before the abort does.
        a.pendingCount = 100;
        a.pendingIntervalMs = 50;
    }));
    startBus({spec});
    UdsSessionConfig config = session();
    config.N_Ar = 5000;
    config.maxNrc78 = 1000;
    Service service(config);
    // Written by the aborting thread and read after join(), which orders the two accesses, so no
    // atomic is needed.
    std::chrono::steady_clock::time_point aborted;
    std::thread aborter([&] {
        // Abort once the ECU has said "pending" twice: the request waits.
        HxTest::waitUntil([&] { return framesOf(m_peer->bus().log().frames(), 0x7E8).size() >= 2; }, 5000);
        aborted = std::chrono::steady_clock::now();
        service.abort();
    });
    Bytes response;
    // An EXPECT and not an ASSERT: returning here would destroy a thread that has not been joined,
    // and that ends the whole program.
    EXPECT_EQ(service.sendPhysicalRequest({0x22, 0xF1, 0x90}, &response), vci::uds::UDS_ERR_ABORTED);
    const auto ended = std::chrono::steady_clock::now();
    aborter.join();
    // The benchmark measures the latency; here it only has to end promptly.
    EXPECT_LT(ended - aborted, std::chrono::milliseconds(500));
}

TEST_F(UdsEcuE2e, FunctionalRequestsToEightEcus) {
    std::vector<EcuSpec> ecus;
    for (uint32_t i = 0; i < 8; ++i)
        ecus.push_back(defaultEcu(0x7E0 + i, 0x7E8 + i));
    // It hears the functional identifier like the others but answers on 0x7F0, one past the
    // configured range that ends at 0x7EF.
    EcuSpec outside = defaultEcu(0x6F0, 0x7F0); // answers from outside the response range
    ecus.push_back(outside);
    startBus(ecus);
    Service service(session());

    // Sends one functional request and reads until the expected number of answers is there or 3 s
    // have passed. With 0 expected the loop is not entered, and the last read alone does the
    // listening.
    auto collect = [&](const Bytes& request, uint32_t expected) {
        EXPECT_EQ(service.sendFunctionalRequest(request), 0);
        std::vector<UdsFunctionalResponse> responses;
        std::vector<UdsFunctionalResponse> all;
        // Everything arrives within the listening window (N_Ar); read until
        // the window has surely closed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
        while (std::chrono::steady_clock::now() < end && all.size() < expected) {
            // Passed by pointer and set again before each read, so that one call's result cannot
            // limit the next.
            uint32_t count = 16;
            service.readFunctionalResponses(&responses, &count, 100);
            all.insert(all.end(), responses.begin(), responses.end());
        }
        // One more read of 600 ms, longer than the 500 ms window, so that a surplus answer is
        // counted too and makes the size check fail.
        uint32_t count = 16;
        service.readFunctionalResponses(&responses, &count, 600);
        all.insert(all.end(), responses.begin(), responses.end());
        return all;
    };

    const auto present = collect({0x3E, 0x00}, 8);
    ASSERT_EQ(present.size(), 8u) << "the ECU at 0x7F0 is outside the range";
    std::set<uint32_t> sources;
    for (const auto& r : present) {
        sources.insert(r.sourceId);
        EXPECT_EQ(r.payload, (Bytes{0x7E, 0x00}));
        EXPECT_EQ(r.status, 0);
    }
    // The set is ordered, so its first and last entries are the lowest and the highest source.
    EXPECT_EQ(*sources.begin(), 0x7E8u);
    EXPECT_EQ(*sources.rbegin(), 0x7EFu);

    EXPECT_TRUE(collect({0x3E, 0x80}, 0).empty()) << "suppressed: nobody answers";

    // From here on the log holds the VIN request and its answers, so the Flow Control counts below
    // belong to these alone.
    m_peer->bus().log().clear();
    // The 20-byte answers are segmented, so the tester has to send Flow Control to eight ECUs at
    // once, each on its own request identifier, which is the response identifier less 8.
    const auto vins = collect({0x22, 0xF1, 0x90}, 8);
    ASSERT_EQ(vins.size(), 8u);
    for (const auto& r : vins)
        EXPECT_EQ(r.payload, concat({0x62, 0xF1, 0x90}, kVin));
    const auto log = settledLog();
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(framesOf(log, 0x7E0 + i, 3).size(), 1u) << "an FC to responder " << i << "'s request id";
    // Its First Frame did appear on the bus, but a sender outside the range gets no Flow Control.
    EXPECT_TRUE(framesOf(log, 0x6F0, 3).empty());
}

// "Response pending" in a functional collection is no answer: that ECU's
// wait stretches to P2* after each one, and only its final answer is kept.
TEST_F(UdsEcuE2e, ResponsePendingInAFunctionalCollection) {
    // This ECU needs longer than the functional window, while the second one answers promptly; the
    // collection has to keep both.
    EcuSpec slow = defaultEcu(0x7E0, 0x7E8);
    // Two pending answers 300 ms apart, the final one 300 ms after the
    // second: past the 500 ms window that a prompt ECU gets.
    slow.server.rules.push_back(rule({0x22, 0xF1, 0x90}, [](EcuSim::Answer& a) {
        a.pendingCount = 2;
        a.pendingIntervalMs = 300;
    }));
    startBus({slow, defaultEcu(0x7E1, 0x7E9)});
    Service service(session());
    ASSERT_EQ(service.sendFunctionalRequest({0x22, 0xF1, 0x90}), 0);
    std::vector<UdsFunctionalResponse> all;
    // The answers of one request become readable together, when its window
    // has closed.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::vector<UdsFunctionalResponse> responses;
            uint32_t count = 16;
            service.readFunctionalResponses(&responses, &count, 0);
            all.insert(all.end(), responses.begin(), responses.end());
            return !all.empty();
        },
        10000));
    ASSERT_EQ(all.size(), 2u);
    // Keyed by source, so two entries from one ECU would fall together. Two answers in total and
    // both sources found prove one answer from each.
    std::map<uint32_t, UdsFunctionalResponse> bySource;
    for (const auto& r : all)
        bySource[r.sourceId] = r;
    ASSERT_EQ(bySource.count(0x7E8), 1u) << "one entry for the ECU that said pending";
    EXPECT_EQ(bySource[0x7E8].status, 0);
    EXPECT_EQ(bySource[0x7E8].payload, concat({0x62, 0xF1, 0x90}, kVin));
    ASSERT_EQ(bySource.count(0x7E9), 1u);
    EXPECT_EQ(bySource[0x7E9].payload, concat({0x62, 0xF1, 0x90}, kVin));
    // Type 0 counts Single Frames: the two 7F 22 78 answers match, while the 20-byte final answer
    // starts with a First Frame and does not.
    EXPECT_EQ(framesOf(settledLog(), 0x7E8, 0).size(), 2u) << "both pending frames were on the bus";
}

// With the suppress bit set an ECU still says "pending" and then sends its
// final answer; busy until then, it refuses anything else with 7F xx 21.
// The pending answer is listened for as long as the ECU's P2 from its
// session answer when it gave one, else for the response timeout.
void UdsEcuE2e::expectSuppressedRequestsFinalAnswerWaitedFor(bool p2Announced) {
    EcuSpec spec = defaultEcu();
    spec.transport.busyWhilePending = true;
    spec.server.p2Ms = 150; // below the response timeout, with room for a loaded machine
    // 0x83 is session 0x03 with the suppress bit 0x80 set. The ECU says pending once, and its
    // final answer is due about 300 ms later, which is the gap in which a next request would be
    // refused.
    spec.server.rules.push_back(rule({0x10, 0x83}, [](EcuSim::Answer& a) {
        a.pendingCount = 1;
        a.pendingIntervalMs = 300;
    }));
    startBus({spec});
    Service service(session());
    // Created before the first request, as it can hold only what is logged while it exists.
    HxTest::LogCapture capture;
    Bytes response;
    // The answer to 10 01 carries the ECU's P2 of 150 ms, and with 50 ms for the network the
    // tester then listens for 200 ms. Without it the tester falls back on the response timeout,
    // N_As, of 400 ms.
    if (p2Announced)
        ASSERT_EQ(service.sendPhysicalRequest({0x10, 0x01}, &response), 0);
    EXPECT_EQ(service.sendPhysicalRequest({0x10, 0x83}, &response), 0);
    // The call succeeds without a response: the final answer crosses the bus but is not handed to
    // the caller of a suppressed request.
    EXPECT_TRUE(response.empty());
    EXPECT_EQ(service.sendPhysicalRequest({0x22, 0xF1, 0x90}, &response), 0) << "not refused as busy";
    EXPECT_EQ(response, concat({0x62, 0xF1, 0x90}, kVin));
    EXPECT_TRUE(capture.contains(p2Announced ? "up to 200ms for a response pending to suppressed service 0x10"
                                             : "up to 400ms for a response pending to suppressed service 0x10"));

    const auto log = settledLog();
    // Stays at -1 until a match is found, and the first match is kept.
    int64_t finalAnswerAt = -1;
    int64_t nextRequestAt = -1;
    for (const LoggedFrame& f : log) {
        // Byte 0 of a Single Frame is its length, so the service is in byte 1. Asking for 50 03
        // leaves out the 7F pending answer and the 50 01 from the session request before it.
        if (f.frame.id == 0x7E8 && f.frame.data.size() >= 3 && f.frame.data[1] == 0x50 && f.frame.data[2] == 0x03 &&
            finalAnswerAt < 0)
            finalAnswerAt = int64_t(f.micros);
        if (f.frame.id == 0x7E0 && f.frame.data.size() >= 2 && f.frame.data[1] == 0x22 && nextRequestAt < 0)
            nextRequestAt = int64_t(f.micros);
    }
    ASSERT_GE(finalAnswerAt, 0) << "the ECU sent its final answer";
    EXPECT_GT(nextRequestAt, finalAnswerAt) << "the next request waited for it";
    // The ECU carried out the suppressed request as well, it did not merely answer it.
    EXPECT_EQ(m_servers[0]->session(), 0x03);
}

TEST_F(UdsEcuE2e, ResponsePendingAfterASuppressedRequest) {
    expectSuppressedRequestsFinalAnswerWaitedFor(false);
}

TEST_F(UdsEcuE2e, ResponsePendingAfterASuppressedRequestWithinTheEcusP2) {
    expectSuppressedRequestsFinalAnswerWaitedFor(true);
}

// A batch or flash sequence of suppressed steps: each step waits for a
// possible "pending" only the ECU's own P2 (50 ms here) and the network's
// delay, not the whole response timeout.
TEST_F(UdsEcuE2e, SuppressedStepsWaitTheEcusP2NotTheResponseTimeout) {
    EcuSpec spec = defaultEcu();
    spec.server.p2Ms = 50;
    startBus({spec});
    UdsSessionConfig config = session();
    config.N_As = 3000; // the response timeout, far above the ECU's P2
    Service service(config);
    HxTest::LogCapture capture;
    Bytes response;
    ASSERT_EQ(service.sendPhysicalRequest({0x10, 0x03}, &response), 0);
    ASSERT_EQ(response.size(), 6u);
    // Behind 50 03 the session answer has P2 in two bytes, in milliseconds: 0x0032 is 50.
    EXPECT_EQ(Bytes(response.begin() + 2, response.begin() + 4), (Bytes{0x00, 0x32})) << "the ECU announced 50 ms";
    for (int step = 0; step < 3; ++step)
        ASSERT_EQ(service.sendPhysicalRequest({0x3E, 0x80}, &response), 0);
    ASSERT_EQ(service.sendPhysicalRequest({0x22, 0xF1, 0x90}, &response), 0);
    EXPECT_TRUE(capture.contains("Listening up to 100ms for a response pending to suppressed service 0x3e (the ECU's "
                                 "P2 of 50ms and 50ms for the network)."));

    // On the bus: every step after a suppressed one follows it well within
    // the response timeout.
    const auto requests = framesOf(settledLog(), 0x7E0, 0);
    // One session request, three suppressed 3E 80 and the read. Flow Control for the long VIN
    // answer is type 3 and is not counted.
    ASSERT_EQ(requests.size(), 5u);
    uint64_t longestStepUs = 0;
    // Starts at 2 because the first suppressed request is at index 1: the gap before it follows an
    // answered request and says nothing about the wait.
    for (size_t i = 2; i < requests.size(); ++i)
        longestStepUs = std::max(longestStepUs, requests[i].micros - requests[i - 1].micros);
    // N_As is in milliseconds and the log in microseconds, so the limit is 3000000.
    EXPECT_LT(longestStepUs, config.N_As * 1000);
    RecordProperty("longestSuppressedStepUs", std::to_string(longestStepUs));
}

// A final answer too long for one frame that starts while the tester waits
// after a suppressed request gets the tester's Flow Control and is read to
// its end: the ECU is not left waiting, and the next request is answered.
TEST_F(UdsEcuE2e, ASegmentedFinalAnswerToASuppressedRequestIsReadToItsEnd) {
    EcuSpec spec = defaultEcu();
    spec.transport.busyWhilePending = true;
    spec.server.p2Ms = 150;
    spec.server.rules.push_back(rule({0x31, 0x81, 0xFF, 0x00}, [](EcuSim::Answer& a) {
        // Four header bytes and 36 data bytes make 40: 6 in the First Frame, then 34 in five
        // Consecutive Frames, the last one not full.
        a.response = concat({0x71, 0x01, 0xFF, 0x00}, counting(36)); // a First Frame and five CFs
        a.pendingCount = 1;
        a.pendingIntervalMs = 50;
    }));
    startBus({spec});
    Service service(session());
    HxTest::LogCapture capture;
    Bytes response;
    ASSERT_EQ(service.sendPhysicalRequest({0x10, 0x03}, &response), 0);
    ASSERT_EQ(service.sendPhysicalRequest({0x31, 0x81, 0xFF, 0x00}, &response), 0);
    EXPECT_TRUE(response.empty());
    EXPECT_EQ(service.sendPhysicalRequest({0x22, 0xF1, 0x90}, &response), 0);
    EXPECT_EQ(response, concat({0x62, 0xF1, 0x90}, kVin));
    EXPECT_TRUE(capture.contains("Final answer to suppressed service 0x31 received."));

    const auto log = settledLog();
    std::vector<int> order; // 1 the answer's FF, 3 our FC, 2 its CFs, 0 the next request
    // Reduces the log to the frames whose order matters. The ECU's Single Frames, such as its
    // pending answer, are left out, and so are the tester's requests other than the read 22.
    for (const LoggedFrame& f : log) {
        const int pci = f.frame.data.empty() ? -1 : f.frame.data[0] >> 4;
        if (f.frame.id == 0x7E8 && (pci == 1 || pci == 2))
            order.push_back(pci);
        else if (f.frame.id == 0x7E0 && pci == 3)
            order.push_back(3);
        else if (f.frame.id == 0x7E0 && pci == 0 && f.frame.data[1] == 0x22)
            order.push_back(0);
    }
    // The VIN answer after the next request is segmented too: FF, FC, CFs.
    const std::vector<int> expected = {1, 3, 2, 2, 2, 2, 2, 0, 1, 3, 2, 2};
    EXPECT_EQ(order, expected);
    // Other events are allowed; one that names N_Bs would mean that the ECU had waited in vain for
    // the tester's Flow Control.
    for (const std::string& event : m_peer->bus().events())
        EXPECT_EQ(event.find("N_Bs"), std::string::npos) << event;
}

TEST_F(UdsEcuE2e, KeepAliveHoldsTheEcuInItsSession) {
    EcuSpec spec = defaultEcu();
    // S3 far above the keep-alive interval: a loaded machine may hold a
    // thread back for a while, and that must not end the session.
    spec.server.s3Ms = 300;
    spec.server.securityLevels[1] = EcuSim::SecurityLevel{EcuSim::KeyAlgorithm::GenerateKeyEx, {0x11, 0x22}};
    startBus({spec});
    UdsSessionConfig config = session();
    // Ten keep-alives fit into the ECU's S3 of 300 ms, so several may be late before the session
    // ends.
    config.testerPresentInterval = 30;
    Service service(config);
    Bytes response;
    ASSERT_EQ(service.sendPhysicalRequest({0x10, 0x03}, &response), 0);
    service.startKeepAlive();
    // Keep alive until well past S3 after the session request.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto frames = framesOf(m_peer->bus().log().frames(), 0x7E0);
            // The first tester frame is the 10 03, so this is the time since the session request.
            // 700 ms is more than twice S3, which rules out that the session lasted by itself.
            // Times come from the bus log, not from the test's own clock.
            return frames.size() >= 2 && frames.back().micros - frames.front().micros > 700000;
        },
        10000));
    service.stopKeepAlive();
    // The keep-alive frames are 3E 80: no answers, and the session held.
    for (const auto& f : framesOf(m_peer->bus().log().frames(), 0x7E0))
        if (f.frame.data[1] == 0x3E)
            EXPECT_EQ(f.frame.data[2], 0x80);
    // Read after the keep-alive has stopped. An answered 3E would show up here as a second frame.
    EXPECT_EQ(framesOf(m_peer->bus().log().frames(), 0x7E8).size(), 1u) << "only the session answer";
    // Far more than S3 has passed since 10 03: a seed comes only in the
    // extended session, which the keep-alive held.
    ASSERT_EQ(service.sendPhysicalRequest({0x27, 0x01}, &response), 0);
    EXPECT_EQ(response, (Bytes{0x67, 0x01, 0x11, 0x22}));
}

TEST_F(UdsEcuE2e, SecurityAccessWithTheSeedKeyLibrary) {
    EcuSpec spec = defaultEcu();
    spec.server.maxAttempts = 5;
    spec.server.securityLevels[1] = EcuSim::SecurityLevel{EcuSim::KeyAlgorithm::GenerateKeyEx, {0x11, 0x22, 0x33, 0x44}};
    // Keyed by the seed request's sub-function, not by the level: level 3 asks with 2 x 3 - 1 = 5
    // and sends its key with 6.
    spec.server.securityLevels[5] = EcuSim::SecurityLevel{EcuSim::KeyAlgorithm::GenerateKeyEx, {0xDE, 0xAD}};
    startBus({spec});

    // The copies stop one byte short of the buffers and leave the last byte as the struct set it.
    auto security = [](int algoType, const char* function, const char* path = HX_SEEDKEY_FIXTURE) {
        UdsSecurityConfig s;
        s.algoType = algoType;
        std::strncpy(s.dllPath, path, sizeof s.dllPath - 1);
        std::strncpy(s.funcName, function, sizeof s.funcName - 1);
        return s;
    };
    // level is the number given to securityAccess(), from which the sub-functions follow. A null
    // ecu keeps the common spec, and an empty response is not judged.
    struct Case {
        const char* name;
        UdsSecurityConfig security;
        uint8_t level;
        std::function<void(EcuSpec&)> ecu;
        int code;
        Bytes response; // checked when not empty
    };
    // Order 0 is big endian and 1 little endian, for the seed and the key separately. The ECU is
    // set to match through customEcu, except in the last case, where the difference must lead to a
    // refused key.
    auto customU32 = [&](int seedOrder, int keyOrder) {
        UdsSecurityConfig s = security(1, "CustomU32");
        s.seedOrder = seedOrder;
        s.keyOrder = keyOrder;
        return s;
    };
    // Returns a function that owns copies of the arguments, since the table calls it later, from
    // the loop.
    auto customEcu = [](bool seedLittle, bool keyLittle, Bytes seed) {
        return [=](EcuSpec& e) {
            e.server.securityLevels[1] =
                EcuSim::SecurityLevel{EcuSim::KeyAlgorithm::CustomU32, seed, "", seedLittle, keyLittle};
        };
    };
    const std::vector<Case> cases = {
        {"level 1, default function name", security(0, ""), 1, nullptr, 0, {0x67, 0x02}},
        {"level 3", security(0, "GenerateKeyEx"), 3, nullptr, 0, {0x67, 0x06}},
        {"level 65: the seed request is suppressed", security(0, ""), 65, nullptr,
         vci::uds::UDS_ERR_SECURITY_INVALID_SEED, {}},
        {"algoType -1", security(-1, ""), 1, nullptr, vci::uds::UDS_ERR_CONFIG, {}},
        {"ECU locked out: 7F 27 37", security(0, ""), 1,
         [](EcuSpec& e) {
             e.server.rules.push_back(rule({0x27, 0x01}, [](EcuSim::Answer& a) { a.response = {0x7F, 0x27, 0x37}; }));
         },
         vci::uds::UDS_ERR_NEGATIVE_RESPONSE, {0x7F, 0x27, 0x37}},
        {"67 01 without a seed", security(0, ""), 1,
         [](EcuSpec& e) {
             e.server.rules.push_back(rule({0x27, 0x01}, [](EcuSim::Answer& a) { a.response = {0x67, 0x01}; }));
         },
         vci::uds::UDS_ERR_SECURITY_INVALID_SEED, {}},
        {"library returns 3", security(0, "GenerateKeyExFails"), 1, nullptr,
         vci::uds::UDS_ERR_SECURITY_FUNCTION_FAILED, {}},
        {"key length 300", security(0, "GenerateKeyExOversized"), 1, nullptr,
         vci::uds::UDS_ERR_SECURITY_FUNCTION_FAILED, {}},
        {"key length 0: refused by the ECU", security(0, "GenerateKeyExEmpty"), 1, nullptr,
         vci::uds::UDS_ERR_NEGATIVE_RESPONSE, {0x7F, 0x27, 0x35}},
        {"CustomU32 big/big", customU32(0, 0), 1, customEcu(false, false, {1, 2, 3, 4}), 0, {0x67, 0x02}},
        {"CustomU32 little/big", customU32(1, 0), 1, customEcu(true, false, {1, 2, 3, 4}), 0, {0x67, 0x02}},
        {"CustomU32 big/little", customU32(0, 1), 1, customEcu(false, true, {1, 2, 3, 4}), 0, {0x67, 0x02}},
        {"CustomU32 little/little", customU32(1, 1), 1, customEcu(true, true, {1, 2, 3, 4}), 0, {0x67, 0x02}},
        {"CustomU32 with a 2-byte seed", customU32(0, 0), 1,
         [](EcuSpec& e) {
             e.server.securityLevels[1] = EcuSim::SecurityLevel{EcuSim::KeyAlgorithm::GenerateKeyEx, {0x01, 0x02}};
         },
         vci::uds::UDS_ERR_SECURITY_INVALID_SEED, {}},
        {"missing library file", security(0, "", "/nonexistent/libkey.so"), 1, nullptr,
         vci::uds::UDS_ERR_SECURITY_DLL_LOAD, {}},
        {"missing symbol", security(0, "NoSuchFunction"), 1, nullptr, vci::uds::UDS_ERR_SECURITY_FUNCTION_NOT_FOUND,
         {}},
        {"byte orders the ECU does not share: refused key", customU32(1, 0), 1, customEcu(false, false, {1, 2, 3, 4}),
         vci::uds::UDS_ERR_NEGATIVE_RESPONSE, {0x7F, 0x27, 0x35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EcuSpec e = spec;
        if (c.ecu)
            c.ecu(e);
        reconfigure(e);
        Service service(session());
        Bytes response;
        // The new server starts outside the extended session, and a seed is given only inside it.
        ASSERT_EQ(service.sendPhysicalRequest({0x10, 0x03}, &response), 0);
        // Drops the session answer, so that a case that fails before it has an answer does not
        // show the bytes of 50 03.
        response.clear();
        EXPECT_EQ(service.securityAccess(c.security, c.level, &response), c.code);
        if (!c.response.empty())
            EXPECT_EQ(response, c.response);
        // Level 1 gives 0x01 and level 3 gives 0x05. Level 65 gives 129, or 0x81, which reads as
        // sub-function 0x01 with the suppress bit; no seed comes back, and the case expects the
        // invalid seed code.
        const uint8_t seedSub = uint8_t(2 * c.level - 1);
        const bool unlocked = c.code == 0;
        // Compares two truths: after a success the ECU must stand at this very level, and after a
        // failure it must not.
        EXPECT_EQ(m_servers[0]->unlockedLevel() == seedSub, unlocked);
    }
}

// A second unlock within S3 (a second flash or batch): the ECU answers the
// seed request with zeros and expects no key.
TEST_F(UdsEcuE2e, AZeroSeedMeansAlreadyUnlocked) {
    EcuSpec spec = defaultEcu();
    spec.server.securityLevels[1] = EcuSim::SecurityLevel{EcuSim::KeyAlgorithm::GenerateKeyEx, {0x11, 0x22, 0x33, 0x44}};
    startBus({spec});
    UdsSecurityConfig security;
    security.algoType = 0;
    std::strncpy(security.dllPath, HX_SEEDKEY_FIXTURE, sizeof security.dllPath - 1);
    Service service(session());
    Bytes response;
    ASSERT_EQ(service.sendPhysicalRequest({0x10, 0x03}, &response), 0);
    ASSERT_EQ(service.securityAccess(security, 1, &response), 0);
    ASSERT_EQ(m_servers[0]->unlockedLevel(), 1);
    // The count is copied before the second unlock, because the server's list goes on growing.
    const size_t before = m_servers[0]->requests().size();

    response.clear();
    EXPECT_EQ(service.securityAccess(security, 1, &response), 0);
    // Sub-function 01, not the 67 02 that confirms a key, and four zeros, as many as the
    // configured seed has bytes.
    EXPECT_EQ(response, (Bytes{0x67, 0x01, 0x00, 0x00, 0x00, 0x00})) << "the zero-seed answer is the result";
    const auto& requests = m_servers[0]->requests();
    // One more request in total, the 27 01 itself; a key would have made it two.
    ASSERT_EQ(requests.size(), before + 1) << "no key after a zero seed";
    EXPECT_EQ(requests.back(), (Bytes{0x27, 0x01}));
    EXPECT_EQ(m_servers[0]->unlockedLevel(), 1);
}

TEST_F(UdsEcuE2e, ServiceConstructionFailures) {
    startBus({defaultEcu()});
    UdsSessionConfig notOpen = session();
    // Only device 0 was opened by startBus.
    notOpen.deviceIndex = 3;
    // The braces matter: Service(notOpen) as a statement would declare a new variable of that name
    // instead of building a Service from it.
    EXPECT_THROW(Service{notOpen}, std::runtime_error);
    UdsSessionConfig invalid = session();
    invalid.N_Cr = 0;
    // A bad setting and a device that is not open are told apart by type. std::invalid_argument is
    // no std::runtime_error, so neither expectation would accept the other's exception.
    EXPECT_THROW(Service{invalid}, std::invalid_argument);
}
