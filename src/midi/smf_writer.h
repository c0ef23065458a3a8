// The Standard MIDI File writer: turns a finished take's events into a format 1 file with one
// conductor track (module reset and tempo) and one track per MIDI channel used, division 480 and
// tempo 480,000 us per quarter note, so one tick is one millisecond.
#pragma once
#include <cstdint>

struct MidiPortSetup;

enum {
    SMF_DIVISION = 480,         // ticks per quarter note
    SMF_TEMPO = 480000,         // microseconds per quarter note
    SMF_LEAD_IN_MS = 500,       // the recorded events start this long after the file's start
    SMF_MAX_DELTA = 0x0FFFFFFF, // largest delta a variable-length quantity holds
};

// Writes the take whose events are the length bytes at events (take_events.h) to path, built in
// a mapped file beside it and renamed over it, so a failed save leaves an existing file as it
// was. The conductor resets setup's module kind and every channel track begins with setup's
// set-up of its channel. Returns 0 (also for null events, no take: nothing is written), or -1: no
// file name in path, the reserved name "rtmp.bin", no setup, or the file cannot be written.
int SaveRecordingAsSmf(const char* path, const uint8_t* events, uint32_t length,
                       const MidiPortSetup* setup);

// Writes value as a variable-length quantity at out (room for 4 bytes) and returns the number of
// bytes written, 1..4. Values above SMF_MAX_DELTA are written as SMF_MAX_DELTA.
uint32_t SmfWriteVarLen(uint8_t* out, uint32_t value);
// Bytes the variable-length quantity of value takes, 1..4.
uint32_t SmfVarLenSize(uint32_t value);
// Milliseconds from earlier to later on the wrapping 32-bit millisecond counter.
uint32_t ElapsedMs(uint32_t later, uint32_t earlier);
