#pragma once
// Ties one diagnostic session to one CAN channel of one device: queues the
// frames a transaction can take (the session's response identifier and the
// functional response range) as they arrive on the device's receive thread,
// hands them out one by one with a timeout, and sends frames to the channel.
// Knows nothing of ISO-TP.
//
// The queue is capped: on a busy bus with no transaction draining it, the
// oldest frames are dropped and counted, so an idle session never grows.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "diag/uds/UdsSessionConfig.h"
#include "vci/HxVciTypes.h"

class HxVciDevice;
class HxVciDeviceManager;

namespace vci::uds {

// What a session needs of its channel; the service's seam for tests.
class CanLink {
public:
    virtual ~CanLink() = default;
    // The oldest queued frame; 0 = only one already waiting.
    virtual std::optional<_HxVciCanDataType> receive(uint64_t timeoutMs) = 0;
    // True when the device layer accepted the frame.
    virtual bool send(const _HxVciCanDataType& frame) = 0;
    // Makes a waiting receive return at once with an all-zero record.
    virtual void wakeReceiver() = 0;
    virtual void clearRxQueue() = 0;
};

class Communicator : public CanLink {
public:
    static constexpr size_t kQueueCapacity = 4096;

    // Throws std::runtime_error when the session's device is not open. The
    // configuration must outlive the communicator.
    explicit Communicator(const UdsSessionConfig& config);
    Communicator(const UdsSessionConfig& config, HxVciDeviceManager& manager);
    ~Communicator() override;
    Communicator(const Communicator&) = delete;
    Communicator& operator=(const Communicator&) = delete;

    // Subscriber callback, on the device's receive thread.
    void onCanMessages(const std::vector<_HxVciMessage>& batch);

    std::optional<_HxVciCanDataType> receive(uint64_t timeoutMs) override;
    bool send(const _HxVciCanDataType& frame) override;
    void wakeReceiver() override;
    void clearRxQueue() override;
    // Frames dropped because the queue was full.
    uint64_t droppedFrames() const { return m_dropped.load(); }

private:
    bool wanted(uint32_t id) const;
    void push(const _HxVciCanDataType& frame);

    const UdsSessionConfig* m_config;
    std::shared_ptr<HxVciDevice> m_device;
    moodycamel::BlockingConcurrentQueue<_HxVciCanDataType> m_queue{192};
    std::atomic<uint64_t> m_dropped{0};
};

} // namespace vci::uds
