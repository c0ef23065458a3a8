// The ENV section of layout files.
#include "palet/layout_env.h"

#include <cstdio>
#include <cstring>

#include "system/system_state.h"
#include "platform/profile.h"
#include "util/debug_out.h"

namespace {

const char kModule[] = "spltsys";
const char kSection[] = "ENV";

LoadedEnv loaded = {};

// Builds the seven "KEY = value" entries of ENV, each ended by a NUL, the block by a second NUL.
void ComposeEntries(char* block, size_t size) {
    int32_t height = 0, width = 0;
    GetScreenSize(&height, &width);
    const struct {
        const char* key;
        int32_t value;
    } entries[] = {
        {"VER", (int32_t)GetDataVersion()},
        {"INST", (int32_t)GetPlayModeIndex()},
        {"DWIDTH", width},
        {"DHEIGHT", height},
        {"SRC", (int32_t)GetSoundSource()},
        {"MAXPRES", GetMaxPressure()},
        {"PLTNUM", GetPaletCount()},
    };
    size_t used = 0;
    for (const auto& e : entries) {
        // 7 keys of at most 7 letters and 11 digits each fit easily in the caller's block.
        int n = std::snprintf(block + used, size - used - 1, "%s = %d", e.key, (int)e.value);
        used += (size_t)n + 1;
    }
    block[used] = '\0';
}

} // namespace

int EnvWrite(const char* path) {
    char block[256];
    ComposeEntries(block, sizeof block);
    if (!path || ProfileWriteSection(path, kSection, block) != 0) {
        DebugOut(__LINE__, kModule);
        return -1;
    }
    return 0;
}

int EnvWriteTo(ProfileWriter* writer) {
    char block[256];
    ComposeEntries(block, sizeof block);
    if (ProfileWriterSection(writer, kSection, block) != 0) {
        DebugOut(__LINE__, kModule);
        return -1;
    }
    return 0;
}

int EnvCompare(const char* path) {
    // A key is missing only when it is absent or not a number: a written -1 is a value.
    ProfileDoc* doc = path ? ProfileOpen(path) : nullptr;
    const char* keys[7] = {"VER", "INST", "DWIDTH", "DHEIGHT", "SRC", "MAXPRES", "PLTNUM"};
    int32_t* fields[7] = {&loaded.VER, &loaded.INST,    &loaded.DWIDTH, &loaded.DHEIGHT,
                          &loaded.SRC, &loaded.MAXPRES, &loaded.PLTNUM};
    bool missing = false;
    for (int i = 0; i < 7; i++) {
        if (!ProfileDocInt(doc, kSection, keys[i], fields[i])) {
            *fields[i] = -1;
            missing = true;
        }
    }
    ProfileClose(doc);
    if (missing) {
        DebugOut(__LINE__, kModule);
        return -1;
    }
    if (loaded.INST < INST_USER_FILE || loaded.INST > INST_SAMPLE_LAST) return ENV_WRONG_KIND;

    int32_t height = 0, width = 0;
    GetScreenSize(&height, &width);
    int diff = 0;
    if ((uint32_t)loaded.SRC != GetSoundSource()) diff |= ENV_SOURCE;
    if ((uint32_t)loaded.VER != GetDataVersion()) diff |= ENV_VERSION;
    if (loaded.DWIDTH != width || loaded.DHEIGHT != height) diff |= ENV_SCREEN;
    if (loaded.INST == INST_USER_FILE && loaded.MAXPRES != GetMaxPressure()) diff |= ENV_PRESSURE;
    return diff;
}

void EnvGetLoaded(LoadedEnv* out) {
    if (out) *out = loaded;
}
