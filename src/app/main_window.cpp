// The main window and mode dispatcher (module "main").
#include "app/main_window.h"

#include <algorithm>
#include <cstring>

#include "app/app_settings.h"
#include "app/main_menu.h"
#include "app/start_menu.h"
#include "palet/layout_file.h"
#include "palet/palet.h"
#include "palet/samples.h"
#include "platform/file.h"
#include "platform/midi.h"
#include "platform/modal.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "play/play_mode.h"
#include "render/render.h"
#include "setting/keyboard_settings.h"
#include "setting/setting_mode.h"
#include "system/messages.h"
#include "system/system_state.h"
#include "tablet/tablet.h"
#include "util/debug_out.h"

const char* const kMainWindowTitle = "Sorvane";

namespace {

struct MainWindowState {
    int32_t currentMode; // AppMode in force
    Menu mainMenu;       // exists from the end of the start menu until the mode is cleared
    int32_t destroyed;   // the destroy message ran
    int32_t ending;      // the destroy message is posted: no sequence may start again
};

MainWindowState mainState{0, nullptr, 0, 0};

// The layout file of the command line, applied over the settings file's FILE and INST at
// start-up; empty when none was given.
char startFile[LAYOUT_PATH_SIZE] = "";
// The member count --mpe asked for, MPE_MEMBERS_NONE when it was not given.
int32_t startMpe = MPE_MEMBERS_NONE;
// The timing --timing asked for, -1 when it was not given.
int32_t startTiming = -1;
Window mainWindow = nullptr; // from its creation on, for MainWindowTerminate

const char* const kLossQuestion = "現在設定中の内容が消えてしまいますが宜しいですか?";

// Yes/No question with the question icon; returns 1 for Yes. Focus goes back to the window.
int AskYes(Window window, const char* text, const char* caption, int defaultButton) {
    int answer =
        PromptShow(window, text, caption, PROMPT_YES_NO, PROMPT_ICON_QUESTION, defaultButton);
    WindowSetFocus(window);
    return answer == ANSWER_YES;
}

// A save killed between naming its new file and renaming it over the target left that file
// beside the target. Those of the files the program knows, and of their kinds in their folders,
// go when it starts.
void RemoveSaveLeftovers() {
    char path[FILE_PATH_SIZE];
    if (AppSettingsPath(path, sizeof path, "Sorvane", "ini") == 0) FileRemoveLeftovers(path);
    if (GetLayoutPath(path, LAYOUT_PATH_SIZE) == 0) FileRemoveLeftovers(path);
}

// --mpe over the settings file's choice, for this run only.
void ApplyStartMpe() {
    if (startMpe == MPE_MEMBERS_NONE) return;
    MpeSettings settings{};
    GetMpeSettings(&settings);
    settings.enabled = 1;
    if (startMpe != MPE_MEMBERS_KEPT) settings.memberCount = startMpe;
    if (SetMpeSettings(&settings) != 0)
        DebugOut(__LINE__, "main", "cannot switch MPE mode on for the run");
}

// --timing over the settings file's choice, for this run only.
void ApplyStartTiming() {
    if (startTiming >= 0 && MidiOutSetTiming(startTiming) != MIDIOUT_OK)
        DebugOut(__LINE__, "main", "cannot set the run's timing of JACK ports");
}

// Window creation: screen size, pen, id pool, system state, background; then UM_STARTUP.
LResult Create(Window window) {
    mainWindow = window;
    mainState.mainMenu = nullptr;
    mainState.destroyed = 0;
    mainState.ending = 0;
    const ScreenSize screen = ScreenGetSize();
    if (WindowSetRect(window, 0, 0, screen.width, screen.height) != 0)
        DebugOut(__LINE__, "main", "cannot size the main window to the screen");
    int32_t maxPressure = 0;
    if (TabletOpen(window) != 0) maxPressure = (int32_t)TabletMaxPressure();
    IdPoolReset();
    SetScreenAndPressure(screen, maxPressure);
    InstallSettingsDialogForPlay();
    if (BuildBackground(window) != 0) {
        DebugOut(__LINE__, "main", "cannot build the background picture");
        WindowSend(window, WM_DESTROY, 0, 0);
        return 0;
    }
    WindowPost(window, UM_STARTUP, 0, 0);
    return 0;
}

// A layout file of the command line or of a later start: chosen in the start menu about to open,
// over what the settings file says; used once.
void ApplyStartFile() {
    if (startFile[0] == '\0') return;
    SetPlayModeIndex(INST_USER_FILE);
    SetLayoutPath(startFile, sizeof startFile);
    startFile[0] = '\0';
}

// Shows the start menu, then loads the layout or sample of the chosen mode and enters it.
void ShowStartMenu(Window window) {
    if (mainState.ending) return;
    ApplyStartFile();
    int32_t choice = StartMenuDialog(window);
    if (mainState.ending) return; // ended from outside while the menu was open
    if (choice == 2) {
        WindowSend(window, WM_DESTROY, 0, 0);
        return;
    }
    WindowSetFocus(window);
    mainState.currentMode = GetRequestedMode();
    if (MainMenu(window, &mainState.mainMenu, MENU_CREATE, 0, 0) != 0) {
        WindowSend(window, WM_DESTROY, 0, 0);
        return;
    }
    if (GetPlayModeIndex() == INST_USER_FILE) {
        char path[LAYOUT_PATH_SIZE];
        GetLayoutPath(path, sizeof path);
        if (path[0] != '\0') {
            WindowSend(window, UM_LOAD_SETTINGS, 0, 0);
            if (!LayoutLoadWaiting()) {
                // The load told why, or the user declined: an empty mode would only hide the
                // mistake. The start menu opens again with the path in its field.
                MainMenu(window, &mainState.mainMenu, MENU_DESTROY, 0, 0);
                mainState.currentMode = MODE_START_MENU;
                WindowInvalidate(window);
                WindowPost(window, UM_SHOW_START_MENU, 0, 0);
                return;
            }
            LayoutLoadFinish();
        }
    } else if (SampleLoadForMode() != 0) {
        DebugOut(__LINE__, "main", "cannot load the sample keyboards of the chosen play mode");
        WindowSend(window, UM_ABORT, 0, 0);
        return;
    }
    WindowPost(window, UM_ENTER_MODE, 0, 0);
}

// Leaves one mode and enters the other with the same keyboards; nothing plays meanwhile.
void ToggleMode(Window window) {
    ModalScope work;
    WindowSend(window, UM_LEAVE_MODE, 0, 0);
    if (mainState.currentMode == MODE_SETTING) {
        SetRequestedMode(MODE_PLAY);
        mainState.currentMode = MODE_PLAY;
    } else {
        SetRequestedMode(MODE_SETTING);
        mainState.currentMode = MODE_SETTING;
        WindowInvalidate(window);
    }
    WindowSend(window, UM_ENTER_MODE, 0, 0);
}

// The quit sequence of UM_QUIT and UM_ABORT, and the return to the start menu.
// Two failures can queue two sequences (a picture and the port while entering): once the end is
// posted, a later one has nothing left to do.
void QuitSequence(Window window, uint32_t message) {
    if (mainState.ending) return;
    ModalScope work;
    if (IsModified()) {
        if (message == UM_ABORT) {
            // No keeps the program as it is, as the question's answer asks nothing to be lost.
            if (!AskYes(window, "アプリケーションを終了させますが設定を保存しますか?", "確認", 0))
                return;
        } else if (!AskYes(window, kLossQuestion, "終了確認", 1)) {
            return;
        }
    } else if (message == UM_QUIT) {
        if (!AskYes(window, "終了しますが宜しいですか?", "終了確認", 0)) return;
    }
    SaveAppSettings();
    WindowSend(window, UM_CLEAR_MODE, 0, 0);
    if (mainState.mainMenu != nullptr) {
        MainMenu(window, &mainState.mainMenu, MENU_DESTROY, 0, 0);
        mainState.mainMenu = nullptr;
    }
    if (message == UM_BACK_TO_START_MENU) {
        ClearModified();
        mainState.currentMode = MODE_START_MENU;
        WindowInvalidate(window);
        WindowPost(window, UM_SHOW_START_MENU, 0, 0);
    } else {
        mainState.ending = 1;
        WindowPost(window, WM_DESTROY, 0, 0);
    }
}

// The destroy message: frees the background, closes the pen and ends the loop. Runs once.
void Destroy() {
    ModalScope work;
    if (!mainState.destroyed) {
        mainState.destroyed = 1;
        FreeBackground();
        TabletClose();
        QuitMessageLoop(0);
    }
}

// What a screen reader says of the main window: the program and its mode, and what the surface
// is for in that mode. 1 when filled.
LResult AccessText(uint32_t what, WindowAccessText* out) {
    if (out == nullptr || out->text == nullptr || out->size == 0) return 0;
    const char* text = nullptr;
    if (what == WINDOW_ACCESS_NAME) {
        text = mainState.currentMode == MODE_PLAY      ? "Sorvane 演奏モード"
               : mainState.currentMode == MODE_SETTING ? "Sorvane 設定モード"
                                                       : kMainWindowTitle;
    } else if (what == WINDOW_ACCESS_DESCRIPTION) {
        text = mainState.currentMode == MODE_PLAY
                   ? "演奏面: 鍵盤のセルにペン、マウスまたは指で触れると音が鳴ります。"
                     "メニューは右ボタン、メニューキーまたはShift+F10で開きます。"
               : mainState.currentMode == MODE_SETTING
                   ? "設定面: 背景をドラッグすると鍵盤ができ、鍵盤はドラッグで移動し、"
                     "端をドラッグすると大きさが変わります。"
                     "メニューは右ボタン、メニューキーまたはShift+F10で開きます。"
                   : "";
    }
    if (text == nullptr) return 0;
    text = TextTranslate(text);
    size_t n = std::min(std::strlen(text), out->size - 1);
    std::memcpy(out->text, text, n);
    out->text[n] = '\0';
    return 1;
}

} // namespace

// Offers the message to the current mode, then handles it here.
LResult MainWindowProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    ModeHandler handler = nullptr;
    if (mainState.currentMode == MODE_SETTING) handler = SettingModeHandler;
    if (mainState.currentMode == MODE_PLAY) handler = PlayModeHandler;
    if (handler != nullptr && handler(window, message, wParam, lParam) == 1) return 0;

    switch (message) {
    case WM_CREATE:
        return Create(window);
    case UM_STARTUP:
        LoadAppSettings();
        ApplyStartFile();
        ApplyStartMpe();
        ApplyStartTiming();
        RemoveSaveLeftovers();
        ShowStartMenu(window);
        return 0;
    case UM_SHOW_START_MENU:
        ShowStartMenu(window);
        return 0;
    case UM_TOGGLE_MODE:
        ToggleMode(window);
        return 0;
    case UM_QUIT:
    case UM_ABORT:
    case UM_BACK_TO_START_MENU:
        QuitSequence(window, message);
        return 0;
    case WM_DESTROY:
        Destroy();
        return 0;
    case WM_CLOSE:
        // Closed from outside (window manager, Alt+F4) in a mode: quit as Escape does, so the
        // port is silenced and closed and the settings file written; destroying the window
        // straight away would leave a held note sounding on the device.
        if (mainState.currentMode == MODE_START_MENU)
            return WindowDefaultProc(window, message, wParam, lParam);
        WindowSend(window, UM_QUIT, 0, 0);
        return 0;
    case WM_PAINT:
        PaintBackground(window);
        return 0;
    case WM_KEYDOWN:
        if ((uint32_t)wParam == VK_ESCAPE) WindowSend(window, UM_QUIT, 0, 0);
        return 0;
    case WM_COMMAND: {
        // A command may close the port or replace the layout: nothing plays meanwhile.
        ModalScope work;
        MainMenu(window, &mainState.mainMenu, MENU_COMMAND, wParam, lParam);
        return 0;
    }
    case WM_RBUTTONDOWN:
        MainMenu(window, &mainState.mainMenu, MENU_SHOW, 0, lParam);
        WindowSetFocus(window);
        return 0;
    case WM_RBUTTONUP:
        WindowSetFocus(window);
        return 0;
    case WM_CONTEXTMENU: {
        // The keys open the menu the right button opens, at the point they give.
        int32_t x = PointParamX(lParam), y = PointParamY(lParam);
        if (WindowScreenToClient(window, &x, &y) != 0) return 0;
        MainMenu(window, &mainState.mainMenu, MENU_SHOW, 0, MakePointParam(x, y));
        WindowSetFocus(window);
        return 0;
    }
    case WM_ACCESSTEXT:
        return AccessText((uint32_t)wParam, (WindowAccessText*)lParam);
    default:
        return WindowDefaultProc(window, message, wParam, lParam);
    }
}

Window MainWindowCreate() {
    Window window = WindowCreateMain(MainWindowProc, kMainWindowTitle);
    if (window == nullptr) DebugOut(__LINE__, "main", "cannot create the main window");
    return window;
}

int MainWindowRun() {
    Window window = MainWindowCreate();
    if (window == nullptr) return 0;
    int result = RunMessageLoop();
    // The loop ends on WM_DESTROY, which freed the mode's resources; the window's own record
    // and picture go with it here (a second WM_DESTROY finds nothing left to free).
    WindowDestroy(window);
    mainWindow = nullptr;
    return result;
}

int MainWindowSetStartFile(const char* path) {
    startFile[0] = '\0';
    if (path == nullptr || path[0] == '\0') return 0;
    size_t n = std::strlen(path);
    if (n >= sizeof startFile) {
        DebugOut(__LINE__, "main", "the layout file's path is too long");
        return -1;
    }
    std::memcpy(startFile, path, n + 1);
    return 0;
}

int MainWindowTakeFile(const char* path) {
    if (path == nullptr || path[0] == '\0' || mainState.ending || mainState.destroyed) return 0;
    if (std::strlen(path) >= sizeof startFile) {
        DebugOut(__LINE__, "main", "the handed layout file's path is too long");
        return 0;
    }
    if (StartMenuTakeFile(path) == 0) return 0;
    Window window = mainWindow;
    if (window == nullptr || mainState.currentMode == MODE_START_MENU || ModalDepth() > 0) return 1;
    // As "起動メニューへ": the loss question when the layout is modified, then the start menu.
    MainWindowSetStartFile(path);
    QuitSequence(window, UM_BACK_TO_START_MENU);
    if (mainState.currentMode != MODE_START_MENU) startFile[0] = '\0'; // declined: kept as it is
    return 0;
}

int MainWindowSetStartMpe(int32_t members) {
    if (members != MPE_MEMBERS_NONE && members != MPE_MEMBERS_KEPT &&
        (members < MPE_MEMBERS_MIN || members > MPE_MEMBERS_MAX)) {
        DebugOut(__LINE__, "main", "the run's count of MPE member channels is out of range");
        return -1;
    }
    startMpe = members;
    return 0;
}

int MainWindowSetStartTiming(int32_t timing) {
    if (timing != -1 && timing != MIDIOUT_TIMING_STEADY && timing != MIDIOUT_TIMING_SOONEST) {
        DebugOut(__LINE__, "main", "the run's timing of JACK ports is neither steady nor soonest");
        return -1;
    }
    startTiming = timing;
    return 0;
}

void MainWindowTerminate() {
    if (mainState.ending || mainState.destroyed) return;
    ModalScope work; // nothing plays any more
    Window window = mainWindow;
    if (mainState.currentMode != MODE_START_MENU && window != nullptr) {
        SaveAppSettings();
        WindowSend(window, UM_CLEAR_MODE, 0, 0);
        if (mainState.mainMenu != nullptr) {
            MainMenu(window, &mainState.mainMenu, MENU_DESTROY, 0, 0);
            mainState.mainMenu = nullptr;
        }
    }
    mainState.ending = 1;
    Destroy();
}

int32_t MainWindowMode() {
    return mainState.currentMode;
}
int32_t MainWindowDestroyed() {
    return mainState.destroyed;
}

void MainWindowReset() {
    if (mainState.mainMenu != nullptr) MainMenu(nullptr, &mainState.mainMenu, MENU_DESTROY, 0, 0);
    mainState = MainWindowState{0, nullptr, 0, 0};
    startFile[0] = '\0';
    startMpe = MPE_MEMBERS_NONE;
    startTiming = -1;
    mainWindow = nullptr;
}
