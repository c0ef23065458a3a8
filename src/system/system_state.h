// The one process-wide record of start-up choices and shared status. Every accessor runs on the
// user-interface thread; nothing else keeps copies of these values.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/screen.h"
#include "platform/window.h"

enum AppMode { MODE_START_MENU = 0, MODE_SETTING = 1, MODE_PLAY = 2 };
enum SoundSource { SRC_GM = 1, SRC_GS = 2, SRC_XG = 3, SRC_GM2 = 4, SRC_UNKNOWN = 5 };
// 1: the layout file named by FILE; 2..10: built-in samples 1..9.
enum PlayModeIndex { INST_USER_FILE = 1, INST_SAMPLE_FIRST = 2, INST_SAMPLE_LAST = 10 };

enum SystemFlags {
    NO_RESET = 0x0001,   // do not reset the sound module when the port opens
    MOUSE_PLAY = 0x0010, // play mode plays with the mouse; forced when there is no pen pressure
};

enum {
    SYSTEM_VERSION = 100, // data version written into layout files
    DEVICE_NAME_SIZE = 32,
    LAYOUT_PATH_SIZE = 260,
};

// Display names of the play modes, index 1..10 (index 0 is empty).
extern const char* const kPlayModeNames[11];
// Labels of the sound module kinds, index 1..5 (index 0 is empty).
extern const char* const kSoundSourceNames[6];

int SetScreenAndPressure(ScreenSize screen, int32_t maxPressure);
int32_t GetMaxPressure();
ScreenSize GetScreenSize();
int SetMidiDevice(int32_t id, const char* name, size_t length);
int GetMidiDevice(int32_t* id, char* buffer, size_t length);
int SetLayoutPath(const char* path, size_t length);
// Copies FILE into buffer, always terminated. Returns 0, or -1 when it did not fit (buffer then
// holds its first length - 1 bytes, which name another file: give it LAYOUT_PATH_SIZE bytes).
int GetLayoutPath(char* buffer, size_t length);
// 1 when "上書き保存" is offered: the layout changed and it came from, or was saved to, a user
// file. Both the main menu and the play menu ask.
int32_t LayoutOverwriteOffered();
int SetPlayModeIndex(uint32_t value);
uint32_t GetPlayModeIndex();
int SetSoundSource(uint32_t value);
uint32_t GetSoundSource();
void SetFlags(uint32_t mask);
void ClearFlags(uint32_t mask);
uint32_t TestFlags(uint32_t mask);
int SetRequestedMode(int32_t value);
int32_t GetRequestedMode();
int MarkModified();
void ClearModified();
int32_t IsModified();
void IncPaletCount();
void DecPaletCount();
void ResetPaletCount();
int32_t GetPaletCount();
uint32_t GetDataVersion();

// Polyphonic expression (MPE): the lower zone, manager channel 1 (channel index 0) and member
// channels 2 .. memberCount + 1, each sounding note on a member channel of its own. Off, every
// keyboard plays on its own channel as always.
enum MpeTimbreSource { MPE_TIMBRE_POSITION = 0, MPE_TIMBRE_TILT = 1 };
enum {
    MPE_MEMBERS_MIN = 1,
    MPE_MEMBERS_MAX = 15,
    MPE_MEMBERS_DEFAULT = 15,
    MPE_BEND_MIN = 1,      // semitones of the member channels' pitch bend range
    MPE_BEND_MAX = 96,     // the largest range MPE allows
    MPE_BEND_DEFAULT = 48, // what most MPE synthesizers expect
    MPE_MANAGER_BEND = 2,  // semitones of the manager channel's range
    TILT_CONTROLLER_NONE = -1,
};
struct MpeSettings {
    int32_t enabled;        // 1: MPE mode
    int32_t memberCount;    // MPE_MEMBERS_MIN .. MPE_MEMBERS_MAX
    int32_t bendRange;      // semitones, MPE_BEND_MIN .. MPE_BEND_MAX
    int32_t timbreSource;   // MpeTimbreSource: what drives CC 74 in MPE mode
    int32_t tiltController; // channel mode: the controller (0..119) tilt drives, or none
};
// Copies the settings; a new process has MPE off, 15 members, 48 semitones, the position.
void GetMpeSettings(MpeSettings* out);
// Stores them when every field is in its range. 0, or -1 and nothing changed.
int SetMpeSettings(const MpeSettings* in);

// Values read from the settings file are stored as read, without the setters' range checks.
void SystemStateStoreRaw(uint32_t inst, uint32_t src);

// Tests only: back to the values of a new process.
void SystemStateReset();
