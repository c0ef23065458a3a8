// Device names as the list shows them: the system a port lives on, then its name, at most
// MIDIOUT_NAME_MAX bytes, never ending inside a UTF-8 character.
#pragma once
#include <cstddef>

// What a port's name begins with in the list: the system it lives on.
#define MIDI_DEVICE_PREFIX_ALSA "ALSA: "
#define MIDI_DEVICE_PREFIX_JACK "JACK: "

// Copies src into buf (size bytes including the NUL), cut to fit both size - 1 and
// MIDIOUT_NAME_MAX bytes at the last whole UTF-8 character. Returns the bytes copied, or 0 when
// buf is null or size is 0. A null src gives an empty name.
size_t MidiDeviceNameCut(const char* src, char* buf, size_t size);

// name past its system prefix ("ALSA: ", "JACK: "), or name itself when it has none: the name
// the list showed before names carried their system. A null name gives "".
const char* MidiDeviceNameWithoutSystem(const char* name);
