#pragma once
// What the CAN and LIN recorders share: configuration rules, the time base
// of a file, and the hand-over to the recording engine. A recorder derives
// from TraceLogger<Itself, ItsConfig> and supplies, for the flush thread:
//   static const TraceRecorderTexts& texts();   its log lines
//   void appendHeader(std::string& out);        the header of a new file
//   bool appendLine(std::string& out, const _HxVciMessage&);
//       one line without its line end, timed by nextMicros; false when the
//       record is left out

#include <cstdint>
#include <string>
#include <vector>

#include "trace/TraceRecorder.h"
#include "trace/TraceText.h"

namespace Common {

class UnifiedTimeManager;

// Size limit in MiB as the recorders apply it.
int clampFileSizeLimitMB(int megabytes);

// Microseconds of a record on the shared time base (device time as is
// without a time manager).
int64_t traceRecordMicros(const UnifiedTimeManager* timeManager, const _HxVciMessage& message);

// The device manager's time manager: the shared time base of all devices.
const UnifiedTimeManager* sharedTimeManager();

template <typename Derived, typename Config>
class TraceLogger {
public:
    // Idle only; a running recorder keeps its configuration.
    void setConfig(const Config& config) {
        if (m_recorder.isRunning()) {
            TraceRecorder::logWarningText(Derived::texts().configRefused);
            return;
        }
        Config applied = config;
        applied.fileSizeLimitMB = clampFileSizeLimitMB(config.fileSizeLimitMB);
        // First: it waits for a flush thread that ended by itself and may
        // still be finishing, before the fields it reads change.
        m_recorder.configure(applied.filePath, uint64_t(applied.fileSizeLimitMB) << 20, !applied.csvFormat);
        m_config = applied;
        m_time.setAbsolute(m_config.absoluteTimestamps);
        m_time.reset();
    }
    const Config& config() const { return m_config; }

    int start() { return m_recorder.start(); } // 0, -1 no path / cannot open, -2 running, -3 no header
    void stop() { m_recorder.stop(); }
    bool log(const _HxVciMessage& message) { return m_recorder.log(message); }

    bool isRunning() const { return m_recorder.isRunning(); }
    uint64_t droppedCount() const { return m_recorder.droppedCount(); }
    std::string failureReason() const { return m_recorder.failureReason(); }
    TraceRecorder& recorder() { return m_recorder; }

protected:
    explicit TraceLogger(const UnifiedTimeManager* timeManager)
        : m_timeManager(timeManager),
          m_recorder(
              Derived::texts(),
              [this](std::string& out) {
                  m_time.reset();
                  static_cast<Derived*>(this)->appendHeader(out);
              },
              [this](const std::vector<_HxVciMessage>& batch, std::string& out) { formatBatch(batch, out); }) {
        setConfig(m_config);
    }
    ~TraceLogger() { m_recorder.stop(); }
    TraceLogger(const TraceLogger&) = delete;
    TraceLogger& operator=(const TraceLogger&) = delete;

    int64_t nextMicros(const _HxVciMessage& message) {
        return m_time.next(traceRecordMicros(m_timeManager, message));
    }

    const UnifiedTimeManager* m_timeManager;
    Config m_config;
    TraceTimeBase m_time;

private:
    void formatBatch(const std::vector<_HxVciMessage>& batch, std::string& out) {
        for (const _HxVciMessage& message : batch) {
            if (static_cast<Derived*>(this)->appendLine(out, message))
                out.push_back('\n');
        }
    }

    TraceRecorder m_recorder; // last: its thread uses the members above
};

} // namespace Common
