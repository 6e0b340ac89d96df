/*
 * Wraps a lock-free queue with a counter that enforces the cap. Producers reserve room in the
 * counter first, then enqueue through their thread's token, and give the reservation back if
 * either step fails. The consumer lowers the counter after taking messages, so it may briefly read
 * too high.
 */
#include "vci/HxVciMessageQueue.h"

#include <algorithm>
#include <iterator>
#include <concurrentqueue/concurrentqueue.h>

struct HxVciMessageQueue::Storage {
    explicit Storage(size_t capacity) : queue(capacity) {}
    moodycamel::ConcurrentQueue<_HxVciMessage> queue;
    std::atomic<bool> closed{false};
    // Messages accepted minus messages taken; exact enough to enforce a cap.
    std::atomic<int64_t> waiting{0};
};

namespace {

// Member order matters: the token is destroyed before the storage it
// points into.
struct ThreadToken {
    // Members are initialised in declaration order, so storage is already set when token reads it.
    ThreadToken(std::shared_ptr<HxVciMessageQueue::Storage> s) : storage(std::move(s)), token(storage->queue) {}
    std::shared_ptr<HxVciMessageQueue::Storage> storage;
    moodycamel::ProducerToken token;
};

thread_local std::vector<std::unique_ptr<ThreadToken>> t_tokens;

moodycamel::ProducerToken& tokenFor(const std::shared_ptr<HxVciMessageQueue::Storage>& storage) {
    // Comparing addresses is enough: a token keeps its storage alive, so a new queue cannot reuse
    // that address.
    for (auto& entry : t_tokens) {
        if (entry->storage.get() == storage.get())
            return entry->token;
    }
    t_tokens.erase(std::remove_if(t_tokens.begin(), t_tokens.end(),
                                  [](const std::unique_ptr<ThreadToken>& e) { return e->storage->closed.load(); }),
                   t_tokens.end());
    t_tokens.push_back(std::make_unique<ThreadToken>(storage));
    return t_tokens.back()->token;
}

} // namespace

HxVciMessageQueue::HxVciMessageQueue(size_t initialCapacity, size_t maxMessages)
    : m_storage(std::make_shared<Storage>(initialCapacity)), m_maxMessages(maxMessages) {}

HxVciMessageQueue::~HxVciMessageQueue() {
    // Only marks the storage; it is freed when the last thread drops its token.
    m_storage->closed = true;
}

bool HxVciMessageQueue::enqueueBulk(const _HxVciMessage* messages, size_t count) {
    if (count == 0)
        return true;
    // Adding before checking keeps two producers from both taking the last room. With a cap of 100
    // and 90 waiting, two batches of 8 see 90 and 98: the first fits, the second would reach 106
    // and is rolled back.
    const auto previous = m_storage->waiting.fetch_add(int64_t(count), std::memory_order_relaxed);
    if (m_maxMessages != Unbounded && size_t(previous) + count > m_maxMessages) {
        m_storage->waiting.fetch_sub(int64_t(count), std::memory_order_relaxed);
        m_dropped.fetch_add(count, std::memory_order_relaxed);
        return false;
    }
    bool ok = false;
    try {
        ok = m_storage->queue.enqueue_bulk(tokenFor(m_storage), messages, count);
    } catch (const std::bad_alloc&) {
        ok = false; // no room for this thread's token
    }
    if (!ok) {
        m_storage->waiting.fetch_sub(int64_t(count), std::memory_order_relaxed);
        m_dropped.fetch_add(count, std::memory_order_relaxed);
    }
    return ok;
}

size_t HxVciMessageQueue::dequeueBulk(std::vector<_HxVciMessage>& out, size_t maxCount) {
    // back_inserter: no slot is initialised before a message fills it.
    const size_t taken = m_storage->queue.try_dequeue_bulk(std::back_inserter(out), maxCount);
    if (taken)
        m_storage->waiting.fetch_sub(int64_t(taken), std::memory_order_relaxed);
    return taken;
}

size_t HxVciMessageQueue::sizeApprox() const {
    const auto waiting = m_storage->waiting.load(std::memory_order_relaxed);
    // A negative count must not turn into a huge size_t.
    return waiting > 0 ? size_t(waiting) : 0;
}

size_t HxVciMessageQueue::threadTokenCount() {
    return t_tokens.size();
}
