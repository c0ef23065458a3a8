// A layout file named on the command line, the run's own choice of polyphonic expression
// (--mpe) and of the timing of JACK ports (--timing), and the end on a termination request from
// outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/command_line.h"
#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "palet/layout_file.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/midi.h"
#include "platform/prompt.h"
#include "platform/test_hooks.h"
#include "support/capture_device.h"
#include "system/system_state.h"

namespace {

constexpr int32_t kGuitarSample = 8; // start-menu position of INST 9

// What the start menu showed when it opened.
struct MenuSeen {
    int32_t position = -1;
    std::string path;
    int editEnabled = -1;
};

DialogStep Look(MenuSeen* seen) {
    return [seen](Window dialog, int32_t) {
        seen->position = ComboGetSelection(dialog, IDC_PLAY_MODE);
        char text[LAYOUT_PATH_SIZE] = "";
        DialogGetItemText(dialog, IDC_FILE_PATH, text, sizeof text);
        seen->path = text;
        seen->editEnabled = DialogIsItemEnabled(dialog, IDC_START_EDIT);
    };
}

// The keyboards of the guitar sample saved as a layout file at path; their count.
int32_t SaveGuitarLayout(const std::string& path) {
    FlowHarness h;
    h.dialogSteps = {ChoosePlayMode(kGuitarSample), Click(IDC_START_PLAY)};
    h.Start();
    h.Pump();
    int32_t count = GetPaletCount();
    if (LayoutSave(path.c_str()) != 0) return -1;
    return count;
}

TEST(CommandLineFile, TheStartMenuOpensOnItInTheUserLayoutMode) {
    FlowHarness h;
    // The settings file chose a sample and another file: the command line wins over both.
    WriteFileText(h.SettingsPath(), "[WUPINFO]\nINST = 5\nSRC = 1\nOPTION = 0\nDEV = Capture\n"
                                    "FILE = /elsewhere/old.plt\n");
    std::string file = h.dir.file("given.plt");
    ASSERT_EQ(MainWindowSetStartFile(file.c_str()), 0);
    MenuSeen seen;
    h.dialogSteps = {Look(&seen), Click(ID_CANCEL)};
    h.Start();
    h.Pump();
    EXPECT_EQ(seen.position, 0) << "ユーザ設定タブレットモード";
    EXPECT_EQ(seen.path, file);
    EXPECT_EQ(seen.editEnabled, 1) << "鍵盤作成 is offered";
    MainWindowSetStartFile(nullptr);
}

TEST(CommandLineFile, AReadableFileIsPlayedOrEdited) {
    TempDir dir;
    std::string file = dir.file("guitar.plt");
    int32_t count = SaveGuitarLayout(file);
    ASSERT_GT(count, 0);
    struct Case {
        int32_t button;
        int32_t mode;
    };
    for (const Case& c : {Case{IDC_START_PLAY, MODE_PLAY}, Case{IDC_START_EDIT, MODE_SETTING}}) {
        FlowHarness h;
        ASSERT_EQ(MainWindowSetStartFile(file.c_str()), 0);
        h.dialogSteps = {Click(c.button)};
        h.Start();
        h.Pump();
        EXPECT_EQ(MainWindowMode(), c.mode) << c.button;
        EXPECT_EQ(GetPaletCount(), count) << c.button;
        EXPECT_TRUE(h.prompts.empty()) << h.prompts.front().text;
        MainWindowSetStartFile(nullptr);
    }
}

// A file that cannot be read says what the same path typed into the start menu says, and the
// program goes on: back to the start menu, with the path in its field.
TEST(CommandLineFile, AMissingFileGivesTheLoadMessageOfATypedPath) {
    TempDir dir;
    std::string file = dir.file("missing.plt");
    std::vector<AskedPrompt> typed, given;
    {
        FlowHarness h;
        h.dialogSteps = {ChoosePlayMode(0), TypePath(file), Click(IDC_START_PLAY)};
        h.Start();
        h.Pump();
        typed = h.prompts;
    }
    {
        FlowHarness h;
        ASSERT_EQ(MainWindowSetStartFile(file.c_str()), 0);
        std::string shown;
        h.dialogSteps = {Click(IDC_START_PLAY), [&](Window dialog, int32_t) {
                             char text[LAYOUT_PATH_SIZE] = {0};
                             DialogGetItemText(dialog, IDC_FILE_PATH, text, sizeof text);
                             shown = text;
                         }};
        h.Start();
        h.Pump();
        given = h.prompts;
        EXPECT_EQ(h.dialogsShown, (std::vector<int32_t>{START_MENU_DIALOG, START_MENU_DIALOG}));
        EXPECT_EQ(shown, file);
        MainWindowSetStartFile(nullptr);
    }
    ASSERT_FALSE(typed.empty()) << "a missing file is told";
    ASSERT_EQ(given.size(), typed.size());
    for (size_t i = 0; i < typed.size(); ++i) {
        EXPECT_EQ(given[i].text, typed[i].text);
        EXPECT_EQ(given[i].caption, typed[i].caption);
    }
}

TEST(CommandLineFile, APathThatDoesNotFitIsRefusedWhole) {
    std::string longPath = "/" + std::string(LAYOUT_PATH_SIZE, 'a') + ".plt";
    EXPECT_EQ(MainWindowSetStartFile(longPath.c_str()), -1);
    // Nothing was kept: the start menu shows the settings file's choice.
    FlowHarness h;
    WriteFileText(h.SettingsPath(), "[WUPINFO]\nINST = 5\nFILE = /a/b.plt\n");
    MenuSeen seen;
    h.dialogSteps = {Look(&seen), Click(ID_CANCEL)};
    h.Start();
    h.Pump();
    EXPECT_EQ(seen.position, 4);
    EXPECT_EQ(seen.path, "/a/b.plt");
}

// Every spelling of the option, and every argument that is none of it.
TEST(CommandLineMpe, TheOptionAndItsCountAreReadOrRefused) {
    const struct {
        const char* argument;
        int result;      // CommandLineMpe's
        int32_t members; // as set, or 99 when left alone
    } cases[] = {
        {"--mpe", MPE_OPTION_SET, MPE_MEMBERS_KEPT},
        {"-mpe", MPE_OPTION_SET, MPE_MEMBERS_KEPT}, // one-dash words are long options
        {"--mpe=1", MPE_OPTION_SET, 1},
        {"--mpe=15", MPE_OPTION_SET, 15},
        {"--mpe=015", MPE_OPTION_SET, 15},
        {"-mpe=7", MPE_OPTION_SET, 7},
        {"--mpe=0", MPE_OPTION_BAD, 99},
        {"--mpe=16", MPE_OPTION_BAD, 99},
        {"--mpe=", MPE_OPTION_BAD, 99},
        {"--mpe=-3", MPE_OPTION_BAD, 99},
        {"--mpe=+3", MPE_OPTION_BAD, 99},
        {"--mpe=3x", MPE_OPTION_BAD, 99},
        {"--mpe= 3", MPE_OPTION_BAD, 99},
        {"--mpe=4294967299", MPE_OPTION_BAD, 99},
        {"--mpe=00000000000000000003", MPE_OPTION_BAD, 99},
        {"--mpeg", MPE_OPTION_NONE, 99},
        {"--MPE", MPE_OPTION_NONE, 99},
        {"mpe", MPE_OPTION_NONE, 99},
        {"--verbose", MPE_OPTION_NONE, 99},
        {"/home/u/mpe.plt", MPE_OPTION_NONE, 99},
        {"", MPE_OPTION_NONE, 99},
    };
    for (const auto& c : cases) {
        int32_t members = 99;
        EXPECT_EQ(CommandLineMpe(c.argument, &members), c.result) << "\"" << c.argument << "\"";
        EXPECT_EQ(members, c.members) << "\"" << c.argument << "\"";
    }
    EXPECT_EQ(CommandLineMpe(nullptr, nullptr), MPE_OPTION_NONE);
}

// "enabled members bend" of the system state's choices.
std::string MpeNow() {
    MpeSettings now{};
    GetMpeSettings(&now);
    return std::to_string(now.enabled) + " " + std::to_string(now.memberCount) + " " +
           std::to_string(now.bendRange);
}

// The run plays in MPE mode over what the settings file chose, and quitting writes the file's
// own choice back, not the run's.
TEST(CommandLineMpe, TheRunPlaysInMpeModeAndTheFileKeepsItsOwnChoice) {
    const struct {
        const char* name;
        const char* section; // the settings file's
        int32_t members;     // given to MainWindowSetStartMpe
        const char* played;  // MpeNow() in the mode
        const char* kept;    // the section after quitting
    } cases[] = {
        {"--mpe over an older file", "", MPE_MEMBERS_KEPT, "1 15 48",
         "[MPE]\nENABLED = 0\nMEMBERS = 15\nBEND = 48\n"},
        {"--mpe keeps the file's count and range", "[MPE]\nENABLED = 0\nMEMBERS = 6\nBEND = 24\n",
         MPE_MEMBERS_KEPT, "1 6 24", "[MPE]\nENABLED = 0\nMEMBERS = 6\nBEND = 24\n"},
        {"--mpe=3 over MPE mode with 12", "[MPE]\nENABLED = 1\nMEMBERS = 12\n", 3, "1 3 48",
         "[MPE]\nENABLED = 1\nMEMBERS = 12\nBEND = 48\n"},
        {"no option", "[MPE]\nENABLED = 1\nMEMBERS = 12\n", MPE_MEMBERS_NONE, "1 12 48",
         "[MPE]\nENABLED = 1\nMEMBERS = 12\nBEND = 48\n"},
    };
    for (const auto& c : cases) {
        FlowHarness h;
        WriteFileText(h.SettingsPath(),
                      std::string("[WUPINFO]\nINST = 9\nDEV = Capture\n") + c.section);
        ASSERT_EQ(MainWindowSetStartMpe(c.members), 0) << c.name;
        h.dialogSteps = {Click(IDC_START_PLAY)};
        h.Start();
        h.Pump();
        ASSERT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        EXPECT_EQ(MpeNow(), c.played) << c.name;
        h.Key(VK_ESCAPE); // Yes
        ASSERT_TRUE(MainWindowDestroyed()) << c.name;
        std::string text = ReadFileText(h.SettingsPath());
        EXPECT_NE(text.find(c.kept), std::string::npos) << c.name << ": written as\n" << text;
    }
    EXPECT_EQ(MainWindowSetStartMpe(-2), -1) << "neither a count nor none";
    EXPECT_EQ(MainWindowSetStartMpe(16), -1) << "no room for the manager";
}

// Both words of the timing option, in both spellings, and every argument that is none of it.
TEST(CommandLineTiming, TheOptionAndItsWordAreReadOrRefused) {
    const struct {
        const char* argument;
        int result;     // CommandLineTiming's
        int32_t timing; // as set, or 99 when left alone
    } cases[] = {
        {"--timing=steady", TIMING_OPTION_SET, MIDIOUT_TIMING_STEADY},
        {"--timing=soonest", TIMING_OPTION_SET, MIDIOUT_TIMING_SOONEST},
        {"-timing=soonest", TIMING_OPTION_SET, MIDIOUT_TIMING_SOONEST},
        {"--timing", TIMING_OPTION_BAD, 99},
        {"--timing=", TIMING_OPTION_BAD, 99},
        {"--timing=fast", TIMING_OPTION_BAD, 99},
        {"--timing=Steady", TIMING_OPTION_BAD, 99},
        {"--timing=soonest ", TIMING_OPTION_BAD, 99},
        {"--timing=0", TIMING_OPTION_BAD, 99},
        {"--timings=steady", TIMING_OPTION_NONE, 99},
        {"--TIMING=steady", TIMING_OPTION_NONE, 99},
        {"timing=steady", TIMING_OPTION_NONE, 99},
        {"--mpe", TIMING_OPTION_NONE, 99},
        {"/home/u/timing.plt", TIMING_OPTION_NONE, 99},
        {"-", TIMING_OPTION_NONE, 99},
        {"", TIMING_OPTION_NONE, 99},
    };
    for (const auto& c : cases) {
        int32_t timing = 99;
        EXPECT_EQ(CommandLineTiming(c.argument, &timing), c.result) << "\"" << c.argument << "\"";
        EXPECT_EQ(timing, c.timing) << "\"" << c.argument << "\"";
    }
    EXPECT_EQ(CommandLineTiming(nullptr, nullptr), TIMING_OPTION_NONE);
}

// The run's --timing plays over the settings file's choice, and quitting writes the file's own
// choice back, not the run's; a file without the section plays steady.
TEST(CommandLineTiming, TheRunPlaysWithItsTimingAndTheFileKeepsItsOwnChoice) {
    const struct {
        const char* name;
        const char* section; // the settings file's
        int32_t timing;      // given to MainWindowSetStartTiming
        int played;          // MidiOutTimingNow() in the mode
        const char* kept;    // the section after quitting
    } cases[] = {
        {"an older file", "", TIMING_NONE, MIDIOUT_TIMING_STEADY, "[TIMING]\nJACK = steady\n"},
        {"soonest over an older file", "", MIDIOUT_TIMING_SOONEST, MIDIOUT_TIMING_SOONEST,
         "[TIMING]\nJACK = steady\n"},
        {"the file's soonest", "[TIMING]\nJACK = soonest\n", TIMING_NONE, MIDIOUT_TIMING_SOONEST,
         "[TIMING]\nJACK = soonest\n"},
        {"steady over the file's soonest", "[TIMING]\nJACK = soonest\n", MIDIOUT_TIMING_STEADY,
         MIDIOUT_TIMING_STEADY, "[TIMING]\nJACK = soonest\n"},
    };
    for (const auto& c : cases) {
        FlowHarness h;
        WriteFileText(h.SettingsPath(),
                      std::string("[WUPINFO]\nINST = 9\nDEV = Capture\n") + c.section);
        ASSERT_EQ(MainWindowSetStartTiming(c.timing), 0) << c.name;
        h.dialogSteps = {Click(IDC_START_PLAY)};
        h.Start();
        h.Pump();
        ASSERT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        EXPECT_EQ(MidiOutTimingNow(), c.played) << c.name;
        h.Key(VK_ESCAPE); // Yes
        ASSERT_TRUE(MainWindowDestroyed()) << c.name;
        std::string text = ReadFileText(h.SettingsPath());
        EXPECT_NE(text.find(c.kept), std::string::npos) << c.name << ": written as\n" << text;
    }
    EXPECT_EQ(MainWindowSetStartTiming(2), -1) << "no such timing";
    EXPECT_EQ(MainWindowSetStartTiming(-2), -1) << "neither a timing nor none";
}

TEST(Terminate, InAModeTheSettingsAreWrittenAndThePortClosedWithoutQuestions) {
    FlowHarness h;
    h.dialogSteps = {ChoosePlayMode(kGuitarSample), Click(IDC_START_PLAY)};
    h.Start();
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    ASSERT_EQ(CaptureOpenCount(), 1);
    MarkModified(); // Escape would ask about the loss now
    MainWindowTerminate();
    h.Pump();
    EXPECT_TRUE(MainWindowDestroyed());
    EXPECT_TRUE(h.prompts.empty()) << h.prompts.front().text;
    EXPECT_EQ(CaptureOpenCount(), 0);
    EXPECT_EQ(GetPaletCount(), 0);
    EXPECT_NE(ReadFileText(h.SettingsPath()).find("INST = 9"), std::string::npos);
    MainWindowTerminate(); // a second request finds nothing left to do
    EXPECT_TRUE(h.prompts.empty());
}

TEST(Terminate, DuringTheStartMenuNothingIsWrittenAndNoModeStarts) {
    FlowHarness h;
    h.dialogSteps = {[](Window, int32_t) { MainWindowTerminate(); }, Click(IDC_START_PLAY)};
    h.Start();
    h.Pump();
    EXPECT_TRUE(MainWindowDestroyed());
    EXPECT_EQ(MainWindowMode(), MODE_START_MENU);
    EXPECT_EQ(CaptureOpenTotal(), 0);
    EXPECT_FALSE(std::filesystem::exists(h.SettingsPath()));
}

} // namespace
