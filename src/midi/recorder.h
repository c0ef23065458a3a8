// The performance recorder: while a take runs, every performance message that the channel layer
// sends is kept with its millisecond time stamp in one memory block.
//
// The block holds events back to back, unaligned: time (u32 little-endian, the millisecond
// counter when the message was handed over), length (u32 little-endian), then length message
// bytes, status first. Channel messages take 11 bytes, so a block holds 953,250 of them. When
// the next event would not fit, capture stops and the take is kept whole for saving.
//
// A take runs from the start to the stop of ToggleRecording (or RecorderDiscard). Reopening the
// port during a take does not end it: the take keeps running, and the play controller keeps
// showing it as running (RecorderTakeRunning).
#pragma once
#include <cstdint>

#include "midi/midi_port.h"
#include "platform/window.h"

enum {
    RECORD_BUFFER_SIZE = 0xA00000, // bytes, 10 MiB
    RECORD_EVENT_HEADER = 8,       // time and length before the message bytes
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
// 1 from the start of a take by ToggleRecording to its stop (or RecorderDiscard), else 0. The
// play controller's recording flag follows this: the menu item text, and a running take to
// discard when play mode is left.
int32_t RecorderTakeRunning();

// The events held: *base at the first byte and *length bytes used. Returns 0, or -1 with *base
// null and *length 0 when no block is held.
int RecorderEvents(const uint8_t** base, uint32_t* length);

// Starts a take, or stops the running one, asks for a file name and saves it as a Standard MIDI
// File. Every sounding note is ended first. Returns 1 when a take was started, 2 when one was
// stopped (saved or discarded), -1 when a take could not be started.
int ToggleRecording(Window window, MidiPort port);

// Tests only: replaces the millisecond counter used for time stamps; null restores it.
typedef uint32_t (*RecorderClock)();
void RecorderSetClock(RecorderClock clock);
