#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_settings.h"
#include "platform/midi.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/test_hooks.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

// The section a file gets when nobody chose polyphonic expression: channel mode and the defaults.
const char kChannelModeSection[] =
    "[MPE]\nENABLED = 0\nMEMBERS = 15\nBEND = 48\nTIMBRE = 0\nTILT = -1\n";
// The section of a file whose JACK timing nobody chose: steady.
const char kSteadySection[] = "[TIMING]\nJACK = steady\n";

class AppSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        AppSettingsReset();
        exe_ = dir_.file("sorvane");
        PathOverrideExecutable(exe_.c_str());
        // No file beside the program: the per-user file, in a folder of the test's own.
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        ASSERT_EQ(mkdir(dir_.file("config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(dir_.file("config/sorvane").c_str(), 0700), 0);
        ini_ = dir_.file("config/sorvane/Sorvane.ini");
    }
    void TearDown() override {
        PathOverrideExecutable(nullptr);
        unsetenv("XDG_CONFIG_HOME");
    }
    TempDir dir_;
    std::string exe_;
    std::string ini_;
};

TEST_F(AppSettingsTest, PathIsTheUserFileAndMustFit) {
    char path[260];
    ASSERT_EQ(AppSettingsPath(path, sizeof path, "Sorvane", "ini"), 0);
    EXPECT_EQ(std::string(path), ini_) << "the program's folder can be written, but holds no file";
    char tiny[8];
    EXPECT_EQ(AppSettingsPath(tiny, sizeof tiny, "Sorvane", "ini"), -1);
}

TEST_F(AppSettingsTest, UnwritableProgramDirectoryUsesTheUserConfigDirectory) {
    // A directory that cannot be written to (here: one that is gone, which even root cannot
    // write) sends the settings to the per-user directory.
    std::string exe = dir_.file("gone") + "/sorvane";
    PathOverrideExecutable(exe.c_str());
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    char path[260];
    ASSERT_EQ(AppSettingsPath(path, sizeof path, "Sorvane", "ini"), 0);
    EXPECT_EQ(std::string(path), dir_.file("sorvane/Sorvane.ini"));
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(AppSettingsTest, FirstRunKeepsTheDefaults) {
    EXPECT_EQ(LoadAppSettings(), 0);
    EXPECT_EQ(GetPlayModeIndex(), 1u);
    EXPECT_EQ(GetSoundSource(), 1u);
    EXPECT_EQ(TestFlags(NO_RESET), 0u);
    char dev[32] = "x", file[260] = "x";
    GetMidiDevice(nullptr, dev, sizeof dev);
    GetLayoutPath(file, sizeof file);
    EXPECT_STREQ(dev, "");
    EXPECT_STREQ(file, "");
}

TEST_F(AppSettingsTest, SaveWritesTheSectionAndKeepsOthers) {
    WriteFileText(ini_, "[OTHER]\nA = 1\n[WUPINFO]\nINST = 9\nOLD = 1\n[LAST]\nB = 2\n");
    SetSoundSource(SRC_GS);
    SetPlayModeIndex(4);
    SetFlags(NO_RESET);
    SetMidiDevice(2, "Synth", 6);
    SetLayoutPath("/home/u/a.plt", 14);
    ASSERT_EQ(SaveAppSettings(), 0);
    EXPECT_EQ(ReadFileText(ini_), "[OTHER]\nA = 1\n[WUPINFO]\nINST = 4\nSRC = 2\nOPTION = 1\n"
                                  "DEV = Synth\nFILE = /home/u/a.plt\n[LAST]\nB = 2\n" +
                                      std::string(kChannelModeSection) + kSteadySection);

    SystemStateReset();
    ASSERT_EQ(LoadAppSettings(), 0);
    EXPECT_EQ(GetPlayModeIndex(), 4u);
    EXPECT_EQ(GetSoundSource(), 2u);
    EXPECT_NE(TestFlags(NO_RESET), 0u);
    char dev[32], file[260];
    GetMidiDevice(nullptr, dev, sizeof dev);
    GetLayoutPath(file, sizeof file);
    EXPECT_STREQ(dev, "Synth");
    EXPECT_STREQ(file, "/home/u/a.plt");
}

TEST_F(AppSettingsTest, LoadTakesValuesAsStoredAndCutsLongNames) {
    WriteFileText(ini_, "[wupinfo]\ninst = 77\nSrc = 0\nOPTION = 0\nDEV = " + std::string(40, 'd') +
                            "\nFILE = " + std::string(300, 'f') + "\n");
    SetFlags(NO_RESET);
    ASSERT_EQ(LoadAppSettings(), 0);
    EXPECT_EQ(GetPlayModeIndex(), 77u) << "taken as stored, without the setter's check";
    EXPECT_EQ(GetSoundSource(), 0u);
    EXPECT_NE(TestFlags(NO_RESET), 0u) << "OPTION = 0 never clears a bit already set";
    char dev[32], file[260];
    GetMidiDevice(nullptr, dev, sizeof dev);
    GetLayoutPath(file, sizeof file);
    EXPECT_EQ(std::string(dev), std::string(31, 'd'));
    EXPECT_EQ(std::string(file), std::string(259, 'f'));
}

// A sound module kind the start menu cannot show is taken as missing: the current kind stays.
TEST_F(AppSettingsTest, SourceOutsideTheKnownKindsKeepsTheCurrentOne) {
    const struct {
        const char* value;
        uint32_t source;
    } cases[] = {
        {"2", SRC_GS},  {"5", SRC_UNKNOWN},     {"0", 0},       {"6", SRC_XG}, {"-1", SRC_XG},
        {"99", SRC_XG}, {"4294967295", SRC_XG}, {"GS", SRC_XG},
    };
    for (const auto& c : cases) {
        WriteFileText(ini_, std::string("[WUPINFO]\nINST = 2\nSRC = ") + c.value + "\n");
        SystemStateReset();
        SetSoundSource(SRC_XG);
        ASSERT_EQ(LoadAppSettings(), 0) << c.value;
        EXPECT_EQ(GetSoundSource(), c.source) << "SRC = " << c.value;
        EXPECT_EQ(GetPlayModeIndex(), 2u) << "SRC = " << c.value;
    }
}

TEST_F(AppSettingsTest, FailedWriteKeepsThePreviousFile) {
    WriteFileText(ini_, "[WUPINFO]\nINST = 3\n");
    // Occupy the name of the file written beside the target, so the write fails (even as root).
    std::string temp = ini_ + "." + std::to_string(getpid()) + ".tmp";
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    TraceCapture trace;
    EXPECT_EQ(SaveAppSettings(), -1);
    EXPECT_NE(trace.text().find("FILE:spltsys"), std::string::npos) << trace.text();
    EXPECT_EQ(ReadFileText(ini_), "[WUPINFO]\nINST = 3\n");
    rmdir(temp.c_str());
}

// The device name and the layout path read back exactly, blanks and quotes at their ends too
// (a name cut to 31 bytes can end in a blank, and the start menu finds the device by name).
TEST_F(AppSettingsTest, DeviceAndFileReadBackExactly) {
    const struct {
        const char* name;
        const char* dev;
        const char* file;
    } cases[] = {
        {"plain", "Synth", "/home/u/a.plt"},
        {"blank at the end", "USB MIDI Interface Port 1 Out ", "/home/u/name ends in blank "},
        {"blank at the start", " Port", " /relative with blank.plt"},
        {"quotes round the value", "\"Quoted\"", "\"/home/u/q.plt\""},
        {"one quote at the start", "\"Half", "\"/home/u/h.plt"},
        {"Japanese", "シンセ ", "/home/ユーザ/鍵盤.plt"},
        {"empty", "", ""},
        {"a carriage return", "Port\r1", "/home/u/a\rb.plt"},
        {"line feeds at the ends", "\nPort\n", "\n/home/u/x.plt\n"},
        {"a line break and blanks at the ends", " A\r\n ", "\t/x\n.plt\t"},
        {"a line break and quotes at the ends", "\"Q\nR\"", "\"/q\r.plt\""},
        {"backslashes beside a line break", "\\r\n\\", "/u/\\new\r\\x20.plt"},
    };
    for (const auto& c : cases) {
        SystemStateReset();
        SetMidiDevice(0, c.dev, std::strlen(c.dev) + 1);
        SetLayoutPath(c.file, std::strlen(c.file) + 1);
        ASSERT_EQ(SaveAppSettings(), 0) << c.name;
        SystemStateReset();
        ASSERT_EQ(LoadAppSettings(), 0) << c.name;
        char dev[32], file[260];
        GetMidiDevice(nullptr, dev, sizeof dev);
        GetLayoutPath(file, sizeof file);
        EXPECT_STREQ(dev, c.dev) << c.name;
        EXPECT_STREQ(file, c.file) << c.name;
    }
}

// What older versions wrote reads the same, and a text they could write is written exactly as
// they wrote it; only a text with a line break takes the escaped form.
TEST_F(AppSettingsTest, ValuesKeepTheFormsOlderVersionsWroteAndRead) {
    const struct {
        const char* name;
        const char* line; // the DEV line in the file
        const char* dev;  // the name it stands for
    } cases[] = {
        {"plain", "DEV = Synth", "Synth"},
        {"plain with backslashes", "DEV = A\\r\\n\\x20", "A\\r\\n\\x20"},
        {"plain with quotes inside", "DEV = A \"B\"", "A \"B\""},
        {"blank at the start, backslash inside", "DEV = \" C:\\new\"", " C:\\new"},
        {"blank at the end, escape-like text", "DEV = \"\\r\\n \"", "\\r\\n "},
        {"quote at the start", "DEV = \"\"Q\\t\"", "\"Q\\t"},
        {"a carriage return", "DEV = \"A\\rB\"", "A\rB"},
        {"a line feed and a blank at the start", "DEV = \"\\x20A\\n\"", " A\n"},
        {"a line feed and a quote at the start", "DEV = \"\\\"\\n\\\\\"", "\"\n\\"},
    };
    for (const auto& c : cases) {
        WriteFileText(ini_, std::string("[WUPINFO]\n") + c.line + "\n");
        SystemStateReset();
        ASSERT_EQ(LoadAppSettings(), 0) << c.name;
        char dev[32];
        GetMidiDevice(nullptr, dev, sizeof dev);
        EXPECT_STREQ(dev, c.dev) << c.name;
        ASSERT_EQ(SaveAppSettings(), 0) << c.name;
        std::string text = ReadFileText(ini_);
        EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos)
            << c.name << ": written as\n"
            << text;
    }
}

// "enabled members bend timbre tilt" of the system state's choices.
std::string MpeNow() {
    MpeSettings now{};
    GetMpeSettings(&now);
    return std::to_string(now.enabled) + " " + std::to_string(now.memberCount) + " " +
           std::to_string(now.bendRange) + " " + std::to_string(now.timbreSource) + " " +
           std::to_string(now.tiltController);
}

// The choices of polyphonic expression go into a section of their own and come back as they
// were, and the other sections stay.
TEST_F(AppSettingsTest, MpeChoicesReadBackFromTheirOwnSection) {
    const struct {
        const char* name;
        MpeSettings chosen;
        const char* section;
    } cases[] = {
        {"MPE with four members of 24 semitones and tilt",
         {1, 4, 24, MPE_TIMBRE_TILT, 11},
         "[MPE]\nENABLED = 1\nMEMBERS = 4\nBEND = 24\nTIMBRE = 1\nTILT = 11\n"},
        {"the extremes",
         {1, 1, 96, MPE_TIMBRE_POSITION, 0},
         "[MPE]\nENABLED = 1\nMEMBERS = 1\nBEND = 96\nTIMBRE = 0\nTILT = 0\n"},
        {"channel mode with a tilt controller",
         {0, 15, 48, MPE_TIMBRE_POSITION, 119},
         "[MPE]\nENABLED = 0\nMEMBERS = 15\nBEND = 48\nTIMBRE = 0\nTILT = 119\n"},
    };
    for (const auto& c : cases) {
        WriteFileText(ini_, "[WUPINFO]\nINST = 3\n[OTHER]\nA = 1\n");
        SystemStateReset();
        AppSettingsReset();
        ASSERT_EQ(LoadAppSettings(), 0) << c.name;
        ASSERT_EQ(AppSettingsSetMpe(&c.chosen), 0) << c.name;
        ASSERT_EQ(SaveAppSettings(), 0) << c.name;
        const std::string text = ReadFileText(ini_);
        EXPECT_NE(text.find(std::string("[OTHER]\nA = 1\n")), std::string::npos) << text;
        EXPECT_NE(text.find(c.section), std::string::npos) << c.name << ": written as\n" << text;
        EXPECT_NE(text.find("[WUPINFO]\nINST = 3\n"), std::string::npos) << text;
        SystemStateReset();
        AppSettingsReset();
        ASSERT_EQ(LoadAppSettings(), 0) << c.name;
        MpeSettings read{};
        GetMpeSettings(&read);
        EXPECT_EQ(read.enabled, c.chosen.enabled) << c.name;
        EXPECT_EQ(read.memberCount, c.chosen.memberCount) << c.name;
        EXPECT_EQ(read.bendRange, c.chosen.bendRange) << c.name;
        EXPECT_EQ(read.timbreSource, c.chosen.timbreSource) << c.name;
        EXPECT_EQ(read.tiltController, c.chosen.tiltController) << c.name;
    }
    const MpeSettings refused{1, 16, 48, MPE_TIMBRE_POSITION, -1};
    EXPECT_EQ(AppSettingsSetMpe(&refused), -1) << "no room for a manager";
}

// A file of an older version has no section: it plays in channel mode, whatever the process held
// before. A value out of its range, or no number, reads as that key's default alone.
TEST_F(AppSettingsTest, OlderFilesPlayInChannelModeAndBadValuesReadAsTheDefaults) {
    const struct {
        const char* name;
        const char* section; // after [WUPINFO]
        const char* read;    // MpeNow() afterwards
    } cases[] = {
        {"an older file", "", "0 15 48 0 -1"},
        {"an empty section", "[MPE]\n", "0 15 48 0 -1"},
        {"keys in another case", "[mpe]\nenabled = 1\nMembers = 3\n", "1 3 48 0 -1"},
        {"ENABLED neither 0 nor 1", "[MPE]\nENABLED = 2\nMEMBERS = 3\n", "0 3 48 0 -1"},
        {"no member channel", "[MPE]\nENABLED = 1\nMEMBERS = 0\nBEND = 24\n", "1 15 24 0 -1"},
        {"16 members", "[MPE]\nENABLED = 1\nMEMBERS = 16\n", "1 15 48 0 -1"},
        {"a range of 0", "[MPE]\nBEND = 0\nTIMBRE = 1\n", "0 15 48 1 -1"},
        {"a range above 96", "[MPE]\nBEND = 97\n", "0 15 48 0 -1"},
        {"a range that is no number", "[MPE]\nBEND = wide\nTILT = 1\n", "0 15 48 0 1"},
        {"an unknown timbre source", "[MPE]\nTIMBRE = 2\n", "0 15 48 0 -1"},
        {"a channel mode message as the tilt controller", "[MPE]\nTILT = 120\n", "0 15 48 0 -1"},
        {"a controller below none", "[MPE]\nTILT = -2\n", "0 15 48 0 -1"},
        {"a number too large for any field", "[MPE]\nMEMBERS = 4294967299\n", "0 15 48 0 -1"},
    };
    for (const auto& c : cases) {
        WriteFileText(ini_, std::string("[WUPINFO]\nINST = 2\n") + c.section);
        SystemStateReset();
        AppSettingsReset();
        const MpeSettings before{1, 2, 12, MPE_TIMBRE_TILT, 7};
        ASSERT_EQ(SetMpeSettings(&before), 0);
        ASSERT_EQ(LoadAppSettings(), 0) << c.name;
        EXPECT_EQ(MpeNow(), c.read) << c.name;
        EXPECT_EQ(GetPlayModeIndex(), 2u) << c.name;
    }
}

// A run's own choice (the command line's --mpe) goes into the system state only: the file keeps
// what it held until the user confirms other choices.
TEST_F(AppSettingsTest, ARunsOwnChoiceIsNotWrittenUntilTheUserChoosesAgain) {
    WriteFileText(ini_, "[WUPINFO]\nINST = 2\n[MPE]\nENABLED = 0\nMEMBERS = 6\nBEND = 24\n");
    ASSERT_EQ(LoadAppSettings(), 0);
    const MpeSettings forRun{1, 3, 24, MPE_TIMBRE_POSITION, -1};
    ASSERT_EQ(SetMpeSettings(&forRun), 0);
    ASSERT_EQ(SaveAppSettings(), 0);
    EXPECT_NE(ReadFileText(ini_).find("[MPE]\nENABLED = 0\nMEMBERS = 6\nBEND = 24\n"),
              std::string::npos)
        << ReadFileText(ini_);
    EXPECT_EQ(MpeNow(), "1 3 24 0 -1") << "the run plays on as it was started";
    const MpeSettings chosen{1, 3, 48, MPE_TIMBRE_POSITION, -1};
    ASSERT_EQ(AppSettingsSetMpe(&chosen), 0);
    ASSERT_EQ(SaveAppSettings(), 0);
    EXPECT_NE(ReadFileText(ini_).find("[MPE]\nENABLED = 1\nMEMBERS = 3\nBEND = 48\n"),
              std::string::npos)
        << ReadFileText(ini_);
}

// The timing of JACK ports is kept in a section of its own: each word reads back as the ports'
// timing and is written back as it was read, beside the other sections; an older file, a missing
// key and an unknown word play steady.
TEST_F(AppSettingsTest, TimingReadsFromItsOwnSectionAndOlderFilesPlaySteady) {
    const struct {
        const char* name;
        const char* section; // after [WUPINFO]
        int timing;          // MidiOutTimingNow() and AppSettingsTiming() afterwards
        const char* written; // the section after a save
    } cases[] = {
        {"an older file", "", MIDIOUT_TIMING_STEADY, "[TIMING]\nJACK = steady\n"},
        {"soonest", "[TIMING]\nJACK = soonest\n", MIDIOUT_TIMING_SOONEST,
         "[TIMING]\nJACK = soonest\n"},
        {"steady", "[TIMING]\nJACK = steady\n", MIDIOUT_TIMING_STEADY, "[TIMING]\nJACK = steady\n"},
        {"another case", "[timing]\njack = SOONEST\n", MIDIOUT_TIMING_SOONEST, "JACK = soonest\n"},
        {"an empty section", "[TIMING]\n", MIDIOUT_TIMING_STEADY, "[TIMING]\nJACK = steady\n"},
        {"an unknown word", "[TIMING]\nJACK = fast\n", MIDIOUT_TIMING_STEADY,
         "[TIMING]\nJACK = steady\n"},
        {"a number", "[TIMING]\nJACK = 1\n", MIDIOUT_TIMING_STEADY, "[TIMING]\nJACK = steady\n"},
    };
    for (const auto& c : cases) {
        WriteFileText(ini_, std::string("[WUPINFO]\nINST = 2\n[OTHER]\nA = 1\n") + c.section);
        SystemStateReset();
        AppSettingsReset();
        // What the process held before: a file's choice replaces it, whatever it was.
        MidiOutSetTiming(c.timing == MIDIOUT_TIMING_STEADY ? MIDIOUT_TIMING_SOONEST
                                                           : MIDIOUT_TIMING_STEADY);
        ASSERT_EQ(LoadAppSettings(), 0) << c.name;
        EXPECT_EQ(MidiOutTimingNow(), c.timing) << c.name;
        EXPECT_EQ(AppSettingsTiming(), c.timing) << c.name;
        EXPECT_EQ(GetPlayModeIndex(), 2u) << c.name;
        ASSERT_EQ(SaveAppSettings(), 0) << c.name;
        const std::string text = ReadFileText(ini_);
        EXPECT_NE(text.find(c.written), std::string::npos) << c.name << ": written as\n" << text;
        EXPECT_NE(text.find("[OTHER]\nA = 1\n"), std::string::npos) << c.name << ":\n" << text;
        EXPECT_NE(text.find(kChannelModeSection), std::string::npos) << c.name << ":\n" << text;
    }
    AppSettingsReset();
}

} // namespace

namespace {

// The program's folder cannot be written (the writability check answers no, which works for
// root too): settings are read from and written to $XDG_CONFIG_HOME/sorvane, and a file an older
// run left beside the executable is read as long as there is no per-user file yet.
class InstalledSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        AppSettingsReset();
        ASSERT_EQ(mkdir(dir_.file("bin").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir_.file("config").c_str(), 0755), 0);
        PathOverrideExecutable(dir_.file("bin/sorvane").c_str());
        PathOverrideWritable(0);
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        beside_ = dir_.file("bin/Sorvane.ini");
        user_ = dir_.file("config/sorvane/Sorvane.ini");
    }
    void TearDown() override {
        PathOverrideWritable(-1);
        PathOverrideExecutable(nullptr);
        unsetenv("XDG_CONFIG_HOME");
    }
    TempDir dir_;
    std::string beside_;
    std::string user_;
};

TEST_F(InstalledSettingsTest, ReadsAndWritesTheUserFile) {
    WriteFileText(beside_, "[WUPINFO]\nINST = 3\n");
    ASSERT_EQ(mkdir(dir_.file("config/sorvane").c_str(), 0700), 0);
    WriteFileText(user_, "[WUPINFO]\nINST = 7\nSRC = 3\n");
    ASSERT_EQ(LoadAppSettings(), 0);
    EXPECT_EQ(GetPlayModeIndex(), 7u); // the per-user file wins over the old one
    EXPECT_EQ(GetSoundSource(), 3u);
    SetPlayModeIndex(5);
    ASSERT_EQ(SaveAppSettings(), 0);
    EXPECT_NE(ReadFileText(user_).find("INST = 5\n"), std::string::npos);
    EXPECT_EQ(ReadFileText(beside_), "[WUPINFO]\nINST = 3\n");
}

TEST_F(InstalledSettingsTest, AnOlderFileBesideTheProgramIsReadAndTheUserFileWritten) {
    WriteFileText(beside_, "[WUPINFO]\nINST = 4\nSRC = 2\nOPTION = 1\nDEV = Old synth\n"
                           "FILE = /music/a.plt\n");
    ASSERT_EQ(LoadAppSettings(), 0);
    EXPECT_EQ(GetPlayModeIndex(), 4u);
    EXPECT_EQ(GetSoundSource(), 2u);
    EXPECT_NE(TestFlags(NO_RESET), 0u);
    char dev[32], file[260];
    GetMidiDevice(nullptr, dev, sizeof dev);
    GetLayoutPath(file, sizeof file);
    EXPECT_STREQ(dev, "Old synth");
    EXPECT_STREQ(file, "/music/a.plt");

    ASSERT_EQ(SaveAppSettings(), 0);
    EXPECT_EQ(ReadFileText(user_), "[WUPINFO]\nINST = 4\nSRC = 2\nOPTION = 1\nDEV = Old synth\n"
                                   "FILE = /music/a.plt\n" +
                                       std::string(kChannelModeSection) + kSteadySection);
    // The old file stays as it was; the next start reads the per-user one.
    EXPECT_NE(ReadFileText(beside_).find("DEV = Old synth"), std::string::npos);
    WriteFileText(user_, "[WUPINFO]\nINST = 6\n");
    SystemStateReset();
    ASSERT_EQ(LoadAppSettings(), 0);
    EXPECT_EQ(GetPlayModeIndex(), 6u);
}

TEST_F(InstalledSettingsTest, WithoutAnyFileTheDefaultsStayAndTheUserFileIsMade) {
    ASSERT_EQ(LoadAppSettings(), 0);
    EXPECT_EQ(GetPlayModeIndex(), 1u);
    EXPECT_EQ(GetSoundSource(), 1u);
    ASSERT_EQ(SaveAppSettings(), 0);
    EXPECT_NE(ReadFileText(user_).find("[WUPINFO]\nINST = 1\n"), std::string::npos);
    EXPECT_NE(access(beside_.c_str(), F_OK), 0);
}

} // namespace

namespace {

// Where the settings are read from and written to, from what lies beside the program and in the
// per-user folder. Tests run as root, who may write anywhere: the writability check answers
// each case's own value.
struct PlaceCase {
    const char* name;
    const char* folder; // of the executable, inside the test's folder
    int writable;       // what PathDirectoryWritable answers
    const char* beside; // Sorvane.ini beside the program before the start; null: none
    const char* user;   // $XDG_CONFIG_HOME/sorvane/Sorvane.ini before the start; null: none
    uint32_t inst;      // INST read at the start
    const char* readAt; // "beside" or "user": the file the save writes
    const char* besideAfterStart; // the file beside the program after the start; null: none
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

const char kOlder[] = "[WUPINFO]\nINST = 3\n[KEPT]\nNOTE = older\n";
const char kUser[] = "[WUPINFO]\nINST = 7\n";

const PlaceCase kPlaceCases[] = {
    // A copy the user made on purpose, in a folder of its own: read and written where it is,
    // also when the user has a per-user file of an installed copy.
    {"PortableCopy", "portable", 1, kOlder, nullptr, 3, "beside", kOlder},
    {"PortableCopyOverTheUserFile", "portable", 1, kOlder, kUser, 3, "beside", kOlder},
    {"EmptyFileMakesAPortableCopy", "portable", 1, "", nullptr, 1, "beside", ""},
    // Nothing beside the program: a writable folder gets no new file there.
    {"UserFileBesideAWritableProgram", "portable", 1, nullptr, kUser, 7, "user", nullptr},
    {"FirstRunOfAWritableProgram", "portable", 1, nullptr, nullptr, 1, "user", nullptr},
    {"FirstRunInAWritableBinFolder", "bin", 1, nullptr, nullptr, 1, "user", nullptr},
    // What an older version left in a bin folder (~/.local/bin) moves to the per-user folder,
    // whole, and is gone from the bin folder; a per-user file present wins and the older one
    // stays as it is.
    {"OlderFileInAWritableBinFolderMoves", "bin", 1, kOlder, nullptr, 3, "user", nullptr},
    {"OlderFileInAGamesFolderMoves", "games", 1, kOlder, nullptr, 3, "user", nullptr},
    {"UserFileWinsOverAnOlderFileInABinFolder", "bin", 1, kOlder, kUser, 7, "user", kOlder},
    // A folder this user cannot write: copied, and the original left.
    {"OlderFileInAnUnwritableBinFolderIsCopied", "bin", 0, kOlder, nullptr, 3, "user", kOlder},
    {"FileInAnUnwritableFolderOfItsOwnIsCopied", "portable", 0, kOlder, nullptr, 3, "user", kOlder},
};

class SettingsPlaceTest : public ::testing::TestWithParam<PlaceCase> {
  protected:
    void SetUp() override {
        SystemStateReset();
        AppSettingsReset();
        const PlaceCase& c = GetParam();
        ASSERT_EQ(mkdir(dir_.file(c.folder).c_str(), 0755), 0);
        PathOverrideExecutable(dir_.file(std::string(c.folder) + "/sorvane").c_str());
        PathOverrideWritable(c.writable);
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        beside_ = dir_.file(std::string(c.folder) + "/Sorvane.ini");
        user_ = dir_.file("config/sorvane/Sorvane.ini");
    }
    void TearDown() override {
        PathOverrideWritable(-1);
        PathOverrideExecutable(nullptr);
        unsetenv("XDG_CONFIG_HOME");
    }
    static std::string Content(const std::string& path) {
        return access(path.c_str(), F_OK) == 0 ? "[" + ReadFileText(path) + "]" : "(none)";
    }
    TempDir dir_;
    std::string beside_;
    std::string user_;
};

TEST_P(SettingsPlaceTest, ReadsAndWritesTheRightFileAndLosesNothing) {
    const PlaceCase& c = GetParam();
    if (c.beside) WriteFileText(beside_, c.beside);
    if (c.user) {
        ASSERT_EQ(mkdir(dir_.file("config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(dir_.file("config/sorvane").c_str(), 0700), 0);
        WriteFileText(user_, c.user);
    }
    ASSERT_EQ(LoadAppSettings(), 0);
    EXPECT_EQ(GetPlayModeIndex(), c.inst);
    EXPECT_EQ(Content(beside_), c.besideAfterStart ? "[" + std::string(c.besideAfterStart) + "]"
                                                   : std::string("(none)"))
        << "beside the program after the start";
    bool toUser = std::string(c.readAt) == "user";
    // A moved or copied file arrives whole, its other sections too, before anything is saved.
    if (toUser && c.beside && !c.user) {
        EXPECT_EQ(Content(user_), "[" + std::string(c.beside) + "]") << "the per-user file";
    }

    char path[260];
    ASSERT_EQ(AppSettingsPath(path, sizeof path, "Sorvane", "ini"), 0);
    EXPECT_EQ(std::string(path), toUser ? user_ : beside_);
    SetPlayModeIndex(5);
    ASSERT_EQ(SaveAppSettings(), 0);
    const std::string& written = toUser ? user_ : beside_;
    const std::string& other = toUser ? beside_ : user_;
    EXPECT_NE(ReadFileText(written).find("INST = 5\n"), std::string::npos) << Content(written);
    if (c.beside && !c.user && std::strstr(c.beside, "[KEPT]")) {
        EXPECT_NE(ReadFileText(written).find("[KEPT]\nNOTE = older\n"), std::string::npos)
            << "the older file's other sections stay: " << Content(written);
    }
    const char* otherBefore = toUser ? c.besideAfterStart : c.user;
    EXPECT_EQ(Content(other),
              otherBefore ? "[" + std::string(otherBefore) + "]" : std::string("(none)"))
        << "the file not in use is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Places, SettingsPlaceTest, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                             return std::string(info.param.name);
                         });

// An installed program in /usr/bin, run as root, who may write there: the settings go to the
// per-user folder and nothing is made beside the program.
TEST(SettingsPlace, NothingIsWrittenBesideASystemProgram) {
    const char* beside = "/usr/bin/Sorvane.ini";
    if (access(beside, F_OK) == 0) GTEST_SKIP() << beside << " exists already";
    TempDir dir;
    SystemStateReset();
    AppSettingsReset();
    PathOverrideExecutable("/usr/bin/sorvane");
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    EXPECT_EQ(LoadAppSettings(), 0);
    SetPlayModeIndex(6);
    EXPECT_EQ(SaveAppSettings(), 0);
    bool made = access(beside, F_OK) == 0;
    if (made) unlink(beside); // what the fault made goes again
    PathOverrideExecutable(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_FALSE(made) << beside << " was written";
    EXPECT_NE(ReadFileText(dir.file("config/sorvane/Sorvane.ini")).find("INST = 6\n"),
              std::string::npos);
}

} // namespace
