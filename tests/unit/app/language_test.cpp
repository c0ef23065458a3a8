// The interface language the user asks for: --lang, the locale of the environment, and the
// settings file's section UI, and which of them wins.
#include <gtest/gtest.h>

#include <string>

#include "app/app_settings.h"
#include "app/language.h"
#include "platform/paths.h"
#include "platform/test_hooks.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

// Put into the output before each call, so a result that is not LANGUAGE_OPTION_SET can be seen to
// have left it alone.
const int32_t kLeft = 99; // *language as it was: not set

// Separates three outcomes. An argument that is not this option at all gives NONE, so that other
// options and file names pass through; the option with a missing or unknown value gives BAD. The
// value must match exactly: upper case, a region suffix or a trailing space is refused. The name
// must match exactly too, which is why "--langx" is NONE and not BAD.
TEST(CommandLineLanguage, TheOptionIsReadOrRefused) {
    const struct {
        const char* argument;
        int result;
        int32_t language;
    } cases[] = {
        {"--lang=ja", LANGUAGE_OPTION_SET, UI_LANGUAGE_JA},
        {"--lang=en", LANGUAGE_OPTION_SET, UI_LANGUAGE_EN},
        {"-lang=en", LANGUAGE_OPTION_SET, UI_LANGUAGE_EN}, // one-dash words are long options
        {"--lang", LANGUAGE_OPTION_BAD, kLeft},
        {"--lang=", LANGUAGE_OPTION_BAD, kLeft},
        {"--lang=de", LANGUAGE_OPTION_BAD, kLeft},
        {"--lang=EN", LANGUAGE_OPTION_BAD, kLeft},
        {"--lang=en_US", LANGUAGE_OPTION_BAD, kLeft},
        {"--lang=english", LANGUAGE_OPTION_BAD, kLeft},
        {"--lang=ja ", LANGUAGE_OPTION_BAD, kLeft},
        {"--language=en", LANGUAGE_OPTION_NONE, kLeft},
        {"--langx", LANGUAGE_OPTION_NONE, kLeft},
        {"lang=en", LANGUAGE_OPTION_NONE, kLeft},
        {"--mpe=3", LANGUAGE_OPTION_NONE, kLeft},
        {"/home/u/lang=en.plt", LANGUAGE_OPTION_NONE, kLeft},
        {"", LANGUAGE_OPTION_NONE, kLeft},
    };
    for (const auto& c : cases) {
        // Set again for each case, or a language written by an earlier case would hide a missing
        // or unwanted write.
        int32_t language = kLeft;
        EXPECT_EQ(CommandLineLanguage(c.argument, &language), c.result)
            << "\"" << c.argument << "\"";
        EXPECT_EQ(language, c.language) << "\"" << c.argument << "\"";
    }
    // A null argument counts as no option, and the null output is not written through.
    EXPECT_EQ(CommandLineLanguage(nullptr, nullptr), LANGUAGE_OPTION_NONE);
}

// The locale is the first of LC_ALL, LC_MESSAGES and LANG that is set, and an empty LC_MESSAGES
// counts as not set. LANGUAGE goes before it, but only when there is a locale and it is not C. In
// "de:fr:en_GB:ja" the entries de and fr are passed over and en_GB gives English, although ja
// follows. A name counts only as a whole code before "_", "." or "@", so "english" and "eo" give
// NONE.
TEST(LanguageFromEnvironment, EnglishOnlyWhenTheUsersLanguageIsEnglish) {
    const struct {
        const char* name;
        // Null stands for a variable that is not set, which the cases keep apart from an empty
        // one.
        const char* language; // LANGUAGE
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int32_t expected;
    } cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, UI_LANGUAGE_NONE},
        {"LANG=en_US.UTF-8", nullptr, nullptr, nullptr, "en_US.UTF-8", UI_LANGUAGE_EN},
        {"LANG=ja_JP.UTF-8", nullptr, nullptr, nullptr, "ja_JP.UTF-8", UI_LANGUAGE_JA},
        {"LANG=en", nullptr, nullptr, nullptr, "en", UI_LANGUAGE_EN},
        {"LANG=en_GB@euro", nullptr, nullptr, nullptr, "en_GB@euro", UI_LANGUAGE_EN},
        {"LANG=de_DE.UTF-8: Japanese", nullptr, nullptr, nullptr, "de_DE.UTF-8", UI_LANGUAGE_NONE},
        {"LANG=C", nullptr, nullptr, nullptr, "C", UI_LANGUAGE_NONE},
        {"LANG=C.UTF-8", nullptr, nullptr, nullptr, "C.UTF-8", UI_LANGUAGE_NONE},
        {"LANG=eo (not en)", nullptr, nullptr, nullptr, "eo", UI_LANGUAGE_NONE},
        {"LANG=english", nullptr, nullptr, nullptr, "english", UI_LANGUAGE_NONE},
        {"LC_MESSAGES over LANG", nullptr, nullptr, "en_US.UTF-8", "ja_JP.UTF-8", UI_LANGUAGE_EN},
        {"LC_MESSAGES=ja over LANG=en", nullptr, nullptr, "ja_JP.UTF-8", "en_US.UTF-8",
         UI_LANGUAGE_JA},
        {"empty LC_MESSAGES: LANG", nullptr, nullptr, "", "en_US.UTF-8", UI_LANGUAGE_EN},
        {"LC_ALL over both", nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", UI_LANGUAGE_JA},
        {"LANGUAGE over the locale", "en", nullptr, nullptr, "ja_JP.UTF-8", UI_LANGUAGE_EN},
        {"LANGUAGE=ja over LANG=en", "ja", nullptr, nullptr, "en_US.UTF-8", UI_LANGUAGE_JA},
        {"LANGUAGE's first known entry", "de:fr:en_GB:ja", nullptr, nullptr, "de_DE.UTF-8",
         UI_LANGUAGE_EN},
        {"LANGUAGE without a known entry: the locale", "de:fr", nullptr, nullptr, "en_US.UTF-8",
         UI_LANGUAGE_EN},
        {"LANGUAGE with empty entries", "::en", nullptr, nullptr, "de_DE.UTF-8", UI_LANGUAGE_EN},
        {"LANGUAGE is ignored under the C locale", "en", nullptr, nullptr, "C", UI_LANGUAGE_NONE},
        {"LANGUAGE is ignored without a locale", "en", nullptr, nullptr, nullptr, UI_LANGUAGE_NONE},
    };
    // The values go in as arguments, so the test neither reads nor changes the environment of its
    // own process.
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFromEnvironment(c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
            << c.name;
}

// Gives each test a folder of its own with the settings file beside the overridden executable
// path, which is where loading and saving find it. Settings, interface language and path override
// are process-wide, so they are put back afterwards as well as set up before.
class AppSettingsLanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        AppSettingsReset();
        TextSetLanguage(UI_LANGUAGE_JA);
        exe_ = dir_.file("sorvane");
        PathOverrideExecutable(exe_.c_str());
        ini_ = dir_.file("Sorvane.ini");
    }
    void TearDown() override {
        // Cleared while dir_ still exists, so the override does not outlive the folder it points
        // into.
        PathOverrideExecutable(nullptr);
        AppSettingsReset();
        TextSetLanguage(UI_LANGUAGE_JA);
    }
    TempDir dir_;
    std::string exe_;
    std::string ini_;
};

// The file's section UI chooses the language as it is read, unless the run chose one; the
// language before the read (the environment's) stays when neither did.
TEST_F(AppSettingsLanguageTest, TheFileChoosesUnlessTheRunDid) {
    // In both --lang cases the language before the read already equals the run's, so they check
    // that the file's different language does not replace it. The last two cases check that a
    // value that can't be used leaves English standing instead of falling back to Japanese.
    const struct {
        const char* name;
        const char* file;
        int32_t before; // the environment's choice, made before the file is read
        int32_t run;    // --lang
        int32_t expected;
    } cases[] = {
        {"no section: the environment's English", "[WUPINFO]\nINST = 1\n", UI_LANGUAGE_EN,
         UI_LANGUAGE_NONE, UI_LANGUAGE_EN},
        {"no section: Japanese", "", UI_LANGUAGE_JA, UI_LANGUAGE_NONE, UI_LANGUAGE_JA},
        {"the file's en", "[UI]\nLANGUAGE = en\n", UI_LANGUAGE_JA, UI_LANGUAGE_NONE,
         UI_LANGUAGE_EN},
        {"the file's ja over the environment's en", "[UI]\nLANGUAGE = ja\n", UI_LANGUAGE_EN,
         UI_LANGUAGE_NONE, UI_LANGUAGE_JA},
        {"keys without regard to case", "[ui]\nlanguage = en\n", UI_LANGUAGE_JA, UI_LANGUAGE_NONE,
         UI_LANGUAGE_EN},
        {"--lang=ja over the file's en", "[UI]\nLANGUAGE = en\n", UI_LANGUAGE_JA, UI_LANGUAGE_JA,
         UI_LANGUAGE_JA},
        {"--lang=en over the file's ja", "[UI]\nLANGUAGE = ja\n", UI_LANGUAGE_EN, UI_LANGUAGE_EN,
         UI_LANGUAGE_EN},
        {"an unknown language changes nothing", "[UI]\nLANGUAGE = fr\n", UI_LANGUAGE_EN,
         UI_LANGUAGE_NONE, UI_LANGUAGE_EN},
        {"an empty value changes nothing", "[UI]\nLANGUAGE =\n", UI_LANGUAGE_EN, UI_LANGUAGE_NONE,
         UI_LANGUAGE_EN},
    };
    for (const auto& c : cases) {
        // The cases share one file and one set of globals, so each starts from reset settings and
        // rewrites the file.
        AppSettingsReset();
        WriteFileText(ini_, c.file);
        ASSERT_EQ(TextSetLanguage(c.before), 0) << c.name;
        // Has to come before the load, because the file's language is weighed against the run's
        // while the file is read.
        AppSettingsSetRunLanguage(c.run);
        // An empty file, an unknown language and an empty value all still count as a successful
        // load.
        EXPECT_EQ(LoadAppSettings(), 0) << c.name;
        EXPECT_EQ(TextLanguage(), c.expected) << c.name;
    }
}

// The program never writes a language of its own, and the one the user wrote survives a save.
TEST_F(AppSettingsLanguageTest, ASaveKeepsTheFilesChoiceAndAddsNone) {
    // The first case runs with English chosen and no section in the file, so a save that wrote the
    // run's language would show up as a new "[UI]". The third has the run and the file disagree:
    // the file must still say ja afterwards, not en.
    const struct {
        const char* name;
        const char* file;
        int32_t run;
        bool hasSection; // after the save
        const char* kept;
    } cases[] = {
        {"no choice: no section", "", UI_LANGUAGE_EN, false, ""},
        {"en kept", "[UI]\nLANGUAGE = en\n", UI_LANGUAGE_NONE, true, "LANGUAGE = en"},
        {"ja kept under --lang=en", "[UI]\nLANGUAGE = ja\n", UI_LANGUAGE_EN, true, "LANGUAGE = ja"},
    };
    for (const auto& c : cases) {
        AppSettingsReset();
        WriteFileText(ini_, c.file);
        AppSettingsSetRunLanguage(c.run);
        // Stops the test here, since a save after a failed load would say nothing about what is
        // kept.
        ASSERT_EQ(LoadAppSettings(), 0) << c.name;
        ASSERT_EQ(SaveAppSettings(), 0) << c.name;
        // The save goes to the same path the case was written to, so this reads the program's
        // output and not the input, provided the save succeeded.
        std::string text = ReadFileText(ini_);
        EXPECT_EQ(text.find("[UI]") != std::string::npos, c.hasSection) << c.name << ":\n" << text;
        // Without a section there is no line to look for, and kept is not used.
        if (c.hasSection) {
            EXPECT_NE(text.find(c.kept), std::string::npos) << c.name << ":\n" << text;
        }
    }
}

} // namespace
