// Built-in sample layouts: geometry, grid, notes and velocities on the design screen and others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palet/palet.h"
#include "palet/samples.h"
#include "system/system_state.h"

namespace {

// Drives the built-in samples through the global system state and the global keyboard table, both
// cleared before and after each test so that nothing leaks from one to the next. Load sets the
// screen and the play mode first, because SampleLoadForMode takes no arguments and can find them
// only in that shared state. The tests then read the keyboards back by id with PaletGet, or ask
// for notes and hits at a point. Most expected numbers are the design layout for 1024 x 768,
// scaled to the screen in use.
class SampleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        PaletResetAll();
    }
    void TearDown() override {
        PaletResetAll();
        SystemStateReset();
    }
    // Loads the sample of a play mode on a screen of width x height.
    int Load(uint32_t inst, int32_t width, int32_t height) {
        // A test may call Load many times in a loop, so keyboards of the previous call must go
        // first; ids then start at 1 again.
        PaletResetAll();
        SetScreenAndPressure({width, height}, 1023);
        // A play mode that the setter refuses is stored raw, so that SampleLoadForMode itself has
        // to cope with it. The test of play modes without a sample relies on this.
        if (SetPlayModeIndex(inst) != 0) SystemStateStoreRaw(inst, GetSoundSource());
        // Set beforehand so that a flag of 0 afterwards shows that loading cleared it.
        MarkModified();
        return SampleLoadForMode();
    }
};

// One keyboard as a sample should come out.
struct Want {
    // The cases fill these fields by position in braces, so a field moved or inserted here shifts
    // the meaning of the numbers in the tables below.
    int16_t sx, sy;
    int32_t w, h;
    // A cols of 0 leaves both grid counts unchecked, as in the 1920 x 1080 case of INST 2.
    uint32_t cols, rows;
    uint32_t channel, timbre, tile, pltopt, baseNote, topNote, baseVol;
};

// The keyboards stand in record order, and their number is also the expected size of the table
// after loading.
struct SampleCase {
    uint32_t inst;
    int32_t width, height;
    std::vector<Want> keyboards;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SampleCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << "INST " << c.inst << " on " << c.width << "x" << c.height;
}

class SampleGeometryTest : public SampleTest, public ::testing::WithParamInterface<SampleCase> {};

// Runs once per SampleCase and compares each keyboard field by field. The case name goes into the
// messages, since one test body serves all the layouts.
TEST_P(SampleGeometryTest, KeyboardsComeOutAsDescribed) {
    const SampleCase& c = GetParam();
    std::string name = "INST " + std::to_string(c.inst) + " on " + std::to_string(c.width) + "x" +
                       std::to_string(c.height);
    ASSERT_EQ(Load(c.inst, c.width, c.height), 0) << name;
    EXPECT_EQ(IsModified(), 0) << name;
    // Stops here on a wrong count, as the loop would otherwise look up ids that do not match the
    // list.
    ASSERT_EQ(GetPaletCount(), (int32_t)c.keyboards.size()) << name;
    for (size_t i = 0; i < c.keyboards.size(); i++) {
        const Want& w = c.keyboards[i];
        const SoundPalet* r = PaletGet((int32_t)i + 1); // ids in record order
        std::string where = name + ", keyboard " + std::to_string(i + 1);
        ASSERT_NE(r, nullptr) << where;
        EXPECT_EQ(r->geometry.SX, w.sx) << where;
        EXPECT_EQ(r->geometry.SY, w.sy) << where;
        EXPECT_EQ(r->geometry.WIDTH, w.w) << where;
        EXPECT_EQ(r->geometry.HEIGHT, w.h) << where;
        if (w.cols) {
            EXPECT_EQ(r->geometry.WCNT, w.cols) << where;
            EXPECT_EQ(r->geometry.HCNT, w.rows) << where;
        }
        EXPECT_EQ(r->midiInfo.CHANNEL, w.channel) << where;
        EXPECT_EQ(r->midiInfo.TIMBRE, w.timbre) << where;
        EXPECT_EQ(r->geometry.TLCOL, w.tile) << where;
        EXPECT_EQ(r->PLTOPT, w.pltopt) << where;
        EXPECT_EQ(r->noteRange.BASENOTE, w.baseNote) << where;
        EXPECT_EQ(r->noteRange.topNote, w.topNote) << where;
        EXPECT_EQ(r->volumeRange.BASEVOL, w.baseVol) << where;
        // From here on the values are literals instead of Want fields: all the listed samples
        // share them.
        EXPECT_EQ(r->volumeRange.MAXVOL, 127u) << where;
        EXPECT_EQ(r->geometry.BKCOL, 0u) << where;
        EXPECT_EQ(r->midiInfo.REVERB, 40u) << where;
        EXPECT_EQ(r->midiInfo.PITCHBMIN, 0) << where;
        EXPECT_EQ(r->midiInfo.PITCHBMAX, 16383) << where;
        EXPECT_EQ(r->arrangement.volumeOrder, 2u) << where;
    }
}

// Pads of the drum sample on the design screen: position, size, note, colour.
std::vector<Want> Drums(double sx, double sy) {
    // In pixels of the 1024 x 768 design screen. The order counts: the third entry is expected as
    // id 3, and the full-table test names the notes of the first three.
    struct {
        int x, y, w, h;
        uint32_t note, tile;
    } pads[] = {
        {80, 685, 200, 50, 37, 0xD0D0D0},   {520, 465, 200, 200, 42, 0xC0C0C0},
        {80, 30, 200, 200, 49, 0xB0B0B0},   {300, 245, 200, 200, 45, 0xA0A0A0},
        {520, 245, 200, 200, 43, 0x909090}, {740, 30, 200, 200, 46, 0x808080},
        {740, 245, 200, 200, 41, 0x707070}, {740, 680, 200, 50, 56, 0x606060},
        {300, 465, 200, 200, 38, 0x505050}, {80, 465, 200, 200, 36, 0x404040},
    };
    std::vector<Want> out;
    // The casts drop the fraction. Each pad is a grid of one cell on channel 9, with the same base
    // and top note and a base volume of 80. At a factor of 2 the pad at 740, 680 is expected at
    // 1480, 1360 and measures 400 x 100.
    for (const auto& p : pads)
        out.push_back(Want{(int16_t)(p.x * sx), (int16_t)(p.y * sy), (int32_t)(p.w * sx),
                           (int32_t)(p.h * sy), 1, 1, 9, 0, p.tile, 0, p.note, p.note, 80});
    return out;
}

// INST 9 shows the scaling with rounding down. At 800 x 600 the factor is 0.78125, so the tops
// 192, 354 and 516 become 150, 276 (from 276.56) and 403 (from 403.13), and the height 60 becomes
// 46 (from 46.88). At 1280 x 1024 the vertical factor is 4/3 and the same tops come out even at
// 256, 472 and 688.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleGeometryTest,
    ::testing::Values(
        SampleCase{2, 1024, 768, {{0, 0, 1024, 768, 16, 8, 0, 0, 0x408080, 0x11, 0, 127, 30}}},
        SampleCase{3, 1024, 768, {{0, 0, 1024, 768, 128, 98, 0, 0, 0x0000FF, 0x10000, 0, 127, 30}}},
        SampleCase{4, 1024, 768, {{0, 0, 1024, 768, 98, 61, 0, 57, 0x519F9F, 0x10000, 30, 90, 30}}},
        SampleCase{5, 1024, 768, {{0, 0, 1024, 768, 16, 8, 0, 46, 0x00FFFF, 0x1, 0, 127, 30}}},
        SampleCase{
            6, 1024, 768, {{0, 0, 1024, 768, 95, 98, 0, 78, 0x008000, 0x10010, 33, 127, 30}}},
        SampleCase{
            7, 1024, 768, {{0, 0, 1024, 768, 88, 98, 0, 98, 0xC080FF, 0x10000, 40, 127, 30}}},
        SampleCase{8, 1024, 768, {{0, 354, 1024, 60, 34, 1, 0, 31, 0x804000, 0, 35, 69, 30}}},
        SampleCase{9,
                   1024,
                   768,
                   {{0, 192, 1024, 60, 34, 1, 0, 25, 0x000040, 0, 35, 69, 30},
                    {0, 354, 1024, 60, 34, 1, 1, 25, 0x000040, 0, 35, 69, 30},
                    {0, 516, 1024, 60, 34, 1, 2, 25, 0x000040, 0, 35, 69, 30}}},
        SampleCase{9,
                   1280,
                   1024,
                   {{0, 256, 1280, 80, 34, 1, 0, 25, 0x000040, 0, 35, 69, 30},
                    {0, 472, 1280, 80, 34, 1, 1, 25, 0x000040, 0, 35, 69, 30},
                    {0, 688, 1280, 80, 34, 1, 2, 25, 0x000040, 0, 35, 69, 30}}},
        SampleCase{9,
                   800,
                   600,
                   {{0, 150, 800, 46, 34, 1, 0, 25, 0x000040, 0, 35, 69, 30},
                    {0, 276, 800, 46, 34, 1, 1, 25, 0x000040, 0, 35, 69, 30},
                    {0, 403, 800, 46, 34, 1, 2, 25, 0x000040, 0, 35, 69, 30}}},
        SampleCase{10, 1024, 768, Drums(1.0, 1.0)}, SampleCase{10, 2048, 1536, Drums(2.0, 2.0)},
        SampleCase{2, 1920, 1080, {{0, 0, 1920, 1080, 0, 0, 0, 0, 0x408080, 0x11, 0, 127, 30}}},
        SampleCase{
            3, 1920, 1080, {{0, 0, 1920, 1080, 128, 98, 0, 0, 0x0000FF, 0x10000, 0, 127, 30}}}));

// The two axes scale separately: across by 1.25, so 80 gives 100 and 200 gives 250; down by 4/3,
// so 30 gives 40 and 200 gives 266, cut from 266.67.
TEST_F(SampleTest, DrumPadThreeScalesToTheSpecExampleOn1280x1024) {
    ASSERT_EQ(Load(10, 1280, 1024), 0);
    const PaletGeometry& g = PaletGet(3)->geometry;
    EXPECT_EQ(g.SX, 100);
    EXPECT_EQ(g.SY, 40);
    EXPECT_EQ(g.WIDTH, 250);
    EXPECT_EQ(g.HEIGHT, 266);
}

TEST_F(SampleTest, NotesAndVelocitiesOnTheDesignScreen) {
    // The play mode is one more than the sample number in the comments, so INST 2 is sample 1. For
    // sample 7, the first 30 cells cover pixels 0 to 899, so x 899 is cell 29 and note 35 + 29 =
    // 64, while x 900 opens cell 30 with note 65.
    struct {
        uint32_t inst;
        int32_t id, x, y;       // keyboard-relative point
        int32_t note, velocity; // velocity -1: a note-only grid
    } cases[] = {
        // Sample 1: 16 x 8 cells of 64 x 96, note 0 bottom right, up each column, right to left.
        {2, 1, 1023, 767, 0, -1},
        {2, 1, 1023, 767 - 96, 1, -1},
        {2, 1, 1023, 0, 7, -1},
        {2, 1, 1023 - 64, 767, 8, -1},
        {2, 1, 0, 0, 127, -1},
        // Sample 2: notes left to right, velocities bottom to top.
        {3, 1, 0, 767, 0, 30},
        {3, 1, 1023, 0, 127, 127},
        {3, 1, 8, 767, 1, 30},
        // Sample 3: notes 30..90 from the bottom up, velocity rising to the right.
        {4, 1, 0, 767, 30, 30},
        {4, 1, 0, 0, 90, 30},
        {4, 1, 1023, 767, 30, 127},
        // Sample 7: 34 cells, 30 of 30 pixels then 4 of 31, notes 35..68 left to right.
        {8, 1, 0, 30, 35, -1},
        {8, 1, 899, 30, 64, -1},
        {8, 1, 900, 30, 65, -1},
        {8, 1, 1023, 59, 68, -1},
        // Drum pads: one note each.
        {10, 1, 100, 25, 37, -1},
        {10, 10, 199, 199, 36, -1},
    };
    for (const auto& c : cases) {
        std::string name = "INST " + std::to_string(c.inst) + " at " + std::to_string(c.x) + "," +
                           std::to_string(c.y);
        ASSERT_EQ(Load(c.inst, 1024, 768), 0) << name;
        // The sign picks the lookup: a note-only grid is asked for its note alone, the others for
        // note and velocity together.
        if (c.velocity < 0) {
            EXPECT_EQ(PaletNoteAt(c.id, c.x, c.y), c.note) << name;
        } else {
            // Preset to -1, which no case expects, so an output left unwritten fails the
            // comparison.
            int32_t note = -1, velocity = -1;
            EXPECT_EQ(PaletNoteVolumeAt(c.id, c.x, c.y, &note, &velocity), 0) << name;
            EXPECT_EQ(note, c.note) << name;
            EXPECT_EQ(velocity, c.velocity) << name;
        }
    }
}

// 768 pixels over 98 rows give 7 each with 82 left over. Those 82 rows take one pixel more and 16
// stay narrow: 16 x 7 + 82 x 8 = 768. The 128 columns divide 1024 evenly at 8.
TEST_F(SampleTest, SampleTwoRowsShareTheHeight) {
    ASSERT_EQ(Load(3, 1024, 768), 0);
    const PaletGeometry& g = PaletGet(1)->geometry;
    EXPECT_EQ(g.cellWidth, 8u);
    EXPECT_EQ(g.cellHeight, 7u);
    EXPECT_EQ(g.narrowRows, 16u); // the top 16 rows 7 pixels high, the other 82 rows 8
}

TEST_F(SampleTest, FirstRecordIsOnTopForTheHitTest) {
    ASSERT_EQ(Load(9, 1024, 768), 0);
    // Each hit lies 30 pixels down a keyboard 60 high, and the answer is its id. The last point,
    // at y 100, is above the first keyboard's top edge at 192 and answers 0.
    EXPECT_EQ(PaletHitTest(10, 192 + 30), 1);
    EXPECT_EQ(PaletHitTest(10, 354 + 30), 2);
    EXPECT_EQ(PaletHitTest(10, 516 + 30), 3);
    EXPECT_EQ(PaletHitTest(10, 100), 0);
}

TEST_F(SampleTest, EverySampleLoadsOnTinyAndOddScreens) {
    // Includes empty and negative sizes as well as screens with fewer pixels than a grid has
    // columns: loading must succeed on all of them.
    const int32_t screens[][2] = {{1, 1}, {5, 3}, {0, 0}, {-10, 768}, {3000, 20}, {20000, 20000}};
    for (uint32_t inst = INST_SAMPLE_FIRST; inst <= INST_SAMPLE_LAST; inst++) {
        for (const auto& s : screens) {
            std::string name = "INST " + std::to_string(inst) + " on " + std::to_string(s[0]) +
                               "x" + std::to_string(s[1]);
            ASSERT_EQ(Load(inst, s[0], s[1]), 0) << name;
            for (int32_t id = 1; id <= GetPaletCount(); id++) {
                const SoundPalet* r = PaletGet(id);
                ASSERT_NE(r, nullptr) << name;
                // Plain scaling would reach zero here: a drum pad 200 wide on a screen 5 wide
                // gives 0.98, cut to 0. Sizes, counts and cells must still be at least 1.
                EXPECT_GE(r->geometry.WIDTH, 1) << name;
                EXPECT_GE(r->geometry.HEIGHT, 1) << name;
                EXPECT_GE(r->geometry.WCNT, 1u) << name;
                EXPECT_GE(r->geometry.HCNT, 1u) << name;
                EXPECT_GE(r->geometry.cellWidth, 1u) << name;
                EXPECT_GE(r->geometry.cellHeight, 1u) << name;
                int32_t note, velocity;
                // The keyboard's own option decides which lookup applies, and its top left corner
                // must give a note even on the smallest screen.
                if (r->PLTOPT & PLTOPT_MAP_VOLUME)
                    EXPECT_EQ(PaletNoteVolumeAt(id, 0, 0, &note, &velocity), 0) << name;
                else
                    EXPECT_GE(PaletNoteAt(id, 0, 0), 0) << name;
            }
        }
    }
}

TEST_F(SampleTest, RefusesPlayModesWithoutASample) {
    // The values just below and just above the play modes 2 to 10 used in the tests, then 0 and
    // the largest 32-bit value.
    for (uint32_t inst : {0u, 1u, 11u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Load(inst, 1024, 768), -1) << "INST " << inst;
        EXPECT_EQ(GetPaletCount(), 0) << "INST " << inst;
        EXPECT_EQ(SampleGet(inst), nullptr) << "INST " << inst;
    }
}

TEST_F(SampleTest, FullTableFailsAndKeepsThePlacedKeyboardsMade) {
    struct {
        uint32_t inst;
        int used; // slots taken before loading
        int32_t count;
    } cases[] = {
        {2, PALET_MAX, PALET_MAX}, {10, PALET_MAX - 3, PALET_MAX}, {9, PALET_MAX, PALET_MAX}};
    // Fills the table by hand instead of calling Load, whose reset would empty the slots again.
    for (const auto& c : cases) {
        PaletResetAll();
        SetScreenAndPressure({1024, 768}, 1023);
        for (int i = 0; i < c.used; i++)
            ASSERT_NE(PaletAllocate(), nullptr);
        MarkModified();
        EXPECT_EQ(SampleLoad(SampleGet(c.inst)), -1) << "INST " << c.inst;
        EXPECT_EQ(GetPaletCount(), c.count) << "INST " << c.inst;
        // With three slots free, the first three of the ten pads land in the last three ids, so
        // PALET_MAX - 2 holds pad 1 with note 37. The modified flag is cleared here even though
        // the load as a whole answers -1.
        if (c.inst == 10) {
            EXPECT_EQ(PaletGet(PALET_MAX - 2)->noteRange.BASENOTE, 37u); // pads 1..3 were made
            EXPECT_EQ(PaletGet(PALET_MAX)->noteRange.BASENOTE, 49u);
            EXPECT_EQ(IsModified(), 0);
        }
    }
}

} // namespace
