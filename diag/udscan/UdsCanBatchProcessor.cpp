/*
 * Drives a list of requests as a small state machine: Idle, Running, and Stopping while a last
 * result is awaited. Each round sends one request by signal, waits for onPhysicalRequestResult,
 * then lets the timer run before the next round. The owner must therefore deliver one result per
 * sent request, or the run stays where it is. Every accepted start ends in finished, including one
 * whose list can't be loaded.
 */
#include "diag/udscan/UdsCanBatchProcessor.h"

#include <QTimer>

#include "diag/udscan/UdsCanUiConfiguration.h"
#include "hxcommon/UiPrompt.h"

UdsCanBatchProcessor::UdsCanBatchProcessor(UdsCanUiConfiguration* configuration, QObject* parent)
    : QObject(parent), m_configuration(configuration) {
    m_stepTimer = new QTimer(this);
    m_stepTimer->setSingleShot(true);
    // A wait between requests is never cut short (a coarse timer may fire early).
    m_stepTimer->setTimerType(Qt::PreciseTimer);
    connect(m_stepTimer, &QTimer::timeout, this, &UdsCanBatchProcessor::processNextRequest);
}

bool UdsCanBatchProcessor::isWaiting() const {
    return m_stepTimer->isActive();
}

void UdsCanBatchProcessor::start() {
    if (m_state != Idle) {
        Common::UiPrompt::warning(nullptr, tr("Batch Process Busy"), tr("A batch process is already running."));
        return;
    }
    // The state is still Idle here, so nothing needs undoing. The signal releases listeners
    // waiting for an end, and the counters keep the values of the previous run.
    if (!loadRequestList()) {
        emit finished();
        return;
    }
    m_state = Running;
    m_sent = 0;
    m_failed = 0;
    processNextRequest();
}

// Reads the list anew at each start, so later edits don't touch a run in progress. One invalid
// entry refuses the whole list, before anything is sent.
bool UdsCanBatchProcessor::loadRequestList() {
    m_pending.clear();
    const UdsBatchList list = parseUdsBatchRequests(m_configuration->getRequestManagerData());
    switch (list.error) {
    case UdsBatchList::NotAnArray:
        Common::UiPrompt::critical(
            nullptr, tr("Batch Process Error"),
            tr("Failed to start: The request list data is corrupted or not a valid JSON array."));
        return false;
    case UdsBatchList::Empty:
        Common::UiPrompt::warning(nullptr, tr("Batch Process"), tr("The request list is empty. Nothing to execute."));
        return false;
    case UdsBatchList::InvalidPdu:
        Common::UiPrompt::critical(
            nullptr, tr("Batch Process Error"),
            tr("Invalid PDU format for request '%1'. Please check the hex string.").arg(list.invalidName));
        return false;
    case UdsBatchList::OddHexDigits:
        Common::UiPrompt::critical(nullptr, tr("Batch Process Error"),
                                   tr("Line %1 ('%2'): %3").arg(list.invalidLine).arg(list.invalidName,
                                                                                  oddHexDigitsMessage()));
        return false;
    case UdsBatchList::None:
        break;
    }
    m_pending = QList<UdsBatchRequest>(list.requests.begin(), list.requests.end());
    return true;
}

void UdsCanBatchProcessor::processNextRequest() {
    switch (m_state) {
    case Stopping:
        finishBatch(FinishReason::Stopped, false);
        return;
    case Running:
        if (m_pending.isEmpty()) {
            finishBatch(FinishReason::Completed, true);
            return;
        }
        {
            const UdsBatchRequest request = m_pending.takeFirst();
            // Only sets the length of the wait; the timer starts when the result arrives. This has
            // to precede the emit, because a directly connected receiver may deliver the result
            // before emit returns.
            m_stepTimer->setInterval(request.waitTime);
            ++m_sent;
            emit operateSendPhysicalRequest(request.pdu);
        }
        return;
    case Idle:
        return;
    }
}

void UdsCanBatchProcessor::onPhysicalRequestResult(int status, QByteArray /*response*/) {
    switch (m_state) {
    case Running:
        // A failure is counted but doesn't end the run.
        if (status != 0)
            ++m_failed;
        // The wait counts from the result, not from the sending: with a wait of 100 ms and an
        // answer after 30 ms, the next request leaves about 130 ms after this one.
        m_stepTimer->start();
        return;
    case Stopping:
        finishBatch(FinishReason::Stopped, false);
        return;
    // A result that arrives when no run is active is ignored.
    case Idle:
        return;
    }
}

// During a wait no request is outstanding, so the run can end at once. Otherwise it stays in
// Stopping until the outstanding result arrives, which keeps that result from being counted in a
// following run.
void UdsCanBatchProcessor::stop() {
    if (m_state != Running)
        return;
    m_state = Stopping;
    if (m_stepTimer->isActive()) {
        m_stepTimer->stop();
        finishBatch(FinishReason::Stopped, false);
    }
}

// A stopped run ends without a message. The state returns to Idle before finished is emitted, so a
// connected slot may call start again; the counters are left for it to read.
void UdsCanBatchProcessor::finishBatch(FinishReason reason, bool show) {
    if (reason == FinishReason::Completed && show) {
        // A run with failed requests is never reported as a success.
        if (m_failed == 0)
            Common::UiPrompt::information(nullptr, tr("Batch Process Finished"),
                                          tr("All requests have been executed successfully."));
        else
            Common::UiPrompt::information(nullptr, tr("Batch Process Finished"),
                                          tr("%1 of %2 requests failed.").arg(m_failed).arg(m_sent));
    }
    m_state = Idle;
    m_pending.clear();
    m_stepTimer->stop();
    emit finished();
}
