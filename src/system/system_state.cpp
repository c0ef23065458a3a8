// The process-wide record of start-up choices and shared status.
#include "system/system_state.h"

#include <cstring>

// Keeps the program's shared settings and status in two file-local objects, one general record and
// one set of MPE settings. Both start from constant initial values, which SystemStateReset copies
// back. The setters for play mode, sound source, requested mode and MPE refuse a value out of
// range with -1 and leave the stored one alone, while SystemStateStoreRaw skips those checks.
// Nothing here locks, so calls must stay on one thread.
const char* const kPlayModeNames[11] = {
    "",
    "ユーザ設定タブレットモード",
    "サンプル1-ピアノ[筆圧使用]",
    "サンプル2-ピアノ",
    "サンプル3-トランペット",
    "サンプル4[筆圧使用]",
    "サンプル5",
    "サンプル6",
    "サンプル7[筆圧使用]",
    "サンプル8-ギター[筆圧使用]",
    "サンプル9-ドラム[筆圧使用]",
};

const char* const kSoundSourceNames[6] = {"", "GM", "GS", "XG", "GM2", "Unknown"};

namespace {

struct SystemStateRecord {
    uint32_t VER;
    uint32_t INST;
    uint32_t SRC;
    uint32_t flags;
    int32_t MAXPRES;
    int32_t DWIDTH;
    int32_t DHEIGHT;
    int32_t modified;
    int32_t requestedMode;
    int32_t PLTNUM;
    int32_t deviceId;
    char DEV[DEVICE_NAME_SIZE];
    char FILE[LAYOUT_PATH_SIZE];
};

// Values follow the field order of SystemStateRecord, so a field added or moved there must be
// matched here. Requested mode starts at 0, a value SetRequestedMode refuses.
const SystemStateRecord kInitial = {SYSTEM_VERSION, 1, SRC_GM, 0, 30, 640, 480, 0, 0, 0, 0, {}, {}};
const MpeSettings kMpeInitial = {0, MPE_MEMBERS_DEFAULT, MPE_BEND_DEFAULT, MPE_TIMBRE_POSITION,
                                 TILT_CONTROLLER_NONE};

SystemStateRecord state = kInitial;
MpeSettings mpe = kMpeInitial;

} // namespace

void SystemStateReset() {
    state = kInitial;
    mpe = kMpeInitial;
}

void GetMpeSettings(MpeSettings* out) {
    if (out) *out = mpe;
}

int SetMpeSettings(const MpeSettings* in) {
    // Every field is checked before the one assignment, so a refused set never leaves a mix of old
    // and new values. Tilt controller accepts -1 for none or 0 to 119; 120 and above are MIDI
    // channel mode messages, not ordinary controllers.
    if (in == nullptr || (in->enabled != 0 && in->enabled != 1) ||
        in->memberCount < MPE_MEMBERS_MIN || in->memberCount > MPE_MEMBERS_MAX ||
        in->bendRange < MPE_BEND_MIN || in->bendRange > MPE_BEND_MAX ||
        (in->timbreSource != MPE_TIMBRE_POSITION && in->timbreSource != MPE_TIMBRE_TILT) ||
        (in->tiltController != TILT_CONTROLLER_NONE &&
         (in->tiltController < 0 || in->tiltController > 119)))
        return -1;
    mpe = *in;
    return 0;
}

int SetScreenAndPressure(ScreenSize screen, int32_t maxPressure) {
    state.DHEIGHT = screen.height;
    state.DWIDTH = screen.width;
    if (maxPressure == 0 || maxPressure == 1) {
        // Without pressure the velocity must come from the position: play with the mouse.
        state.flags |= MOUSE_PLAY;
        // Stored as 1 even when 0 was reported, so this path never leaves a maximum of zero.
        state.MAXPRES = 1;
    } else {
        state.MAXPRES = maxPressure;
    }
    return 0;
}

int32_t GetMaxPressure() {
    return state.MAXPRES;
}

ScreenSize GetScreenSize() {
    return ScreenSize{state.DWIDTH, state.DHEIGHT};
}

int SetMidiDevice(int32_t id, const char* name, size_t length) {
    state.deviceId = id;
    // A null name updates the id alone and keeps the previous name.
    if (!name) return 0;
    size_t n = length >= (size_t)DEVICE_NAME_SIZE ? (size_t)DEVICE_NAME_SIZE : length;
    std::memcpy(state.DEV, name, n);
    // Keep the name terminated even when the caller passed 32 bytes without a NUL.
    state.DEV[DEVICE_NAME_SIZE - 1] = '\0';
    return 0;
}

int GetMidiDevice(int32_t* id, char* buffer, size_t length) {
    if (id) *id = state.deviceId;
    if (buffer && length) {
        size_t n = length < (size_t)DEVICE_NAME_SIZE ? length : (size_t)DEVICE_NAME_SIZE;
        std::memcpy(buffer, state.DEV, n);
    }
    return 0;
}

int SetLayoutPath(const char* path, size_t length) {
    if (!path) return 0;
    size_t n = length < (size_t)LAYOUT_PATH_SIZE ? length : (size_t)LAYOUT_PATH_SIZE;
    std::memcpy(state.FILE, path, n);
    state.FILE[LAYOUT_PATH_SIZE - 1] = '\0';
    return 0;
}

int GetLayoutPath(char* buffer, size_t length) {
    if (!buffer || length == 0) return -1;
    size_t stored = strnlen(state.FILE, LAYOUT_PATH_SIZE - 1);
    // One byte is kept for the terminator. A stored path of 10 bytes fits a buffer of 11 and gives
    // 0; with a buffer of 8, 7 bytes are copied and the result is -1.
    size_t n = stored < length ? stored : length - 1;
    std::memcpy(buffer, state.FILE, n);
    buffer[n] = '\0';
    return n == stored ? 0 : -1;
}

int32_t LayoutOverwriteOffered() {
    // All three conditions must hold: a changed layout with a path is still not offered while INST
    // is a built-in sample, 2 to 10.
    return IsModified() && state.FILE[0] != '\0' && state.INST == INST_USER_FILE ? 1 : 0;
}

int SetPlayModeIndex(uint32_t value) {
    if (value == 0 || value > INST_SAMPLE_LAST) return -1;
    state.INST = value;
    return 0;
}

uint32_t GetPlayModeIndex() {
    return state.INST;
}

int SetSoundSource(uint32_t value) {
    if (value == 0 || value > SRC_UNKNOWN) return -1;
    state.SRC = value;
    return 0;
}

uint32_t GetSoundSource() {
    return state.SRC;
}

// After this call the getters may return values outside 1..10 or 1..5, so check them before
// indexing the name tables.
void SystemStateStoreRaw(uint32_t inst, uint32_t src) {
    state.INST = inst;
    state.SRC = src;
}

void SetFlags(uint32_t mask) {
    state.flags |= mask;
}
void ClearFlags(uint32_t mask) {
    state.flags &= ~mask;
}
uint32_t TestFlags(uint32_t mask) {
    // Returns the matching bits, not 0 or 1: MOUSE_PLAY yields 0x10 when set. A mask of several
    // flags is nonzero as soon as one is set.
    return state.flags & mask;
}

int SetRequestedMode(int32_t value) {
    // Accepts only 1 (setting) and 2 (play); MODE_START_MENU is 0 and is refused.
    if (value <= 0 || value > MODE_PLAY) return -1;
    state.requestedMode = value;
    return 0;
}

int32_t GetRequestedMode() {
    return state.requestedMode;
}

int MarkModified() {
    state.modified = 1;
    return 1;
}
void ClearModified() {
    state.modified = 0;
}
int32_t IsModified() {
    return state.modified;
}

void IncPaletCount() {
    state.PLTNUM++;
}
void DecPaletCount() {
    // Stops at zero, so a surplus decrement cannot make the count negative.
    if (state.PLTNUM > 0) state.PLTNUM--;
}
void ResetPaletCount() {
    state.PLTNUM = 0;
}
int32_t GetPaletCount() {
    return state.PLTNUM;
}
uint32_t GetDataVersion() {
    return state.VER;
}
