#pragma once
// Writes the error lines of one channel tester to a text file of its own
// without making the tester or the device's receive thread wait for the
// disk: producers move lines into a lock-free queue, a writer thread appends
// them to the file twice a second. No line logged between start and stop is
// lost: every pass empties the queue and stop writes what is left before the
// file is closed.

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace moodycamel {
struct ConcurrentQueueDefaultTraits;
template <typename T, typename Traits>
class ConcurrentQueue;
} // namespace moodycamel

namespace DCUTest {

class DcuChannelErrorLogger {
public:
    static constexpr int PassIntervalMs = 500;

    explicit DcuChannelErrorLogger(const std::string& path);
    ~DcuChannelErrorLogger();
    DcuChannelErrorLogger(const DcuChannelErrorLogger&) = delete;
    DcuChannelErrorLogger& operator=(const DcuChannelErrorLogger&) = delete;

    // Creates the folder and starts the writer, which creates the file.
    void start();
    // A signal mismatch, formatted into its line by the writer thread so that
    // a flood costs the device's receive thread little. `signalName` must
    // stay valid until stop returns.
    struct Mismatch {
        int64_t epochMs = 0;
        uint32_t frameId = 0;
        uint64_t expected = 0;
        uint64_t actual = 0;
        const std::string* signalName = nullptr;
    };

    // Any thread; never blocks. Dropped before start and after stop.
    void log(std::string line);
    void logMismatch(const Mismatch& mismatch);
    // Starts every mismatch line after the time text, e.g. "[Dev0/CAN1]".
    void setChannelPrefix(const std::string& prefix) { channelPrefix = prefix; }
    // Writes every queued line, then closes the file. A second call does nothing.
    void stop();

    const std::string& filePath() const { return path; }
    uint64_t linesWritten() const { return written.load(); }

private:
    struct Entry {
        std::string line; // a ready line, or empty for a mismatch
        Mismatch mismatch;
    };
    using Queue = moodycamel::ConcurrentQueue<Entry, moodycamel::ConcurrentQueueDefaultTraits>;

    void run();
    void drainQueue();
    void openFile();

    std::string path;
    std::ofstream file;
    std::unique_ptr<Queue> queue;
    std::thread thread;
    std::atomic<bool> running{false};
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Entry> batch;
    std::string buffer;
    std::string channelPrefix;
    std::atomic<uint64_t> written{0};
};

} // namespace DCUTest
