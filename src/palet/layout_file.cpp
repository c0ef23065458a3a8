// Layout files: the keyboard sections, saving and loading. The keys of the keyboard sections,
// with the field each fills and the limits a value read from a file is brought into, are in the
// tables below; those of ENV are in layout_env.cpp.
#include "palet/layout_file.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "palet/layout_env.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "system/messages.h"
#include "system/system_state.h"
#include "util/debug_out.h"

namespace {

const char kModule[] = "splt";

const char kReadFailed[] = "データの読出しに失敗しました";
const char kWrongKind[] = "ロードデータの種類が指定演奏モードのものと異なります。";
const char kVersionDiffers[] =
    "ロードデータのバージョンが異なるため正常にロードできていないかもしれ"
    "ませんが、このまま続けますか?";
const char kScreenDiffers[] =
    "ロードデータと現在の画面サイズが異なります。設定内容が変更される可能性がありますが、データを画"
    "面サイズに合わせますか?(合わせない場合、配置が異常になる可能性があります。また、キャンセルでロ"
    "ードを中止します。)";
const char kPressureDiffers[] =
    "ロードデータと現在使用しているタブレットの設定が異なるため、動作が異なるかもしれません。";
// %s: the numbers of the keyboards in the file, "1, 3".
const char kChannelOutOfRange[] =
    "ロードデータの鍵盤番号 %s のMIDIチャンネルが0から15の範囲外だったため、15に変更しました。";
const char kCaptionError[] = "エラー";
const char kCaptionConfirm[] = "確認";

// ---- The keyboard sections ----
//
// One table per section kind names each key, the field of SoundPalet it fills and the rule that
// brings a value read from a file into that field. The writer, the reader and the fuzz
// dictionary all follow these tables, so a key is spelled once.
//
// Writing: every field is written with "%d" of its value as a 32-bit signed number, so a 16-bit
// unsigned field goes out as 0..65535, a 16-bit signed one as -32768..32767, and a 32-bit unsigned
// one above INT32_MAX as a negative number that reads back to the same bits.
// Reading: the value is first cut to the field's width (a 16-bit field keeps the low 16 bits, the
// file form of a 16-bit number), then its limit is applied in the field's signedness (so a
// negative value in an unsigned field counts as too large, as in the keyboard setters). Values
// read from a file pass none of the keyboard setters; the limits keep to the few that could break
// the program, and every other value is stored as read.

enum FieldType { FIELD_U32, FIELD_I32, FIELD_U16, FIELD_I16 };

// A field of SoundPalet: where it lies in the record and the integer type it holds. Built only by
// KEYBOARD_FIELD, which takes both from the member's declaration, so a table row cannot disagree
// with the record.
struct KeyboardField {
    size_t offset;
    FieldType type;
};

template <typename T> constexpr FieldType FieldTypeOf() {
    static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, uint16_t> || std::is_same_v<T, int16_t>,
                  "a layout key fills a 16- or 32-bit integer field");
    if constexpr (std::is_same_v<T, uint32_t>) return FIELD_U32;
    if constexpr (std::is_same_v<T, int32_t>) return FIELD_I32;
    if constexpr (std::is_same_v<T, uint16_t>) return FIELD_U16;
    return FIELD_I16;
}

static_assert(std::is_standard_layout_v<SoundPalet>, "fields are found by their offsets");
#define KEYBOARD_FIELD(member)                                                                     \
    KeyboardField {                                                                                \
        offsetof(SoundPalet, member), FieldTypeOf<decltype(std::declval<SoundPalet&>().member)>()  \
    }

// When a key counts as missing.
enum KeyMissing {
    MISSING_ABSENT,   // absent or not a decimal number; a written -1 is a value
    MISSING_ALL_ONES, // that, or its bits within the field's width all ones: the old writers'
                      // marker of a value they did not have (65535 in a 16-bit field)
};

// How a value read from a file is brought into range (see LayoutLimit).
struct KeyLimit {
    LayoutLimit kind;
    int32_t low, high;    // LAYOUT_CLAMP and LAYOUT_OR_ELSE
    int32_t fallback;     // LAYOUT_OR_ELSE: stored for a value outside low..high
    const char* notAbove; // null, or a key of the same section whose stored value caps this one
};

constexpr KeyLimit kAsRead = {LAYOUT_AS_READ, 0, 0, 0, nullptr};
constexpr KeyLimit Clamp(int32_t low, int32_t high, const char* notAbove = nullptr) {
    return {LAYOUT_CLAMP, low, high, 0, notAbove};
}
constexpr KeyLimit OrElse(int32_t low, int32_t high, int32_t fallback) {
    return {LAYOUT_OR_ELSE, low, high, fallback, nullptr};
}

struct KeyboardKey {
    const char* key;
    KeyboardField field;
    KeyLimit limit;
    KeyMissing missing;
    // 1: a value its limit changed is told to the user after the load, naming the keyboard
    // (the load's message speaks of the MIDI channel, the one key told).
    int told = 0;
};

constexpr KeyboardKey kMainKeys[] = {
    {"PLTOPT", KEYBOARD_FIELD(PLTOPT), kAsRead, MISSING_ABSENT}, // bit set, 0x10000 as 65536
};

constexpr KeyboardKey kMidiKeys[] = {
    // Per-channel tables have 16 entries. Another channel is no slip of the pen: the keyboard
    // would play elsewhere than its file says, so the user hears of it.
    {"CHANNEL", KEYBOARD_FIELD(midiInfo.CHANNEL), Clamp(0, PALET_CHANNELS - 1), MISSING_ABSENT, 1},
    {"TIMBRE", KEYBOARD_FIELD(midiInfo.TIMBRE), kAsRead, MISSING_ABSENT},
    {"BANKSMSB", KEYBOARD_FIELD(midiInfo.BANKSMSB), kAsRead, MISSING_ABSENT},
    {"BANKSLSB", KEYBOARD_FIELD(midiInfo.BANKSLSB), kAsRead, MISSING_ABSENT},
    {"RELTIME", KEYBOARD_FIELD(midiInfo.RELTIME), kAsRead, MISSING_ABSENT},
    {"EFONOFF", KEYBOARD_FIELD(midiInfo.EFONOFF), kAsRead, MISSING_ABSENT},
    {"PITCHB", KEYBOARD_FIELD(midiInfo.PITCHB), kAsRead, MISSING_ABSENT},
    {"PITCHBMIN", KEYBOARD_FIELD(midiInfo.PITCHBMIN), kAsRead, MISSING_ALL_ONES},
    {"PITCHBMAX", KEYBOARD_FIELD(midiInfo.PITCHBMAX), kAsRead, MISSING_ALL_ONES},
    {"PORTAMENTO", KEYBOARD_FIELD(midiInfo.PORTAMENTO), kAsRead, MISSING_ABSENT},
    {"REVERB", KEYBOARD_FIELD(midiInfo.REVERB), kAsRead, MISSING_ABSENT},
    {"CHORUS", KEYBOARD_FIELD(midiInfo.CHORUS), kAsRead, MISSING_ABSENT},
    {"PANPOT", KEYBOARD_FIELD(midiInfo.PANPOT), kAsRead, MISSING_ABSENT},
};

constexpr KeyboardKey kFormKeys[] = {
    {"SX", KEYBOARD_FIELD(geometry.SX), kAsRead, MISSING_ABSENT}, // -1 is a position
    {"SY", KEYBOARD_FIELD(geometry.SY), kAsRead, MISSING_ABSENT},
    // A keyboard has at least one pixel.
    {"WIDTH", KEYBOARD_FIELD(geometry.WIDTH), Clamp(1, LAYOUT_MAX_SIDE), MISSING_ABSENT},
    {"HEIGHT", KEYBOARD_FIELD(geometry.HEIGHT), Clamp(1, LAYOUT_MAX_SIDE), MISSING_ABSENT},
    // Rows before columns, as the file has always had. A note-only grid's arranged counts, at
    // most its pixels (PaletRecomputeAsSaved takes them when they fit its asked counts); under
    // volume mapping the note and velocity counts in the axis order of ORDER, which give the top
    // note (see ReadKeyboardFrom and SavedForm).
    {"HCNT", KEYBOARD_FIELD(geometry.HCNT), Clamp(1, LAYOUT_MAX_SIDE), MISSING_ABSENT},
    {"WCNT", KEYBOARD_FIELD(geometry.WCNT), Clamp(1, LAYOUT_MAX_SIDE), MISSING_ABSENT},
    // 4 is what the arrangement itself would choose.
    {"ORDER", KEYBOARD_FIELD(geometry.ORDER), OrElse(1, 16, 4), MISSING_ABSENT},
    {"BKCOL", KEYBOARD_FIELD(geometry.BKCOL), kAsRead, MISSING_ABSENT}, // 0x00BBGGRR
    {"TLCOL", KEYBOARD_FIELD(geometry.TLCOL), kAsRead, MISSING_ABSENT},
};

constexpr KeyboardKey kNoteKeys[] = {
    {"BASENOTE", KEYBOARD_FIELD(noteRange.BASENOTE), Clamp(0, 127), MISSING_ABSENT},
    // BASEVOL..MAXVOL becomes a range the velocity setter accepts, so re-arranging after the
    // load always runs.
    {"BASEVOL", KEYBOARD_FIELD(volumeRange.BASEVOL), Clamp(0, 127, "MAXVOL"), MISSING_ABSENT},
    {"MAXVOL", KEYBOARD_FIELD(volumeRange.MAXVOL), Clamp(0, 127), MISSING_ABSENT},
};

constexpr KeyboardKey kSubKeys[] = {
    // The counts asked for the note-only grid: at least one column and row.
    {"HCNT", KEYBOARD_FIELD(arrangement.noteRows), Clamp(1, LAYOUT_MAX_CELLS_PER_AXIS),
     MISSING_ABSENT},
    {"WCNT", KEYBOARD_FIELD(arrangement.noteCols), Clamp(1, LAYOUT_MAX_CELLS_PER_AXIS),
     MISSING_ABSENT},
};

struct KeyboardSection {
    const char* prefix; // the keyboard's id follows in decimal: MIDINF12
    const KeyboardKey* keys;
    size_t count;
    int traceMissing; // 0: a missing MAIN means there is no such keyboard, which the caller tells
};

template <size_t N>
constexpr KeyboardSection Section(const char* prefix, const KeyboardKey (&keys)[N],
                                  int traceMissing) {
    return {prefix, keys, N, traceMissing};
}

// In file order.
constexpr KeyboardSection kSections[] = {
    Section("MAIN", kMainKeys, 0),    Section("MIDINF", kMidiKeys, 1),
    Section("PLTFORM", kFormKeys, 1), Section("MIDINOTE", kNoteKeys, 1),
    Section("SUB", kSubKeys, 1),
};
constexpr size_t kSectionCount = sizeof kSections / sizeof kSections[0];

// A section's name: the longest prefix and an id of up to 11 characters, and its NUL.
constexpr size_t kSectionNameSize = 24;

// ---- Checks of the tables, made by the compiler ----

constexpr bool SameKey(const char* a, const char* b) {
    // The reader matches keys without regard to ASCII case.
    for (;; a++, b++) {
        char x = (*a >= 'a' && *a <= 'z') ? (char)(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? (char)(*b - 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

constexpr bool FitsField(int32_t value, FieldType type) {
    switch (type) {
    case FIELD_U32:
        return value >= 0;
    case FIELD_I32:
        return true;
    case FIELD_U16:
        return value >= 0 && value <= UINT16_MAX;
    case FIELD_I16:
        return value >= INT16_MIN && value <= INT16_MAX;
    }
    return false;
}

// Each key once per section; limits that the field can hold, low <= high, a fallback inside them;
// a cap that names another clamped key of the same section and type.
constexpr bool KeysAreSound(const KeyboardSection& section) {
    const KeyboardKey* keys = section.keys;
    for (size_t i = 0; i < section.count; i++) {
        const KeyLimit& l = keys[i].limit;
        for (size_t j = i + 1; j < section.count; j++)
            if (SameKey(keys[i].key, keys[j].key)) return false;
        if (l.kind == LAYOUT_AS_READ) {
            if (l.notAbove || keys[i].told) return false; // nothing to tell
            continue;
        }
        if (!FitsField(l.low, keys[i].field.type) || !FitsField(l.high, keys[i].field.type) ||
            l.low > l.high)
            return false;
        if (l.kind == LAYOUT_OR_ELSE && (l.fallback < l.low || l.fallback > l.high)) return false;
        if (l.notAbove) {
            size_t j = 0;
            while (j < section.count && !SameKey(keys[j].key, l.notAbove))
                j++;
            if (j == section.count || j == i || keys[j].field.type != keys[i].field.type ||
                keys[j].limit.kind != LAYOUT_CLAMP || keys[j].limit.notAbove)
                return false;
        }
    }
    return true;
}

// One keyboard section's "KEY = value" block: every key with an 11-character value at most.
struct EntryBlock {
    char text[512];
    size_t used;
};

constexpr bool FitsBlock(const KeyboardSection& section) {
    size_t need = 1; // the block's closing NUL
    for (size_t i = 0; i < section.count; i++)
        need += std::char_traits<char>::length(section.keys[i].key) + sizeof " = -2147483648";
    return need <= sizeof EntryBlock{}.text;
}

constexpr bool SectionsAreSound() {
    for (size_t i = 0; i < kSectionCount; i++) {
        const KeyboardSection& section = kSections[i];
        if (section.count == 0 || !KeysAreSound(section) || !FitsBlock(section)) return false;
        if (std::char_traits<char>::length(section.prefix) + sizeof "-2147483648" >
            kSectionNameSize)
            return false;
        for (size_t j = i + 1; j < kSectionCount; j++)
            if (SameKey(section.prefix, kSections[j].prefix)) return false;
    }
    return true;
}
static_assert(SectionsAreSound(), "a keyboard key table breaks its rules");

// The load's message names the MIDI channel: it is the only key told.
constexpr bool OnlyTheChannelIsTold() {
    int told = 0;
    for (const KeyboardSection& section : kSections)
        for (size_t i = 0; i < section.count; i++)
            if (section.keys[i].told) {
                if (!SameKey(section.keys[i].key, "CHANNEL")) return false;
                told++;
            }
    return told == 1;
}
static_assert(OnlyTheChannelIsTold(), "the load's message tells of the MIDI channel alone");

// ---- Fields by their table rows ----

// The field's value, widened so that one comparison serves signed and unsigned fields.
int64_t FieldGet(const SoundPalet* record, KeyboardField field) {
    const char* at = (const char*)record + field.offset;
    switch (field.type) {
    case FIELD_U32: {
        uint32_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case FIELD_I32: {
        int32_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case FIELD_U16: {
        uint16_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case FIELD_I16: {
        int16_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    }
    return 0;
}

// Stores a value that FieldCut made (or one inside the field's range).
void FieldSet(SoundPalet* record, KeyboardField field, int64_t value) {
    char* at = (char*)record + field.offset;
    switch (field.type) {
    case FIELD_U32: {
        uint32_t v = (uint32_t)value;
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case FIELD_I32: {
        int32_t v = (int32_t)value;
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case FIELD_U16: {
        uint16_t v = (uint16_t)value;
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case FIELD_I16: {
        int16_t v = (int16_t)value;
        std::memcpy(at, &v, sizeof v);
        break;
    }
    }
}

// A value read from the file as the field would hold it: its bits within the field's width.
int64_t FieldCut(int32_t value, FieldType type) {
    switch (type) {
    case FIELD_U32:
        return (uint32_t)value;
    case FIELD_I32:
        return value;
    case FIELD_U16:
        return (uint16_t)value;
    case FIELD_I16:
        return (int16_t)(uint16_t)value;
    }
    return value;
}

bool AllOnes(int32_t value, FieldType type) {
    if (type == FIELD_U16 || type == FIELD_I16) return (value & 0xFFFF) == 0xFFFF;
    return value == -1;
}

int64_t ApplyLimit(int64_t value, const KeyLimit& limit) {
    switch (limit.kind) {
    case LAYOUT_AS_READ:
        return value;
    case LAYOUT_CLAMP:
        if (value < limit.low) return limit.low;
        if (value > limit.high) return limit.high;
        return value;
    case LAYOUT_OR_ELSE:
        return (value >= limit.low && value <= limit.high) ? value : limit.fallback;
    }
    return value;
}

const KeyboardKey* FindKey(const KeyboardSection& section, const char* key) {
    for (size_t i = 0; i < section.count; i++)
        if (SameKey(section.keys[i].key, key)) return &section.keys[i];
    return nullptr;
}

// Section name of a keyboard: the prefix followed by the id in decimal.
void SectionName(char* out, size_t size, const char* prefix, int32_t id) {
    std::snprintf(out, size, "%s%d", prefix, (int)id);
}

// Fills the block of one section from the record, in table order.
void ComposeSection(const SoundPalet* r, const KeyboardSection& section, EntryBlock* block) {
    block->used = 0;
    block->text[0] = '\0';
    for (size_t i = 0; i < section.count; i++) {
        const KeyboardKey& k = section.keys[i];
        size_t room = sizeof block->text - block->used - 1;
        int n = std::snprintf(block->text + block->used, room, "%s = %d", k.key,
                              (int)(int32_t)FieldGet(r, k.field));
        if (n < 0 || (size_t)n >= room) return; // FitsBlock rules this out
        block->used += (size_t)n + 1;
        block->text[block->used] = '\0';
    }
}

// Reads one section into the record; 0 when every key is present, else -1 with the record
// partly filled. *told is set when a told key's value had to be brought into range.
int ReadSection(SoundPalet* record, const ProfileDoc* doc, const KeyboardSection& section,
                int* told) {
    char name[kSectionNameSize];
    SectionName(name, sizeof name, section.prefix, record->id);
    for (size_t i = 0; i < section.count; i++) {
        const KeyboardKey& k = section.keys[i];
        int32_t value;
        if (!ProfileDocInt(doc, name, k.key, &value) ||
            (k.missing == MISSING_ALL_ONES && AllOnes(value, k.field.type)))
            return -1;
        const int64_t cut = FieldCut(value, k.field.type);
        const int64_t stored = ApplyLimit(cut, k.limit);
        if (k.told && stored != cut) *told = 1;
        FieldSet(record, k.field, stored);
    }
    // Caps last: the capping key has its own limit applied by now.
    for (size_t i = 0; i < section.count; i++) {
        const KeyboardKey& k = section.keys[i];
        if (!k.limit.notAbove) continue;
        const KeyboardKey* cap = FindKey(section, k.limit.notAbove);
        int64_t high = FieldGet(record, cap->field);
        if (FieldGet(record, k.field) > high) FieldSet(record, k.field, high);
    }
    return 0;
}

// The record as the table's savers write it: a volume-mapped keyboard's PLTFORMn counts are its
// note and velocity counts in the axis order of ORDER. They are its arranged counts whenever
// those fit its pixels; written always, they keep the top note, which has no key of its own,
// also for a keyboard too small for its range or arranged automatically.
SoundPalet SavedForm(const SoundPalet& record) {
    SoundPalet saved = record;
    if (saved.PLTOPT & PLTOPT_MAP_VOLUME)
        PaletAskedCounts(&record, &saved.geometry.WCNT, &saved.geometry.HCNT);
    return saved;
}

// A volume-mapped keyboard's top note from its counts as read: the lowest note plus the note
// count less one. Counts that do not hold the note count (a hand-edited file, or one whose
// writer put an automatic arrangement's counts there) still give a note from the lowest one to
// 127. A note-only keyboard keeps the top note it had.
void TopNoteFromCounts(SoundPalet* r) {
    if (!(r->PLTOPT & PLTOPT_MAP_VOLUME)) return;
    const PaletGeometry& g = r->geometry;
    const uint32_t order = g.ORDER;
    const uint64_t notes = (order >= 5 && order <= 8) ? g.HCNT : g.WCNT;
    uint64_t top = (uint64_t)r->noteRange.BASENOTE + (notes > 0 ? notes - 1 : 0);
    if (top > 127) top = 127;
    if (top < r->noteRange.BASENOTE) top = r->noteRange.BASENOTE;
    r->noteRange.topNote = (uint32_t)top;
}

// Fills the five blocks of a keyboard, in file order; names holds the five section names.
void ComposeKeyboard(const SoundPalet* r, char names[kSectionCount][kSectionNameSize],
                     EntryBlock blocks[kSectionCount]) {
    for (size_t i = 0; i < kSectionCount; i++) {
        SectionName(names[i], sizeof names[i], kSections[i].prefix, r->id);
        ComposeSection(r, kSections[i], &blocks[i]);
    }
}

int32_t ClampSide(int64_t value) {
    if (value < 1) return 1;
    if (value > LAYOUT_MAX_SIDE) return LAYOUT_MAX_SIDE;
    return (int32_t)value;
}

int16_t ClampPosition(int32_t value) {
    if (value < INT16_MIN) return INT16_MIN;
    if (value > INT16_MAX) return INT16_MAX;
    return (int16_t)value;
}

// The five sections of keyboard record->id from a parsed file (see LayoutReadKeyboard). Nothing
// is stored unless every key is present. *told (may be null) is set when a told key had to be
// brought into range.
int ReadKeyboardFrom(SoundPalet* record, const ProfileDoc* doc, int* told) {
    SoundPalet copy = *record;
    int changed = 0;
    for (const KeyboardSection& section : kSections) {
        if (ReadSection(&copy, doc, section, &changed) != 0) {
            if (section.traceMissing)
                DebugOut(__LINE__, kModule,
                         "a keyboard section of the layout file is missing or not whole");
            return -1;
        }
    }
    TopNoteFromCounts(&copy);
    *record = copy;
    if (told) *told = changed;
    return 0;
}

// What the last reading of keyboards had to mend.
struct LoadReport {
    int mended; // a keyboard differs from its file: made grabbable, or its channel brought in
    int32_t channels[PALET_MAX]; // numbers in the file of keyboards whose channel was brought in
    int channelCount;
};

LoadReport report = {};
// 1 while the keyboards LayoutLoadBegin read wait in the table of their own; and whether one of
// them was mended, which makes the layout modified once they are put in place.
int loadWaiting = 0;
int loadMended = 0;

// Where a keyboard of size pixels along an axis of a screen of screen pixels may lie so that at
// least LAYOUT_MIN_SIDE of it (or the whole screen, when smaller) shows.
int16_t OntoScreen(int16_t position, int32_t size, int32_t screen) {
    if (screen <= 0) return position; // no screen to measure against
    const int32_t shown = screen < LAYOUT_MIN_SIDE ? screen : LAYOUT_MIN_SIDE;
    const int32_t low = shown - size, high = screen - shown;
    int32_t p = position;
    if (p < low) p = low;
    if (p > high) p = high;
    return ClampPosition(p);
}

// A keyboard that cannot be grabbed in setting mode still plays in play mode: one below the
// smallest window size is resized to it, one off the screen moved until a corner of that size
// shows. true when anything changed.
bool MakeGrabbable(int32_t id, ScreenSize screen) {
    const SoundPalet* r = PaletGet(id);
    if (!r) return false;
    const PaletGeometry& g = r->geometry;
    bool changed = false;
    if (g.WIDTH < LAYOUT_MIN_SIDE || g.HEIGHT < LAYOUT_MIN_SIDE) {
        PaletResize(id, g.WIDTH < LAYOUT_MIN_SIDE ? LAYOUT_MIN_SIDE : g.WIDTH,
                    g.HEIGHT < LAYOUT_MIN_SIDE ? LAYOUT_MIN_SIDE : g.HEIGHT);
        changed = true;
    }
    const int16_t x = OntoScreen(g.SX, g.WIDTH, screen.width);
    const int16_t y = OntoScreen(g.SY, g.HEIGHT, screen.height);
    if (x != g.SX || y != g.SY) {
        PaletMove(id, x, y);
        changed = true;
    }
    return changed;
}

// Reads LoadedEnv's PLTNUM keyboards into the table in use (see LayoutLoadKeyboards), filling
// report. The modified mark is left to the caller.
int ReadKeyboards(const char* path, int scale) {
    report = LoadReport{};
    LoadedEnv env;
    EnvGetLoaded(&env);
    ProfileDoc* doc = path ? ProfileOpen(path) : nullptr;
    if (!doc || env.PLTNUM < 0) {
        DebugOut(__LINE__, kModule,
                 "the layout file cannot be read or its keyboard count is negative");
        ProfileClose(doc);
        PaletClearAll();
        return -1;
    }
    const ScreenSize screen = GetScreenSize();

    for (int32_t i = 0; i < env.PLTNUM; i++) {
        SoundPalet* record = PaletAllocate();
        if (!record) break; // table full: the extra keyboards are not loaded
        const int32_t id = record->id;
        int told = 0;
        if (ReadKeyboardFrom(record, doc, &told) != 0) {
            ProfileClose(doc);
            PaletClearAll();
            return -1;
        }
        if (told) {
            // The table starts empty, so the id is the keyboard's number in the file.
            report.channels[report.channelCount++] = id;
            report.mended = 1;
        }
        PaletRecomputeAsSaved(id);
        // A file screen size of 0 or less gives nothing to scale from: that axis stays as read.
        // A scaled keyboard is arranged as if the user had resized it.
        if (scale) {
            PaletGeometry scaled = PaletGet(id)->geometry;
            LayoutScaleGeometry(&scaled, screen.width, screen.height, env.DWIDTH, env.DHEIGHT);
            PaletMove(id, scaled.SX, scaled.SY);
            PaletResize(id, scaled.WIDTH, scaled.HEIGHT);
        }
        if (MakeGrabbable(id, screen)) report.mended = 1;
    }
    ProfileClose(doc);
    return 0;
}

// "1, 3, 7": the keyboards whose channel the load brought into 0..15.
void TellChannels(Window window) {
    if (report.channelCount == 0) return;
    char numbers[PALET_MAX * 4] = "";
    size_t used = 0;
    for (int i = 0; i < report.channelCount && used < sizeof numbers; i++) {
        int n = std::snprintf(numbers + used, sizeof numbers - used, i ? ", %d" : "%d",
                              (int)report.channels[i]);
        if (n < 0) break;
        used += (size_t)n;
    }
    char text[512 + sizeof numbers]; // the English pattern too
    std::snprintf(text, sizeof text, TextTranslate(kChannelOutOfRange), numbers);
    PromptShow(window, text, kCaptionConfirm, PROMPT_OK, PROMPT_ICON_WARNING, 0);
}

// A warning-icon message box over the window.
int Ask(Window window, const char* text, const char* caption, int buttons, int defaultButton) {
    return PromptShow(window, text, caption, buttons, PROMPT_ICON_WARNING, defaultButton);
}

} // namespace

void LayoutScaleGeometry(PaletGeometry* g, int32_t toWidth, int32_t toHeight, int32_t fromWidth,
                         int32_t fromHeight) {
    if (!g) return;
    if (toWidth > 0 && fromWidth > 0) {
        g->WIDTH = ClampSide(
            ScaleUnsigned((uint32_t)ClampSide(g->WIDTH), (uint32_t)toWidth, (uint32_t)fromWidth));
        g->SX = ClampPosition(ScaleSigned(g->SX, toWidth, fromWidth));
    }
    if (toHeight > 0 && fromHeight > 0) {
        g->HEIGHT = ClampSide(ScaleUnsigned((uint32_t)ClampSide(g->HEIGHT), (uint32_t)toHeight,
                                            (uint32_t)fromHeight));
        g->SY = ClampPosition(ScaleSigned(g->SY, toHeight, fromHeight));
    }
}

// The five sections of one keyboard appended to a file being composed.
static int WriteKeyboardTo(const SoundPalet* record, ProfileWriter* writer) {
    if (!record || !writer) return -1;
    char names[kSectionCount][kSectionNameSize];
    EntryBlock blocks[kSectionCount];
    ComposeKeyboard(record, names, blocks);
    for (size_t i = 0; i < kSectionCount; i++) {
        if (ProfileWriterSection(writer, names[i], blocks[i].text) != 0) {
            DebugOut(__LINE__, kModule,
                     "cannot add a keyboard section to the layout file being written");
            return -1;
        }
    }
    return 0;
}

int LayoutWriteKeyboard(const SoundPalet* record, const char* path) {
    if (!record || !path) return -1;
    char names[kSectionCount][kSectionNameSize];
    EntryBlock blocks[kSectionCount];
    ComposeKeyboard(record, names, blocks);
    for (size_t i = 0; i < kSectionCount; i++) {
        if (ProfileWriteSection(path, names[i], blocks[i].text) != 0) {
            DebugOut(__LINE__, kModule, "cannot write a keyboard section of the layout file");
            return -1;
        }
    }
    return 0;
}

int LayoutSaveKeyboardsTo(ProfileWriter* writer) {
    // The walk stops at the first free id, so the table must be compact before saving.
    for (int32_t id = 1; id <= PALET_MAX; id++) {
        const SoundPalet* record = PaletGet(id);
        if (!record) break;
        const SoundPalet saved = SavedForm(*record);
        if (WriteKeyboardTo(&saved, writer) != 0) return -1;
    }
    return 0;
}

int LayoutSaveKeyboards(const char* path) {
    for (int32_t id = 1; id <= PALET_MAX; id++) {
        const SoundPalet* record = PaletGet(id);
        if (!record) break;
        const SoundPalet saved = SavedForm(*record);
        if (LayoutWriteKeyboard(&saved, path) != 0) return -1;
    }
    return 0;
}

void LayoutSaveTarget(const char* target, char* path, size_t size) {
    if (path == nullptr || size == 0) return;
    path[0] = '\0';
    if (target == nullptr) {
        GetLayoutPath(path, size);
    } else if (memchr(target, '\0', size) != nullptr) {
        memcpy(path, target, strlen(target) + 1);
    }
}

int LayoutSaveAsUserFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    uint32_t previous = GetPlayModeIndex();
    SetPlayModeIndex(INST_USER_FILE);
    if (LayoutSave(path) != 0) {
        if (SetPlayModeIndex(previous) != 0) SystemStateStoreRaw(previous, GetSoundSource());
        return -1;
    }
    return SetLayoutPath(path, strlen(path) + 1) == 0 ? 0 : -1;
}

int LayoutSaveForMode(Window window, const char* target) {
    char path[LAYOUT_PATH_SIZE];
    LayoutSaveTarget(target, path, sizeof path);
    if (path[0] == '\0') {
        PromptWarn(window, "ファイルパスの取得に失敗しました。", kLayoutSaveFailedCaption);
        return -1;
    }
    if (LayoutSaveAsUserFile(path) != 0) {
        PromptWarn(window, kLayoutSaveFailed, kLayoutSaveFailedCaption);
        return -1;
    }
    return 0;
}

int LayoutLoadForMode(Window window, const char* target) {
    char path[LAYOUT_PATH_SIZE];
    LayoutSaveTarget(target, path, sizeof path);
    if (path[0] == '\0') {
        PromptWarn(window, "ファイルパスの取得に失敗しました。指定ファイルパスを確認してください。",
                   "設定読出し失敗");
        return -1;
    }
    return LayoutLoadBegin(window, path);
}

int LayoutSave(const char* path) {
    // The whole file is composed and then renamed over the target: this replaces emptying the
    // old file first, which would lose it when a later write failed.
    ProfileWriter* writer = ProfileWriterBegin(path);
    if (!writer) {
        DebugOut(__LINE__, kModule, "cannot start writing the layout file beside its target");
        return -1;
    }
    if (EnvWriteTo(writer) != 0 || LayoutSaveKeyboardsTo(writer) != 0) {
        ProfileWriterEnd(writer, 0);
        return -1;
    }
    if (ProfileWriterEnd(writer, 1) != 0) {
        DebugOut(__LINE__, kModule, "cannot put the written layout file in place of the old one");
        return -1;
    }
    ClearModified();
    return 0;
}

int LayoutReadKeyboard(SoundPalet* record, const char* path) {
    if (!record || !path) return -1;
    ProfileDoc* doc = ProfileOpen(path);
    if (!doc) {
        DebugOut(__LINE__, kModule, "cannot open the layout file to read a keyboard");
        return -1;
    }
    int result = ReadKeyboardFrom(record, doc, nullptr);
    ProfileClose(doc);
    return result;
}

int LayoutLoadKeyboards(const char* path, int scale) {
    if (ReadKeyboards(path, scale) != 0) return -1;
    if (report.mended)
        MarkModified();
    else
        ClearModified();
    return 0;
}

int LayoutLoadBegin(Window window, const char* path) {
    loadWaiting = 0;
    int diff = EnvCompare(path);
    if (diff == -1) {
        Ask(window, kReadFailed, kCaptionError, PROMPT_OK, 0);
        return -1;
    }
    if (diff & ENV_WRONG_KIND) {
        Ask(window, kWrongKind, kCaptionError, PROMPT_OK, 0);
        return -1;
    }
    if (diff & ENV_VERSION) {
        if (Ask(window, kVersionDiffers, kCaptionConfirm, PROMPT_YES_NO, 1) != ANSWER_YES)
            return -1;
    }
    int scale = 0;
    if (diff & ENV_SCREEN) {
        int answer = Ask(window, kScreenDiffers, kCaptionConfirm, PROMPT_YES_NO_CANCEL, 0);
        if (answer == ANSWER_YES)
            scale = 1;
        else if (answer != ANSWER_NO)
            return -1; // Cancel, or the box closed without a choice
    }
    if (diff & ENV_PRESSURE) Ask(window, kPressureDiffers, kCaptionConfirm, PROMPT_OK, 0);
    // ENV_SOURCE is not reported: the keyboards play on any sound module.
    // The keyboards go into a table of their own: the ones in use, with their windows, stay as
    // they are until the file was read whole. Arranging them marks the layout modified, which
    // is no change to the layout in use.
    const int32_t wasModified = IsModified();
    PaletSwapTables();
    PaletClearAll(); // what an earlier load left waiting
    const int read = ReadKeyboards(path, scale);
    PaletSwapTables();
    if (wasModified)
        MarkModified();
    else
        ClearModified();
    if (read != 0) {
        Ask(window, kReadFailed, kCaptionError, PROMPT_OK, 0);
        return -1;
    }
    loadWaiting = 1;
    loadMended = report.mended;
    TellChannels(window);
    return 0;
}

int LayoutLoadWaiting() {
    return loadWaiting;
}

int LayoutLoadFinish() {
    if (!loadWaiting) {
        DebugOut(__LINE__, kModule, "no keyboards of a layout file wait to be put in place");
        return -1;
    }
    loadWaiting = 0;
    PaletClearAll(); // the owners of its handles took them: the mode was cleared
    PaletSwapTables();
    if (loadMended)
        MarkModified();
    else
        ClearModified();
    return 0;
}

int LayoutLoad(Window window, const char* path) {
    if (LayoutLoadBegin(window, path) != 0) return -1;
    return LayoutLoadFinish();
}

int LayoutKeyDescribe(int index, LayoutKeyInfo* out) {
    if (!out || index < 0) return -1;
    for (const KeyboardSection& section : kSections) {
        if ((size_t)index >= section.count) {
            index -= (int)section.count;
            continue;
        }
        const KeyboardKey& k = section.keys[index];
        out->section = section.prefix;
        out->key = k.key;
        out->bits = (k.field.type == FIELD_U16 || k.field.type == FIELD_I16) ? 16 : 32;
        out->isSigned = k.field.type == FIELD_I32 || k.field.type == FIELD_I16;
        out->limit = k.limit.kind;
        out->low = k.limit.low;
        out->high = k.limit.high;
        out->fallback = k.limit.fallback;
        out->notAbove = k.limit.notAbove;
        out->allOnesMissing = k.missing == MISSING_ALL_ONES;
        out->told = k.told;
        return 0;
    }
    return -1;
}
