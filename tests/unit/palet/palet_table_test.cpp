// Keyboard table: ids, names, channels, the id pool's order, hit testing, renumbering in
// stacking order, the MIDI settings setter with its channel-sharing rule, and the accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "palet/palet.h"
#include "system/system_state.h"

namespace {

// Exercises the keyboard table through its public functions, with each test starting from an empty
// table and restarted name numbering. Most tests follow one pattern: create keyboards, clear the
// modified flag, make one call, then read the result back through the getters, so a stored value
// is checked separately from a return code. The first tests cover the table and its id pool, the
// next group renumbers keyboards, and the last group derives from the same fixture to test the
// MIDI setter. Expected ids, names and channels are literal values, so they depend on the exact
// order of creations and deletions within a test.
class PaletTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        SetScreenAndPressure({1024, 768}, 1023);
        // Besides emptying the table this restarts the name counter, which is why tests can expect
        // the first name to be spalet0_1. Deleting every keyboard does not do that.
        PaletResetAll();
    }
    void TearDown() override {
        PaletResetAll();
        SystemStateReset();
    }
    // Passes no name buffer, so these calls also rely on PaletCreate accepting nullptr there. The
    // default arguments suit tests where only the id matters.
    static int32_t Make(int x = 0, int y = 0, int w = 100, int h = 100) {
        return PaletCreate(x, y, w, h, nullptr);
    }
    static std::vector<int32_t> Ids() {
        int32_t buf[PALET_MAX];
        // The buffer starts uninitialised. Only the first n entries are copied out, n being the
        // number of ids the function reports as written.
        int32_t n = PaletListIds(buf, PALET_MAX);
        return std::vector<int32_t>(buf, buf + n);
    }
    static std::string Name(int32_t id) {
        // One byte longer than the size passed on and zeroed beforehand, so the text is terminated
        // even when a name fills all PALET_NAME_SIZE bytes. For an unknown id the buffer stays
        // untouched and the result is an empty string.
        char buf[PALET_NAME_SIZE + 1] = {};
        PaletGetName(id, buf, PALET_NAME_SIZE);
        return buf;
    }
};

using PaletTable = PaletTableTest;

// Ids, names and channels through a sequence of creations and deletions of one run.
TEST_F(PaletTable, IdsNamesAndChannelsFollowThePool) {
    // Each row is either a deletion or a creation. Ids start at 1, so 0 is free to mean "create",
    // and the expect fields of a deletion row are not read.
    struct Step {
        const char* what;
        int32_t deleteId; // 0: create instead
        int32_t expectId; // id the creation yields
        const char* expectName;
        uint32_t expectChannel;
    };
    // A name is built from a running creation counter and the id, so the fourth creation, which
    // reuses id 2, is called spalet3_2. The channel follows the id instead: id 2 gets channel 1
    // both times. The last row shows the pool restarting once the table is empty. Plain
    // last-freed-first order would give 4 there, but the creation yields 1, while the counter
    // still moves on to 5.
    const Step steps[] = {
        {"first keyboard of a run", 0, 1, "spalet0_1", 0},
        {"second keyboard", 0, 2, "spalet1_2", 1},
        {"third keyboard", 0, 3, "spalet2_3", 2},
        {"delete id 2", 2, 0, nullptr, 0},
        {"freed id comes back first, counter goes on", 0, 2, "spalet3_2", 1},
        {"next fresh id after the refill", 0, 4, "spalet4_4", 3},
        {"delete 1", 1, 0, nullptr, 0},
        {"delete 2", 2, 0, nullptr, 0},
        {"delete 3", 3, 0, nullptr, 0},
        {"delete 4", 4, 0, nullptr, 0},
        {"all gone: id 1 again, name still new", 0, 1, "spalet5_1", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.deleteId) {
            int32_t before = GetPaletCount();
            // Creation sets the flag too, so it has to be cleared right before the deletion for
            // the check below to say anything about PaletDelete.
            ClearModified();
            ASSERT_EQ(PaletDelete(s.deleteId), 0);
            EXPECT_EQ(GetPaletCount(), before - 1);
            EXPECT_EQ(IsModified(), 1);
            EXPECT_EQ(PaletGet(s.deleteId), nullptr);
            continue;
        }
        ClearModified();
        char name[PALET_NAME_SIZE];
        // Filling the buffer with a non-zero byte makes the string comparison prove that
        // PaletCreate writes the terminator itself.
        std::memset(name, 'x', sizeof name);
        int32_t id = PaletCreate(10, 20, 100, 50, name);
        ASSERT_EQ(id, s.expectId);
        EXPECT_STREQ(name, s.expectName);
        // The copy handed out at creation and the name stored in the table come by different
        // paths, so both are compared.
        EXPECT_EQ(Name(id), s.expectName);
        PaletMidiInfo mi;
        ASSERT_EQ(PaletGetMidiInfo(id, &mi), 0);
        EXPECT_EQ(mi.CHANNEL, s.expectChannel);
        EXPECT_EQ(IsModified(), 1);
        // The count and the id list are two views of the same table and must agree after each
        // creation.
        EXPECT_EQ(GetPaletCount(), (int32_t)Ids().size());
    }
}

// Freed ids come back last-freed-first, before any fresh id.
TEST_F(PaletTable, FreedIdsReturnLastFreedFirst) {
    for (int i = 0; i < 6; i++)
        ASSERT_EQ(Make(), i + 1);
    // Freed in the order 3, 1, 5, the ids come back as 5, 1, 3. Id 6 is still in use, so the next
    // fresh one is 7. Ids 2, 4 and 6 stay alive throughout, which keeps the pool from restarting
    // at 1.
    ASSERT_EQ(PaletDelete(3), 0);
    ASSERT_EQ(PaletDelete(1), 0);
    ASSERT_EQ(PaletDelete(5), 0);
    const int32_t expected[] = {5, 1, 3, 7, 8};
    for (int32_t e : expected)
        EXPECT_EQ(Make(), e) << "creation expected to yield " << e;
}

TEST_F(PaletTable, FullTableRefusesTheThirtyThirdAndKeepsChannelsInRange) {
    for (int i = 1; i <= PALET_MAX; i++) {
        ASSERT_EQ(Make(), i);
        PaletMidiInfo mi;
        ASSERT_EQ(PaletGetMidiInfo(i, &mi), 0);
        EXPECT_LT(mi.CHANNEL, 16u) << "id " << i;
        // Channels wrap after 16 keyboards: id 16 gets 15, id 17 gets 0 again and id 32 gets 15.
        EXPECT_EQ(mi.CHANNEL, (uint32_t)(i - 1) % 16) << "id " << i;
    }
    ClearModified();
    char name[PALET_NAME_SIZE] = "untouched";
    // A full table is reported as id 0, and neither the caller's name buffer nor the modified flag
    // may change. PaletAllocate reports the same condition with a null pointer.
    EXPECT_EQ(PaletCreate(0, 0, 10, 10, name), 0);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(PaletAllocate(), nullptr);
    EXPECT_EQ(GetPaletCount(), 32);
    EXPECT_EQ(IsModified(), 0);
    EXPECT_EQ(Ids().size(), 32u);
    // The refused creations did not use up a name.
    ASSERT_EQ(PaletDelete(7), 0);
    EXPECT_EQ(Make(), 7);
    // The 32 successful creations used counters 0 to 31. The next name carries 32, so the refused
    // calls in between consumed none.
    EXPECT_EQ(Name(7), "spalet32_7");
}

TEST_F(PaletTable, ClearAllEmptiesTableAndRestartsIds) {
    for (int i = 0; i < 5; i++)
        Make();
    // Leaves a freed id in the pool. If PaletClearAll kept it, the creations at the end would
    // yield 2 before 1.
    PaletDelete(2);
    ClearModified();
    EXPECT_EQ(PaletClearAll(), 0);
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(GetPaletCount(), 0);
    // Unlike PaletDelete, clearing the whole table leaves the modified flag alone.
    EXPECT_EQ(IsModified(), 0);
    for (int32_t id = 1; id <= PALET_MAX; id++)
        EXPECT_EQ(PaletGet(id), nullptr);
    EXPECT_EQ(Make(), 1);
    EXPECT_EQ(Make(), 2);
}

TEST_F(PaletTable, BadIdsFailWithoutSideEffects) {
    Make();
    // Covers both kinds of bad id: 2 and 32 are within the table's range but not in use, while 0,
    // -1, 33 and 1000 are outside it.
    const int32_t bad[] = {0, -1, 2, 32, 33, 1000};
    for (int32_t id : bad) {
        SCOPED_TRACE(id);
        ClearModified();
        PaletMidiInfo mi = {};
        PaletGeometry g;
        char buf[8] = "keep";
        EXPECT_EQ(PaletGet(id), nullptr);
        EXPECT_EQ(PaletDelete(id), -1);
        // This getter reports failure as 0, not as the -1 that the setters and the other copying
        // getters return.
        EXPECT_EQ(PaletGetOrder(id), 0u);
        EXPECT_EQ(PaletTestOptions(id, 0xFFFF), -1);
        EXPECT_EQ(PaletSetOptions(id, 1), -1);
        EXPECT_EQ(PaletMove(id, 1, 1), -1);
        EXPECT_EQ(PaletSetColours(id, 1, 2), -1);
        EXPECT_EQ(PaletSetMidiInfo(id, &mi), -1);
        EXPECT_EQ(PaletGetGeometry(id, &g), -1);
        EXPECT_EQ(PaletGetName(id, buf, sizeof buf), -1);
        EXPECT_STREQ(buf, "keep");
        EXPECT_EQ(IsModified(), 0);
    }
    EXPECT_EQ(GetPaletCount(), 1);
}

// One probe point and the id expected there, where 0 means that no keyboard was hit.
struct HitCase {
    const char* what;
    int x, y;
    int32_t expect;
};

// Keyboards: slot 0 at (100,100) 50x40, slot 1 at (130,120) 50x40 overlapping it, slot 2 at
// (-20,-10) 30x20 partly off screen.
TEST_F(PaletTable, HitTestEdgesAndStacking) {
    ASSERT_EQ(Make(100, 100, 50, 40), 1);
    ASSERT_EQ(Make(130, 120, 50, 40), 2);
    ASSERT_EQ(Make(-20, -10, 30, 20), 3);
    // The right and bottom edges count as inside, so slot 0 covers x 100 to 150 and y 100 to 140,
    // one column and one row more than its size. The point (140,130) lies in both slot 0 and slot
    // 1, and the search ends at the first match, slot 0. Slot 2 covers x -20 to 10, so -21 just
    // misses it.
    const HitCase cases[] = {
        {"top-left corner", 100, 100, 1},
        {"x = SX + WIDTH still answers", 150, 110, 1},
        {"y = SY + HEIGHT still answers", 110, 140, 1},
        {"x = SX - 1 misses", 99, 110, 0},
        {"y = SY - 1 misses", 110, 99, 0},
        {"one beyond the extra column", 151, 110, 0},
        {"overlap answers the lower slot", 140, 130, 1},
        {"only the second keyboard", 175, 155, 2},
        {"second keyboard's far corner", 180, 160, 2},
        {"negative coordinates", -20, -10, 3},
        {"left of everything", -21, 0, 0},
        {"empty screen", 500, 500, 0},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(PaletHitTest((int16_t)c.x, (int16_t)c.y), c.expect) << c.what;
}

TEST_F(PaletTable, HitTestStopsAtTheFirstFreeSlot) {
    ASSERT_EQ(Make(0, 0, 10, 10), 1);
    ASSERT_EQ(Make(20, 0, 10, 10), 2);
    ASSERT_EQ(Make(40, 0, 10, 10), 3);
    // Empties slot 1 between two used slots. The point (45,5) is inside the third keyboard's
    // rectangle, yet the search ends at the gap and answers 0.
    ASSERT_EQ(PaletDelete(2), 0);
    EXPECT_EQ(PaletHitTest(5, 5), 1);
    EXPECT_EQ(PaletHitTest(45, 5), 0) << "slot 2 lies behind the free slot 1";
}

TEST_F(PaletTable, HitTestWithUncheckedHugeSizeDoesNotWrap) {
    // Takes a slot directly and writes its geometry by hand, giving sizes that did not pass
    // through PaletCreate.
    SoundPalet* p = PaletAllocate();
    ASSERT_NE(p, nullptr);
    p->geometry.SX = 100;
    p->geometry.WIDTH = INT32_MAX;
    p->geometry.HEIGHT = INT32_MAX;
    // The right edge, 100 + INT32_MAX, does not fit in 32 bits. A sum that wrapped would turn
    // negative and make this point miss.
    EXPECT_EQ(PaletHitTest(32767, 32767), p->id);
    EXPECT_EQ(PaletHitTest(99, 0), 0);
    // With SX 100 the right edge becomes 95, left of the left edge, so no x can satisfy both
    // bounds.
    p->geometry.WIDTH = -5; // negative width from a file covers nothing
    EXPECT_EQ(PaletHitTest(100, 0), 0);
}

TEST_F(PaletTable, ListIdsZeroesAndLimits) {
    for (int i = 0; i < 4; i++)
        Make();
    PaletDelete(2);
    // The nines show which entries were written: three ids in slot order, then zeros up to the
    // given maximum.
    int32_t buf[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(PaletListIds(buf, 6), 3);
    const int32_t expect[6] = {1, 3, 4, 0, 0, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(buf[i], expect[i]) << "entry " << i;
    int32_t small[3] = {9, 9, 7};
    // With room for two, the result is the number of ids written, not the three keyboards in the
    // table. The last element lies beyond the limit and must keep its 7.
    EXPECT_EQ(PaletListIds(small, 2), 2);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[1], 3);
    EXPECT_EQ(small[2], 7) << "wrote past max";
}

TEST_F(PaletTable, LookupByName) {
    ASSERT_EQ(Make(), 1);
    ASSERT_EQ(Make(), 2);
    char name[PALET_NAME_SIZE];
    PaletGetName(2, name, sizeof name);
    EXPECT_EQ(PaletIdByName(name), 2);
    EXPECT_EQ(PaletIdByName("spalet9_9"), 0);
    EXPECT_EQ(PaletIdByName(nullptr), 0);
    // The local buffer still holds the name after the deletion, so the same text can be looked up
    // again. Not found is reported as 0, which is never a valid id.
    PaletDelete(2);
    EXPECT_EQ(PaletIdByName(name), 0) << "a deleted keyboard is found no more";
}

TEST_F(PaletTable, MoveMarksModifiedOnlyWhenChanged) {
    ASSERT_EQ(Make(10, 20, 30, 30), 1);
    struct Case {
        int16_t x, y;
        int modified;
    };
    // The rows build on each other, each starting where the previous move ended. The third repeats
    // the second's position and so must not set the flag. The last uses the extremes of int16_t,
    // which are stored as given and not clipped to the 1024x768 screen.
    const Case cases[] = {{10, 20, 0}, {11, 20, 1}, {11, 20, 0}, {11, -5, 1}, {-32768, 32767, 1}};
    for (const Case& c : cases) {
        ClearModified();
        EXPECT_EQ(PaletMove(1, c.x, c.y), 0);
        PaletGeometry g;
        PaletGetGeometry(1, &g);
        EXPECT_EQ(g.SX, c.x);
        EXPECT_EQ(g.SY, c.y);
        EXPECT_EQ(IsModified(), c.modified) << "move to " << c.x << "," << c.y;
    }
}

TEST_F(PaletTable, OptionsColoursAndName) {
    ASSERT_EQ(Make(), 1);
    ClearModified();
    // A new keyboard already has this option on. The function returns the bits that are both set
    // and asked for, not just a yes or no.
    EXPECT_EQ(PaletTestOptions(1, PLTOPT_AUTO_GRID), (int32_t)PLTOPT_AUTO_GRID);
    // Setting adds bits to those present, so PLTOPT_AUTO_GRID survives here and has to be removed
    // by the clear call below.
    EXPECT_EQ(PaletSetOptions(1, PLTOPT_SLIDE | PLTOPT_MAP_VOLUME), 0);
    EXPECT_EQ(PaletTestOptions(1, 0xFFFFFF),
              (int32_t)(PLTOPT_AUTO_GRID | PLTOPT_SLIDE | PLTOPT_MAP_VOLUME));
    EXPECT_EQ(PaletClearOptions(1, PLTOPT_AUTO_GRID | PLTOPT_MAP_VOLUME), 0);
    EXPECT_EQ(PaletTestOptions(1, 0xFFFFFF), (int32_t)PLTOPT_SLIDE);
    // Option changes do not count as a modification, whereas the colour change that follows does.
    EXPECT_EQ(IsModified(), 0);
    EXPECT_EQ(PaletSetColours(1, 0x123456, 0x654321), 0);
    PaletGeometry g;
    PaletGetGeometry(1, &g);
    EXPECT_EQ(g.TLCOL, 0x123456u);
    EXPECT_EQ(g.BKCOL, 0x654321u);
    EXPECT_EQ(IsModified(), 1);

    // Larger than the 32 bytes a name can take, so that a copy running past them would show. The
    // name has 9 characters, its terminator is at index 9, and indexes 10 to 31 must be zero
    // padding.
    char buf[40];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(PaletGetName(1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "spalet0_1");
    for (int i = 10; i < 32; i++)
        EXPECT_EQ(buf[i], '\0') << "padding at " << i;
    EXPECT_EQ(buf[32], 'x') << "copied more than 32 bytes";
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(PaletGetName(1, buf, 4), 0);
    // A buffer shorter than the name is filled without a terminator: four characters of the name,
    // then the untouched x. Callers passing a short size must terminate the text themselves, and
    // this check uses an explicit length for the same reason.
    EXPECT_EQ(std::string(buf, 5), "spalx");
}

// ---- Renumbering ----

using PaletRenumbering = PaletTableTest;

TEST_F(PaletRenumbering, TheOrderGivenBecomesIdOrder) {
    ASSERT_EQ(Make(0, 0, 10, 10), 1);
    ASSERT_EQ(Make(50, 0, 10, 10), 2);
    ASSERT_EQ(Make(100, 0, 10, 10), 3);
    const std::string name1 = Name(1), name2 = Name(2), name3 = Name(3);
    // Position i holds the old id of the keyboard that receives id i + 1. So old 2 becomes 1, old
    // 3 becomes 2 and old 1 becomes 3.
    const int32_t order[] = {2, 3, 1};
    ASSERT_EQ(PaletRenumber(order, 3), 0);
    struct Expect {
        int32_t id;
        std::string name;
        int16_t sx;
    };
    const Expect ex[] = {{1, name2, 50}, {2, name3, 100}, {3, name1, 0}};
    // Name and position are checked together, because the whole keyboard has to move with its id.
    // Names are kept as they were, so afterwards the number at the end of a name may differ from
    // the id.
    for (const Expect& e : ex) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(PaletIdByName(e.name.c_str()), e.id);
        EXPECT_EQ(Name(e.id), e.name);
        PaletGeometry g;
        PaletGetGeometry(e.id, &g);
        EXPECT_EQ(g.SX, e.sx);
    }
    EXPECT_EQ(GetPaletCount(), 3);
    EXPECT_EQ(Make(), 4) << "pool's next id";
}

TEST_F(PaletRenumbering, KeyboardsNotListedAreDroppedAndGapsClosed) {
    for (int i = 0; i < 5; i++)
        Make();
    const std::string name2 = Name(2), name5 = Name(5);
    PaletDelete(3);
    // Ids 1 and 4 are in use but not listed, so they are dropped, while 5 becomes 1 and 2 stays 2.
    // The next creation yields 3, one more than the number kept.
    const int32_t order[] = {5, 2};
    ASSERT_EQ(PaletRenumber(order, 2), 0);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Name(1), name5);
    EXPECT_EQ(Name(2), name2);
    EXPECT_EQ(GetPaletCount(), 2);
    EXPECT_EQ(Make(), 3);
}

TEST_F(PaletRenumbering, AnEmptyOrderClearsAndLeavesPoolFresh) {
    // A null order is accepted as long as the count is 0, here on an empty table and below on a
    // filled one.
    ASSERT_EQ(PaletRenumber(nullptr, 0), 0);
    EXPECT_EQ(Make(), 1);
    Make();
    ASSERT_EQ(PaletRenumber(nullptr, 0), 0);
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(GetPaletCount(), 0);
    EXPECT_EQ(Make(), 1);
}

// A refused order changes nothing: every keyboard keeps its id and its place in the table.
TEST_F(PaletRenumbering, AnOrderWithAForeignOrRepeatedIdFailsAndChangesNothing) {
    ASSERT_EQ(Make(), 1);
    ASSERT_EQ(Make(), 2);
    const std::string name1 = Name(1), name2 = Name(2);
    struct Case {
        const char* name;
        std::vector<int32_t> order;
        int32_t count;
    };
    // The count is given apart from the vector because two rows lie about its length. With {1} and
    // PALET_MAX + 1 the count must be refused before the list is read, or reading would run past
    // the single element. In {2, 9} and {1, 1} the first entry is valid, so the whole order has to
    // be checked before any keyboard is moved.
    const Case cases[] = {
        {"an id not in use", {2, 9}, 2}, {"one id listed twice", {1, 1}, 2},
        {"an id out of range", {0}, 1},  {"more ids than keyboards can be", {1}, PALET_MAX + 1},
        {"a negative count", {1}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaletRenumber(c.order.data(), c.count), -1) << c.name;
        EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2})) << c.name;
        EXPECT_EQ(Name(1), name1) << c.name;
        EXPECT_EQ(Name(2), name2) << c.name;
        EXPECT_EQ(GetPaletCount(), 2) << c.name;
    }
    EXPECT_EQ(PaletRenumber(nullptr, 1), -1) << "no order";
    EXPECT_EQ(Make(), 3) << "the pool is as it was";
}

// ---- MIDI settings ----

class PaletMidi : public PaletTableTest {
  protected:
    // Uses EXPECT because the ASSERT macros can only be used in functions returning void. The
    // zeroed struct keeps the returned value defined if the read fails.
    static PaletMidiInfo Info(int32_t id) {
        PaletMidiInfo mi = {};
        EXPECT_EQ(PaletGetMidiInfo(id, &mi), 0);
        return mi;
    }
    static void OnChannel(int32_t id, uint32_t ch) {
        // The setter takes the complete set of fields, so the current ones are read first and only
        // the channel is replaced. Its result is ignored because joining an occupied channel may
        // change other keyboards there, which is reported as -2.
        PaletMidiInfo mi = Info(id);
        mi.CHANNEL = ch;
        PaletSetMidiInfo(id, &mi);
    }
};

TEST_F(PaletMidi, RangeChecksKeepOnlyTheFailingField) {
    // A row edits a copy of the current settings, then compares what was stored with the state
    // before. The lambdas capture nothing, which lets them convert to plain function pointers.
    struct Case {
        const char* what;
        void (*change)(PaletMidiInfo*);
        void (*check)(const PaletMidiInfo& before, const PaletMidiInfo& after);
    };
    // Fields are checked one by one, and a value out of range keeps the old one without stopping
    // the rest. The highest accepted values are 15 for CHANNEL, 127 for TIMBRE, the bank halves
    // and the depths, and 24 for PITCHB. The bend limits are the exception: they are judged as a
    // pair, so a valid PITCHBMIN of 100 is dropped along with a PITCHBMAX of 16384. Negative
    // values become huge once converted to unsigned and fail the same upper bound.
    const Case cases[] = {
        {"CHANNEL 16 kept, others stored",
         [](PaletMidiInfo* m) {
             m->CHANNEL = 16;
             m->TIMBRE = 5;
         },
         [](const PaletMidiInfo& b, const PaletMidiInfo& a) {
             EXPECT_EQ(a.CHANNEL, b.CHANNEL);
             EXPECT_EQ(a.TIMBRE, 5u);
         }},
        {"CHANNEL 15 stored", [](PaletMidiInfo* m) { m->CHANNEL = 15; },
         [](const PaletMidiInfo&, const PaletMidiInfo& a) { EXPECT_EQ(a.CHANNEL, 15u); }},
        {"negative CHANNEL kept", [](PaletMidiInfo* m) { m->CHANNEL = (uint32_t)-1; },
         [](const PaletMidiInfo& b, const PaletMidiInfo& a) { EXPECT_EQ(a.CHANNEL, b.CHANNEL); }},
        {"TIMBRE 128 kept, bank stored",
         [](PaletMidiInfo* m) {
             m->TIMBRE = 128;
             m->BANKSMSB = 127;
             m->BANKSLSB = 128;
         },
         [](const PaletMidiInfo& b, const PaletMidiInfo& a) {
             EXPECT_EQ(a.TIMBRE, b.TIMBRE);
             EXPECT_EQ(a.BANKSMSB, 127u);
             EXPECT_EQ(a.BANKSLSB, b.BANKSLSB);
         }},
        {"PITCHB 25 kept, 24 stored elsewhere", [](PaletMidiInfo* m) { m->PITCHB = 25; },
         [](const PaletMidiInfo& b, const PaletMidiInfo& a) { EXPECT_EQ(a.PITCHB, b.PITCHB); }},
        {"PITCHB 24 stored", [](PaletMidiInfo* m) { m->PITCHB = 24; },
         [](const PaletMidiInfo&, const PaletMidiInfo& a) { EXPECT_EQ(a.PITCHB, 24u); }},
        {"PITCHBMIN above PITCHBMAX keeps both",
         [](PaletMidiInfo* m) {
             m->PITCHBMIN = 9000;
             m->PITCHBMAX = 8000;
         },
         [](const PaletMidiInfo& b, const PaletMidiInfo& a) {
             EXPECT_EQ(a.PITCHBMIN, b.PITCHBMIN);
             EXPECT_EQ(a.PITCHBMAX, b.PITCHBMAX);
         }},
        {"PITCHBMAX 16384 keeps both",
         [](PaletMidiInfo* m) {
             m->PITCHBMIN = 100;
             m->PITCHBMAX = 16384;
         },
         [](const PaletMidiInfo& b, const PaletMidiInfo& a) {
             EXPECT_EQ(a.PITCHBMIN, b.PITCHBMIN);
             EXPECT_EQ(a.PITCHBMAX, b.PITCHBMAX);
         }},
        {"equal bend limits stored",
         [](PaletMidiInfo* m) {
             m->PITCHBMIN = 8192;
             m->PITCHBMAX = 8192;
         },
         [](const PaletMidiInfo&, const PaletMidiInfo& a) {
             EXPECT_EQ(a.PITCHBMIN, 8192);
             EXPECT_EQ(a.PITCHBMAX, 8192);
         }},
        {"depths above 127 kept, RELTIME and EFONOFF always stored",
         [](PaletMidiInfo* m) {
             m->REVERB = 128;
             m->CHORUS = 127;
             m->PORTAMENTO = 200;
             m->PANPOT = (uint32_t)-3;
             m->RELTIME = 100000;
             m->EFONOFF = 0xFFFFFFFF;
         },
         [](const PaletMidiInfo& b, const PaletMidiInfo& a) {
             EXPECT_EQ(a.REVERB, b.REVERB);
             EXPECT_EQ(a.CHORUS, 127u);
             EXPECT_EQ(a.PORTAMENTO, b.PORTAMENTO);
             EXPECT_EQ(a.PANPOT, b.PANPOT);
             EXPECT_EQ(a.RELTIME, 100000u);
             EXPECT_EQ(a.EFONOFF, 0xFFFFFFFFu);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row from a new keyboard, so a value stored by one row cannot pass for the
        // kept value of the next.
        PaletResetAll();
        ASSERT_EQ(Make(), 1);
        PaletMidiInfo before = Info(1);
        PaletMidiInfo in = before;
        c.change(&in);
        ClearModified();
        // A refused field is not reported as an error: the call returns 0 and still sets the
        // modified flag. With a single keyboard there is nobody to share with, so -2 cannot occur.
        EXPECT_EQ(PaletSetMidiInfo(1, &in), 0);
        EXPECT_EQ(IsModified(), 1);
        c.check(before, Info(1));
    }
}

TEST_F(PaletMidi, ProgramIsSharedOnTheChannel) {
    ASSERT_EQ(Make(), 1);
    ASSERT_EQ(Make(), 2);
    ASSERT_EQ(Make(), 3);
    OnChannel(1, 3);
    OnChannel(2, 3);
    PaletMidiInfo mi = Info(1);
    mi.TIMBRE = 40;
    // The result -2 means the call succeeded and also changed another keyboard on the same
    // channel. Callers must not treat every negative result as a failure, since -1 is the one for
    // a bad id.
    EXPECT_EQ(PaletSetMidiInfo(1, &mi), -2);
    EXPECT_EQ(Info(2).TIMBRE, 40u);
    EXPECT_EQ(Info(3).TIMBRE, 0u) << "other channel untouched";
    EXPECT_EQ(PaletSetMidiInfo(1, &mi), 0) << "nothing differs any more";
    // A refused program is not spread to the channel either.
    mi.TIMBRE = 200;
    EXPECT_EQ(PaletSetMidiInfo(1, &mi), 0);
    EXPECT_EQ(Info(1).TIMBRE, 40u);
    EXPECT_EQ(Info(2).TIMBRE, 40u);
}

TEST_F(PaletMidi, SharingFollowsTheGivenChannelNotTheOldOne) {
    ASSERT_EQ(Make(), 1); // channel 0
    ASSERT_EQ(Make(), 2); // channel 1
    PaletMidiInfo mi = Info(1);
    // Channel and program change in one call. Keyboard 2 sits on the new channel, so its receiving
    // 12 shows that sharing looks at the channel being set, not at channel 0, where keyboard 1 was
    // before.
    mi.CHANNEL = 1;
    mi.TIMBRE = 12;
    EXPECT_EQ(PaletSetMidiInfo(1, &mi), -2);
    EXPECT_EQ(Info(2).TIMBRE, 12u);
    EXPECT_EQ(Info(1).CHANNEL, 1u);
}

TEST_F(PaletMidi, BankSharedExceptUnderGm) {
    struct Case {
        uint32_t src;
        bool copied;
    };
    const Case cases[] = {
        {SRC_GM, false}, {SRC_GS, true}, {SRC_XG, true}, {SRC_GM2, true}, {SRC_UNKNOWN, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        PaletResetAll();
        // The source has to be set before the settings are written, since it decides at that
        // moment whether the bank spreads.
        SetSoundSource(c.src);
        Make();
        Make();
        OnChannel(1, 3);
        OnChannel(2, 3);
        PaletMidiInfo mi = Info(1);
        mi.BANKSMSB = 0; // only the LSB differs: both halves go together
        mi.BANKSLSB = 8;
        int r = PaletSetMidiInfo(1, &mi);
        // Under SRC_GM the first keyboard still stores its own bank, but nothing is copied, so the
        // result is 0 and the other keyboard keeps 0.
        EXPECT_EQ(r, c.copied ? -2 : 0);
        EXPECT_EQ(Info(2).BANKSLSB, c.copied ? 8u : 0u);
        EXPECT_EQ(Info(1).BANKSLSB, 8u);
    }
}

TEST_F(PaletMidi, EffectBitsAndDepthsShared) {
    struct Case {
        const char* what;
        uint32_t otherEf, otherDepth; // the other keyboard's reverb state
        uint32_t setEf, setDepth;     // what is set on the first keyboard
        uint32_t expectEf, expectDepth;
        int expectResult;
    };
    // The on/off bit is always brought into line, but the depth is copied only when the bit is on.
    // In the second row the other keyboard loses the bit and keeps 70, although 90 was set. In the
    // last row 128 is out of range, so the bit alone spreads and the depth remains 40, which still
    // counts as a change and gives -2.
    const Case cases[] = {
        {"bit and depth copied", 0, 40, EF_REVERB, 90, EF_REVERB, 90, -2},
        {"bit cleared, depth left", EF_REVERB, 70, 0, 90, 0, 70, -2},
        {"only the depth differs", EF_REVERB, 70, EF_REVERB, 90, EF_REVERB, 90, -2},
        {"same state", EF_REVERB, 90, EF_REVERB, 90, EF_REVERB, 90, 0},
        {"refused depth not spread", 0, 40, EF_REVERB, 128, EF_REVERB, 40, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaletResetAll();
        Make();
        Make();
        OnChannel(1, 3);
        PaletMidiInfo o = Info(2);
        o.CHANNEL = 3;
        o.EFONOFF = c.otherEf;
        o.REVERB = c.otherDepth;
        PaletSetMidiInfo(2, &o); // copies onto 1 as well; 1 is set again below
        // Read after the other keyboard was set, so it includes whatever that call copied here.
        // Both fields under test are then overwritten, which makes the row's values the ones that
        // count.
        PaletMidiInfo mi = Info(1);
        mi.EFONOFF = c.setEf;
        mi.REVERB = c.setDepth;
        EXPECT_EQ(PaletSetMidiInfo(1, &mi), c.expectResult);
        // Masked to the reverb bit, because the other effect bits are not part of this table.
        EXPECT_EQ(Info(2).EFONOFF & EF_REVERB, c.expectEf);
        EXPECT_EQ(Info(2).REVERB, c.expectDepth);
    }
}

TEST_F(PaletMidi, EachEffectPairAndThePerKeyboardFields) {
    Make();
    Make();
    OnChannel(1, 5);
    OnChannel(2, 5);
    PaletMidiInfo mi = Info(1);
    // EF_EXPRESSION is included on purpose as a bit that must not spread. The exact comparison
    // below would fail if it reached the second keyboard.
    mi.EFONOFF = EF_CHORUS | EF_PORTAMENTO | EF_PANPOT | EF_EXPRESSION;
    mi.CHORUS = 11;
    mi.PORTAMENTO = 22;
    mi.PANPOT = 33;
    mi.RELTIME = 5;
    mi.PITCHBMIN = 1;
    mi.PITCHBMAX = 2;
    EXPECT_EQ(PaletSetMidiInfo(1, &mi), -2);
    PaletMidiInfo o = Info(2);
    EXPECT_EQ(o.EFONOFF, (uint32_t)(EF_CHORUS | EF_PORTAMENTO | EF_PANPOT));
    EXPECT_EQ(o.CHORUS, 11u);
    EXPECT_EQ(o.PORTAMENTO, 22u);
    EXPECT_EQ(o.PANPOT, 33u);
    // 400 here, and 0 and 16383 below, are what a new keyboard starts with. They show that the 5,
    // 1 and 2 set on the first keyboard were not copied.
    EXPECT_EQ(o.RELTIME, 400u) << "release factor stays per keyboard";
    EXPECT_EQ(o.PITCHBMIN, 0);
    EXPECT_EQ(o.PITCHBMAX, 16383);
}

TEST_F(PaletMidi, BendSensitivitySharedOnlyBetweenBendingKeyboards) {
    struct Case {
        const char* what;
        uint32_t otherEf;
        uint32_t setEf;
        uint32_t setPitchb;
        uint32_t expectEf;
        uint32_t expectPitchb;
    };
    // Sharing needs EF_PITCH_BEND on both keyboards, and the range travels only together with a
    // set EF_BEND_SENS bit. In the second row both bend but the bit is off, so the other keyboard
    // loses its bit and keeps the initial range of 2 instead of taking 12. In the last two rows
    // one side does not bend, so neither bit nor range changes.
    const Case cases[] = {
        {"both bend: bit and range copied", EF_PITCH_BEND, EF_PITCH_BEND | EF_BEND_SENS, 12,
         EF_PITCH_BEND | EF_BEND_SENS, 12},
        {"both bend, sens off: bit cleared, range left", EF_PITCH_BEND | EF_BEND_SENS,
         EF_PITCH_BEND, 12, EF_PITCH_BEND, 2},
        {"other does not bend", 0, EF_PITCH_BEND | EF_BEND_SENS, 12, 0, 2},
        {"this one does not bend", EF_PITCH_BEND, EF_BEND_SENS, 12, EF_PITCH_BEND, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaletResetAll();
        Make();
        Make();
        // Set the other keyboard directly: it lies on channel 1, the first on channel 0.
        PaletMidiInfo o = Info(2);
        o.EFONOFF = c.otherEf;
        PaletSetMidiInfo(2, &o);
        PaletMidiInfo mi = Info(1);
        // Joins the other keyboard's channel in the same call that sets the bend values. Until
        // then the two lie on separate channels, so preparing the second keyboard cannot alter the
        // first.
        mi.CHANNEL = 1;
        mi.EFONOFF = c.setEf;
        mi.PITCHB = c.setPitchb;
        PaletSetMidiInfo(1, &mi);
        PaletMidiInfo after = Info(2);
        // Both bits are compared at once, which also shows that EF_PITCH_BEND itself is not passed
        // on: the third row expects 0 although the first keyboard has it set.
        EXPECT_EQ(after.EFONOFF & (EF_PITCH_BEND | EF_BEND_SENS), c.expectEf);
        EXPECT_EQ(after.PITCHB, c.expectPitchb);
    }
}

} // namespace
