#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile.h"
#include "support/test_support.h"

namespace {

TEST(Profile, ReadsIntegersWithoutRegardToCase) {
    const std::string text = "junk before\r\n[Env]\r\n  Ver = 100 \r\nNEG=-32768\r\nbad = 12x\r\n"
                             "big = 4294967295\r\nhuge = 99999999999999\r\n; note = 5\r\n"
                             "[ENV]\r\nVER = 7\r\n";
    ProfileDoc* doc = ProfileParse(text.data(), text.size());
    const struct {
        const char* section;
        const char* key;
        bool found;
        int32_t value;
    } cases[] = {
        {"ENV", "VER", true, 100}, // the first of duplicate sections wins
        {"env", "ver", true, 100},     {"ENV", "neg", true, -32768},
        {"ENV", "bad", false, 0},      {"ENV", "big", true, -1},
        {"ENV", "huge", true, INT32_MAX}, {"ENV", "note", false, 0},
        {"ENV", "missing", false, 0},  {"NONE", "VER", false, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 12345;
        EXPECT_EQ(ProfileDocInt(doc, c.section, c.key, &v), c.found ? 1 : 0) << c.key;
        if (c.found) EXPECT_EQ(v, c.value) << c.key;
        else EXPECT_EQ(v, 12345) << c.key << ": the out is untouched when missing";
    }
    EXPECT_EQ(ProfileDocSectionCount(doc), 2u);
    ProfileClose(doc);
}

TEST(Profile, WriteSectionReplacesWholeAndKeepsOthersInPlace) {
    TempDir dir;
    std::string path = dir.file("a.ini");
    ASSERT_EQ(ProfileWriteSection(path.c_str(), "ONE", "A = 1\0B = -2\0"), 0);
    ASSERT_EQ(ProfileWriteSection(path.c_str(), "TWO", "C = x y\0"), 0);
    ASSERT_EQ(ProfileWriteSection(path.c_str(), "one", "D = 4\0"), 0);
    EXPECT_EQ(ReadFileText(path), "[one]\nD = 4\n[TWO]\nC = x y\n");
    EXPECT_EQ(ProfileReadInt(path.c_str(), "ONE", "A", -1), -1) << "old entries are gone";
    EXPECT_EQ(ProfileReadInt(path.c_str(), "ONE", "D", -1), 4);
    char buf[4];
    EXPECT_EQ(ProfileReadString(path.c_str(), "TWO", "C", "", buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "x y");
    EXPECT_EQ(ProfileReadString(path.c_str(), "TWO", "Z", "def", buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "def");
}

TEST(Profile, LongStringsAreCutOnCharacterBoundaries) {
    TempDir dir;
    std::string path = dir.file("a.ini");
    ASSERT_EQ(ProfileWriteSection(path.c_str(), "S", "K = aあい\0"), 0); // 1 + 3 + 3 bytes
    char buf[6];
    EXPECT_EQ(ProfileReadString(path.c_str(), "S", "K", "", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "aあ");
}

TEST(Profile, RefusedOrFailedWritesKeepThePreviousFile) {
    TempDir dir;
    std::string path = dir.file("keep.ini");
    WriteFileText(path, "[KEEP]\nA = 1\n");
    const char* badEntries[] = {"A = 1\nB = 2\0", nullptr};
    EXPECT_EQ(ProfileWriteSection(path.c_str(), "KEEP", badEntries[0]), -1) << "a line break";
    EXPECT_EQ(ProfileWriteSection(path.c_str(), "BAD]", "A = 1\0"), -1) << "a bracket";
    std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0); // the file beside cannot be created
    EXPECT_EQ(ProfileWriteSection(path.c_str(), "KEEP", "A = 2\0"), -1);
    ProfileWriter* w = ProfileWriterBegin(path.c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ProfileWriterSection(w, "NEW", "X = 1\0"), 0);
    EXPECT_EQ(ProfileWriterEnd(w, 1), -1);
    rmdir(temp.c_str());
    EXPECT_EQ(ReadFileText(path), "[KEEP]\nA = 1\n");
    EXPECT_EQ(ProfileWriteSection(dir.file("no/such/dir.ini").c_str(), "A", "B = 1\0"), -1);
}

TEST(Profile, WriterComposesTheFileInOrder) {
    TempDir dir;
    std::string path = dir.file("w.ini");
    WriteFileText(path, "[OLD]\nA = 1\n");
    ProfileWriter* w = ProfileWriterBegin(path.c_str());
    ASSERT_EQ(ProfileWriterSection(w, "ENV", "VER = 100\0"), 0);
    ASSERT_EQ(ProfileWriterSection(w, "MAIN1", "PLTOPT = 65536\0"), 0);
    ASSERT_EQ(ProfileWriterEnd(w, 1), 0);
    EXPECT_EQ(ReadFileText(path), "[ENV]\nVER = 100\n[MAIN1]\nPLTOPT = 65536\n");
    w = ProfileWriterBegin(path.c_str());
    ProfileWriterSection(w, "X", "Y = 1\0");
    EXPECT_EQ(ProfileWriterEnd(w, 0), 0);
    EXPECT_EQ(ReadFileText(path), "[ENV]\nVER = 100\n[MAIN1]\nPLTOPT = 65536\n")
        << "a discarded writer leaves the file";
}

} // namespace
