/*
 * Tests the batch processor without any connection: the fixture records the requests it emits and
 * plays the part of the transport by handing back results. A run sends a request, waits for its
 * result, then waits that request's own time before the next, and ends with a finished signal.
 * Timestamps taken on both sides show the waits, while the signal count and the scripted prompt
 * show how a run ended. Since answer() is called by hand, a test can hold the processor in flight
 * or between requests for as long as it needs.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "HxTestSupport.h"
#include "diag/udscan/UdsCanBatchProcessor.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "hxcommon/UiPrompt.h"

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        // Records within the emit, in the same thread, so a request sent by start() is already in
        // the list when start() returns.
        QObject::connect(&batch, &UdsCanBatchProcessor::operateSendPhysicalRequest, &batch,
                         [this](const QByteArray& pdu) {
                             sent.push_back(pdu);
                             sentAt.push_back(micros());
                         });
        clock.start();
    }
    // Microseconds since the test began.
    qint64 micros() const { return clock.nsecsElapsed() / 1000; }
    void answer(int status = 0) {
        // The time is taken before the result is handed over, so it is no later than the start of
        // the wait, and the lower bounds in the tests hold.
        resultAt.push_back(micros());
        batch.onPhysicalRequestResult(status, QByteArray());
    }

    ScriptedUiPrompt prompt;
    UdsCanUiConfiguration config;
    // Takes the address of config, which must therefore be declared before it. The spy below needs
    // batch in the same way.
    UdsCanBatchProcessor batch{&config};
    QSignalSpy finished{&batch, &UdsCanBatchProcessor::finished};
    std::vector<QByteArray> sent;
    std::vector<qint64> sentAt;
    std::vector<qint64> resultAt;
    QElapsedTimer clock;
};

} // namespace

TEST_F(Batch, EachRequestWaitsItsOwnTimeAfterTheResult) {
    config.setRequestManagerData(R"([{"name":"a","pdu":"10 03","waitTime":0},{"name":"b","pdu":"22 F1 90","waitTime":40},)"
                                 R"({"name":"c","pdu":"27 01","waitTime":80}])");
    batch.start();
    ASSERT_EQ(sent.size(), 1u) << "the first request goes out at once";
    EXPECT_EQ(batch.state(), UdsCanBatchProcessor::Running);
    answer();
    ASSERT_TRUE(HxTest::waitUntil([&] { return sent.size() == 2; }));
    answer(-15866); // a negative answer does not stop the run
    ASSERT_TRUE(HxTest::waitUntil([&] { return sent.size() == 3; }));
    // Index 2 is the send of "c" and index 1 the result of "b", so the gap must be at least the 40
    // ms of "b", which is 40000 microseconds.
    EXPECT_GE(sentAt[2] - resultAt[1], 40000);
    answer();
    const qint64 lastResult = resultAt.back();
    ASSERT_TRUE(HxTest::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_GE(micros() - lastResult, 80000) << "the last wait counts too";
    EXPECT_EQ(sent[1], QByteArray::fromHex("22F190"));
    EXPECT_EQ(batch.state(), UdsCanBatchProcessor::Idle);
    ASSERT_NE(prompt.last(UiPrompt::Kind::Information), nullptr);
    // The negative result given for "b" is the one failure counted.
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text, "1 of 3 requests failed.");
}

TEST_F(Batch, SuccessBoxOnlyWhenEveryResultWasZero) {
    config.setRequestManagerData(R"([{"name":"a","pdu":"3E 00","waitTime":0}])");
    batch.start();
    answer();
    ASSERT_TRUE(HxTest::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->title, "Batch Process Finished");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text, "All requests have been executed successfully.");
}

TEST_F(Batch, StoppingWhileWaitingAndWhileInFlight) {
    // The 10 second wait keeps the run between requests while the test calls stop().
    config.setRequestManagerData(R"([{"name":"a","pdu":"10 03","waitTime":10000},{"name":"b","pdu":"10 01"}])");
    batch.start();
    answer();
    EXPECT_TRUE(batch.isWaiting());
    batch.stop();
    EXPECT_EQ(finished.count(), 1) << "ends at once between requests";
    EXPECT_EQ(batch.state(), UdsCanBatchProcessor::Idle);
    // A stopped run raises no summary box, neither for success nor for failures.
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Information), 0);

    // Clears the record so that the size counts this run alone. Starting again begins from the
    // first request.
    sent.clear();
    batch.start();
    ASSERT_EQ(sent.size(), 1u);
    // With a request in flight, stop() can't end the run; it finishes when the result comes in. A
    // second stop() before that changes nothing.
    batch.stop();
    EXPECT_EQ(batch.state(), UdsCanBatchProcessor::Stopping);
    EXPECT_EQ(finished.count(), 1);
    batch.stop();
    answer();
    EXPECT_EQ(finished.count(), 2);
    // Runs the event loop briefly, so a request wrongly left on a timer would show up in the
    // count.
    QTest::qWait(20);
    EXPECT_EQ(sent.size(), 1u) << "the next request is never sent";
}

TEST_F(Batch, AHandSentResultRestartsTheWait) {
    config.setRequestManagerData(R"([{"name":"a","pdu":"10 03","waitTime":60},{"name":"b","pdu":"10 01"}])");
    batch.start();
    answer();
    QTest::qWait(30);
    answer(); // the result of a request sent by hand meanwhile
    const qint64 restarted = resultAt.back();
    ASSERT_TRUE(HxTest::waitUntil([&] { return sent.size() == 2; }));
    // The second result came about 30 ms into the 60 ms wait. Had the first wait simply run on,
    // "b" would have gone out only some 30 ms after it.
    EXPECT_GE(sentAt[1] - restarted, 60000);
}

TEST_F(Batch, LoadRefusalsAndBusy) {
    struct Case {
        const char* list;
        UiPrompt::Kind kind;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {"{}", UiPrompt::Kind::Critical, "Batch Process Error",
         "Failed to start: The request list data is corrupted or not a valid JSON array."},
        {"[]", UiPrompt::Kind::Warning, "Batch Process", "The request list is empty. Nothing to execute."},
        {R"([{"name":"ok","pdu":"10 03"},{"name":"Broken","pdu":"ZZ"}])", UiPrompt::Kind::Critical,
         "Batch Process Error", "Invalid PDU format for request 'Broken'. Please check the hex string."},
    };
    // A refused start also emits finished, within start() itself, so the spy's running total rises
    // by one for each case.
    int expectedFinished = 0;
    for (const Case& c : cases) {
        config.setRequestManagerData(c.list);
        batch.start();
        EXPECT_EQ(finished.count(), ++expectedFinished) << c.list;
        EXPECT_EQ(batch.state(), UdsCanBatchProcessor::Idle);
        const auto* request = prompt.last(c.kind);
        ASSERT_NE(request, nullptr) << c.list;
        EXPECT_EQ(request->title, c.title);
        EXPECT_EQ(request->text, c.text);
        EXPECT_EQ(request->parent, nullptr);
    }
    // The third list begins with a valid request, yet nothing was sent: the whole list is checked
    // before the first request goes out.
    EXPECT_TRUE(sent.empty());

    // An empty PDU goes out as an empty request; a negative wait reads as 0.
    config.setRequestManagerData(R"([{"name":"e","pdu":"","waitTime":-5},{"name":"n","pdu":"10 01"}])");
    batch.start();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].isEmpty());
    // A start during a run is refused with a warning and leaves the run alone, as the second
    // request still goes out below.
    batch.start();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->title, "Batch Process Busy");
    answer(-16068);
    ASSERT_TRUE(HxTest::waitUntil([&] { return sent.size() == 2; }));
}
