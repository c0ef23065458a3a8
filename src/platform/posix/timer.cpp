// The timer thread: one std::thread waiting on a condition variable until the earliest due
// timer. Timers live in a fixed pool ordered by a binary heap, so starting and cancelling never
// allocate. Expired routines run on the timer thread without the lock held.
#include "platform/timer.h"
#include "platform/test_hooks.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Identity = generation << INDEX_BITS | pool index. Freed entries go to the back of a ring, so
// one index comes back only after every other one was used: an identity repeats only after
// about 2^32 starts.
constexpr int INDEX_BITS = 11;
static_assert((1 << INDEX_BITS) == TIMER_CAPACITY, "identity encoding needs the pool size");
constexpr uint32_t GENERATION_LIMIT = 1u << (32 - INDEX_BITS);

struct Entry {
    Clock::time_point due;
    uint64_t order;      // start order, breaks ties between equal due times
    uint32_t identity;   // 0 while free
    uint32_t generation; // 1 .. GENERATION_LIMIT - 1, advanced on every reuse
    TimerRoutine routine;
    uintptr_t user;
    int32_t heapPos; // position in the heap, -1 while free
};

struct TimerThread {
    std::mutex lock;
    std::condition_variable wake;
    Entry entries[TIMER_CAPACITY] = {};
    int32_t heap[TIMER_CAPACITY] = {};
    int32_t heapSize = 0;
    int32_t freeRing[TIMER_CAPACITY] = {};
    uint32_t freeHead = 0;
    uint32_t freeCount = 0;
    uint64_t nextOrder = 0;
    bool poolReady = false;
    bool running = false;
    bool stopping = false;
    std::thread thread;

    ~TimerThread() { Stop(); }

    // Joins the thread and frees every entry. Called without the lock held.
    void Stop() {
        std::thread joined;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!running) return;
            if (std::this_thread::get_id() == thread.get_id()) return; // a routine cannot join
            stopping = true;
            joined = std::move(thread);
        }
        wake.notify_all();
        joined.join();
        std::lock_guard<std::mutex> guard(lock);
        ResetPool();
        running = false;
        stopping = false;
    }

    // Every entry free, in index order; generations are kept so identities stay unique.
    void ResetPool() {
        heapSize = 0;
        freeHead = 0;
        freeCount = TIMER_CAPACITY;
        for (int32_t i = 0; i < TIMER_CAPACITY; ++i) {
            entries[i].identity = 0;
            entries[i].heapPos = -1;
            freeRing[i] = i;
        }
        poolReady = true;
    }

    bool Earlier(int32_t a, int32_t b) const {
        const Entry& x = entries[a];
        const Entry& y = entries[b];
        return x.due < y.due || (x.due == y.due && x.order < y.order);
    }

    void Place(int32_t pos, int32_t index) {
        heap[pos] = index;
        entries[index].heapPos = pos;
    }

    void SiftUp(int32_t pos) {
        int32_t index = heap[pos];
        while (pos > 0) {
            int32_t parent = (pos - 1) / 2;
            if (!Earlier(index, heap[parent])) break;
            Place(pos, heap[parent]);
            pos = parent;
        }
        Place(pos, index);
    }

    void SiftDown(int32_t pos) {
        int32_t index = heap[pos];
        for (;;) {
            int32_t child = 2 * pos + 1;
            if (child >= heapSize) break;
            if (child + 1 < heapSize && Earlier(heap[child + 1], heap[child])) ++child;
            if (!Earlier(heap[child], index)) break;
            Place(pos, heap[child]);
            pos = child;
        }
        Place(pos, index);
    }

    // Takes the entry out of the heap and returns it to the back of the free ring.
    void Release(int32_t index) {
        int32_t pos = entries[index].heapPos;
        int32_t last = heap[--heapSize];
        if (pos != heapSize) {
            Place(pos, last);
            if (pos > 0 && Earlier(last, heap[(pos - 1) / 2]))
                SiftUp(pos);
            else
                SiftDown(pos);
        }
        entries[index].identity = 0;
        entries[index].heapPos = -1;
        freeRing[(freeHead + freeCount) % TIMER_CAPACITY] = index;
        ++freeCount;
    }

    void Run() {
#if defined(__linux__)
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0); // wake within microseconds, not the 50 us default
#endif
        std::unique_lock<std::mutex> held(lock);
        while (!stopping) {
            if (heapSize == 0) {
                wake.wait(held);
                continue;
            }
            int32_t index = heap[0];
            Clock::time_point due = entries[index].due;
            if (due > Clock::now()) {
                wake.wait_until(held, due);
                continue;
            }
            uint32_t identity = entries[index].identity;
            TimerRoutine routine = entries[index].routine;
            uintptr_t user = entries[index].user;
            Release(index);
            held.unlock();
            routine(identity, user);
            held.lock();
        }
    }
};

TimerThread& Timers() {
    static TimerThread timers;
    return timers;
}

} // namespace

uint32_t TimerStart(uint32_t delay, TimerRoutine routine, uintptr_t user) {
    if (routine == nullptr) return 0;
    TimerThread& t = Timers();
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(delay);
    bool notify = false;
    uint32_t identity = 0;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        if (!t.poolReady) t.ResetPool();
        if (!t.running) {
            try {
                t.thread = std::thread([&t] { t.Run(); });
            } catch (...) {
                return 0;
            }
            t.running = true;
        }
        if (t.freeCount == 0) return 0;
        int32_t index = t.freeRing[t.freeHead];
        t.freeHead = (t.freeHead + 1) % TIMER_CAPACITY;
        --t.freeCount;
        Entry& e = t.entries[index];
        e.generation = e.generation + 1 < GENERATION_LIMIT ? e.generation + 1 : 1;
        e.identity = (e.generation << INDEX_BITS) | (uint32_t)index;
        e.due = due;
        e.order = t.nextOrder++;
        e.routine = routine;
        e.user = user;
        t.Place(t.heapSize++, index);
        t.SiftUp(t.heapSize - 1);
        notify = (t.heap[0] == index);
        identity = e.identity;
    }
    if (notify) t.wake.notify_one();
    return identity;
}

int TimerCancel(uint32_t identity) {
    if (identity == 0) return -1;
    TimerThread& t = Timers();
    std::lock_guard<std::mutex> guard(t.lock);
    int32_t index = (int32_t)(identity & (TIMER_CAPACITY - 1));
    if (!t.poolReady || t.entries[index].identity != identity) return -1;
    // The thread may now sleep longer than needed; it re-checks the heap when it wakes.
    t.Release(index);
    return 0;
}

void TimerShutdown() {
    Timers().Stop();
}
