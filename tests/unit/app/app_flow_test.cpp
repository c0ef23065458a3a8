// Flows of the whole program, headless: start menu to play mode, playing with the mouse, the
// menus, saving and opening, returning to the start menu, quitting, and a failing port.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

#include "app/flow_harness.h"
#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "midi/channel.h"
#include "midi/recorder.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/menu.h"
#include "platform/midi.h"
#include "platform/pen.h"
#include "platform/prompt.h"
#include "platform/test_hooks.h"
#include "play/play_engine.h"
#include "play/play_mode.h"
#include "play/timer_slots.h"
#include "setting/setting_mode.h"
#include "support/capture_device.h"
#include "support/test_support.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

// Start-menu position of "サンプル8-ギター[筆圧使用]" (INST 9): three note-only keyboards placed
// on the screen, with free space between them.
constexpr int32_t kGuitarSample = 8;

// A position in screen pixels, which is what the harness clicks and PaletHitTest take. PaletNoteAt
// works in keyboard-local coordinates instead, so SX and SY must be added when going from a cell
// to a Point.
struct Point {
    int32_t x, y;
};

// Screen points of two cells of keyboard id that play different notes, and their notes.
bool TwoCells(int32_t id, Point* a, int32_t* noteA, Point* b, int32_t* noteB) {
    // Scans the keyboard row by row for a first playing point, then for the first later point
    // whose note differs. On success a and b are screen points and noteA and noteB differ, so a
    // test can tell the two cells apart by their notes alone.
    PaletGeometry g{};
    if (PaletGetGeometry(id, &g) != 0) return false;
    *noteA = -1;
    // The scan starts 2 pixels inside the edge and samples every third pixel: x takes 2, 5, 8 and
    // so on while it is below WIDTH - 2. A cell narrower than 3 pixels can fall between two
    // samples.
    for (int32_t y = 2; y < g.HEIGHT - 2; y += 3) {
        for (int32_t x = 2; x < g.WIDTH - 2; x += 3) {
            int32_t note = PaletNoteAt(id, x, y);
            // A negative note means that nothing plays at this point. Skipping it also keeps -1 in
            // noteA free to mean that no first cell has been found yet.
            if (note < 0) continue;
            if (*noteA < 0) {
                *a = Point{g.SX + x, g.SY + y};
                *noteA = note;
            } else if (note != *noteA) {
                *b = Point{g.SX + x, g.SY + y};
                *noteB = note;
                return true;
            }
        }
    }
    // Reached when the keyboard plays no note or just one. In the second case a and noteA are
    // already filled while b and noteB are untouched, so callers must check the result before
    // using the points.
    return false;
}

// A screen point on no keyboard, or (-1, -1).
Point EmptyPoint() {
    // Tests a grid of every seventh pixel from the top left corner and takes the first point where
    // the hit test gives 0, which means no keyboard. The answer depends on the keyboards now on
    // the screen, so it has to be asked for after the layout is loaded, and a free strip under 7
    // pixels wide can be missed.
    const ScreenSize screen = ScreenGetSize();
    for (int32_t y = 0; y < screen.height; y += 7)
        for (int32_t x = 0; x < screen.width; x += 7)
            if (PaletHitTest((int16_t)x, (int16_t)y) == 0) return Point{x, y};
    // Callers that need a free point can check for a negative x, since real screen points start at
    // 0.
    return Point{-1, -1};
}

// Starts the program and plays the guitar sample from the start menu.
void StartGuitar(FlowHarness& h) {
    // The steps are queued before Start because the start menu is already waiting for its answers
    // while the program starts up. They are used in order: the first selects the sample, the
    // second presses the play button.
    h.dialogSteps = {ChoosePlayMode(kGuitarSample), Click(IDC_START_PLAY)};
    // A failed ASSERT leaves just this helper; the calling test goes on with its next line. The
    // helper has to return void for ASSERT to compile.
    ASSERT_NE(h.Start(), nullptr);
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
}

// Gives 0 when the table is empty. PaletHitTest uses 0 for "no keyboard", so 0 cannot be mistaken
// for a keyboard id.
int32_t FirstKeyboard() {
    int32_t ids[PALET_MAX];
    return PaletListIds(ids, PALET_MAX) > 0 ? ids[0] : 0;
}

TEST(AppFlow, StartMenuPlaysTheChosenSampleOnTheChosenDevice) {
    FlowHarness h;
    StartGuitar(h);
    EXPECT_EQ(h.dialogsShown, std::vector<int32_t>{START_MENU_DIALOG});
    // The play mode index counts from 1 and the list position from 0: position 8 in the start menu
    // becomes INST 9.
    EXPECT_EQ(GetPlayModeIndex(), 9u);
    EXPECT_EQ(GetRequestedMode(), MODE_PLAY);
    EXPECT_GT(GetPaletCount(), 0);
    // CaptureOpenCount is the number of ports open now, whereas CaptureOpenTotal, used in other
    // tests, counts the openings since the start. One open port here means that play mode did not
    // open the device twice.
    EXPECT_EQ(CaptureOpenCount(), 1) << "the play port is open on the capture device";
    char name[DEVICE_NAME_SIZE] = {0};
    int32_t id = -1;
    GetMidiDevice(&id, name, sizeof name);
    EXPECT_EQ(id, h.captureDevice);
    EXPECT_STREQ(name, "Capture");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(h.prompts.empty()) << h.prompts.front().text;
    EXPECT_EQ(IsPlayInputEnabled(), 1);
    EXPECT_TRUE(MOUSE_PLAY & TestFlags(MOUSE_PLAY)) << "no pen: the mouse plays";
}

TEST(AppFlow, UserLayoutWithoutFileWarnsAndKeepsTheStartMenuOpen) {
    // Three steps for one dialog: the play click is refused with a warning, and the last click is
    // given to the start menu that is still open. If the menu had closed, the cancel would find no
    // start menu to end the program from.
    FlowHarness h;
    // Position 0 is the user layout; the path edit is empty.
    h.dialogSteps = {ChoosePlayMode(0), Click(IDC_START_PLAY), Click(ID_CANCEL)};
    h.Start();
    h.Pump();
    ASSERT_EQ(h.prompts.size(), 1u);
    EXPECT_EQ(h.prompts[0].text, "演奏する鍵盤の設定ファイルが指定されていません。");
    EXPECT_EQ(h.prompts[0].caption, "警告");
    EXPECT_TRUE(MainWindowDestroyed()) << "終了 after the warning ends the program";
    // The total is checked, not the count of open ports, so a port that was opened and closed
    // again on the way would be noticed too.
    EXPECT_EQ(CaptureOpenTotal(), 0);
}

TEST(AppFlow, SampleSelectionDisablesTheFileControlsAndKeyboardBuilding) {
    FlowHarness h;
    struct Case {
        int32_t position;
        int enabled;
    };
    // The order goes from a sample to the user layout and back to a sample, so the controls are
    // seen being enabled and then disabled again. Position 0 is the one entry that needs a file,
    // hence the single 1.
    const Case cases[] = {{3, 0}, {0, 1}, {9, 0}};
    std::vector<std::string> failures;
    // This step runs while the dialog is open, so it collects the mismatches and the test checks
    // them after Pump. The lambda holds references to cases and failures, which must therefore
    // live until the dialog has been handled.
    h.dialogSteps.push_back([&](Window dialog, int32_t) {
        for (const Case& c : cases) {
            DialogChoose(dialog, IDC_PLAY_MODE, c.position);
            for (int32_t id : {IDC_FILE_LABEL, IDC_FILE_PATH, IDC_FILE_BROWSE, IDC_START_EDIT}) {
                // Both sides must be exactly 0 or 1 for this comparison. A mismatch is noted with
                // its position and control id, such as "position 3 control " and the number, and
                // the loop goes on to the next control.
                if (DialogIsItemEnabled(dialog, id) != c.enabled)
                    failures.push_back("position " + std::to_string(c.position) + " control " +
                                       std::to_string(id));
            }
        }
    });
    h.dialogSteps.push_back(Click(ID_CANCEL));
    h.Start();
    h.Pump();
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(FlowPlay, MouseSamplesPlayTheirCellsNotesInOrder) {
    FlowHarness h;
    StartGuitar(h);
    int32_t id = FirstKeyboard();
    Point a{}, b{};
    int32_t noteA = -1, noteB = -1;
    ASSERT_TRUE(TwoCells(id, &a, &noteA, &b, &noteB));
    // Opening the port has already sent messages to the capture device. Clearing them here leaves
    // just what the clicks below cause.
    CaptureClear();
    h.LeftDown(a.x, a.y);
    // The cursor is read between press and release, while the cell is being touched. It must name
    // the same keyboard that the hit test finds under the point.
    int32_t cursor = 0;
    PlayModeCursor(&cursor, nullptr, nullptr);
    EXPECT_EQ(cursor, PaletHitTest((int16_t)a.x, (int16_t)a.y));
    h.LeftUp(a.x, a.y);
    h.LeftDown(b.x, b.y);
    h.LeftUp(b.x, b.y);
    // The vectors are compared whole, so order and number both count: the first note has to end
    // before the second begins, and an extra or repeated event fails the test.
    std::vector<std::string> want = {"on " + std::to_string(noteA), "off " + std::to_string(noteA),
                                     "on " + std::to_string(noteB), "off " + std::to_string(noteB)};
    EXPECT_EQ(NoteEvents(), want);
}

TEST(FlowPlay, WithAPenThePacketsPlayAndTheMouseDoesNot) {
    FlowHarness h;
    PenSetDevicePresent(1);
    StartGuitar(h);
    ASSERT_EQ(TestFlags(MOUSE_PLAY), 0u);
    Point a{}, b{};
    int32_t noteA = -1, noteB = -1;
    ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB));
    CaptureClear();
    h.LeftDown(a.x, a.y);
    h.LeftUp(a.x, a.y);
    EXPECT_TRUE(NoteEvents().empty()) << "the mouse does not play while the pen does";
    struct Sample {
        Point at;
        uint32_t pressure;
    };
    const Sample strokes[] = {{a, 700}, {a, 0}, {b, 20}, {b, 500}, {b, 0}};
    for (const Sample& s : strokes) {
        InputSample pen{s.at.x, s.at.y, s.pressure, 0, 0, 0, INPUT_PEN};
        ASSERT_NE(PenQueueSample(&pen), 0u);
        h.Pump();
    }
    std::vector<std::string> want = {"on " + std::to_string(noteA), "off " + std::to_string(noteA),
                                     "on " + std::to_string(noteB), "off " + std::to_string(noteB)};
    EXPECT_EQ(NoteEvents(), want) << "a pressure below 30 does not start a note";
    PenSetDevicePresent(0);
}

TEST(FlowPlay, AMouseMoveWithoutTheButtonPlaysNothing) {
    FlowHarness h;
    StartGuitar(h);
    Point a{}, b{};
    int32_t noteA = -1, noteB = -1;
    ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB));
    CaptureClear();
    // The 0 is the button state sent with the move: no button is down. The point lies on a cell
    // that would sound if it were pressed.
    WindowSend(h.window, WM_MOUSEMOVE, 0, MakePointParam(a.x, a.y));
    h.Pump();
    // The raw bytes are checked here instead of the note events, so a controller or any other
    // message sent by the move would fail the test as well.
    EXPECT_TRUE(CaptureBytes().empty());
}

TEST(FlowPlay, AfterAMenuTheFirstClickOnlyReopensTheGate) {
    FlowHarness h;
    StartGuitar(h);
    Point a{}, b{};
    int32_t noteA = -1, noteB = -1;
    ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB));
    h.RightClick(a.x, a.y); // play menu, left without a choice
    ASSERT_EQ(h.menus.size(), 1u);
    // The menu closes the gate for play input and leaves it closed when nothing is chosen. This is
    // what the next click has to undo.
    EXPECT_EQ(IsPlayInputEnabled(), 0);
    CaptureClear();
    // This press and release open the gate and are used up by that, so no note sounds. The same
    // click repeated below then plays noteA, which shows that the gate and not the point was the
    // reason for the silence.
    h.LeftDown(a.x, a.y);
    h.LeftUp(a.x, a.y);
    EXPECT_TRUE(NoteEvents().empty());
    h.LeftDown(a.x, a.y);
    h.LeftUp(a.x, a.y);
    EXPECT_EQ(NoteEvents(), (std::vector<std::string>{"on " + std::to_string(noteA),
                                                      "off " + std::to_string(noteA)}));
}

// Switching from setting mode to play mode opens play input at once, whichever way it is asked
// for: the first click in play mode plays its note. (The main window's command and the mode
// change each saved the gate into one shared field, and the last restore put back setting mode's
// closed gate after play mode had opened it.)
TEST(FlowPlay, AfterSwitchingFromSettingModeTheFirstClickPlays) {
    struct Case {
        const char* name;
        size_t menus; // popup menus shown on the way
        std::function<void(FlowHarness&)> toPlayMode;
    };
    const Case cases[] = {
        {"keyboard menu, 演奏モードへ", 1,
         [](FlowHarness& h) {
             Window keyboard = KeyboardWindow(1);
             ASSERT_NE(keyboard, nullptr);
             h.menuChoices = {KEYBOARD_MENU_MODE};
             WindowSend(keyboard, WM_RBUTTONDOWN, MK_RBUTTON, MakePointParam(5, 5));
             WindowSend(keyboard, WM_RBUTTONUP, 0, MakePointParam(5, 5));
             h.Pump();
         }},
        {"main menu, 演奏モードへ", 1,
         [](FlowHarness& h) {
             h.menuChoices = {MAIN_MENU_MODE};
             h.RightClick(700, 600);
         }},
        {"the mode change alone", 0,
         [](FlowHarness& h) {
             WindowPost(h.window, UM_TOGGLE_MODE, 0, 0);
             h.Pump();
         }},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        h.dialogSteps = {ChoosePlayMode(0), Click(IDC_START_EDIT)};
        ASSERT_NE(h.Start(), nullptr);
        h.Pump();
        ASSERT_EQ(MainWindowMode(), MODE_SETTING) << c.name;
        h.LeftDown(100, 100);
        h.MoveHeld(400, 300);
        h.LeftUp(400, 300);
        ASSERT_EQ(GetPaletCount(), 1) << c.name;
        c.toPlayMode(h);
        ASSERT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        ASSERT_EQ(h.menus.size(), c.menus) << c.name;
        EXPECT_EQ(IsPlayInputEnabled(), 1) << c.name;
        PaletGeometry g{};
        ASSERT_EQ(PaletGetGeometry(1, &g), 0) << c.name;
        int32_t note = -1, velocity = -1;
        ASSERT_EQ(PaletNoteVolumeAt(1, g.WIDTH / 2, g.HEIGHT / 2, &note, &velocity), 0) << c.name;
        CaptureClear();
        h.LeftDown(g.SX + g.WIDTH / 2, g.SY + g.HEIGHT / 2);
        h.LeftUp(g.SX + g.WIDTH / 2, g.SY + g.HEIGHT / 2);
        EXPECT_EQ(NoteEvents(), (std::vector<std::string>{"on " + std::to_string(note),
                                                          "off " + std::to_string(note)}))
            << c.name << ": one click, one note";
    }
}

// A play menu item that keeps play mode going leaves play input open: the first click after it
// plays. (Only a menu left without a choice waits for a press, as the test above shows.)
TEST(FlowPlay, AfterAPlayMenuChoiceThatStaysInPlayModeTheFirstClickPlays) {
    struct Case {
        const char* name;
        int32_t item;
        std::deque<int> answers;
    };
    const Case cases[] = {
        {"録音開始", PLAY_MENU_RECORD, {}},
        {"終了, answered No", PLAY_MENU_QUIT, {ANSWER_NO}},
        {"設定保存 cancelled", PLAY_MENU_SAVE_AS, {}},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartGuitar(h);
        Point a{}, b{};
        int32_t noteA = -1, noteB = -1;
        ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB)) << c.name;
        h.menuChoices = {c.item};
        h.promptAnswers = c.answers;
        h.RightClick(a.x, a.y);
        ASSERT_EQ(h.menus.size(), 1u) << c.name;
        ASSERT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        EXPECT_EQ(IsPlayInputEnabled(), 1) << c.name;
        CaptureClear();
        h.LeftDown(a.x, a.y);
        h.LeftUp(a.x, a.y);
        EXPECT_EQ(NoteEvents(), (std::vector<std::string>{"on " + std::to_string(noteA),
                                                          "off " + std::to_string(noteA)}))
            << c.name;
    }
}

// Modal work that starts while the mouse button holds a note takes the button's release for
// itself (a popup menu or a dialog has the mouse then), so the window never sees it: the note
// must end when the work starts, not ring until the next clicks.
TEST(FlowPlay, ModalWorkDuringAHeldNoteEndsTheNote) {
    struct Case {
        const char* name;
        std::function<void(FlowHarness&, Point)> interrupt;
    };
    const Case cases[] = {
        {"play menu on the held keyboard, nothing chosen",
         [](FlowHarness& h, Point at) { h.RightClick(at.x, at.y); }},
        {"Escape, quitting answered No",
         [](FlowHarness& h, Point) {
             h.promptAnswers = {ANSWER_NO};
             h.Key(VK_ESCAPE);
         }},
        {"take stopped, its file dialog cancelled",
         [](FlowHarness& h, Point) {
             h.promptAnswers = {ANSWER_YES}; // give the take up
             h.Key(PLAY_RECORD_KEY);
         }},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartGuitar(h);
        Point a{}, b{};
        int32_t noteA = -1, noteB = -1;
        ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB)) << c.name;
        if (std::string(c.name).rfind("take", 0) == 0) h.Key(PLAY_RECORD_KEY);
        CaptureClear();
        h.LeftDown(a.x, a.y);
        c.interrupt(h, a);
        EXPECT_EQ(NoteEvents(), (std::vector<std::string>{"on " + std::to_string(noteA),
                                                          "off " + std::to_string(noteA)}))
            << c.name;
        for (uint32_t ch = 0; ch < 16; ++ch)
            EXPECT_EQ(MidiSoundingNote(PlayModePort(), ch), -1) << c.name << ", channel " << ch;
        EXPECT_EQ(HeldNoteSounding(), 0) << c.name << ": the touched cell is no longer lit";
        EXPECT_EQ(MainWindowDestroyed(), 0) << c.name;
    }
}

// Texts and states of a menu as "id text state" lines.
std::vector<std::string> Lines(const MenuSnapshot& menu) {
    // Puts each item on one line so that a whole menu can be compared at once, order included. An
    // item with id 3 and the grey bit set becomes "3 上書き保存 grey". A separator has id 0 and no
    // text, which gives "0  on" with two spaces.
    std::vector<std::string> lines;
    for (const MenuItemSnapshot& item : menu.items)
        lines.push_back(std::to_string(item.id) + " " + item.text + " " +
                        ((item.state & MENU_GRAYED) ? "grey" : "on"));
    return lines;
}

TEST(AppMenu, MainAndPlayMenusShowTheirItemsAndStates) {
    FlowHarness h;
    StartGuitar(h);
    Point empty = EmptyPoint();
    ASSERT_GE(empty.x, 0) << "the sample leaves some screen free";
    Point a{}, b{};
    int32_t noteA = -1, noteB = -1;
    ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB));

    h.RightClick(empty.x, empty.y);
    h.RightClick(a.x, a.y);
    h.Key(PLAY_RECORD_KEY); // a take starts
    h.RightClick(empty.x, empty.y);
    h.RightClick(a.x, a.y);
    ASSERT_EQ(h.menus.size(), 4u);

    const std::vector<std::string> mainIdle = {
        "1 音源設定 on",     "9 MPE設定 on",        "7 録音開始 on",
        "2 設定保存 on",     "3 上書き保存 grey",   "4 設定読出し on",
        "5 設定モードへ on", "8 起動メニューへ on", "6 終了 on"};
    const std::vector<std::string> playIdle = {"11 設定 on",         "0  on",
                                               "13 音源設定 on",     "21 MPE設定 on",
                                               "19 録音開始 on",     "14 設定保存 on",
                                               "15 上書き保存 grey", "16 設定読出し on",
                                               "17 設定モードへ on", "20 起動メニューへ on",
                                               "18 終了 on"};
    std::vector<std::string> mainRecording = mainIdle;
    mainRecording[2] = "7 録音終了(保存) on";
    std::vector<std::string> playRecording = playIdle;
    playRecording[4] = "19 録音終了(保存) on";
    EXPECT_EQ(Lines(h.menus[0]), mainIdle);
    EXPECT_EQ(Lines(h.menus[1]), playIdle);
    EXPECT_EQ(Lines(h.menus[2]), mainRecording);
    EXPECT_EQ(Lines(h.menus[3]), playRecording);
    EXPECT_EQ(PlayMenuKeyboard(), PaletHitTest((int16_t)a.x, (int16_t)a.y));
}

TEST(AppMenu, RecordingKeyStartsAndStopsATakeSavedAsMidiFile) {
    FlowHarness h;
    StartGuitar(h);
    Point a{}, b{};
    int32_t noteA = -1, noteB = -1;
    ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB));
    std::string take = h.dir.file("take.mid");
    // The path is queued before the key that ends the take, because the save dialog opens while
    // that key is being handled.
    h.filePaths = {take};
    h.Key(PLAY_RECORD_KEY);
    EXPECT_EQ(IsRecording(), 1);
    h.LeftDown(a.x, a.y);
    h.LeftUp(a.x, a.y);
    h.Key(PLAY_RECORD_KEY);
    EXPECT_EQ(IsRecording(), 0);
    ASSERT_EQ(h.fileDialogs.size(), 1u);
    EXPECT_EQ(h.fileDialogs[0].title, "MIDIファイルに保存");
    std::string bytes = ReadFileText(take);
    // A MIDI file starts with a header of 14 bytes: "MThd", a length of 4 bytes, then format,
    // track count and time division with 2 bytes each. The size is asserted first so that reading
    // byte 11 stays inside the string.
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes.substr(0, 4), "MThd");
    // The track count is in bytes 10 and 11, high byte first, so byte 11 holds it for small
    // counts. One note on one channel gives one channel track, and the conductor track makes it 2.
    EXPECT_EQ((uint8_t)bytes[11], 2) << "conductor track and one channel track";
    EXPECT_EQ(IsPlayInputEnabled(), 1);
}

TEST(AppMenu, SoundSettingsReopenThePortAndKeepTheTakeRunning) {
    FlowHarness h;
    StartGuitar(h);
    h.Key(PLAY_RECORD_KEY);
    ASSERT_EQ(IsRecording(), 1);
    Point empty = EmptyPoint();
    h.menuChoices = {MAIN_MENU_SOUND};
    h.dialogSteps = {Click(IDC_SOURCE_GS), Click(ID_OK)};
    // Cleared before the dialog opens, so a reset found below was sent by the reopened port and
    // not by the first opening.
    CaptureClear();
    h.RightClick(empty.x, empty.y);
    EXPECT_EQ(h.dialogsShown.back(), SOUND_SOURCE_DIALOG);
    EXPECT_EQ(GetSoundSource(), (uint32_t)SRC_GS);
    // The total counts the opening at the start and the one after OK. Together with one open port
    // on the next line, this shows that the old port was closed and not left open beside the new
    // one.
    EXPECT_EQ(CaptureOpenTotal(), 2) << "closed and opened again";
    EXPECT_EQ(CaptureOpenCount(), 1);
    bool gsReset = false;
    // Looks for a system exclusive message: 0xF0 is its first byte and 0x41 the manufacturer ID
    // that GS messages carry. The size test comes first so that the two bytes can be read.
    for (const std::vector<uint8_t>& m : CaptureBytes())
        if (m.size() > 4 && m[0] == 0xF0 && m[1] == 0x41) gsReset = true;
    EXPECT_TRUE(gsReset) << "the reopened port resets a GS module";
    EXPECT_EQ(IsRecording(), 1) << "the take keeps running";
    EXPECT_EQ(RecorderIsCapturing(), 1);

    // Cancelling the dialog changes nothing and reopens nothing.
    h.menuChoices = {MAIN_MENU_SOUND};
    // XG is selected before the cancel, so a dialog that applied its choice at once would be
    // noticed: the source has to remain GS and the total of openings has to remain 2.
    h.dialogSteps = {Click(IDC_SOURCE_XG), Click(ID_CANCEL)};
    h.RightClick(empty.x, empty.y);
    EXPECT_EQ(GetSoundSource(), (uint32_t)SRC_GS);
    EXPECT_EQ(CaptureOpenTotal(), 2);
}

TEST(AppMenu, SaveOverwriteAndOpenGoThroughTheLayoutFile) {
    FlowHarness h;
    StartGuitar(h);
    Point empty = EmptyPoint();
    // Remembered so that the table can be compared after the saved file has been read back further
    // down.
    int32_t count = GetPaletCount();
    std::string layout = h.dir.file("mine.plt");

    // Save as: asks for a name, writes it, and the layout now belongs to that file.
    h.menuChoices = {MAIN_MENU_SAVE_AS};
    h.filePaths = {layout};
    h.RightClick(empty.x, empty.y);
    ASSERT_EQ(h.fileDialogs.size(), 1u);
    EXPECT_EQ(h.fileDialogs[0].title, "ファイルに保存");
    EXPECT_EQ(h.fileDialogs[0].filterDescription, "PALET files(*.plt)");
    EXPECT_EQ(h.fileDialogs[0].kind, FILE_DIALOG_SAVE);
    ASSERT_TRUE(std::filesystem::exists(layout));
    // The sample's index 9 gives way to the index for a user file, so the program now treats the
    // layout as the user's own and no longer as a built-in sample.
    EXPECT_EQ(GetPlayModeIndex(), (uint32_t)INST_USER_FILE);
    EXPECT_EQ(IsModified(), 0);

    // Overwrite is offered once the layout changed, and writes the same file.
    std::filesystem::remove(layout);
    // With the file deleted just before, its presence after the command proves that overwrite
    // wrote it again. The layout has to be marked as changed too, because the save above cleared
    // that state and the item would be grey.
    MarkModified();
    h.menuChoices = {MAIN_MENU_OVERWRITE};
    h.RightClick(empty.x, empty.y);
    // The snapshot shows the menu as it was when it opened, before the command ran. The state is
    // therefore the one offered to the user, although the layout is already saved and unmodified
    // by now.
    const MenuItemSnapshot* overwrite = h.menus.back().Find(MAIN_MENU_OVERWRITE);
    ASSERT_NE(overwrite, nullptr);
    EXPECT_EQ(overwrite->state & MENU_GRAYED, 0u);
    EXPECT_TRUE(std::filesystem::exists(layout));
    EXPECT_EQ(IsModified(), 0);

    // Open with unsaved changes asks first; the file's keyboards replace the table.
    MarkModified();
    // The number of prompts so far is kept as the index of the next one. The size is asserted
    // before that index is read, as reading past the end would be undefined.
    size_t asked = h.prompts.size();
    h.menuChoices = {MAIN_MENU_OPEN};
    h.filePaths = {layout};
    h.RightClick(empty.x, empty.y);
    ASSERT_GT(h.prompts.size(), asked);
    EXPECT_EQ(h.prompts[asked].text, "現在設定中の内容が消えてしまいますが宜しいですか?");
    EXPECT_EQ(h.prompts[asked].defaultButton, 1) << "No is preselected";
    EXPECT_EQ(h.fileDialogs.back().kind, FILE_DIALOG_OPEN);
    EXPECT_EQ(h.fileDialogs.back().title, "ファイルを開く");
    EXPECT_EQ(MainWindowMode(), MODE_PLAY);
    EXPECT_EQ(GetPaletCount(), count);
    EXPECT_EQ(IsModified(), 0);
    EXPECT_EQ(CaptureOpenCount(), 1) << "the mode restarted with one open port";

    // Answering No leaves everything as it was.
    MarkModified();
    h.promptAnswers = {ANSWER_NO};
    // The count has to stay the same after a No: the question comes before the file dialog, so a
    // refused opening must not ask for a file at all.
    size_t dialogs = h.fileDialogs.size();
    h.menuChoices = {MAIN_MENU_OPEN};
    h.RightClick(empty.x, empty.y);
    EXPECT_EQ(h.fileDialogs.size(), dialogs);
    EXPECT_EQ(IsModified(), 1);
}

TEST(AppFlow, ModeItemSwitchesToSettingModeAndBack) {
    FlowHarness h;
    StartGuitar(h);
    Point empty = EmptyPoint();
    int32_t count = GetPaletCount();
    // The take is running before the switch so that the test can see both that it is offered for
    // saving and that it has ended once setting mode is reached.
    h.Key(PLAY_RECORD_KEY);
    ASSERT_EQ(IsRecording(), 1);
    h.menuChoices = {MAIN_MENU_MODE};
    h.RightClick(empty.x, empty.y);
    EXPECT_EQ(MainWindowMode(), MODE_SETTING);
    EXPECT_EQ(IsRecording(), 0) << "leaving play mode ends the take";
    ASSERT_EQ(h.fileDialogs.size(), 1u) << "the take is offered for saving first";
    EXPECT_EQ(h.fileDialogs[0].title, "MIDIファイルに保存");
    EXPECT_EQ(CaptureOpenCount(), 0) << "the play port is closed in setting mode";
    // The same free point can be clicked again because the keyboards stay in the table when the
    // mode changes. The second menu is opened in setting mode, and its choice leads back to play
    // mode.
    h.menuChoices = {MAIN_MENU_MODE};
    h.RightClick(empty.x, empty.y);
    ASSERT_EQ(h.menus.size(), 2u);
    // The item names the mode it leads to, not the current one, so in setting mode it reads "to
    // play mode". The last check of the test sees it change back.
    EXPECT_EQ(h.menus[1].Find(MAIN_MENU_MODE)->text, "演奏モードへ");
    EXPECT_NE(h.menus[1].Find(MAIN_MENU_RECORD)->state & MENU_GRAYED, 0u)
        << "no recording in setting mode";
    EXPECT_EQ(MainWindowMode(), MODE_PLAY);
    EXPECT_EQ(GetPaletCount(), count);
    EXPECT_EQ(CaptureOpenCount(), 1);
    h.RightClick(empty.x, empty.y);
    EXPECT_EQ(h.menus.back().Find(MAIN_MENU_MODE)->text, "設定モードへ");
}

// A layout being opened frees the play picture before the new one is built, and the mode is set
// before its entry runs: a paint in that gap shows the background instead of failing.
TEST(AppFlow, APaintBeforeThePlayPictureIsBuiltShowsTheBackground) {
    FlowHarness h;
    // Collects the trace output from here on. A paint that fails writes its message there, and the
    // check at the end searches the text of both paints.
    TraceCapture trace;
    StartGuitar(h);
    // Sending the clear message by itself holds the program in the gap: the picture is gone while
    // the mode is still MODE_PLAY. In normal use the entry message follows and the gap is hard to
    // hit.
    WindowSend(h.window, UM_CLEAR_MODE, 0, 0);
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    // WindowUpdate paints just what is marked as invalid, so the window is invalidated first. The
    // paint then runs at once, inside the call, before the mode's entry can build a new picture.
    WindowInvalidate(h.window);
    EXPECT_EQ(WindowUpdate(h.window), 1);
    WindowSend(h.window, UM_ENTER_MODE, 0, 0);
    h.Pump();
    WindowInvalidate(h.window);
    EXPECT_EQ(WindowUpdate(h.window), 1);
    EXPECT_EQ(trace.text().find("cannot begin painting"), std::string::npos) << trace.text();
}

TEST(AppFlow, BackToStartMenuDiscardsTheKeyboardsAndShowsTheStartMenuAgain) {
    FlowHarness h;
    StartGuitar(h);
    Point empty = EmptyPoint();
    int32_t countAtSecondMenu = -1;
    h.menuChoices = {MAIN_MENU_START_MENU};
    // The count is taken inside the second start menu, because the next step ends the program and
    // the table could no longer tell what the menu started with. The initial -1 shows if this step
    // was never run.
    h.dialogSteps = {[&](Window, int32_t) { countAtSecondMenu = GetPaletCount(); },
                     Click(ID_CANCEL)};
    h.RightClick(empty.x, empty.y);
    EXPECT_TRUE(h.prompts.empty()) << "nothing modified: no question";
    EXPECT_EQ(h.dialogsShown, (std::vector<int32_t>{START_MENU_DIALOG, START_MENU_DIALOG}));
    EXPECT_EQ(countAtSecondMenu, 0);
    EXPECT_EQ(CaptureOpenCount(), 0);
    // The file was written on leaving play mode. Cancelling a start menu does not write it, as
    // StartMenuQuitDoesNotWriteTheSettingsFile checks.
    EXPECT_TRUE(std::filesystem::exists(h.SettingsPath()));
    EXPECT_TRUE(MainWindowDestroyed());
}

TEST(AppFlow, QuittingFromPlayModeAsksAndWritesTheSettingsFile) {
    struct Case {
        const char* name;
        int modified;
        const char* question;
        int defaultButton;
    };
    // Default button 0 is Yes and 1 is No. Unsaved changes therefore turn a careless Enter into
    // staying in the program, while an unchanged layout lets Enter quit.
    const Case cases[] = {
        {"unchanged", 0, "終了しますが宜しいですか?", 0},
        {"changed", 1, "現在設定中の内容が消えてしまいますが宜しいですか?", 1},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartGuitar(h);
        if (c.modified) MarkModified();
        // A single No is queued. It is used up by the first Escape, and with the queue empty the
        // second question is answered Yes, so one run covers both answers.
        h.promptAnswers = {ANSWER_NO};
        h.Key(VK_ESCAPE);
        ASSERT_EQ(h.prompts.size(), 1u) << c.name;
        EXPECT_EQ(h.prompts[0].text, c.question) << c.name;
        EXPECT_EQ(h.prompts[0].caption, "終了確認") << c.name;
        EXPECT_EQ(h.prompts[0].defaultButton, c.defaultButton) << c.name;
        EXPECT_FALSE(MainWindowDestroyed()) << c.name << ": No keeps playing";
        // A refused quit has to open the gate for play input again by itself. After a menu that
        // was left without a choice, by contrast, it stays closed until the next click.
        EXPECT_EQ(IsPlayInputEnabled(), 1) << c.name;
        h.Key(VK_ESCAPE); // Yes
        EXPECT_TRUE(MainWindowDestroyed()) << c.name;
        EXPECT_EQ(CaptureOpenCount(), 0) << c.name;
        std::string text = ReadFileText(h.SettingsPath());
        // The sample at position 8 is stored with its index 9, and the device by its name, so the
        // next start can find both again.
        EXPECT_NE(text.find("INST = 9"), std::string::npos) << c.name << "\n" << text;
        EXPECT_NE(text.find("DEV = Capture"), std::string::npos) << c.name << "\n" << text;
    }
}

// Notes the device still sounds, rebuilt from the bytes it received, as "channel/note " items.
std::string DeviceSounding() {
    // Replays the captured messages into a set of channel and note pairs. 90 3C 64 adds 0/60 and
    // 80 3C 00 removes it; what is left at the end still sounds. In a set a note that was started
    // twice counts once, and a single off removes it.
    std::set<std::pair<int, int>> sounding;
    for (const std::vector<uint8_t>& m : CaptureBytes()) {
        // Note and controller messages have three bytes. Shorter ones such as program changes, and
        // system exclusive messages of other lengths, do not start or end a note here.
        if (m.size() != 3) continue;
        int kind = m[0] & 0xF0, ch = m[0] & 0x0F;
        if (kind == 0x90 && m[2] > 0) sounding.insert({ch, m[1]});
        // A note-on with velocity 0 is a note-off by the MIDI standard, so both forms have to end
        // the note, or a silent note would be reported as sounding.
        if (kind == 0x80 || (kind == 0x90 && m[2] == 0)) sounding.erase({ch, m[1]});
        // Controllers 0x78 and 0x7B silence one whole channel, so just the pairs of that channel
        // are erased. Without this, a port that is silenced by these messages on closing would
        // seem to leave notes ringing.
        if (kind == 0xB0 && (m[1] == 0x78 || m[1] == 0x7B)) // all sound off, all notes off
            std::erase_if(sounding, [ch](const std::pair<int, int>& n) { return n.first == ch; });
    }
    std::string out;
    for (const auto& [ch, note] : sounding)
        out += std::to_string(ch) + "/" + std::to_string(note) + " ";
    return out;
}

// Closing the window from outside (the window manager's close button or Alt+F4) is a quit like
// Escape: it asks, and on Yes closes the port (silencing it) and writes the settings file.
TEST(AppFlow, ClosingTheWindowQuitsLikeEscape) {
    struct Case {
        const char* name;
        int answer;
        bool held;    // the mouse button holds a note when the close arrives
        bool pending; // a released note waits for its release timer
    };
    const Case cases[] = {
        {"a note held, Yes", ANSWER_YES, true, false},
        {"a release pending, Yes", ANSWER_YES, false, true},
        {"a note held, No", ANSWER_NO, true, false},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartGuitar(h);
        Point a{}, b{};
        int32_t noteA = -1, noteB = -1;
        ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB)) << c.name;
        h.LeftDown(a.x, a.y);
        // The short moves with the button down, followed by the release, leave the note waiting
        // for its release timer. The release is sent directly and nothing is pumped after it, so
        // the timer can still be found armed below.
        if (c.pending) {
            h.MoveHeld(a.x + 2, a.y);
            WindowSend(h.window, WM_LBUTTONUP, 0, MakePointParam(a.x + 4, a.y));
            bool armed = false;
            // Slots are numbered from 1, and an identity of 0 marks a free one. The assertion
            // after the loop makes sure that the case really has a pending release; otherwise the
            // checks on closing would prove nothing.
            for (int32_t slot = 1; slot <= 16; ++slot) {
                TimerSlot t{};
                PeekTimerSlot(slot, &t);
                armed = armed || t.identity != 0;
            }
            ASSERT_TRUE(armed) << c.name << ": the release waits for its timer";
        }
        h.promptAnswers = {c.answer};
        WindowSend(h.window, WM_CLOSE, 0, 0);
        h.Pump();
        ASSERT_EQ(h.prompts.size(), 1u) << c.name;
        EXPECT_EQ(h.prompts[0].text, "終了しますが宜しいですか?") << c.name;
        // The capture was not cleared, so the messages since the start are replayed. The result
        // must be empty for No as well, because the question is modal work and ends a held note
        // before the answer is known.
        EXPECT_EQ(DeviceSounding(), "") << c.name;
        if (c.answer == ANSWER_NO) {
            EXPECT_FALSE(MainWindowDestroyed()) << c.name << ": No keeps playing";
            EXPECT_EQ(CaptureOpenCount(), 1) << c.name;
            continue;
        }
        EXPECT_TRUE(MainWindowDestroyed()) << c.name;
        EXPECT_EQ(CaptureOpenCount(), 0) << c.name << ": the port is closed";
        // After the program has ended no timer may still be armed, as it would fire for a port and
        // a window that are gone. This loop covers the whole table, not just the first 16 slots
        // searched above.
        for (int32_t slot = 1; slot <= TIMER_SLOT_COUNT; ++slot) {
            TimerSlot t{};
            ASSERT_EQ(PeekTimerSlot(slot, &t), 0);
            EXPECT_EQ(t.identity, 0u) << c.name << ", slot " << slot;
        }
        EXPECT_TRUE(std::filesystem::exists(h.SettingsPath())) << c.name;
    }
}

TEST(AppFlow, StartMenuQuitDoesNotWriteTheSettingsFile) {
    FlowHarness h;
    // The start menu is cancelled before a choice has been taken over, so there is nothing to
    // store. Leaving from play mode does write the file, as the quit tests check.
    h.dialogSteps = {Click(ID_CANCEL)};
    h.Start();
    h.Pump();
    EXPECT_TRUE(MainWindowDestroyed());
    EXPECT_FALSE(std::filesystem::exists(h.SettingsPath()));
}

TEST(AppFlow, SettingsFileChoicesComeBackInTheNextStartMenu) {
    FlowHarness h;
    // Written before Start, since the start menu takes its first values from this file. SRC = 3
    // shows up as the XG button and OPTION = 1 as the box for no reset.
    WriteFileText(h.SettingsPath(),
                  "[WUPINFO]\nINST = 5\nSRC = 3\nOPTION = 1\nDEV = Capture\nFILE = \n");
    // The variables start at -1, a value that no expectation below accepts, so the test also fails
    // if the dialog step never runs.
    int32_t shownPosition = -1;
    int xgChecked = -1, noReset = -1;
    // The controls are read in a step of their own while the dialog is open. The cancel comes in
    // the next step, after which there is no dialog left to ask.
    h.dialogSteps = {[&](Window dialog, int32_t) {
                         shownPosition = ComboGetSelection(dialog, IDC_PLAY_MODE);
                         xgChecked = DialogIsButtonChecked(dialog, IDC_SOURCE_XG);
                         noReset = DialogIsButtonChecked(dialog, IDC_NO_RESET);
                     },
                     Click(ID_CANCEL)};
    h.Start();
    h.Pump();
    EXPECT_EQ(shownPosition, 4) << "INST 5 is the fifth entry";
    EXPECT_EQ(xgChecked, 1);
    EXPECT_EQ(noReset, 1);
}

const char* const kPortMessage = "MIDIデバイスのオープンに失敗しました。他のアプリケーションを終了"
                                 "させ、再度立ち上げなおしてみてください。";
// No sound output for the built-in synthesizer: closing other applications would not help; the
// user is told what was tried and what to start or install.
const char* const kNoAudioMessage =
    "MIDIデバイスのオープンに失敗しました。内蔵シンセサイザーの音声出力を開けませんでした"
    "(JACK、PulseAudio、ALSAの順に試しました)。JACKサーバーかPulseAudioを起動するか、"
    "PulseAudio(PipeWireではpipewire-pulse)をインストールしてから、再度演奏開始してみてください。";

// A device that cannot be opened is a choice the user can correct: the program goes back to the
// start menu, where another device can be chosen, instead of ending (the settings file would
// name the same device at the next start).
TEST(AppFlow, APortThatCannotOpenLeadsBackToTheStartMenu) {
    struct Case {
        const char* name;
        int error;
        bool fromSoundSettings; // the port fails when "音源設定" reopens it, not on entering
        std::string text;
    };
    const Case cases[] = {
        {"busy device on entering", MIDIOUT_ALLOCATED, false, kPortMessage},
        {"no audio output on entering", MIDIOUT_NODRIVER, false, kNoAudioMessage},
        {"busy device from the sound settings", MIDIOUT_ALLOCATED, true, kPortMessage},
        {"no audio output from the sound settings", MIDIOUT_NODRIVER, true, kNoAudioMessage},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        // The second start menu: the device works again and the user plays once more.
        DialogStep again = [](Window dialog, int32_t) {
            CaptureFailOpen(0);
            DialogChoose(dialog, IDC_PLAY_MODE, kGuitarSample);
            DialogClick(dialog, IDC_START_PLAY);
        };
        if (c.fromSoundSettings) {
            StartGuitar(h);
            CaptureFailOpen(c.error);
            h.menuChoices = {MAIN_MENU_SOUND};
            h.dialogSteps = {Click(ID_OK), again};
            h.RightClick(EmptyPoint().x, EmptyPoint().y);
        } else {
            CaptureFailOpen(c.error);
            h.dialogSteps = {ChoosePlayMode(kGuitarSample), Click(IDC_START_PLAY), again};
            h.Start();
            h.Pump();
        }
        ASSERT_EQ(h.prompts.size(), 1u) << c.name;
        EXPECT_EQ(h.prompts[0].text, c.text) << c.name;
        EXPECT_EQ(h.prompts[0].caption, "エラー") << c.name;
        EXPECT_EQ(h.prompts[0].icon, PROMPT_ICON_WARNING) << c.name;
        EXPECT_FALSE(MainWindowDestroyed()) << c.name << ": the program goes on";
        ASSERT_FALSE(h.dialogsShown.empty()) << c.name;
        EXPECT_EQ(h.dialogsShown.back(), START_MENU_DIALOG) << c.name;
        EXPECT_TRUE(std::filesystem::exists(h.SettingsPath())) << c.name << ": settings written";
        EXPECT_EQ(MainWindowMode(), MODE_PLAY) << c.name << ": played again from the start menu";
        EXPECT_EQ(CaptureOpenCount(), 1) << c.name;
        Point a{}, b{};
        int32_t noteA = -1, noteB = -1;
        ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB)) << c.name;
        CaptureClear();
        h.LeftDown(a.x, a.y);
        h.LeftUp(a.x, a.y);
        EXPECT_EQ(NoteEvents(), (std::vector<std::string>{"on " + std::to_string(noteA),
                                                          "off " + std::to_string(noteA)}))
            << c.name;
    }
}

// A JACK server that shuts down takes the play port's device with it. The user is told once,
// play goes on without sound, and "音源設定" opens a port again.
TEST(AppFlow, ALostDeviceIsToldOnceAndTheSoundSettingsOpenItAgain) {
    FlowHarness h;
    StartGuitar(h);
    Point a{}, b{};
    int32_t noteA = -1, noteB = -1;
    ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB));
    h.LeftDown(a.x, a.y); // a note is held when the device goes
    // Reports the device as gone, as its provider would. The report is only queued, so the prompt
    // appears when Pump handles it and not inside this call.
    ASSERT_EQ(MidiOutAddedDeviceLost(h.captureDevice), 0);
    h.Pump();
    ASSERT_EQ(h.prompts.size(), 1u);
    EXPECT_EQ(h.prompts[0].text,
              "MIDIデバイスとの接続が切れました。音源設定から開き直してください。");
    EXPECT_EQ(h.prompts[0].caption, "エラー");
    EXPECT_EQ(h.prompts[0].icon, PROMPT_ICON_WARNING);
    EXPECT_FALSE(MainWindowDestroyed());
    EXPECT_EQ(MainWindowMode(), MODE_PLAY);
    EXPECT_EQ(CaptureOpenCount(), 0) << "the port of the vanished device is closed";
    // The button is released after the port has been closed. The release belongs to a note that
    // has no port any more, and it must neither fail nor bring up another prompt.
    h.LeftUp(a.x, a.y);

    // Playing on goes nowhere and says nothing more; a second loss report has no port to name.
    MidiOutAddedDeviceLost(h.captureDevice);
    // Cleared after the second loss report, so the bytes checked below are just those of the click
    // on b. With no open port there must be none.
    CaptureClear();
    h.LeftDown(b.x, b.y);
    h.LeftUp(b.x, b.y);
    EXPECT_EQ(h.prompts.size(), 1u) << "told once";
    EXPECT_TRUE(CaptureBytes().empty());

    h.menuChoices = {MAIN_MENU_SOUND};
    // OK without a change is enough: the same device is opened again because no port is open, not
    // because a setting was changed.
    h.dialogSteps = {Click(ID_OK)};
    h.RightClick(EmptyPoint().x, EmptyPoint().y);
    EXPECT_EQ(CaptureOpenCount(), 1) << "opened again";
    CaptureClear();
    h.LeftDown(a.x, a.y);
    h.LeftUp(a.x, a.y);
    EXPECT_EQ(NoteEvents(), (std::vector<std::string>{"on " + std::to_string(noteA),
                                                      "off " + std::to_string(noteA)}));
    EXPECT_EQ(h.prompts.size(), 1u);
}

// The loss of a port that was closed and opened again before the news was handled says nothing
// about the port open now.
TEST(AppFlow, NewsOfALostPortIsDroppedOnceThePortWasOpenedAgain) {
    FlowHarness h;
    StartGuitar(h);
    ASSERT_EQ(MidiOutAddedDeviceLost(h.captureDevice), 0);
    // The two messages are sent, not posted, so they are handled at once while the loss report
    // still waits in the queue. Pump then delivers the report to a program that already has a new
    // port.
    WindowSend(h.window, UM_CLOSE_MIDI, 0, 0);
    WindowSend(h.window, UM_OPEN_MIDI, 0, 0);
    h.Pump();
    // The old port's loss must be recognised as outdated. If it were taken for the new port, a
    // prompt would appear and the working port would be closed.
    EXPECT_TRUE(h.prompts.empty()) << h.prompts.front().text;
    EXPECT_EQ(CaptureOpenCount(), 1);
    Point a{}, b{};
    int32_t noteA = -1, noteB = -1;
    ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB));
    CaptureClear();
    h.LeftDown(a.x, a.y);
    h.LeftUp(a.x, a.y);
    EXPECT_EQ(NoteEvents().size(), 2u) << "the new port plays";
}

// Every way out of play mode ends a running take: each must stop it and ask for its file as
// "R" does, while play mode still runs, so a performance is never dropped without a word. A way
// out the user refuses, and a restart of the mode, leave the take running.
TEST(AppFlow, EveryWayOutOfPlayModeOffersTheRunningTake) {
    // The function leave performs one way out and queues the answers it needs. The flag offered
    // says whether the take must have been ended and saved afterwards or must still be running.
    struct Case {
        const char* name;
        std::function<void(FlowHarness&, Point empty)> leave;
        bool offered; // false: the take keeps running
    };
    const Case cases[] = {
        {"mode switch",
         [](FlowHarness& h, Point e) {
             h.menuChoices = {MAIN_MENU_MODE};
             h.RightClick(e.x, e.y);
         },
         true},
        {"起動メニューへ",
         [](FlowHarness& h, Point e) {
             h.menuChoices = {MAIN_MENU_START_MENU};
             h.dialogSteps = {Click(ID_CANCEL)};
             h.RightClick(e.x, e.y);
         },
         true},
        {"設定読出し",
         [](FlowHarness& h, Point e) {
             // The queue already holds the path for the take. Opening asks for the layout file
             // first and offers the take after that, so the layout's path has to go in front, or
             // the two dialogs would get each other's file.
             h.filePaths.push_front(h.dir.file("layout.plt"));
             h.menuChoices = {MAIN_MENU_OPEN};
             h.RightClick(e.x, e.y);
         },
         true},
        {"終了",
         [](FlowHarness& h, Point e) {
             h.menuChoices = {MAIN_MENU_QUIT};
             h.RightClick(e.x, e.y);
         },
         true},
        {"Escape", [](FlowHarness& h, Point) { h.Key(VK_ESCAPE); }, true},
        {"window closed",
         [](FlowHarness& h, Point) {
             WindowSend(h.window, WM_CLOSE, 0, 0);
             h.Pump();
         },
         true},
        {"abort",
         [](FlowHarness& h, Point) {
             WindowSend(h.window, UM_ABORT, 0, 0);
             h.Pump();
         },
         true},
        {"port fails to open again",
         [](FlowHarness& h, Point e) {
             CaptureFailOpen(MIDIOUT_ALLOCATED);
             h.menuChoices = {MAIN_MENU_SOUND};
             // OK closes the sound settings and leads to the failed opening. The start menu that
             // follows is cancelled, since this case is only about the take on the way there.
             h.dialogSteps = {Click(ID_OK), Click(ID_CANCEL)};
             h.RightClick(e.x, e.y);
         },
         true},
        {"Escape answered No",
         [](FlowHarness& h, Point) {
             h.promptAnswers = {ANSWER_NO};
             h.Key(VK_ESCAPE);
         },
         false},
        {"restart",
         [](FlowHarness& h, Point) {
             WindowSend(h.window, UM_RESTART_MODE, 0, 0);
             h.Pump();
         },
         false},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartGuitar(h);
        Point empty = EmptyPoint();
        // A layout file to open, saved before the take.
        h.menuChoices = {MAIN_MENU_SAVE_AS};
        h.filePaths = {h.dir.file("layout.plt")};
        h.RightClick(empty.x, empty.y);
        ASSERT_TRUE(std::filesystem::exists(h.dir.file("layout.plt"))) << c.name;
        Point a{}, b{};
        int32_t noteA = -1, noteB = -1;
        ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB)) << c.name;
        h.Key(PLAY_RECORD_KEY);
        ASSERT_EQ(IsRecording(), 1) << c.name;
        // One note is played so that the take has a channel track. Without it the track count
        // checked at the end could not show that the performance was kept.
        h.LeftDown(a.x, a.y);
        h.LeftUp(a.x, a.y);
        std::string take = h.dir.file("take.mid");
        h.filePaths = {take};
        // Counts the dialog that saved the layout, so the search below starts behind it.
        size_t before = h.fileDialogs.size();

        c.leave(h, empty);

        std::vector<FileDialogAsked> takeDialogs;
        // Opening a layout adds a file dialog of its own, so the dialogs are picked by their title
        // and not just counted.
        for (size_t i = before; i < h.fileDialogs.size(); i++)
            if (h.fileDialogs[i].title == "MIDIファイルに保存")
                takeDialogs.push_back(h.fileDialogs[i]);
        if (!c.offered) {
            EXPECT_TRUE(takeDialogs.empty()) << c.name;
            EXPECT_EQ(IsRecording(), 1) << c.name << ": the take keeps running";
            EXPECT_EQ(RecorderIsCapturing(), 1) << c.name;
            continue;
        }
        ASSERT_EQ(takeDialogs.size(), 1u) << c.name << ": the take is offered once";
        // Mode and keyboard count were recorded when the dialog was shown. They prove that the
        // take was offered while play mode and its keyboards still existed, which cannot be seen
        // once the way out is complete.
        EXPECT_EQ(takeDialogs[0].mode, MODE_PLAY) << c.name << ": before the mode is left";
        EXPECT_GT(takeDialogs[0].keyboards, 0) << c.name;
        EXPECT_EQ(IsRecording(), 0) << c.name;
        std::string bytes = ReadFileText(take);
        ASSERT_GE(bytes.size(), 14u) << c.name << ": the take was saved";
        EXPECT_EQ(bytes.substr(0, 4), "MThd") << c.name;
        EXPECT_EQ((uint8_t)bytes[11], 2) << c.name << ": the played channel has its track";
    }
}

// The take's block holds about 950,000 messages. When it is full, capture stops inside the
// per-message path; the user is told once, from the queue, and the take is still saved whole.
TEST(AppFlow, AFullTakeIsToldOnceAndStillSaved) {
    FlowHarness h;
    StartGuitar(h);
    Point a{}, b{};
    int32_t noteA = -1, noteB = -1;
    ASSERT_TRUE(TwoCells(FirstKeyboard(), &a, &noteA, &b, &noteB));
    h.Key(PLAY_RECORD_KEY);
    ASSERT_EQ(IsRecording(), 1);
    // A long performance: expression changes until the block is full.
    const uint32_t expression = 0xB0 | 0x0B << 8 | 0x40 << 16;
    // The value packs the three bytes with the status lowest: 0xB0, controller 0x0B and value 0x40
    // give 0x00400BB0. The messages go straight to the recorder, past the port. The bound on i
    // ends the loop even if the recorder never reports that it is full.
    for (int i = 0; i < RECORD_BUFFER_SIZE && !RecorderIsFull(); i++)
        RecorderAppend(expression, 3);
    ASSERT_EQ(RecorderIsFull(), 1);
    EXPECT_TRUE(h.prompts.empty()) << "nothing is shown from the per-message path";
    // The press sends a message through the normal path and lets the queue run, which is when the
    // waiting notice is shown. The take was already full before it, so the note itself is not what
    // fills it.
    h.LeftDown(a.x, a.y);
    h.LeftUp(a.x, a.y);
    ASSERT_EQ(h.prompts.size(), 1u);
    EXPECT_EQ(h.prompts[0].text,
              "録音バッファが一杯になったため録音を停止しました。保存するには録音"
              "を終了してください。");
    EXPECT_EQ(h.prompts[0].icon, PROMPT_ICON_WARNING);
    EXPECT_EQ(h.prompts[0].buttons, PROMPT_OK);
    h.LeftDown(b.x, b.y);
    h.LeftUp(b.x, b.y);
    EXPECT_EQ(h.prompts.size(), 1u) << "told once per take";
    // A full block stops the capturing but not the take: it counts as running until the user ends
    // it, and the record key below therefore saves it instead of starting a new one.
    EXPECT_EQ(IsRecording(), 1) << "the take waits for the user to end it";

    std::string take = h.dir.file("long.mid");
    h.filePaths = {take};
    h.Key(PLAY_RECORD_KEY);
    EXPECT_EQ(IsRecording(), 0);
    std::string bytes = ReadFileText(take);
    // In a MIDI file an expression change takes at least 3 bytes, a time byte and two data bytes,
    // so 950,000 of them need about 2.85 million. The limit lies well below that but far above a
    // file that holds just the last notes.
    ASSERT_GT(bytes.size(), 1000000u) << "the whole take is in the file";
    EXPECT_EQ(bytes.substr(0, 4), "MThd");
    EXPECT_EQ(h.prompts.size(), 1u);
}

// A save that fails, whatever the reason, says so and leaves the layout where it belonged: the
// remembered file and the play mode index stay, so "上書き保存" and the next start still find
// the layout's own file, and the settings file does not name a file that was never written.
TEST(AppFlow, AFailedLayoutSaveSaysSoAndKeepsTheLayoutsFile) {
    // A plain function pointer is enough because the lambdas capture nothing; the harness is
    // passed in. The returned path also selects the command, with an empty one standing for
    // overwrite.
    struct Case {
        const char* name;
        std::string (*path)(FlowHarness&); // "設定保存" to this path; empty: "上書き保存"
    };
    const Case cases[] = {
        {"a name longer than the path buffer",
         [](FlowHarness& h) { return h.dir.file(std::string(LAYOUT_PATH_SIZE, 'a') + ".plt"); }},
        {"a folder that does not exist",
         [](FlowHarness& h) { return h.dir.file("missing/mine.plt"); }},
        {"a folder in the file's place",
         [](FlowHarness& h) {
             // A folder now bears the very name of the file to be written, so the path is well
             // formed and its parent exists, but the file cannot be opened for writing.
             std::filesystem::create_directory(h.dir.file("taken.plt"));
             return h.dir.file("taken.plt");
         }},
        {"overwrite after the file's folder went away",
         [](FlowHarness& h) {
             // The layout is first saved here successfully, so it belongs to a real file. Removing
             // the folder afterwards makes the overwrite fail, although the remembered path was
             // valid when it was stored.
             std::filesystem::create_directory(h.dir.file("gone"));
             h.menuChoices = {MAIN_MENU_SAVE_AS};
             h.filePaths = {h.dir.file("gone/mine.plt")};
             h.RightClick(EmptyPoint().x, EmptyPoint().y);
             std::filesystem::remove_all(h.dir.file("gone"));
             return std::string();
         }},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartGuitar(h);
        // This has to run before the path and the index are remembered, because the overwrite case
        // saves once in here and changes both.
        std::string path = c.path(h);
        // Marked after the preparation, since the save in the overwrite case clears the state.
        // Without a change the overwrite item would be grey and there would be no unsaved state
        // for the last checks to find.
        MarkModified();
        char before[LAYOUT_PATH_SIZE] = {0};
        GetLayoutPath(before, sizeof before);
        uint32_t index = GetPlayModeIndex();
        size_t asked = h.prompts.size();
        h.menuChoices = {path.empty() ? MAIN_MENU_OVERWRITE : MAIN_MENU_SAVE_AS};
        h.filePaths = {path};
        h.RightClick(EmptyPoint().x, EmptyPoint().y);
        ASSERT_EQ(h.prompts.size(), asked + 1) << c.name << ": the failure is told";
        EXPECT_EQ(h.prompts[asked].text,
                  "設定の保存に失敗しました。他のファイル名で試してみてください。")
            << c.name;
        EXPECT_EQ(h.prompts[asked].caption, "設定保存失敗") << c.name;
        EXPECT_EQ(h.prompts[asked].icon, PROMPT_ICON_WARNING) << c.name;
        char after[LAYOUT_PATH_SIZE] = {0};
        GetLayoutPath(after, sizeof after);
        // Path and index are compared with the values from just before the failed save, so for the
        // overwrite case they must still name the file in the removed folder.
        EXPECT_STREQ(after, before) << c.name;
        EXPECT_EQ(GetPlayModeIndex(), index) << c.name;
        EXPECT_EQ(IsModified(), 1) << c.name << ": the changes are not saved";
        EXPECT_EQ(IsPlayInputEnabled(), 1) << c.name;
    }
}

// Saving and loading in play mode tell the same as in setting mode, through the same handlers,
// and leave the layout as it was.
TEST(AppFlow, PlayModeSaveAndLoadTellWhatWentWrong) {
    struct Case {
        const char* name;
        uint32_t message;
        std::string target; // "" saves to FILE, which is empty for a sample
        const char* text;
        const char* caption;
        int32_t gate; // play input afterwards
    } cases[] = {
        {"save without a path", UM_SAVE_SETTINGS, "", "ファイルパスの取得に失敗しました。",
         "設定保存失敗", 1},
        {"save into a missing folder", UM_SAVE_SETTINGS, "/missing-folder-of-the-test/a.plt",
         "設定の保存に失敗しました。他のファイル名で試してみてください。", "設定保存失敗", 1},
        {"load without a path", UM_LOAD_SETTINGS, "",
         "ファイルパスの取得に失敗しました。指定ファイルパスを確認してください。", "設定読出し失敗",
         0},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartGuitar(h);
        const int32_t keyboards = GetPaletCount();
        WindowSend(h.window, c.message, 0, c.target.empty() ? 0 : (LParam)c.target.c_str());
        h.Pump();
        ASSERT_EQ(h.prompts.size(), 1u) << c.name;
        EXPECT_EQ(h.prompts[0].text, c.text) << c.name;
        EXPECT_EQ(h.prompts[0].caption, c.caption) << c.name;
        EXPECT_EQ(h.prompts[0].icon, PROMPT_ICON_WARNING) << c.name;
        char path[LAYOUT_PATH_SIZE];
        GetLayoutPath(path, sizeof path);
        EXPECT_EQ(path[0], '\0') << c.name << ": FILE stays as it was";
        EXPECT_EQ(GetPaletCount(), keyboards) << c.name;
        EXPECT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        EXPECT_EQ(IsPlayInputEnabled(), c.gate) << c.name;
    }
}

TEST(AppFlow, AbortWithChangesAsksAndNoKeepsTheProgramRunning) {
    FlowHarness h;
    StartGuitar(h);
    MarkModified();
    // The No is used up by the first abort. The second finds the queue empty and is answered Yes,
    // so the same program shows that a refused abort can be repeated and then ends it.
    h.promptAnswers = {ANSWER_NO};
    WindowSend(h.window, UM_ABORT, 0, 0);
    h.Pump();
    ASSERT_EQ(h.prompts.size(), 1u);
    EXPECT_EQ(h.prompts[0].text, "アプリケーションを終了させますが設定を保存しますか?");
    EXPECT_EQ(h.prompts[0].caption, "確認");
    EXPECT_FALSE(MainWindowDestroyed());
    EXPECT_EQ(MainWindowMode(), MODE_PLAY);
    WindowSend(h.window, UM_ABORT, 0, 0); // Yes
    h.Pump();
    EXPECT_TRUE(MainWindowDestroyed());
}

TEST(AppFlow, BuildKeyboardsLeadsToTheBackgroundWhereMenuAndEscapeWork) {
    FlowHarness h;
    // Position 0 is needed because the button for building keyboards is disabled for the samples,
    // as SampleSelectionDisablesTheFileControlsAndKeyboardBuilding checks.
    h.dialogSteps = {ChoosePlayMode(0), Click(IDC_START_EDIT)};
    h.Start();
    h.Pump();
    EXPECT_EQ(MainWindowMode(), MODE_SETTING);
    EXPECT_EQ(GetPaletCount(), 0) << "INST 1 with an empty FILE: no keyboards";
    // Sends a pen message in setting mode, where the pen does not play. The menu and Escape below
    // must still work after it.
    WindowSend(h.window, WT_PACKET, 1, 0); // consumed without effect
    // With no keyboards in the table any point is free, so a fixed one near the corner brings up
    // the main menu and EmptyPoint is not needed.
    h.RightClick(10, 10);
    ASSERT_EQ(h.menus.size(), 1u);
    EXPECT_EQ(h.menus[0].Find(MAIN_MENU_MODE)->text, "演奏モードへ");
    h.Key(VK_ESCAPE);
    EXPECT_TRUE(MainWindowDestroyed());
}

// ---- Opening a layout that cannot be used ----

namespace refused {

// In play mode, the menu a right click on keyboard 1 shows (null in another mode): a layout
// that is kept keeps its play menu.
Menu PlayMenuShown(FlowHarness& h) {
    const SoundPalet* first = PaletGet(1);
    if (MainWindowMode() != MODE_PLAY || first == nullptr) return nullptr;
    const size_t before = h.menus.size();
    h.RightClick(first->geometry.SX + 1, first->geometry.SY + 1);
    return h.menus.size() == before + 1 ? h.menus.back().handle : nullptr;
}

// What the user sees of the layout in use: every keyboard, the keyboards' windows with their
// places, the file the layout belongs to, its modified mark, the mode and its port.
struct Screen {
    std::vector<SoundPalet> keyboards;
    // Setting mode's window, menu and picture of each keyboard, by id.
    std::vector<std::tuple<Window, Menu, Surface>> keyboardWindows;
    std::vector<Window> windows;
    std::vector<Rect> places;
    std::string file;
    int32_t modified;
    int32_t mode;
    int opens;     // the play port's openings so far
    Menu playMenu; // in play mode, the menu a right click on keyboard 1 shows

    static Screen Now(FlowHarness& h) {
        Window main = h.window;
        Screen s;
        for (int32_t id = 1; id <= PALET_MAX; id++) {
            if (const SoundPalet* r = PaletGet(id)) s.keyboards.push_back(*r);
            s.keyboardWindows.emplace_back(KeyboardWindow(id), KeyboardWindowMenu(id),
                                           KeyboardWindowPicture(id));
        }
        Window children[64];
        int n = WindowListChildren(main, children, 64);
        for (int i = 0; i < n; i++) {
            s.windows.push_back(children[i]);
            Rect r{};
            WindowGetRect(children[i], &r);
            s.places.push_back(r);
        }
        char path[LAYOUT_PATH_SIZE] = {0};
        GetLayoutPath(path, sizeof path);
        s.file = path;
        s.modified = IsModified();
        s.mode = MainWindowMode();
        s.opens = CaptureOpenTotal();
        s.playMenu = PlayMenuShown(h);
        return s;
    }

    // The first difference from other, or "".
    std::string Differs(const Screen& o) const {
        if (keyboards.size() != o.keyboards.size())
            return std::to_string(keyboards.size()) + " keyboards, now " +
                   std::to_string(o.keyboards.size());
        for (size_t i = 0; i < keyboards.size(); i++)
            if (std::memcmp(&keyboards[i], &o.keyboards[i], sizeof keyboards[i]) != 0)
                return "keyboard " + std::to_string(i + 1) + " changed";
        for (size_t i = 0; i < keyboardWindows.size(); i++)
            if (keyboardWindows[i] != o.keyboardWindows[i])
                return "the window, menu or picture of keyboard " + std::to_string(i + 1) +
                       " changed";
        if (windows != o.windows) return "the keyboard windows changed";
        for (size_t i = 0; i < places.size(); i++)
            if (std::memcmp(&places[i], &o.places[i], sizeof places[i]) != 0)
                return "a keyboard window moved";
        if (file != o.file) return "FILE was " + file + ", now " + o.file;
        if (modified != o.modified)
            return "modified was " + std::to_string(modified) + ", now " +
                   std::to_string(o.modified);
        if (mode != o.mode) return "the mode changed";
        if (opens != o.opens) return "the port was opened again";
        if (playMenu != o.playMenu) return "the play menu was made again";
        return "";
    }
};

// Writes at path a file that cannot be used, made from the good layout file beside it.
struct BadFile {
    const char* name;
    void (*make)(const std::string& good, const std::string& path);
    std::vector<int> answers; // to the questions the file asks
    const char* told;         // the message that says why, or null when the user declined
};

std::string Edited(const std::string& good, const std::string& key, const std::string& value) {
    std::string text = ReadFileText(good);
    size_t at = text.find("\n" + key + " = ");
    if (at == std::string::npos) return text;
    at++;
    text.replace(at, text.find('\n', at) - at, key + " = " + value);
    return text;
}

const char kReadFailed[] = "データの読出しに失敗しました";
const char kWrongKind[] = "ロードデータの種類が指定演奏モードのものと異なります。";

const BadFile kBadFiles[] = {
    {"garbage",
     [](const std::string&, const std::string& p) {
         static const char kBytes[] = "\x7f"
                                      "ELF\x02\x01\x01\0\0\0 binary [x";
         WriteFileText(p, std::string(kBytes, sizeof kBytes - 1));
     },
     {},
     kReadFailed},
    {"truncated",
     [](const std::string& g, const std::string& p) {
         std::string text = ReadFileText(g);
         WriteFileText(p, text.substr(0, text.find("[MIDINOTE2]") + 20));
     },
     {},
     kReadFailed},
    {"wrong kind",
     [](const std::string& g, const std::string& p) { WriteFileText(p, Edited(g, "INST", "0")); },
     {},
     kWrongKind},
    {"version, No",
     [](const std::string& g, const std::string& p) { WriteFileText(p, Edited(g, "VER", "99")); },
     {ANSWER_NO},
     nullptr},
    {"screen, Cancel",
     [](const std::string& g, const std::string& p) {
         WriteFileText(p, Edited(g, "DWIDTH", "800"));
     },
     {ANSWER_CANCEL},
     nullptr},
};

// A good layout of two keyboards, for the start menu to open and the bad files to come from.
std::string GoodLayout(const TempDir& dir) {
    std::string good = dir.file("good.plt");
    FlowHarness h;
    h.dialogSteps = {ChoosePlayMode(0), Click(IDC_START_EDIT)};
    h.Start();
    h.Pump();
    h.LeftDown(100, 100);
    h.MoveHeld(300, 250);
    h.LeftUp(300, 250);
    h.LeftDown(400, 300);
    h.MoveHeld(600, 500);
    h.LeftUp(600, 500);
    WindowSend(h.window, UM_SAVE_SETTINGS, 0, (LParam)good.c_str());
    return good;
}

} // namespace refused

// "設定読出し" with a file that cannot be used, in either mode, with and without changes: the
// layout on the screen, its windows, its file and its modified mark stay as they were, and play
// mode goes on with its port.
TEST(AppFlow, OpeningAFileThatCannotBeUsedKeepsTheLayoutOnTheScreen) {
    using namespace refused;
    TempDir files;
    const std::string good = GoodLayout(files);
    ASSERT_FALSE(ReadFileText(good).empty());
    for (int32_t button : {IDC_START_EDIT, IDC_START_PLAY}) {
        for (const BadFile& bad : kBadFiles) {
            for (int changed : {0, 1}) {
                std::string name = std::string(button == IDC_START_PLAY ? "play" : "setting") +
                                   " mode, " + bad.name + (changed ? ", changed" : "");
                FlowHarness h;
                h.dialogSteps = {ChoosePlayMode(0), TypePath(good), Click(button)};
                h.Start();
                h.Pump();
                ASSERT_EQ(GetPaletCount(), 2) << name;
                if (changed) MarkModified();
                std::string path = h.dir.file("bad.plt");
                bad.make(good, path);
                const Screen before = Screen::Now(h);
                ASSERT_EQ(before.playMenu != nullptr, button == IDC_START_PLAY) << name;
                ASSERT_EQ(before.windows.size(), button == IDC_START_EDIT ? 2u : 0u) << name;
                h.prompts.clear();
                h.promptAnswers.clear();
                if (changed) h.promptAnswers.push_back(ANSWER_YES); // the loss question
                for (int a : bad.answers)
                    h.promptAnswers.push_back(a);
                h.menuChoices = {MAIN_MENU_OPEN};
                h.filePaths = {path};
                h.RightClick(1000, 20);
                ASSERT_EQ(h.fileDialogs.size(), 1u) << name;
                EXPECT_EQ(before.Differs(Screen::Now(h)), "") << name;
                if (bad.told) {
                    ASSERT_FALSE(h.prompts.empty()) << name;
                    EXPECT_EQ(h.prompts.back().text, bad.told) << name;
                }
                // The layout still works: in play mode its first keyboard plays.
                if (button == IDC_START_PLAY) {
                    ASSERT_NE(PaletGet(1), nullptr) << name;
                    const PaletGeometry& g = PaletGet(1)->geometry;
                    CaptureClear();
                    // A first press may only open the gate again (a refused load leaves it shut).
                    for (int press = 0; press < 2; press++) {
                        h.LeftDown(g.SX + 5, g.SY + 5);
                        h.LeftUp(g.SX + 5, g.SY + 5);
                    }
                    EXPECT_FALSE(NoteEvents().empty()) << name;
                }
            }
        }
    }
}

// A file that can be used replaces the layout at once, and only then is the mode cleared.
TEST(AppFlow, OpeningAGoodFileReplacesTheLayoutOnceItWasRead) {
    using namespace refused;
    TempDir files;
    const std::string good = GoodLayout(files);
    FlowHarness h;
    StartGuitar(h);
    ASSERT_EQ(GetPaletCount(), 3);
    h.menuChoices = {MAIN_MENU_OPEN};
    h.filePaths = {good};
    h.RightClick(1000, 20);
    EXPECT_EQ(MainWindowMode(), MODE_PLAY);
    EXPECT_EQ(GetPaletCount(), 2);
    char path[LAYOUT_PATH_SIZE] = {0};
    GetLayoutPath(path, sizeof path);
    EXPECT_EQ(std::string(path), good);
    EXPECT_EQ(IsModified(), 0);
    EXPECT_EQ(CaptureOpenCount(), 1);
    const size_t shown = h.menus.size();
    ASSERT_NE(PaletGet(1), nullptr);
    h.RightClick(PaletGet(1)->geometry.SX + 1, PaletGet(1)->geometry.SY + 1);
    ASSERT_EQ(h.menus.size(), shown + 1) << "the new keyboards have their play menu";
    EXPECT_NE(h.menus.back().Find(PLAY_MENU_SETTINGS), nullptr);
}

// From the start menu, a path that cannot be used is told and the start menu opens again with
// the path still in its field, for either button; no mode starts and no port opens.
TEST(AppFlow, AStartMenuPathThatCannotBeUsedLeadsBackToTheStartMenu) {
    using namespace refused;
    TempDir files;
    const std::string good = GoodLayout(files);
    struct Way {
        const char* name;
        std::function<void(const std::string& good, const std::string& path)> make;
        std::vector<int> answers;
        const char* told;
    };
    std::vector<Way> ways = {
        {"mistyped", [](const std::string&, const std::string&) {}, {}, kReadFailed}};
    for (const BadFile& bad : kBadFiles)
        ways.push_back({bad.name, bad.make, bad.answers, bad.told});
    for (int32_t button : {IDC_START_PLAY, IDC_START_EDIT}) {
        for (const Way& way : ways) {
            std::string name =
                std::string(button == IDC_START_PLAY ? "演奏開始, " : "鍵盤作成, ") + way.name;
            FlowHarness h;
            std::string path = h.dir.file("typed.plt");
            way.make(good, path);
            std::string shown;
            int32_t modeShown = -1;
            int32_t keyboardsShown = -1;
            size_t mainMenusShown = 99;
            h.promptAnswers = std::deque<int>(way.answers.begin(), way.answers.end());
            h.dialogSteps = {
                ChoosePlayMode(0), TypePath(path), Click(button), [&](Window dialog, int32_t) {
                    char text[LAYOUT_PATH_SIZE] = {0};
                    DialogGetItemText(dialog, IDC_FILE_PATH, text, sizeof text);
                    shown = text;
                    modeShown = MainWindowMode();
                    keyboardsShown = GetPaletCount();
                    // A main menu left over from the refused mode would show here.
                    const size_t before = h.menus.size();
                    WindowSend(h.window, WM_RBUTTONDOWN, MK_RBUTTON, MakePointParam(10, 10));
                    mainMenusShown = h.menus.size() - before;
                    DialogClick(dialog, ID_CANCEL);
                }};
            h.Start();
            h.Pump();
            EXPECT_EQ(h.dialogsShown, (std::vector<int32_t>{START_MENU_DIALOG, START_MENU_DIALOG}))
                << name;
            EXPECT_EQ(shown, path) << name << ": the path stays in its field";
            EXPECT_EQ(modeShown, MODE_START_MENU) << name;
            EXPECT_EQ(keyboardsShown, 0) << name;
            EXPECT_EQ(CaptureOpenTotal(), 0) << name << ": no play mode started";
            EXPECT_EQ(mainMenusShown, 0u) << name << ": no main menu outside a mode";
            if (way.told) {
                ASSERT_FALSE(h.prompts.empty()) << name;
                EXPECT_EQ(h.prompts[0].text, way.told) << name;
            }
            EXPECT_TRUE(MainWindowDestroyed()) << name << ": 終了 in the second start menu";
        }
    }
}

// A save killed between naming its new file and renaming it over the target leaves that file
// beside the target. The program removes those of its settings file and of its layout file, and
// of files of their kinds in their folders, when it starts, before the start menu opens; a live
// process's and other files stay.
TEST(AppFlow, StartingRemovesWhatKilledSavesLeftBesideItsFiles) {
    FlowHarness h;
    const std::string layouts = h.dir.file("layouts");
    std::filesystem::create_directory(layouts);
    const std::string layout = layouts + "/mine.plt";
    WriteFileText(layout, "[ENV]\n");
    WriteFileText(h.SettingsPath(), "[WUPINFO]\nINST = 1\nFILE = " + layout + "\n");
    auto dead = [] {
        pid_t child = fork();
        if (child == 0) _exit(0);
        int status = 0;
        waitpid(child, &status, 0);
        return std::to_string((long)child);
    };
    struct Left {
        std::string path;
        bool removed;
    };
    const std::vector<Left> left = {
        {layout + "." + dead() + ".tmp", true},
        {layouts + "/other.plt." + dead() + ".tmp", true},
        {h.SettingsPath() + "." + dead() + ".tmp", true},
        {layout + "." + std::to_string((long)getppid()) + ".tmp", false},
        {layouts + "/notes.txt." + dead() + ".tmp", false},
    };
    for (const Left& l : left)
        WriteFileText(l.path, "[ENV]\nVER = 100\n");
    std::vector<bool> present;
    h.dialogSteps = {[&](Window dialog, int32_t) {
        for (const Left& l : left)
            present.push_back(std::filesystem::exists(l.path));
        DialogClick(dialog, ID_CANCEL);
    }};
    h.Start();
    h.Pump();
    ASSERT_EQ(present.size(), left.size()) << "the start menu opened";
    for (size_t i = 0; i < left.size(); i++)
        EXPECT_EQ(present[i], !left[i].removed)
            << left[i].path << (left[i].removed ? ": kept" : ": removed");
    EXPECT_TRUE(std::filesystem::exists(layout));
}

} // namespace
