// Layout files give back what was saved: a velocity-mapped keyboard keeps its note range, every
// keyboard comes back cell for cell whatever arrangement it showed, and a keyboard that could not
// be grabbed (too small, off the screen) or plays on a channel that does not exist is mended on
// loading and said so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "palet/layout_file.h"
#include "palet/palet.h"
#include "platform/profile.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

const char kChannelText[] =
    "ロードデータの鍵盤番号 %s のMIDIチャンネルが0から15の範囲外だったため、"
    "15に変更しました。";

std::string ChannelText(const std::string& numbers) {
    char text[512];
    std::snprintf(text, sizeof text, kChannelText, numbers.c_str());
    return text;
}

// Every field of a record that a layout file carries or derives, by name, for failure messages.
std::string Dump(const SoundPalet& r) {
    const PaletGeometry& g = r.geometry;
    const PaletMidiInfo& m = r.midiInfo;
    const PaletArrangementMemory& a = r.arrangement;
    std::ostringstream s;
    s << "id " << r.id << " PLTOPT 0x" << std::hex << r.PLTOPT << std::dec << " SX " << g.SX
      << " SY " << g.SY << " W " << g.WIDTH << " H " << g.HEIGHT << " WCNT " << g.WCNT << " HCNT "
      << g.HCNT << " cell " << g.cellWidth << "x" << g.cellHeight << " inner " << g.innerWidth
      << "x" << g.innerHeight << " inset " << g.inset << " ORDER " << g.ORDER << " narrow "
      << g.narrowCols << "/" << g.narrowRows << " at " << g.narrowWidth << "/" << g.narrowHeight
      << " BK " << g.BKCOL << " TL " << g.TLCOL << " | CH " << m.CHANNEL << " TIMBRE " << m.TIMBRE
      << " BANK " << m.BANKSMSB << "/" << m.BANKSLSB << " REL " << m.RELTIME << " EF " << m.EFONOFF
      << " PB " << m.PITCHB << " " << m.PITCHBMIN << ".." << m.PITCHBMAX << " | notes "
      << r.noteRange.BASENOTE << ".." << r.noteRange.topNote << " cells " << r.noteRange.cellCount
      << " offsets " << r.offsetRange.first << ".." << r.offsetRange.last << "/"
      << r.offsetRange.count << " | vel " << r.volumeRange.BASEVOL << ".." << r.volumeRange.MAXVOL
      << " span " << r.volumeRange.volumeSpan << " pmax " << r.volumeRange.pressureMax
      << " | memory " << a.noteCols << "x" << a.noteRows << " orders " << a.noteOrder << "/"
      << a.volumeOrder << " options 0x" << std::hex << a.noteOptions << "/0x" << a.volumeOptions;
    return s.str();
}

// The whole record but its name (each allocation names its keyboard afresh).
bool SameRecord(const SoundPalet& a, const SoundPalet& b) {
    return a.id == b.id && a.PLTOPT == b.PLTOPT &&
           std::memcmp(&a.geometry, &b.geometry, sizeof a.geometry) == 0 &&
           std::memcmp(&a.midiInfo, &b.midiInfo, sizeof a.midiInfo) == 0 &&
           std::memcmp(&a.noteRange, &b.noteRange, sizeof a.noteRange) == 0 &&
           std::memcmp(&a.offsetRange, &b.offsetRange, sizeof a.offsetRange) == 0 &&
           std::memcmp(&a.volumeRange, &b.volumeRange, sizeof a.volumeRange) == 0 &&
           std::memcmp(&a.arrangement, &b.arrangement, sizeof a.arrangement) == 0;
}

// What every cell of the keyboard plays, probed at the cell's first pixel, in column-major order,
// followed by the probe just past the last column and row: the note, and under volume mapping
// the velocity too (-1 where nothing plays).
std::vector<int32_t> Cells(int32_t id) {
    std::vector<int32_t> out;
    const SoundPalet* r = PaletGet(id);
    if (!r) return out;
    const PaletGeometry& g = r->geometry;
    const bool mapped = (r->PLTOPT & PLTOPT_MAP_VOLUME) != 0;
    auto edge = [](uint32_t i, uint32_t narrow, uint32_t size, uint32_t narrowEnd) {
        return (int32_t)(i < narrow ? i * size : narrowEnd + (i - narrow) * (size + 1));
    };
    auto play = [&](int32_t x, int32_t y) {
        if (mapped) {
            int32_t note = -1, velocity = -1;
            if (PaletNoteVolumeAt(id, x, y, &note, &velocity) != 0) note = velocity = -1;
            out.push_back(note);
            out.push_back(velocity);
        } else {
            out.push_back(PaletNoteAt(id, x, y));
        }
    };
    for (uint32_t c = 0; c < g.WCNT; c++)
        for (uint32_t row = 0; row < g.HCNT; row++)
            play(edge(c, g.narrowCols, g.cellWidth, g.narrowWidth),
                 edge(row, g.narrowRows, g.cellHeight, g.narrowHeight));
    play(g.WIDTH, 0);
    play(0, g.HEIGHT);
    return out;
}

class LayoutRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        PaletResetAll();
        SetScreenAndPressure({1024, 768}, 1023);
        path = dir.file("layout.plt");
    }
    void TearDown() override {
        PaletResetAll();
        SystemStateReset();
    }

    // Saves the table, empties it and loads the file back; what the load asked goes to asked.
    int SaveAndLoad() {
        if (LayoutSave(path.c_str()) != 0) return -2;
        PaletClearAll();
        PromptRecorder prompts;
        int result = LayoutLoad(nullptr, path.c_str());
        asked = prompts.asked();
        return result;
    }

    TempDir dir;
    std::string path;
    std::vector<AskedPrompt> asked;
};

// Notes 48..59 with the velocity mapped: the dialog, the grid and the top cell all come back as
// saved, in every order (orders 9..16 reach a volume-mapped keyboard only from a file).
TEST_F(LayoutRoundTrip, AVelocityMappedKeyboardKeepsItsWholeRecordInEveryOrder) {
    for (uint32_t order = 1; order <= 16; order++) {
        SCOPED_TRACE("ORDER " + std::to_string(order));
        PaletClearAll();
        int32_t id = PaletCreate(100, 50, 400, 300, nullptr);
        ASSERT_EQ(id, 1);
        ASSERT_EQ(PaletSetNoteLayout(id, 48, 59, 0, 0, 1), 0);
        ASSERT_EQ(PaletSetVolumeRange(id, 40, 100), 0);
        if (order <= 8)
            ASSERT_EQ(PaletSetOrder(id, order, 1), 0);
        else
            PaletGet(id)->geometry.ORDER = order;
        ASSERT_EQ(PaletRecompute(id), 0);
        const SoundPalet saved = *PaletGet(id);
        const std::vector<int32_t> cells = Cells(id);
        ASSERT_EQ(SaveAndLoad(), 0);
        EXPECT_TRUE(asked.empty());
        const SoundPalet* got = PaletGet(1);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(SameRecord(*got, saved))
            << "saved  " << Dump(saved) << "\nloaded " << Dump(*got);
        EXPECT_EQ(got->noteRange.topNote, 59u);
        EXPECT_EQ(Cells(1), cells);
        EXPECT_EQ(IsModified(), 0);
        if (order <= 8) {
            int32_t highest = -1;
            for (size_t i = 0; i + 1 < cells.size(); i += 2)
                highest = std::max(highest, cells[i]);
            EXPECT_EQ(highest, 59) << "the top cell plays the top note";
        }
    }
}

// Files whose counts do not hold the note count (hand-edited, or from a writer that put an
// automatic arrangement's counts there): the top note stays within the lowest note and 127.
TEST_F(LayoutRoundTrip, CountsThatDoNotFitTheNoteRangeGiveATopNoteWithinIt) {
    struct Case {
        const char* name;
        uint32_t order;
        const char* key; // PLTFORM1 count edited
        const char* value;
        uint32_t baseNote;
        uint32_t topNote;
    };
    const Case cases[] = {
        {"columns past 127", 2, "WCNT", "60", 100, 127},
        {"rows are the notes from order 5 on", 6, "HCNT", "5", 100, 104},
        {"rows past 127", 7, "HCNT", "128", 0, 127},
        {"no columns", 2, "WCNT", "0", 90, 90},
        {"a negative count", 1, "WCNT", "-1", 10, 127},
        {"a huge count", 8, "HCNT", "2147483647", 10, 127},
        {"columns of an order by rows are velocities", 5, "WCNT", "3", 20, 31},
    };
    for (const Case& c : cases) {
        PaletClearAll();
        int32_t id = PaletCreate(0, 0, 400, 300, nullptr);
        ASSERT_EQ(PaletSetNoteLayout(id, c.baseNote, c.baseNote + 11 > 127 ? 127 : c.baseNote + 11,
                                     0, 0, 1),
                  0)
            << c.name;
        ASSERT_EQ(PaletSetOrder(id, c.order, 1), 0) << c.name;
        ASSERT_EQ(PaletRecompute(id), 0) << c.name;
        ASSERT_EQ(LayoutSave(path.c_str()), 0) << c.name;
        std::string text = ReadFileText(path);
        std::string form = "[PLTFORM1]\n";
        size_t at = text.find(std::string(c.key) + " = ", text.find(form));
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, text.find('\n', at) - at, std::string(c.key) + " = " + c.value);
        WriteFileText(path, text);
        PaletClearAll();
        PromptRecorder prompts;
        ASSERT_EQ(LayoutLoad(nullptr, path.c_str()), 0) << c.name;
        const SoundPalet* got = PaletGet(1);
        ASSERT_NE(got, nullptr) << c.name;
        EXPECT_EQ(got->noteRange.BASENOTE, c.baseNote) << c.name;
        EXPECT_EQ(got->noteRange.topNote, c.topNote) << c.name;
        // Whatever the counts said, no cell plays a note outside the range.
        std::vector<int32_t> cells = Cells(1);
        for (size_t i = 0; i + 1 < cells.size(); i += 2) {
            if (cells[i] < 0) continue;
            EXPECT_GE(cells[i], (int32_t)c.baseNote) << c.name;
            EXPECT_LE(cells[i], (int32_t)c.topNote) << c.name;
        }
    }
}

// A layout as a user makes it: keyboards dragged out (some only a few pixels), set up in the
// dialog (either grid kind, any order, counts, ranges, automatic or not), resized past what
// their counts fit and back, with and without mouse play.
class Layouts {
  public:
    explicit Layouts(uint32_t seed) : rng(seed) {}

    int32_t In(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(rng);
    }
    bool Chance(int percent) { return In(1, 100) <= percent; }
    int32_t Side(int32_t largest) {
        if (Chance(15)) return In(1, 15);  // a short drag
        if (Chance(25)) return In(16, 40); // small: counts often do not fit
        return In(16, largest);
    }

    void AddKeyboard() {
        if (Chance(40))
            SetFlags(MOUSE_PLAY);
        else
            ClearFlags(MOUSE_PLAY);
        int32_t id = PaletCreate(In(0, 1000), In(0, 740), Side(1100), Side(800), nullptr);
        if (id == 0) return;
        if (Chance(60)) Dialog(id);
        for (int k = In(0, 3); k > 0; k--) {
            // The window's smallest size is 16 x 16.
            PaletResize(id, Chance(40) ? In(16, 60) : In(16, 1100),
                        Chance(40) ? In(16, 60) : In(16, 800));
            if (Chance(20)) Dialog(id);
        }
        const PaletGeometry& g = PaletGet(id)->geometry;
        // Somewhere a corner of at least 16 x 16 pixels stays on the 1024 x 768 screen.
        int32_t w = std::max(g.WIDTH, 16), h = std::max(g.HEIGHT, 16);
        PaletMove(id, (int16_t)In(16 - w, 1024 - 16), (int16_t)In(16 - h, 768 - 16));
    }

  private:
    // What the settings dialog stores and then arranges.
    void Dialog(int32_t id) {
        const PaletGeometry& g = PaletGet(id)->geometry;
        bool map = Chance(50);
        if (map) {
            int32_t base = In(0, 127);
            PaletSetNoteLayout(id, (uint32_t)base, (uint32_t)In(base, 127), 0, 0, 1);
        } else {
            int32_t rows = In(1, std::min<int32_t>(g.HEIGHT, 128));
            int32_t cols = In(1, std::max(1, std::min<int32_t>(g.WIDTH, 128 / rows)));
            int32_t base = In(0, std::max(0, 128 - cols * rows));
            PaletSetNoteLayout(id, (uint32_t)base, 0, (uint32_t)cols, (uint32_t)rows, 0);
        }
        PaletSetOrder(id, (uint32_t)In(1, map ? 8 : 16), map);
        int32_t low = In(0, 127);
        PaletSetVolumeRange(id, (uint32_t)low, (uint32_t)In(low, 127));
        if (Chance(30))
            PaletSetOptions(id, PLTOPT_AUTO_GRID);
        else if (Chance(30))
            PaletClearOptions(id, PLTOPT_AUTO_GRID);
        PaletRecompute(id);
    }

    std::mt19937 rng;
};

// Each keyboard comes back as it was saved, cell for cell; one narrower or lower than the
// smallest keyboard window comes back as that keyboard resized to 16 pixels. About 1,600
// keyboards in 150 files.
TEST_F(LayoutRoundTrip, RandomLayoutsComeBackCellForCell) {
    Layouts layouts(20240611);
    int failures = 0;
    int keyboards = 0;
    for (int trial = 0; trial < 150 && failures < 5; trial++) {
        PaletClearAll();
        for (int k = layouts.In(1, 20); k > 0; k--)
            layouts.AddKeyboard();
        int32_t count = GetPaletCount();
        ASSERT_EQ(LayoutSave(path.c_str()), 0) << "trial " << trial;
        std::vector<SoundPalet> want;
        std::vector<std::vector<int32_t>> cells;
        for (int32_t id = 1; id <= count; id++) {
            const PaletGeometry& g = PaletGet(id)->geometry;
            if (g.WIDTH < 16 || g.HEIGHT < 16)
                PaletResize(id, std::max(g.WIDTH, 16), std::max(g.HEIGHT, 16));
            want.push_back(*PaletGet(id));
            cells.push_back(Cells(id));
        }
        PaletClearAll();
        PromptRecorder prompts;
        ASSERT_EQ(LayoutLoad(nullptr, path.c_str()), 0) << "trial " << trial;
        ASSERT_EQ(GetPaletCount(), count) << "trial " << trial;
        for (int32_t id = 1; id <= count; id++) {
            keyboards++;
            SoundPalet w = want[id - 1];
            const SoundPalet& got = *PaletGet(id);
            // The file keeps the grid kind in use; the other kind's order and options are not in
            // it and come from the new-keyboard template, and so does the top note of a
            // note-only keyboard, which plays no part in its grid.
            if (!(w.PLTOPT & PLTOPT_MAP_VOLUME)) w.noteRange.topNote = got.noteRange.topNote;
            w.arrangement.noteOrder = got.arrangement.noteOrder;
            w.arrangement.volumeOrder = got.arrangement.volumeOrder;
            w.arrangement.noteOptions = got.arrangement.noteOptions;
            w.arrangement.volumeOptions = got.arrangement.volumeOptions;
            bool same = SameRecord(got, w) && Cells(id) == cells[id - 1];
            if (!same) failures++;
            EXPECT_TRUE(same) << "trial " << trial << ", keyboard " << id << "\nsaved  " << Dump(w)
                              << "\nloaded " << Dump(got);
        }
    }
    EXPECT_GT(keyboards, 1000);
}

// ---- Keyboards that could not be grabbed, channels that do not exist ----

struct PlaceCase {
    const char* name;
    int16_t sx, sy;
    const char* width; // as written in the file
    const char* height;
    int16_t wantSx, wantSy;
    int32_t wantW, wantH;
    int modified;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutGrabTest : public LayoutRoundTrip, public ::testing::WithParamInterface<PlaceCase> {};

// On a 1024 x 768 screen every keyboard is at least 16 x 16 and shows at least 16 x 16 pixels
// of itself; one that needed mending makes the layout modified, one that did not leaves it as
// saved.
TEST_P(LayoutGrabTest, EveryKeyboardCanBeGrabbedAfterLoading) {
    const PlaceCase& c = GetParam();
    int32_t id = PaletCreate(0, 0, 200, 100, nullptr);
    ASSERT_EQ(id, 1);
    ASSERT_EQ(PaletMove(id, c.sx, c.sy), 0);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    std::string text = ReadFileText(path);
    size_t at = text.find("WIDTH = 200\nHEIGHT = 100\n");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, std::strlen("WIDTH = 200\nHEIGHT = 100\n"),
                 std::string("WIDTH = ") + c.width + "\nHEIGHT = " + c.height + "\n");
    WriteFileText(path, text);
    PaletClearAll();
    MarkModified(); // the load sets the mark itself
    PromptRecorder prompts;
    ASSERT_EQ(LayoutLoad(nullptr, path.c_str()), 0);
    EXPECT_TRUE(prompts.asked().empty()) << prompts.asked()[0].text;
    const PaletGeometry& g = PaletGet(1)->geometry;
    EXPECT_EQ(g.SX, c.wantSx);
    EXPECT_EQ(g.SY, c.wantSy);
    EXPECT_EQ(g.WIDTH, c.wantW);
    EXPECT_EQ(g.HEIGHT, c.wantH);
    EXPECT_EQ(IsModified(), c.modified);
    // The grid fits the mended size, and the keyboard answers where it shows.
    EXPECT_EQ(PaletGet(1)->offsetRange.count, 4u * (uint32_t)c.wantW * (uint32_t)c.wantH);
    int16_t x = (int16_t)std::clamp<int32_t>(g.SX + 8, 0, 1023);
    int16_t y = (int16_t)std::clamp<int32_t>(g.SY + 8, 0, 767);
    EXPECT_EQ(PaletHitTest(x, y), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Places, LayoutGrabTest,
    ::testing::Values(
        PlaceCase{"on_the_screen", 100, 100, "200", "100", 100, 100, 200, 100, 0},
        PlaceCase{"partly_off_left_and_below", -184, 684, "200", "100", -184, 684, 200, 100, 0},
        PlaceCase{"0_x_0", 10, 20, "0", "0", 10, 20, 16, 16, 1},
        PlaceCase{"5_wide", 10, 20, "5", "100", 10, 20, 16, 100, 1},
        PlaceCase{"negative_height", 10, 20, "200", "-7", 10, 20, 200, 16, 1},
        PlaceCase{"off_to_the_left", -500, 100, "200", "100", -184, 100, 200, 100, 1},
        PlaceCase{"off_to_the_right", 2000, 100, "200", "100", 1008, 100, 200, 100, 1},
        PlaceCase{"above_the_screen", 100, -32768, "200", "100", 100, -84, 200, 100, 1},
        PlaceCase{"below_the_screen", 100, 32767, "200", "100", 100, 752, 200, 100, 1},
        PlaceCase{"only_15_pixels_show", 1009, 753, "200", "100", 1008, 752, 200, 100, 1},
        PlaceCase{"0_x_0_far_away", -30000, 30000, "0", "0", 0, 752, 16, 16, 1}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Channels 0..15 exist. One of another number is brought to 15 and told once for the whole file,
// naming the keyboards by their number in the file, with the warning icon and OK.
TEST_F(LayoutRoundTrip, AChannelThatDoesNotExistIsToldOnceNamingTheKeyboards) {
    struct Case {
        const char* name;
        std::vector<const char*> channels; // of keyboards 1, 2, 3 in the file
        std::string numbers;               // named in the message; empty: no message
    };
    const Case cases[] = {
        {"all exist", {"0", "15", "9"}, ""},
        {"one", {"3", "16", "4"}, "2"},
        {"two, one negative", {"-1", "7", "300"}, "1, 3"},
    };
    for (const Case& c : cases) {
        PaletClearAll();
        for (int k = 0; k < 3; k++)
            PaletCreate(100 * k, 0, 90, 90, nullptr);
        ASSERT_EQ(LayoutSave(path.c_str()), 0);
        std::string text = ReadFileText(path);
        for (int k = 0; k < 3; k++) {
            std::string section = "[MIDINF" + std::to_string(k + 1) + "]\nCHANNEL = ";
            size_t at = text.find(section);
            ASSERT_NE(at, std::string::npos) << c.name;
            at += section.size();
            text.replace(at, text.find('\n', at) - at, c.channels[k]);
        }
        WriteFileText(path, text);
        PaletClearAll();
        PromptRecorder prompts;
        ASSERT_EQ(LayoutLoad(nullptr, path.c_str()), 0) << c.name;
        for (int k = 0; k < 3; k++) {
            int32_t written = std::atoi(c.channels[k]);
            uint32_t want = written >= 0 && written <= 15 ? (uint32_t)written : 15u;
            EXPECT_EQ(PaletGet(k + 1)->midiInfo.CHANNEL, want) << c.name << ", keyboard " << k + 1;
        }
        if (c.numbers.empty()) {
            EXPECT_TRUE(prompts.asked().empty()) << c.name;
            EXPECT_EQ(IsModified(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(prompts.asked().size(), 1u) << c.name << ": told once";
        EXPECT_EQ(prompts.asked()[0].text, ChannelText(c.numbers)) << c.name;
        EXPECT_EQ(prompts.asked()[0].caption, "確認") << c.name;
        EXPECT_EQ(prompts.asked()[0].icon, PROMPT_ICON_WARNING) << c.name;
        EXPECT_EQ(prompts.asked()[0].buttons, PROMPT_OK) << c.name;
        EXPECT_EQ(IsModified(), 1) << c.name << ": the layout differs from its file";
    }
}

} // namespace
