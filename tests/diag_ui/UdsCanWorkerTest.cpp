/*
 * Runs the diagnostic worker in the test's own thread, without a window, against a scripted ECU. A
 * test sets the script and the configuration, connects, which makes the factory build a service
 * over the scripted link, and then calls a send method. Outcomes are read from signal spies, from
 * the frames recorded by `peer` and from `lines`, which gathers the log messages. A physical
 * request is finished when its call returns, whereas a functional one goes on collecting answers
 * and needs the event loop to run. The worker reads the shared configuration again for later
 * requests, so security and collection settings can change while it is connected.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <thread>
#include <stdexcept>

#include "HxTestSupport.h"
#include "ScriptedPeer.h"
#include "diag/uds/Service.h"
#include "diag/uds/UdsResultCodes.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsCanWorker.h"

using namespace DiagTest;

namespace {

// The colour is kept because the tests use it to tell kinds of lines apart: dark blue for a sent
// physical request, dark cyan for functional answers, red for errors.
struct LogLine {
    QString text;
    QColor colour;
};

// Returns the request bytes without length byte and padding, or nothing if the upper nibble says
// it is not a single frame. Of a padded eight byte frame 02 10 03, the length is min(2, 7) = 2,
// which gives 10 03. The limit to the bytes present keeps the copy inside the frame.
Bytes singleFramePayload(const SentFrame& frame) {
    if (frame.data.empty() || (frame.data[0] & 0xF0) != 0)
        return {};
    const size_t length = std::min<size_t>(frame.data[0] & 0x0F, frame.data.size() - 1);
    return Bytes(frame.data.begin() + 1, frame.data.begin() + 1 + long(length));
}

// A link whose sends throw, to reach the worker's exception path.
class ThrowingLink : public vci::uds::CanLink {
public:
    std::optional<_HxVciCanDataType> receive(uint64_t) override { return std::nullopt; }
    // Just sending throws, so connecting still succeeds and the error surfaces in the middle of a
    // request.
    bool send(const _HxVciCanDataType&) override { throw std::runtime_error("link broke"); }
    void wakeReceiver() override {}
    void clearRxQueue() override {}
};

// Member order matters: the worker holds a pointer to `config` and its service uses `peer`, so
// both are declared earlier and outlive it. The factory and the peer capture `this`, and therefore
// see what a test assigns later.
class Worker : public ::testing::Test {
protected:
    void SetUp() override {
        UdsSessionConfig& session = config.getSessionConfig();
        session.deviceIndex = 0;
        session.channelIndex = 0;
        // Short limits keep unanswered requests from slowing the tests. They must be in place
        // before connecting, when the service gets its session, and a test that wants a long wait
        // raises them first.
        session.N_As = 50;
        session.N_Ar = 60;
        session.N_Bs = 50;
        session.N_Cr = 50;
        session.testerPresentInterval = 0;
        config.getUiLogConfig().funcTimeout = 100;
        worker.setServiceFactory([this](const UdsSessionConfig& s) {
            return std::make_unique<vci::uds::Service>(s, std::make_unique<ScriptedLink>(peer));
        });
        // Sender and receiver live in the same thread, so the lines are already stored when a call
        // to the worker returns.
        QObject::connect(&worker, &UdsCanWorker::logMessage, &worker,
                         [this](const QString& text, const QColor& colour) { lines.push_back({text, colour}); });
    }

    // Answers every physical single-frame request with `answer(request)`.
    void answerWith(std::function<Bytes(const Bytes&)> answer) {
        // `answer` is also called with an empty request, for frames on 0x7E0 that are not single
        // frames, so it must check the size before indexing. An empty reply means silence.
        script = [answer](const SentFrame& frame, ScriptedPeer& p) {
            if (frame.id != 0x7E0)
                return;
            const Bytes reply = answer(singleFramePayload(frame));
            if (reply.empty())
                return;
            // A reply too long for one frame is split here, such as the 20 byte VIN answer below.
            for (const Bytes& data : classicResponseFrames(reply))
                p.reply(0x7E8, data);
        };
    }

    UdsCanUiConfiguration config;
    ScriptedPeer::Script script;
    // Looks `script` up when a frame arrives, so it can be set or replaced after construction.
    // While it is unset the ECU is silent.
    ScriptedPeer peer{[this](const SentFrame& frame, ScriptedPeer& p) {
        if (script)
            script(frame, p);
    }};
    UdsCanWorker worker{&config};
    std::vector<LogLine> lines;
};

} // namespace

// A refused request must still report back through its usual signal, the result for a physical one
// and the finish for a functional one, or a caller waiting for it would hang. Each also leaves one
// log line.
TEST_F(Worker, NotConnectedAndFailedConnections) {
    QSignalSpy results(&worker, &UdsCanWorker::physicalRequestResult);
    QSignalSpy finished(&worker, &UdsCanWorker::functionalRequestFinished);
    worker.doSendPhysicalRequest(QByteArray::fromHex("1003"));
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.first().at(0).toInt(), -16266);
    EXPECT_TRUE(results.first().at(1).toByteArray().isEmpty());
    worker.doSendFunctionalRequest(QByteArray::fromHex("3E00"));
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Error: Not connected.");
    EXPECT_EQ(lines[0].colour, QColor(Qt::red));

    worker.setServiceFactory(
        [](const UdsSessionConfig&) -> std::unique_ptr<vci::uds::Service> { throw std::invalid_argument("no device"); });
    // The factory's exception stays inside connectService(): the caller gets false and the log
    // gets the exception's text.
    EXPECT_FALSE(worker.connectService());
    EXPECT_EQ(lines.back().text, "Failed to create UDS service: no device");
    EXPECT_FALSE(worker.isConnected());

    // The real service refuses a session without an open device.
    UdsCanWorker real(&config);
    // `lines` is connected to the fixture's worker alone, so this one needs its own spy. No
    // factory was set on it, which makes it build the real service.
    QSignalSpy realLog(&real, &UdsCanWorker::logMessage);
    config.getSessionConfig().deviceIndex = 7;
    EXPECT_FALSE(real.connectService());
    ASSERT_EQ(realLog.count(), 1);
    EXPECT_TRUE(realLog.first().at(0).toString().startsWith("Failed to create UDS service: "));
}

TEST_F(Worker, PhysicalRequestLogsTxAndTheDecodedAnswer) {
    PduDefinitionStore store;
    PduDefinition vin;
    vin.text = "VIN";
    PduParameter text;
    text.name = "VIN";
    // Lengths are in bits: 17 characters of 8 bits make 136, the whole answer after the three
    // bytes 62 F1 90.
    text.bitLength = 17 * 8;
    text.dataType = PduAscii;
    vin.parameters = std::vector<PduParameter>{text};
    // The key is the identifier as it appears in the answer, so F1 90 after the 62 finds this
    // definition and the text can be decoded.
    store[kPduCategoryDids].insert(0xF190, vin);
    config.setPduDefinitions(store);
    answerWith([](const Bytes& request) -> Bytes {
        if (request == Bytes{0x22, 0xF1, 0x90}) {
            Bytes answer{0x62, 0xF1, 0x90};
            for (char c : std::string("WVWZZZ1JZXW000001"))
                answer.push_back(uint8_t(c));
            return answer;
        }
        // Any other request is refused. 11 01, sent below, gets 7F 11 31 and thus ends in the
        // negative response code, not in a timeout.
        return {0x7F, request.empty() ? uint8_t(0) : request[0], 0x31};
    });
    ASSERT_TRUE(worker.connectService());
    QSignalSpy results(&worker, &UdsCanWorker::physicalRequestResult);
    worker.doSendPhysicalRequest(QByteArray::fromHex("22F190"));
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.first().at(0).toInt(), 0);
    ASSERT_EQ(lines.size(), 2u);
    // Compared from the end because the line starts with a bracketed prefix that is not fixed
    // here.
    EXPECT_TRUE(lines[0].text.endsWith("] Tx: 22 F1 90")) << lines[0].text.toStdString();
    EXPECT_EQ(lines[0].colour, QColor(Qt::darkBlue));
    EXPECT_TRUE(lines[1].text.contains("Rx: 62 F1 90")) << lines[1].text.toStdString();
    // The raw bytes and the decoded value share one line, so the definition adds to the hex dump
    // and does not replace it.
    EXPECT_TRUE(lines[1].text.contains("WVWZZZ1JZXW000001")) << lines[1].text.toStdString();
    EXPECT_EQ(lines[1].colour, QColor(Qt::darkMagenta));

    worker.doSendPhysicalRequest(QByteArray::fromHex("1101"));
    EXPECT_EQ(results.last().at(0).toInt(), vci::uds::UDS_ERR_NEGATIVE_RESPONSE);
    EXPECT_EQ(lines.back().colour, QColor(Qt::red));
    worker.doSendPhysicalRequest(QByteArray());
    EXPECT_NE(results.last().at(0).toInt(), 0) << "an empty request is an error, not a crash";
}

TEST_F(Worker, SeedRequestsAreTakenOverOnlyWithAnAlgorithm) {
    // Plays the ECU's half of security access: an odd sub-function asks for a seed and gets 11 22,
    // an even one carries a key and is accepted whatever the key is.
    answerWith([](const Bytes& request) -> Bytes {
        if (request.size() >= 2 && request[0] == 0x27 && (request[1] & 1))
            return {0x67, request[1], 0x11, 0x22};
        if (request.size() >= 2 && request[0] == 0x27)
            return {0x67, request[1]};
        return {};
    });
    ASSERT_TRUE(worker.connectService());
    QSignalSpy results(&worker, &UdsCanWorker::physicalRequestResult);

    // No algorithm: an ordinary request that shows the seed.
    worker.doSendPhysicalRequest(QByteArray::fromHex("2701"));
    EXPECT_TRUE(lines.back().text.contains("67 01 11 22")) << lines.back().text.toStdString();
    // One frame means that no key was sent after the seed, although the ECU would have accepted
    // one.
    ASSERT_EQ(peer.sent().size(), 1u);

    UdsSecurityConfig& security = config.getSecurityConfig();
    // Takes effect on the next request without a new connection.
    security.algoType = UDS_ALGO_TYPE_GENERATE_KEY_EX;
    std::snprintf(security.dllPath, sizeof(security.dllPath), "%s", HX_SEEDKEY_FIXTURE);
    struct Case {
        uint8_t subFunction;
        uint8_t keyRequest;
    };
    // The key request uses the sub-function after the seed's, so 0x41 leads to 0x42. For 0xFF the
    // next value no longer fits a byte and wraps to 0x00, so there just the seed request and the
    // two log lines are checked.
    for (const Case& c : {Case{0x01, 0x02}, Case{0x03, 0x04}, Case{0x41, 0x42}, Case{0xFF, 0x00}}) {
        // Remembers how many frames went out earlier, because the peer's record keeps growing: the
        // seed request is at this index and the key at the next.
        const size_t before = peer.sent().size();
        lines.clear();
        worker.doSendPhysicalRequest(QByteArray(1, char(0x27)) + char(c.subFunction));
        const std::vector<SentFrame> sent = peer.sent();
        ASSERT_GE(sent.size(), before + 1);
        EXPECT_EQ(singleFramePayload(sent[before]), (Bytes{0x27, c.subFunction})) << int(c.subFunction);
        ASSERT_EQ(lines.size(), 2u) << "one Tx line and one result for the whole exchange";
        EXPECT_TRUE(lines[0].text.endsWith("Tx: 27 " + QString("%1").arg(c.subFunction, 2, 16, QChar('0')).toUpper()));
        if (c.subFunction != 0xFF) {
            ASSERT_EQ(sent.size(), before + 2);
            EXPECT_EQ(singleFramePayload(sent[before + 1])[1], c.keyRequest);
            EXPECT_EQ(results.last().at(0).toInt(), 0);
        }
    }

    // A key library that cannot be loaded: the loader's own words in the
    // result line, not only a code.
    std::snprintf(security.dllPath, sizeof(security.dllPath), "%s", "/nonexistent/libkey.so");
    lines.clear();
    worker.doSendPhysicalRequest(QByteArray::fromHex("2701"));
    EXPECT_EQ(results.last().at(0).toInt(), vci::uds::UDS_ERR_SECURITY_DLL_LOAD);
    // The failure is still reported as one exchange: the request line, then a result line that
    // carries the loader's message.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].text.contains("(/nonexistent/libkey.so: cannot open shared object file"))
        << lines[1].text.toStdString();
    // Puts the working library back, so the requests below are judged by their form and cannot
    // fail on the library.
    std::snprintf(security.dllPath, sizeof(security.dllPath), "%s", HX_SEEDKEY_FIXTURE);

    // Key requests and seed requests with more bytes go out unchanged.
    for (const char* hex : {"27021122", "270100"}) {
        const size_t before = peer.sent().size();
        worker.doSendPhysicalRequest(QByteArray::fromHex(hex));
        ASSERT_EQ(peer.sent().size(), before + 1);
        const QByteArray request = QByteArray::fromHex(hex);
        const Bytes expected(request.begin(), request.end());
        EXPECT_EQ(singleFramePayload(peer.sent()[before]), expected);
    }
}

TEST_F(Worker, AnExceptionEndsTheRequestWithTheInternalError) {
    worker.setServiceFactory([](const UdsSessionConfig& s) {
        return std::make_unique<vci::uds::Service>(s, std::make_unique<ThrowingLink>());
    });
    ASSERT_TRUE(worker.connectService());
    QSignalSpy results(&worker, &UdsCanWorker::physicalRequestResult);
    worker.doSendPhysicalRequest(QByteArray::fromHex("1003"));
    // One result, even though the link threw: the exception is caught in the worker and turned
    // into the same code as a request without a connection.
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.first().at(0).toInt(), -16266);
    EXPECT_EQ(lines.back().text, "Exception during physical request: link broke");
}

TEST_F(Worker, FunctionalAnswersAreShownUnderTheirOwnRequest) {
    // The script holds this by reference, so changing it later changes how many ECUs answer.
    int responders = 2;
    script = [&responders](const SentFrame& frame, ScriptedPeer& p) {
        if (frame.id != 0x7DF)
            return;
        for (int i = 0; i < responders; ++i)
            p.reply(0x7E8 + uint32_t(i), {0x02, 0x7E, 0x00}, 2);
    };
    ASSERT_TRUE(worker.connectService());
    // The service releases a request's answers when its 60 ms listening
    // window closes; the collection outlasts it.
    EXPECT_EQ(worker.collectionTimeMs(), 260);
    // The longer of two times counts. At a funcTimeout of 100 the listening window decided with
    // 260, which is 200 more than N_Ar, while at 400 the setting itself wins. The value is worked
    // out anew on each call.
    config.getUiLogConfig().funcTimeout = 400;
    EXPECT_EQ(worker.collectionTimeMs(), 400);
    config.getUiLogConfig().funcTimeout = 100;

    QSignalSpy answers(&worker, &UdsCanWorker::functionalResponseReceived);
    QSignalSpy finished(&worker, &UdsCanWorker::functionalRequestFinished);
    worker.doSendFunctionalRequest(QByteArray::fromHex("3E00"));
    EXPECT_EQ(lines.back().colour, QColor(Qt::darkGreen));
    // The call returned while the collection was still open, so the answers come in later, once
    // events are processed.
    EXPECT_TRUE(worker.isCollecting());
    worker.doSendFunctionalRequest(QByteArray::fromHex("3E00"));
    EXPECT_EQ(lines.back().text, "Error: A functional scan is already in progress.");
    // The refused second request must neither end nor restart the first. It sends no finish signal
    // of its own either, or the counts below would be off.
    EXPECT_TRUE(worker.isCollecting());
    ASSERT_TRUE(HxTest::waitUntil([&] { return finished.count() == 1; }));
    ASSERT_EQ(answers.count(), 2) << "both answers inside their own collection";
    QStringList texts;
    for (const LogLine& line : lines)
        if (line.colour == QColor(Qt::darkCyan))
            texts << line.text;
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(" from 0x7E8"));
    EXPECT_TRUE(texts[1].contains(" from 0x7E9"));

    // Twelve answers come out in two polls, all in the same collection.
    responders = 12;
    // Clears the answers but not `finished`, which is why the next wait is for a total of 2.
    answers.clear();
    worker.doSendFunctionalRequest(QByteArray::fromHex("3E00"));
    ASSERT_TRUE(HxTest::waitUntil([&] { return finished.count() == 2; }));
    EXPECT_EQ(answers.count(), 12);

    // A disconnect ends a collection without its finish signal.
    worker.doSendFunctionalRequest(QByteArray::fromHex("3E00"));
    worker.disconnectService();
    EXPECT_FALSE(worker.isCollecting());
    // Lets pending events run, so that a finish signal still queued after the disconnect would be
    // counted.
    QTest::qWait(0);
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(Worker, AbortEndsARequestInFlight) {
    answerWith([](const Bytes&) -> Bytes { return {}; }); // never answers
    // Long enough that the request cannot time out by itself, and set before connecting so that
    // the service gets it.
    config.getSessionConfig().N_Ar = 20000;
    ASSERT_TRUE(worker.connectService());
    QSignalSpy results(&worker, &UdsCanWorker::physicalRequestResult);
    // Needs a second thread because the send call blocks this one until the request ends.
    std::thread aborter([this] {
        // The request is in flight once its frame is on the bus.
        while (peer.sent().empty())
            std::this_thread::yield();
        worker.abortInFlight();
    });
    worker.doSendPhysicalRequest(QByteArray::fromHex("1003"));
    // Joined ahead of the checks: a failed ASSERT returns at once, and destroying a thread that is
    // still joinable ends the program.
    aborter.join();
    ASSERT_EQ(results.count(), 1);
    // The abort has its own code, which sets it apart from a timeout even though no answer came in
    // either case.
    EXPECT_EQ(results.first().at(0).toInt(), vci::uds::UDS_ERR_ABORTED);
    EXPECT_EQ(lines.back().colour, QColor(Qt::red));
}
