#pragma once
// Multi-producer, single-consumer hand-over of bus messages between threads
// (device receive threads -> UI pump, UI pump -> view models).
//
// Every producing thread enqueues through a producer of its own, created on
// its first enqueue and kept in thread-local storage. Each such token holds
// shared ownership of the queue's storage, so a queue destroyed before the
// threads that fed it (a closed view, a second pump in tests) leaves no token
// pointing at freed memory; a thread drops tokens of closed queues the next
// time it meets a new queue, and all of them when it ends.
//
// An optional cap bounds the messages waiting: beyond it a batch is refused
// whole and counted as dropped, instead of growing until memory runs out.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vci/HxVciTypes.h"

class HxVciMessageQueue {
public:
    static constexpr size_t Unbounded = SIZE_MAX;

    // initialCapacity messages are allocated at once; maxMessages caps what
    // may wait at any time (Unbounded: only memory limits it).
    explicit HxVciMessageQueue(size_t initialCapacity, size_t maxMessages = Unbounded);
    ~HxVciMessageQueue();
    HxVciMessageQueue(const HxVciMessageQueue&) = delete;
    HxVciMessageQueue& operator=(const HxVciMessageQueue&) = delete;

    // Any thread. False when refused: cap reached or no memory for a block.
    bool enqueueBulk(const _HxVciMessage* messages, size_t count);
    bool enqueue(const _HxVciMessage& message) { return enqueueBulk(&message, 1); }

    // The single consumer: appends up to maxCount messages to `out`, visiting
    // the producers in turn; returns how many were taken.
    size_t dequeueBulk(std::vector<_HxVciMessage>& out, size_t maxCount);

    size_t sizeApprox() const;
    size_t maxMessages() const { return m_maxMessages; }
    uint64_t droppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

    // Number of producer tokens the calling thread holds (tests).
    static size_t threadTokenCount();

    struct Storage;

private:
    std::shared_ptr<Storage> m_storage;
    const size_t m_maxMessages;
    std::atomic<uint64_t> m_dropped{0};
};
