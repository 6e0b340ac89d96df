#pragma once
// One simulated CAN channel with its ECUs: a thread that takes the
// tester's frames, runs every node's transport and timers, and puts the
// ECUs' frames on the bus through the output it was given. Every frame in
// either direction goes to the bus log with its time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "BusFrame.h"
#include "BusLog.h"
#include "EcuNode.h"

namespace EcuSim {

class EcuBus {
public:
    using Clock = std::chrono::steady_clock;
    using Output = std::function<void(const BusFrame&)>;
    // Bus time in microseconds, for the log (the device's clock when the
    // bus is a device channel).
    using TimeSource = std::function<uint64_t()>;

    EcuBus();
    ~EcuBus();
    EcuBus(const EcuBus&) = delete;
    EcuBus& operator=(const EcuBus&) = delete;

    // Before start: where the ECUs' frames go and which time the log uses.
    void setOutput(Output output, TimeSource time = {});
    void addNode(std::shared_ptr<EcuNode> node);
    std::vector<std::shared_ptr<EcuNode>> nodes() const;
    std::shared_ptr<EcuNode> node(const std::string& name) const;

    void start();
    void stop();

    // Any thread: a frame the tester put on the bus, at bus time `micros`.
    void receive(const BusFrame& frame, uint64_t micros);
    // Any thread: runs `task` on the bus thread and waits for it (runs it in
    // place when called on the bus thread or before start).
    void runOnBusThread(const std::function<void()>& task);
    // Ends every node's transfers and forgets queued answers and timers.
    void resetNodes();

    BusLog& log() { return m_log; }
    // What the nodes noticed about the tester's frames or their own
    // transfers ("wrong SN", "N_Cr timeout", "FC.OVFLW" ...), in order.
    std::vector<std::string> events() const;
    void clearEvents();

    // Bus thread only.
    void send(const BusFrame& frame);
    uint64_t after(std::chrono::microseconds delay, std::function<void()> task);
    uint64_t at(Clock::time_point when, std::function<void()> task);
    void cancel(uint64_t timer);
    void post(std::function<void()> task);
    void note(const std::string& text);

private:
    void loop();
    uint64_t now() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    struct Timer {
        Clock::time_point when;
        uint64_t id;
        bool operator>(const Timer& other) const { return when > other.when || (when == other.when && id > other.id); }
    };
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> m_timerQueue;
    std::map<uint64_t, std::function<void()>> m_timers;
    uint64_t m_nextTimer = 1;
    bool m_running = false;
    std::thread m_thread;
    std::thread::id m_busThread;

    Output m_output;
    TimeSource m_time;
    Clock::time_point m_start = Clock::now();
    std::vector<std::shared_ptr<EcuNode>> m_nodes;
    BusLog m_log;
    std::vector<std::string> m_events;
};

} // namespace EcuSim
