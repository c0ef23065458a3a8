// The main popup menu (module "main").
#include "app/main_menu.h"

#include "app/mpe_dialog.h"
#include "app/start_menu.h"
#include "palet/layout_file.h"
#include "platform/menu.h"
#include "platform/prompt.h"
#include "play/play_mode.h"
#include "system/messages.h"
#include "system/popup_menu.h"
#include "system/system_state.h"
#include "util/common_dialogs.h"
#include "util/debug_out.h"

namespace {

// The path "設定保存" chose, read by the mode's UM_SAVE_SETTINGS after this command returns. The
// menu is modal, so no second save can be asked for before the first one ran.
char saveAsPath[LAYOUT_PATH_SIZE];

// Builds the items in menu order; "上書き保存" starts grey.
int Create(Menu* menu) {
    Menu m = PopupMenuBuild(POPUP_MAIN, nullptr, 0,
                            GetRequestedMode() == MODE_PLAY ? kToSettingMode : kToPlayMode);
    if (m == nullptr) {
        DebugOut(__LINE__, "main", "cannot create the main popup menu");
        return -1;
    }
    *menu = m;
    return 0;
}

// Refreshes the dynamic items and tracks the menu at the client point.
int Show(Window window, Menu menu, LParam point) {
    int32_t x = PointParamX(point);
    int32_t y = PointParamY(point);
    if (WindowClientToScreen(window, &x, &y) != 0)
        DebugOut(__LINE__, "main", "cannot turn the main menu's position into screen coordinates");
    PopupItemOffer(menu, MAIN_MENU_OVERWRITE, LayoutOverwriteOffered());
    if (MenuSetText(menu, MAIN_MENU_RECORD, IsRecording() ? kRecordStop : kRecordStart) != 0) {
        DebugOut(__LINE__, "main", "cannot change the recording item of the main menu");
    }
    // Recording exists only in play mode.
    PopupItemOffer(menu, MAIN_MENU_RECORD, GetRequestedMode() != MODE_SETTING);
    if (MenuTrack(menu, window, x, y, 1) < 0)
        DebugOut(__LINE__, "main", "cannot show the main popup menu");
    return 0;
}

// "設定読出し": the current mode restarts with the file's keyboards.
void OpenLayout(Window window) {
    if (IsModified() &&
        PromptShow(window, "現在設定中の内容が消えてしまいますが宜しいですか?", "終了確認",
                   PROMPT_YES_NO, PROMPT_ICON_QUESTION, 1) != ANSWER_YES) {
        WindowSetFocus(window);
        return;
    }
    char path[LAYOUT_PATH_SIZE];
    if (OpenFileDialog(window, path, sizeof path, "ファイルを開く", "plt", "PALET files") == 0) {
        // The mode reads the file into a table of its own, asking and telling by itself. Only a
        // file read whole clears the mode: a refused one leaves the layout on the screen, its
        // windows, its file and its modified mark as they were.
        WindowSend(window, UM_LOAD_SETTINGS, 0, (LParam)path);
        if (LayoutLoadWaiting()) {
            SetLayoutPath(path, sizeof path);
            WindowSend(window, UM_CLEAR_MODE, 0, 0);
            LayoutLoadFinish();
            WindowPost(window, UM_ENTER_MODE, 0, 0);
        }
    }
    WindowSetFocus(window);
}

// Carries out one item.
int Command(Window window, Menu menu, WParam value) {
    switch ((int32_t)((uint32_t)value & 0xFFFF)) {
    case MAIN_MENU_SOUND:
        if (SoundSourceDialog(window) == 1) {
            WindowSend(window, UM_CLOSE_MIDI, 0, 0);
            WindowPost(window, UM_OPEN_MIDI, 0, 0);
        }
        WindowSetFocus(window);
        break;
    case MAIN_MENU_MPE:
        // Changed choices reach the device as the sound settings do: play mode closes its port
        // (ending the old zone) and opens it again with the new one; a running take goes on.
        if (MpeDialog(window) == 1) {
            WindowSend(window, UM_CLOSE_MIDI, 0, 0);
            WindowPost(window, UM_OPEN_MIDI, 0, 0);
        }
        WindowSetFocus(window);
        break;
    case MAIN_MENU_SAVE_AS: {
        // FILE takes the new name only once the mode saved to it.
        int chosen = SaveFileDialog(window, saveAsPath, sizeof saveAsPath, "ファイルに保存", "plt",
                                    "PALET files");
        if (chosen == 0) {
            WindowPost(window, UM_SAVE_SETTINGS, 0, (LParam)saveAsPath);
        } else if (chosen == FILE_PATH_TOO_LONG) {
            PromptShow(window, kLayoutSaveFailed, kLayoutSaveFailedCaption, PROMPT_OK,
                       PROMPT_ICON_WARNING, 0);
        }
        WindowSetFocus(window);
        break;
    }
    case MAIN_MENU_OVERWRITE:
        WindowPost(window, UM_SAVE_SETTINGS, 0, 0);
        break;
    case MAIN_MENU_OPEN:
        OpenLayout(window);
        break;
    case MAIN_MENU_MODE:
        // The text always names the mode the next toggle leads to.
        if (menu != nullptr &&
            MenuSetText(menu, MAIN_MENU_MODE,
                        GetRequestedMode() == MODE_PLAY ? kToPlayMode : kToSettingMode) != 0) {
            DebugOut(__LINE__, "main", "cannot change the mode item of the main menu");
        }
        WindowPost(window, UM_TOGGLE_MODE, 0, 0);
        break;
    case MAIN_MENU_QUIT:
        WindowPost(window, UM_QUIT, 0, 0);
        break;
    case MAIN_MENU_RECORD:
        WindowPost(window, WM_COMMAND, MAIN_MENU_RECORD_FORWARD, 0);
        break;
    case MAIN_MENU_START_MENU:
        WindowPost(window, UM_BACK_TO_START_MENU, 0, 0);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

// The main popup menu's operations.
int MainMenu(Window window, Menu* menu, uint32_t operation, WParam value, LParam extra) {
    if (menu == nullptr) return -1;
    switch (operation) {
    case MENU_CREATE:
        return Create(menu);
    case MENU_SHOW:
        // Showing without a menu does nothing, whereas Command accepts a null handle and skips
        // only the label change.
        if (*menu == nullptr) return 0;
        return Show(window, *menu, extra);
    case MENU_COMMAND:
        return Command(window, *menu, value);
    case MENU_DESTROY:
        if (*menu != nullptr) {
            // The handle is cleared even when destroying fails, so a repeated MENU_DESTROY does
            // nothing.
            if (MenuDestroy(*menu) != 0)
                DebugOut(__LINE__, "main", "cannot destroy the main popup menu");
            *menu = nullptr;
        }
        return 0;
    default:
        return 0;
    }
}
