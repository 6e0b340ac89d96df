#pragma once
// Sends the response frames of LIN slave channels to their devices. A slave
// channel's responses go out one at a time, spaced by their delay, so the
// list takes seconds; the dialog that starts it may close long before. The
// sending therefore lives here, for the whole process, one sequence per
// channel, and its outcome is reported once the last response went out (or
// a send failed). A device's sequences stop whenever the device closes.
// Used from the GUI thread; the sending runs on a thread of each sequence.

#include <QObject>
#include <cstdint>
#include <map>
#include <vector>

#include "hxcommon/SendFrame.h"

class HxVciDeviceManager;
class HxVciSequenceSender;

class HxVciLinSlaveResponder : public QObject {
    Q_OBJECT
public:
    static HxVciLinSlaveResponder& getInstance();
    // Public so tests can use a manager of their own.
    explicit HxVciLinSlaveResponder(HxVciDeviceManager& manager, QObject* parent = nullptr);
    ~HxVciLinSlaveResponder() override;

    // Sends `frames` once, in order, each after its delay. A sequence still
    // running for the channel is replaced. False (nothing sent, no
    // `finished`) when there is nothing to send or the device is not open.
    bool start(int deviceIndex, int channelIndex, std::vector<Common::SendFrame> frames);
    // The channel closed: what is left of its sequence is not sent.
    void stop(int deviceIndex, int channelIndex);
    // The device is closing (told by the manager, whatever closes it): none
    // of its channels sends what is left.
    void stopDevice(int deviceIndex);
    // The program is closing its devices: nothing more is sent on any channel.
    void stopAll();
    bool isRunning(int deviceIndex, int channelIndex) const;

signals:
    // On the owner's thread, once per started sequence that was not stopped
    // or replaced: 0 when every response went out, else the failed send's
    // negative result.
    void finished(int deviceIndex, int channelIndex, int result);

private:
    struct Run {
        HxVciSequenceSender* sender = nullptr; // child
        uint64_t generation = 0;
        size_t frameCount = 0;
    };
    static uint64_t channelKey(int deviceIndex, int channelIndex);
    // Stops the run's sequence; a completion still on its way is not reported.
    static void halt(Run& run);
    void onCompleted(int deviceIndex, int channelIndex, uint64_t generation, int result);

    HxVciDeviceManager& m_manager;
    std::map<uint64_t, Run> m_runs;
    uint64_t m_nextGeneration = 1;
};
