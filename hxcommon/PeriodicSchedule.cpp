#include "hxcommon/PeriodicSchedule.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#endif

namespace Common {

void tunePeriodicThread(bool realTime) {
#if defined(__linux__)
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // 1 ns; 0 would mean "back to the default"
    sched_param param{};
    if (realTime) {
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); // EPERM: stays as it was
    } else {
        // A thread started from a real-time one (a restart from a completion
        // callback) inherits its policy: hand it back.
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    }
#else
    (void)realTime;
#endif
}

} // namespace Common
