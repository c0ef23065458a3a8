// The MPE dialog, headless: reached from the main menu, the play menu and the keyboard menu; it
// shows the choices in force and greys the other mode's; "設定変更" and Enter store a change,
// which play mode sends by opening its port again while a running take goes on; Escape, ｷｬﾝｾﾙ
// and the close box store nothing, and the settings file keeps what was stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/mpe_dialog.h"
#include "app/start_menu.h"
#include "midi/recorder.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/test_hooks.h"
#include "play/play_mode.h"
#include "setting/setting_mode.h"
#include "support/capture_device.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

constexpr int32_t kGuitarSample = 8; // start-menu position of INST 9

// "enabled members bend timbre tilt" of the system state's choices.
std::string MpeNow() {
    MpeSettings now{};
    GetMpeSettings(&now);
    return std::to_string(now.enabled) + " " + std::to_string(now.memberCount) + " " +
           std::to_string(now.bendRange) + " " + std::to_string(now.timbreSource) + " " +
           std::to_string(now.tiltController);
}

void StartGuitar(FlowHarness& h) {
    h.dialogSteps = {ChoosePlayMode(kGuitarSample), Click(IDC_START_PLAY)};
    ASSERT_NE(h.Start(), nullptr);
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
}

// A screen point on no keyboard.
void EmptyPoint(int32_t* x, int32_t* y) {
    const ScreenSize screen = ScreenGetSize();
    for (*y = 0; *y < screen.height; *y += 7)
        for (*x = 0; *x < screen.width; *x += 7)
            if (PaletHitTest((int16_t)*x, (int16_t)*y) == 0) return;
}

// Opens the dialog from the main menu and runs the steps in it.
void RunFromMainMenu(FlowHarness& h, std::vector<DialogStep> steps) {
    int32_t x = 0, y = 0;
    EmptyPoint(&x, &y);
    h.menuChoices = {MAIN_MENU_MPE};
    h.dialogSteps.assign(steps.begin(), steps.end());
    h.RightClick(x, y);
}

DialogStep Type(int32_t id, const char* text) {
    return [id, text](Window dialog, int32_t) { ASSERT_EQ(DialogType(dialog, id, text), 0) << id; };
}
DialogStep Key(uint32_t key) {
    return [key](Window dialog, int32_t) { DialogKey(dialog, key); };
}

// What each control shows: "id text enabled", one line each, for the controls that change.
std::vector<std::string> Shown(Window dialog) {
    const int32_t ids[] = {IDC_MPE_MEMBERS,         IDC_MPE_CHANNELS,    IDC_MPE_BEND,
                           IDC_MPE_TIMBRE_POSITION, IDC_MPE_TIMBRE_TILT, IDC_MPE_TILT_SEND,
                           IDC_MPE_TILT_CONTROLLER};
    std::vector<std::string> lines;
    for (int32_t id : ids) {
        char text[64] = "";
        DialogGetItemText(dialog, id, text, sizeof text);
        std::string line = std::to_string(id) + " " + text;
        if (DialogIsButtonChecked(dialog, id) == 1) line += " checked";
        line += DialogIsItemEnabled(dialog, id) == 1 ? " on" : " grey";
        lines.push_back(line);
    }
    return lines;
}

TEST(MpeDialog, ItShowsTheChoicesInForceAndGreysTheOtherModes) {
    FlowHarness h;
    StartGuitar(h);
    std::vector<std::string> channelMode, turnedOn, typed, mpeMode;
    RunFromMainMenu(h, {[&](Window dialog, int32_t id) {
                            ASSERT_EQ(id, MPE_DIALOG);
                            channelMode = Shown(dialog);
                            DialogClick(dialog, IDC_MPE_ENABLE);
                            turnedOn = Shown(dialog);
                            DialogType(dialog, IDC_MPE_MEMBERS, "4");
                            typed = Shown(dialog);
                        },
                        Click(ID_CANCEL)});
    EXPECT_EQ(h.dialogsShown.back(), MPE_DIALOG);
    EXPECT_EQ(channelMode, (std::vector<std::string>{
                               "1133 15 grey", "1135 チャンネル2～16 grey", "1137 48 grey",
                               "1140 セル内の位置 checked grey", "1141 ペンの傾き grey",
                               "1143 ペンの傾きで送るコントロール番号 on", "1144 1 grey"}));
    EXPECT_EQ(turnedOn, (std::vector<std::string>{
                            "1133 15 on", "1135 チャンネル2～16 on", "1137 48 on",
                            "1140 セル内の位置 checked on", "1141 ペンの傾き on",
                            "1143 ペンの傾きで送るコントロール番号 grey", "1144 1 grey"}));
    EXPECT_EQ(typed[1], "1135 チャンネル2～5 on") << "the members of four channels";

    const MpeSettings inForce{1, 1, 24, MPE_TIMBRE_TILT, 11};
    ASSERT_EQ(SetMpeSettings(&inForce), 0);
    RunFromMainMenu(h,
                    {[&](Window dialog, int32_t) { mpeMode = Shown(dialog); }, Click(ID_CANCEL)});
    EXPECT_EQ(mpeMode, (std::vector<std::string>{
                           "1133 1 on", "1135 チャンネル2 on", "1137 24 on", "1140 セル内の位置 on",
                           "1141 ペンの傾き checked on",
                           "1143 ペンの傾きで送るコントロール番号 checked grey", "1144 11 grey"}));
}

// Each way out of the dialog: what is in force afterwards, whether the port was opened again,
// and what the settings file keeps once the program quits.
TEST(MpeDialog, ConfirmedChangesAreStoredAndSentAndEveryOtherWayOutStoresNothing) {
    const struct {
        const char* name;
        std::vector<DialogStep> steps;
        const char* inForce;
        int reopened; // openings of the port the dialog caused
        const char* kept;
    } cases[] = {
        {"MPE on with 8 members of 24 semitones, Enter",
         {Click(IDC_MPE_ENABLE), Type(IDC_MPE_MEMBERS, "8"), Type(IDC_MPE_BEND, "24"),
          Key(VK_RETURN)},
         "1 8 24 0 -1",
         1,
         "[MPE]\nENABLED = 1\nMEMBERS = 8\nBEND = 24\nTIMBRE = 0\nTILT = -1\n"},
        {"tilt drives CC 74, 設定変更",
         {Click(IDC_MPE_ENABLE), Click(IDC_MPE_TIMBRE_TILT), Click(ID_OK)},
         "1 15 48 1 -1",
         1,
         "[MPE]\nENABLED = 1\nMEMBERS = 15\nBEND = 48\nTIMBRE = 1\nTILT = -1\n"},
        {"channel mode's tilt drives controller 11",
         {Click(IDC_MPE_TILT_SEND), Type(IDC_MPE_TILT_CONTROLLER, "11"), Click(ID_OK)},
         "0 15 48 0 11",
         1,
         "[MPE]\nENABLED = 0\nMEMBERS = 15\nBEND = 48\nTIMBRE = 0\nTILT = 11\n"},
        {"counts beyond the ends are held to them",
         {Click(IDC_MPE_ENABLE), Type(IDC_MPE_MEMBERS, "40"), Type(IDC_MPE_BEND, "0"),
          Click(ID_OK)},
         "1 15 1 0 -1",
         1,
         "[MPE]\nENABLED = 1\nMEMBERS = 15\nBEND = 1\n"},
        {"a field that is no number keeps its value",
         {Click(IDC_MPE_ENABLE), Type(IDC_MPE_BEND, ""), Click(ID_OK)},
         "1 15 48 0 -1",
         1,
         "[MPE]\nENABLED = 1\nMEMBERS = 15\nBEND = 48\n"},
        {"Escape after changes",
         {Click(IDC_MPE_ENABLE), Type(IDC_MPE_MEMBERS, "3"), Key(VK_ESCAPE)},
         "0 15 48 0 -1",
         0,
         "[MPE]\nENABLED = 0\nMEMBERS = 15\n"},
        {"ｷｬﾝｾﾙ after changes",
         {Click(IDC_MPE_ENABLE), Click(IDC_MPE_TILT_SEND), Click(ID_CANCEL)},
         "0 15 48 0 -1",
         0,
         "[MPE]\nENABLED = 0\nMEMBERS = 15\nBEND = 48\nTIMBRE = 0\nTILT = -1\n"},
        {"the close box after changes",
         {Click(IDC_MPE_ENABLE), [](Window dialog, int32_t) { DialogCloseBox(dialog); }},
         "0 15 48 0 -1",
         0,
         "[MPE]\nENABLED = 0\n"},
        {"設定変更 without a change", {Click(ID_OK)}, "0 15 48 0 -1", 0, "[MPE]\nENABLED = 0\n"},
        {"a change undone before 設定変更",
         {Click(IDC_MPE_ENABLE), Click(IDC_MPE_ENABLE), Click(ID_OK)},
         "0 15 48 0 -1",
         0,
         "[MPE]\nENABLED = 0\n"},
    };
    for (const auto& c : cases) {
        FlowHarness h;
        StartGuitar(h);
        const int opened = CaptureOpenTotal();
        RunFromMainMenu(h, c.steps);
        EXPECT_EQ(h.dialogsShown.back(), MPE_DIALOG) << c.name;
        EXPECT_TRUE(h.dialogSteps.empty()) << c.name << ": the dialog ended early";
        EXPECT_EQ(MpeNow(), c.inForce) << c.name;
        EXPECT_EQ(CaptureOpenTotal() - opened, c.reopened) << c.name;
        EXPECT_EQ(CaptureOpenCount(), 1) << c.name << ": the port is open";
        h.Key(VK_ESCAPE); // Yes
        ASSERT_TRUE(MainWindowDestroyed()) << c.name;
        const std::string text = ReadFileText(h.SettingsPath());
        EXPECT_NE(text.find(c.kept), std::string::npos) << c.name << ": written as\n" << text;
    }
}

// The port opens again with the new zone while "R" runs a take: the take goes on capturing and
// is saved when it ends.
TEST(MpeDialog, AChangeWhileATakeRunsKeepsTheTake) {
    FlowHarness h;
    StartGuitar(h);
    h.Key(PLAY_RECORD_KEY);
    ASSERT_EQ(IsRecording(), 1);
    RunFromMainMenu(h, {Click(IDC_MPE_ENABLE), Click(ID_OK)});
    EXPECT_EQ(MpeNow(), "1 15 48 0 -1");
    EXPECT_EQ(CaptureOpenTotal(), 2) << "closed and opened again";
    EXPECT_EQ(IsRecording(), 1) << "the take keeps running";
    EXPECT_EQ(RecorderIsCapturing(), 1);
    std::string take = h.dir.file("take.mid");
    h.filePaths = {take};
    h.Key(PLAY_RECORD_KEY);
    EXPECT_EQ(IsRecording(), 0);
    ASSERT_EQ(h.fileDialogs.size(), 1u);
    EXPECT_EQ(ReadFileText(take).substr(0, 4), "MThd") << "the take was saved";
}

// The keyboard menus of play and setting mode reach the same dialog through their general item;
// setting mode has no port to open again, but the choice is kept.
TEST(MpeDialog, ThePlayAndKeyboardMenusOpenIt) {
    {
        FlowHarness h;
        StartGuitar(h);
        int32_t ids[PALET_MAX];
        ASSERT_GT(PaletListIds(ids, PALET_MAX), 0);
        PaletGeometry g{};
        ASSERT_EQ(PaletGetGeometry(ids[0], &g), 0);
        h.menuChoices = {POPUP_MPE};
        h.dialogSteps = {Click(IDC_MPE_ENABLE), Click(ID_OK)};
        const int opened = CaptureOpenTotal();
        h.RightClick(g.SX + g.WIDTH / 2, g.SY + g.HEIGHT / 2);
        EXPECT_EQ(h.dialogsShown.back(), MPE_DIALOG) << "play menu";
        EXPECT_EQ(MpeNow(), "1 15 48 0 -1") << "play menu";
        EXPECT_EQ(CaptureOpenTotal() - opened, 1) << "play menu";
    }
    {
        FlowHarness h;
        h.dialogSteps = {Click(IDC_START_EDIT)};
        h.Start();
        h.Pump();
        ASSERT_EQ(MainWindowMode(), MODE_SETTING);
        ASSERT_EQ(CreateKeyboardFromDrag(h.window, 100, 100, 300, 200), 0);
        h.Pump();
        int32_t ids[PALET_MAX];
        ASSERT_EQ(PaletListIds(ids, PALET_MAX), 1);
        h.dialogSteps = {Click(IDC_MPE_ENABLE), Type(IDC_MPE_BEND, "24"), Click(ID_OK)};
        ASSERT_EQ(KeyboardMenuCommand(KeyboardWindow(ids[0]), POPUP_MPE), 0);
        h.Pump();
        EXPECT_EQ(h.dialogsShown.back(), MPE_DIALOG) << "keyboard menu";
        EXPECT_EQ(MpeNow(), "1 15 24 0 -1") << "keyboard menu";
        EXPECT_EQ(CaptureOpenCount(), 0) << "setting mode plays no port";
    }
}

} // namespace
