// The start menu and the sound-source dialog (module "main").
#include "app/start_menu.h"

#include <cstdlib>
#include <cstring>

#include "midi/midi_port.h"
#include "platform/dialog.h"
#include "platform/prompt.h"
#include "system/messages.h"
#include "system/system_state.h"
#include "util/common_dialogs.h"
#include "util/debug_out.h"
#include "util/dialog_tables.h"

// The templates of dialogs 102 and 103, as data.
#include "resources/dialog_templates.inc"

namespace {

RadioItem sourceGroup[] = {
    {1, SRC_GM, 0, IDC_SOURCE_GM, nullptr},           {1, SRC_GS, 0, IDC_SOURCE_GS, nullptr},
    {1, SRC_XG, 0, IDC_SOURCE_XG, nullptr},           {1, SRC_GM2, 0, IDC_SOURCE_GM2, nullptr},
    {1, SRC_UNKNOWN, 0, IDC_SOURCE_UNKNOWN, nullptr}, {0, 0, 0, 0, nullptr},
};

ComboItem playModeItems[] = {
    {1, 0, 1, "ユーザ設定タブレットモード"},
    {0, 1, 2, "サンプル1-ピアノ[筆圧使用]"},
    {0, 2, 3, "サンプル2-ピアノ"},
    {0, 3, 4, "サンプル3-トランペット"},
    {0, 4, 5, "サンプル4[筆圧使用]"},
    {0, 5, 6, "サンプル5"},
    {0, 6, 7, "サンプル6"},
    {0, 7, 8, "サンプル7[筆圧使用]"},
    {0, 8, 9, "サンプル8-ギター[筆圧使用]"},
    {0, 9, 10, "サンプル9-ドラム[筆圧使用]"},
    {0, 0, 0, nullptr},
};

// The dialog that runs now (the two are modal, so only one at a time).
struct OpenDialog {
    int kind;               // START_MENU_DIALOG or SOUND_SOURCE_DIALOG
    char** deviceList;      // from MidiListDevices
    ComboItem* deviceItems; // count + 1 entries, the last with a null text
    ComboBinding bindings[3];
    int32_t userLayout; // the user-layout item is selected (start menu)
    Window dialog;      // from its initialisation to its end
};

OpenDialog current{};

// Frees the device items and the device list.
void FreeLists() {
    free(current.deviceItems);
    current.deviceItems = nullptr;
    if (current.deviceList != nullptr) MidiFreeDeviceList(&current.deviceList);
    for (ComboBinding& binding : current.bindings)
        binding = ComboBinding{};
}

// Builds the device items and selects the one named DEV (the first of equal names), else item 0.
int BuildDeviceItems() {
    int count = MidiListDevices(&current.deviceList);
    if (count < 0) return -1;
    int32_t id = 0;
    char name[DEVICE_NAME_SIZE];
    GetMidiDevice(&id, name, sizeof name);
    name[DEVICE_NAME_SIZE - 1] = '\0';
    current.deviceItems = (ComboItem*)calloc((size_t)count + 1, sizeof(ComboItem));
    if (current.deviceItems == nullptr) return -1;
    for (int i = 0; i < count; i++) {
        current.deviceItems[i].position = i;
        current.deviceItems[i].value = i;
        current.deviceItems[i].text = current.deviceList[i];
    }
    if (count > 0) current.deviceItems[0].selected = 1;
    // The first device of that exact name, else the one a settings file of an earlier version
    // named without the system ("JACK: ") that the list puts before a port's name now.
    int found = MidiOutFind(name);
    if (found > 0 && found < count) {
        current.deviceItems[0].selected = 0;
        current.deviceItems[found].selected = 1;
    }
    return 0;
}

// Inserts every binding's items and selects the marked one; disables disabled bindings.
int FillCombos(Window dialog) {
    for (ComboBinding* b = current.bindings; b->items != nullptr; b++) {
        b->window = DialogGetItem(dialog, b->controlId);
        if (b->window == nullptr) return -1;
        for (ComboItem* item = b->items; item->text != nullptr; item++) {
            if (ComboInsert(dialog, b->controlId, item->position, item->text) < 0) return -1;
            if (item->selected && ComboSetSelection(dialog, b->controlId, item->position) != 0) {
                return -1;
            }
        }
        if (!b->enabled) DialogEnableItem(dialog, b->controlId, 0);
    }
    return 0;
}

// Marks each binding's item at the combobox's selection; -1 when a combobox has none.
int ReadCombos(Window dialog) {
    for (ComboBinding* b = current.bindings; b->items != nullptr; b++) {
        int32_t position = ComboGetSelection(dialog, b->controlId);
        int found = 0;
        for (ComboItem* item = b->items; item->text != nullptr; item++) {
            item->selected = position >= 0 && item->position == position;
            if (item->selected) found = 1;
        }
        if (!found) return -1;
    }
    return 0;
}

// The selected entry of a list, or null.
const ComboItem* Selected(const ComboItem* items) {
    if (items == nullptr) return nullptr;
    for (const ComboItem* item = items; item->text != nullptr; item++) {
        if (item->selected) return item;
    }
    return nullptr;
}

// The file controls and "鍵盤作成" are enabled exactly while the user layout is selected.
void ApplyUserLayoutRule(Window dialog, int32_t userLayout) {
    static const int32_t kIds[] = {IDC_FILE_LABEL, IDC_FILE_PATH, IDC_FILE_BROWSE, IDC_START_EDIT};
    for (int32_t id : kIds)
        DialogEnableItem(dialog, id, userLayout);
    current.userLayout = userLayout;
}

// 1 when the play-mode combobox shows the user-layout entry.
int32_t UserLayoutShown(Window dialog) {
    int32_t position = ComboGetSelection(dialog, IDC_PLAY_MODE);
    for (const ComboItem* item = playModeItems; item->text != nullptr; item++) {
        if (item->position == position) return item->value == INST_USER_FILE;
    }
    return 0;
}

// Sets up either dialog; -1 ends it with 2.
int Initialise(Window dialog, Window owner) {
    if (CentreOverWindow(owner, dialog) != 0)
        DebugOut(__LINE__, "main", "cannot centre the dialog over its owner");
    DialogCheckButton(dialog, IDC_NO_RESET, TestFlags(NO_RESET) ? 1 : 0);
    DialogCheckButton(dialog, IDC_MOUSE_PLAY, TestFlags(MOUSE_PLAY) ? 1 : 0);
    if (GetMaxPressure() == 1) DialogEnableItem(dialog, IDC_MOUSE_PLAY, 0);
    uint32_t source = GetSoundSource();
    if (source == 0) source = SRC_GM;
    if (RadioSelect(dialog, sourceGroup, (int32_t)source) != 0) {
        DebugOut(__LINE__, "main", "cannot mark the chosen sound source in the dialog");
        return -1;
    }
    if (BuildDeviceItems() != 0) {
        DebugOut(__LINE__, "main", "cannot list the MIDI output devices for the dialog");
        return -1;
    }
    current.bindings[0] = ComboBinding{1, nullptr, IDC_DEVICE, current.deviceItems};
    if (current.kind == START_MENU_DIALOG) {
        uint32_t inst = GetPlayModeIndex();
        for (ComboItem* item = playModeItems; item->text != nullptr; item++) {
            if ((uint32_t)item->value != inst) continue;
            for (ComboItem* other = playModeItems; other->text != nullptr; other++) {
                other->selected = 0;
            }
            item->selected = 1;
            break;
        }
        current.bindings[1] = ComboBinding{1, nullptr, IDC_PLAY_MODE, playModeItems};
    }
    if (FillCombos(dialog) != 0) {
        DebugOut(__LINE__, "main", "cannot fill the dialog's drop-down lists");
        return -1;
    }
    if (current.kind == START_MENU_DIALOG) {
        char path[LAYOUT_PATH_SIZE];
        GetLayoutPath(path, sizeof path);
        if (DialogSetItemText(dialog, IDC_FILE_PATH, path) != 0) {
            DebugOut(__LINE__, "main", "cannot show the layout file path in the dialog");
            return -1;
        }
        ApplyUserLayoutRule(dialog, UserLayoutShown(dialog));
    }
    return 0;
}

// Stores the dialog's choices into SystemState; a failed store is reported and then treated as
// a success.
void StoreChoices(Window dialog) {
    if (DialogIsButtonChecked(dialog, IDC_NO_RESET) == 1) {
        SetFlags(NO_RESET);
    } else {
        ClearFlags(NO_RESET);
    }
    if (GetMaxPressure() != 1) {
        if (DialogIsButtonChecked(dialog, IDC_MOUSE_PLAY) == 1) {
            SetFlags(MOUSE_PLAY);
        } else {
            ClearFlags(MOUSE_PLAY);
        }
    }
    int checked = RadioFindChecked(dialog, sourceGroup);
    if (checked >= 0) SetSoundSource((uint32_t)sourceGroup[checked].value);
    const ComboItem* device = nullptr;
    if (ReadCombos(dialog) != 0 || (device = Selected(current.deviceItems)) == nullptr) {
        PromptShow(dialog, "設定保存に失敗しました", "エラー", PROMPT_OK, PROMPT_ICON_WARNING, 0);
        return;
    }
    SetMidiDevice(device->value, device->text, strlen(device->text) + 1);
    if (current.kind != START_MENU_DIALOG) return;
    const ComboItem* mode = Selected(playModeItems);
    if (mode == nullptr) return;
    SetPlayModeIndex((uint32_t)mode->value);
    if (mode->value == INST_USER_FILE) {
        // Room for the longest path and one more UTF-8 character: a text that reaches
        // LAYOUT_PATH_SIZE bytes here did not fit, and cut it would name another file.
        char path[LAYOUT_PATH_SIZE + 4] = {0};
        if (DialogGetItemText(dialog, IDC_FILE_PATH, path, sizeof path) < 0 ||
            strlen(path) >= LAYOUT_PATH_SIZE) {
            DebugOut(__LINE__, "main",
                     "cannot read the layout file path from the dialog, or it is too long");
            path[0] = '\0';
        }
        SetLayoutPath(path, strlen(path) + 1);
    }
}

// Ends the dialog, freeing its lists.
void Finish(Window dialog, intptr_t result) {
    FreeLists();
    current.dialog = nullptr;
    DialogEnd(dialog, result);
}

// Dialog procedure of the start menu.
LResult StartMenuProc(Window dialog, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_INITDIALOG:
        current.dialog = dialog;
        if (Initialise(dialog, (Window)lParam) != 0) Finish(dialog, 2);
        return 1;
    case WM_COMMAND: {
        int32_t id = CommandId(wParam);
        uint32_t code = CommandCode(wParam);
        switch (id) {
        case IDC_DEVICE:
        case IDC_PLAY_MODE:
            if (code == NOTIFY_SELCHANGE) {
                int32_t shown = UserLayoutShown(dialog);
                if (shown != current.userLayout) ApplyUserLayoutRule(dialog, shown);
            }
            return 1;
        case IDC_FILE_BROWSE: {
            char path[LAYOUT_PATH_SIZE];
            if (OpenFileDialog(dialog, path, sizeof path, "ファイルを開く", "plt", "PALET files") ==
                0) {
                DialogSetItemText(dialog, IDC_FILE_PATH, path);
            }
            return 1;
        }
        case IDC_START_PLAY: {
            StoreChoices(dialog);
            char path[LAYOUT_PATH_SIZE];
            GetLayoutPath(path, sizeof path);
            if (GetPlayModeIndex() == INST_USER_FILE && path[0] == '\0') {
                PromptShow(dialog, "演奏する鍵盤の設定ファイルが指定されていません。", "警告",
                           PROMPT_OK, PROMPT_ICON_WARNING, 0);
                return 1;
            }
            SetRequestedMode(MODE_PLAY);
            WindowPost(dialog, UM_START_MENU_CLOSED, 0, 0);
            return 1;
        }
        case IDC_START_EDIT:
            StoreChoices(dialog);
            SetRequestedMode(MODE_SETTING);
            WindowPost(dialog, UM_START_MENU_CLOSED, 0, 0);
            return 1;
        case ID_CANCEL:
            WindowPost(dialog, WM_CLOSE, 0, 0);
            return 1;
        default:
            return 0;
        }
    }
    case WM_CLOSE:
        Finish(dialog, 2);
        return 1;
    case UM_START_MENU_CLOSED:
        Finish(dialog, 1);
        return 1;
    default:
        return 0;
    }
}

// Dialog procedure of the sound-source dialog.
LResult SoundSourceProc(Window dialog, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (Initialise(dialog, (Window)lParam) != 0) Finish(dialog, 2);
        return 1;
    case WM_COMMAND:
        switch (CommandId(wParam)) {
        case ID_OK:
            StoreChoices(dialog);
            WindowPost(dialog, UM_START_MENU_CLOSED, 0, 0);
            return 1;
        case ID_CANCEL:
            Finish(dialog, 2);
            return 1;
        default:
            return 0;
        }
    case WM_CLOSE:
        Finish(dialog, 2);
        return 1;
    case UM_START_MENU_CLOSED:
        Finish(dialog, 1);
        return 1;
    default:
        return 0;
    }
}

// Runs one of the two dialogs; a dialog that cannot run counts as 2.
int RunDialog(int kind, Window owner, DialogProc proc) {
    if (StartMenuRegisterTemplates() != 0) return 2;
    FreeLists();
    current.kind = kind;
    current.userLayout = -1;
    intptr_t result = DialogRun(kind, owner, proc, (LParam)owner);
    FreeLists();
    current.dialog = nullptr;
    if (result != 1) return 2;
    return 1;
}

} // namespace

int StartMenuRegisterTemplates() {
    static int registered = 0;
    if (registered) return 0;
    for (const DialogTemplate& dialogTemplate : kStartMenuTemplates) {
        if (DialogRegisterTemplate(&dialogTemplate) != 0) {
            DebugOut(__LINE__, "main", "cannot register the start menu's dialog templates");
            return -1;
        }
    }
    registered = 1;
    return 0;
}

int StartMenuDialog(Window owner) {
    return RunDialog(START_MENU_DIALOG, owner, StartMenuProc);
}

int SoundSourceDialog(Window owner) {
    return RunDialog(SOUND_SOURCE_DIALOG, owner, SoundSourceProc);
}

int StartMenuTakeFile(const char* path) {
    if (path == nullptr || current.kind != START_MENU_DIALOG || current.dialog == nullptr)
        return -1;
    if (std::strlen(path) >= LAYOUT_PATH_SIZE) return -1;
    Window dialog = current.dialog;
    int32_t position = -1;
    for (const ComboItem* item = playModeItems; item->text != nullptr; item++) {
        if (item->value == INST_USER_FILE) position = item->position;
    }
    if (position < 0 || ComboSetSelection(dialog, IDC_PLAY_MODE, position) != 0 ||
        DialogSetItemText(dialog, IDC_FILE_PATH, path) != 0) {
        DebugOut(__LINE__, "main", "cannot put the handed layout file into the start menu");
        return -1;
    }
    ApplyUserLayoutRule(dialog, 1);
    return 0;
}

void StartMenuReset() {
    for (ComboItem* item = playModeItems; item->text != nullptr; item++) {
        item->selected = item->position == 0;
    }
    for (RadioItem* r = sourceGroup; r->controlId != 0; r++) {
        r->enabled = 1;
        r->checked = 0;
        r->window = nullptr;
    }
}
