#include "dcu/DcuChannelErrorLogger.h"

#include <concurrentqueue/concurrentqueue.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <iterator>

#include "hxcommon/Utils.h"

namespace DCUTest {

namespace {
constexpr size_t BulkLines = 128;
} // namespace

DcuChannelErrorLogger::DcuChannelErrorLogger(const std::string& filePath)
    : path(filePath), queue(std::make_unique<Queue>(4096)) {
    batch.reserve(BulkLines);
    buffer.reserve(8192);
}

DcuChannelErrorLogger::~DcuChannelErrorLogger() { stop(); }

void DcuChannelErrorLogger::start() {
    if (running.load())
        return;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
    }
    // The file exists once start returns (empty when no error comes), so
    // the next tester of the channel sees its name as taken.
    openFile();
    running.store(true);
    thread = std::thread([this] { run(); });
}

void DcuChannelErrorLogger::log(std::string line) {
    if (running.load(std::memory_order_acquire))
        queue->enqueue(Entry{std::move(line), Mismatch()});
}

void DcuChannelErrorLogger::logMismatch(const Mismatch& mismatch) {
    if (running.load(std::memory_order_acquire))
        queue->enqueue(Entry{std::string(), mismatch});
}

void DcuChannelErrorLogger::stop() {
    {
        // Under the writer's mutex: the writer either has not tested
        // `running` yet or is already waiting, so the wake-up is not lost.
        std::lock_guard<std::mutex> lock(mutex);
        if (!running.exchange(false))
            return;
    }
    condition.notify_all();
    if (thread.joinable())
        thread.join();
    if (file.is_open()) {
        file.flush();
        file.close();
    }
}

void DcuChannelErrorLogger::run() {
    openFile();
    std::unique_lock<std::mutex> lock(mutex);
    while (running.load()) {
        const auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(PassIntervalMs);
        condition.wait_until(lock, deadline, [this] { return !running.load(); });
        drainQueue();
    }
    lock.unlock();
    // A producer may still be inside enqueue when stop cleared `running`:
    // the last pass takes everything that made it into the queue.
    drainQueue();
}

void DcuChannelErrorLogger::drainQueue() {
    for (;;) {
        batch.clear();
        const size_t taken = queue->try_dequeue_bulk(std::back_inserter(batch), BulkLines);
        if (taken == 0)
            break;
        if (!file.is_open())
            openFile();
        buffer.clear();
        for (const Entry& entry : batch) {
            const Mismatch& m = entry.mismatch;
            if (!m.signalName) {
                buffer += entry.line;
                buffer += '\n';
                continue;
            }
            buffer += Common::Utils::getTimeStringFast(m.epochMs);
            buffer += ' ';
            buffer += channelPrefix;
            fmt::format_to(std::back_inserter(buffer), " [Signal Monitor] Signal Mismatch ID:0x{:x} {} Exp:{} Act:{}\n",
                           m.frameId, *m.signalName, m.expected, m.actual);
        }
        if (file.is_open()) {
            file.write(buffer.data(), std::streamsize(buffer.size()));
            written.fetch_add(taken);
        }
    }
    if (file.is_open())
        file.flush();
}

void DcuChannelErrorLogger::openFile() {
    if (!file.is_open())
        file.open(path, std::ios::out | std::ios::app);
}

} // namespace DCUTest
