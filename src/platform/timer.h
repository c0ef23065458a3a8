// One-shot timers with millisecond delays, run by one timer thread owned by the platform. The
// routine of an expired timer runs on that thread, so it must do no more than post a message.
#pragma once
#include <cstdint>

// Runs on the timer thread with the identity TimerStart returned and the caller's user value.
typedef void (*TimerRoutine)(uint32_t identity, uintptr_t user);

// Most timers that can wait at the same time; TimerStart fails beyond that.
enum { TIMER_CAPACITY = 2048 };

// Starts a one-shot timer that runs routine(identity, user) once, delay milliseconds from now
// (0 expires at once). Returns the timer's identity, never 0, unique for the life of the process
// (until 2^32 timers were started), or 0 when no timer could be started. Never allocates after
// the first call. The routine may run before TimerStart returns: callers that store the identity
// guard the store and the routine's comparison with one lock.
uint32_t TimerStart(uint32_t delay, TimerRoutine routine, uintptr_t user);

// Cancels a waiting timer. Returns 0 when it was waiting and will never run, -1 when the identity
// is unknown, already expired, or its routine is running (the call never waits for the timer
// thread, so it may be made while holding a lock that the routine takes).
int TimerCancel(uint32_t identity);
