// Real-time tests of the platform timer thread and the timer slots, with short delays and bounds
// loose enough for a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/test_hooks.h"
#include "platform/timer.h"
#include "play/timer_slots.h"
#include "system/messages.h"

namespace {

// ---- platform timer -------------------------------------------------------------------------

struct Fired {
    // The value handed to the routine on expiry; the tests match it against what TimerStart
    // returned for the same timer.
    uint32_t identity;
    uintptr_t user;
    uint64_t micros;
};
// Guards fired, which the routines append to from the timer thread while the test thread reads and
// clears it.
std::mutex firedLock;
std::vector<Fired> fired;

// Appending under the lock makes the order of the vector the order in which routines ran, and the
// time is taken on entry, not when the test gets round to looking.
void Record(uint32_t identity, uintptr_t user) {
    std::lock_guard<std::mutex> g(firedLock);
    fired.push_back({identity, user, ClockMicroseconds()});
}

// Returns a copy, so callers can walk the records without holding the lock while later timers
// still append.
std::vector<Fired> FiredNow() {
    std::lock_guard<std::mutex> g(firedLock);
    return fired;
}

void ClearFired() {
    std::lock_guard<std::mutex> g(firedLock);
    fired.clear();
}

// Waits until count routines ran or limitMs passed.
std::vector<Fired> WaitFired(size_t count, uint32_t limitMs) {
    uint32_t start = ClockMilliseconds();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFFE to 3
    // is 5.
    while (FiredNow().size() < count && ClockMilliseconds() - start < limitMs)
        ClockSleep(1);
    // After a timeout this holds fewer than count records, so callers must check the size before
    // indexing.
    return FiredNow();
}

// Only the records are cleared between tests, not the timers. A test must therefore leave nothing
// waiting, or a late expiry would land in the records of the next one.
class TimerThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearFired(); }
    void TearDown() override { ClearFired(); }
};

TEST_F(TimerThreadTest, TimersFireOnceInOrderOfExpiry) {
    struct Case {
        const char* name;
        std::vector<uint32_t> delays;    // started in this order
        std::vector<uintptr_t> expected; // users (index into delays) in firing order
    };
    const Case cases[] = {
        {"ascending", {10, 20, 30}, {0, 1, 2}},
        {"descending", {60, 40, 20}, {2, 1, 0}},
        {"mixed", {45, 5, 25, 15}, {1, 3, 2, 0}},
        {"equal delays keep start order", {20, 20, 20}, {0, 1, 2}},
        {"zero delay", {0, 30}, {0, 1}},
    };
    for (const Case& c : cases) {
        ClearFired();
        // Taken before the first start, so every measured time includes the whole delay however
        // slowly the loop below runs; the lower bound cannot fail through slow starts.
        uint64_t begin = ClockMicroseconds();
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < c.delays.size(); ++i) {
            // The index travels as the user value, so a record leads back to its delay and
            // identity whatever the firing order. With delays 60, 40, 20 the users arrive as 2, 1,
            // 0.
            uint32_t id = TimerStart(c.delays[i], Record, i);
            ASSERT_NE(id, 0u) << c.name;
            ids.push_back(id);
        }
        std::vector<Fired> got = WaitFired(c.delays.size(), 2000);
        ClockSleep(20); // nothing fires twice
        got = FiredNow();
        ASSERT_EQ(got.size(), c.delays.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].user, c.expected[i]) << c.name << " position " << i;
            EXPECT_EQ(got[i].identity, ids[got[i].user]) << c.name;
            uint64_t elapsedMs = (got[i].micros - begin) / 1000;
            // The division drops the fraction, so one millisecond is given back: a 20 ms timer
            // seen at 19.6 ms counts as 19 + 1 and passes, one seen at 18.9 ms gives 19 and fails.
            EXPECT_GE(elapsedMs + 1, c.delays[got[i].user]) << c.name << " fired early";
        }
    }
}

TEST_F(TimerThreadTest, CancelledTimerNeverRuns) {
    uint32_t keep = TimerStart(30, Record, 1);
    // The timer to be dropped has the shorter delay, so if cancelling had no effect it would be
    // recorded before the one that is kept.
    uint32_t drop = TimerStart(15, Record, 2);
    ASSERT_NE(keep, 0u);
    ASSERT_NE(drop, 0u);
    EXPECT_NE(keep, drop);
    EXPECT_EQ(TimerCancel(drop), 0);
    EXPECT_EQ(TimerCancel(drop), -1) << "a second cancel finds nothing waiting";
    std::vector<Fired> got = WaitFired(1, 2000);
    ClockSleep(30);
    got = FiredNow();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].user, 1u);
    EXPECT_EQ(TimerCancel(keep), -1) << "an expired timer cannot be cancelled";
    // 0 is what TimerStart returns when it refuses, so it must never name a waiting timer.
    EXPECT_EQ(TimerCancel(0), -1);
}

TEST_F(TimerThreadTest, IdentitiesAreNotReusedSoon) {
    // Far more starts than the pool holds: identities of expired timers must not come back, or a
    // stale expiry could be taken for a new timer.
    std::vector<uint32_t> seen;
    for (int round = 0; round < 3 * TIMER_CAPACITY; ++round) {
        // The long delay keeps the timer from expiring before its cancel, so at most one entry is
        // in use at a time and the pool cannot fill up.
        uint32_t id = TimerStart(100000, Record, 0);
        ASSERT_NE(id, 0u) << "start " << round;
        seen.push_back(id);
        ASSERT_EQ(TimerCancel(id), 0) << "start " << round;
    }
    std::sort(seen.begin(), seen.end());
    // Sorting puts equal identities side by side, so finding no equal neighbours proves that all
    // of them differ.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST_F(TimerThreadTest, FullPoolRefusesThenRecovers) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < TIMER_CAPACITY; ++i) {
        // None of these may expire during the test, since an entry freed early would let the start
        // that has to be refused succeed.
        uint32_t id = TimerStart(100000, Record, 0);
        ASSERT_NE(id, 0u) << "timer " << i;
        ids.push_back(id);
    }
    EXPECT_EQ(TimerStart(1, Record, 0), 0u) << "the pool is full";
    for (uint32_t id : ids)
        ASSERT_EQ(TimerCancel(id), 0);
    // User 7 tells this timer from the refused one, which carried 0; the single record expected
    // below also shows that the refused start left nothing running.
    EXPECT_NE(TimerStart(1, Record, 7), 0u);
    std::vector<Fired> got = WaitFired(1, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].user, 7u);
}

TEST_F(TimerThreadTest, ShutdownDropsWaitingTimersAndRestarts) {
    ASSERT_NE(TimerStart(20, Record, 1), 0u);
    TimerShutdown();
    // Twice the delay of the dropped timer, so it would have fired by now had it survived the
    // shutdown.
    ClockSleep(40);
    EXPECT_TRUE(FiredNow().empty());
    // No call stands between the shutdown and this start: starting a timer must be enough to bring
    // the service back.
    ASSERT_NE(TimerStart(5, Record, 2), 0u);
    std::vector<Fired> got = WaitFired(1, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].user, 2u);
}

// ---- timer slots ----------------------------------------------------------------------------

struct Delivered {
    Window window;
    uint32_t message;
    WParam wParam;
    LParam lParam;
    uint32_t ms;
};
std::vector<Delivered> delivered; // user-interface thread only

// Runs inside WindowDispatchPosted, which the fixture calls on the test's own thread, so delivered
// needs no lock. The time stamped is that of delivery, not of posting.
LResult Receiver(Window window, uint32_t message, WParam wParam, LParam lParam) {
    delivered.push_back({window, message, wParam, lParam, ClockMilliseconds()});
    return 0;
}

class TimerSlotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTimerSlots();
        window = WindowCreateVirtual(Receiver);
        other = WindowCreateVirtual(Receiver);
        // Flushes messages already queued, so that clearing the list afterwards leaves a test with
        // neither old records nor old messages on their way.
        WindowDispatchPosted();
        delivered.clear();
    }
    void TearDown() override {
        // Cancelling comes before the reset because the reset wipes the identities held in the
        // slots, and the windows go last so that no slot timer is still aimed at them.
        CancelAllTimers();
        ResetTimerSlots();
        WindowDestroyVirtual(window);
        WindowDestroyVirtual(other);
        delivered.clear();
    }
    // Delivers posted messages until count arrived or limitMs passed, then keeps delivering for
    // settleMs to catch messages that should not come.
    void Pump(size_t count, uint32_t limitMs, uint32_t settleMs = 30) {
        uint32_t start = ClockMilliseconds();
        while (delivered.size() < count && ClockMilliseconds() - start < limitMs) {
            WindowDispatchPosted();
            ClockSleep(1);
        }
        uint32_t settle = ClockMilliseconds();
        while (ClockMilliseconds() - settle < settleMs) {
            WindowDispatchPosted();
            ClockSleep(1);
        }
    }
    Window window = nullptr;
    Window other = nullptr;
};

TEST_F(TimerSlotTest, SlotNumbersOutsideOneToThirtyTwoAreRefused) {
    const int32_t bad[] = {0, 33, -1, 1000};
    for (int32_t slot : bad) {
        EXPECT_EQ(StartSlotTimer(slot, 1, window, UM_RELEASE_TIMER, 5, 0), -1) << "slot " << slot;
        EXPECT_EQ(CancelSlotTimer(slot), -1) << "slot " << slot;
        TimerSlot s;
        EXPECT_EQ(PeekTimerSlot(slot, &s), -1) << "slot " << slot;
    }
    // The refused starts asked for 1 ms, so a timer started in spite of the -1 would deliver
    // within these 30 ms.
    Pump(0, 0, 30);
    EXPECT_TRUE(delivered.empty());
    const int32_t good[] = {1, 16, 32};
    for (int32_t slot : good) {
        EXPECT_EQ(StartSlotTimer(slot, 1, window, UM_RELEASE_TIMER, slot, 0), 0) << "slot " << slot;
    }
    Pump(3, 2000);
    EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(TimerSlotTest, TimerPostsItsMessageOnceAfterTheDelay) {
    uint32_t start = ClockMilliseconds();
    ASSERT_EQ(StartSlotTimer(5, 250, window, UM_RELEASE_TIMER, 4, 77), 0);
    TimerSlot s;
    ASSERT_EQ(PeekTimerSlot(5, &s), 0);
    EXPECT_NE(s.identity, 0u);
    Pump(1, 2000, 100);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].window, window);
    EXPECT_EQ(delivered[0].message, (uint32_t)UM_RELEASE_TIMER);
    EXPECT_EQ(delivered[0].wParam, 4);
    EXPECT_EQ(delivered[0].lParam, 77);
    uint32_t after = delivered[0].ms - start;
    // Both readings are whole milliseconds, so one is allowed for rounding; the upper bound leaves
    // room for polling and a busy machine.
    EXPECT_GE(after, 249u);
    EXPECT_LT(after, 600u);
    ASSERT_EQ(PeekTimerSlot(5, &s), 0);
    EXPECT_EQ(s.identity, 0u) << "an expired slot is free";
}

TEST_F(TimerSlotTest, RestartingASlotDeliversOnlyTheSecondMessage) {
    struct Case {
        const char* name;
        uint32_t firstDelay, secondDelay;
    };
    const Case cases[] = {
        {"second later", 20, 40},
        {"second sooner", 60, 10},
        {"same delay", 30, 30},
        {"immediate replaced", 0, 20},
    };
    for (const Case& c : cases) {
        delivered.clear();
        ASSERT_EQ(StartSlotTimer(3, c.firstDelay, window, UM_RELEASE_TIMER, 1, 0), 0) << c.name;
        // Window, message and both parameters all differ from the first start, so a post mixing
        // old and new values would be noticed.
        ASSERT_EQ(StartSlotTimer(3, c.secondDelay, other, UM_RELEASE_TIMER + 1, 2, 9), 0) << c.name;
        Pump(1, 2000, 100);
        // A zero delay may already have posted before the restart: that is the only case in
        // which the first message may arrive.
        std::vector<Delivered> second;
        for (const Delivered& d : delivered) {
            if (d.wParam == 2)
                second.push_back(d);
            else
                EXPECT_EQ(c.firstDelay, 0u) << c.name << ": the replaced timer posted";
        }
        ASSERT_EQ(second.size(), 1u) << c.name;
        EXPECT_EQ(second[0].window, other) << c.name;
        EXPECT_EQ(second[0].message, (uint32_t)UM_RELEASE_TIMER + 1) << c.name;
        EXPECT_EQ(second[0].lParam, 9) << c.name;
    }
}

TEST_F(TimerSlotTest, CancelledSlotsPostNothing) {
    // A free slot: cancelling succeeds and changes nothing.
    EXPECT_EQ(CancelSlotTimer(7), 0);
    ASSERT_EQ(StartSlotTimer(7, 20, window, UM_RELEASE_TIMER, 6, 0), 0);
    EXPECT_EQ(CancelSlotTimer(7), 0);
    TimerSlot s;
    ASSERT_EQ(PeekTimerSlot(7, &s), 0);
    EXPECT_EQ(s.identity, 0u);
    EXPECT_EQ(s.wParam, 6) << "cancelling keeps the stored message";
    for (int32_t slot = 1; slot <= TIMER_SLOT_COUNT; ++slot)
        ASSERT_EQ(StartSlotTimer(slot, 15 + slot, window, UM_RELEASE_TIMER, slot, 0), 0);
    CancelAllTimers();
    for (int32_t slot = 1; slot <= TIMER_SLOT_COUNT; ++slot) {
        ASSERT_EQ(PeekTimerSlot(slot, &s), 0);
        EXPECT_EQ(s.identity, 0u) << "slot " << slot;
        EXPECT_EQ(s.wParam, slot) << "slot " << slot;
    }
    // The delays above run from 16 ms upwards by slot, to 47 ms for slot 32, so 120 ms outlasts
    // them all.
    Pump(0, 0, 120);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(TimerSlotTest, ResetForgetsSlotsAndRunningTimersPostNothing) {
    ASSERT_EQ(StartSlotTimer(2, 20, window, UM_RELEASE_TIMER, 1, 3), 0);
    // Done while the 20 ms timer is still due: its expiry must not post the forgotten message, nor
    // one built from the emptied slot.
    ResetTimerSlots();
    TimerSlot s;
    ASSERT_EQ(PeekTimerSlot(2, &s), 0);
    EXPECT_EQ(s.identity, 0u);
    EXPECT_EQ(s.window, nullptr);
    EXPECT_EQ(s.message, 0u);
    EXPECT_EQ(s.wParam, 0);
    EXPECT_EQ(s.lParam, 0);
    Pump(0, 0, 80);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(TimerSlotTest, ImmediateTimersAreNeverLost) {
    // A zero delay may expire before the slot has stored the timer's identity; every one must
    // still post exactly once.
    const int rounds = 2000;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(StartSlotTimer(1 + i % TIMER_SLOT_COUNT, 0, window, UM_RELEASE_TIMER, i, 0), 0);
        // Waits at the end of each pass over the slots until all messages so far have come,
        // because starting a slot again replaces a timer still waiting there. With 32 slots, i =
        // 31 waits for 32 messages; no settling time is spent.
        if (i % TIMER_SLOT_COUNT == TIMER_SLOT_COUNT - 1) Pump(i + 1, 2000, 0);
    }
    Pump(rounds, 2000, 50);
    ASSERT_EQ(delivered.size(), (size_t)rounds);
    for (int i = 0; i < rounds; ++i)
        EXPECT_EQ(delivered[i].wParam, i) << "round " << i;
}

TEST_F(TimerSlotTest, MessagesArriveInOrderOfExpiry) {
    const uint32_t delays[] = {50, 10, 30, 20, 40};
    // The delay doubles as wParam, so expiry order is simply rising wParam: 10, 20, 30, 40, 50,
    // although the slots were started in another order.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(StartSlotTimer(10 + i, delays[i], window, UM_RELEASE_TIMER, delays[i], 0), 0);
    Pump(5, 2000);
    ASSERT_EQ(delivered.size(), 5u);
    for (size_t i = 1; i < delivered.size(); ++i)
        EXPECT_LT(delivered[i - 1].wParam, delivered[i].wParam) << "position " << i;
}

} // namespace
