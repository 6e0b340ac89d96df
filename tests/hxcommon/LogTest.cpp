/*
 * Checks the log helpers and the backend behind them, through the lines a LogCapture records and
 * through the files left on disk. The threshold is shared state and constructing a capture lowers
 * it, so a test that needs a certain level sets it after the capture exists. Backend tests call
 * logInit, then logStart, and read a log file only after logStop. They declare a LogSession first,
 * so console logging is restored even when a failed ASSERT leaves the test early.
 */
#include <gtest/gtest.h>

#include "HxTestSupport.h"
#include "common/log/HxLog.h"

TEST(LogHelpers, GateByLevelBeforeFormatting) {
    HxTest::LogCapture capture;
    // Threshold 2 drops info but passes warnings and errors; 4, used further down, drops errors
    // too.
    Common::setLogLevel(2);
    logInfo("hidden {}", 1);
    logWarning("shown {}", 2);
    logError("error {}", 3);
    EXPECT_FALSE(capture.contains("hidden"));
    EXPECT_TRUE(capture.contains("shown 2", Common::LogWarning));
    EXPECT_TRUE(capture.contains("error 3", Common::LogError));

    // Without this the lines captured above would fail the emptiness check.
    capture.clear();
    Common::setLogLevel(4);
    logError("nothing");
    EXPECT_TRUE(capture.lines().empty());
}

namespace {
// Counts how often fmt formats it: a disabled level must not format at all.
struct CountedArgument {
    // Static because the formatter only sees a const argument, and so that the test can read the
    // count directly.
    static inline int formatted = 0;
};
} // namespace

// Has to stand outside the unnamed namespace and before the first log call that formats the type.
// Parsing of the placeholder is inherited from the int formatter.
template <>
struct fmt::formatter<CountedArgument> : fmt::formatter<int> {
    template <typename Context>
    auto format(const CountedArgument&, Context& context) const {
        ++CountedArgument::formatted;
        // Writes a fixed 7, so "value {}" comes out as "value 7".
        return fmt::formatter<int>::format(7, context);
    }
};

TEST(LogHelpers, DisabledLevelFormatsNothing) {
    HxTest::LogCapture capture;
    Common::setLogLevel(2);
    CountedArgument argument;
    CountedArgument::formatted = 0;
    logInfo("value {}", argument);
    logDebug("value {}", argument);
    EXPECT_EQ(CountedArgument::formatted, 0);
    logWarning("value {}", argument);
    EXPECT_EQ(CountedArgument::formatted, 1);
    EXPECT_TRUE(capture.contains("value 7", Common::LogWarning));
}

TEST(LogHelpers, FormatsPlaceholders) {
    HxTest::LogCapture capture;
    // fmt treats uint8_t as a number, not a character: 10 becomes "0A", and 12.345 is cut to one
    // decimal, "12.3".
    logInfo("{:02X} {:.1f}", static_cast<uint8_t>(10), 12.345);
    logInfo("plain text");
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].second, "0A 12.3");
    EXPECT_EQ(capture.lines()[1].second, "plain text");
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Every log line also goes to stderr; keep megabytes of filler out of the
// test output.
class SilencedStderr {
public:
    // Works on descriptor 2 itself, so output that bypasses stdio is silenced too. The flush sends
    // text buffered earlier to the real stderr before the switch.
    SilencedStderr() {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~SilencedStderr() {
        // Flush while descriptor 2 still points to /dev/null, or buffered filler would appear on
        // the restored stderr.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// Restores console-only logging at the default threshold after a test.
struct LogSession {
    // Locals are destroyed in reverse order, so a session declared first runs this after any
    // capture in the same test is gone.
    ~LogSession() {
        Common::logStop();
        Common::logInit("", Common::LogInfo, 5, 5);
        Common::logStart(true);
    }
};

// An unreadable file gives an empty array, which would satisfy a "does not contain" check; the
// rotation test therefore asserts that the files exist first.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(LogHelpers, NoLogThresholdSilencesEveryLevel) {
    HxTest::LogCapture capture;
    Common::setLogLevel(Common::LogNone);
    logDebug("d");
    logInfo("i");
    logWarning("w");
    logError("e");
    // LogNone stops even this line, which a LogError threshold lets through.
    Common::logSoftwareInfo("HXMaster", "v1.6.0", "a", "linux");
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LogHelpers, DebugHexOnlyAtDebugLevel) {
    HxTest::LogCapture capture;
    const uint8_t bytes[] = {0x55, 0xAA, 0x0F};
    Common::setLogLevel(Common::LogInfo);
    Common::logDebugHex(" RD:", bytes, sizeof bytes);
    EXPECT_TRUE(capture.lines().empty());
    Common::setLogLevel(Common::LogDebug);
    Common::logDebugHex(" RD:", bytes, sizeof bytes);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].second, " RD: 55 AA 0F");
    // No buffer behind a length (a failed read handed on as is): prefix only.
    Common::logDebugHex(" SD:", nullptr, 16);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[1].second, " SD:");
}

TEST(LogBackend, RotatesBySizeAndKeepsTheFileCount) {
    LogSession session;
    // Files left by an aborted run could otherwise upset the existence checks.
    QDir("rotation").removeRecursively();
    const QString path = QDir::current().absoluteFilePath("rotation/HXMaster.log");
    Common::logInit(path.toStdString(), Common::LogInfo, 1, 3);
    Common::logStart(false);
    {
        SilencedStderr quiet;
        logInfo("first line of the run");
        const std::string filler(1000, 'x');
        // The filler alone is 3,500,000 bytes, while three files of 1,048,576 hold at most
        // 3,145,728, so the first line must have been dropped.
        for (int i = 0; i < 3500; ++i) // ~3.5 MB: three rotations at 1 MB
            logInfo("{} {}", i, filler);
        logInfo("last line of the run");
    }
    Common::logStop();

    const QString rotated1 = QDir::current().absoluteFilePath("rotation/HXMaster.1.log");
    const QString rotated2 = QDir::current().absoluteFilePath("rotation/HXMaster.2.log");
    const QString rotated3 = QDir::current().absoluteFilePath("rotation/HXMaster.3.log");
    for (const QString& file : {path, rotated1, rotated2}) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_LE(QFileInfo(file).size(), 1024 * 1024) << file.toStdString();
    }
    // A limit of 3 counts the live file plus .1 and .2, so .3 must never remain.
    EXPECT_FALSE(QFileInfo::exists(rotated3));
    EXPECT_TRUE(readAll(path).contains("last line of the run"));
    for (const QString& file : {path, rotated1, rotated2})
        EXPECT_FALSE(readAll(file).contains("first line of the run")) << "oldest file not dropped";
    QDir("rotation").removeRecursively();
}

TEST(LogBackend, StopIsIdempotentAndLaterCallsAreHarmless) {
    LogSession session;
    QDir("stopped").removeRecursively();
    const QString path = QDir::current().absoluteFilePath("stopped/HXMaster.log");
    Common::logInit(path.toStdString(), Common::LogInfo, 1, 2);
    Common::logStart(false);
    logInfo("before stop");
    Common::logStop();
    Common::logStop();
    // An error is well above the Info threshold, so its absence from the file is due to the stop
    // and not to the level.
    logError("after stop {}", 1);
    Common::logDebugHex("x", nullptr, 0);
    Common::logSoftwareInfo("HXMaster", "v1.6.0", "a", "linux");
    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.contains("before stop"));
    EXPECT_FALSE(text.contains("after stop"));
    EXPECT_EQ(Common::currentLogFilePath(), "");
    QDir("stopped").removeRecursively();
}

TEST(LogBackend, SoftwareInfoIsWrittenAlsoToConsoleOnlyAndAboveItsLevel) {
    LogSession session;
    Common::logInit("", Common::LogError, 1, 1);
    Common::logStart(true);
    HxTest::LogCapture capture;
    Common::setLogLevel(Common::LogError); // the capture lowered it
    Common::logSoftwareInfo("HXMaster", "v1.6.0", "Halvex", "linux");
    ASSERT_EQ(capture.lines().size(), 1u);
    const std::string line = capture.lines()[0].second;
    for (const char* part : {"HXMaster", "v1.6.0", "Halvex", "linux"})
        EXPECT_NE(line.find(part), std::string::npos) << part;
}

TEST(LogBackend, StartWithUnwritablePathThrowsAndKeepsConsole) {
    LogSession session;
    // A regular file where the log folder should be makes the path unusable even for root, whom
    // permission bits would not hold back.
    QFile blocker("not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Common::logInit("not-a-folder/HXMaster.log", Common::LogInfo, 1, 1);
    EXPECT_THROW(Common::logStart(false), std::exception);
    HxTest::LogCapture capture;
    logInfo("still logging");
    EXPECT_TRUE(capture.contains("still logging"));
    QFile::remove("not-a-folder");
}
