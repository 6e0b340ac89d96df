/*
 * Moves records from a bounded queue into a trace file through one flush thread. Callers of log
 * enqueue; the thread wakes each cycle, has batches formatted into m_pending, writes that text in
 * chunks and rotates the file at the size limit. The file fields belong to the control calls until
 * start launches the thread, and return to them once it is joined. A failure on the thread closes
 * the file and clears m_accepting, leaving the thread joinable, so the next start, stop or
 * configure collects it.
 */
#include "trace/TraceRecorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"
#include "trace/TraceText.h"

namespace Common {

namespace {

int openForWriting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::string systemError(int code) {
    return std::strerror(code);
}

template <typename... Args>
void logAt(int level, const char* pattern, Args&&... args) {
    if (shouldLogLevel(level))
        logRawString(level, fmt::format(fmt::runtime(pattern), std::forward<Args>(args)...));
}

} // namespace

TraceRecorder::TraceRecorder(const TraceRecorderTexts& texts, BeginFile beginFile, FormatBatch formatBatch)
    : m_texts(texts),
      m_beginFile(std::move(beginFile)),
      m_formatBatch(std::move(formatBatch)),
      m_open(openForWriting),
      m_queue(std::make_unique<HxVciMessageQueue>(BatchSize, QueueCapacity)) {
    m_batch.reserve(BatchSize);
    m_pending.reserve(2 * WriteChunk);
}

TraceRecorder::~TraceRecorder() {
    stop();
}

void TraceRecorder::configure(const std::string& filePath, uint64_t sizeLimit, bool ascFooter) {
    std::lock_guard<std::mutex> lock(m_controlMutex);
    // Joinable but no longer accepting means the recording ended by itself, so the wait is short.
    // Joining a live recording here would block, as nothing has told its thread to stop.
    if (m_flushThread.joinable() && !m_accepting.load())
        m_flushThread.join();
    m_filePath = filePath;
    m_sizeLimit = sizeLimit;
    m_ascFooter = ascFooter;
    // Part numbers restart here and not in start, so a second recording under the same
    // configuration continues after the last number used.
    m_rotation = 0;
    splitPath(filePath, m_directory, m_stem, m_extension);
}

void TraceRecorder::logWarningText(const char* text) {
    logAt(LogWarning, text);
}

// "/logs/run.v2.asc" splits into "/logs/", "run.v2" and ".asc". The directory keeps a trailing
// separator and the extension its dot, so rotateFile can join the parts directly.
void TraceRecorder::splitPath(const std::string& path, std::string& directory, std::string& stem,
                              std::string& extension) {
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    directory.clear();
    if (slash != std::string::npos) {
        // Drop the separators before the name, but keep a root.
        size_t end = slash;
        while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
            --end;
        directory = end == 0 ? path.substr(0, 1) : path.substr(0, end);
        if (directory.back() != '/' && directory.back() != '\\')
            directory.push_back('/');
    }
    const size_t dot = name.find_last_of('.');
    // A leading dot belongs to the name: ".asc" is a stem without an extension.
    if (dot == std::string::npos || dot == 0) {
        stem = name;
        extension.clear();
    } else {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
}

int TraceRecorder::start() {
    std::lock_guard<std::mutex> lock(m_controlMutex);
    if (m_accepting.load()) {
        logAt(LogWarning, m_texts.alreadyRunning);
        return -2;
    }
    if (m_flushThread.joinable())
        m_flushThread.join(); // a recording that ended by itself
    if (m_filePath.empty()) {
        logAt(LogError, m_texts.pathNotSet);
        return -1;
    }
    Utils::ensureFilePath(m_filePath);
    std::string error;
    if (!openLiveFile(error))
        return -1;
    if (!writeHeader()) {
        logError("Cannot write the header of {}: {}", m_filePath, systemError(m_writeErrno));
        closeFile();
        return -3;
    }
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_failureReason.clear();
    }
    // Records left from an earlier recording (logged while it stopped)
    // belong to no file of this one.
    while (m_queue->dequeueBulk(m_batch, BatchSize) > 0)
        m_batch.clear();
    // The queue's counter runs on across recordings, so the value at start is the base: 120 at
    // start and 150 now means 30 dropped in this recording.
    m_dropBase = m_queue->droppedCount();
    m_dropsLogged = m_dropBase;
    m_lastDropLog = std::chrono::steady_clock::now();
    m_rotateAt = m_sizeLimit;
    m_stopSignal.reset();
    // Must precede the thread launch: a flush thread that failed at once would clear the flag, and
    // a later store would set it back to true with nobody draining the queue.
    m_accepting.store(true, std::memory_order_release);
    m_flushThread = std::thread([this] { flushThreadMain(); });
    return 0;
}

void TraceRecorder::stop() {
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_accepting.store(false, std::memory_order_release);
    if (!m_flushThread.joinable())
        return;
    m_stopSignal.stop();
    // Joining under m_controlMutex is possible because the flush thread does not take that mutex.
    // A failure callback that called stop would wait on itself.
    m_flushThread.join();
    // After the join this thread owns the file. A descriptor of -1 means fail already closed it,
    // so neither the remaining text nor a footer is written.
    if (m_fd >= 0) {
        if (!flushPending() || (m_ascFooter && !writeOut(TraceText::AscFooter, std::strlen(TraceText::AscFooter))))
            logError("Cannot finish {}: {}", m_filePath, systemError(m_writeErrno));
        closeFile();
    }
}

bool TraceRecorder::log(const _HxVciMessage& message) {
    if (!m_accepting.load(std::memory_order_acquire))
        return false;
    return m_queue->enqueue(message);
}

uint64_t TraceRecorder::droppedCount() const {
    return m_queue->droppedCount() - m_dropBase;
}

std::string TraceRecorder::failureReason() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_failureReason;
}

void TraceRecorder::setFailureCallback(FailureCallback callback) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_failureCallback = std::move(callback);
}

void TraceRecorder::setOpenFunction(OpenFunction open) {
    m_open = open ? std::move(open) : OpenFunction(openForWriting);
}

void TraceRecorder::flushThreadMain() {
    logAt(LogInfo, m_texts.threadStarted);
    bool ok = true;
    while (ok && !m_stopSignal.stopped()) {
        PrecisionTimer::getInstance().waitFor(CycleMs, m_stopSignal);
        bool tookAny = false;
        ok = drainQueue(tookAny);
        // Text below WriteChunk stays in m_pending while records keep coming; a cycle that took
        // nothing writes it out, so a quiet bus does not leave lines in memory.
        if (ok && !tookAny)
            ok = flushPending();
        // When a rotation cannot reopen the live file, rotateFile has already called fail and the
        // descriptor is -1. The check keeps that failure from being reported twice, with the wrong
        // reason.
        if (!ok && m_fd >= 0)
            fail(fmt::format("Cannot write to {}: {}", m_filePath, systemError(m_writeErrno)));
        reportDrops(false);
    }
    if (ok) {
        // Final drain: everything accepted before stop reaches the file.
        bool tookAny = false;
        if (!drainQueue(tookAny) && m_fd >= 0)
            fail(fmt::format("Cannot write to {}: {}", m_filePath, systemError(m_writeErrno)));
    }
    reportDrops(true);
    logAt(LogInfo, m_texts.threadStopped);
}

bool TraceRecorder::drainQueue(bool& tookAny) {
    if (m_fd < 0)
        return false;
    for (;;) {
        m_batch.clear();
        const size_t taken = m_queue->dequeueBulk(m_batch, BatchSize);
        if (taken == 0)
            return true;
        tookAny = true;
        const size_t before = m_pending.size();
        m_formatBatch(m_batch, m_pending);
        // Counts formatted bytes, including those still in m_pending, so the limit is checked
        // after a whole batch and a file can exceed it by up to that batch's text.
        m_bytesWritten += m_pending.size() - before;
        if (m_pending.size() >= WriteChunk && !flushPending())
            return false;
        if (m_bytesWritten >= m_rotateAt && !rotateFile())
            return false;
        // A short batch means the queue was emptied; going on would chase records as they arrive
        // and delay the stop check.
        if (taken < BatchSize)
            return true;
    }
}

bool TraceRecorder::rotateFile() {
    // Pending lines belong to the part being closed and must reach it before the rename and
    // footer.
    if (!flushPending())
        return false;
    const int number = m_rotation.load() + 1;
    const std::string partName = m_directory + m_stem + "." + std::to_string(number) + m_extension;
    // Removes a part of the same name left from an earlier recording.
    std::remove(partName.c_str());
    // The live file is renamed while still open: when that fails, recording
    // goes on in it as one file and the rotation is tried again later.
    if (std::rename(m_filePath.c_str(), partName.c_str()) != 0) {
        const int code = errno;
        logAt(LogError, m_texts.renameFailed, m_filePath, partName, systemError(code));
        // With a limit of 10485760 and 10485800 bytes written, the next attempt comes at 20971560,
        // not after every batch.
        m_rotateAt = m_bytesWritten + m_sizeLimit;
        return true;
    }
    m_rotation.store(number);
    // The descriptor still refers to the renamed file, so the footer ends the finished part and
    // not the new live file.
    if (m_ascFooter && !writeOut(TraceText::AscFooter, std::strlen(TraceText::AscFooter)))
        return false;
    closeFile();
    std::string error;
    if (!openLiveFile(error)) {
        fail(error);
        return false;
    }
    if (!writeHeader())
        return false;
    m_rotateAt = m_sizeLimit;
    return true;
}

bool TraceRecorder::openLiveFile(std::string& error) {
    closeFile();
    m_fd = m_open(m_filePath);
    if (m_fd < 0) {
        const int code = errno;
        logAt(LogError, m_texts.openFailed, m_filePath);
        error = fmt::format("Cannot open {}: {}", m_filePath, systemError(code));
        return false;
    }
    m_bytesWritten = 0;
    m_pending.clear();
    return true;
}

bool TraceRecorder::writeHeader() {
    m_pending.clear();
    m_beginFile(m_pending);
    m_bytesWritten += m_pending.size();
    return flushPending();
}

bool TraceRecorder::writeOut(const char* bytes, size_t size) {
    while (size > 0) {
        // write may accept fewer bytes than asked, so the loop advances and continues with the
        // rest; an interrupted call is repeated.
        const ssize_t n = ::write(m_fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_writeErrno = errno;
            return false;
        }
        if (n == 0) {
            // A zero-byte write sets no errno; treating it as a full disk ends the loop with a
            // reason to show.
            m_writeErrno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool TraceRecorder::flushPending() {
    if (m_pending.empty())
        return true;
    const bool ok = writeOut(m_pending.data(), m_pending.size());
    // Cleared even on failure, since part of the text may already be in the file and a retry would
    // duplicate it.
    m_pending.clear();
    return ok;
}

void TraceRecorder::closeFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TraceRecorder::fail(const std::string& reason) {
    logError("Recording stopped: {}", reason);
    m_accepting.store(false, std::memory_order_release);
    closeFile();
    FailureCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_failureReason = reason;
        // Copied under the lock and called after its release, so setFailureCallback and
        // failureReason are not blocked while the callback runs.
        callback = m_failureCallback;
    }
    if (callback)
        callback(reason);
}

void TraceRecorder::reportDrops(bool force) {
    const uint64_t dropped = m_queue->droppedCount();
    if (dropped == m_dropsLogged)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Limits the warning to one per DropLogIntervalMs; drops in between add up for the next one,
    // and the forced call at thread end reports the remainder.
    if (!force && now - m_lastDropLog < std::chrono::milliseconds(DropLogIntervalMs))
        return;
    logWarning("Recorder queue full: {} messages dropped ({} in this recording)", dropped - m_dropsLogged,
               dropped - m_dropBase);
    m_dropsLogged = dropped;
    m_lastDropLog = now;
}

} // namespace Common
