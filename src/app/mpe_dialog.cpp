// The MPE dialog (module "main").
#include "app/mpe_dialog.h"

#include <cstdio>

#include "app/app_settings.h"
#include "app/start_menu.h"
#include "platform/dialog.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "system/system_state.h"
#include "util/common_dialogs.h"
#include "util/debug_out.h"
#include "util/dialog_tables.h"

namespace {

// The controller a tilt that drives none offers when the user switches it on: the modulation
// wheel, which every sound module answers.
constexpr int32_t kTiltControllerOffered = 1;
constexpr int32_t kTiltControllerLast = 119; // 120..127 are channel mode messages

enum SpinRow { ROW_MEMBERS, ROW_BEND, ROW_TILT };

// Rows stay enabled: a field of the other mode is greyed but read back, so a value typed before
// the mode was switched is kept.
SpinItem spins[] = {
    {1, nullptr, IDC_MPE_MEMBERS, nullptr, IDC_MPE_MEMBERS_ARROWS, 0, 0, MPE_MEMBERS_MIN,
     MPE_MEMBERS_MAX},
    {1, nullptr, IDC_MPE_BEND, nullptr, IDC_MPE_BEND_ARROWS, 0, 0, MPE_BEND_MIN, MPE_BEND_MAX},
    {1, nullptr, IDC_MPE_TILT_CONTROLLER, nullptr, IDC_MPE_TILT_ARROWS, 0, 0, 0,
     kTiltControllerLast},
    {0, nullptr, 0, nullptr, 0, 0, 0, 0, 0},
};

RadioItem timbreGroup[] = {
    {1, MPE_TIMBRE_POSITION, 0, IDC_MPE_TIMBRE_POSITION, nullptr},
    {1, MPE_TIMBRE_TILT, 0, IDC_MPE_TIMBRE_TILT, nullptr},
    {0, 0, 0, 0, nullptr},
};

// Shows the member channels the count gives: manager channel 1, members 2 .. count + 1.
void ShowChannels(Window dialog, int32_t count) {
    char text[64];
    if (count == 1) {
        std::snprintf(text, sizeof text, "%s", TextTranslate("チャンネル2"));
    } else {
        std::snprintf(text, sizeof text, TextTranslate("チャンネル2～%d"), (int)(count + 1));
    }
    DialogSetItemText(dialog, IDC_MPE_CHANNELS, text);
}

// The zone's controls are enabled in MPE mode, channel mode's in channel mode; the tilt's
// controller only while tilt drives one.
void ApplyModeRule(Window dialog) {
    const int mpe = DialogIsButtonChecked(dialog, IDC_MPE_ENABLE) == 1;
    static const int32_t kZone[] = {
        IDC_MPE_ZONE,         IDC_MPE_MEMBERS_LABEL,   IDC_MPE_MEMBERS,
        IDC_MPE_CHANNELS,     IDC_MPE_BEND_LABEL,      IDC_MPE_BEND,
        IDC_MPE_TIMBRE_LABEL, IDC_MPE_TIMBRE_POSITION, IDC_MPE_TIMBRE_TILT};
    for (int32_t id : kZone)
        DialogEnableItem(dialog, id, mpe);
    DialogEnableItem(dialog, IDC_MPE_CHANNEL_MODE, !mpe);
    DialogEnableItem(dialog, IDC_MPE_TILT_SEND, !mpe);
    const int tilt = DialogIsButtonChecked(dialog, IDC_MPE_TILT_SEND) == 1;
    DialogEnableItem(dialog, IDC_MPE_TILT_CONTROLLER, !mpe && tilt);
}

// Shows the choices in force; -1 ends the dialog.
int Initialise(Window dialog, Window owner) {
    if (CentreOverWindow(owner, dialog) != 0)
        DebugOut(__LINE__, "main", "cannot centre the MPE dialog over its owner");
    MpeSettings now{};
    GetMpeSettings(&now);
    DialogCheckButton(dialog, IDC_MPE_ENABLE, now.enabled);
    DialogCheckButton(dialog, IDC_MPE_TILT_SEND, now.tiltController != TILT_CONTROLLER_NONE);
    spins[ROW_MEMBERS].value = now.memberCount;
    spins[ROW_BEND].value = now.bendRange;
    spins[ROW_TILT].value =
        now.tiltController != TILT_CONTROLLER_NONE ? now.tiltController : kTiltControllerOffered;
    if (SpinInit(dialog, spins) != 0 || RadioSelect(dialog, timbreGroup, now.timbreSource) != 0) {
        DebugOut(__LINE__, "main", "cannot show the MPE choices in the dialog");
        return -1;
    }
    ShowChannels(dialog, now.memberCount);
    ApplyModeRule(dialog);
    return 0;
}

// The choices the dialog shows.
MpeSettings Shown(Window dialog) {
    SpinReadAll(spins);
    MpeSettings shown{};
    shown.enabled = DialogIsButtonChecked(dialog, IDC_MPE_ENABLE) == 1;
    shown.memberCount = spins[ROW_MEMBERS].value;
    shown.bendRange = spins[ROW_BEND].value;
    int32_t row = RadioFindChecked(dialog, timbreGroup);
    shown.timbreSource = row >= 0 ? timbreGroup[row].value : MPE_TIMBRE_POSITION;
    shown.tiltController = DialogIsButtonChecked(dialog, IDC_MPE_TILT_SEND) == 1
                               ? spins[ROW_TILT].value
                               : TILT_CONTROLLER_NONE;
    return shown;
}

bool Same(const MpeSettings& a, const MpeSettings& b) {
    return a.enabled == b.enabled && a.memberCount == b.memberCount && a.bendRange == b.bendRange &&
           a.timbreSource == b.timbreSource && a.tiltController == b.tiltController;
}

// "設定変更": stores the shown choices when they differ from those in force. 1 stored, 2 not.
intptr_t Store(Window dialog) {
    MpeSettings now{};
    GetMpeSettings(&now);
    const MpeSettings shown = Shown(dialog);
    if (Same(shown, now)) return 2;
    if (AppSettingsSetMpe(&shown) != 0) {
        DebugOut(__LINE__, "main", "cannot store the MPE choices of the dialog");
        PromptShow(dialog, "設定保存に失敗しました", "エラー", PROMPT_OK, PROMPT_ICON_WARNING, 0);
        return 2;
    }
    return 1;
}

// A number field changed: the member channels shown follow the count.
void FieldChanged(Window dialog, int32_t id) {
    if (id != IDC_MPE_MEMBERS && id != IDC_MPE_MEMBERS_ARROWS) return;
    int32_t count = 0;
    if (SpinGetPosition(dialog, IDC_MPE_MEMBERS_ARROWS, &count) == 0) ShowChannels(dialog, count);
}

LResult MpeDialogProc(Window dialog, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (Initialise(dialog, (Window)lParam) != 0) DialogEnd(dialog, 2);
        return 1;
    case WM_COMMAND: {
        const int32_t id = CommandId(wParam);
        const uint32_t code = CommandCode(wParam);
        switch (id) {
        case IDC_MPE_ENABLE:
        case IDC_MPE_TILT_SEND:
            if (code == NOTIFY_CLICKED) ApplyModeRule(dialog);
            return 1;
        case ID_OK:
            DialogEnd(dialog, Store(dialog));
            return 1;
        case ID_CANCEL:
            DialogEnd(dialog, 2);
            return 1;
        default:
            if (code == NOTIFY_EDIT_CHANGE) FieldChanged(dialog, id);
            return 1;
        }
    }
    case WM_CLOSE:
        DialogEnd(dialog, 2);
        return 1;
    default:
        return 0;
    }
}

} // namespace

int MpeDialog(Window owner) {
    if (StartMenuRegisterTemplates() != 0) return 2;
    intptr_t result = DialogRun(MPE_DIALOG, owner, MpeDialogProc, (LParam)owner);
    return result == 1 ? 1 : 2;
}
