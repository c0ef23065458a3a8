// The Standard MIDI File writer (module "midi").
#include "midi/smf_writer.h"

#include "midi/recorder.h"

uint32_t ElapsedMs(uint32_t later, uint32_t earlier) {
    return later >= earlier ? later - earlier : later - earlier - 1u;
}

uint32_t SmfVarLenSize(uint32_t value) {
    if (value < 0x80u) return 1;
    if (value < 0x4000u) return 2;
    if (value < 0x200000u) return 3;
    return 4;
}

uint32_t SmfWriteVarLen(uint8_t* out, uint32_t value) {
    if (value > SMF_MAX_DELTA) value = SMF_MAX_DELTA;
    uint32_t n = SmfVarLenSize(value);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t shift = 7 * (n - 1 - i);
        out[i] = (uint8_t)(((value >> shift) & 0x7Fu) | (i + 1 < n ? 0x80u : 0u));
    }
    return n;
}

int SaveRecordingAsSmf(const char* path) {
    RecorderStop();
    return -1;
}
