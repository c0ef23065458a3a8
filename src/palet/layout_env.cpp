// The ENV section of layout files.
#include "palet/layout_env.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/profile.h"
#include "system/system_state.h"
#include "util/debug_out.h"

namespace {

const char kModule[] = "spltsys";
const char kSection[] = "ENV";

LoadedEnv loaded = {};

// The keys of ENV in file order, each with the field of LoadedEnv it fills: the one list that the
// writer, the comparison and the fuzz dictionary follow. Every value is a signed 32-bit number,
// written with "%d" and stored as read; a key is missing only when it is absent or not a decimal
// number, and then holds -1.
constexpr struct EnvKey {
    const char* key;
    int32_t LoadedEnv::*field;
} kKeys[] = {
    {"VER", &LoadedEnv::VER},         {"INST", &LoadedEnv::INST}, {"DWIDTH", &LoadedEnv::DWIDTH},
    {"DHEIGHT", &LoadedEnv::DHEIGHT}, {"SRC", &LoadedEnv::SRC},   {"MAXPRES", &LoadedEnv::MAXPRES},
    {"PLTNUM", &LoadedEnv::PLTNUM},
};

// The entry block holds every key with a value of at most 11 characters ("-2147483648").
constexpr size_t kBlockSize = 256;
constexpr size_t BlockNeeded() {
    size_t need = 1; // the block's closing NUL
    for (const EnvKey& k : kKeys)
        need += std::char_traits<char>::length(k.key) + sizeof " = -2147483648";
    return need;
}
static_assert(BlockNeeded() <= kBlockSize, "ENV entries outgrow their block");

// The environment the running program would write.
void RunningEnv(LoadedEnv* env) {
    const ScreenSize screen = GetScreenSize();
    const int32_t height = screen.height, width = screen.width;
    env->VER = (int32_t)GetDataVersion();
    env->INST = (int32_t)GetPlayModeIndex();
    env->DWIDTH = width;
    env->DHEIGHT = height;
    env->SRC = (int32_t)GetSoundSource();
    env->MAXPRES = GetMaxPressure();
    env->PLTNUM = GetPaletCount();
}

// Builds the "KEY = value" entries of ENV, each ended by a NUL, the block by a second NUL.
void ComposeEntries(char (&block)[kBlockSize]) {
    LoadedEnv env;
    RunningEnv(&env);
    size_t used = 0;
    for (const EnvKey& k : kKeys) {
        int n = std::snprintf(block + used, kBlockSize - used - 1, "%s = %d", k.key,
                              (int)(env.*k.field));
        used += (size_t)n + 1;
    }
    block[used] = '\0';
}

} // namespace

int EnvWrite(const char* path) {
    char block[kBlockSize];
    ComposeEntries(block);
    if (!path || ProfileWriteSection(path, kSection, block) != 0) {
        DebugOut(__LINE__, kModule, "cannot write the environment section of the layout file");
        return -1;
    }
    return 0;
}

int EnvWriteTo(ProfileWriter* writer) {
    char block[kBlockSize];
    ComposeEntries(block);
    if (ProfileWriterSection(writer, kSection, block) != 0) {
        DebugOut(__LINE__, kModule,
                 "cannot add the environment section to the layout file being written");
        return -1;
    }
    return 0;
}

int EnvCompare(const char* path) {
    // A key is missing only when it is absent or not a number: a written -1 is a value.
    ProfileDoc* doc = path ? ProfileOpen(path) : nullptr;
    bool missing = false;
    for (const EnvKey& k : kKeys) {
        if (!ProfileDocInt(doc, kSection, k.key, &(loaded.*k.field))) {
            loaded.*k.field = -1;
            missing = true;
        }
    }
    ProfileClose(doc);
    if (missing) {
        DebugOut(__LINE__, kModule, "the environment section of the layout file is missing a key");
        return -1;
    }
    if (loaded.INST < INST_USER_FILE || loaded.INST > INST_SAMPLE_LAST) return ENV_WRONG_KIND;

    const ScreenSize screen = GetScreenSize();
    const int32_t height = screen.height, width = screen.width;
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

const char* EnvKeyName(int index) {
    if (index < 0 || (size_t)index >= sizeof kKeys / sizeof kKeys[0]) return nullptr;
    return kKeys[index].key;
}
