// Figures of the timer thread: how late one-shot timers of 1 to 50 milliseconds run, over
// batches of 1000 timers started together (p50, p99 and max lateness in microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include "platform/clock.h"
#include "platform/test_hooks.h"
#include "platform/timer.h"

namespace {

constexpr int kTimers = 1000;

// Slot i belongs to timer i of the current batch, both arrays being reused by the next batch.
uint64_t dueAt[kTimers];
std::atomic<uint64_t> firedAt[kTimers];
std::atomic<int> firedCount{0};

void Fire(uint32_t, uintptr_t user) {
    // The relaxed store is published by the release increment after it; swapped, the waiting loop
    // could see the count before the time.
    firedAt[user].store(ClockMicroseconds(), std::memory_order_relaxed);
    firedCount.fetch_add(1, std::memory_order_release);
}

double Percentile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    size_t k = (size_t)(q * (double)(v.size() - 1) + 0.5);
    std::nth_element(v.begin(), v.begin() + (long)k, v.end());
    return v[k];
}

void BM_TimerLateness(benchmark::State& state) {
    // The fixed seed repeats the same delays in every run, keeping runs comparable.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<uint32_t> delay(1, 50);
    std::vector<double> lateness;
    lateness.reserve((size_t)kTimers * 32);
    int failed = 0;
    for (auto _ : state) {
        firedCount = 0;
        for (int i = 0; i < kTimers; ++i) {
            uint32_t ms = delay(rng);
            // Read before TimerStart, so the cost of starting the timer counts as lateness.
            dueAt[i] = ClockMicroseconds() + (uint64_t)ms * 1000;
            if (TimerStart(ms, Fire, (uintptr_t)i) == 0) ++failed;
        }
        while (firedCount.load(std::memory_order_acquire) < kTimers - failed)
            ClockSleep(1);
        for (int i = 0; i < kTimers; ++i) {
            uint64_t f = firedAt[i].load(std::memory_order_relaxed);
            // An early timer counts as 0; the unsigned difference would otherwise wrap to a huge
            // value.
            lateness.push_back(f > dueAt[i] ? (double)(f - dueAt[i]) : 0.0);
        }
    }
    state.counters["p50_us"] = Percentile(lateness, 0.50);
    state.counters["p99_us"] = Percentile(lateness, 0.99);
    state.counters["max_us"] = *std::max_element(lateness.begin(), lateness.end());
    state.counters["timers"] = (double)lateness.size();
    state.counters["failed"] = failed;
}

BENCHMARK(BM_TimerLateness)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
