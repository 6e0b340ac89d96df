#pragma once
// Sends the SENT gateway's configuration, command by command, each frame
// confirmed by the device's echo before the next (see ConfirmedSequencer),
// and runs the bridge-offset generators. Unlike the PSI5 device it keeps the
// device handle between commands, connecting anew only when another device
// is selected or the held one was closed.

#include <map>
#include <memory>
#include <mutex>

#include "bridges/common/ConfirmedSequencer.h"

namespace Common {
class SignalGenerator;
}

namespace vci::sent {

class DataManager;
class SignalWorker;

class Device : public bridges::ConfirmedSequencer {
    Q_OBJECT
public:
    static constexpr uint32_t NoPending = 0xFFFFFFFF;

    explicit Device(DataManager* dataManager, QObject* parent = nullptr);
    ~Device() override;

    // Replaces a running generator of the sensor (reported stopped, then
    // started). Nothing for a sensor the record does not hold.
    void startSignalGeneration(int channel, int sensor, std::unique_ptr<Common::SignalGenerator> generator,
                               int intervalMs, int target);
    bool isSignalGenerationRunning(int channel, int sensor) const;
    // Stops every generator of a channel (-1: of all channels), each with its
    // signalStateChanged(..., false); used before the record is replaced.
    void stopChannelSignalGeneration(int channel);

signals:
    void signalStateChanged(int channel_index, int sensor_index, bool isRunning);

public slots:
    void configureSysConfig();
    void configureChannel(int channel_index);
    void configureSensor(int channel_index, int sensor_index);
    void configureFsData(int channel_index, int sensor_index);
    void configureSlData(int channel_index, int sensor_index);
    void configureBrige(int channel_index, int sensor_index);
    void configureAllChannels();
    void configureChannelSensors(int channel_index);
    void stopSignalGeneration(int channel_index, int sensor_index);

private:
    bool checkChannel(int channel);
    bool checkSensor(int channel, int sensor);
    static int workerKey(int channel, int sensor) { return (channel << 8) | sensor; }
    // Stops the generators of a channel's sensors `firstSensor` onwards
    // (channel -1: of every sensor).
    void stopGeneratorsFrom(int channel, int firstSensor);

    DataManager* m_dataManager;
    mutable std::mutex m_workerMutex;
    std::map<int, std::unique_ptr<SignalWorker>> m_workers;
};

} // namespace vci::sent
