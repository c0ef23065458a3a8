// Monotonic time for time stamps and latency measurement.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary start, wrapping at 2^32 (about 49 days).
uint32_t ClockMilliseconds();
