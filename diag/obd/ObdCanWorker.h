#pragma once
// Runs every OBD-II request on the thread it lives on (the OBD window
// moves it to a thread of its own), so the service's blocking listening
// windows never stall the user interface. Polls the selected PIDs with a
// 100 ms timer and reports through signals the window receives queued.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "diag/obd/ObdRecords.h"

namespace vci::obd {
class ObdService;
}

class ObdCanWorker : public QObject {
    Q_OBJECT
public:
    // Makes the service of a connection; tests hand in one over a scripted
    // link.
    using ServiceFactory = std::function<std::unique_ptr<vci::obd::ObdService>(int deviceIndex, int channelIndex)>;

    static constexpr int kStreamIntervalMs = 100;

    explicit ObdCanWorker(QObject* parent = nullptr);
    ~ObdCanWorker() override;

    void setServiceFactory(ServiceFactory factory) { m_serviceFactory = std::move(factory); }
    bool isStreaming() const { return m_streamTimer->isActive(); }
    const std::vector<uint8_t>& streamList() const { return m_streamList; }

signals:
    void connectionResult(bool success);
    void dtcResult(std::vector<vci::obd::ObdDtc> dtcs);
    void vinResult(std::vector<vci::obd::ObdVehicleInfo> info);
    void pidStreamUpdate(std::vector<vci::obd::ObdPidValue> values);
    void logMessage(QString message);

public slots:
    bool connectService(int devIdx, int chnIdx);
    void disconnectService();
    void doReadDtc();
    void doClearDtc();
    void doReadVin();
    void startPidStreaming(std::vector<uint8_t> pids);
    void stopPidStreaming();
    void onPidStreamTick();

private:
    static QString timeStamp();

    std::unique_ptr<vci::obd::ObdService> m_service;
    QTimer* m_streamTimer;
    std::vector<uint8_t> m_streamList;
    ServiceFactory m_serviceFactory;
};
