#pragma once
// The global time base shared by every device. Each device's timestamps
// (ticks since its own base time) are mapped onto host time: the host time at
// registration corresponds to the device's base time. Views format times
// through it; plots and recorders read global seconds from any thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace Common {

enum TimestampDisplayMode : int {
    TimestampAbsolute = 0,       // "2025-05-07 14:30:22.123456"
    TimestampRelative = 1,       // "3.123456 s" since the device's base time
    TimestampGlobalRelative = 2, // "25.678901 s" since initialize()
    TimestampDelta = 3,          // "Δ 0.001234 s" since the previous formatted one
    TimestampTimeOfDay = 4,      // "14:30:22.123456"
};

class UnifiedTimeManager {
public:
    using SystemClock = std::chrono::system_clock;
    using ClockFunction = std::function<SystemClock::time_point()>;

    // The clock gives the host time taken at registerDevice (tests inject one).
    explicit UnifiedTimeManager(ClockFunction clock = {});

    // timeScale: device timestamp ticks per second (1e6 = microseconds).
    void initialize(SystemClock::time_point now, double timeScale);
    // baseTime in units of 0.1 us as the device reports it; 0 when unknown
    // (timestamps are then taken as counted from 0).
    void registerDevice(int deviceIndex, uint64_t baseTime);

    std::string formatTimestamp(int deviceIndex, uint64_t timestamp, int mode);
    double getGlobalRelativeSeconds(int deviceIndex, uint64_t timestamp) const;
    double getDeviceRelativeSeconds(int deviceIndex, uint64_t timestamp) const;

    double getTimeScaleFactor() const;
    void setTimeScaleFactor(double scale);
    void resetDeltaTimeCalculator();

    SystemClock::time_point initTime() const;

    static constexpr int MaxDevices = 16;

private:
    struct DeviceBase {
        bool registered = false;
        double baseSeconds = 0;        // device base time in seconds
        double registeredOffset = 0;   // host time at registration - init time, seconds
    };
    DeviceBase deviceBase(int deviceIndex) const;
    // Host time of a device timestamp, as seconds since the init time.
    double globalSeconds(const DeviceBase& base, uint64_t timestamp, double scale) const;

    ClockFunction m_clock;
    mutable std::shared_mutex m_lock;
    SystemClock::time_point m_init;
    double m_scale = 1000000.0;
    std::array<DeviceBase, MaxDevices> m_devices{};

    std::mutex m_deltaMutex;
    bool m_hasPrevious = false;
    double m_previousGlobal = 0;
};

} // namespace Common
