// Layout files: the keyboard sections, saving and loading.
//
// Values read from a file pass none of the keyboard setters, so the reader brings the few that
// could break the program into range, and stores every other value as read:
//   CHANNEL above 15         -> 15 (per-channel tables have 16 entries)
//   WIDTH, HEIGHT            -> 1..LAYOUT_MAX_SIDE (a keyboard has at least one pixel)
//   SX, SY                   -> their low 16 bits (the file form of a 16-bit position)
//   WCNT, HCNT and SUB counts -> 1..LAYOUT_MAX_CELLS_PER_AXIS (at least one column and row)
//   ORDER outside 1..16      -> 4 (what the arrangement itself would choose)
//   BASENOTE above 127       -> 127
//   MAXVOL above 127         -> 127, then BASEVOL above MAXVOL -> MAXVOL (a range the velocity
//                               setter accepts, so re-arranging after the load always runs)
#include "palet/layout_file.h"

#include <cstdio>
#include <cstring>

#include "palet/layout_env.h"
#include "system/system_state.h"
#include "platform/profile.h"
#include "platform/prompt.h"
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
const char kCaptionError[] = "エラー";
const char kCaptionConfirm[] = "確認";

// One keyboard section's "KEY = value" block: at most 13 entries of a few dozen bytes.
struct EntryBlock {
    char text[512];
    size_t used;
};

void BlockBegin(EntryBlock* block) {
    block->used = 0;
    block->text[0] = '\0';
}

// Appends "key = value" and its NUL; the block stays ended by a second NUL.
void BlockAdd(EntryBlock* block, const char* key, int32_t value) {
    size_t room = sizeof block->text - block->used - 1;
    int n = std::snprintf(block->text + block->used, room, "%s = %d", key, (int)value);
    if (n < 0 || (size_t)n >= room) return; // cannot happen with the fixed keys and 32-bit values
    block->used += (size_t)n + 1;
    block->text[block->used] = '\0';
}

// Section name of a keyboard: the prefix followed by the id in decimal.
void SectionName(char* out, size_t size, const char* prefix, int32_t id) {
    std::snprintf(out, size, "%s%d", prefix, (int)id);
}

// Fills the five blocks of a keyboard, in file order; names holds the five section names.
void ComposeKeyboard(const SoundPalet* r, char names[5][24], EntryBlock blocks[5]) {
    const PaletGeometry& g = r->geometry;
    const PaletMidiInfo& m = r->midiInfo;
    SectionName(names[0], sizeof names[0], "MAIN", r->id);
    SectionName(names[1], sizeof names[1], "MIDINF", r->id);
    SectionName(names[2], sizeof names[2], "PLTFORM", r->id);
    SectionName(names[3], sizeof names[3], "MIDINOTE", r->id);
    SectionName(names[4], sizeof names[4], "SUB", r->id);
    for (int i = 0; i < 5; i++)
        BlockBegin(&blocks[i]);

    BlockAdd(&blocks[0], "PLTOPT", (int32_t)r->PLTOPT);

    BlockAdd(&blocks[1], "CHANNEL", (int32_t)m.CHANNEL);
    BlockAdd(&blocks[1], "TIMBRE", (int32_t)m.TIMBRE);
    BlockAdd(&blocks[1], "BANKSMSB", (int32_t)m.BANKSMSB);
    BlockAdd(&blocks[1], "BANKSLSB", (int32_t)m.BANKSLSB);
    BlockAdd(&blocks[1], "RELTIME", (int32_t)m.RELTIME);
    BlockAdd(&blocks[1], "EFONOFF", (int32_t)m.EFONOFF);
    BlockAdd(&blocks[1], "PITCHB", (int32_t)m.PITCHB);
    BlockAdd(&blocks[1], "PITCHBMIN", (int32_t)m.PITCHBMIN); // 0..65535, never negative
    BlockAdd(&blocks[1], "PITCHBMAX", (int32_t)m.PITCHBMAX);
    BlockAdd(&blocks[1], "PORTAMENTO", (int32_t)m.PORTAMENTO);
    BlockAdd(&blocks[1], "REVERB", (int32_t)m.REVERB);
    BlockAdd(&blocks[1], "CHORUS", (int32_t)m.CHORUS);
    BlockAdd(&blocks[1], "PANPOT", (int32_t)m.PANPOT);

    BlockAdd(&blocks[2], "SX", g.SX); // signed 16-bit
    BlockAdd(&blocks[2], "SY", g.SY);
    BlockAdd(&blocks[2], "WIDTH", g.WIDTH);
    BlockAdd(&blocks[2], "HEIGHT", g.HEIGHT);
    BlockAdd(&blocks[2], "HCNT",
             (int32_t)g.HCNT); // rows before columns, as the file has always had
    BlockAdd(&blocks[2], "WCNT", (int32_t)g.WCNT);
    BlockAdd(&blocks[2], "ORDER", (int32_t)g.ORDER);
    BlockAdd(&blocks[2], "BKCOL", (int32_t)g.BKCOL);
    BlockAdd(&blocks[2], "TLCOL", (int32_t)g.TLCOL);

    BlockAdd(&blocks[3], "BASENOTE", (int32_t)r->noteRange.BASENOTE);
    BlockAdd(&blocks[3], "BASEVOL", (int32_t)r->volumeRange.BASEVOL);
    BlockAdd(&blocks[3], "MAXVOL", (int32_t)r->volumeRange.MAXVOL);

    BlockAdd(&blocks[4], "HCNT", (int32_t)r->arrangement.noteRows);
    BlockAdd(&blocks[4], "WCNT", (int32_t)r->arrangement.noteCols);
}

// Reads the listed keys of one section; 0 when every one is present.
int ReadKeys(const ProfileDoc* doc, const char* section, const char* const* keys, int32_t* values,
             int count) {
    int result = 0;
    for (int i = 0; i < count; i++)
        if (!ProfileDocInt(doc, section, keys[i], &values[i])) result = -1;
    return result;
}

uint32_t ClampUnsigned(int32_t value, uint32_t low, uint32_t high) {
    // A negative value counts as too large, as in the keyboard setters.
    uint32_t v = (uint32_t)value;
    if (v < low) return low;
    if (v > high) return high;
    return v;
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

// The five sections of keyboard record->id from a parsed file (see LayoutReadKeyboard).
int ReadKeyboardFrom(SoundPalet* record, const ProfileDoc* doc) {
    char section[24];
    int32_t id = record->id;

    int32_t pltopt;
    SectionName(section, sizeof section, "MAIN", id);
    if (!ProfileDocInt(doc, section, "PLTOPT", &pltopt)) return -1; // no keyboard: no trace

    static const char* const kMidiKeys[13] = {
        "CHANNEL",   "TIMBRE",    "BANKSMSB",   "BANKSLSB", "RELTIME", "EFONOFF", "PITCHB",
        "PITCHBMIN", "PITCHBMAX", "PORTAMENTO", "REVERB",   "CHORUS",  "PANPOT"};
    int32_t midi[13];
    SectionName(section, sizeof section, "MIDINF", id);
    // 65535 in a 16-bit bend limit is the old writers' marker of a missing value.
    if (ReadKeys(doc, section, kMidiKeys, midi, 13) != 0 || (midi[7] & 0xFFFF) == 0xFFFF ||
        (midi[8] & 0xFFFF) == 0xFFFF) {
        DebugOut(__LINE__, kModule);
        return -1;
    }

    static const char* const kFormKeys[9] = {"SX",   "SY",    "WIDTH", "HEIGHT", "HCNT",
                                             "WCNT", "ORDER", "BKCOL", "TLCOL"};
    int32_t form[9];
    SectionName(section, sizeof section, "PLTFORM", id);
    if (ReadKeys(doc, section, kFormKeys, form, 9) != 0) {
        DebugOut(__LINE__, kModule);
        return -1;
    }

    static const char* const kNoteKeys[3] = {"BASENOTE", "BASEVOL", "MAXVOL"};
    int32_t note[3];
    SectionName(section, sizeof section, "MIDINOTE", id);
    if (ReadKeys(doc, section, kNoteKeys, note, 3) != 0) {
        DebugOut(__LINE__, kModule);
        return -1;
    }

    static const char* const kSubKeys[2] = {"HCNT", "WCNT"};
    int32_t sub[2];
    SectionName(section, sizeof section, "SUB", id);
    if (ReadKeys(doc, section, kSubKeys, sub, 2) != 0) {
        DebugOut(__LINE__, kModule);
        return -1;
    }

    record->PLTOPT = (uint32_t)pltopt;

    PaletMidiInfo& m = record->midiInfo;
    m.CHANNEL = ClampUnsigned(midi[0], 0, PALET_CHANNELS - 1);
    m.TIMBRE = (uint32_t)midi[1];
    m.BANKSMSB = (uint32_t)midi[2];
    m.BANKSLSB = (uint32_t)midi[3];
    m.RELTIME = (uint32_t)midi[4];
    m.EFONOFF = (uint32_t)midi[5];
    m.PITCHB = (uint32_t)midi[6];
    m.PITCHBMIN = (uint16_t)midi[7];
    m.PITCHBMAX = (uint16_t)midi[8];
    m.PORTAMENTO = (uint32_t)midi[9];
    m.REVERB = (uint32_t)midi[10];
    m.CHORUS = (uint32_t)midi[11];
    m.PANPOT = (uint32_t)midi[12];

    PaletGeometry& g = record->geometry;
    g.SX = (int16_t)(uint16_t)form[0];
    g.SY = (int16_t)(uint16_t)form[1];
    g.WIDTH = ClampSide(form[2]);
    g.HEIGHT = ClampSide(form[3]);
    g.HCNT = ClampUnsigned(form[4], 1, LAYOUT_MAX_CELLS_PER_AXIS);
    g.WCNT = ClampUnsigned(form[5], 1, LAYOUT_MAX_CELLS_PER_AXIS);
    g.ORDER = (form[6] >= 1 && form[6] <= 16) ? (uint32_t)form[6] : 4;
    g.BKCOL = (uint32_t)form[7];
    g.TLCOL = (uint32_t)form[8];

    record->noteRange.BASENOTE = ClampUnsigned(note[0], 0, 127);
    uint32_t maxVol = ClampUnsigned(note[2], 0, 127);
    uint32_t baseVol = ClampUnsigned(note[1], 0, maxVol);
    record->volumeRange.BASEVOL = baseVol;
    record->volumeRange.MAXVOL = maxVol;

    record->arrangement.noteRows = ClampUnsigned(sub[0], 1, LAYOUT_MAX_CELLS_PER_AXIS);
    record->arrangement.noteCols = ClampUnsigned(sub[1], 1, LAYOUT_MAX_CELLS_PER_AXIS);
    return 0;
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

int LayoutWriteKeyboardTo(const SoundPalet* record, ProfileWriter* writer) {
    if (!record || !writer) return -1;
    char names[5][24];
    EntryBlock blocks[5];
    ComposeKeyboard(record, names, blocks);
    for (int i = 0; i < 5; i++) {
        if (ProfileWriterSection(writer, names[i], blocks[i].text) != 0) {
            DebugOut(__LINE__, kModule);
            return -1;
        }
    }
    return 0;
}

int LayoutWriteKeyboard(const SoundPalet* record, const char* path) {
    if (!record || !path) return -1;
    char names[5][24];
    EntryBlock blocks[5];
    ComposeKeyboard(record, names, blocks);
    for (int i = 0; i < 5; i++) {
        if (ProfileWriteSection(path, names[i], blocks[i].text) != 0) {
            DebugOut(__LINE__, kModule);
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
        if (LayoutWriteKeyboardTo(record, writer) != 0) return -1;
    }
    return 0;
}

int LayoutSaveKeyboards(const char* path) {
    for (int32_t id = 1; id <= PALET_MAX; id++) {
        const SoundPalet* record = PaletGet(id);
        if (!record) break;
        if (LayoutWriteKeyboard(record, path) != 0) return -1;
    }
    return 0;
}

int LayoutSave(const char* path) {
    // The whole file is composed and then renamed over the target: this replaces emptying the
    // old file first, which would lose it when a later write failed.
    ProfileWriter* writer = ProfileWriterBegin(path);
    if (!writer) {
        DebugOut(__LINE__, kModule);
        return -1;
    }
    if (EnvWriteTo(writer) != 0 || LayoutSaveKeyboardsTo(writer) != 0) {
        ProfileWriterEnd(writer, 0);
        return -1;
    }
    if (ProfileWriterEnd(writer, 1) != 0) {
        DebugOut(__LINE__, kModule);
        return -1;
    }
    ClearModified();
    return 0;
}

int LayoutReadKeyboard(SoundPalet* record, const char* path) {
    if (!record || !path) return -1;
    ProfileDoc* doc = ProfileOpen(path);
    if (!doc) {
        DebugOut(__LINE__, kModule);
        return -1;
    }
    SoundPalet copy = *record; // stored only when every key was read
    int result = ReadKeyboardFrom(&copy, doc);
    ProfileClose(doc);
    if (result == 0) *record = copy;
    return result;
}

int LayoutLoadKeyboards(const char* path, int scale) {
    LoadedEnv env;
    EnvGetLoaded(&env);
    ProfileDoc* doc = path ? ProfileOpen(path) : nullptr;
    if (!doc || env.PLTNUM < 0) {
        DebugOut(__LINE__, kModule);
        ProfileClose(doc);
        PaletClearAll();
        return -1;
    }
    int32_t screenHeight = 0, screenWidth = 0;
    GetScreenSize(&screenHeight, &screenWidth);

    for (int32_t i = 0; i < env.PLTNUM; i++) {
        SoundPalet* record = PaletAllocate();
        if (!record) break; // table full: the extra keyboards are not loaded
        if (ReadKeyboardFrom(record, doc) != 0) {
            ProfileClose(doc);
            PaletClearAll();
            return -1;
        }
        // A file screen size of 0 or less gives nothing to scale from: that axis stays as read.
        if (scale)
            LayoutScaleGeometry(&record->geometry, screenWidth, screenHeight, env.DWIDTH,
                                env.DHEIGHT);
        PaletRecompute(record->id);
    }
    ProfileClose(doc);
    ClearModified();
    return 0;
}

int LayoutLoad(Window window, const char* path) {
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
    if (LayoutLoadKeyboards(path, scale) != 0) {
        Ask(window, kReadFailed, kCaptionError, PROMPT_OK, 0);
        return -1;
    }
    return 0;
}
