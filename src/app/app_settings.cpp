// The application settings file.
#include "app/app_settings.h"

#include <cstdio>
#include <cstring>

#include "app/system_state.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "util/debug_out.h"

namespace {
const char kSection[] = "WUPINFO";
const size_t kPathSize = LAYOUT_PATH_SIZE;

// The profile form drops blanks round a value; a text with a blank at either end, or one that
// begins with a quote, is written between double quotes so it reads back whole.
bool NeedsQuotes(const char* text) {
    size_t n = std::strlen(text);
    if (n == 0) return false;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return blank(text[0]) || blank(text[n - 1]) || text[0] == '"';
}

// The value as written: one pair of surrounding double quotes is taken off.
const char* Unquote(const char* value, char* buf, size_t size) {
    if (!value) return nullptr;
    size_t n = std::strlen(value);
    if (n < 2 || value[0] != '"' || value[n - 1] != '"') return value;
    std::snprintf(buf, size, "%.*s", (int)(n - 2), value + 1);
    return buf;
}
} // namespace

int AppSettingsPath(char* buffer, size_t size, const char* baseName, const char* extension) {
    if (!buffer || size == 0 || !baseName || !extension) return -1;
    char exe[4096];
    if (PathExecutable(exe, sizeof exe) != 0) {
        DebugOut(__LINE__, "util");
        return -1;
    }
    // Keep the directory, replace the file name and its extension.
    char* slash = std::strrchr(exe, '/');
    char dir[4096];
    if (slash) {
        size_t n = (size_t)(slash - exe);
        std::memcpy(dir, exe, n);
        dir[n] = '\0';
        if (n == 0) std::strcpy(dir, "/");
    } else {
        std::strcpy(dir, ".");
    }
    if (!PathDirectoryWritable(dir) && PathUserConfigDirectory(dir, sizeof dir) != 0) {
        DebugOut(__LINE__, "util");
        return -1;
    }
    const char* sep = (dir[0] != '\0' && dir[std::strlen(dir) - 1] == '/') ? "" : "/";
    int n = std::snprintf(buffer, size, "%s%s%s.%s", dir, sep, baseName, extension);
    if (n < 0 || (size_t)n >= size) {
        buffer[0] = '\0';
        return -1;
    }
    return 0;
}

int LoadAppSettings() {
    char path[kPathSize];
    if (AppSettingsPath(path, sizeof path, "Sorvane", "ini") != 0) return -1;
    ProfileDoc* doc = ProfileOpen(path); // a missing file leaves every value at its default
    int32_t inst = (int32_t)GetPlayModeIndex();
    int32_t src = (int32_t)GetSoundSource();
    int32_t option = (int32_t)TestFlags(0xFFFFFFFFu);
    ProfileDocInt(doc, kSection, "INST", &inst);
    ProfileDocInt(doc, kSection, "SRC", &src);
    ProfileDocInt(doc, kSection, "OPTION", &option);
    // Stored as read: the start menu checks the range when it shows them.
    SystemStateStoreRaw((uint32_t)inst, (uint32_t)src);

    char text[kPathSize];
    char unquoted[kPathSize + 2];
    const char* file = Unquote(ProfileDocString(doc, kSection, "FILE"), unquoted, sizeof unquoted);
    std::snprintf(text, sizeof text, "%s", file ? file : "");
    SetLayoutPath(text, sizeof text);

    const char* dev = Unquote(ProfileDocString(doc, kSection, "DEV"), unquoted, sizeof unquoted);
    char name[DEVICE_NAME_SIZE] = {};
    if (dev) {
        size_t n = std::strlen(dev);
        if (n > DEVICE_NAME_SIZE - 1) {
            n = DEVICE_NAME_SIZE - 1;
            while (n > 0 && ((unsigned char)dev[n] & 0xC0) == 0x80) n--; // whole characters only
        }
        std::memcpy(name, dev, n);
    }
    int32_t id = 0;
    GetMidiDevice(&id, nullptr, 0);
    SetMidiDevice(id, name, sizeof name);
    ProfileClose(doc);

    SetFlags((uint32_t)option & NO_RESET);
    return 0;
}

int SaveAppSettings() {
    char path[kPathSize];
    if (AppSettingsPath(path, sizeof path, "Sorvane", "ini") != 0) return -1;
    char dev[DEVICE_NAME_SIZE + 1] = {};
    char file[kPathSize + 1] = {};
    GetMidiDevice(nullptr, dev, DEVICE_NAME_SIZE);
    GetLayoutPath(file, kPathSize);
    // Entries as NUL-separated strings, the block ended by a second NUL.
    char block[64 + DEVICE_NAME_SIZE + kPathSize + 4]; // + 4: the quotes round DEV and FILE
    size_t used = 0;
    auto add = [&](const char* text) {
        size_t n = std::strlen(text) + 1;
        std::memcpy(block + used, text, n);
        used += n;
    };
    char line[kPathSize + 16];
    std::snprintf(line, sizeof line, "INST = %d", (int)GetPlayModeIndex());
    add(line);
    std::snprintf(line, sizeof line, "SRC = %d", (int)GetSoundSource());
    add(line);
    std::snprintf(line, sizeof line, "OPTION = %d", TestFlags(NO_RESET) ? 1 : 0);
    add(line);
    std::snprintf(line, sizeof line, NeedsQuotes(dev) ? "DEV = \"%s\"" : "DEV = %s", dev);
    add(line);
    std::snprintf(line, sizeof line, NeedsQuotes(file) ? "FILE = \"%s\"" : "FILE = %s", file);
    add(line);
    block[used] = '\0';
    if (ProfileWriteSection(path, kSection, block) != 0) {
        DebugOut(__LINE__, "spltsys");
        return -1;
    }
    return 0;
}
