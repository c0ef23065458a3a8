// The play mode controller (module "play").
#include "play/play_mode.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "midi/channel.h"
#include "midi/mpe.h"
#include "midi/recorder.h"
#include "midi/smf_writer.h"
#include "palet/layout_file.h"
#include "palet/palet.h"
#include "platform/menu.h"
#include "platform/modal.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "play/play_engine.h"
#include "render/render.h"
#include "system/messages.h"
#include "system/popup_menu.h"
#include "system/system_state.h"
#include "tablet/tablet.h"
#include "util/common_dialogs.h"
#include "util/debug_out.h"

namespace {

struct PlayModeState {
    MidiPort playPort;      // open while play mode is entered
    Menu playMenu;          // exists while play mode is entered
    int32_t menuKeyboard;   // keyboard the play menu was last opened on
    int32_t cursorKeyboard; // keyboard under the last input point, 0 for none
    int16_t cursorX;        // last input point, main-window pixels
    int16_t cursorY;
    int32_t armed;                     // play input is wanted: set while the mode is entered
    int32_t playInputEnabled;          // the gate: armed, and no modal work runs
    uint32_t opening;                  // serial of the open port's opening, 0 when none is open
    int32_t keepTake;                  // a restart leaves the mode: the take runs on through it
    int32_t fullTold;                  // the user was told that the take's block is full
    PlaySettingsRunner settingsRunner; // runs the keyboard settings dialog; null: "設定" grey
};

PlayModeState play{};

// Serial of the last opening of the play port (never 0 for an opening). It lives outside the
// state above, so news of a port from before a reset never matches a later one.
uint32_t openingCounter;
// Where the lost handler posts; it runs on the device layer's thread and reads nothing else.
std::atomic<Window> lostWindow{nullptr};

// The gate follows the wish for input and the modal work running.
void RefreshGate() {
    play.playInputEnabled = play.armed && ModalDepth() == 0 ? 1 : 0;
}

// While the gate is closed no sample reaches the engine, so none could end a held note: the
// lift or release that ends it is taken by the modal work. End it as the gate closes.
void ModalChanged(int busy, void*) {
    if (busy) EndHeldNote(play.playPort);
    RefreshGate();
}

// Play input is wanted again (entering, a press).
void Arm() {
    play.armed = 1;
    RefreshGate();
}

// Play input is not wanted until the mode opens it again or the next press: the mode is left,
// the port closed, a menu was left without a choice, a load failed.
void Disarm() {
    play.armed = 0;
    RefreshGate();
    EndHeldNote(play.playPort);
}

const char* const kOpenFailed = "MIDIデバイスのオープンに失敗しました。他のアプリケーションを終了"
                                "させ、再度立ち上げなおしてみてください。";
// The built-in synthesizer found no sound output to play through: what it tried, and what to
// start or install. Closing other applications frees none of them.
const char* const kNoAudioOutput =
    "MIDIデバイスのオープンに失敗しました。内蔵シンセサイザーの音声出力を開けませんでした"
    "(JACK、PulseAudio、ALSAの順に試しました)。JACKサーバーかPulseAudioを起動するか、"
    "PulseAudio(PipeWireではpipewire-pulse)をインストールしてから、再度演奏開始してみてください。";

// The recorder stops capturing on its own when the block is full, inside the per-message path,
// where nothing may be shown. Checked after every sample and release (two flag reads); the user
// is told once per take, from the queue.
void WatchTake(Window window) {
    if (!RecorderIsFull()) {
        play.fullTold = 0;
        return;
    }
    if (play.fullTold) return;
    play.fullTold = 1;
    WindowPost(window, UM_RECORD_FULL, 0, 0);
}

// UM_RECORD_FULL: the take is kept whole; it is saved when the user ends it.
void TellTakeFull(Window window) {
    if (!IsRecording() || !RecorderIsFull()) return; // ended before the news came
    PromptWarn(
        window,
        "録音バッファが一杯になったため録音を停止しました。保存するには録音を終了してください。",
        "録音停止");
}

enum { SAVE_PATH_SIZE = 260 };

// Saves the ended take as a Standard MIDI File with the set-up of port. The save dialog repeats
// until a path is chosen and written, or the user confirms giving the take up; a failed save asks
// again.
void SaveTake(Window window, MidiPort port) {
    const uint8_t* events = nullptr;
    uint32_t length = 0;
    RecorderEvents(&events, &length); // none held: the save writes nothing
    MidiPortSetup setup{};
    MidiGetPortSetup(port, &setup);
    char path[SAVE_PATH_SIZE];
    for (;;) {
        if (SaveFileDialog(window, path, sizeof path, "MIDIファイルに保存", "mid", "MIDI files") ==
            0) {
            if (SaveRecordingAsSmf(path, events, length, &setup) == 0) break;
            // A failed save (a full disk, a folder that cannot be written) would lose the whole
            // performance: say so and offer the dialog again, so the take is only dropped when
            // the user confirms it.
            PromptShow(window, "MIDIファイルの保存に失敗しました。", "保存失敗", PROMPT_OK,
                       PROMPT_ICON_WARNING, 0);
            continue;
        }
        // No is preselected: the take would be lost.
        if (PromptShow(window, "ファイルパスが取得できませんでした。保存せずデータを破棄しますか?",
                       "データ破棄確認", PROMPT_YES_NO, PROMPT_ICON_QUESTION, 1) == ANSWER_YES) {
            break;
        }
    }
}

} // namespace

// Ends every sounding note, then stops the running take and saves it, or starts one.
int ToggleRecording(Window window, MidiPort port) {
    MidiAllNotesOff(port);
    if (RecorderTakeRunning()) {
        RecorderEndTake();
        SaveTake(window, port);
        RecorderDiscard();
        return 2;
    }
    if (RecorderBeginTake() != 0) {
        PromptShow(window, "記録スペースの確保に失敗しました。", "録音失敗", PROMPT_OK,
                   PROMPT_ICON_WARNING, 0);
        return -1;
    }
    // Under polyphonic expression each take's first note on a member channel brings its own
    // program, bend, pressure and timbre, so that the file plays as the take did.
    MpeBeginTake(port);
    return 1;
}

namespace {

// Starts or stops a take; the corner mark follows on the next paint.
void ToggleTake(Window window, MidiPort port) {
    ToggleRecording(window, port);
    WindowInvalidate(window);
}

// After a sample: a paint only when the screen changes (a cell lit, moved or taken away), so a
// hover packet or a move inside a lit cell costs no paint at all.
void RequestPaint(Window window) {
    PlayCell cells[PLAY_CELLS_MAX];
    const int32_t count = SoundingCells(cells, PLAY_CELLS_MAX);
    if (PlayCellsNeedPaint(window, cells, count, IsRecording())) WindowInvalidate(window);
}

// One sample of either source: the keyboard under its point plays it, and the screen follows.
void PlaySample(Window window, const InputSample& sample) {
    play.cursorX = (int16_t)sample.x;
    play.cursorY = (int16_t)sample.y;
    int32_t id = PaletHitTest(play.cursorX, play.cursorY);
    play.cursorKeyboard = id;
    PlayPoint(window, play.playPort, id, &sample);
    RequestPaint(window);
    WatchTake(window);
}

// One mouse sample: pressure INPUT_PRESSURE_MAX while the button is down, 0 when it goes up.
void MouseSample(Window window, LParam lParam, uint32_t pressure) {
    InputSample sample{};
    sample.x = PointParamX(lParam);
    sample.y = PointParamY(lParam);
    sample.pressure = pressure;
    sample.source = INPUT_MOUSE;
    PlaySample(window, sample);
}

// One finger's sample. Fingers play beside the pen and the mouse, whichever of the two plays;
// a cancelled touch sequence ends their notes whatever the gate. A finger coming down opens play
// input again, as a press of the mouse button does: a finger that found it closed plays nothing
// until it lifts.
void TouchSample(Window window, const InputSample& sample) {
    if ((sample.flags & INPUT_FLAG_CANCEL) != 0) {
        EndTouchStrokes(play.playPort);
        RequestPaint(window);
        return;
    }
    if (play.playInputEnabled) PlaySample(window, sample);
    if ((sample.flags & INPUT_FLAG_BEGIN) != 0) Arm();
}

// One pen or finger sample; a pen's is read and dropped when the mouse plays or the gate is
// closed.
void TabletSample(Window window, WParam wParam, LParam lParam) {
    InputSample sample;
    if (TabletReadPacket((intptr_t)lParam, (uint32_t)wParam, &sample) != 0) return;
    if (sample.source == INPUT_TOUCH) {
        TouchSample(window, sample);
        return;
    }
    if (TestFlags(MOUSE_PLAY) || !play.playInputEnabled) return;
    PlaySample(window, sample);
}

// Saves the keyboards to target, or to FILE when it is null, with play input closed.
void Save(Window window, const char* target) {
    ModalScope work;
    LayoutSaveForMode(window, target);
}

// Reads the keyboards of target, or of FILE when it is null, into a table of their own; the
// keyboards played now stay until the sender, once the file was read, clears the mode and puts
// the read ones in place (LayoutLoadWaiting, LayoutLoadFinish). After a failure or a refusal the
// gate stays closed until the next left button press.
void Load(Window window, const char* target) {
    ModalScope work;
    if (LayoutLoadForMode(window, target) != 0) Disarm();
}

// Closes the play port; news of its opening that is still queued is ignored from now on.
void Close() {
    play.opening = 0;
    ClosePlayPort(&play.playPort);
}

// Leaves play mode; clear also removes every keyboard. A running take ends with the mode, so it
// is stopped and offered for saving first, exactly as "R" stops it; only a restart, which
// enters the mode again at once, keeps it running.
void Leave(Window window, int clear) {
    Disarm();
    if (IsRecording() && !play.keepTake) ToggleRecording(window, play.playPort);
    if (play.playMenu != nullptr) PlayMenu(window, &play.playMenu, MENU_DESTROY, 0, 0);
    FreePlaySurfaces();
    if (clear) PaletClearAll();
    Close();
    TabletSetTouchWindow(nullptr); // the toolkit's own use of touches comes back
}

// The device layer's lost handler, on any thread: it only posts, naming the opening it was set
// for.
void PortLost(void* context) {
    Window window = lostWindow.load();
    if (window != nullptr) WindowPost(window, UM_MIDI_LOST, (WParam)(uintptr_t)context, 0);
}

// UM_MIDI_LOST: the device behind the port went away (a JACK server that shut down). Nothing
// more can reach it, so the port is closed and the user told once; play goes on silently, and
// "音源設定" opens a port again. News of an earlier opening is stale and ignored.
void Lost(Window window, WParam opening) {
    if (opening == 0 || (uint32_t)opening != play.opening) return;
    Close();
    PromptWarn(window, "MIDIデバイスとの接続が切れました。音源設定から開き直してください。",
               "エラー");
}

// Opens the play port and sends every channel's set-up. A running take keeps running. A port
// that cannot be opened is no reason to end the program: the user goes back to the start menu,
// where another device can be chosen. Play input opens either way (UM_BACK_TO_START_MENU or
// UM_ABORT follows from the queue).
void Open(Window window) {
    // A port still open here would be lost; close it first.
    if (play.playPort != nullptr) Close();
    play.playPort = nullptr;
    play.opening = 0;
    Arm();
    int deviceError = 0;
    if (OpenPlayPort(&play.playPort, &deviceError) != 0) {
        PromptWarn(window, deviceError == MIDIOUT_NODRIVER ? kNoAudioOutput : kOpenFailed,
                   "エラー");
        WindowPost(window, UM_BACK_TO_START_MENU, 0, 0);
        return;
    }
    if (++openingCounter == 0) ++openingCounter;
    play.opening = openingCounter;
    lostWindow.store(window);
    if (MidiOutSetLostHandler(play.playPort, PortLost, (void*)(uintptr_t)play.opening) != 0)
        DebugOut(__LINE__, "play", "cannot watch the MIDI output device for its disconnection");
    if (SendKeyboardSetup(play.playPort) != 0) {
        PromptWarn(window,
                   "MIDI設定の呼出しに失敗しました。指定した設定に異常が無いか確認してください。",
                   "エラー");
        WindowPost(window, UM_ABORT, 0, 0);
    }
}

// Builds the pictures and the menu, then opens the port; fingers on a touch screen play from now
// on.
void Enter(Window window) {
    ModalSetListener(ModalChanged, nullptr);
    TabletSetTouchWindow(window);
    if (BuildPlaySurfaces(window) != 0) {
        PromptWarn(window, "画面のロードに失敗しました。設定に異常が無いか確認してください。",
                   "エラー");
        WindowPost(window, UM_ABORT, 0, 0);
    } else {
        WindowInvalidate(window);
    }
    if (PlayMenu(window, &play.playMenu, MENU_CREATE, 0, 0) != 0 || play.playMenu == nullptr) {
        WindowPost(window, UM_ABORT, 0, 0);
    }
    Open(window);
}

// Builds the play menu's items.
int CreateMenu(Menu* menu) {
    play.menuKeyboard = 0;
    // The keyboard settings dialog lives in a module above this one; "設定" is grey until it has
    // been installed.
    const PopupOwnItem own[] = {
        {PLAY_MENU_SETTINGS, "設定", play.settingsRunner != nullptr ? MENU_ENABLED : MENU_GRAYED},
        {0, nullptr, MENU_ENABLED},
    };
    Menu m = PopupMenuBuild(POPUP_PLAY, own, 2, kToSettingMode);
    if (m == nullptr) {
        DebugOut(__LINE__, "play", "cannot create the play popup menu");
        return -1;
    }
    *menu = m;
    return 0;
}

// Refreshes the dynamic items and tracks the menu at the client point.
int ShowMenu(Window window, Menu menu, int32_t id, LParam point) {
    play.menuKeyboard = id;
    int32_t x = PointParamX(point);
    int32_t y = PointParamY(point);
    if (WindowClientToScreen(window, &x, &y) != 0)
        DebugOut(__LINE__, "play", "cannot turn the play menu's position into screen coordinates");
    PopupItemOffer(menu, PLAY_MENU_OVERWRITE, LayoutOverwriteOffered());
    if (MenuSetText(menu, PLAY_MENU_RECORD, IsRecording() ? kRecordStop : kRecordStart) != 0)
        DebugOut(__LINE__, "play", "cannot change the recording item of the play menu");
    PopupItemOffer(menu, PLAY_MENU_RECORD, 1);
    PopupItemOffer(menu, PLAY_MENU_SAVE_AS, 1);
    int32_t chosen = MenuTrack(menu, window, x, y, 1);
    if (chosen < 0) DebugOut(__LINE__, "play", "cannot show the play popup menu");
    // The press that took the menu away must not play: input waits for the next one.
    if (chosen <= 0) Disarm();
    return 0;
}

// "設定": the keyboard settings dialog for the keyboard the menu was opened on, with play input
// off meanwhile. Its audition may have changed programs and effects on the port, so the
// keyboards' set-up is sent again afterwards; a dialog that stored settings restarts the mode.
void RunSettings(Window window, MidiPort port) {
    if (play.settingsRunner == nullptr || play.menuKeyboard == 0) return;
    int result = 0;
    {
        ModalScope work;
        result = play.settingsRunner(window, play.menuKeyboard, port);
    }
    WindowSetFocus(window);
    if (result == 1) {
        WindowSend(window, UM_RESTART_MODE, 0, 0);
        return;
    }
    // "適用" in the dialog restarts the mode, which opens the port anew: use the port open now.
    if (SendKeyboardSetup(play.playPort) != 0) {
        DebugOut(__LINE__, "play", "cannot send the keyboards' set-up after the settings dialog");
        WindowSend(window, UM_RESTART_MODE, 0, 0);
    }
}

// Carries out a play menu item; general items go to the main menu.
int MenuCommand(Window window, WParam value, MidiPort port) {
    int32_t id = (int32_t)((uint32_t)value & 0xFFFF);
    switch (id) {
    case PLAY_MENU_SETTINGS:
        RunSettings(window, port);
        return 0;
    case PLAY_MENU_RECORD:
        ToggleTake(window, port);
        return 0;
    default:
        return PopupMenuForward(window, POPUP_PLAY, id);
    }
}

} // namespace

// Feeds the play engine and answers the play-mode messages.
LResult PlayModeHandler(Window window, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_PAINT: {
        // The mode is set before its entry message runs, and a layout being opened frees the
        // play picture before the new one is built: a paint in that gap keeps the main window's
        // background, and the entry's own invalidation paints the keyboards.
        if (PlayPicture() == nullptr) return 0;
        PaintPlay(window);
        return 1;
    }
    case WM_KEYDOWN:
        if ((uint32_t)wParam != PLAY_RECORD_KEY) return 0;
        {
            ModalScope work;
            ToggleTake(window, play.playPort);
        }
        return 1;
    case WM_COMMAND:
        return PlayMenu(window, &play.playMenu, MENU_COMMAND, wParam, (LParam)play.playPort) == 0
                   ? 1
                   : 0;
    case WM_MOUSEMOVE:
        if (((uint32_t)wParam & MK_LBUTTON) && TestFlags(MOUSE_PLAY) && play.playInputEnabled) {
            MouseSample(window, lParam, INPUT_PRESSURE_MAX);
        }
        return 1;
    case WM_LBUTTONDOWN:
        if (TestFlags(MOUSE_PLAY) && play.playInputEnabled) {
            MouseSample(window, lParam, INPUT_PRESSURE_MAX);
        }
        Arm();
        return 1;
    case WM_LBUTTONUP:
        if (TestFlags(MOUSE_PLAY) && play.playInputEnabled) MouseSample(window, lParam, 0);
        return 1;
    case WM_RBUTTONDOWN: {
        int32_t id = PaletHitTest((int16_t)PointParamX(lParam), (int16_t)PointParamY(lParam));
        if (id == 0) return 0;
        PlayMenu(window, &play.playMenu, MENU_SHOW, id, lParam);
        WindowSetFocus(window);
        return 1;
    }
    case WM_KILLFOCUS:
        // The lifts and releases of the strokes held now go to another window: end them here.
        if (SoundingStrokes() > 0) {
            EndHeldNote(play.playPort);
            RequestPaint(window);
        }
        return 0;
    case UM_RELEASE_TIMER:
        ReleaseTimerMessage(play.playPort, wParam, lParam);
        WatchTake(window);
        return 1;
    case UM_SAVE_SETTINGS:
        Save(window, (const char*)lParam);
        return 1;
    case UM_LOAD_SETTINGS:
        Load(window, (const char*)lParam);
        return 1;
    case UM_CLEAR_MODE:
        Leave(window, 1);
        return 1;
    case UM_LEAVE_MODE:
        Leave(window, 0);
        return 1;
    case UM_CLOSE_MIDI:
        Disarm();
        Close();
        return 1;
    case UM_ENTER_MODE:
        Enter(window);
        return 1;
    case UM_OPEN_MIDI:
        Open(window);
        return 1;
    case UM_RESTART_MODE:
        play.keepTake = 1;
        WindowSend(window, UM_LEAVE_MODE, 0, 0);
        play.keepTake = 0;
        WindowSend(window, UM_ENTER_MODE, 0, 0);
        return 1;
    case UM_MIDI_LOST:
        Lost(window, wParam);
        return 1;
    case UM_RECORD_FULL:
        TellTakeFull(window);
        return 1;
    case WT_PACKET:
        TabletSample(window, wParam, lParam);
        return 1;
    default:
        return 0;
    }
}

// The play popup menu's operations.
int PlayMenu(Window window, Menu* menu, uint32_t operation, WParam value, LParam extra) {
    if (menu == nullptr) return -1;
    switch (operation) {
    case MENU_CREATE:
        return CreateMenu(menu);
    case MENU_SHOW:
        if (*menu == nullptr) return -1;
        return ShowMenu(window, *menu, (int32_t)value, extra);
    case MENU_COMMAND:
        return MenuCommand(window, value, (MidiPort)extra);
    case MENU_DESTROY:
        if (*menu != nullptr) {
            if (MenuDestroy(*menu) != 0)
                DebugOut(__LINE__, "play", "cannot destroy the play popup menu");
            *menu = nullptr;
        }
        return 0;
    default:
        return -1;
    }
}

// The play picture plus the cell of every stroke whose note sounds.
int PaintPlay(Window window) {
    PlayCell cells[PLAY_CELLS_MAX];
    const int32_t count = SoundingCells(cells, PLAY_CELLS_MAX);
    return PaintPlayScreenCells(window, cells, count, IsRecording());
}

int32_t IsPlayInputEnabled() {
    return play.playInputEnabled;
}

int32_t IsRecording() {
    return RecorderTakeRunning();
}

MidiPort PlayModePort() {
    return play.playPort;
}
int32_t PlayMenuKeyboard() {
    return play.menuKeyboard;
}

void PlayModeCursor(int32_t* keyboard, int32_t* x, int32_t* y) {
    if (keyboard != nullptr) *keyboard = play.cursorKeyboard;
    if (x != nullptr) *x = play.cursorX;
    if (y != nullptr) *y = play.cursorY;
}

void PlaySetSettingsRunner(PlaySettingsRunner runner) {
    play.settingsRunner = runner;
    if (play.playMenu != nullptr)
        MenuSetState(play.playMenu, PLAY_MENU_SETTINGS,
                     runner != nullptr ? MENU_ENABLED : MENU_GRAYED);
}

void PlayModeReset() {
    ModalSetListener(nullptr, nullptr);
    TabletSetTouchWindow(nullptr);
    if (play.playPort != nullptr) Close();
    if (play.playMenu != nullptr) MenuDestroy(play.playMenu);
    play = PlayModeState{};
}
