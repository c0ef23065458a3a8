// A MIDI output device that takes every message and keeps nothing: for tests and benchmarks that
// need a device to play on but look at none of its bytes (the capture device records them).
#pragma once
#include "platform/midi.h"
#include "platform/midi_backend.h"
#include "platform/test_hooks.h"

// A driver named name (kept by pointer: it must outlive the driver) whose open, send and close
// always succeed. Add it with MidiOutAddDevice; the driver itself must outlive its entry.
MidiOutDriver NullMidiDriver(const char* name);
