// The MPE dialog (dialog 104, "MPE設定"; its template is data in resources/dialog_templates.inc,
// handed to the platform with the start menu's): modal over the main window, it chooses whether
// play mode plays with polyphonic expression (MPE), the number of member channels of the lower
// zone and their pitch bend range, what drives CC 74 in MPE mode, and the controller the pen's
// tilt drives in channel mode. It stores the choices through AppSettingsSetMpe, so the settings
// file keeps them; it sends nothing to a device.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum : int32_t { MPE_DIALOG = 104 };

// Control ids of the dialog; ID_OK is "設定変更" and ID_CANCEL "ｷｬﾝｾﾙ".
enum MpeDialogControl : int32_t {
    IDC_MPE_ENABLE = 1130,          // check box "MPEで演奏する..."
    IDC_MPE_ZONE = 1131,            // group box of the zone's choices
    IDC_MPE_MEMBERS_LABEL = 1132,   // "メンバーチャンネル数"
    IDC_MPE_MEMBERS = 1133,         // number of member channels, 1..15
    IDC_MPE_MEMBERS_ARROWS = 1134,  // its up-down
    IDC_MPE_CHANNELS = 1135,        // the member channels it gives, "チャンネル2～16"
    IDC_MPE_BEND_LABEL = 1136,      // "ピッチベンド幅(半音)"
    IDC_MPE_BEND = 1137,            // member channels' pitch bend range, semitones 1..96
    IDC_MPE_BEND_ARROWS = 1138,     // its up-down
    IDC_MPE_TIMBRE_LABEL = 1139,    // "CC74(音色)"
    IDC_MPE_TIMBRE_POSITION = 1140, // radio: CC 74 from the position across the cell
    IDC_MPE_TIMBRE_TILT = 1141,     // radio: CC 74 from the pen's tilt
    IDC_MPE_CHANNEL_MODE = 1142,    // group box of channel mode's choice
    IDC_MPE_TILT_SEND = 1143,       // check box: tilt drives a controller in channel mode
    IDC_MPE_TILT_CONTROLLER = 1144, // that controller, 0..119
    IDC_MPE_TILT_ARROWS = 1145,     // its up-down
};

// Runs the dialog. 1 when "設定変更" (or Enter) stored choices that differ from those in force,
// so that play mode opens its port again with the new zone; 2 when it was cancelled (ｷｬﾝｾﾙ,
// Escape, the close box), confirmed without a change, or could not start. Nothing is stored
// unless 1.
int MpeDialog(Window owner);
