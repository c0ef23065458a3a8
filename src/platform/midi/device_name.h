// Device names as the list shows them: at most MIDIOUT_NAME_MAX bytes, never ending inside a
// UTF-8 character.
#pragma once
#include <cstddef>

// Copies src into buf (size bytes including the NUL), cut to fit both size - 1 and
// MIDIOUT_NAME_MAX bytes at the last whole UTF-8 character. Returns the bytes copied, or 0 when
// buf is null or size is 0. A null src gives an empty name.
size_t MidiDeviceNameCut(const char* src, char* buf, size_t size);
