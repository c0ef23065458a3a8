// A layout file a later start of the program hands over to the running one: at the start menu it
// goes into the file field as if typed there; in a mode the program returns to the start menu as
// "起動メニューへ" does, asking first when the layout is modified; while modal work runs it waits.
#include <gtest/gtest.h>

#include <string>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/modal.h"
#include "platform/prompt.h"
#include "platform/test_hooks.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

constexpr int32_t kGuitarSample = 8; // start-menu position of INST 9
const char kLossQuestion[] = "現在設定中の内容が消えてしまいますが宜しいですか?";

// What the start menu showed at one step.
struct MenuSeen {
    int32_t position = -1;
    std::string path;
    int editEnabled = -1;
    int pathEnabled = -1;
};

void LookAt(Window dialog, MenuSeen* seen) {
    seen->position = ComboGetSelection(dialog, IDC_PLAY_MODE);
    char text[LAYOUT_PATH_SIZE] = "";
    DialogGetItemText(dialog, IDC_FILE_PATH, text, sizeof text);
    seen->path = text;
    seen->editEnabled = DialogIsItemEnabled(dialog, IDC_START_EDIT);
    seen->pathEnabled = DialogIsItemEnabled(dialog, IDC_FILE_PATH);
}

DialogStep Look(MenuSeen* seen) {
    return [seen](Window dialog, int32_t) { LookAt(dialog, seen); };
}

std::string Shown(const MenuSeen& seen) {
    return "position " + std::to_string(seen.position) + ", path '" + seen.path + "', 鍵盤作成 " +
           std::to_string(seen.editEnabled) + ", path field " + std::to_string(seen.pathEnabled);
}

TEST(HandOver, AtTheStartMenuTheFileGoesIntoTheFieldAsIfTyped) {
    FlowHarness h;
    MenuSeen before, after;
    int taken = -1;
    const std::string file = "/music/handed over.plt";
    // A sample is chosen (file field and "鍵盤作成" disabled) when the file arrives.
    h.dialogSteps = {ChoosePlayMode(kGuitarSample), Look(&before),
                     [&](Window dialog, int32_t) {
                         taken = MainWindowTakeFile(file.c_str());
                         LookAt(dialog, &after);
                     },
                     Click(IDC_START_EDIT)};
    ASSERT_NE(h.Start(), nullptr);
    h.Pump();
    EXPECT_EQ(before.position, kGuitarSample) << Shown(before);
    EXPECT_EQ(before.editEnabled, 0) << Shown(before);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(after.position, 0) << Shown(after);
    EXPECT_EQ(after.path, file) << Shown(after);
    EXPECT_EQ(after.editEnabled, 1) << Shown(after);
    EXPECT_EQ(after.pathEnabled, 1) << Shown(after);
    // Nothing was stored before the user chose: "鍵盤作成" stores it as typed.
    char path[LAYOUT_PATH_SIZE];
    GetLayoutPath(path, sizeof path);
    EXPECT_EQ(std::string(path), file);
    EXPECT_EQ(GetPlayModeIndex(), (uint32_t)INST_USER_FILE);
}

// In a mode: back to the start menu, which opens with the file; with a modified layout the loss
// question comes first, and No keeps everything as it was.
TEST(HandOver, InAModeTheProgramReturnsToTheStartMenuWithTheFile) {
    const struct {
        const char* name;
        bool modified;
        int answer; // to the loss question, when asked
        bool back;  // the start menu opened again
    } cases[] = {
        {"unmodified", false, ANSWER_YES, true},
        {"modified, Yes", true, ANSWER_YES, true},
        {"modified, No", true, ANSWER_NO, false},
    };
    for (const auto& c : cases) {
        FlowHarness h;
        h.dialogSteps = {ChoosePlayMode(kGuitarSample), Click(IDC_START_PLAY)};
        ASSERT_NE(h.Start(), nullptr) << c.name;
        h.Pump();
        ASSERT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        int32_t keyboards = GetPaletCount();
        if (c.modified) MarkModified();
        const std::string file = h.dir.file("given.plt");
        MenuSeen seen;
        h.dialogSteps = {Look(&seen), Click(ID_CANCEL)};
        h.promptAnswers = {c.answer};
        EXPECT_EQ(MainWindowTakeFile(file.c_str()), 0) << c.name;
        h.Pump();
        if (c.modified) {
            ASSERT_EQ(h.prompts.size(), 1u) << c.name;
            EXPECT_EQ(h.prompts[0].text, kLossQuestion) << c.name;
            EXPECT_EQ(h.prompts[0].defaultButton, 1) << c.name << ": No preselected";
        } else {
            EXPECT_TRUE(h.prompts.empty()) << c.name << ": " << h.prompts[0].text;
        }
        if (c.back) {
            ASSERT_EQ(h.dialogsShown.size(), 2u) << c.name;
            EXPECT_EQ(seen.path, file) << c.name << ": " << Shown(seen);
            EXPECT_EQ(seen.position, 0) << c.name << ": " << Shown(seen);
            EXPECT_EQ(seen.editEnabled, 1) << c.name << ": " << Shown(seen);
            EXPECT_EQ(GetPaletCount(), 0) << c.name << ": the old keyboards are gone";
        } else {
            EXPECT_EQ(h.dialogsShown.size(), 1u) << c.name;
            EXPECT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
            EXPECT_EQ(GetPaletCount(), keyboards) << c.name;
            EXPECT_NE(IsModified(), 0) << c.name;
            // The declined file does not come back at a later return to the start menu.
            ClearModified();
            h.dialogSteps = {Look(&seen), Click(ID_CANCEL)};
            WindowPost(h.window, UM_BACK_TO_START_MENU, 0, 0);
            h.Pump();
            EXPECT_NE(seen.path, file) << c.name << ": " << Shown(seen);
            EXPECT_EQ(seen.position, kGuitarSample) << c.name << ": " << Shown(seen);
        }
    }
}

// A dialog, menu or question open in a mode: the file waits (1: ask again), and is taken once
// the modal work is over. No file only brings the window to the front: nothing changes.
TEST(HandOver, WhileModalWorkRunsTheFileWaits) {
    FlowHarness h;
    h.dialogSteps = {ChoosePlayMode(kGuitarSample), Click(IDC_START_PLAY)};
    ASSERT_NE(h.Start(), nullptr);
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    EXPECT_EQ(MainWindowTakeFile(""), 0);
    EXPECT_EQ(MainWindowTakeFile(nullptr), 0);
    h.Pump();
    EXPECT_EQ(MainWindowMode(), MODE_PLAY);
    EXPECT_EQ(h.dialogsShown.size(), 1u);
    const std::string file = h.dir.file("later.plt");
    {
        ModalScope dialogOpen;
        EXPECT_EQ(MainWindowTakeFile(file.c_str()), 1);
        h.Pump();
        EXPECT_EQ(MainWindowMode(), MODE_PLAY);
        EXPECT_TRUE(h.prompts.empty());
    }
    MenuSeen seen;
    h.dialogSteps = {Look(&seen), Click(ID_CANCEL)};
    EXPECT_EQ(MainWindowTakeFile(file.c_str()), 0);
    h.Pump();
    EXPECT_EQ(seen.path, file) << Shown(seen);
    // A path that does not fit the layout path is dropped, not cut into another file's name.
    EXPECT_EQ(MainWindowTakeFile(std::string(LAYOUT_PATH_SIZE, 'a').c_str()), 0);
}

} // namespace
