/*
 * Checks the process-wide settings: range checks, cutting of long text, flags, the keyboard count,
 * the modified mark and the MPE settings. The state is shared by all tests in the process, so the
 * fixture resets it before each one and the expected start values hold in whatever order they run.
 * Refusals are checked in two parts, the -1 returned and the old value still read back, since a
 * setter could report an error after having already stored the bad value.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "system/system_state.h"

namespace {

class SystemStateTest : public ::testing::Test {
  protected:
    void SetUp() override { SystemStateReset(); }
};

TEST_F(SystemStateTest, RangeSettersRefuseAndKeepTheOldValue) {
    // Each row gives the highest accepted value, then 0, the value one above the highest, and a
    // huge one that would be negative as a signed number.
    struct Case {
        const char* name;
        int (*set)(uint32_t);
        uint32_t (*get)();
        uint32_t good;
        uint32_t bad[3];
    };
    // The mode is signed while the table's function pointers are unsigned, so these lambdas
    // convert; 0xFFFFFFFF reaches the setter as -1.
    auto setMode = [](uint32_t v) { return SetRequestedMode((int32_t)v); };
    auto getMode = []() { return (uint32_t)GetRequestedMode(); };
    const Case cases[] = {
        {"play mode", SetPlayModeIndex, GetPlayModeIndex, 10, {0, 11, 0xFFFFFFFFu}},
        {"sound source", SetSoundSource, GetSoundSource, 5, {0, 6, 0x80000000u}},
        {"requested mode", setMode, getMode, 2, {0, 3, 0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(c.good), 0) << c.name;
        for (uint32_t bad : c.bad) {
            EXPECT_EQ(c.set(bad), -1) << c.name << " " << bad;
            // Read after each refusal: once 10 is stored, trying 11 must still leave play mode 10.
            EXPECT_EQ(c.get(), c.good) << c.name << " " << bad;
        }
    }
}

// A pressure of 0 is stored as 1, so the stored maximum is never 0 here; both values turn on
// MOUSE_PLAY, and 1023 leaves it off.
TEST_F(SystemStateTest, PressureZeroOrOneForcesMousePlay) {
    const struct {
        int32_t pressure;
        int32_t stored;
        bool mouse;
    } cases[] = {{0, 1, true}, {1, 1, true}, {1023, 1023, false}};
    for (const auto& c : cases) {
        // Without this, the flag set by the first two rows could still be on when the last row
        // expects it off.
        SystemStateReset();
        EXPECT_EQ(SetScreenAndPressure({1024, 768}, c.pressure), 0);
        EXPECT_EQ(GetMaxPressure(), c.stored) << c.pressure;
        EXPECT_EQ(TestFlags(MOUSE_PLAY) != 0, c.mouse) << c.pressure;
        const ScreenSize screen = GetScreenSize();
        EXPECT_EQ(screen.width, 1024);
        EXPECT_EQ(screen.height, 768);
    }
}

TEST_F(SystemStateTest, NamesAndPathsAreCutToTheirBuffers) {
    char longName[64];
    // The name has no terminating zero, so the setter must go by the length it is given: 40 bytes
    // offered, 31 kept.
    std::memset(longName, 'n', sizeof longName);
    SetMidiDevice(3, longName, 40);
    char out[64];
    // The filler shows how far the getter writes: byte 31 must be the terminating zero and byte 32
    // still 'x', though the buffer has room for 64.
    std::memset(out, 'x', sizeof out);
    int32_t id = -1;
    GetMidiDevice(&id, out, sizeof out);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(std::string(out, 31), std::string(31, 'n'));
    EXPECT_EQ(out[31], '\0') << "the stored name stays terminated";
    EXPECT_EQ(out[32], 'x') << "never more than 32 bytes are copied out";

    char longPath[300];
    std::memset(longPath, 'p', sizeof longPath);
    SetLayoutPath(longPath, sizeof longPath);
    char path[300];
    std::memset(path, 'x', sizeof path);
    GetLayoutPath(path, sizeof path);
    // The path buffer holds 260 bytes, so 259 characters of the 300 survive, followed by the zero.
    EXPECT_EQ(std::string(path, 259), std::string(259, 'p'));
    EXPECT_EQ(path[259], '\0');
    EXPECT_EQ(path[260], 'x');
    // A buffer too small for the path still gets a terminated string, and the caller is told.
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(GetLayoutPath(small, sizeof small), -1);
    EXPECT_EQ(std::string(small), std::string(7, 'p'));
    // The short read before it must not have cut the stored path, which still comes back whole
    // into a large enough buffer.
    EXPECT_EQ(GetLayoutPath(path, sizeof path), 0);
}

TEST_F(SystemStateTest, FlagsCountAndModifiedMark) {
    SetFlags(MOUSE_PLAY);
    EXPECT_EQ(TestFlags(NO_RESET), 0u);
    EXPECT_NE(TestFlags(MOUSE_PLAY), 0u);
    ClearFlags(MOUSE_PLAY);
    EXPECT_EQ(TestFlags(MOUSE_PLAY), 0u);

    // Lowered while already 0, straight after the fixture's reset; two up and one down must then
    // give 1, which shows that the refused step was not remembered as a debt.
    DecPaletCount();
    EXPECT_EQ(GetPaletCount(), 0) << "the count never goes below 0";
    IncPaletCount();
    IncPaletCount();
    DecPaletCount();
    EXPECT_EQ(GetPaletCount(), 1);
    ResetPaletCount();
    EXPECT_EQ(GetPaletCount(), 0);

    EXPECT_EQ(IsModified(), 0);
    EXPECT_EQ(MarkModified(), 1);
    EXPECT_EQ(IsModified(), 1);
    ClearModified();
    EXPECT_EQ(IsModified(), 0);
}

TEST_F(SystemStateTest, MpeSettingsStartOffAndRefuseAnyFieldOutOfRange) {
    MpeSettings now{};
    GetMpeSettings(&now);
    EXPECT_EQ(now.enabled, 0) << "a new process plays in channel mode";
    EXPECT_EQ(now.memberCount, 15);
    EXPECT_EQ(now.bendRange, 48);
    EXPECT_EQ(now.timbreSource, MPE_TIMBRE_POSITION);
    EXPECT_EQ(now.tiltController, TILT_CONTROLLER_NONE);
    // Each field differs from its default, so values left by this call cannot be mistaken for a
    // silent return to the defaults.
    const MpeSettings good{1, 4, 24, MPE_TIMBRE_TILT, 1};
    struct Case {
        const char* name;
        MpeSettings in;
    } refused[] = {
        {"enabled neither 0 nor 1", {2, 4, 24, 0, -1}},
        {"no member channel", {1, 0, 24, 0, -1}},
        {"16 members: the manager needs a channel", {1, 16, 24, 0, -1}},
        {"a range of 0 semitones", {1, 4, 0, 0, -1}},
        {"a range above 96", {1, 4, 97, 0, -1}},
        {"an unknown timbre source", {1, 4, 24, 2, -1}},
        {"a channel mode message as the tilt controller", {1, 4, 24, 0, 120}},
        {"a controller below 0 that is not none", {1, 4, 24, 0, -2}},
    };
    ASSERT_EQ(SetMpeSettings(&good), 0);
    for (const Case& c : refused) {
        EXPECT_EQ(SetMpeSettings(&c.in), -1) << c.name;
        GetMpeSettings(&now);
        EXPECT_EQ(now.memberCount, 4) << c.name << ": nothing changed";
        EXPECT_EQ(now.bendRange, 24) << c.name;
        // Every refused row carries a tilt controller other than 1, so this catches a setter that
        // stores some fields before it finds the bad one, even where the member count and range
        // equal the accepted ones.
        EXPECT_EQ(now.tiltController, 1) << c.name;
    }
    EXPECT_EQ(SetMpeSettings(nullptr), -1);
    SystemStateReset();
    GetMpeSettings(&now);
    EXPECT_EQ(now.enabled, 0) << "a reset is a new process";
}

} // namespace
