/*
 * Owns the OBD service of the current connection and turns each request into a blocking call on
 * it, answered by a signal. Requests without a service return silently. Streaming is a repeating
 * timer whose ticks read the listed PIDs, so it shares the thread with the other requests and they
 * take turns.
 */
#include "diag/obd/ObdCanWorker.h"

#include <QTime>

#include "diag/obd/ObdService.h"

// The timer is a child of the worker so that moveToThread() takes it along; a QTimer must be
// started and stopped in its own thread.
ObdCanWorker::ObdCanWorker(QObject* parent) : QObject(parent), m_streamTimer(new QTimer(this))
{
    vci::obd::registerObdMetaTypes();
    m_streamTimer->setInterval(kStreamIntervalMs);
    m_streamTimer->setSingleShot(false);
    connect(m_streamTimer, &QTimer::timeout, this, &ObdCanWorker::onPidStreamTick);
    m_serviceFactory = [](int deviceIndex, int channelIndex) {
        return std::make_unique<vci::obd::ObdService>(deviceIndex, channelIndex);
    };
}

ObdCanWorker::~ObdCanWorker()
{
    m_streamTimer->stop();
    if (m_service)
        m_service->shutdown();
    m_service.reset();
}

QString ObdCanWorker::timeStamp()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

// The old service is shut down before the factory makes the next one, so the two never hold a
// channel together. A null service counts as a failed connection.
bool ObdCanWorker::connectService(int devIdx, int chnIdx)
{
    m_streamTimer->stop();
    if (m_service) {
        m_service->shutdown();
        m_service.reset();
    }
    m_service = m_serviceFactory(devIdx, chnIdx);
    const bool ok = m_service && m_service->initialize();
    emit connectionResult(ok);
    return ok;
}

void ObdCanWorker::disconnectService()
{
    m_streamTimer->stop();
    if (m_service) {
        m_service->shutdown();
        m_service.reset();
    }
}

void ObdCanWorker::doClearDtc()
{
    if (!m_service)
        return;
    emit logMessage(QStringLiteral("[%1] Tx: 04").arg(timeStamp()));
    const bool cleared = m_service->clearDtcs();
    emit logMessage(cleared ? QStringLiteral("[%1] Rx: 44 (Success)").arg(timeStamp())
                            : QStringLiteral("[%1] Rx: (Failed/No Response)").arg(timeStamp()));
}

void ObdCanWorker::doReadDtc()
{
    if (!m_service)
        return;
    // Logged before the call, which blocks, so the line can appear while the answer is awaited.
    emit logMessage(QStringLiteral("[%1] Tx: 03").arg(timeStamp()));
    emit dtcResult(m_service->readDtcs());
}

void ObdCanWorker::doReadVin()
{
    if (!m_service)
        return;
    emit logMessage(QStringLiteral("[%1] Tx: 09 02").arg(timeStamp()));
    emit vinResult(m_service->readVin());
}

void ObdCanWorker::startPidStreaming(std::vector<uint8_t> pids)
{
    m_streamList = std::move(pids);
    if (!m_streamList.empty())
        m_streamTimer->start();
}

void ObdCanWorker::stopPidStreaming()
{
    m_streamTimer->stop();
}

void ObdCanWorker::onPidStreamTick()
{
    if (!m_service || m_streamList.empty())
        return;
    std::vector<vci::obd::ObdPidValue> values;
    for (uint8_t pid : m_streamList) {
        auto answers = m_service->readPid(pid);
        values.insert(values.end(), answers.begin(), answers.end());
    }
    // With no answers in a round nothing is sent, and the table keeps its last values.
    if (!values.empty())
        emit pidStreamUpdate(std::move(values));
}
