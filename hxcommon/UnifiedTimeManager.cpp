/*
 * Converts device tick counts into seconds on one host time line and into display text.
 * Registration pins a device's base time to the host time read at that moment, and later
 * conversions add the distance from that base. initialize() has to come before registerDevice(),
 * since it clears the registrations and sets the origin their offsets are measured from. Bases,
 * scale and origin share a reader/writer lock, while the delta display has its own mutex.
 */
#include "hxcommon/UnifiedTimeManager.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace Common {

// An empty clock falls back to the system clock. m_init is read through m_clock, so m_clock must
// stay declared before it in the class.
UnifiedTimeManager::UnifiedTimeManager(ClockFunction clock)
    : m_clock(clock ? std::move(clock) : ClockFunction([] { return SystemClock::now(); })), m_init(m_clock()) {}

void UnifiedTimeManager::initialize(SystemClock::time_point now, double timeScale) {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_init = now;
    // A zero, negative or non-finite scale is ignored and the previous one stays in force.
    if (timeScale > 0 && std::isfinite(timeScale))
        m_scale = timeScale;
    // Old offsets were measured from the previous origin, so they cannot be kept.
    m_devices.fill(DeviceBase{});
}

void UnifiedTimeManager::registerDevice(int deviceIndex, uint64_t baseTime) {
    if (deviceIndex < 0 || deviceIndex >= MaxDevices)
        return;
    // Read before locking, so the supplied clock function never runs under m_lock.
    const auto now = m_clock();
    std::unique_lock<std::shared_mutex> lock(m_lock);
    DeviceBase& base = m_devices[static_cast<size_t>(deviceIndex)];
    base.registered = true;
    // The base has a fixed unit, independent of m_scale: 25000000 becomes 2.5 s.
    base.baseSeconds = static_cast<double>(baseTime) * 1e-7;
    base.registeredOffset = std::chrono::duration<double>(now - m_init).count();
}

// Takes no lock itself, so callers hold m_lock. An index out of range yields a zero base and
// offset, like an unregistered device.
UnifiedTimeManager::DeviceBase UnifiedTimeManager::deviceBase(int deviceIndex) const {
    if (deviceIndex < 0 || deviceIndex >= MaxDevices)
        return DeviceBase{};
    return m_devices[static_cast<size_t>(deviceIndex)];
}

double UnifiedTimeManager::globalSeconds(const DeviceBase& base, uint64_t timestamp, double scale) const {
    // With scale 1e6, base 2.5 s and offset 10 s, timestamp 5500000 gives 5.5 - 2.5 = 3 s, hence
    // 13 s.
    const double relative = static_cast<double>(timestamp) / scale - base.baseSeconds;
    return base.registeredOffset + relative;
}

double UnifiedTimeManager::getGlobalRelativeSeconds(int deviceIndex, uint64_t timestamp) const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return globalSeconds(deviceBase(deviceIndex), timestamp, m_scale);
}

double UnifiedTimeManager::getDeviceRelativeSeconds(int deviceIndex, uint64_t timestamp) const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return static_cast<double>(timestamp) / m_scale - deviceBase(deviceIndex).baseSeconds;
}

double UnifiedTimeManager::getTimeScaleFactor() const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_scale;
}

void UnifiedTimeManager::setTimeScaleFactor(double scale) {
    // Written as a negation so that NaN is refused too.
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_scale = scale;
}

void UnifiedTimeManager::resetDeltaTimeCalculator() {
    std::lock_guard<std::mutex> lock(m_deltaMutex);
    m_hasPrevious = false;
    m_previousGlobal = 0;
}

UnifiedTimeManager::SystemClock::time_point UnifiedTimeManager::initTime() const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_init;
}

namespace {

std::string secondsText(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f s", seconds);
    return buffer;
}

// Local calendar time with microseconds; withDate false gives the time of day.
std::string hostTimeText(int64_t totalMicros, bool withDate) {
    int64_t seconds = totalMicros / 1000000;
    int64_t micros = totalMicros % 1000000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes second -1
    // plus 999999 microseconds.
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    const std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&tt, &local);
    char buffer[64];
    const size_t n = std::strftime(buffer, sizeof buffer, withDate ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &local);
    std::snprintf(buffer + n, sizeof buffer - n, ".%06lld", static_cast<long long>(micros));
    return buffer;
}

} // namespace

std::string UnifiedTimeManager::formatTimestamp(int deviceIndex, uint64_t timestamp, int mode) {
    DeviceBase base;
    double scale;
    SystemClock::time_point init;
    {
        // Copies one consistent set of values and releases m_lock before formatting, so it is
        // never held together with m_deltaMutex.
        std::shared_lock<std::shared_mutex> lock(m_lock);
        base = deviceBase(deviceIndex);
        scale = m_scale;
        init = m_init;
    }
    const double global = globalSeconds(base, timestamp, scale);
    switch (mode) {
    case TimestampAbsolute:
    case TimestampTimeOfDay: {
        // Counted in microseconds: the system clock's own unit spans only a
        // few centuries. Outside years 1..9999 (a damaged timestamp) there is
        // no calendar text; the seconds still say what arrived.
        constexpr double firstSecond = -62135596800.0; // 0001-01-01
        constexpr double lastSecond = 253402300799.0;  // 9999-12-31 23:59:59
        const int64_t initMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(init.time_since_epoch()).count();
        const double hostSeconds = static_cast<double>(initMicros) * 1e-6 + global;
        // Returning here also keeps the llround below within the 64-bit range.
        if (!std::isfinite(hostSeconds) || hostSeconds < firstSecond || hostSeconds > lastSecond)
            return secondsText(global);
        // Only the offset is rounded; the origin's large microsecond count stays an exact integer.
        return hostTimeText(initMicros + std::llround(global * 1e6), mode == TimestampAbsolute);
    }
    case TimestampRelative:
        return secondsText(static_cast<double>(timestamp) / scale - base.baseSeconds);
    case TimestampDelta: {
        std::lock_guard<std::mutex> lock(m_deltaMutex);
        // The previous value is shared by all devices; the first call after a reset shows zero,
        // and an earlier timestamp gives a negative delta.
        const double delta = m_hasPrevious ? global - m_previousGlobal : 0.0;
        m_hasPrevious = true;
        m_previousGlobal = global;
        return "\u0394 " + secondsText(delta);
    }
    case TimestampGlobalRelative:
    default:
        return secondsText(global);
    }
}

} // namespace Common
