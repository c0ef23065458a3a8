// The keyboard settings dialog (module "setting").
#include "setting/keyboard_settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/prompt.h"
#include "platform/surface.h"
#include "play/play_mode.h"
#include "setting/audition.h"
#include "system/messages.h"
#include "system/system_state.h"
#include "util/common_dialogs.h"
#include "util/debug_out.h"
#include "util/dialog_tables.h"

// The template of dialog 101, as data.
#include "resources/keyboard_settings_template.inc"

namespace {

// Rows of the number-field table.
enum SpinRow : int32_t {
    ROW_CHANNEL = 0,
    ROW_PROGRAM = 1,
    ROW_ROWS = 2,
    ROW_COLS = 3,
    ROW_LOW_NOTE = 4,
    ROW_HIGH_NOTE = 5,
    ROW_LOW_VEL = 6,
    ROW_HIGH_VEL = 7,
    ROW_BEND_LOW = 8,
    ROW_BEND_HIGH = 9,
    ROW_PORTAMENTO = 10,
    ROW_REVERB = 11,
    ROW_RELEASE = 12,
    ROW_BEND_SENS = 13,
    ROW_BANK_MSB = 14,
    ROW_BANK_LSB = 15,
    ROW_CHORUS = 16,
    ROW_PAN = 17,
    SPIN_ROWS = 18,
};

// The number fields. The larger bound goes first, as the up-down's lower end. The channel field
// ends at 15: a channel above it could never be stored, so it cannot be typed either.
SpinItem spinTable[SPIN_ROWS + 1] = {
    {1, nullptr, IDC_KS_CHANNEL, nullptr, IDC_KS_CHANNEL_SPIN, 0, 0, 15, 0},
    {1, nullptr, IDC_KS_PROGRAM, nullptr, IDC_KS_PROGRAM_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_ROWS, nullptr, IDC_KS_ROWS_SPIN, 0, 0, 128, 0},
    {1, nullptr, IDC_KS_COLS, nullptr, IDC_KS_COLS_SPIN, 0, 0, 128, 0},
    {1, nullptr, IDC_KS_LOW_NOTE, nullptr, IDC_KS_LOW_NOTE_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_HIGH_NOTE, nullptr, IDC_KS_HIGH_NOTE_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_LOW_VEL, nullptr, IDC_KS_LOW_VEL_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_HIGH_VEL, nullptr, IDC_KS_HIGH_VEL_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_BEND_LOW, nullptr, IDC_KS_BEND_LOW_SPIN, 0, 0, 16383, 0},
    {1, nullptr, IDC_KS_BEND_HIGH, nullptr, IDC_KS_BEND_HIGH_SPIN, 0, 0, 16383, 0},
    {1, nullptr, IDC_KS_PORTAMENTO_VALUE, nullptr, IDC_KS_PORTAMENTO_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_REVERB_VALUE, nullptr, IDC_KS_REVERB_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_RELEASE, nullptr, IDC_KS_RELEASE_SPIN, 0, 0, 65535, 0},
    {1, nullptr, IDC_KS_BEND_SENS_VALUE, nullptr, IDC_KS_BEND_SENS_SPIN, 0, 0, 24, 0},
    {1, nullptr, IDC_KS_BANK_MSB, nullptr, IDC_KS_BANK_MSB_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_BANK_LSB, nullptr, IDC_KS_BANK_LSB_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_CHORUS_VALUE, nullptr, IDC_KS_CHORUS_SPIN, 0, 0, 127, 0},
    {1, nullptr, IDC_KS_PAN_VALUE, nullptr, IDC_KS_PAN_SPIN, 0, 0, 127, 0},
    {0, nullptr, 0, nullptr, 0, 0, 0, 0, 0},
};

// The arrangement orders 1..16; rows 8..15 (orders 9..16) exist only without velocity mapping.
enum : int32_t { ORDER_ROWS = 16, HIGH_ORDER_FIRST = 8, HIGH_ORDER_LAST = 15 };
RadioItem radioTable[ORDER_ROWS + 1] = {
    {1, 1, 0, 1065, nullptr},  {1, 2, 0, 1066, nullptr},  {1, 3, 0, 1070, nullptr},
    {1, 4, 0, 1071, nullptr},  {1, 5, 0, 1072, nullptr},  {1, 6, 0, 1073, nullptr},
    {1, 7, 0, 1074, nullptr},  {1, 8, 0, 1075, nullptr},  {1, 9, 0, 1076, nullptr},
    {1, 10, 0, 1077, nullptr}, {1, 11, 0, 1078, nullptr}, {1, 12, 0, 1079, nullptr},
    {1, 13, 0, 1080, nullptr}, {1, 14, 0, 1081, nullptr}, {1, 15, 0, 1082, nullptr},
    {1, 16, 0, 1083, nullptr}, {0, 0, 0, 0, nullptr},
};

// The pictures of orders 1..8 under velocity mapping, swapped in over the note-only ones.
PictureItem pictureTable[] = {
    {1084, 117, nullptr, nullptr, nullptr}, {1085, 118, nullptr, nullptr, nullptr},
    {1086, 119, nullptr, nullptr, nullptr}, {1090, 120, nullptr, nullptr, nullptr},
    {1091, 121, nullptr, nullptr, nullptr}, {1092, 122, nullptr, nullptr, nullptr},
    {1093, 123, nullptr, nullptr, nullptr}, {1094, 124, nullptr, nullptr, nullptr},
    {0, 0, nullptr, nullptr, nullptr},
};

// Pictures of orders 9..16, hidden under velocity mapping.
const int32_t kHighOrderPictures[] = {1095, 1096, 1097, 1098, 1099, 1100, 1101, 1102, 0};
// The picture of each order 1..16, beside the radio button of the same row of radioTable.
const int32_t kOrderPictures[ORDER_ROWS] = {1084, 1085, 1086, 1090, 1091, 1092, 1093, 1094,
                                            1095, 1096, 1097, 1098, 1099, 1100, 1101, 1102};

LResult AuditionKeyProc(Window control, uint32_t message, WParam wParam, LParam lParam);

// Program and bank labels, fields and up-downs, and the audition button: Enter, Space and a
// double click there start the audition.
SubclassItem subclassTable[] = {
    {IDC_KS_PROGRAM_LABEL, nullptr, nullptr, AuditionKeyProc, nullptr},
    {IDC_KS_PROGRAM, nullptr, nullptr, AuditionKeyProc, nullptr},
    {IDC_KS_PROGRAM_SPIN, nullptr, nullptr, AuditionKeyProc, nullptr},
    {IDC_KS_BANK_MSB_LABEL, nullptr, nullptr, AuditionKeyProc, nullptr},
    {IDC_KS_BANK_MSB, nullptr, nullptr, AuditionKeyProc, nullptr},
    {IDC_KS_BANK_MSB_SPIN, nullptr, nullptr, AuditionKeyProc, nullptr},
    {IDC_KS_BANK_LSB_LABEL, nullptr, nullptr, AuditionKeyProc, nullptr},
    {IDC_KS_BANK_LSB, nullptr, nullptr, AuditionKeyProc, nullptr},
    {IDC_KS_BANK_LSB_SPIN, nullptr, nullptr, AuditionKeyProc, nullptr},
    {IDC_KS_AUDITION, nullptr, nullptr, AuditionKeyProc, nullptr},
    {0, nullptr, nullptr, nullptr, nullptr},
};

// A picture control showing one colour; the dialog owns its picture.
struct ColourSwatch {
    int32_t controlId;
    uint32_t colour; // 0x00BBGGRR
    Surface picture;
    Bitmap bitmap;
};

struct SettingsDialogState {
    int32_t target;           // keyboard being edited, 0 while no dialog is open
    Window owner;             // the keyboard's window: its setting-mode window, or the main window
    Window dialog;            // the open dialog
    uint32_t noteModeOrder;   // order of the note-only arrangement while the other is shown
    uint32_t volumeModeOrder; // order of the velocity-mapped arrangement, likewise
    int32_t swapped;          // the velocity-mapped pictures are swapped in
    ColourSwatch tile;        // cell colour, swatch 1062
    ColourSwatch back;        // background colour, swatch 1064
    int32_t registered;       // the template is known to the platform
    int32_t pendingRow;       // number-field row typed into whose value is not complete, or -1
    int32_t typing;           // > 0 while a typed change and its own corrections are handled
};

SettingsDialogState settings{0,
                             nullptr,
                             nullptr,
                             0,
                             0,
                             0,
                             {IDC_KS_TILE_SWATCH, 0, nullptr, nullptr},
                             {IDC_KS_BACK_SWATCH, 0, nullptr, nullptr},
                             0,
                             -1,
                             0};

const char* const kNoteTitle = "音程の配置順(低 -> 高)";
const char* const kVolumeTitle = "音程と音量の配置(低 -> 高 | 小 -> 大)";
const char* const kReadFailed = "鍵盤データの読出しに失敗しました";
const char* const kStoreFailed = "データの保存に失敗しました";
const char* const kShared = "同じチャンネルを利用する他の鍵盤の設定を変更しました。(共存できないパ"
                            "ラメータに食い違いがありました。)";

// The velocity is mapped in what the dialog shows: the highest-note field is in use.
bool Mapped() {
    return spinTable[ROW_HIGH_NOTE].enabled != 0;
}

// ---- Colour swatches ----

// Makes the swatch's picture afresh in its colour and gives it to the control.
int PaintSwatch(Window dialog, ColourSwatch* swatch) {
    ControlView view;
    if (DialogControlById(dialog, swatch->controlId, &view) != 0) {
        DebugOut(__LINE__, "setting", "the colour swatch of the settings dialog is missing");
        return -1;
    }
    int32_t width = view.rect.right - view.rect.left;
    int32_t height = view.rect.bottom - view.rect.top;
    Surface picture = nullptr;
    Bitmap bitmap = nullptr;
    if (SurfaceCreate(width, height, &picture, &bitmap) != 0) {
        DebugOut(__LINE__, "setting", "cannot make the picture of a colour swatch");
        return -1;
    }
    const Rect all{0, 0, width, height};
    const Pen pen{PEN_SOLID, 1, swatch->colour};
    const Brush brush{BRUSH_SOLID, swatch->colour};
    if (SurfaceDrawRect(picture, &all, &pen, &brush) != 0)
        DebugOut(__LINE__, "setting", "cannot paint a colour swatch");
    DialogSetItemPicture(dialog, swatch->controlId, picture);
    // The control now shows the new picture; the one it showed before was this swatch's.
    SurfaceFree(swatch->picture, swatch->bitmap);
    swatch->picture = picture;
    swatch->bitmap = bitmap;
    return 0;
}

void FreeSwatch(ColourSwatch* swatch) {
    if (swatch->picture != nullptr && SurfaceFree(swatch->picture, swatch->bitmap) != 0)
        DebugOut(__LINE__, "setting", "cannot free the picture of a colour swatch");
    swatch->picture = nullptr;
    swatch->bitmap = nullptr;
}

void ChooseSwatchColour(Window dialog, ColourSwatch* swatch) {
    uint32_t colour = swatch->colour;
    if (ChooseColour(dialog, &colour) != 0) return; // cancelled: the colour stays
    swatch->colour = colour;
    PaintSwatch(dialog, swatch);
}

// ---- Arrangement ----

// Shows the velocity-mapped orders 1..8, remembering the note-only order.
void ShowVolumeArrangement(Window dialog) {
    if (!radioTable[HIGH_ORDER_LAST].enabled) return; // already shown
    int32_t checked = RadioFindChecked(dialog, radioTable);
    if (checked >= 0) settings.noteModeOrder = (uint32_t)radioTable[checked].value;
    RadioCheckValue(dialog, radioTable, (int32_t)settings.volumeModeOrder);
    RadioDisableRange(radioTable, HIGH_ORDER_FIRST, HIGH_ORDER_LAST);
    HideControls(dialog, kHighOrderPictures);
    PicturesSwapIn(dialog, pictureTable);
    settings.swapped = 1;
    DialogSetItemText(dialog, IDC_KS_ORDER_GROUP, kVolumeTitle);
}

// Shows the 16 note-only orders, remembering the velocity-mapped order.
void ShowNoteArrangement(Window dialog) {
    if (radioTable[HIGH_ORDER_LAST].enabled) return; // already shown
    int32_t checked = RadioFindChecked(dialog, radioTable);
    if (checked >= 0) settings.volumeModeOrder = (uint32_t)radioTable[checked].value;
    RadioEnableRange(radioTable, HIGH_ORDER_FIRST, HIGH_ORDER_LAST);
    RadioCheckValue(dialog, radioTable, (int32_t)settings.noteModeOrder);
    ShowControls(dialog, kHighOrderPictures);
    if (settings.swapped && PicturesRestore(dialog, pictureTable) != 0)
        DebugOut(__LINE__, "setting", "cannot show the note-only order pictures again");
    settings.swapped = 0;
    DialogSetItemText(dialog, IDC_KS_ORDER_GROUP, kNoteTitle);
}

// Gives the controls their own pictures back and frees the loaded ones.
void FreePictures(Window dialog) {
    if (settings.swapped && dialog != nullptr) PicturesRestore(dialog, pictureTable);
    settings.swapped = 0;
    PicturesFree(pictureTable);
}

// ---- Opening ----

int CheckBox(Window dialog, int32_t id, bool checked) {
    if (DialogCheckButton(dialog, id, checked ? 1 : 0) != 0) {
        DebugOut(__LINE__, "setting", "cannot set a check box of the settings dialog");
        return -1;
    }
    return 0;
}

bool Checked(Window dialog, int32_t id) {
    return DialogIsButtonChecked(dialog, id) == 1;
}

int OpenArrangement(Window dialog, int32_t id) {
    uint32_t order = PaletGetOrder(id);
    PaletArrangementMemory memory;
    if (order == 0 || PaletGetArrangementMemory(id, &memory) != 0) {
        DebugOut(__LINE__, "setting", "cannot read the keyboard's arrangement");
        return -1;
    }
    if (PicturesLoad(dialog, pictureTable) != 0) return -1;
    for (int32_t i = 0; i < ORDER_ROWS; i++)
        radioTable[i].enabled = 1;
    settings.swapped = 0;
    if (PaletTestOptions(id, PLTOPT_MAP_VOLUME) > 0) {
        settings.volumeModeOrder = order;
        settings.noteModeOrder = memory.noteOrder;
        for (int32_t i = HIGH_ORDER_FIRST; i <= HIGH_ORDER_LAST; i++)
            radioTable[i].enabled = 0;
        HideControls(dialog, kHighOrderPictures);
        PicturesSwapIn(dialog, pictureTable);
        settings.swapped = 1;
        DialogSetItemText(dialog, IDC_KS_ORDER_GROUP, kVolumeTitle);
    } else {
        settings.noteModeOrder = order;
        settings.volumeModeOrder = memory.volumeOrder;
        DialogSetItemText(dialog, IDC_KS_ORDER_GROUP, kNoteTitle);
    }
    if (RadioSelect(dialog, radioTable, (int32_t)order) != 0) {
        DebugOut(__LINE__, "setting", "the keyboard's order has no radio button");
        return -1;
    }
    return 0;
}

int OpenColours(Window dialog, int32_t id) {
    PaletGeometry geometry;
    if (PaletGetGeometry(id, &geometry) != 0) {
        DebugOut(__LINE__, "setting", "cannot read the keyboard's colours");
        return -1;
    }
    settings.tile.colour = geometry.TLCOL;
    settings.back.colour = geometry.BKCOL;
    // A swatch that cannot be shown leaves its colour chosen all the same.
    PaintSwatch(dialog, &settings.tile);
    PaintSwatch(dialog, &settings.back);
    return 0;
}

int OpenValues(Window dialog, int32_t id) {
    PaletNoteRange notes;
    PaletMidiInfo midi;
    PaletGeometry geometry;
    PaletVolumeRange volume;
    PaletArrangementMemory memory;
    if (PaletGetNoteRange(id, &notes) != 0 || PaletGetMidiInfo(id, &midi) != 0 ||
        PaletGetGeometry(id, &geometry) != 0 || PaletGetVolumeRange(id, &volume) != 0 ||
        PaletGetArrangementMemory(id, &memory) != 0) {
        DebugOut(__LINE__, "setting", "cannot read the keyboard's settings");
        return -1;
    }
    const bool mapped = PaletTestOptions(id, PLTOPT_MAP_VOLUME) > 0;
    const uint32_t ef = midi.EFONOFF;
    const int32_t values[SPIN_ROWS] = {
        (int32_t)midi.CHANNEL,
        (int32_t)midi.TIMBRE,
        (int32_t)(mapped ? memory.noteRows : geometry.HCNT),
        (int32_t)(mapped ? memory.noteCols : geometry.WCNT),
        (int32_t)notes.BASENOTE,
        (int32_t)notes.topNote,
        (int32_t)volume.BASEVOL,
        (int32_t)volume.MAXVOL,
        (int32_t)midi.PITCHBMIN,
        (int32_t)midi.PITCHBMAX,
        (int32_t)midi.PORTAMENTO,
        (int32_t)midi.REVERB,
        (int32_t)midi.RELTIME,
        (int32_t)midi.PITCHB,
        (int32_t)midi.BANKSMSB,
        (int32_t)midi.BANKSLSB,
        (int32_t)midi.CHORUS,
        (int32_t)midi.PANPOT,
    };
    const bool bend = (ef & EF_PITCH_BEND) != 0;
    for (int32_t row = 0; row < SPIN_ROWS; row++) {
        spinTable[row].value = values[row];
        spinTable[row].enabled = 1;
        spinTable[row].editWindow = nullptr;
        spinTable[row].upDownWindow = nullptr;
    }
    spinTable[ROW_BEND_LOW].enabled = bend;
    spinTable[ROW_BEND_HIGH].enabled = bend;
    spinTable[ROW_BEND_SENS].enabled = bend && (ef & EF_BEND_SENS) != 0;
    spinTable[ROW_PORTAMENTO].enabled = (ef & EF_PORTAMENTO) != 0;
    spinTable[ROW_REVERB].enabled = (ef & EF_REVERB) != 0;
    spinTable[ROW_CHORUS].enabled = (ef & EF_CHORUS) != 0;
    spinTable[ROW_PAN].enabled = (ef & EF_PANPOT) != 0;
    spinTable[ROW_ROWS].enabled = !mapped;
    spinTable[ROW_COLS].enabled = !mapped;
    spinTable[ROW_HIGH_NOTE].enabled = mapped;
    const bool gm = GetSoundSource() == SRC_GM;
    spinTable[ROW_BANK_MSB].enabled = !gm;
    spinTable[ROW_BANK_LSB].enabled = !gm;
    SpinInit(dialog, spinTable);

    if (CheckBox(dialog, IDC_KS_BEND_SENS, (ef & EF_BEND_SENS) != 0) != 0 ||
        CheckBox(dialog, IDC_KS_BEND, bend) != 0)
        return -1;
    DialogEnableItem(dialog, IDC_KS_BEND_SENS, bend);
    if (CheckBox(dialog, IDC_KS_EXPRESSION, (ef & EF_EXPRESSION) != 0) != 0 ||
        CheckBox(dialog, IDC_KS_PORTAMENTO, (ef & EF_PORTAMENTO) != 0) != 0 ||
        CheckBox(dialog, IDC_KS_REVERB, (ef & EF_REVERB) != 0) != 0 ||
        CheckBox(dialog, IDC_KS_CHORUS, (ef & EF_CHORUS) != 0) != 0 ||
        CheckBox(dialog, IDC_KS_PAN, (ef & EF_PANPOT) != 0) != 0)
        return -1;
    DialogEnableItem(dialog, IDC_KS_GRID_LABEL, !mapped);
    DialogEnableItem(dialog, IDC_KS_ROWS_LABEL, !mapped);
    DialogEnableItem(dialog, IDC_KS_COLS_LABEL, !mapped);
    DialogEnableItem(dialog, IDC_KS_HIGH_NOTE_LABEL, mapped);
    if (CheckBox(dialog, IDC_KS_MAP_VOLUME, mapped) != 0 ||
        CheckBox(dialog, IDC_KS_SLIDE, PaletTestOptions(id, PLTOPT_SLIDE) > 0) != 0)
        return -1;
    return 0;
}

void Open(Window dialog) {
    const int32_t id = settings.target;
    settings.dialog = dialog;
    settings.pendingRow = -1;
    settings.typing = 0;
    // Over the keyboard's window, inside the screen: in play mode that is the main window, so
    // the dialog comes up in the middle of the screen.
    if (CentreWithinScreen(settings.owner, dialog) != 0)
        DebugOut(__LINE__, "setting", "cannot centre the settings dialog");
    if (OpenArrangement(dialog, id) == 0 && OpenColours(dialog, id) == 0 &&
        OpenValues(dialog, id) == 0 && SubclassAll(dialog, subclassTable) == 0)
        return;
    FreePictures(dialog);
    PromptWarn(dialog, kReadFailed, "エラー");
    DialogEnd(dialog, 1);
}

// ---- Live rules ----

// Stores the corrected value and shows it; the field then reports its own change.
int Correct(int32_t row, int32_t value) {
    spinTable[row].value = value;
    SpinPut(spinTable, row);
    return 1;
}

int32_t Value(int32_t row) {
    return spinTable[row].value;
}

// The rule of a row that corrects the row itself: the allowed range of the grid's counts and
// of the lowest note of a note-only grid (rows x columns + lowest note <= 128). It holds while
// the user types, as a field's own bounds do. 1 when it corrected the row.
int OwnRule(int32_t row) {
    const int32_t id = settings.target;
    int32_t max = 0, min = 0;
    switch (row) {
    case ROW_ROWS:
        if (PaletGridLimit(id, Value(ROW_LOW_NOTE), Value(ROW_COLS), -1, &max, &min) != 0) return 0;
        if (Value(ROW_ROWS) > max) return Correct(ROW_ROWS, max);
        if (Value(ROW_ROWS) < 1) return Correct(ROW_ROWS, 1);
        return 0;
    case ROW_COLS:
        if (PaletGridLimit(id, Value(ROW_LOW_NOTE), -1, Value(ROW_ROWS), &max, &min) != 0) return 0;
        if (Value(ROW_COLS) > max) return Correct(ROW_COLS, max);
        if (Value(ROW_COLS) < min) return Correct(ROW_COLS, min);
        return 0;
    case ROW_LOW_NOTE:
        if (Mapped()) return 0;
        // More than 128 cells: no start note fits; storing refuses the layout.
        if (PaletGridLimit(id, -1, Value(ROW_COLS), Value(ROW_ROWS), &max, &min) != 0) return 0;
        if (Value(ROW_LOW_NOTE) > max) return Correct(ROW_LOW_NOTE, max);
        if (Value(ROW_LOW_NOTE) < min) return Correct(ROW_LOW_NOTE, min);
        return 0;
    default:
        return 0;
    }
}

// The rule of a changed row that corrects other rows. It waits until the value is complete: a
// "5" typed on the way to "59" must not pull the lowest note down to 5. 1 when it corrected.
int OtherRule(int32_t row) {
    switch (row) {
    case ROW_ROWS: // within its range: the columns' rule runs next
        return OwnRule(ROW_COLS);
    case ROW_LOW_NOTE:
        if (Mapped() && Value(ROW_HIGH_NOTE) < Value(ROW_LOW_NOTE))
            return Correct(ROW_HIGH_NOTE, Value(ROW_LOW_NOTE));
        return 0;
    case ROW_HIGH_NOTE:
        if (Mapped() && Value(ROW_HIGH_NOTE) < Value(ROW_LOW_NOTE))
            return Correct(ROW_LOW_NOTE, Value(ROW_HIGH_NOTE));
        return 0;
    case ROW_LOW_VEL:
    case ROW_BEND_LOW:
        if (Value(row + 1) < Value(row)) return Correct(row + 1, Value(row));
        return 0;
    case ROW_HIGH_VEL:
    case ROW_BEND_HIGH:
        if (Value(row) < Value(row - 1)) return Correct(row - 1, Value(row));
        return 0;
    default:
        return 0;
    }
}

// The whole rule of a row whose value is complete. A correction makes the corrected field report
// its change, which runs that row's rule in turn. 1 when it corrected a value.
int RunRule(int32_t row) {
    if (OwnRule(row)) return 1;
    return OtherRule(row);
}

// The value of a row is complete (the field was left, Enter, a button): its whole rule runs.
int CompleteRow(int32_t row) {
    if (settings.pendingRow == row) settings.pendingRow = -1;
    const int32_t typing = settings.typing;
    settings.typing = 0;
    const int corrected = RunRule(row);
    settings.typing = typing;
    return corrected;
}

// The buttons see the values as their rules leave them.
void CompletePending() {
    const int32_t row = settings.pendingRow;
    settings.pendingRow = -1;
    if (row >= 0 && spinTable[row].enabled) CompleteRow(row);
}

// A number beyond the field's bounds is read as the nearest bound: show that bound, so the
// field never shows what is not stored. (Text that is no number keeps the last value and is
// left for the user to finish.) 1 when it corrected the field.
int ShowBound(Window dialog, int32_t row) {
    if (!spinTable[row].enabled) return 0;
    char text[32];
    if (DialogGetItemText(dialog, spinTable[row].editId, text, sizeof text) < 0) return 0;
    char* end = nullptr;
    long typed = strtol(text, &end, 10);
    if (end != text && *end == '\0' && typed != (long)spinTable[row].value)
        return Correct(row, spinTable[row].value);
    return 0;
}

// A number field reported a change. Typed by the user (and what the field's own rules correct
// meanwhile), only the row's own rule runs and the rest waits until the value is complete; an
// arrow's step, and a value set by the program, are complete at once. 1 when it led to a
// correction.
int FieldChanged(Window dialog, Window edit) {
    int32_t row = SpinRefresh(spinTable, edit);
    if (row < 0) return 0;
    const bool typed = settings.typing > 0 || DialogEditTyped(dialog, spinTable[row].editId) == 1;
    if (!typed) {
        if (settings.pendingRow == row) settings.pendingRow = -1;
        return ShowBound(dialog, row) || RunRule(row);
    }
    // Typing in another field: the one typed before is finished.
    if (settings.pendingRow >= 0 && settings.pendingRow != row) CompleteRow(settings.pendingRow);
    settings.pendingRow = row;
    settings.typing++;
    const int corrected = ShowBound(dialog, row) || OwnRule(row);
    settings.typing--;
    return corrected;
}

// ---- Check boxes ----

void SetRow(int32_t row, bool enabled) {
    if (enabled)
        SpinEnable(spinTable, row);
    else
        SpinDisable(spinTable, row);
}

// A click on an order's picture chooses the order as a click on its radio button does; the
// radio button of an order that cannot be chosen refuses it, so nothing happens then.
bool PictureClicked(Window dialog, int32_t id) {
    for (int32_t i = 0; i < ORDER_ROWS; i++) {
        if (kOrderPictures[i] != id) continue;
        if (radioTable[i].enabled) DialogClick(dialog, radioTable[i].controlId);
        return true;
    }
    return false;
}

void CheckBoxClicked(Window dialog, int32_t id) {
    const bool on = Checked(dialog, id);
    switch (id) {
    case IDC_KS_BEND:
        SetRow(ROW_BEND_LOW, on);
        SetRow(ROW_BEND_HIGH, on);
        if (Checked(dialog, IDC_KS_BEND_SENS)) SetRow(ROW_BEND_SENS, on);
        DialogEnableItem(dialog, IDC_KS_BEND_SENS, on); // its check mark stays
        break;
    case IDC_KS_BEND_SENS:
        SetRow(ROW_BEND_SENS, on);
        break;
    case IDC_KS_PORTAMENTO:
        SetRow(ROW_PORTAMENTO, on);
        break;
    case IDC_KS_REVERB:
        SetRow(ROW_REVERB, on);
        break;
    case IDC_KS_CHORUS:
        SetRow(ROW_CHORUS, on);
        break;
    case IDC_KS_PAN:
        SetRow(ROW_PAN, on);
        break;
    case IDC_KS_MAP_VOLUME:
        SetRow(ROW_HIGH_NOTE, on);
        DialogEnableItem(dialog, IDC_KS_HIGH_NOTE_LABEL, on);
        DialogEnableItem(dialog, IDC_KS_GRID_LABEL, !on);
        DialogEnableItem(dialog, IDC_KS_ROWS_LABEL, !on);
        DialogEnableItem(dialog, IDC_KS_COLS_LABEL, !on);
        SetRow(ROW_ROWS, !on);
        SetRow(ROW_COLS, !on);
        if (on)
            ShowVolumeArrangement(dialog);
        else
            ShowNoteArrangement(dialog);
        // The rows just enabled were left alone while the other kind was shown (a lowest note
        // raised meanwhile may leave them too large, a highest note below the lowest): their
        // rules run now, so what is shown can be stored. The rows' rule goes on to the columns.
        RunRule(on ? ROW_HIGH_NOTE : ROW_ROWS);
        break;
    default: // 1031 and 1105 count only when the values are stored
        break;
    }
}

// ---- Storing ----

void SetEffect(PaletMidiInfo* info, uint32_t bit, bool on) {
    if (on)
        info->EFONOFF |= bit;
    else
        info->EFONOFF &= ~bit;
}

// The values the dialog writes into the MIDI settings are the ones the keyboard keeps: the
// fields' bounds hold them already, but a store is checked whole before any of it is written.
bool MidiShownValid(const PaletMidiInfo& m) {
    if (m.CHANNEL > 15 || m.TIMBRE > 127 || m.RELTIME > 65535) return false;
    if (spinTable[ROW_BANK_MSB].enabled && (m.BANKSMSB > 127 || m.BANKSLSB > 127)) return false;
    if (spinTable[ROW_BEND_LOW].enabled && (m.PITCHBMIN > m.PITCHBMAX || m.PITCHBMAX > 16383))
        return false;
    if (spinTable[ROW_BEND_SENS].enabled && spinTable[ROW_BEND_LOW].enabled && m.PITCHB > 24)
        return false;
    const int32_t effectRows[] = {ROW_PORTAMENTO, ROW_REVERB, ROW_CHORUS, ROW_PAN};
    for (int32_t row : effectRows)
        if (spinTable[row].enabled && Value(row) > 127) return false;
    return true;
}

// Stores the dialog's values into the keyboard: everything or, when anything is refused,
// nothing. 0, -2 when other keyboards on the channel were changed to agree, -1 when refused.
// The parts whose rules are plain (MIDI settings, velocity range, order) are checked first; the
// note layout, checked by the keyboard against its size, is the first thing written and refuses
// without writing. What follows cannot be refused any more.
int StoreDialogValues(Window dialog, int32_t id) {
    PaletMidiInfo info;
    if (SpinReadAll(spinTable) != 0 || PaletGetMidiInfo(id, &info) != 0) {
        DebugOut(__LINE__, "setting", "cannot read the values to store");
        return -1;
    }
    SetEffect(&info, EF_EXPRESSION, Checked(dialog, IDC_KS_EXPRESSION));
    info.CHANNEL = (uint32_t)Value(ROW_CHANNEL);
    info.TIMBRE = (uint32_t)Value(ROW_PROGRAM);
    if (spinTable[ROW_BANK_MSB].enabled) info.BANKSMSB = (uint32_t)Value(ROW_BANK_MSB);
    if (spinTable[ROW_BANK_LSB].enabled) info.BANKSLSB = (uint32_t)Value(ROW_BANK_LSB);
    info.RELTIME = (uint32_t)Value(ROW_RELEASE);
    if (spinTable[ROW_BEND_LOW].enabled) {
        info.PITCHBMAX = (uint16_t)Value(ROW_BEND_HIGH);
        info.PITCHBMIN = (uint16_t)Value(ROW_BEND_LOW);
        SetEffect(&info, EF_PITCH_BEND, true);
        if (spinTable[ROW_BEND_SENS].enabled) info.PITCHB = (uint32_t)Value(ROW_BEND_SENS);
        SetEffect(&info, EF_BEND_SENS, spinTable[ROW_BEND_SENS].enabled != 0);
    } else {
        // Switched off; the range stays for the next time it is switched on.
        SetEffect(&info, EF_PITCH_BEND | EF_BEND_SENS, false);
    }
    struct Effect {
        int32_t row;
        uint32_t bit;
        uint32_t* value;
    };
    const Effect effects[] = {
        {ROW_PORTAMENTO, EF_PORTAMENTO, &info.PORTAMENTO},
        {ROW_REVERB, EF_REVERB, &info.REVERB},
        {ROW_CHORUS, EF_CHORUS, &info.CHORUS},
        {ROW_PAN, EF_PANPOT, &info.PANPOT},
    };
    for (const Effect& e : effects) {
        if (spinTable[e.row].enabled) *e.value = (uint32_t)Value(e.row);
        SetEffect(&info, e.bit, spinTable[e.row].enabled != 0);
    }
    const int mapVolume = Mapped() ? 1 : 0;
    const int32_t checked = RadioFindChecked(dialog, radioTable);
    const uint32_t order = checked >= 0 ? (uint32_t)radioTable[checked].value : 0;
    const int ordersMapped = radioTable[HIGH_ORDER_LAST].enabled ? 0 : 1;
    const int32_t lowVel = Value(ROW_LOW_VEL), highVel = Value(ROW_HIGH_VEL);
    if (!MidiShownValid(info)) {
        DebugOut(__LINE__, "setting", "the MIDI settings shown cannot be stored");
        return -1;
    }
    if (lowVel < 0 || lowVel > highVel || highVel > 127) {
        DebugOut(__LINE__, "setting", "the velocity range shown cannot be stored");
        return -1;
    }
    if (order < 1 || order > (mapVolume ? 8u : 16u) || ordersMapped != mapVolume) {
        DebugOut(__LINE__, "setting", "no arrangement order of the grid kind shown is checked");
        return -1;
    }
    if (PaletSetNoteLayout(id, (uint32_t)Value(ROW_LOW_NOTE), (uint32_t)Value(ROW_HIGH_NOTE),
                           (uint32_t)Value(ROW_COLS), (uint32_t)Value(ROW_ROWS), mapVolume) != 0) {
        DebugOut(__LINE__, "setting", "the keyboard refused its note layout");
        return -1;
    }
    const int shared = PaletSetMidiInfo(id, &info);
    // The slide switch belongs to the grid kind now shown: each kind keeps its own options, so
    // it is set after the layout has switched the kind.
    if (Checked(dialog, IDC_KS_SLIDE))
        PaletSetOptions(id, PLTOPT_SLIDE);
    else
        PaletClearOptions(id, PLTOPT_SLIDE);
    const int velocity = PaletSetVolumeRange(id, (uint32_t)lowVel, (uint32_t)highVel);
    const int colours = PaletSetColours(id, settings.tile.colour, settings.back.colour);
    const int arranged = PaletSetOrder(id, order, mapVolume);
    // A grid sized by hand is no longer chosen automatically.
    if (!mapVolume && (Value(ROW_ROWS) != spinTable[ROW_ROWS].startValue ||
                       Value(ROW_COLS) != spinTable[ROW_COLS].startValue))
        PaletClearOptions(id, PLTOPT_AUTO_GRID);
    if (shared == -1 || velocity != 0 || colours != 0 || arranged != 0) {
        DebugOut(__LINE__, "setting", "the keyboard refused part of a store that was checked");
        return -1;
    }
    return shared;
}

// Stores and tells the user what went wrong or what else changed. The store's result.
int Store(Window dialog, int32_t id) {
    const int result = StoreDialogValues(dialog, id);
    if (result == -2) PromptWarn(dialog, kShared, "警告");
    if (result == -1) PromptWarn(dialog, kStoreFailed, "エラー");
    return result;
}

void Recompute(int32_t id) {
    if (PaletRecompute(id) != 0)
        DebugOut(__LINE__, "setting", "cannot arrange the keyboard with its new settings");
}

void Finish(Window dialog, intptr_t result) {
    UnsubclassAll(subclassTable);
    DialogEnd(dialog, result);
    FreePictures(dialog);
}

// ---- The dialog procedure ----

LResult Command(Window dialog, WParam wParam, LParam lParam) {
    // Any click or typing cuts a running audition short.
    AuditionStop();
    const int32_t id = CommandId(wParam);
    const uint32_t code = CommandCode(wParam);
    const int32_t target = settings.target;
    if (code == NOTIFY_EDIT_CHANGE) {
        Window edit = lParam != 0 ? (Window)lParam : DialogGetItem(dialog, id);
        if (FieldChanged(dialog, edit)) return 1;
    }
    if (code == NOTIFY_EDIT_DONE) {
        int32_t row =
            SpinRefresh(spinTable, lParam != 0 ? (Window)lParam : DialogGetItem(dialog, id));
        if (settings.pendingRow != row) CompletePending();
        if (row >= 0 && spinTable[row].enabled) CompleteRow(row);
        return 1;
    }
    if (code != NOTIFY_CLICKED) return 0;
    // A value still being typed is finished by any click: the buttons store and sound what the
    // rules leave.
    CompletePending();
    switch (id) {
    // A refused store changed nothing: there is nothing to arrange or redraw.
    case IDC_KS_OK:
        if (Store(dialog, target) != -1) Recompute(target);
        Finish(dialog, 1);
        return 1;
    case IDC_KS_APPLY: {
        if (Store(dialog, target) == -1) return 1;
        Recompute(target);
        // Setting mode's keyboard window rebuilds its picture; play mode restarts.
        if (settings.owner != nullptr) WindowSend(settings.owner, UM_RESTART_MODE, 0, 0);
        return 1;
    }
    case IDC_KS_AUTO:
        if (Store(dialog, target) != -1) {
            PaletSetOptions(target, PLTOPT_AUTO_GRID);
            Recompute(target);
        }
        Finish(dialog, 1);
        return 1;
    case IDC_KS_CANCEL:
        Finish(dialog, 2);
        return 1;
    case IDC_KS_AUDITION:
        AuditionStart(dialog);
        return 1;
    case IDC_KS_TILE_COLOUR:
        ChooseSwatchColour(dialog, &settings.tile);
        return 1;
    case IDC_KS_BACK_COLOUR:
        ChooseSwatchColour(dialog, &settings.back);
        return 1;
    default:
        if (!PictureClicked(dialog, id)) CheckBoxClicked(dialog, id);
        return 1;
    }
}

LResult KeyboardSettingsDialog(Window dialog, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Open(dialog);
        return 1;
    case WM_COMMAND:
        return Command(dialog, wParam, lParam);
    case WM_CLOSE:
        AuditionStop();
        Finish(dialog, 1);
        return 1;
    case UM_AUDITION_STEP:
        AuditionStep(dialog, (uint32_t)wParam, (uint32_t)lParam);
        return 1;
    default:
        return 0;
    }
}

bool AuditionKey(WParam key) {
    return (uint32_t)key == VK_RETURN || (uint32_t)key == VK_SPACE;
}

// Enter, Space or a double click starts the audition (Enter must not press the default button);
// the release and the character of those keys go nowhere; all else to the control itself.
LResult AuditionKeyProc(Window control, uint32_t message, WParam wParam, LParam lParam) {
    Window dialog = SubclassOwner(control, subclassTable);
    switch (message) {
    case WM_KEYDOWN:
        if (!AuditionKey(wParam)) break;
        [[fallthrough]];
    case WM_LBUTTONDBLCLK:
        if (dialog != nullptr)
            WindowPost(dialog, WM_COMMAND, MakeCommandParam(IDC_KS_AUDITION, NOTIFY_CLICKED),
                       (LParam)DialogGetItem(dialog, IDC_KS_AUDITION));
        return 0;
    case WM_KEYUP:
        if (AuditionKey(wParam)) return 0;
        break;
    case WM_CHAR:
        if ((uint32_t)wParam == '\r' || (uint32_t)wParam == '\n' || (uint32_t)wParam == ' ')
            return 0;
        break;
    default:
        break;
    }
    WindowProc original = SubclassOriginal(control, subclassTable);
    return original != nullptr ? original(control, message, wParam, lParam) : 0;
}

// What the tables keep of a dialog that has ended: its windows are gone.
void ForgetDialog() {
    for (int32_t row = 0; row < SPIN_ROWS; row++) {
        spinTable[row].editWindow = nullptr;
        spinTable[row].upDownWindow = nullptr;
    }
    for (int32_t i = 0; i < ORDER_ROWS; i++)
        radioTable[i].window = nullptr;
    // A dialog ended without its own way out (a test responder) still has its procedures
    // remembered; the controls they belonged to no longer exist.
    for (SubclassItem* item = subclassTable; item->substitute != nullptr; item++) {
        item->control = nullptr;
        item->original = nullptr;
        item->dialog = nullptr;
    }
    FreePictures(nullptr);
    FreeSwatch(&settings.tile);
    FreeSwatch(&settings.back);
    settings.dialog = nullptr;
}

} // namespace

int KeyboardSettingsRegisterTemplate() {
    if (settings.registered) return 0;
    if (DialogRegisterTemplate(&kKeyboardSettingsTemplate) != 0) {
        DebugOut(__LINE__, "setting", "cannot register the keyboard settings dialog's template");
        return -1;
    }
    settings.registered = 1;
    return 0;
}

int RunKeyboardSettings(Window owner, int32_t id) {
    if (settings.target != 0) {
        DebugOut(__LINE__, "setting", "the keyboard settings dialog is open already");
        return 1;
    }
    if (KeyboardSettingsRegisterTemplate() != 0) return 1;
    settings.target = id;
    settings.owner = owner;
    intptr_t result = DialogRun(KEYBOARD_SETTINGS_DIALOG, owner, KeyboardSettingsDialog, 0);
    if (result < 0) DebugOut(__LINE__, "setting", "the keyboard settings dialog did not run");
    // Whatever way it ended, no scale may go on stepping a dialog that is gone.
    AuditionStop();
    settings.target = 0;
    settings.owner = nullptr;
    ForgetDialog();
    return result == 2 ? 2 : 1;
}

int32_t SettingsTarget() {
    return settings.target;
}

int KeyboardSettingsSoundShown(uint32_t* channel, uint32_t* program, uint32_t* msb, uint32_t* lsb) {
    if (settings.target == 0 || !channel || !program || !msb || !lsb) return -1;
    if (SpinReadAll(spinTable) != 0) return -1;
    *channel = (uint32_t)Value(ROW_CHANNEL);
    *program = (uint32_t)Value(ROW_PROGRAM);
    *msb = (uint32_t)Value(ROW_BANK_MSB);
    *lsb = (uint32_t)Value(ROW_BANK_LSB);
    return 0;
}

int RunKeyboardSettingsFromPlay(Window mainWindow, int32_t id, MidiPort port) {
    if (AuditionBorrow(port) != 0)
        DebugOut(__LINE__, "setting", "the settings dialog opens without an audition");
    int result = RunKeyboardSettings(mainWindow, id);
    AuditionReturn();
    return result;
}

void InstallSettingsDialogForPlay() {
    PlaySetSettingsRunner(RunKeyboardSettingsFromPlay);
}

void KeyboardSettingsReset() {
    settings.target = 0;
    settings.owner = nullptr;
    ForgetDialog();
    settings.noteModeOrder = 0;
    settings.volumeModeOrder = 0;
    settings.tile.colour = 0;
    settings.back.colour = 0;
    // The registration stays: the platform keeps the template for the whole process.
}
