/*
 * Runs one worker thread that carries out queued tasks and timed callbacks one at a time, so node
 * code called from it needs no lock of its own. Tester frames are logged in the caller's thread
 * and handed over as tasks; node frames are logged and then passed to the output callback. One
 * mutex guards the queues, timers, callbacks and events, and it is released before a task, a timer
 * or the output runs, because those call back into the bus.
 */
#include "EcuBus.h"

#include <future>

namespace EcuSim {

EcuBus::EcuBus() = default;

EcuBus::~EcuBus() { stop(); }

void EcuBus::setOutput(Output output, TimeSource time) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_output = std::move(output);
    m_time = std::move(time);
}

void EcuBus::addNode(std::shared_ptr<EcuNode> node) {
    runOnBusThread([&] {
        // Attached before it is listed, so a node found in m_nodes already has its bus pointer.
        node->attach(this);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nodes.push_back(node);
    });
}

std::vector<std::shared_ptr<EcuNode>> EcuBus::nodes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nodes;
}

std::shared_ptr<EcuNode> EcuBus::node(const std::string& name) const {
    for (const auto& n : nodes())
        if (n->name() == name)
            return n;
    return nullptr;
}

void EcuBus::start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
        return;
    m_running = true;
    m_thread = std::thread([this] { loop(); });
    // The new thread blocks on the lock held here, so no task runs before its id is stored;
    // runOnBusThread needs the id to recognise calls from the bus thread.
    m_busThread = m_thread.get_id();
}

void EcuBus::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::deque<std::function<void()>> leftover;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busThread = std::thread::id();
        leftover.swap(m_tasks);
        // Pending timers are dropped, not run; only plain tasks are carried over into leftover.
        m_timers.clear();
        m_timerQueue = {};
    }
    // Tasks posted before the stop still run (here, in order): a caller of
    // runOnBusThread may be waiting for one.
    for (auto& task : leftover)
        task();
}

void EcuBus::receive(const BusFrame& frame, uint64_t micros) {
    m_log.add(micros, true, frame);
    // The frame is copied into the task. m_nodes is walked without the lock, since onFrame calls
    // note, send and at, which take the same non-recursive mutex.
    post([this, frame] {
        for (const auto& n : m_nodes)
            n->onFrame(frame);
    });
}

void EcuBus::runOnBusThread(const std::function<void()>& task) {
    std::promise<void> done;
    {
        // Checked and queued under one lock: a stop either sees the task
        // (and runs it) or comes first (and the task runs here).
        std::unique_lock<std::mutex> lock(m_mutex);
        // The bus thread would wait forever for its own queue, so it runs the task directly.
        if (!m_running || std::this_thread::get_id() == m_busThread) {
            lock.unlock();
            task();
            return;
        }
        // Capturing by reference works because the caller waits below until done is set.
        m_tasks.push_back([&] {
            task();
            done.set_value();
        });
    }
    m_wake.notify_all();
    done.get_future().wait();
}

void EcuBus::resetNodes() {
    runOnBusThread([this] {
        for (const auto& n : m_nodes)
            n->reset();
    });
}

std::vector<std::string> EcuBus::events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void EcuBus::clearEvents() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

void EcuBus::note(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.size() < 10000)
        m_events.push_back(text);
}

void EcuBus::send(const BusFrame& frame) {
    Output output;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        output = m_output;
    }
    m_log.add(now(), false, frame);
    if (output)
        output(frame);
}

uint64_t EcuBus::now() const {
    TimeSource time;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        time = m_time;
    }
    if (time)
        return time();
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_start).count());
}

uint64_t EcuBus::after(std::chrono::microseconds delay, std::function<void()> task) {
    return at(Clock::now() + delay, std::move(task));
}

uint64_t EcuBus::at(Clock::time_point when, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ids start at 1, which leaves 0 free to mean "no timer"; cancel ignores it.
    const uint64_t id = m_nextTimer++;
    m_timers.emplace(id, std::move(task));
    m_timerQueue.push({when, id});
    m_wake.notify_all();
    return id;
}

void EcuBus::cancel(uint64_t timer) {
    if (timer == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the callback goes; the queue entry stays until loop finds no callback for its id.
    m_timers.erase(timer);
}

void EcuBus::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void EcuBus::loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        // Drop cancelled timers from the front so they never decide a wait.
        while (!m_timerQueue.empty() && !m_timers.count(m_timerQueue.top().id))
            m_timerQueue.pop();
        // Tasks go before due timers, one per pass: a CF already queued is handled before an N_Cr
        // timer that has just run out.
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (m_timerQueue.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const Timer next = m_timerQueue.top();
        if (Clock::now() < next.when) {
            // A new task or an earlier timer can end this wait, so the next pass looks at both
            // queues again.
            m_wake.wait_until(lock, next.when);
            continue;
        }
        m_timerQueue.pop();
        auto it = m_timers.find(next.id);
        if (it == m_timers.end())
            continue;
        auto task = std::move(it->second);
        m_timers.erase(it);
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace EcuSim
