#pragma once
// Speaks the module command protocol over one CAN channel of a VCI device:
// requests are extended frames with identifier 1, a module answers with its
// serial number as identifier. Finds modules (discovery), writes one logical
// module's settings into one physical module (configuration), asks a module
// to identify itself and starts or stops modules.
//
// One operation at a time: discovery and configuration run on a worker
// thread the object owns; starting another operation while one runs is
// refused (the result is 0 or false, with a log line), and an identify or
// broadcast is skipped. Each run has a number that its finished signal
// carries, so a waiter never takes the end of an earlier run for its own.
// The destructor ends a running worker (its sleeps and waits are woken) and
// waits for it; the worker then emits nothing.

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "collector/CANCollectorTypes.h"
#include "vci/HxVciTypes.h"

namespace VCITool {

class CANCollectorClock;
class CANCollectorDataManager;
class CANCollectorLink;
class CANCollectorSettings;

class CANCollectorDevice : public QObject {
    Q_OBJECT
public:
    enum Command : uint8_t { Identify = 0x3E, WorkMode = 0x10, WriteSetting = 0x2E };
    enum SubCommand : uint8_t {
        StartWorking = 1,
        StopWorking = 3,
        FirstMessageId = 1,
        ModuleFrequency = 2,
        ChannelMeasureRange = 3,
        ChannelOutputVoltage = 4,
        CanType = 5,
        CloseWrite = 0xFF,
    };
    static constexpr uint8_t DiscoveryAnswer = 0x7E;
    static constexpr uint8_t PositiveAnswerOffset = 0x40;
    static constexpr uint32_t RequestId = 1;

    explicit CANCollectorDevice(CANCollectorDataManager* dataManager, QObject* parent = nullptr);
    CANCollectorDevice(CANCollectorDataManager* dataManager, std::shared_ptr<CANCollectorLink> link,
                       std::shared_ptr<CANCollectorClock> clock, QObject* parent = nullptr);
    ~CANCollectorDevice() override;

    static _HxVciCanDataType buildRequest(uint32_t serial, uint8_t command, uint8_t subCommand, uint16_t value);

    bool sendCommand(uint32_t serial, uint8_t command, uint8_t subCommand, uint16_t value, bool waitForResponse);
    bool sendAndWait(const _HxVciCanDataType& request, const _HxVciCanDataType& expected, int timeoutMs);
    bool ensureSubscribed();
    void unsubscribe();
    // The subscription callback (receive thread).
    void onCanMessages(const std::vector<_HxVciMessage>& messages);
    bool matchResponse(const _HxVciCanDataType& frame);

    // Worker bodies; public so tests can run them on their own thread.
    bool runDiscovery();
    bool configureModule(const CANCollectorModule& module, uint32_t moduleId, uint32_t serial);

    // Run number (> 0), or 0 when refused because another operation runs.
    quint64 startDiscovery();
    // The module is copied here, on the caller's thread: the worker never
    // reads the data manager's record while the GUI may change it.
    quint64 startConfiguration(uint32_t moduleId, uint32_t serial);
    void identifyDevice(uint32_t serial);
    bool broadcastStopWorking(uint32_t serial);
    bool broadcastStartWorking(uint32_t serial);

    bool isBusy() const { return m_busy.load(); }
    // How long a blocking wait gives a discovery: discoveryTimeout + 1000 ms,
    // but never less than the discovery's own rounds and final listening
    // time plus half a second (short time-outs would otherwise end the wait
    // just before the run reports).
    static int discoveryWaitMs(const CANCollectorSettings& settings);

signals:
    void discoveryFinished(bool isSuccess, quint64 run);
    void configurationFinished(bool isSuccess, quint64 run);
    // After every worker has unsubscribed and the object is free again.
    void operationEnded();

private:
    // The settings the worker reads, taken when the operation starts.
    struct Timing {
        uint32_t discoveryTimeout = 3000;
        uint32_t discoveryBroadcastCount = 3;
        uint32_t requestResponseTimeout = 2000;
        int canType = 0;
    };
    Timing currentTiming() const;
    bool beginOperation(const char* what);
    quint64 startWorker(bool discovery, uint32_t moduleId, uint32_t serial, const CANCollectorModule& module);
    // Sleeps unless the object is being destroyed; false then.
    bool pause(int milliseconds);
    bool broadcastWorkMode(uint32_t serial, uint8_t subCommand);
    std::vector<uint8_t> encode(const _HxVciCanDataType& request) const;

    CANCollectorDataManager* m_dataManager;
    CANCollectorSettings* m_settings;
    std::shared_ptr<CANCollectorLink> m_link;
    std::shared_ptr<CANCollectorClock> m_clock;

    std::mutex m_mutex; // response slot and cancellation
    std::condition_variable m_responseCondition;
    bool m_responseReceived = false;
    _HxVciCanDataType m_expectedResponse;
    bool m_cancelled = false;

    Timing m_timing; // of the running worker
    std::atomic<bool> m_busy{false};
    quint64 m_lastRun = 0;
    std::thread m_worker;
};

} // namespace VCITool
