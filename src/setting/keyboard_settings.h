// The keyboard settings dialog (dialog 101, "鍵盤設定"): everything about one keyboard, its
// channel, program and bank, its note arrangement, colours, release factor and controllers, with
// the audition. Modal; opened from a keyboard's menu in setting mode and from the play menu.
#pragma once
#include <cstdint>

#include "midi/midi_port.h"
#include "platform/window.h"

enum : int32_t { KEYBOARD_SETTINGS_DIALOG = 101 };

// Control ids of dialog 101.
enum KeyboardSettingsControl : int32_t {
    IDC_KS_OK = 1,
    IDC_KS_CANCEL = 2,
    IDC_KS_APPLY = 3,
    IDC_KS_AUTO = 4,
    IDC_KS_CHANNEL_LABEL = 1000,
    IDC_KS_CHANNEL = 1001,
    IDC_KS_CHANNEL_SPIN = 1002,
    IDC_KS_PROGRAM_LABEL = 1003,
    IDC_KS_PROGRAM = 1004,
    IDC_KS_PROGRAM_SPIN = 1005,
    IDC_KS_GRID_LABEL = 1006,
    IDC_KS_ROWS_LABEL = 1007,
    IDC_KS_ROWS = 1008,
    IDC_KS_ROWS_SPIN = 1009,
    IDC_KS_COLS_LABEL = 1010,
    IDC_KS_COLS = 1011,
    IDC_KS_COLS_SPIN = 1012,
    IDC_KS_LOW_NOTE_LABEL = 1013,
    IDC_KS_LOW_NOTE = 1014,
    IDC_KS_LOW_NOTE_SPIN = 1015,
    IDC_KS_HIGH_NOTE_LABEL = 1016,
    IDC_KS_HIGH_NOTE = 1017,
    IDC_KS_HIGH_NOTE_SPIN = 1018,
    IDC_KS_LOW_VEL_LABEL = 1019,
    IDC_KS_LOW_VEL = 1020,
    IDC_KS_LOW_VEL_SPIN = 1021,
    IDC_KS_HIGH_VEL_LABEL = 1022,
    IDC_KS_HIGH_VEL = 1023,
    IDC_KS_HIGH_VEL_SPIN = 1024,
    IDC_KS_BEND = 1025,
    IDC_KS_BEND_LOW = 1026,
    IDC_KS_BEND_LOW_SPIN = 1027,
    IDC_KS_BEND_TILDE = 1028,
    IDC_KS_BEND_HIGH = 1029,
    IDC_KS_BEND_HIGH_SPIN = 1030,
    IDC_KS_EXPRESSION = 1031,
    IDC_KS_PORTAMENTO = 1032,
    IDC_KS_PORTAMENTO_VALUE = 1033,
    IDC_KS_PORTAMENTO_SPIN = 1034,
    IDC_KS_REVERB = 1035,
    IDC_KS_REVERB_VALUE = 1036,
    IDC_KS_REVERB_SPIN = 1037,
    IDC_KS_RELEASE_LABEL = 1038,
    IDC_KS_RELEASE = 1039,
    IDC_KS_RELEASE_SPIN = 1040,
    IDC_KS_BEND_SENS = 1041,
    IDC_KS_BEND_SENS_VALUE = 1043,
    IDC_KS_BEND_SENS_SPIN = 1044,
    IDC_KS_BANK_MSB_LABEL = 1045,
    IDC_KS_BANK_MSB = 1046,
    IDC_KS_BANK_MSB_SPIN = 1047,
    IDC_KS_BANK_LSB_LABEL = 1048,
    IDC_KS_BANK_LSB = 1049,
    IDC_KS_BANK_LSB_SPIN = 1050,
    IDC_KS_CHORUS = 1051,
    IDC_KS_CHORUS_VALUE = 1052,
    IDC_KS_CHORUS_SPIN = 1053,
    IDC_KS_PAN = 1054,
    IDC_KS_PAN_VALUE = 1055,
    IDC_KS_PAN_SPIN = 1056,
    IDC_KS_AUDITION = 1059,
    IDC_KS_TILE_COLOUR = 1061,
    IDC_KS_TILE_SWATCH = 1062,
    IDC_KS_BACK_COLOUR = 1063,
    IDC_KS_BACK_SWATCH = 1064,
    IDC_KS_ORDER_1 = 1065, // radio buttons: 1065, 1066, then 1070 .. 1083 for orders 3 .. 16
    IDC_KS_ORDER_2 = 1066,
    IDC_KS_ORDER_3 = 1070,
    IDC_KS_ORDER_16 = 1083,
    IDC_KS_PICTURE_1 = 1084, // pictures: 1084, 1085, 1086, then 1090 .. 1102 for orders 4 .. 16
    IDC_KS_PICTURE_2 = 1085,
    IDC_KS_PICTURE_3 = 1086,
    IDC_KS_PICTURE_4 = 1090,
    IDC_KS_PICTURE_9 = 1095,
    IDC_KS_PICTURE_16 = 1102,
    IDC_KS_ORDER_GROUP = 1103,
    IDC_KS_MAP_VOLUME = 1104,
    IDC_KS_SLIDE = 1105,
};

// Hands the template of dialog 101 to the platform; later calls do nothing. 0 or -1.
int KeyboardSettingsRegisterTemplate();

// Runs the dialog for keyboard id, modal over owner. 1 when the keyboard may have changed (OK,
// 自動設定, the close box, or a dialog that could not start), 2 for ｷｬﾝｾﾙ.
int RunKeyboardSettings(Window owner, int32_t id);
// The keyboard the open dialog edits; 0 while none is open.
int32_t SettingsTarget();

// For the audition: the channel, program and bank MSB and LSB the open dialog shows, its number
// fields read back first (a disabled bank field still holds the keyboard's value). 0, or -1 when
// no dialog is open or an output is null.
int KeyboardSettingsSoundShown(uint32_t* channel, uint32_t* program, uint32_t* msb, uint32_t* lsb);

// Play mode's "設定": the dialog over the main window with the audition on play mode's port.
// Returns the dialog's result. Installed into play mode by InstallSettingsDialogForPlay.
int RunKeyboardSettingsFromPlay(Window mainWindow, int32_t id, MidiPort port);
void InstallSettingsDialogForPlay();

// Tests only: back to the state of a new process.
void KeyboardSettingsReset();
