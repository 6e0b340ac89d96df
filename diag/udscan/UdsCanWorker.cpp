/*
 * Runs UDS requests against one service and reports everything through signals. A physical request
 * is a single call whose log lines and result are emitted before the slot returns; a two-byte 0x27
 * request with an odd sub-function may become an automatic security access instead. A functional
 * request only sends and starts two timers: one polls for answers, the other ends the collection
 * with a last read and functionalRequestFinished. Both kinds are refused until connectService has
 * succeeded, and the session copy it stores also sets how long a collection lasts.
 */
#include "diag/udscan/UdsCanWorker.h"

#include <QTime>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "diag/uds/Service.h"
#include "diag/uds/UdsResultCodes.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsResponseText.h"

namespace {

QByteArray toByteArray(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// QByteArray holds plain char, which may be signed; conversion to uint8_t is modulo 256, so a byte
// stored as -126 arrives as 0x82.
std::vector<uint8_t> toBytes(const QByteArray& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

UdsCanWorker::UdsCanWorker(UdsCanUiConfiguration* configuration, QObject* parent)
    : QObject(parent), m_configuration(configuration) {
    m_factory = [](const UdsSessionConfig& session) { return std::make_unique<vci::uds::Service>(session); };
    // Both timers are children of the worker, so moving it to another thread takes them along and
    // their slots run there.
    m_scanTimer = new QTimer(this);
    m_scanTimer->setSingleShot(true);
    m_pollTimer = new QTimer(this);
    connect(m_scanTimer, &QTimer::timeout, this, &UdsCanWorker::onFunctionalScanTimeout);
    connect(m_pollTimer, &QTimer::timeout, this, &UdsCanWorker::readFunctionalResponsesLoop);
}

UdsCanWorker::~UdsCanWorker() {
    stopTimers();
    std::unique_ptr<vci::uds::Service> service;
    {
        std::lock_guard<std::mutex> lock(m_serviceMutex);
        service = std::move(m_service);
    }
}

void UdsCanWorker::setServiceFactory(ServiceFactory factory) {
    m_factory = std::move(factory);
}

bool UdsCanWorker::isConnected() const {
    std::lock_guard<std::mutex> lock(m_serviceMutex);
    return m_service != nullptr;
}

bool UdsCanWorker::isCollecting() const {
    return m_scanTimer->isActive();
}

void UdsCanWorker::stopTimers() {
    m_pollTimer->stop();
    m_scanTimer->stop();
}

// The old service is closed first, so a failed connect leaves the worker without one. The new
// service is built and its keep-alive started without holding the mutex, and other threads see it
// only once it is complete. An exception on the way destroys the local service, is logged and
// gives false.
bool UdsCanWorker::connectService() {
    disconnectService();
    const UdsSessionConfig session = m_configuration->sessionSnapshot();
    try {
        std::unique_ptr<vci::uds::Service> service = m_factory(session);
        if (session.testerPresentInterval > 0)
            service->startKeepAlive();
        std::lock_guard<std::mutex> lock(m_serviceMutex);
        m_service = std::move(service);
        m_session = session;
        return true;
    } catch (const std::exception& e) {
        emit logMessage(QStringLiteral("Failed to create UDS service: %1").arg(QString::fromLocal8Bit(e.what())),
                        QColor(Qt::red));
        return false;
    }
}

// Takes the pointer out under the lock but destroys the service after releasing it, so isConnected
// and abortInFlight on other threads see null at once instead of waiting for the teardown.
void UdsCanWorker::disconnectService() {
    std::unique_ptr<vci::uds::Service> service;
    {
        std::lock_guard<std::mutex> lock(m_serviceMutex);
        if (!m_service)
            return;
        service = std::move(m_service);
    }
    stopTimers();
    service.reset();
}

// The lock is held throughout abort(); otherwise disconnectService could take the service and
// destroy it during the call.
void UdsCanWorker::abortInFlight() {
    std::lock_guard<std::mutex> lock(m_serviceMutex);
    if (m_service)
        m_service->abort();
}

// The longer of the configured timeout and N_Ar plus the margin: with N_Ar 1000, a funcTimeout of
// 500 gives 1200 and one of 3000 gives 3000. funcTimeout is read afresh, while N_Ar is the value
// stored at connect. A negative setting counts as 0, and the 64-bit sum is capped at INT32_MAX so
// that it fits the int.
int UdsCanWorker::collectionTimeMs() const {
    const int configured = m_configuration->uiLogSnapshot().funcTimeout;
    const uint64_t window = m_session.N_Ar + uint64_t(kListeningMarginMs);
    return int(std::max<uint64_t>(uint64_t(std::max(0, configured)), std::min<uint64_t>(window, INT32_MAX)));
}

void UdsCanWorker::emitTx(const QByteArray& pdu, const QColor& color) {
    emit logMessage(QStringLiteral("[%1] Tx: %2")
                        .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                             UdsResponseText::hexText(pdu)),
                    color);
}

void UdsCanWorker::emitResult(int code, const QByteArray& request, const std::vector<uint8_t>& response,
                              const QString& detail) {
    const QByteArray responseBytes = toByteArray(response);
    // Holding the shared pointer keeps this catalogue alive while the text is built; without a
    // catalogue an empty store takes its place and the bytes are logged undecoded.
    const std::shared_ptr<const PduDefinitionStore> catalogue = m_configuration->pduDefinitionsSnapshot();
    const PduDefinitionStore empty;
    const PduDefinitionStore& store = catalogue ? *catalogue : empty;
    if (code != 0)
        emit logMessage(UdsResponseText::formatErrorResponse(code, request, responseBytes, 0, store, detail),
                        QColor(Qt::red));
    else
        emit logMessage(UdsResponseText::formatPositiveResponse(request, responseBytes, 0, store),
                        QColor(Qt::darkMagenta));
    // Comes after the log line, so the answer is logged before a listener reacts to the result,
    // for instance by sending the next request.
    emit physicalRequestResult(code, responseBytes);
}

// Each way out emits physicalRequestResult, so whoever waits for it is released even without a
// connection or after an exception; both of those report UDS_ERR_INTERNAL with no bytes.
void UdsCanWorker::doSendPhysicalRequest(QByteArray pdu) {
    if (!m_service) {
        emit logMessage(QStringLiteral("Error: Not connected."), QColor(Qt::red));
        emit physicalRequestResult(vci::uds::UDS_ERR_INTERNAL, QByteArray());
        return;
    }
    try {
        if (handleSecurityAccessRequest(pdu))
            return;
        emitTx(pdu, QColor(Qt::darkBlue));
        std::vector<uint8_t> response;
        const int code = m_service->sendPhysicalRequest(toBytes(pdu), &response);
        emitResult(code, pdu, response);
    } catch (const std::exception& e) {
        emit logMessage(QStringLiteral("Exception during physical request: %1").arg(QString::fromLocal8Bit(e.what())),
                        QColor(Qt::red));
        emit physicalRequestResult(vci::uds::UDS_ERR_INTERNAL, QByteArray());
    }
}

// True means the exchange is finished, log lines and result included, so the caller must not send
// the request again. With no algorithm configured, a seed request goes out as plain bytes like any
// other.
bool UdsCanWorker::handleSecurityAccessRequest(const QByteArray& pdu) {
    if (pdu.size() != 2 || uint8_t(pdu[0]) != 0x27 || (uint8_t(pdu[1]) & 0x01) == 0)
        return false;
    const UdsSecurityConfig security = m_configuration->securitySnapshot();
    if (security.algoType == UDS_ALGO_TYPE_NONE)
        return false;
    // Each level has an odd sub-function for the seed and the next even one for the key: 0x01
    // gives level 1, 0x03 level 2 and 0x11 level 9.
    const uint8_t level = uint8_t((unsigned(uint8_t(pdu[1])) + 1) / 2);
    emitTx(pdu, QColor(Qt::darkBlue));
    std::vector<uint8_t> response;
    std::string reason;
    const int code = m_service->securityAccess(security, level, &response, &reason);
    emitResult(code, pdu, response, code != 0 ? QString::fromLocal8Bit(reason.c_str()) : QString());
    return true;
}

void UdsCanWorker::doSendFunctionalRequest(QByteArray pdu) {
    if (!m_service) {
        emit logMessage(QStringLiteral("Error: Not connected."), QColor(Qt::red));
        emit functionalRequestFinished();
        return;
    }
    // Refused without functionalRequestFinished, because that signal belongs to the collection
    // still running and would announce its end too early.
    if (m_scanTimer->isActive()) {
        emit logMessage(QStringLiteral("Error: A functional scan is already in progress."), QColor(Qt::red));
        return;
    }
    try {
        emitTx(pdu, QColor(Qt::darkGreen));
        const int code = m_service->sendFunctionalRequest(toBytes(pdu));
        if (code != 0) {
            emit logMessage(QStringLiteral("Error: Failed to queue functional request (%1).").arg(code),
                            QColor(Qt::red));
            emit functionalRequestFinished();
            return;
        }
        m_scanTimer->start(collectionTimeMs());
        m_pollTimer->start(kPollIntervalMs);
    } catch (const std::exception& e) {
        emit logMessage(
            QStringLiteral("Exception during functional request: %1").arg(QString::fromLocal8Bit(e.what())),
            QColor(Qt::red));
        emit functionalRequestFinished();
    }
}

void UdsCanWorker::readFunctionalResponsesLoop() {
    if (!m_service) {
        m_pollTimer->stop();
        return;
    }
    std::vector<UdsFunctionalResponse> responses;
    uint32_t count = kResponsesPerPoll;
    // A failed read is passed over quietly; the repeating timer tries again until the collection
    // ends.
    if (m_service->readFunctionalResponses(&responses, &count, 0) != 0)
        return;
    const std::shared_ptr<const PduDefinitionStore> catalogue = m_configuration->pduDefinitionsSnapshot();
    const PduDefinitionStore empty;
    const PduDefinitionStore& store = catalogue ? *catalogue : empty;
    for (const UdsFunctionalResponse& response : responses) {
        const QByteArray payload = toByteArray(response.payload);
        if (response.status != 0)
            emit logMessage(
                UdsResponseText::formatErrorResponse(response.status, QByteArray(), payload, response.sourceId, store),
                QColor(Qt::red));
        else
            emit logMessage(
                UdsResponseText::formatPositiveResponse(QByteArray(), payload, response.sourceId, store),
                QColor(Qt::darkCyan));
        // Sent for error answers too, so listeners receive each answer that was logged.
        emit functionalResponseReceived(response.sourceId, payload);
    }
}

void UdsCanWorker::onFunctionalScanTimeout() {
    // Polling stops first, then one last read picks up answers that came in since the previous
    // tick, so they are logged before the finish signal.
    m_pollTimer->stop();
    readFunctionalResponsesLoop();
    emit functionalRequestFinished();
}
