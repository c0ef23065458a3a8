// Layout files: round trip, section order, the ENV questions, failures and out-of-range values.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "palet/layout_env.h"
#include "palet/layout_file.h"
#include "palet/palet.h"
#include "platform/profile.h"
#include "platform/test_hooks.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

// LayoutEnvTest and the failure tests compare the recorded prompts with these texts in full, so a
// change to the wording in the program has to be repeated here.
const char kReadFailed[] = "データの読出しに失敗しました";
const char kWrongKind[] = "ロードデータの種類が指定演奏モードのものと異なります。";
const char kVersion[] = "ロードデータのバージョンが異なるため正常にロードできていないかもしれませ"
                        "んが、このまま続けますか?";
const char kScreen[] =
    "ロードデータと現在の画面サイズが異なります。設定内容が変更される可能性がありますが、データを画"
    "面サイズに合わせますか?(合わせない場合、配置が異常になる可能性があります。また、キャンセルでロ"
    "ードを中止します。)";
const char kPressure[] =
    "ロードデータと現在使用しているタブレットの設定が異なるため、動作が異なるかもしれません。";

// Replaces (or, with remove, deletes) the line "key = ..." inside [section] of a profile file.
// Adds the line at the section's end when it is missing.
void EditKey(const std::string& path, const std::string& section, const std::string& key,
             const std::string& value, bool remove = false) {
    // The whole file is edited as text, without the profile code under test, so a test can put in
    // values that LayoutSave would not write.
    std::string text = ReadFileText(path);
    std::string header = "[" + section + "]\n";
    size_t start = text.find(header);
    ASSERT_NE(start, std::string::npos) << section;
    start += header.size();
    size_t end = text.find("\n[", start);
    // The end is moved one past the newline it was found at, so it points at the next header. In
    // "[ENV]\nA = 1\n[MAIN1]\n" the start is 6, the newline is at 11 and the end becomes 12; a
    // line inserted there still belongs to ENV. The last section ends with the text.
    end = end == std::string::npos ? text.size() : end + 1;
    size_t line = start;
    while (line < end) {
        size_t next = text.find('\n', line) + 1;
        // The compared length takes in " = ", so editing PITCHB does not hit the line of PITCHBMIN
        // or PITCHBMAX, which start with the same letters.
        if (text.compare(line, key.size() + 3, key + " = ") == 0) {
            // An empty value leaves the line "SX = " in place, which is a key with nothing after
            // it. Only remove makes the key itself disappear; the broken-file cases use both.
            text.replace(line, next - line, remove ? "" : key + " = " + value + "\n");
            WriteFileText(path, text);
            return;
        }
        line = next;
    }
    if (!remove) text.insert(end, key + " = " + value + "\n");
    WriteFileText(path, text);
}

// Removes a whole section with its lines.
void RemoveSection(const std::string& path, const std::string& section) {
    std::string text = ReadFileText(path);
    size_t start = text.find("[" + section + "]\n");
    ASSERT_NE(start, std::string::npos) << section;
    // The search starts at the header's own bracket, so the newline before that header cannot
    // match. The erased part runs up to the next header, or to the end of the text for the last
    // section.
    size_t end = text.find("\n[", start);
    text.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    WriteFileText(path, text);
}

// Fixture for the tests that touch the keyboard table, which is state shared by the whole process.
// The table and the system state are reset on both sides of each test, so neither ids nor the
// modified mark carry over. The parameterised fixtures below derive from it and add only their
// case type.
class LayoutFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        PaletResetAll();
        // LayoutSave writes these numbers to ENV as DWIDTH, DHEIGHT and MAXPRES. A test that
        // changes them between saving and loading creates a difference the loader has to ask
        // about.
        SetScreenAndPressure({1024, 768}, 1023);
        path = dir.file("layout.plt");
    }
    void TearDown() override {
        PaletResetAll();
        SystemStateReset();
    }

    // A keyboard with every saved field away from the template, arranged as a load would.
    SoundPalet* AddKeyboard(int16_t sx, int16_t sy, int32_t w, int32_t h, uint32_t seed) {
        // The pointer refers to the record in the table, so what is written through it is what
        // PaletGet returns and LayoutSave stores.
        SoundPalet* r = PaletAllocate();
        EXPECT_NE(r, nullptr);
        // The low bit of the seed picks the mode: odd seeds give a volume-mapped keyboard with
        // slide, even ones an automatic grid. Seeds 0 and 1 together cover both.
        r->PLTOPT = (seed & 1) ? PLTOPT_MAP_VOLUME | PLTOPT_SLIDE : PLTOPT_AUTO_GRID;
        r->geometry.SX = sx;
        r->geometry.SY = sy;
        r->geometry.WIDTH = w;
        r->geometry.HEIGHT = h;
        r->geometry.ORDER = (seed & 1) ? 6 : 13;
        r->geometry.BKCOL = 0x00102030 + seed;
        r->geometry.TLCOL = 0x00C0B0A0 + seed;
        // The values are positional and nearly all different, so two swapped fields show up. The
        // record holds reverb 90, chorus 11, portamento 12, panpot 13 and then the pitch bend
        // limits 100 and 16383, while the file puts the limits straight after PITCHB. The seed
        // must not exceed 15, or the unsigned channel 15 - seed wraps.
        r->midiInfo = PaletMidiInfo{15 - seed, 100 + seed, 3 + seed, 4 + seed, 777 + seed, 0xF7, 24,
                                    90,        11,         12,       13,       100,        16383};
        r->noteRange.BASENOTE = 20 + seed;
        r->volumeRange.BASEVOL = 10 + seed;
        r->volumeRange.MAXVOL = 120;
        r->arrangement.noteRows = 4 + seed;
        r->arrangement.noteCols = 5;
        // The fields above were written directly, so the grid has to be worked out again. The
        // round trip test compares the whole geometry, computed cells included, and would fail on
        // a stale grid.
        PaletRecompute(r->id);
        return r;
    }

    TempDir dir;
    std::string path;
};

std::vector<std::string> Sections(const std::string& path) {
    std::vector<std::string> names;
    // The names are copied into strings before the document is closed, so the result does not
    // depend on it.
    ProfileDoc* doc = ProfileOpen(path.c_str());
    for (size_t i = 0; i < ProfileDocSectionCount(doc); i++)
        names.push_back(ProfileDocSectionName(doc, i));
    ProfileClose(doc);
    return names;
}

int32_t FileInt(const std::string& path, const char* section, const char* key) {
    // The default is a number no test expects, so a missing key fails the comparison instead of
    // passing as 0 or -1.
    return ProfileReadInt(path.c_str(), section, key, -12345);
}

TEST_F(LayoutFileTest, SaveThenLoadRestoresEverySavedField) {
    // Negative positions, -1 included, must read back: -1 is a position, not a missing key.
    // Each keyboard shows at least 16 x 16 pixels of itself on the 1024 x 768 screen; one that
    // does not is moved on loading (LayoutGrabTest).
    AddKeyboard(-1, -100, 200, 120, 0);
    // Parts of these keyboards lie off the screen, but enough remains to keep them where they are.
    // Here 63 of the 64 rows show. The third, 33 wide at x = -17, keeps exactly 16 columns, and
    // from y = 751 it has 17 rows down to 768.
    AddKeyboard(512, -1, 256, 64, 1);
    AddKeyboard(-17, 751, 33, 17, 2);
    // Copies, not pointers, because PaletClearAll empties the table before the file is loaded.
    std::vector<SoundPalet> saved;
    for (int32_t id = 1; id <= 3; id++)
        saved.push_back(*PaletGet(id));
    // The mark is set before the save and again before the load, so the two zeros read afterwards
    // show that each of them clears it.
    MarkModified();
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    EXPECT_EQ(IsModified(), 0);

    PaletClearAll();
    MarkModified();
    // The recorder has to exist before the load so that it catches the prompts. It gets no
    // answers, since a file whose ENV matches the running system must load without a question.
    PromptRecorder prompts;
    ASSERT_EQ(LayoutLoad(nullptr, path.c_str()), 0);
    EXPECT_TRUE(prompts.asked().empty());
    EXPECT_EQ(IsModified(), 0);
    ASSERT_EQ(GetPaletCount(), 3);
    for (int32_t id = 1; id <= 3; id++) {
        SCOPED_TRACE("keyboard " + std::to_string(id));
        const SoundPalet* got = PaletGet(id);
        const SoundPalet& want = saved[id - 1];
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->PLTOPT, want.PLTOPT);
        // The comparison covers the whole struct, including fields worked out from the saved ones,
        // such as the cell size. It cannot name the field that differs, so the position is
        // compared once more by value.
        EXPECT_EQ(std::memcmp(&got->geometry, &want.geometry, sizeof want.geometry), 0);
        EXPECT_EQ(got->geometry.SX, want.geometry.SX);
        EXPECT_EQ(got->geometry.SY, want.geometry.SY);
        EXPECT_EQ(std::memcmp(&got->midiInfo, &want.midiInfo, sizeof want.midiInfo), 0);
        EXPECT_EQ(got->noteRange.BASENOTE, want.noteRange.BASENOTE);
        EXPECT_EQ(got->volumeRange.BASEVOL, want.volumeRange.BASEVOL);
        EXPECT_EQ(got->volumeRange.MAXVOL, want.volumeRange.MAXVOL);
        EXPECT_EQ(got->arrangement.noteRows, want.arrangement.noteRows);
        EXPECT_EQ(got->arrangement.noteCols, want.arrangement.noteCols);
    }
}

TEST_F(LayoutFileTest, SectionsAndEntriesAreWrittenInFileOrder) {
    AddKeyboard(0, 0, 100, 100, 0);
    AddKeyboard(100, 0, 100, 100, 1);
    // With this option alone the PLTOPT line must read 65536. The grid is not worked out again,
    // which does no harm here: the text checks stop at "HCNT = " in PLTFORM1 and do not look at
    // the count.
    PaletGet(1)->PLTOPT = PLTOPT_MAP_VOLUME;
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    // ENV comes first, then five sections for each keyboard in the order of the ids. The vectors
    // are compared as a whole, so an extra section or a changed order fails as well.
    std::vector<std::string> want = {"ENV",       "MAIN1",     "MIDINF1", "PLTFORM1",
                                     "MIDINOTE1", "SUB1",      "MAIN2",   "MIDINF2",
                                     "PLTFORM2",  "MIDINOTE2", "SUB2"};
    EXPECT_EQ(Sections(path), want);
    EXPECT_EQ(FileInt(path, "ENV", "PLTNUM"), 2);
    EXPECT_EQ(FileInt(path, "ENV", "VER"), 100);
    EXPECT_EQ(FileInt(path, "ENV", "DWIDTH"), 1024);
    EXPECT_EQ(FileInt(path, "ENV", "DHEIGHT"), 768);
    EXPECT_EQ(FileInt(path, "ENV", "MAXPRES"), 1023);

    std::string text = ReadFileText(path);
    EXPECT_NE(text.find("[MAIN1]\nPLTOPT = 65536\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[ENV]\nVER = 100\nINST = 1\nDWIDTH = 1024\nDHEIGHT = 768\nSRC = 1\n"
                        "MAXPRES = 1023\nPLTNUM = 2\n"),
              std::string::npos)
        << text;
    // Numbers are written in decimal, so the 0xF7 that AddKeyboard sets appears as 247. The text
    // is matched as one block, which fixes the order of the keys and leaves no room for another
    // key between them.
    EXPECT_NE(text.find("[MIDINF1]\nCHANNEL = 15\nTIMBRE = 100\nBANKSMSB = 3\nBANKSLSB = 4\n"
                        "RELTIME = 777\nEFONOFF = 247\nPITCHB = 24\nPITCHBMIN = 100\n"
                        "PITCHBMAX = 16383\nPORTAMENTO = 12\nREVERB = 90\nCHORUS = 11\n"
                        "PANPOT = 13\n"),
              std::string::npos)
        << text;
    // Rows before columns in PLTFORMn and SUBn.
    size_t form = text.find("[PLTFORM1]\nSX = 0\nSY = 0\nWIDTH = 100\nHEIGHT = 100\nHCNT = ");
    EXPECT_NE(form, std::string::npos) << text;
    // The search for WCNT starts at PLTFORM1, so it finds the first one from there on. It must
    // come before ORDER, with HCNT already matched in front of it.
    EXPECT_LT(text.find("WCNT = ", form), text.find("ORDER = ", form));
    EXPECT_NE(text.find("[SUB1]\nHCNT = 4\nWCNT = 5\n"), std::string::npos) << text;
}

TEST_F(LayoutFileTest, EnvWriteAndKeyboardWritersComposeTheSameFile) {
    AddKeyboard(10, 20, 100, 100, 0);
    AddKeyboard(-5, 30, 90, 80, 1);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    std::string whole = ReadFileText(path);
    std::string parts = dir.file("parts.plt");
    // ENV is written first, as in the file from LayoutSave, and the keyboards are added to it. The
    // texts must agree byte for byte, so a change to LayoutSave that is not made in these two
    // writers, or the other way round, fails here.
    ASSERT_EQ(EnvWrite(parts.c_str()), 0);
    ASSERT_EQ(LayoutSaveKeyboards(parts.c_str()), 0);
    EXPECT_EQ(ReadFileText(parts), whole);
}

TEST_F(LayoutFileTest, SaveEmptiesOtherSectionsOfTheTarget) {
    // The target holds a section the program does not know and one of a fifth keyboard. Both must
    // be gone after saving a single keyboard, so a larger layout leaves nothing behind in a
    // smaller one saved over it.
    WriteFileText(path, "[OTHER]\nA = 1\n[MAIN5]\nPLTOPT = 3\n");
    AddKeyboard(0, 0, 50, 50, 0);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    std::vector<std::string> want = {"ENV", "MAIN1", "MIDINF1", "PLTFORM1", "MIDINOTE1", "SUB1"};
    EXPECT_EQ(Sections(path), want);
}

TEST_F(LayoutFileTest, FailedSaveKeepsThePreviousFile) {
    AddKeyboard(0, 0, 50, 50, 0);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    std::string before = ReadFileText(path);
    // The second keyboard makes the table differ from the saved file. Without it, a save that went
    // through would write the same text and the comparison with the old content would prove
    // nothing.
    AddKeyboard(60, 0, 50, 50, 1);
    MarkModified();
    // The new file is written beside the target first; a directory in its place makes that fail.
    std::string temp = path + "." + std::to_string((long)getpid()) + ".tmp";
    // The name has to match the one LayoutSave builds, the target with the process id and ".tmp".
    // If that scheme changes, this directory blocks nothing and the save returns 0 instead of -1.
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    EXPECT_EQ(LayoutSave(path.c_str()), -1);
    rmdir(temp.c_str());
    EXPECT_EQ(ReadFileText(path), before);
    EXPECT_EQ(IsModified(), 1);
}

// ---- The ENV comparison and its questions ----

struct Asked {
    // What a prompt must look like. The icon has no field because PROMPT_ICON_WARNING is expected
    // for all of them, errors included; the test checks it directly.
    const char* text;
    const char* caption;
    int buttons;
    int defaultButton;
};
// Only this question has a default button other than 0. The screen question is the one with three
// ways out: Yes scales the keyboards, No keeps them as stored and Cancel gives up the load.
const Asked kAskVersion = {kVersion, "確認", PROMPT_YES_NO, 1};
const Asked kAskScreen = {kScreen, "確認", PROMPT_YES_NO_CANCEL, 0};
const Asked kAskPressure = {kPressure, "確認", PROMPT_OK, 0};
const Asked kAskReadFailed = {kReadFailed, "エラー", PROMPT_OK, 0};
const Asked kAskWrongKind = {kWrongKind, "エラー", PROMPT_OK, 0};

struct EnvCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env; // ENV keys changed in the file
    // One answer per question, in the order they are asked. Cases whose only prompt has a single
    // OK button leave the list empty, because the outcome does not depend on that answer.
    std::vector<int> answers;
    // The ENV_ flags of all differences found, joined with |; 0 when nothing relevant differs and
    // -1 when ENV cannot be read.
    int diff; // EnvCompare
    std::vector<Asked> asked;
    int result;
    int scaled; // 1: the keyboard came back scaled to 1280 x 1024 (the screen of these cases)
};

// GoogleTest finds this overload through the namespace of the type and prints the case name where
// it would otherwise dump the bytes of the struct. It therefore has to stay in the same namespace
// as EnvCase.
void PrintTo(const EnvCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutEnvTest : public LayoutFileTest, public ::testing::WithParamInterface<EnvCase> {};

// Saves one keyboard, edits ENV to the case's values, then checks three things in turn: the flags
// of EnvCompare, the prompts LayoutLoad shows, and the table it leaves behind.
TEST_P(LayoutEnvTest, AsksInOrderAndFollowsTheAnswers) {
    const EnvCase& c = GetParam();
    AddKeyboard(512, 384, 256, 192, 0);
    ASSERT_EQ(LayoutSave(path.c_str()), 0); // saved on 1024 x 768
    // The running screen matches the file unless a case edits DWIDTH / DHEIGHT to differ.
    SetScreenAndPressure({1280, 1024}, 1023);
    // The stored size is rewritten to match the new screen while the keyboard keeps its 1024 x 768
    // numbers. With no further edit the file therefore loads without a question and without
    // scaling. The edits of the case come afterwards and override these two.
    EditKey(path, "ENV", "DWIDTH", "1280");
    EditKey(path, "ENV", "DHEIGHT", "1024");
    for (const auto& kv : c.env)
        EditKey(path, "ENV", kv.first, kv.second);

    // The loaders empty the table first, so the loaded keyboard gets id 1. Where the load is
    // refused, one keyboard left in the table shows that the refusal did not touch it.
    PaletClearAll();
    SoundPalet before{};
    if (c.result != 0) before = *AddKeyboard(1, 2, 30, 40, 2);

    EXPECT_EQ(EnvCompare(path.c_str()), c.diff) << c.name;
    PromptRecorder prompts(c.answers);
    EXPECT_EQ(LayoutLoad(nullptr, path.c_str()), c.result) << c.name;
    // The loop below indexes both lists, so a different count must end the test here.
    ASSERT_EQ(prompts.asked().size(), c.asked.size()) << c.name;
    for (size_t i = 0; i < c.asked.size(); i++) {
        const AskedPrompt& got = prompts.asked()[i];
        SCOPED_TRACE(std::string(c.name) + ", question " + std::to_string(i));
        EXPECT_EQ(got.text, c.asked[i].text);
        EXPECT_EQ(got.caption, c.asked[i].caption);
        EXPECT_EQ(got.buttons, c.asked[i].buttons);
        EXPECT_EQ(got.defaultButton, c.asked[i].defaultButton);
        EXPECT_EQ(got.icon, PROMPT_ICON_WARNING);
    }
    if (c.result != 0) {
        // Refused before reading: the table is as it was.
        ASSERT_EQ(GetPaletCount(), 1) << c.name;
        // The whole record is compared, so even a single field changed by a refused load is
        // noticed.
        EXPECT_EQ(std::memcmp(PaletGet(1), &before, sizeof before), 0) << c.name;
        return;
    }
    ASSERT_EQ(GetPaletCount(), 1) << c.name;
    const PaletGeometry& g = PaletGet(1)->geometry;
    // Each axis is scaled by the new size over the stored one: 512 * 1280 / 1024 = 640 and 256 *
    // 1280 / 1024 = 320 across, 384 * 1024 / 768 = 512 and 192 * 1024 / 768 = 256 down.
    if (c.scaled) {
        EXPECT_EQ(g.SX, 640) << c.name;
        EXPECT_EQ(g.WIDTH, 320) << c.name;
        EXPECT_EQ(g.SY, 512) << c.name;
        EXPECT_EQ(g.HEIGHT, 256) << c.name;
    } else {
        EXPECT_EQ(g.SX, 512) << c.name;
        EXPECT_EQ(g.WIDTH, 256) << c.name;
        EXPECT_EQ(g.SY, 384) << c.name;
        EXPECT_EQ(g.HEIGHT, 192) << c.name;
    }
}

const int Y = ANSWER_YES, N = ANSWER_NO, C = ANSWER_CANCEL;
// A wrong INST outranks the rest: kind 11 reports ENV_WRONG_KIND alone although the version, width
// and pressure differ too. A changed SRC is reported but not asked about, and with INST 2 a
// changed MAXPRES is not even reported. Questions come as version, screen, pressure, and a No to
// the first or a Cancel of the second ends the sequence, so the later ones are not shown. One
// differing screen side is enough to ask. A PLTNUM of "x" counts as unreadable, just like a
// missing key.
INSTANTIATE_TEST_SUITE_P(
    Questions, LayoutEnvTest,
    ::testing::Values(
        EnvCase{"same", {}, {}, 0, {}, 0, 0},
        EnvCase{"source only", {{"SRC", "3"}}, {}, ENV_SOURCE, {}, 0, 0},
        EnvCase{"version yes", {{"VER", "99"}}, {Y}, ENV_VERSION, {kAskVersion}, 0, 0},
        EnvCase{"version no", {{"VER", "99"}}, {N}, ENV_VERSION, {kAskVersion}, -1, 0},
        EnvCase{"version -1 is a value", {{"VER", "-1"}}, {Y}, ENV_VERSION, {kAskVersion}, 0, 0},
        EnvCase{"screen yes scales",
                {{"DWIDTH", "1024"}, {"DHEIGHT", "768"}},
                {Y},
                ENV_SCREEN,
                {kAskScreen},
                0,
                1},
        EnvCase{"screen no keeps", {{"DHEIGHT", "768"}}, {N}, ENV_SCREEN, {kAskScreen}, 0, 0},
        EnvCase{"screen cancel", {{"DWIDTH", "1024"}}, {C}, ENV_SCREEN, {kAskScreen}, -1, 0},
        EnvCase{"pressure, user file", {{"MAXPRES", "1"}}, {}, ENV_PRESSURE, {kAskPressure}, 0, 0},
        EnvCase{"pressure, sample mode", {{"MAXPRES", "1"}, {"INST", "2"}}, {}, 0, {}, 0, 0},
        EnvCase{"kind 0", {{"INST", "0"}}, {}, ENV_WRONG_KIND, {kAskWrongKind}, -1, 0},
        EnvCase{"kind 11, all else differs",
                {{"INST", "11"}, {"VER", "1"}, {"DWIDTH", "5"}, {"MAXPRES", "7"}},
                {},
                ENV_WRONG_KIND,
                {kAskWrongKind},
                -1,
                0},
        EnvCase{"kind -1", {{"INST", "-1"}}, {}, ENV_WRONG_KIND, {kAskWrongKind}, -1, 0},
        EnvCase{"all three in order",
                {{"VER", "101"}, {"DWIDTH", "1024"}, {"DHEIGHT", "768"}, {"MAXPRES", "30"}},
                {Y, Y, ANSWER_OK},
                ENV_VERSION | ENV_SCREEN | ENV_PRESSURE,
                {kAskVersion, kAskScreen, kAskPressure},
                0,
                1},
        EnvCase{"version yes then screen cancel",
                {{"VER", "101"}, {"DWIDTH", "1024"}, {"MAXPRES", "30"}},
                {Y, C},
                ENV_VERSION | ENV_SCREEN | ENV_PRESSURE,
                {kAskVersion, kAskScreen},
                -1,
                0},
        EnvCase{"missing key", {{"PLTNUM", "x"}}, {}, -1, {kAskReadFailed}, -1, 0}),
    [](const ::testing::TestParamInfo<EnvCase>& info) {
        std::string s;
        // Test names may hold only letters, digits and underscores and must be unique, so "kind
        // -1" becomes "kind__1". Two case names differing only in punctuation would collide. The
        // cast is needed because std::isalnum is undefined for negative char values.
        for (const char* p = info.param.name; *p; p++)
            s += (std::isalnum((unsigned char)*p) ? *p : '_');
        return s;
    });

TEST_F(LayoutFileTest, MissingFileOrEnvSectionFailsWithTheMessage) {
    const std::string cases[] = {"absent", "no env"};
    // The first name is left without a file; the second gets a readable file that has a keyboard
    // section but no ENV.
    WriteFileText(dir.file("no env"), "[MAIN1]\nPLTOPT = 1\n");
    for (const std::string& name : cases) {
        PromptRecorder prompts;
        EXPECT_EQ(EnvCompare(dir.file(name).c_str()), -1) << name;
        EXPECT_EQ(LayoutLoad(nullptr, dir.file(name).c_str()), -1) << name;
        // One prompt for both calls: EnvCompare only returns -1, and it is LayoutLoad that shows
        // the message.
        ASSERT_EQ(prompts.asked().size(), 1u) << name;
        EXPECT_EQ(prompts.asked()[0].text, kReadFailed) << name;
        EXPECT_EQ(prompts.asked()[0].caption, "エラー") << name;
    }
}

// ---- Keyboard data that cannot be read ----

struct BrokenCase {
    const char* name;
    const char* section; // section of keyboard 2 to change (id appended)
    const char* key;     // null: remove the whole section
    const char* value;   // null: remove the key
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutBrokenTest : public LayoutFileTest, public ::testing::WithParamInterface<BrokenCase> {};

// The damage is done to keyboard 2 while keyboard 1 stays readable, so a loader that put keyboards
// into the table one by one would leave one behind and fail the count.
TEST_P(LayoutBrokenTest, FailsWithTheMessageAndAnEmptyTable) {
    const BrokenCase& c = GetParam();
    AddKeyboard(0, 0, 100, 100, 0);
    AddKeyboard(100, 0, 100, 100, 1);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    std::string section = std::string(c.section) + "2";
    // ENV exists once per file and carries no keyboard number.
    if (std::strcmp(c.section, "ENV") == 0) section = "ENV";
    // A null key drops the section and a null value drops the line. The null value is replaced by
    // "" in the call, since a std::string must not be built from a null pointer.
    if (!c.key)
        RemoveSection(path, section);
    else
        EditKey(path, section, c.key, c.value ? c.value : "", c.value == nullptr);
    PaletClearAll();

    PromptRecorder prompts;
    EXPECT_EQ(LayoutLoad(nullptr, path.c_str()), -1) << c.name;
    ASSERT_EQ(prompts.asked().size(), 1u) << c.name;
    EXPECT_EQ(prompts.asked()[0].text, kReadFailed) << c.name;
    EXPECT_EQ(prompts.asked()[0].caption, "エラー") << c.name;
    EXPECT_EQ(GetPaletCount(), 0) << c.name;
    EXPECT_EQ(PaletGet(1), nullptr) << c.name;
}

// Unlike a channel or a note, a pitch bend limit of 65535 or -1 is not brought into range but
// makes the file unreadable. A number must be a number to its last character, so "12a" fails.
// PLTNUM 3 fails because the file has no third keyboard. The names serve directly as test names,
// so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Broken, LayoutBrokenTest,
    ::testing::Values(BrokenCase{"no_MAIN", "MAIN", nullptr, nullptr},
                      BrokenCase{"no_PLTOPT", "MAIN", "PLTOPT", nullptr},
                      BrokenCase{"no_MIDINF", "MIDINF", nullptr, nullptr},
                      BrokenCase{"no_PANPOT", "MIDINF", "PANPOT", nullptr},
                      BrokenCase{"PITCHBMAX_65535", "MIDINF", "PITCHBMAX", "65535"},
                      BrokenCase{"PITCHBMIN_65535", "MIDINF", "PITCHBMIN", "65535"},
                      BrokenCase{"PITCHBMAX_minus_1", "MIDINF", "PITCHBMAX", "-1"},
                      BrokenCase{"TIMBRE_not_a_number", "MIDINF", "TIMBRE", "12a"},
                      BrokenCase{"no_PLTFORM", "PLTFORM", nullptr, nullptr},
                      BrokenCase{"no_HCNT_of_PLTFORM", "PLTFORM", "HCNT", nullptr},
                      BrokenCase{"empty_SX", "PLTFORM", "SX", ""},
                      BrokenCase{"no_MAXVOL", "MIDINOTE", "MAXVOL", nullptr},
                      BrokenCase{"no_SUB", "SUB", nullptr, nullptr},
                      BrokenCase{"no_WCNT_of_SUB", "SUB", "WCNT", nullptr},
                      BrokenCase{"PLTNUM_3_of_2", "ENV", "PLTNUM", "3"},
                      BrokenCase{"PLTNUM_negative", "ENV", "PLTNUM", "-2"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// A file is read into a table of its own: one that is refused, whatever the reason, leaves the
// keyboards in use and the modified mark exactly as they were, and nothing waits.
TEST_F(LayoutFileTest, ARefusedFileLeavesTheKeyboardsInUseAndTheMark) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the path as an argument.
        void (*spoil)(const std::string& path);
        std::vector<int> answers;
    };
    // The explicit length of 8 in the garbage case keeps the zero byte and the one after it, where
    // a plain literal would end at the zero. The last two question cases give an answer that
    // refuses the file; the others fail without needing one.
    const Case cases[] = {
        {"garbage",
         [](const std::string& p) { WriteFileText(p, std::string("\x89PNG\r\n\0\xff", 8)); },
         {}},
        {"truncated in the second keyboard",
         [](const std::string& p) {
             std::string text = ReadFileText(p);
             // 30 characters from the header on cover "[PLTFORM2]", SX = 100, SY = 0 and the first
             // three letters of WIDTH. Keyboard 1 is complete, and keyboard 2 breaks off in the
             // middle of a key.
             WriteFileText(p, text.substr(0, text.find("[PLTFORM2]") + 30));
         },
         {}},
        {"wrong kind", [](const std::string& p) { EditKey(p, "ENV", "INST", "0"); }, {}},
        {"version, No", [](const std::string& p) { EditKey(p, "ENV", "VER", "99"); }, {ANSWER_NO}},
        {"screen, Cancel",
         [](const std::string& p) { EditKey(p, "ENV", "DWIDTH", "800"); },
         {ANSWER_CANCEL}},
        {"missing", [](const std::string& p) { unlink(p.c_str()); }, {}},
    };
    for (const Case& c : cases) {
        // Both states are tried, because a refusal that always set the mark or always cleared it
        // would pass with one of them.
        for (int modified : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (modified ? ", modified" : ", as saved"));
            PaletClearAll();
            AddKeyboard(0, 0, 100, 100, 0);
            AddKeyboard(100, 0, 100, 100, 1);
            ASSERT_EQ(LayoutSave(path.c_str()), 0);
            c.spoil(path);
            PaletClearAll();
            AddKeyboard(10, 20, 300, 200, 2); // the layout on screen differs from the file's
            std::vector<SoundPalet> before = {*PaletGet(1)};
            // The mark is set explicitly, and only after the table was filled, so it does not
            // depend on what saving and adding keyboards did to it.
            if (modified)
                MarkModified();
            else
                ClearModified();
            // The first pass uses LayoutLoadBegin and the second the one-step LayoutLoad; both
            // must refuse in the same way. Each pass gets a new recorder, so the answers start
            // again from the first.
            for (int call = 0; call < 2; call++) {
                PromptRecorder prompts(c.answers);
                int result = call == 0 ? LayoutLoadBegin(nullptr, path.c_str())
                                       : LayoutLoad(nullptr, path.c_str());
                EXPECT_EQ(result, -1);
                EXPECT_FALSE(prompts.asked().empty()) << "a refusal is told or asked";
                EXPECT_EQ(LayoutLoadWaiting(), 0);
                EXPECT_EQ(LayoutLoadFinish(), -1) << "nothing to put in place";
                ASSERT_EQ(GetPaletCount(), 1);
                EXPECT_EQ(std::memcmp(PaletGet(1), &before[0], sizeof before[0]), 0);
                // Keyboard 2 exists only in the refused file, so finding it would mean that part
                // of the file reached the table.
                EXPECT_EQ(PaletGet(2), nullptr);
                EXPECT_EQ(IsModified(), modified);
            }
        }
    }
}

// A file that can be read waits beside the keyboards in use until it is put in place.
TEST_F(LayoutFileTest, AReadFileWaitsUntilItIsPutInPlace) {
    AddKeyboard(0, 0, 100, 100, 0);
    AddKeyboard(100, 0, 100, 100, 1);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    // Copies of both layouts are taken before the table changes: this one for the check after
    // LayoutLoadFinish, inUse for the check while the file waits.
    std::vector<SoundPalet> saved = {*PaletGet(1), *PaletGet(2)};
    PaletClearAll();
    AddKeyboard(10, 20, 300, 200, 2);
    SoundPalet inUse = *PaletGet(1);
    MarkModified();
    PromptRecorder prompts;
    ASSERT_EQ(LayoutLoadBegin(nullptr, path.c_str()), 0);
    // Between the two calls the read layout is held apart: waiting is 1, but the table and the
    // modified mark are still those of the old layout. Only LayoutLoadFinish replaces the table,
    // clears the mark and sets waiting back to 0.
    EXPECT_EQ(LayoutLoadWaiting(), 1);
    ASSERT_EQ(GetPaletCount(), 1) << "the keyboards in use stay until the file is put in place";
    EXPECT_EQ(std::memcmp(PaletGet(1), &inUse, sizeof inUse), 0);
    EXPECT_EQ(IsModified(), 1);
    ASSERT_EQ(LayoutLoadFinish(), 0);
    EXPECT_EQ(LayoutLoadWaiting(), 0);
    ASSERT_EQ(GetPaletCount(), 2);
    for (int32_t id = 1; id <= 2; id++) {
        EXPECT_EQ(std::memcmp(&PaletGet(id)->geometry, &saved[id - 1].geometry,
                              sizeof saved[id - 1].geometry),
                  0)
            << id;
        EXPECT_EQ(PaletGet(id)->midiInfo.CHANNEL, saved[id - 1].midiInfo.CHANNEL) << id;
    }
    EXPECT_EQ(IsModified(), 0);
    EXPECT_EQ(LayoutLoadFinish(), -1) << "put in place once";
    // The ids were handed out afresh: the next keyboard is 3.
    EXPECT_EQ(PaletCreate(0, 300, 50, 50, nullptr), 3);
    EXPECT_TRUE(prompts.asked().empty());
}

TEST_F(LayoutFileTest, ReadKeyboardLeavesTheRecordAloneOnFailure) {
    AddKeyboard(7, 8, 100, 100, 0);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    // SUB1 is the last section of the keyboard in the file, so all the others can still be read. A
    // reader that filled the record as it went would already have changed it by then.
    EditKey(path, "SUB1", "WCNT", "", true);
    SoundPalet* r = PaletGet(1);
    // The file says 7. The 99 tells the two apart: it must survive the failed read and be replaced
    // by the successful one.
    r->geometry.SX = 99;
    SoundPalet before = *r;
    EXPECT_EQ(LayoutReadKeyboard(r, path.c_str()), -1);
    EXPECT_EQ(std::memcmp(r, &before, sizeof before), 0);
    EditKey(path, "SUB1", "WCNT", "5");
    EXPECT_EQ(LayoutReadKeyboard(r, path.c_str()), 0);
    EXPECT_EQ(r->geometry.SX, 7);
}

TEST_F(LayoutFileTest, ExtraKeyboardsBeyondTheTableAreNotLoaded) {
    for (int i = 0; i < PALET_MAX; i++)
        AddKeyboard((int16_t)(i * 10), 0, 10, 10, 0);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    EditKey(path, "ENV", "PLTNUM", "40"); // a file of a larger table; 33..40 are not there
    PaletClearAll();
    PromptRecorder prompts;
    // The keyboards beyond the table are passed over without an error, although their sections are
    // missing. This differs from PLTNUM_3_of_2, where the missing keyboard would still have had
    // room.
    EXPECT_EQ(LayoutLoad(nullptr, path.c_str()), 0);
    EXPECT_TRUE(prompts.asked().empty());
    EXPECT_EQ(GetPaletCount(), PALET_MAX);
}

TEST_F(LayoutFileTest, VolumeMappedKeyboardComesBackWithItsTopNote) {
    SoundPalet* r = AddKeyboard(0, 0, 400, 300, 0);
    r->PLTOPT = PLTOPT_MAP_VOLUME;
    r->geometry.ORDER = 2;
    r->noteRange.BASENOTE = 48;
    // Notes 48 to 60 are 13 notes, and the loader has to get the top back as 48 + 13 - 1 = 60. It
    // is set before PaletRecompute so that the saved grid has that many notes.
    r->noteRange.topNote = 60;
    PaletRecompute(r->id);
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    PaletClearAll();
    PromptRecorder prompts;
    ASSERT_EQ(LayoutLoad(nullptr, path.c_str()), 0);
    EXPECT_EQ(PaletGet(1)->noteRange.topNote, 60u) << "from the note count of PLTFORM1";
    EXPECT_EQ(PaletGet(1)->noteRange.BASENOTE, 48u);
}

// ---- Values out of range in a file ----

struct FieldCase {
    const char* name;
    // Section, key and value of each line to change, applied in this order to the file of a
    // keyboard whose values are all in range. The fields below are what the loaded record must
    // hold.
    std::vector<std::tuple<const char*, const char*, const char*>> edits;
    uint32_t channel, order, baseNote, baseVol, maxVol, noteRows, noteCols;
    int32_t width, height;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutRangeTest : public LayoutFileTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(LayoutRangeTest, BringsValuesIntoRangeAndArrangesAtLeastOneCell) {
    const FieldCase& c = GetParam();
    // The values from AddKeyboard are replaced by the ones the "as_saved" case expects, so any
    // other number after loading comes from the edits of the case.
    SoundPalet* r = AddKeyboard(0, 0, 200, 100, 0);
    r->PLTOPT = 0; // fixed note grid
    r->midiInfo.CHANNEL = 3;
    r->geometry.ORDER = 5;
    r->noteRange.BASENOTE = 10;
    // The first two numbers are BASEVOL and MAXVOL.
    r->volumeRange = PaletVolumeRange{20, 100, 0, 0};
    r->arrangement.noteRows = 2;
    r->arrangement.noteCols = 4;
    ASSERT_EQ(LayoutSave(path.c_str()), 0);
    for (const auto& e : c.edits)
        EditKey(path, std::get<0>(e), std::get<1>(e), std::get<2>(e));
    PaletClearAll();
    PromptRecorder prompts;
    ASSERT_EQ(LayoutLoad(nullptr, path.c_str()), 0) << c.name;
    const SoundPalet* got = PaletGet(1);
    ASSERT_NE(got, nullptr) << c.name;
    EXPECT_EQ(got->midiInfo.CHANNEL, c.channel) << c.name;
    EXPECT_EQ(got->geometry.ORDER, c.order) << c.name;
    EXPECT_EQ(got->noteRange.BASENOTE, c.baseNote) << c.name;
    EXPECT_EQ(got->volumeRange.BASEVOL, c.baseVol) << c.name;
    EXPECT_EQ(got->volumeRange.MAXVOL, c.maxVol) << c.name;
    EXPECT_EQ(got->arrangement.noteRows, c.noteRows) << c.name;
    EXPECT_EQ(got->arrangement.noteCols, c.noteCols) << c.name;
    EXPECT_EQ(got->geometry.WIDTH, c.width) << c.name;
    EXPECT_EQ(got->geometry.HEIGHT, c.height) << c.name;
    // The grid was arranged: at least one cell of at least one pixel, and a point answers.
    EXPECT_GE(got->geometry.WCNT, 1u) << c.name;
    EXPECT_GE(got->geometry.HCNT, 1u) << c.name;
    EXPECT_GE(got->geometry.cellWidth, 1u) << c.name;
    EXPECT_GE(got->geometry.cellHeight, 1u) << c.name;
    // A result of 0 or more means the top left point hits a cell, so the keyboard can be played
    // even when the file gave zero counts.
    EXPECT_GE(PaletNoteAt(1, 0, 0), 0) << c.name;
}

// Most values go to the nearest limit: channel 16 becomes 15, note 200 becomes 127, a count of 0
// becomes 1. A -1 in CHANNEL or WCNT ends at the upper limit, 15 or 128, while the negative HEIGHT
// goes to the lower one. ORDER is different: 0 and 17 both become 4, not the nearest valid number,
// while 16 is kept. When BASEVOL 100 exceeds MAXVOL 50, the base is lowered to 50.
INSTANTIATE_TEST_SUITE_P(
    Ranges, LayoutRangeTest,
    ::testing::Values(
        FieldCase{"as_saved", {}, 3, 5, 10, 20, 100, 2, 4, 200, 100},
        FieldCase{"CHANNEL_16", {{"MIDINF1", "CHANNEL", "16"}}, 15, 5, 10, 20, 100, 2, 4, 200, 100},
        FieldCase{
            "CHANNEL_minus_1", {{"MIDINF1", "CHANNEL", "-1"}}, 15, 5, 10, 20, 100, 2, 4, 200, 100},
        FieldCase{"ORDER_0", {{"PLTFORM1", "ORDER", "0"}}, 3, 4, 10, 20, 100, 2, 4, 200, 100},
        FieldCase{"ORDER_17", {{"PLTFORM1", "ORDER", "17"}}, 3, 4, 10, 20, 100, 2, 4, 200, 100},
        FieldCase{"ORDER_16", {{"PLTFORM1", "ORDER", "16"}}, 3, 16, 10, 20, 100, 2, 4, 200, 100},
        // Read as 1 x 1, then brought to the smallest keyboard window's size.
        FieldCase{"WIDTH_0_HEIGHT_minus_5",
                  {{"PLTFORM1", "WIDTH", "0"}, {"PLTFORM1", "HEIGHT", "-5"}},
                  3,
                  5,
                  10,
                  20,
                  100,
                  2,
                  4,
                  LAYOUT_MIN_SIDE,
                  LAYOUT_MIN_SIDE},
        FieldCase{"WIDTH_huge",
                  {{"PLTFORM1", "WIDTH", "2147483647"}},
                  3,
                  5,
                  10,
                  20,
                  100,
                  2,
                  4,
                  LAYOUT_MAX_SIDE,
                  100},
        FieldCase{"counts_0",
                  {{"SUB1", "HCNT", "0"},
                   {"SUB1", "WCNT", "0"},
                   {"PLTFORM1", "HCNT", "0"},
                   {"PLTFORM1", "WCNT", "0"}},
                  3,
                  5,
                  10,
                  20,
                  100,
                  1,
                  1,
                  200,
                  100},
        FieldCase{"counts_huge",
                  {{"SUB1", "HCNT", "100000"}, {"SUB1", "WCNT", "-1"}},
                  3,
                  5,
                  10,
                  20,
                  100,
                  128,
                  128,
                  200,
                  100},
        FieldCase{"velocity_range_reversed",
                  {{"MIDINOTE1", "BASEVOL", "100"}, {"MIDINOTE1", "MAXVOL", "50"}},
                  3,
                  5,
                  10,
                  50,
                  50,
                  2,
                  4,
                  200,
                  100},
        FieldCase{
            "MAXVOL_300", {{"MIDINOTE1", "MAXVOL", "300"}}, 3, 5, 10, 20, 127, 2, 4, 200, 100},
        FieldCase{
            "BASENOTE_200", {{"MIDINOTE1", "BASENOTE", "200"}}, 3, 5, 127, 20, 100, 2, 4, 200, 100},
        FieldCase{"volume_mapping_BASENOTE_200",
                  {{"MAIN1", "PLTOPT", "65536"},
                   {"MIDINOTE1", "BASENOTE", "200"},
                   {"PLTFORM1", "ORDER", "9"}},
                  3,
                  9,
                  127,
                  20,
                  100,
                  2,
                  4,
                  200,
                  100}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST_F(LayoutFileTest, ScalingSkipsAnAxisWhoseFileSizeIsZero) {
    // Each axis is decided by itself. With width 0, x and width stay 512 and 256 while y and
    // height still go to 512 and 256. Negative stored sizes are treated like zero, so nothing is
    // scaled although the answer is Yes.
    struct {
        const char* name;
        const char* width;
        const char* height;
        int16_t sx, sy;
        int32_t w, h;
    } cases[] = {
        {"both", "1024", "768", 640, 512, 320, 256},
        {"width 0", "0", "768", 512, 512, 256, 256},
        {"height 0", "1024", "0", 640, 384, 320, 192},
        {"negative", "-1024", "-768", 512, 384, 256, 192},
    };
    for (const auto& c : cases) {
        PaletClearAll();
        // The previous pass left the screen at 1280 x 1024, so it is set back before saving; the
        // keyboard is always stored on the same screen.
        SetScreenAndPressure({1024, 768}, 1023);
        AddKeyboard(512, 384, 256, 192, 0);
        ASSERT_EQ(LayoutSave(path.c_str()), 0);
        EditKey(path, "ENV", "DWIDTH", c.width);
        EditKey(path, "ENV", "DHEIGHT", c.height);
        SetScreenAndPressure({1280, 1024}, 1023);
        PaletClearAll();
        PromptRecorder prompts({ANSWER_YES});
        ASSERT_EQ(LayoutLoad(nullptr, path.c_str()), 0) << c.name;
        const PaletGeometry& g = PaletGet(1)->geometry;
        EXPECT_EQ(g.SX, c.sx) << c.name;
        EXPECT_EQ(g.SY, c.sy) << c.name;
        EXPECT_EQ(g.WIDTH, c.w) << c.name;
        EXPECT_EQ(g.HEIGHT, c.h) << c.name;
    }
}

TEST(LayoutScale, GeometryStaysInRange) {
    // Results are cut towards zero and then limited: -7 * 1 / 2 gives -3, and 30000 * 2048 / 1024
    // = 60000 stops at 32767, the largest 16-bit position. A size does not drop below 1, so 1 * 1
    // / 4 gives 1 and not 0.
    struct {
        const char* name;
        int16_t sx;
        int32_t w;
        int32_t to, from;
        int16_t wantSx;
        int32_t wantW;
    } cases[] = {
        {"1024 wide to 1280 wide", 512, 256, 1280, 1024, 640, 320},
        {"negative truncates towards zero", -7, 3, 1, 2, -3, 1},
        {"shrinks to zero width", 10, 1, 1, 4, 2, 1},
        {"position clamps, never wraps", 30000, 100, 2048, 1024, 32767, 200},
        {"negative position clamps", -30000, 100, 2048, 1024, -32768, 200},
        {"size clamps", 0, 10000, 4096, 1024, 0, LAYOUT_MAX_SIDE},
    };
    for (const auto& c : cases) {
        PaletGeometry g{};
        g.SX = c.sx;
        g.WIDTH = c.w;
        g.SY = c.sx;
        g.HEIGHT = c.w;
        // Both axes get the same numbers and the same factor, so one pair of expected values
        // serves for both. The target sizes come before the stored ones.
        LayoutScaleGeometry(&g, c.to, c.to, c.from, c.from);
        EXPECT_EQ(g.SX, c.wantSx) << c.name;
        EXPECT_EQ(g.WIDTH, c.wantW) << c.name;
        EXPECT_EQ(g.SY, c.wantSx) << c.name;
        EXPECT_EQ(g.HEIGHT, c.wantW) << c.name;
    }
}

TEST(LayoutScale, HelpersTruncateAndNeverWrap) {
    // The product is formed before the division: 256 * 1280 / 1024 is 320, while dividing first
    // would leave 256. It needs more than 32 bits, as 4000000000 * 2 shows, and only the quotient
    // is limited to the range of the type. A zero divisor returns the value unchanged.
    struct {
        uint32_t v, num, den, want;
    } unsignedCases[] = {
        {256, 1280, 1024, 320},
        {60, 1024, 768, 80},
        {60, 600, 768, 46},
        {4000000000u, 2, 4, 2000000000u}, // the product needs more than 32 bits
        {4000000000u, 4, 1, UINT32_MAX},  // saturates
        {77, 5, 0, 77},                   // nothing to scale from
    };
    for (const auto& c : unsignedCases)
        EXPECT_EQ(ScaleUnsigned(c.v, c.num, c.den), c.want) << c.v << "*" << c.num << "/" << c.den;
    // Negative results are cut towards zero too, so -7 / 2 gives -3. INT32_MIN * -1 is one more
    // than INT32_MAX can hold and stops there.
    struct {
        int32_t v, num, den, want;
    } signedCases[] = {
        {512, 1280, 1024, 640}, {-100, 1280, 1024, -125},      {-7, 1, 2, -3},
        {7, 1, 2, 3},           {INT32_MIN, -1, 1, INT32_MAX}, {-5, 3, 0, -5},
    };
    for (const auto& c : signedCases)
        EXPECT_EQ(ScaleSigned(c.v, c.num, c.den), c.want) << c.v << "*" << c.num << "/" << c.den;
}

} // namespace
