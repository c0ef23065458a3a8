// The performance recorder: while a take runs, every performance message that the channel layer
// sends is kept with its millisecond time stamp in one memory block.
//
// The block holds the take's events (take_events.h). Channel messages take 11 bytes, so a block
// holds 953,250 of them. When the next event would not fit, capture stops and the take is kept
// whole for saving.
//
// A take runs from RecorderBeginTake to RecorderEndTake (or RecorderDiscard), which the play
// controller's toggle calls. Reopening the port during a take does not end it: the take keeps
// running, and the play controller keeps showing it as running (RecorderTakeRunning).
#pragma once
#include <cstdint>

#include "midi/take_events.h"

enum {
    RECORD_BUFFER_SIZE = 0xA00000, // bytes, 10 MiB
};

// Creates the block and starts capturing. Returns 0, or -1 (no block; capturing unchanged) when
// the block cannot be created or a block is still held.
int RecorderStart();
// Stops capturing; the block and its events stay for saving.
void RecorderStop();
// Stops capturing, releases the block and ends the take; afterwards no block is held.
void RecorderDiscard();
// Called right after every performance send with the packed short message (status in the low
// byte) and its length (at most 4). Does nothing unless a take is capturing; never allocates.
void RecorderAppend(uint32_t message, uint32_t length);

// 1 while messages are being captured, else 0.
int32_t RecorderIsCapturing();
// 1 when capture stopped because the block was full, until the block is released.
int32_t RecorderIsFull();
// 1 from RecorderBeginTake to RecorderEndTake (or RecorderDiscard), else 0. The play
// controller's recording flag follows this: the menu item text, and a running take to offer for
// saving when play mode is left.
int32_t RecorderTakeRunning();
// Starts a take: creates the block and starts capturing (RecorderStart). Returns 0, or -1 when
// the block cannot be had (no take then runs).
int RecorderBeginTake();
// Ends the running take: capture stops and the block stays for saving until RecorderDiscard.
void RecorderEndTake();

// The events held: *base at the first byte and *length bytes used. Returns 0, or -1 with *base
// null and *length 0 when no block is held.
int RecorderEvents(const uint8_t** base, uint32_t* length);

// Tests only: replaces the millisecond counter used for time stamps; null restores it.
typedef uint32_t (*RecorderClock)();
void RecorderSetClock(RecorderClock clock);
