#pragma once
// The recording engine behind the CAN and LIN recorders: a bounded queue
// that any thread feeds without blocking, and a flush thread that formats
// what is queued into text, writes it and starts a new file when the live
// one has reached its size limit. What a file says is up to its owner,
// through two callbacks that run on the flush thread: one writes the header
// of every new file, one formats a batch of records.
//
// Nothing queued is lost silently: the flush thread takes batches until the
// queue is empty, every cycle and at stop; records refused because the
// queue is full are counted and logged; a write that fails or a file that
// cannot be reopened ends the recording with a reason the owner can show.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hxcommon/PrecisionTimer.h"
#include "vci/HxVciMessageQueue.h"
#include "vci/HxVciTypes.h"

namespace Common {

// The log lines that differ between the recorders (fmt patterns).
struct TraceRecorderTexts {
    const char* threadStarted;
    const char* threadStopped;
    const char* alreadyRunning;
    const char* pathNotSet;
    const char* openFailed;   // {} path
    const char* renameFailed; // {} from, {} to, {} system error
    const char* configRefused;
};

class TraceRecorder {
public:
    // Appends the header of a new file; the owner also restarts its time base.
    using BeginFile = std::function<void(std::string& out)>;
    // Appends the lines of a batch, each ending in "\n".
    using FormatBatch = std::function<void(const std::vector<_HxVciMessage>& batch, std::string& out)>;
    // Called once, on the flush thread, when a failure ended the recording.
    // It must not call back into the recorder (post to the owner's thread).
    using FailureCallback = std::function<void(const std::string& reason)>;
    // Opens a file for writing, truncated; a descriptor or -1 with errno set.
    using OpenFunction = std::function<int(const std::string& path)>;

    static constexpr size_t BatchSize = 10000;
    static constexpr size_t QueueCapacity = 1000000;
    static constexpr size_t WriteChunk = 65536;
    static constexpr double CycleMs = 100.0;
    static constexpr int DropLogIntervalMs = 5000;

    TraceRecorder(const TraceRecorderTexts& texts, BeginFile beginFile, FormatBatch formatBatch);
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // Idle only (the owners check); waits for a flush thread that ended by
    // itself. The limit is in bytes.
    void configure(const std::string& filePath, uint64_t sizeLimit, bool ascFooter);

    // 0 recording, -1 no path or the file cannot be opened, -2 already
    // running, -3 the header cannot be written.
    int start();
    // Writes everything queued, the footer, and closes the file. Waits for
    // the flush thread; does nothing when idle.
    void stop();
    // Any thread, never blocks: false when not recording or the queue is full.
    bool log(const _HxVciMessage& message);

    bool isRunning() const { return m_accepting.load(std::memory_order_acquire); }
    // Records refused by a full queue since the last start.
    uint64_t droppedCount() const;
    // Why the last recording ended early; empty when it did not.
    std::string failureReason() const;
    void setFailureCallback(FailureCallback callback);
    void setOpenFunction(OpenFunction open);
    int rotationCount() const { return m_rotation.load(); }

    const std::string& directory() const { return m_directory; }
    const std::string& stem() const { return m_stem; }
    const std::string& extension() const { return m_extension; }
    static void logWarningText(const char* text);
    // Splits at the last slash or backslash and the last dot of the name.
    static void splitPath(const std::string& path, std::string& directory, std::string& stem,
                          std::string& extension);

private:
    void flushThreadMain();
    // Takes batches until the queue is empty; false when the recording failed.
    bool drainQueue(bool& tookAny);
    bool rotateFile();
    bool openLiveFile(std::string& error);
    bool writeHeader();
    bool writeOut(const char* bytes, size_t size);
    bool flushPending();
    void closeFile();
    void fail(const std::string& reason);
    void reportDrops(bool force);

    const TraceRecorderTexts m_texts;
    BeginFile m_beginFile;
    FormatBatch m_formatBatch;
    OpenFunction m_open;

    std::string m_filePath;
    std::string m_directory;
    std::string m_stem;
    std::string m_extension;
    uint64_t m_sizeLimit = 10u << 20;
    bool m_ascFooter = true;

    std::mutex m_controlMutex; // start, stop, destructor
    std::atomic<bool> m_accepting{false};
    std::thread m_flushThread;
    PrecisionTimer::StopSignal m_stopSignal;
    std::unique_ptr<HxVciMessageQueue> m_queue;
    std::atomic<int> m_rotation{0};

    // Flush thread only while recording.
    std::vector<_HxVciMessage> m_batch;
    std::string m_pending; // formatted text not yet written
    int m_fd = -1;
    int m_writeErrno = 0;
    uint64_t m_bytesWritten = 0;
    uint64_t m_rotateAt = 0;
    uint64_t m_dropBase = 0;
    uint64_t m_dropsLogged = 0;
    std::chrono::steady_clock::time_point m_lastDropLog{};

    mutable std::mutex m_stateMutex;
    std::string m_failureReason;
    FailureCallback m_failureCallback;
};

} // namespace Common
