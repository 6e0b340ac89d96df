#pragma once
// The two things the collector device needs from the outside world, behind
// small interfaces so that tests run it without a network or a wall clock:
// - CANCollectorLink: the VCI device's CAN subscription and transmit path;
// - CANCollectorClock: sleeps and bounded waits of the worker threads.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vci/HxVciTypes.h"

class HxVciDevice;

namespace VCITool {

class CANCollectorLink {
public:
    virtual ~CANCollectorLink() = default;
    // Exactly one open CAN channel of all configured devices: true with it.
    virtual bool findSingleOpenCanChannel(int& deviceIndex, int& channelIndex) = 0;
    // Takes the open device and subscribes `callback` under `subscriber`
    // (replacing an earlier subscription of the key); false when the device
    // is not open.
    virtual bool attach(int deviceIndex, void* subscriber, HxVciMessageCallback callback) = 0;
    // Unsubscribes and drops the device; the callback is not running when
    // this returns. Nothing when not attached.
    virtual void detach(void* subscriber) = 0;
    virtual bool isAttached() const = 0;
    // One encoded wire frame; 0 when sent, else the device's error code.
    virtual int send(const std::vector<uint8_t>& frame) = 0;
};

// The device manager and channel store of the process.
class VciCollectorLink : public CANCollectorLink {
public:
    bool findSingleOpenCanChannel(int& deviceIndex, int& channelIndex) override;
    bool attach(int deviceIndex, void* subscriber, HxVciMessageCallback callback) override;
    void detach(void* subscriber) override;
    bool isAttached() const override;
    int send(const std::vector<uint8_t>& frame) override;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<HxVciDevice> m_device;
};

class CANCollectorClock {
public:
    virtual ~CANCollectorClock() = default;
    // Waits on `condition` (with `lock` held) until `done` holds or
    // `timeoutMs` pass; returns `done()`. timeoutMs <= 0 does not wait.
    virtual bool waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int timeoutMs,
                         const std::function<bool()>& done) = 0;
};

class SteadyCollectorClock : public CANCollectorClock {
public:
    bool waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int timeoutMs,
                 const std::function<bool()>& done) override;
};

} // namespace VCITool
