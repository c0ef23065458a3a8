// The start menu (dialog 102, "メインメニュー") and the sound-source dialog (dialog 103,
// "音源設定"; both templates are data in resources/dialog_templates.inc, handed to the platform
// here): modal over the main window, they choose the MIDI output device, the kind of sound
// module and the two options; the start menu also chooses what to play and whether to play or to
// build keyboards. Both only read and write SystemState; they send nothing to a device.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum : int32_t {
    START_MENU_DIALOG = 102,
    SOUND_SOURCE_DIALOG = 103,
};

// Control ids of the two dialogs.
enum StartMenuControl : int32_t {
    IDC_DEVICE_LABEL = 1106,
    IDC_DEVICE = 1107, // drop-down list of the output devices
    IDC_SOURCE_GROUP = 1108,
    IDC_SOURCE_GM = 1109, // radio buttons GM .. Unknown
    IDC_SOURCE_GS = 1111,
    IDC_SOURCE_XG = 1112,
    IDC_SOURCE_GM2 = 1113,
    IDC_SOURCE_UNKNOWN = 1114,
    IDC_MODE_LABEL = 1115,
    IDC_PLAY_MODE = 1116, // drop-down list of the ten play modes
    IDC_FILE_LABEL = 1117,
    IDC_FILE_BROWSE = 1118, // "読み込み"
    IDC_FILE_PATH = 1119,   // layout file path
    IDC_START_PLAY = 1120,  // "演奏開始"
    IDC_START_EDIT = 1121,  // "鍵盤作成"
    IDC_NO_RESET = 1122,    // "音源に対してリセットを行わない"
    IDC_MOUSE_PLAY = 1123, // "マウスで演奏も行う(または筆圧未対応ペンタブレット)"
};

// One entry of a combobox's item list; a list ends with an entry whose text is null.
struct ComboItem {
    int32_t selected; // 1: this entry is the combobox's selection
    int32_t position; // 0-based position in the combobox
    int32_t value;    // what the entry stands for (device number, INST)
    const char* text;
};

// One combobox of a dialog; a table ends with an entry whose item list is null.
struct ComboBinding {
    int32_t enabled; // 0: the combobox is disabled after it was filled
    Window window;   // the combobox, found when the dialog starts
    int32_t controlId;
    ComboItem* items;
};

// Hands the templates of dialogs 102, 103 and 104 (the MPE dialog) to the platform; later calls
// do nothing. The dialogs do it themselves before they run. Returns 0 or -1.
int StartMenuRegisterTemplates();

// Runs the start menu. 1 when the user chose a mode (GetRequestedMode says which), 2 for
// "終了", closing the dialog, or a dialog that could not start.
int StartMenuDialog(Window owner);
// Runs the sound-source dialog. 1 when "設定変更" stored the choices, 2 when cancelled.
int SoundSourceDialog(Window owner);

// While the start menu is open: chooses "ユーザ設定タブレットモード" and puts path into the file
// field, as the user would choose and type them (nothing is stored before "演奏開始" or
// "鍵盤作成"). 0, or -1 when the start menu is not open or the path does not fit.
int StartMenuTakeFile(const char* path);

// Tests only: the play-mode list back to its first selection.
void StartMenuReset();
