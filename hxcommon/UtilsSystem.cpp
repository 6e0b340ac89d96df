// Threads, local addresses, crash handling and process priority.

#include "hxcommon/Utils.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

#include "hxcommon/Log.h"

namespace Common {
namespace {

std::mutex g_overrideMutex;
std::vector<std::string> g_ipv4Override;

std::atomic<void (*)()> g_crashRoutine{nullptr};
std::atomic<bool> g_crashRoutineRan{false};

// Signal handler -> watchdog: the signal number. Watchdog -> handler: done.
int g_wakePipe[2] = {-1, -1};
int g_donePipe[2] = {-1, -1};
std::atomic<long> g_watchdogTid{0};

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};
// How long a crashing thread waits for the routine before dying anyway, so a
// hung shutdown can never keep a crashed process alive.
constexpr int kRoutineWaitMs = 15000;

// strerror_r comes in two forms: the GNU one returns the text, the POSIX
// one fills the buffer and returns 0.
[[maybe_unused]] const char* errorTextOf(const char* gnuResult, const char*) { return gnuResult; }
[[maybe_unused]] const char* errorTextOf(int posixResult, const char* buffer) {
    return posixResult == 0 ? buffer : nullptr;
}

long currentTid() {
    return static_cast<long>(::syscall(SYS_gettid));
}

void runCrashRoutineOnce() {
    if (g_crashRoutineRan.exchange(true))
        return;
    if (auto routine = g_crashRoutine.load())
        routine();
}

void onFatalSignal(int signalNumber) {
    // Only async-signal-safe calls here. The handler was reset to the default
    // on entry (SA_RESETHAND), so the re-raise below ends the process.
    const int savedErrno = errno;
    if (g_wakePipe[1] >= 0 && currentTid() != g_watchdogTid.load()) {
        const unsigned char note = static_cast<unsigned char>(signalNumber);
        if (::write(g_wakePipe[1], &note, 1) == 1) {
            pollfd done{g_donePipe[0], POLLIN, 0};
            ::poll(&done, 1, kRoutineWaitMs);
        }
    }
    errno = savedErrno;
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void watchdogLoop() {
    g_watchdogTid.store(currentTid());
    unsigned char note = 0;
    for (;;) {
        const ssize_t n = ::read(g_wakePipe[0], &note, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return; // pipe closed: nothing to watch any more
    }
    if (note != 0)
        logRawString(LogError, "Fatal signal " + std::to_string(note) + " received");
    runCrashRoutineOnce();
    const unsigned char done = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_donePipe[1], &done, 1);
}

// Hands the routine to the watchdog thread and waits for it, bounded. The
// failing thread may be one the routine has to wait for (closing a device
// joins its receive thread): run here, the routine would wait for itself.
bool runCrashRoutineOnWatchdog() {
    if (g_wakePipe[1] < 0 || currentTid() == g_watchdogTid.load())
        return false;
    const unsigned char note = 0;
    if (::write(g_wakePipe[1], &note, 1) != 1)
        return false;
    pollfd done{g_donePipe[0], POLLIN, 0};
    while (::poll(&done, 1, kRoutineWaitMs) < 0 && errno == EINTR) {
    }
    return true;
}

void onTerminate() {
    std::string reason = "std::terminate called";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason += std::string(" after an uncaught exception: ") + e.what();
        } catch (...) {
            reason += " after an uncaught unknown exception";
        }
    }
    logRawString(LogError, std::move(reason));
    if (!runCrashRoutineOnWatchdog())
        runCrashRoutineOnce();
    // abort() goes through the SIGABRT handler; the routine does not run twice.
    std::abort();
}

} // namespace

std::vector<std::string> Utils::getAllLocalIPv4s() {
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        if (!g_ipv4Override.empty())
            return g_ipv4Override;
    }
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

void Utils::setLocalIPv4Override(const std::vector<std::string>& addresses) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_ipv4Override = addresses;
}

std::string Utils::getThreadIdString() {
    return std::to_string(currentTid());
}

void Utils::registerCrashHandler(void (*routine)()) {
    g_crashRoutine.store(routine);
}

void Utils::setupCrashHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::set_terminate(&onTerminate);
        if (::pipe2(g_wakePipe, O_CLOEXEC) != 0 || ::pipe2(g_donePipe, O_CLOEXEC) != 0) {
            logRawString(LogError, "Crash handler: cannot create the watchdog pipes; fatal signals are not handled");
            return;
        }
        std::thread(&watchdogLoop).detach();
        struct sigaction action {};
        action.sa_handler = &onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        for (int signalNumber : kFatalSignals)
            ::sigaction(signalNumber, &action, nullptr);
    });
}

void Utils::setProcessHighPriority() {
    // A negative nice value needs CAP_SYS_NICE; without it keep the current one.
    // On Linux a nice value belongs to one thread: the calling thread's is
    // set first (it decides), then every thread already running gets it too
    // (the devices' receive and sending threads start before this call).
    if (::setpriority(PRIO_PROCESS, 0, -10) != 0) {
        if (shouldLogLevel(LogInfo))
            logRawString(LogInfo, "Process priority left unchanged (no permission to raise it)");
        return;
    }
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.')
                ::setpriority(PRIO_PROCESS, id_t(std::strtol(entry->d_name, nullptr, 10)), -10);
        ::closedir(tasks);
    }
    if (shouldLogLevel(LogInfo))
        logRawString(LogInfo, "Process priority raised");
}

std::string Utils::systemErrorText(int errnum) {
    char buffer[256] = {};
    const char* text = errorTextOf(strerror_r(errnum, buffer, sizeof buffer), buffer);
    return std::string(text && *text ? text : "Unknown error") + " (" + std::to_string(errnum) + ")";
}

} // namespace Common
