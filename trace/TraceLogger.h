#pragma once
// What the CAN and LIN recorders share: configuration rules, the time base
// of a file, and the hand-over to the recording engine. A recorder derives
// from TraceLogger<Itself, ItsConfig> and supplies, for the flush thread:
//   static const TraceRecorderTexts& texts();   its log lines
//   static void appendHeader(std::string& out, const Format&);
//       the header of a new file
//   static bool appendLine(std::string& out, Format&, const _HxVciMessage&);
//       one line without its line end, timed by Format::nextMicros; false
//       when the record is left out
// The formatters see only the Format, so fileText can write the text of a
// file without a recorder (the recording windows' preview).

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

// What the formatters of one file read: the configuration and the file's
// time base.
template <typename Config>
struct TraceFormat {
    Config config;
    TraceTimeBase time;
    const UnifiedTimeManager* timeManager = nullptr;

    int64_t nextMicros(const _HxVciMessage& message) {
        return time.next(traceRecordMicros(timeManager, message));
    }
};

template <typename Derived, typename Config>
class TraceLogger {
public:
    using Format = TraceFormat<Config>;

    // The whole text of a file recorded with `config` from `records`, made
    // by the recorder's own formatters (device timestamps as microseconds),
    // footer included.
    static std::string fileText(const Config& config, const std::vector<_HxVciMessage>& records) {
        Format format;
        format.config = config;
        format.time.setAbsolute(config.absoluteTimestamps);
        std::string out;
        Derived::appendHeader(out, format);
        formatLines(format, records, out);
        if (!config.csvFormat)
            out += TraceText::AscFooter;
        return out;
    }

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
        m_format.config = applied;
        m_format.time.setAbsolute(applied.absoluteTimestamps);
        m_format.time.reset();
    }
    const Config& config() const { return m_format.config; }

    int start() { return m_recorder.start(); } // 0, -1 no path / cannot open, -2 running, -3 no header
    void stop() { m_recorder.stop(); }
    bool log(const _HxVciMessage& message) { return m_recorder.log(message); }

    bool isRunning() const { return m_recorder.isRunning(); }
    uint64_t droppedCount() const { return m_recorder.droppedCount(); }
    std::string failureReason() const { return m_recorder.failureReason(); }
    TraceRecorder& recorder() { return m_recorder; }

protected:
    explicit TraceLogger(const UnifiedTimeManager* timeManager)
        : m_recorder(
              Derived::texts(),
              [this](std::string& out) {
                  m_format.time.reset();
                  Derived::appendHeader(out, m_format);
              },
              [this](const std::vector<_HxVciMessage>& batch, std::string& out) {
                  formatLines(m_format, batch, out);
              }) {
        m_format.timeManager = timeManager;
        setConfig(m_format.config);
    }
    ~TraceLogger() { m_recorder.stop(); }
    TraceLogger(const TraceLogger&) = delete;
    TraceLogger& operator=(const TraceLogger&) = delete;

private:
    static void formatLines(Format& format, const std::vector<_HxVciMessage>& batch, std::string& out) {
        for (const _HxVciMessage& message : batch) {
            if (Derived::appendLine(out, format, message))
                out.push_back('\n');
        }
    }

    Format m_format; // the flush thread's while recording

    TraceRecorder m_recorder; // last: its thread uses the members above
};

} // namespace Common
