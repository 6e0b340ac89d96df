#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/syscall.h>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "hxcommon/Log.h"
#include "hxcommon/Utils.h"
#include "tests/support/HxTestSupport.h"

#include <cerrno>
#include <sys/resource.h>

namespace {

void crashRoutine() {
    const char text[] = "crash routine ran\n";
    [[maybe_unused]] ssize_t n = ::write(2, text, sizeof text - 1);
}

[[noreturn]] void crashBySignal(int signalNumber) {
    Common::Utils::registerCrashHandler(&crashRoutine);
    Common::Utils::setupCrashHandler();
    ::raise(signalNumber);
    for (;;)
        ::pause();
}

thread_local bool t_failingThread = false;

void crashRoutineTellingItsThread() {
    const char* text = t_failingThread ? "routine ran on the failing thread\n" : "routine ran on its own thread\n";
    [[maybe_unused]] ssize_t n = ::write(2, text, std::strlen(text));
}

// An exception escaping a thread function ends in std::terminate.
void throwOutOfAThread() {
    std::thread([] { throw std::runtime_error("escaped"); }).join();
}

} // namespace

TEST(UtilsSystem, ThreadIdsDifferPerThread) {
    const std::string main = Common::Utils::getThreadIdString();
    std::string other;
    std::thread([&] { other = Common::Utils::getThreadIdString(); }).join();
    EXPECT_FALSE(main.empty());
    EXPECT_NE(main, other);
    EXPECT_EQ(main, Common::Utils::getThreadIdString());
}

TEST(UtilsSystem, LocalIPv4sSkipLoopbackAndHonourTheOverride) {
    for (const std::string& address : Common::Utils::getAllLocalIPv4s())
        EXPECT_NE(address.rfind("127.", 0), 0u) << address;

    Common::Utils::setLocalIPv4Override({"127.0.0.1", "127.0.0.2"});
    EXPECT_EQ(Common::Utils::getAllLocalIPv4s(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    Common::Utils::setLocalIPv4Override({});
}

// Raised to nice -10 where the process may, otherwise left as it was; the
// log says which. A nice value is per thread on Linux: a thread that was
// already running (as the devices' sending threads are) is raised too. The
// test puts the old values back.
TEST(UtilsSystem, RaisingPriorityChangesNiceOrSaysWhyNot) {
    errno = 0;
    const int before = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    std::promise<pid_t> started;
    std::promise<void> release;
    std::thread running([&] {
        started.set_value(pid_t(::syscall(SYS_gettid)));
        release.get_future().wait();
    });
    const pid_t runningId = started.get_future().get();
    HxTest::LogCapture logs;
    Common::Utils::setProcessHighPriority();
    const int after = ::getpriority(PRIO_PROCESS, 0);
    const int afterRunning = ::getpriority(PRIO_PROCESS, id_t(runningId));
    if (logs.contains("Process priority raised", Common::LogInfo)) {
        EXPECT_EQ(after, -10);
        EXPECT_EQ(afterRunning, -10) << "a thread started before the call kept its priority";
    } else {
        EXPECT_TRUE(logs.contains("Process priority left unchanged", Common::LogInfo));
        EXPECT_EQ(after, before);
        EXPECT_EQ(afterRunning, before);
    }
    ::setpriority(PRIO_PROCESS, id_t(runningId), before);
    release.set_value();
    running.join();
    ::setpriority(PRIO_PROCESS, 0, before);
}

TEST(UtilsSystem, SystemErrorTextHasTheNumberBesideTheText) {
    EXPECT_EQ(Common::Utils::systemErrorText(ECONNREFUSED), "Connection refused (111)");
    EXPECT_EQ(Common::Utils::systemErrorText(ENOENT), "No such file or directory (2)");
    EXPECT_EQ(Common::Utils::systemErrorText(99999), "Unknown error 99999 (99999)");
}

// Each fatal signal runs the routine once (from the watchdog thread) and the
// process then dies of that very signal.
TEST(UtilsSystemDeathTest, FatalSignalsRunTheRoutineThenKeepTheirDefaultAction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signalNumber : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS})
        EXPECT_EXIT(crashBySignal(signalNumber), ::testing::KilledBySignal(signalNumber), "crash routine ran")
            << strsignal(signalNumber);
}

TEST(UtilsSystemDeathTest, TerminateRunsTheRoutine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Common::Utils::registerCrashHandler(&crashRoutine);
            Common::Utils::setupCrashHandler();
            throwOutOfAThread();
        },
        ::testing::KilledBySignal(SIGABRT), "crash routine ran");
}

// The failing thread may be one the routine waits for (closing a device joins
// its receive thread), so the routine must not run on it: it would wait for
// itself and the crashed process would hang instead of ending.
TEST(UtilsSystemDeathTest, TerminateRunsTheRoutineOffTheFailingThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Common::Utils::registerCrashHandler(&crashRoutineTellingItsThread);
            Common::Utils::setupCrashHandler();
            std::thread([] {
                t_failingThread = true;
                throw std::runtime_error("escaped");
            }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "routine ran on its own thread");
}
