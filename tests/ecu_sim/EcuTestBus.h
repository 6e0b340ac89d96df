#pragma once
// An EcuBus whose output the test reads: frames the ECUs sent, waited for
// on a condition, never for a fixed time.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "EcuBus.h"

namespace EcuSimTest {

class CapturedBus {
public:
    CapturedBus() {
        bus.setOutput([this](const EcuSim::BusFrame& f) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(f);
            m_arrivals.push_back(std::chrono::steady_clock::now());
            m_cv.notify_all();
        });
        bus.start();
    }
    ~CapturedBus() { bus.stop(); }

    void tester(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
        bus.receive(EcuSim::BusFrame{id, flags, std::move(data)}, 0);
    }
    // Waits until the ECUs sent `count` frames in all; false on time-out.
    bool waitFrames(size_t count, int timeoutMs = 2000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_frames.size() >= count; });
    }
    std::vector<EcuSim::BusFrame> frames() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    std::vector<std::chrono::steady_clock::time_point> arrivals() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    // Waits until the bus noted an event containing `text`.
    bool waitEvent(const std::string& text, int timeoutMs = 2000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& e : bus.events())
                if (e.find(text) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    EcuSim::EcuBus bus;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<EcuSim::BusFrame> m_frames;
    std::vector<std::chrono::steady_clock::time_point> m_arrivals;
};

} // namespace EcuSimTest
