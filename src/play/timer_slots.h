// Thirty-two numbered one-shot timer slots; each posts a stored window message when its timer
// expires. Slots 1..16 are the release timers of MIDI channels 0..15 (slot = channel + 1); slot
// AUDITION_TIMER_SLOT steps the audition of the settings dialog. The timer thread only posts;
// everything else runs on the user-interface thread.
#pragma once
#include <cstdint>

#include "platform/timer.h"
#include "platform/window.h"

enum { TIMER_SLOT_COUNT = 32, AUDITION_TIMER_SLOT = 17 };

struct TimerSlot {
    uint32_t identity; // platform timer of the running timer; 0 = none
    Window window;     // receiver of the message
    uint32_t message;  // message number to post
    WParam wParam;
    LParam lParam;
};

// All 32 slots become all-zero, without cancelling anything (a timer still running finds its
// identity gone and posts nothing).
void ResetTimerSlots();
// Cancels every running slot timer; the stored messages stay. When this returns no slot message
// is being posted and none will be.
void CancelAllTimers();
// Arms slot (1..32): cancels its earlier timer, stores the message, and starts a one-shot timer
// of delay milliseconds. 0, or -1 for a slot number out of range (nothing changes) or when the
// timer could not start (the slot is free, with the new message stored).
int StartSlotTimer(int32_t slot, uint32_t delay, Window window, uint32_t message, WParam wParam,
                   LParam lParam);
// Cancels the slot's timer if it runs. 0, or -1 for a slot number out of range.
int CancelSlotTimer(int32_t slot);
// Timer-thread routine: posts the slot's message when identity is still the slot's timer.
void OnSlotTimer(uint32_t identity, uintptr_t slot);

// Where the slots get their one-shot timers: the platform's timer thread, or in tests a clock
// the test moves itself, so that release timing is checked to the millisecond without waiting.
struct SlotTimerSource {
    uint32_t (*start)(uint32_t delay, TimerRoutine routine, uintptr_t user); // as TimerStart
    int (*cancel)(uint32_t identity);                                        // as TimerCancel
};
// Tests only: the source of every slot timer started from now on; null goes back to the
// platform's. Set it while no slot timer runs.
void SetSlotTimerSource(const SlotTimerSource* source);

// Tests: a copy of slot (1..32) as it is now; -1 for a slot out of range.
int PeekTimerSlot(int32_t slot, TimerSlot* out);
