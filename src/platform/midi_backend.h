// The MIDI output devices' side of the device list (not for the modules of the system): every
// backend (the built-in synthesizer, ALSA, JACK) and every device a test adds registers one table
// of operations, and the list in platform/midi/midi.cpp reaches a device only through it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/midi.h"

// Appends one device to the list being built: name as the list shows it (the list cuts it to
// MIDIOUT_NAME_MAX bytes), id the backend's own name for it, which open is given later.
typedef void (*MidiOutListAdd)(void* list, const char* name, const char* id);

struct MidiOutDriver {
    // The system's name for a backend; the name of the one device a test adds (MidiOutAddDevice,
    // which asks no list).
    const char* name;
    void* context; // handed to open and list
    // Opens the device list called id (name for a device a test adds). Returns 0 with *handle
    // set, or a MidiOutError.
    int (*open)(void* context, const char* id, void** handle);
    // Sends one complete message, short and long alike. Returns 0 or a MidiOutError.
    int (*send)(void* handle, const uint8_t* bytes, size_t length);
    // Closes the handle; its device is silenced already. Returns 0 or a MidiOutError.
    int (*close)(void* handle);
    // Appends the devices the backend reaches now, in its own order; null for a device a test
    // adds.
    void (*list)(void* context, MidiOutListAdd add, void* list) = nullptr;
    // Has handler(told) called once, on any thread, when the device behind handle goes away, or
    // at once when it is gone already; never after close. It must be quick and must not call
    // back into the device list. Null: the device is never lost by itself.
    void (*lost)(void* handle, MidiOutLostHandler handler, void* told) = nullptr;
};
