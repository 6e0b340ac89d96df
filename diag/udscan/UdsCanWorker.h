#pragma once
// The engine behind the UDS-on-CAN window, living on a thread of its own:
// owns the UDS service, runs every request there so blocking exchanges never
// stall the user interface, takes seed requests over for automatic security
// access, collects the answers to functional requests and turns each request,
// answer and failure into a coloured line for the Tx/Rx log.
//
// Threads: connectService and disconnectService run on the worker's thread
// (the window invokes them there and waits). abortInFlight may be called
// from any thread. Settings are read as snapshots, so the GUI may edit them
// while a request runs.
#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "diag/uds/UdsSessionConfig.h"

class QTimer;
class UdsCanUiConfiguration;

namespace vci::uds {
class Service;
}

class UdsCanWorker : public QObject {
    Q_OBJECT
public:
    using ServiceFactory = std::function<std::unique_ptr<vci::uds::Service>(const UdsSessionConfig&)>;
    static constexpr int kPollIntervalMs = 10;
    static constexpr uint32_t kResponsesPerPoll = 10;
    // A functional collection lasts past the service's listening window by
    // this much, so the answers it releases at the window's end are shown
    // under their own request.
    static constexpr int kListeningMarginMs = 200;

    explicit UdsCanWorker(UdsCanUiConfiguration* configuration, QObject* parent = nullptr);
    ~UdsCanWorker() override;

    // Tests build services over their own links.
    void setServiceFactory(ServiceFactory factory);

    Q_INVOKABLE bool connectService();
    Q_INVOKABLE void disconnectService();
    // Any thread: ends a request in progress with the aborted result.
    void abortInFlight();
    bool isConnected() const;
    bool isCollecting() const;
    // How long the next functional collection lasts, in milliseconds.
    int collectionTimeMs() const;

signals:
    void physicalRequestResult(int status, QByteArray response);
    void functionalResponseReceived(uint sourceAddress, QByteArray response);
    void functionalRequestFinished();
    void logMessage(QString message, QColor color);

public slots:
    void doSendPhysicalRequest(QByteArray pdu);
    void doSendFunctionalRequest(QByteArray pdu);

private slots:
    void readFunctionalResponsesLoop();
    void onFunctionalScanTimeout();

private:
    bool handleSecurityAccessRequest(const QByteArray& pdu);
    void emitResult(int code, const QByteArray& request, const std::vector<uint8_t>& response,
                    const QString& detail = QString());
    void emitTx(const QByteArray& pdu, const QColor& color);
    void stopTimers();

    UdsCanUiConfiguration* m_configuration;
    ServiceFactory m_factory;
    // Guards the pointer only: the worker's thread swaps it, abortInFlight
    // reads it from another thread.
    mutable std::mutex m_serviceMutex;
    std::unique_ptr<vci::uds::Service> m_service;
    UdsSessionConfig m_session;
    QTimer* m_scanTimer = nullptr;
    QTimer* m_pollTimer = nullptr;
};
