// The ENV section of layout files: the environment a layout was made for (data version, play
// mode, screen size, sound module kind, pen pressure range, keyboard count), written from and
// compared with SystemState.
#pragma once
#include <cstdint>

struct ProfileWriter;

// Result bits of EnvCompare; -1 when a key is missing.
enum EnvDiff {
    ENV_VERSION = 0x1,      // VER differs
    ENV_SCREEN = 0x2,       // DWIDTH or DHEIGHT differs
    ENV_PRESSURE = 0x4,     // MAXPRES differs (checked only for INST 1)
    ENV_SOURCE = 0x10,      // SRC differs (never reported to the user)
    ENV_WRONG_KIND = 0x100, // INST outside 1..10: not a layout of a play mode; given alone
};

// The seven ENV values of the file last compared, as read.
struct LoadedEnv {
    int32_t VER;
    int32_t INST;
    int32_t DWIDTH;
    int32_t DHEIGHT;
    int32_t SRC;
    int32_t MAXPRES;
    int32_t PLTNUM;
};

// Writes the section ENV into the file at path, keeping its other sections. 0 or -1.
int EnvWrite(const char* path);
// Appends the section ENV to a file being composed (used by the whole-file save). 0 or -1.
int EnvWriteTo(ProfileWriter* writer);
// Reads ENV into LoadedEnv and compares it with SystemState: -1 when the file or a key is
// missing, ENV_WRONG_KIND alone, or an or of the other EnvDiff bits (0 when all match).
int EnvCompare(const char* path);
// Copies LoadedEnv (all zeros before the first comparison; a failed comparison keeps the keys
// it found and leaves -1 in the missing ones).
void EnvGetLoaded(LoadedEnv* out);
// The index-th key of ENV in file order (0, 1, ...), or null past the last: the list the writer
// and the comparison use, for the fuzz dictionary and the tests that must follow it.
const char* EnvKeyName(int index);
