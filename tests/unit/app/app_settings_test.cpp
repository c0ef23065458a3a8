#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_settings.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/test_hooks.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

class AppSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        exe_ = dir_.file("sorvane");
        PathOverrideExecutable(exe_.c_str());
        ini_ = dir_.file("Sorvane.ini");
    }
    void TearDown() override { PathOverrideExecutable(nullptr); }
    TempDir dir_;
    std::string exe_;
    std::string ini_;
};

TEST_F(AppSettingsTest, PathIsBesideTheExecutableAndMustFit) {
    char path[260];
    ASSERT_EQ(AppSettingsPath(path, sizeof path, "Sorvane", "ini"), 0);
    EXPECT_EQ(std::string(path), ini_);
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
                                  "DEV = Synth\nFILE = /home/u/a.plt\n[LAST]\nB = 2\n");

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

} // namespace

namespace {

// The program's folder cannot be written (the writability check answers no, which works for
// root too): settings are read from and written to $XDG_CONFIG_HOME/sorvane, and a file an older
// run left beside the executable is read as long as there is no per-user file yet.
class InstalledSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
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
                                   "FILE = /music/a.plt\n");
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

TEST_F(InstalledSettingsTest, AWritableProgramFolderKeepsTheFileBesideIt) {
    PathOverrideWritable(1);
    WriteFileText(beside_, "[WUPINFO]\nINST = 8\n");
    ASSERT_EQ(LoadAppSettings(), 0);
    EXPECT_EQ(GetPlayModeIndex(), 8u);
    ASSERT_EQ(SaveAppSettings(), 0);
    EXPECT_NE(ReadFileText(beside_).find("INST = 8\n"), std::string::npos);
    EXPECT_NE(access(user_.c_str(), F_OK), 0);
}

} // namespace
