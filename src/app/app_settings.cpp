// The application settings file.
#include "app/app_settings.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/language.h"
#include "platform/file.h"
#include "platform/midi.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "system/system_state.h"
#include "util/debug_out.h"

namespace {
const char kSection[] = "WUPINFO";
const size_t kPathSize = LAYOUT_PATH_SIZE;
// The MPE choices have a section of their own: older versions replace WUPINFO whole with their
// five entries, which would drop keys of this version there, but keep every other section.
const char kMpeSection[] = "MPE";
const MpeSettings kMpeDefaults = {0, MPE_MEMBERS_DEFAULT, MPE_BEND_DEFAULT, MPE_TIMBRE_POSITION,
                                  TILT_CONTROLLER_NONE};
// What the file keeps: read from it, or confirmed by the user. A run's --mpe is not kept.
MpeSettings keptMpe = kMpeDefaults;
// The interface language has a section of its own too, written only by the user (or kept as
// read when the file moves): LANGUAGE = ja or en; without it the environment's language holds.
const char kUiSection[] = "UI";
int32_t keptLanguage = UI_LANGUAGE_NONE; // as read from the file
int32_t runLanguage = UI_LANGUAGE_NONE;  // --lang, which outranks the file

// The timing of JACK ports has a section of its own too, for the same reason. Its words are
// those of the command line's --timing.
const char kTimingSection[] = "TIMING";
const char kTimingKey[] = "JACK";
const struct {
    const char* word;
    int timing;
} kTimingWords[] = {{"steady", MIDIOUT_TIMING_STEADY}, {"soonest", MIDIOUT_TIMING_SOONEST}};
int keptTiming = MIDIOUT_TIMING_STEADY; // as read from the file; a run's --timing is not kept

// Texts travel through the profile form, which drops blanks round a value and holds one line per
// entry. A text that reads back whole as it is, is written as it is. One with a blank at either
// end, or one that begins with a quote, goes between double quotes unchanged, as older versions
// wrote it. One that holds a line break (a legal character of a file name) goes between quotes
// with escapes: \\ \r \n for the backslash and the breaks, and \t \" \x20 for a tab, quote or
// blank at either end. So the quoted text of the escaped form never begins with a blank, tab or
// quote nor ends with a blank or tab, while that of the unchanged form always does: this tells
// the two apart, and files without escapes read as they always did.
enum { VALUE_SIZE = 2 * kPathSize + 8 }; // the escaped form of the longest path, quotes included

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

bool NeedsQuotes(const char* text) {
    size_t n = std::strlen(text);
    if (n == 0) return false;
    return Blank(text[0]) || Blank(text[n - 1]) || text[0] == '"';
}

// The value as written for text, into out (VALUE_SIZE bytes).
void EncodeValue(const char* text, char* out) {
    size_t n = std::strlen(text);
    if (std::strpbrk(text, "\r\n") == nullptr) {
        std::snprintf(out, VALUE_SIZE, NeedsQuotes(text) ? "\"%s\"" : "%s", text);
        return;
    }
    size_t at = 0;
    auto put = [&](const char* piece) {
        size_t length = std::strlen(piece);
        if (at + length < VALUE_SIZE - 1) {
            std::memcpy(out + at, piece, length);
            at += length;
        }
    };
    put("\"");
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        bool end = i == 0 || i == n - 1;
        char one[2] = {c, '\0'};
        put(c == '\\'            ? "\\\\"
            : c == '\r'          ? "\\r"
            : c == '\n'          ? "\\n"
            : end && c == '\t'   ? "\\t"
            : end && c == ' '    ? "\\x20"
            : i == 0 && c == '"' ? "\\\""
                                 : one);
    }
    put("\"");
    out[at] = '\0';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text a value stands for, in buf when it differs from the value. An escape the writer does
// not make is kept as it stands.
const char* DecodeValue(const char* value, char* buf, size_t size) {
    if (!value) return nullptr;
    size_t n = std::strlen(value);
    if (n < 2 || value[0] != '"' || value[n - 1] != '"') return value;
    const char* body = value + 1;
    size_t length = n - 2;
    bool unchanged = length == 0 || Blank(body[0]) || body[0] == '"' || Blank(body[length - 1]);
    if (unchanged) {
        std::snprintf(buf, size, "%.*s", (int)length, body);
        return buf;
    }
    size_t at = 0;
    for (size_t i = 0; i < length && at + 1 < size; ++i) {
        char c = body[i];
        if (c == '\\' && i + 1 < length) {
            char e = body[i + 1];
            int high = i + 3 < length ? HexDigit(body[i + 2]) : -1;
            int low = i + 3 < length ? HexDigit(body[i + 3]) : -1;
            if (e == '\\' || e == '"' || e == 'r' || e == 'n' || e == 't') {
                c = e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
                i += 1;
            } else if (e == 'x' && high >= 0 && low >= 0 && (high | low) != 0) {
                c = (char)(high * 16 + low);
                i += 3;
            }
        }
        buf[at++] = c;
    }
    buf[at] = '\0';
    return buf;
}
} // namespace

namespace {
// The folder of the executable into dir (4096 bytes). 0, or -1 when the path cannot be read.
int ExecutableDirectory(char* dir) {
    char exe[4096];
    if (PathExecutable(exe, sizeof exe) != 0) {
        DebugOut(__LINE__, "util", "cannot find the program's own path for the settings file");
        return -1;
    }
    // Keep the directory, drop the file name.
    char* slash = std::strrchr(exe, '/');
    if (slash) {
        size_t n = (size_t)(slash - exe);
        std::memcpy(dir, exe, n);
        dir[n] = '\0';
        if (n == 0) std::strcpy(dir, "/");
    } else {
        std::strcpy(dir, ".");
    }
    return 0;
}

int JoinPath(char* buffer, size_t size, const char* dir, const char* baseName,
             const char* extension) {
    const char* sep = (dir[0] != '\0' && dir[std::strlen(dir) - 1] == '/') ? "" : "/";
    int n = std::snprintf(buffer, size, "%s%s%s.%s", dir, sep, baseName, extension);
    if (n < 0 || (size_t)n >= size) {
        buffer[0] = '\0';
        return -1;
    }
    return 0;
}

// Where the settings file lives. A file "Sorvane.ini" beside the executable is a portable copy,
// read and written there, when that folder is one of the program's own: one this user may write,
// not named bin, sbin or games and not under the system's folders. A folder of installed
// programs (~/.local/bin, /usr/local/bin, /usr/bin) is shared with others: a file there is what
// an older version left whenever it could write there, never a copy made on purpose. Everything
// else reads and writes $XDG_CONFIG_HOME/sorvane/Sorvane.ini (~/.config/sorvane/).
const char kBaseName[] = "Sorvane";
const char kExtension[] = "ini";

// Under one of these the program never writes, whoever runs it.
bool SystemFolder(const char* dir) {
    static const char* const kSystem[] = {"/usr",   "/bin",    "/sbin", "/lib", "/lib32",
                                          "/lib64", "/libx32", "/etc",  "/var"};
    for (const char* top : kSystem) {
        size_t n = std::strlen(top);
        if (std::strncmp(dir, top, n) == 0 && (dir[n] == '\0' || dir[n] == '/')) return true;
    }
    return false;
}

bool InstallFolder(const char* dir) {
    const char* slash = std::strrchr(dir, '/');
    const char* last = slash ? slash + 1 : dir;
    return SystemFolder(dir) || std::strcmp(last, "bin") == 0 || std::strcmp(last, "sbin") == 0 ||
           std::strcmp(last, "games") == 0;
}

// The folder of a portable copy into dir (4096 bytes): 1 when the program runs as one, else 0.
int PortableFolder(char* dir) {
    char beside[kPathSize];
    if (ExecutableDirectory(dir) != 0 || InstallFolder(dir) || !PathDirectoryWritable(dir) ||
        JoinPath(beside, sizeof beside, dir, kBaseName, kExtension) != 0)
        return 0;
    return PathFileReadable(beside);
}

// The folder the settings files live in, into dir (4096 bytes). 0 or -1.
int SettingsFolder(char* dir) {
    if (PortableFolder(dir)) return 0;
    if (PathUserConfigDirectory(dir, 4096) != 0) {
        DebugOut(__LINE__, "spltsys", "no user settings folder can be found or made");
        return -1;
    }
    return 0;
}

// The file to read, into buffer. A file an older version left beside an installed executable
// moves to the per-user folder when that one has none yet: copied whole (other sections too),
// then removed where this user may write and the folder is no system one. A per-user file
// present wins and the old one is left as it is. When the copy fails, the old file is read where
// it is and stays; the next save makes the per-user file.
int AppSettingsReadPath(char* buffer, size_t size) {
    if (AppSettingsPath(buffer, size, kBaseName, kExtension) != 0) return -1;
    char dir[4096];
    if (PortableFolder(dir) || PathFileExists(buffer) || ExecutableDirectory(dir) != 0) return 0;
    char old[kPathSize];
    if (JoinPath(old, sizeof old, dir, kBaseName, kExtension) != 0 || !PathFileReadable(old))
        return 0;
    if (FileCopyNew(old, buffer) != 0) {
        DebugOut(__LINE__, "spltsys", "cannot move the older settings file to the user's folder");
        std::snprintf(buffer, size, "%s", old);
        return 0;
    }
    if (PathDirectoryWritable(dir) && !SystemFolder(dir) && FileRemove(old) != 0)
        DebugOut(__LINE__, "spltsys", "cannot remove the older settings file after its move");
    return 0;
}

// One key of section MPE: the value read when it lies in low..high, else the default.
int32_t MpeValue(const ProfileDoc* doc, const char* key, int32_t low, int32_t high, int32_t def) {
    int32_t value = def;
    if (!ProfileDocInt(doc, kMpeSection, key, &value) || value < low || value > high) return def;
    return value;
}

// Section MPE into what the file keeps and into the system state; each key that is missing or
// out of its range takes its default, so an older file plays in channel mode.
void ReadMpeSection(const ProfileDoc* doc) {
    MpeSettings read = kMpeDefaults;
    read.enabled = MpeValue(doc, "ENABLED", 0, 1, kMpeDefaults.enabled);
    read.memberCount =
        MpeValue(doc, "MEMBERS", MPE_MEMBERS_MIN, MPE_MEMBERS_MAX, kMpeDefaults.memberCount);
    read.bendRange = MpeValue(doc, "BEND", MPE_BEND_MIN, MPE_BEND_MAX, kMpeDefaults.bendRange);
    read.timbreSource =
        MpeValue(doc, "TIMBRE", MPE_TIMBRE_POSITION, MPE_TIMBRE_TILT, kMpeDefaults.timbreSource);
    read.tiltController =
        MpeValue(doc, "TILT", TILT_CONTROLLER_NONE, 119, kMpeDefaults.tiltController);
    if (SetMpeSettings(&read) != 0) {
        DebugOut(__LINE__, "spltsys", "cannot take the MPE choices of the settings file");
        return;
    }
    keptMpe = read;
}

// Section TIMING into what the file keeps and into the JACK ports. A file without it, or with a
// word that is neither (in any case), plays steady, the default.
void ReadTimingSection(const ProfileDoc* doc) {
    const char* word = ProfileDocString(doc, kTimingSection, kTimingKey);
    keptTiming = MIDIOUT_TIMING_STEADY;
    bool known = word == nullptr;
    for (const auto& entry : kTimingWords)
        if (word != nullptr && strcasecmp(word, entry.word) == 0) {
            keptTiming = entry.timing;
            known = true;
        }
    if (!known)
        DebugOut(__LINE__, "spltsys",
                 "the settings file's JACK timing is neither steady nor soonest");
    MidiOutSetTiming(keptTiming);
}

// The kept timing as the whole section TIMING. 0 or -1.
int WriteTimingSection(const char* path) {
    const char* word = kTimingWords[0].word;
    for (const auto& entry : kTimingWords)
        if (entry.timing == keptTiming) word = entry.word;
    char block[64];
    const int n = std::snprintf(block, sizeof block - 1, "%s = %s", kTimingKey, word);
    block[n + 1] = '\0';
    return ProfileWriteSection(path, kTimingSection, block);
}

// The kept MPE choices as the whole section MPE. 0 or -1.
int WriteMpeSection(const char* path) {
    const struct {
        const char* key;
        int32_t value;
    } entries[] = {
        {"ENABLED", keptMpe.enabled},     {"MEMBERS", keptMpe.memberCount},
        {"BEND", keptMpe.bendRange},      {"TIMBRE", keptMpe.timbreSource},
        {"TILT", keptMpe.tiltController},
    };
    // Entries as NUL-separated strings, the block ended by a second NUL.
    char block[160];
    size_t used = 0;
    for (const auto& entry : entries) {
        int n = std::snprintf(block + used, sizeof block - used - 1, "%s = %d", entry.key,
                              (int)entry.value);
        used += (size_t)n + 1;
    }
    block[used] = '\0';
    return ProfileWriteSection(path, kMpeSection, block);
}

// Section UI: the language the file chooses, if any, into what the file keeps; the run's own
// choice, or else the file's, becomes the interface language.
void ReadUiSection(const ProfileDoc* doc) {
    const char* name = ProfileDocString(doc, kUiSection, "LANGUAGE");
    keptLanguage = LanguageOfName(name);
    if (name != nullptr && *name != '\0' && keptLanguage == UI_LANGUAGE_NONE)
        DebugOut(__LINE__, "spltsys", "the settings file's UI LANGUAGE is neither ja nor en");
    int32_t chosen = runLanguage != UI_LANGUAGE_NONE ? runLanguage : keptLanguage;
    if (chosen != UI_LANGUAGE_NONE && TextSetLanguage(chosen) != 0)
        DebugOut(__LINE__, "spltsys", "cannot switch the interface language");
}

// The kept language as the whole section UI; nothing when the file chose none. 0 or -1.
int WriteUiSection(const char* path) {
    if (keptLanguage == UI_LANGUAGE_NONE) return 0;
    char block[32] = {};
    std::snprintf(block, sizeof block - 1, "LANGUAGE = %s",
                  keptLanguage == UI_LANGUAGE_EN ? "en" : "ja");
    return ProfileWriteSection(path, kUiSection, block);
}
} // namespace

int AppSettingsPath(char* buffer, size_t size, const char* baseName, const char* extension) {
    if (!buffer || size == 0 || !baseName || !extension) return -1;
    char dir[4096];
    if (SettingsFolder(dir) != 0) return -1;
    return JoinPath(buffer, size, dir, baseName, extension);
}

int LoadAppSettings() {
    char path[kPathSize];
    if (AppSettingsReadPath(path, sizeof path) != 0) return -1;
    ProfileDoc* doc = ProfileOpen(path); // a missing file leaves every value at its default
    int32_t inst = (int32_t)GetPlayModeIndex();
    int32_t src = (int32_t)GetSoundSource();
    int32_t option = (int32_t)TestFlags(0xFFFFFFFFu);
    ProfileDocInt(doc, kSection, "INST", &inst);
    // A kind outside 0..5 leaves the start menu no sound source to select, and the start would
    // end there: it counts as missing. 0 stays as read; the start menu shows it as GM.
    int32_t source = src;
    if (ProfileDocInt(doc, kSection, "SRC", &source) && source >= 0 && source <= SRC_UNKNOWN)
        src = source;
    ProfileDocInt(doc, kSection, "OPTION", &option);
    // Otherwise stored as read: the start menu checks the range when it shows them.
    SystemStateStoreRaw((uint32_t)inst, (uint32_t)src);

    char text[kPathSize];
    char unquoted[kPathSize + 2];
    const char* file =
        DecodeValue(ProfileDocString(doc, kSection, "FILE"), unquoted, sizeof unquoted);
    std::snprintf(text, sizeof text, "%s", file ? file : "");
    SetLayoutPath(text, sizeof text);

    const char* dev =
        DecodeValue(ProfileDocString(doc, kSection, "DEV"), unquoted, sizeof unquoted);
    char name[DEVICE_NAME_SIZE] = {};
    if (dev) {
        size_t n = std::strlen(dev);
        if (n > DEVICE_NAME_SIZE - 1) {
            n = DEVICE_NAME_SIZE - 1;
            while (n > 0 && ((unsigned char)dev[n] & 0xC0) == 0x80)
                n--; // whole characters only
        }
        std::memcpy(name, dev, n);
    }
    int32_t id = 0;
    GetMidiDevice(&id, nullptr, 0);
    SetMidiDevice(id, name, sizeof name);
    ReadMpeSection(doc);
    ReadUiSection(doc);
    ReadTimingSection(doc);
    ProfileClose(doc);

    SetFlags((uint32_t)option & NO_RESET);
    return 0;
}

int SaveAppSettings() {
    char path[kPathSize];
    if (AppSettingsPath(path, sizeof path, kBaseName, kExtension) != 0) return -1;
    char dev[DEVICE_NAME_SIZE + 1] = {};
    char file[kPathSize + 1] = {};
    GetMidiDevice(nullptr, dev, DEVICE_NAME_SIZE);
    GetLayoutPath(file, kPathSize);
    // Entries as NUL-separated strings, the block ended by a second NUL.
    char block[128 + 2 * (VALUE_SIZE + 16)];
    size_t used = 0;
    auto add = [&](const char* text) {
        size_t n = std::strlen(text) + 1;
        std::memcpy(block + used, text, n);
        used += n;
    };
    char line[VALUE_SIZE + 16];
    char value[VALUE_SIZE];
    std::snprintf(line, sizeof line, "INST = %d", (int)GetPlayModeIndex());
    add(line);
    std::snprintf(line, sizeof line, "SRC = %d", (int)GetSoundSource());
    add(line);
    std::snprintf(line, sizeof line, "OPTION = %d", TestFlags(NO_RESET) ? 1 : 0);
    add(line);
    EncodeValue(dev, value);
    std::snprintf(line, sizeof line, "DEV = %s", value);
    add(line);
    EncodeValue(file, value);
    std::snprintf(line, sizeof line, "FILE = %s", value);
    add(line);
    block[used] = '\0';
    if (ProfileWriteSection(path, kSection, block) != 0 || WriteMpeSection(path) != 0 ||
        WriteUiSection(path) != 0 || WriteTimingSection(path) != 0) {
        DebugOut(__LINE__, "spltsys", "cannot write the settings file");
        return -1;
    }
    return 0;
}

int AppSettingsSetMpe(const MpeSettings* settings) {
    if (SetMpeSettings(settings) != 0) return -1;
    keptMpe = *settings;
    return 0;
}

void AppSettingsSetRunLanguage(int32_t language) {
    runLanguage = language;
}

int AppSettingsTiming() {
    return keptTiming;
}

void AppSettingsReset() {
    keptMpe = kMpeDefaults;
    keptLanguage = UI_LANGUAGE_NONE;
    runLanguage = UI_LANGUAGE_NONE;
    keptTiming = MIDIOUT_TIMING_STEADY;
    MidiOutSetTiming(MIDIOUT_TIMING_STEADY);
}
