// Timer slots over the platform timer thread. One lock guards the table: the user-interface
// thread holds it while it starts a timer and stores the identity, and the timer thread holds
// it while it compares the identity and posts. So a timer that expires before its identity is
// stored still finds it, and a cancelled or replaced timer never posts.
#include "play/timer_slots.h"

#include <mutex>

#include "platform/timer.h"
#include "util/debug_out.h"

namespace {

std::mutex slotLock;
TimerSlot slots[TIMER_SLOT_COUNT];
const SlotTimerSource kPlatformTimers = {TimerStart, TimerCancel};
SlotTimerSource timers = kPlatformTimers; // read under slotLock

bool SlotInRange(int32_t slot) {
    return slot >= 1 && slot <= TIMER_SLOT_COUNT;
}

// Caller holds slotLock.
void CancelLocked(TimerSlot& s) {
    if (s.identity == 0) return;
    timers.cancel(s.identity); // -1 when it already expired: its routine then finds identity 0
    s.identity = 0;
}

} // namespace

// Forgets every slot; running timers expire into nothing.
void ResetTimerSlots() {
    std::lock_guard<std::mutex> guard(slotLock);
    for (TimerSlot& s : slots)
        s = TimerSlot{};
}

// Stops every running slot timer, keeping the stored messages.
void CancelAllTimers() {
    std::lock_guard<std::mutex> guard(slotLock);
    for (TimerSlot& s : slots)
        CancelLocked(s);
}

// Arms one slot with a new message and delay.
int StartSlotTimer(int32_t slot, uint32_t delay, Window window, uint32_t message, WParam wParam,
                   LParam lParam) {
    if (!SlotInRange(slot)) return -1;
    std::lock_guard<std::mutex> guard(slotLock);
    TimerSlot& s = slots[slot - 1];
    CancelLocked(s);
    s.window = window;
    s.message = message;
    s.wParam = wParam;
    s.lParam = lParam;
    s.identity = timers.start(delay, OnSlotTimer, (uintptr_t)slot);
    if (s.identity == 0) {
        DebugOut(__LINE__, "play", "cannot start the timer of a note release or audition step");
        return -1;
    }
    return 0;
}

// Stops one slot's timer if it runs.
int CancelSlotTimer(int32_t slot) {
    if (!SlotInRange(slot)) return -1;
    std::lock_guard<std::mutex> guard(slotLock);
    CancelLocked(slots[slot - 1]);
    return 0;
}

// Runs on the timer thread; posting does not wait for the receiver.
void OnSlotTimer(uint32_t identity, uintptr_t slot) {
    if (slot < 1 || slot > TIMER_SLOT_COUNT) return;
    std::lock_guard<std::mutex> guard(slotLock);
    TimerSlot& s = slots[slot - 1];
    if (identity == 0 || s.identity != identity) return; // cancelled or replaced
    s.identity = 0;
    WindowPost(s.window, s.message, s.wParam, s.lParam);
}

void SetSlotTimerSource(const SlotTimerSource* source) {
    std::lock_guard<std::mutex> guard(slotLock);
    timers = source != nullptr ? *source : kPlatformTimers;
}

// Copies a slot for inspection.
int PeekTimerSlot(int32_t slot, TimerSlot* out) {
    if (!SlotInRange(slot) || out == nullptr) return -1;
    std::lock_guard<std::mutex> guard(slotLock);
    *out = slots[slot - 1];
    return 0;
}
