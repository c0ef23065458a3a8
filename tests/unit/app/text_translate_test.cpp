// Texts the program builds from a pattern and a number are built from the translated pattern,
// headless, with a table standing in for the user interface layer's translation: the MPE
// dialog's member channels and the layout loader's channel message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/mpe_dialog.h"
#include "app/start_menu.h"
#include "palet/layout_file.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

// Stands in for the user interface's translation: a backend looks source texts up in a small
// table, and the tests check that text built from a pattern uses the translated pattern. The
// fixture installs the backend, then switches to English, and undoes both afterwards. One test
// calls the text layer directly, one reads a label in the MPE dialog, and one damages a saved
// layout so that the loader has to report it.
const struct {
    const char* source;
    const char* english;
} kTable[] = {
    {"チャンネル2～%d", "Channels 2–%d"},
    {"チャンネル2", "Channel 2"},
    {"ロードデータの鍵盤番号 %s のMIDIチャンネルが0から15の範囲外だったため、15に変更しました。",
     "The MIDI channel of keyboard %s was out of range."},
};

// Shared by the two backend functions below: TableSetLanguage writes it, TableTranslate reads it.
int32_t tableLanguage = UI_LANGUAGE_JA;
// Matches whole patterns, placeholders included, so a text whose number is already filled in would
// come back untranslated.
const char* TableTranslate(const char* source) {
    if (tableLanguage != UI_LANGUAGE_EN) return source;
    for (const auto& entry : kTable)
        if (std::strcmp(entry.source, source) == 0) return entry.english;
    return source;
}
// Accepts whatever it is given, so the -1 for language 7 in the first test has to come from the
// text layer itself.
int TableSetLanguage(int32_t language) {
    tableLanguage = language;
    return 0;
}
const TextBackend kTableBackend = {TableTranslate, TableSetLanguage};

class TextTranslateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The backend goes in first; otherwise the switch to English would not reach
        // tableLanguage.
        TextSetBackend(&kTableBackend);
        ASSERT_EQ(TextSetLanguage(UI_LANGUAGE_EN), 0);
    }
    void TearDown() override {
        // The language goes back while the table is still installed, for the same reason.
        TextSetLanguage(UI_LANGUAGE_JA);
        TextSetBackend(nullptr);
    }
};

TEST_F(TextTranslateTest, TheLayerTranslatesAndNullIsEmpty) {
    EXPECT_STREQ(TextTranslate("チャンネル2"), "Channel 2");
    EXPECT_STREQ(TextTranslate("終了"), "終了") << "no translation: the source";
    EXPECT_STREQ(TextTranslate(nullptr), "");
    EXPECT_EQ(TextSetLanguage(7), -1);
    EXPECT_EQ(TextLanguage(), UI_LANGUAGE_EN) << "a refused language changes nothing";
    TextSetBackend(nullptr);
    EXPECT_STREQ(TextTranslate("チャンネル2"), "チャンネル2") << "headless: the source";
}

TEST_F(TextTranslateTest, TheMpeDialogShowsTheMemberChannelsInTheLanguage) {
    FlowHarness h;
    h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
    ASSERT_NE(h.Start(), nullptr);
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    std::string shown;
    const ScreenSize screen = ScreenGetSize();
    int32_t x = 0, y = 0;
    // Walks down the left edge until no keyboard is hit, since the main menu opens from a right
    // click on an empty point.
    while (PaletHitTest((int16_t)x, (int16_t)y) != 0 && y < screen.height)
        y += 7;
    h.menuChoices = {MAIN_MENU_MPE};
    h.dialogSteps = {[&](Window dialog, int32_t) {
                         char text[64] = "";
                         DialogGetItemText(dialog, IDC_MPE_CHANNELS, text, sizeof text);
                         shown = text;
                     },
                     Click(ID_CANCEL)};
    h.RightClick(x, y);
    // Member channels start at 2, so the default 15 members end at channel 16.
    EXPECT_EQ(shown, "Channels 2–16");
}

TEST_F(TextTranslateTest, TheLayoutLoaderNamesTheMendedKeyboardsInTheLanguage) {
    SystemStateReset();
    PaletResetAll();
    SetScreenAndPressure({1024, 768}, 1023);
    TempDir dir;
    std::string path = dir.file("layout.plt");
    ASSERT_GT(PaletCreate(0, 0, 90, 90, nullptr), 0);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    std::string text = ReadFileText(path);
    const std::string section = "[MIDINF1]\nCHANNEL = ";
    size_t at = text.find(section);
    ASSERT_NE(at, std::string::npos) << text;
    at += section.size();
    // Swaps the value up to the end of its line for 16, the first channel beyond 0 to 15.
    text.replace(at, text.find('\n', at) - at, "16");
    WriteFileText(path, text);
    // Empties the screen so that the keyboard loaded from the file is the only one, number 1.
    PaletClearAll();
    std::vector<AskedPrompt> asked;
    {
        PromptRecorder prompts;
        ASSERT_EQ(LayoutLoad(nullptr, path.c_str()), 0);
        // Copied out because the recorder ends with this block.
        asked = prompts.asked();
    }
    ASSERT_EQ(asked.size(), 1u);
    // The table's English is shorter than the source text, so this wording can only come from the
    // translated pattern.
    EXPECT_EQ(asked[0].text, "The MIDI channel of keyboard 1 was out of range.");
    PaletResetAll();
    SystemStateReset();
}

} // namespace
