// Cutting device names on a UTF-8 character boundary (see device_name.h).
#include "platform/midi/device_name.h"

#include <cstring>
#include <initializer_list>

#include "platform/midi.h"

size_t MidiDeviceNameCut(const char* src, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    if (!src) src = "";
    const size_t nameMax = MIDIOUT_NAME_MAX;
    size_t limit = size - 1 < nameMax ? size - 1 : nameMax;
    size_t length = std::strlen(src);
    if (length > limit) {
        length = limit;
        // Back off over continuation bytes (10xxxxxx) to the start of the cut character, and
        // drop that lead byte too: the character does not fit whole.
        while (length > 0 && (static_cast<unsigned char>(src[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buf, src, length);
    buf[length] = '\0';
    return length;
}

const char* MidiDeviceNameWithoutSystem(const char* name) {
    if (!name) return "";
    for (const char* prefix : {MIDI_DEVICE_PREFIX_ALSA, MIDI_DEVICE_PREFIX_JACK}) {
        const size_t n = std::strlen(prefix);
        if (std::strncmp(name, prefix, n) == 0) return name + n;
    }
    return name;
}
