#pragma once
// Runs the saved request list one request after the other on the GUI
// thread: sends a request through the worker, waits for its result, then
// waits the request's own wait time before the next one. One single-shot
// timer drives it.
#include <QByteArray>
#include <QList>
#include <QObject>

#include "diag/udscan/UdsRequestListFormat.h"

class QTimer;
class UdsCanUiConfiguration;

class UdsCanBatchProcessor : public QObject {
    Q_OBJECT
public:
    enum BatchState { Idle = 0, Running = 1, Stopping = 2 };

    UdsCanBatchProcessor(UdsCanUiConfiguration* configuration, QObject* parent = nullptr);

    BatchState state() const { return m_state; }
    int pendingCount() const { return m_pending.size(); }
    bool isWaiting() const;
    // Results that were not 0 in the current (or last) run, and how many
    // requests it sent.
    int failedCount() const { return m_failed; }
    int sentCount() const { return m_sent; }

signals:
    void operateSendPhysicalRequest(QByteArray pdu);
    void finished();

public slots:
    void start();
    void stop();
    void onPhysicalRequestResult(int status, QByteArray response);

private slots:
    void processNextRequest();

private:
    enum class FinishReason { Completed, Stopped };

    bool loadRequestList();
    void finishBatch(FinishReason reason, bool show);

    UdsCanUiConfiguration* m_configuration;
    QTimer* m_stepTimer = nullptr;
    QList<UdsBatchRequest> m_pending;
    BatchState m_state = Idle;
    int m_sent = 0;
    int m_failed = 0;
};
