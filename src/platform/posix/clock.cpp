// Monotonic clock on POSIX.
#include "platform/clock.h"
#include "platform/test_hooks.h"

#include <cerrno>
#include <ctime>

namespace {
uint64_t NowMicroseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}
} // namespace

uint32_t ClockMilliseconds() {
    // The cast keeps the low 32 bits, so the value wraps to 0 after about 49.7 days.
    return (uint32_t)(NowMicroseconds() / 1000u);
}

uint64_t ClockMicroseconds() {
    return NowMicroseconds();
}

void ClockSleep(uint32_t ms) {
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // A signal leaves the unslept time in ts, so the next pass sleeps only the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
