/*
 * Checks how settings files made of [section] and key = value lines are read and written, mostly
 * by comparing the whole text of the file afterwards. In-memory text goes through ProfileParse and
 * is queried until ProfileClose, while the file tests each work in a TempDir. Writing has two
 * paths: ProfileWriteSection replaces one section and keeps the others, and a ProfileWriter
 * gathers sections until ProfileWriterEnd either replaces the whole file or drops them. Entries
 * are passed as one string with a zero byte after each, and the literal's own terminator ends the
 * list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile.h"
#include "platform/test_hooks.h"
#include "support/test_support.h"

namespace {

TEST(Profile, ReadsIntegersWithoutRegardToCase) {
    const std::string text = "junk before\r\n[Env]\r\n  Ver = 100 \r\nNEG=-32768\r\nbad = 12x\r\n"
                             "big = 4294967295\r\nhuge = 99999999999999\r\n; note = 5\r\n"
                             "[ENV]\r\nVER = 7\r\n";
    ProfileDoc* doc = ProfileParse(text.data(), text.size());
    // Two values do not fit an int32_t and are treated differently: 4294967295 is 2^32 - 1 and
    // comes back as the same 32 bits, -1, while 99999999999999 is held at INT32_MAX. A value with
    // trailing letters such as 12x counts as missing, and so does a key behind a semicolon.
    const struct {
        const char* section;
        const char* key;
        bool found;
        int32_t value;
    } cases[] = {
        {"ENV", "VER", true, 100}, // the first of duplicate sections wins
        {"env", "ver", true, 100},    {"ENV", "neg", true, -32768},     {"ENV", "bad", false, 0},
        {"ENV", "big", true, -1},     {"ENV", "huge", true, INT32_MAX}, {"ENV", "note", false, 0},
        {"ENV", "missing", false, 0}, {"NONE", "VER", false, 0},
    };
    for (const auto& c : cases) {
        // 12345 is none of the expected values, so an out parameter that was written by mistake
        // can be told from one left alone.
        int32_t v = 12345;
        EXPECT_EQ(ProfileDocInt(doc, c.section, c.key, &v), c.found ? 1 : 0) << c.key;
        if (c.found)
            EXPECT_EQ(v, c.value) << c.key;
        else
            EXPECT_EQ(v, 12345) << c.key << ": the out is untouched when missing";
    }
    // [Env] and [ENV] are counted separately although a lookup by either spelling reads the first
    // one.
    EXPECT_EQ(ProfileDocSectionCount(doc), 2u);
    ProfileClose(doc);
}

TEST(Profile, AByteOrderMarkBeforeTheFirstSectionIsSkipped) {
    // The third hex escape ends at the bracket because that is no hex digit. A letter from A to F
    // directly after it would be read as part of the escape.
    const std::string text = "\xEF\xBB\xBF[ENV]\r\nVER = 100\r\n";
    ProfileDoc* doc = ProfileParse(text.data(), text.size());
    int32_t v = 0;
    EXPECT_EQ(ProfileDocInt(doc, "ENV", "VER", &v), 1);
    EXPECT_EQ(v, 100);
    ProfileClose(doc);
}

TEST(Profile, WriteSectionReplacesWholeAndKeepsOthersInPlace) {
    TempDir dir;
    std::string path = dir.file("a.ini");
    ASSERT_EQ(ProfileWriteSection(path.c_str(), "ONE", "A = 1\0B = -2\0"), 0);
    ASSERT_EQ(ProfileWriteSection(path.c_str(), "TWO", "C = x y\0"), 0);
    // "one" matches ONE regardless of case. The section keeps its place before TWO but takes the
    // new spelling and the new entries.
    ASSERT_EQ(ProfileWriteSection(path.c_str(), "one", "D = 4\0"), 0);
    EXPECT_EQ(ReadFileText(path), "[one]\nD = 4\n[TWO]\nC = x y\n");
    EXPECT_EQ(ProfileReadInt(path.c_str(), "ONE", "A", -1), -1) << "old entries are gone";
    EXPECT_EQ(ProfileReadInt(path.c_str(), "ONE", "D", -1), 4);
    // Exactly room for three characters and the terminator, so both reads below fill it. The
    // returned length leaves the terminator out.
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
    // Five bytes are left beside the terminator. "a" and the first kana take 1 + 3 = 4, and the
    // next kana would need bytes 5 to 7, so it is dropped whole instead of leaving one stray byte.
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
    // This must be the name the writer gives its temporary file: the path, the process id and
    // .tmp. A directory of that name makes creating the file fail even where permissions would
    // allow it.
    std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0); // the file beside cannot be created
    EXPECT_EQ(ProfileWriteSection(path.c_str(), "KEEP", "A = 2\0"), -1);
    ProfileWriter* w = ProfileWriterBegin(path.c_str());
    ASSERT_NE(w, nullptr);
    // Gathering a section still succeeds; the failure comes out only in ProfileWriterEnd, so a
    // caller has to check that result.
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
    // The writer starts from nothing and does not take over the old content, which is why [OLD] is
    // gone after the end. That is the difference from ProfileWriteSection.
    ProfileWriter* w = ProfileWriterBegin(path.c_str());
    ASSERT_EQ(ProfileWriterSection(w, "ENV", "VER = 100\0"), 0);
    ASSERT_EQ(ProfileWriterSection(w, "MAIN1", "PLTOPT = 65536\0"), 0);
    ASSERT_EQ(ProfileWriterEnd(w, 1), 0);
    EXPECT_EQ(ReadFileText(path), "[ENV]\nVER = 100\n[MAIN1]\nPLTOPT = 65536\n");
    w = ProfileWriterBegin(path.c_str());
    ProfileWriterSection(w, "X", "Y = 1\0");
    // Ending with 0 discards what was gathered, and that counts as success.
    EXPECT_EQ(ProfileWriterEnd(w, 0), 0);
    EXPECT_EQ(ReadFileText(path), "[ENV]\nVER = 100\n[MAIN1]\nPLTOPT = 65536\n")
        << "a discarded writer leaves the file";
}

// A save replaces the file a user keeps, wherever a link points and with the permissions it had.
TEST(Profile, ReplacingKeepsLinksAndPermissionsOfTheTarget) {
    const struct {
        const char* name;
        const char* link;  // what the saved path is a link to ("" for the file itself)
        const char* link2; // a second link in the chain ("" for none)
        mode_t mode;       // mode of the existing real file (0 when there is none yet)
    } cases[] = {
        {"plain file, group-writable", "", "", 0664},
        {"plain file, private", "", "", 0600},
        {"relative link", "real/layout.plt", "", 0644},
        {"absolute link", "@real/layout.plt", "", 0640},
        {"link to a file not yet made", "real/new.plt", "", 0},
        {"chain of two links", "mid.plt", "real/layout.plt", 0664},
    };
    const char* writers[] = {"ProfileWriteSection", "ProfileWriter"};
    // A fixed mask makes the modes predictable: a new file gets 0666 without 022, that is 0644. It
    // would also strip the group write bit from 0664, so that row passes only if the old mode is
    // put back on purpose.
    mode_t oldMask = umask(022);
    for (const auto& c : cases) {
        for (const char* how : writers) {
            TempDir dir;
            ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
            std::string saved = dir.file("saved.plt");
            std::string real = saved;
            // A leading @ stands for the temporary directory and gives an absolute link. Other
            // texts go into the link as they are and are resolved from the directory that holds
            // the link.
            auto target = [&](const char* link) {
                return link[0] == '@' ? dir.file(link + 1) : std::string(link);
            };
            if (c.link[0]) {
                ASSERT_EQ(symlink(target(c.link).c_str(), saved.c_str()), 0) << c.name;
                // real follows the chain to the file that must end up with the content: for the
                // two links it is first mid.plt and then real/layout.plt.
                real = dir.file(c.link[0] == '@' ? c.link + 1 : c.link);
                if (c.link2[0]) {
                    ASSERT_EQ(symlink(c.link2, real.c_str()), 0) << c.name;
                    real = dir.file(c.link2);
                }
            }
            if (c.mode) {
                WriteFileText(real, "[OLD]\nA = 1\n");
                // chmod sets the mode exactly, while a mode given at creation would be cut by the
                // mask.
                ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
            }
            // Comparing the pointers is enough, since how is taken from this same array.
            if (how == writers[0]) {
                ASSERT_EQ(ProfileWriteSection(saved.c_str(), "NEW", "B = 2\0"), 0)
                    << c.name << ", " << how;
            } else {
                ProfileWriter* w = ProfileWriterBegin(saved.c_str());
                ASSERT_EQ(ProfileWriterSection(w, "NEW", "B = 2\0"), 0);
                ASSERT_EQ(ProfileWriterEnd(w, 1), 0) << c.name << ", " << how;
            }
            struct stat st;
            // lstat looks at the link itself; stat would follow it and hide a link that was
            // replaced by a plain file.
            ASSERT_EQ(lstat(saved.c_str(), &st), 0);
            EXPECT_EQ(S_ISLNK(st.st_mode), c.link[0] != '\0')
                << c.name << ", " << how << ": the saved path keeps its kind";
            // Searched for instead of compared whole, because ProfileWriteSection keeps [OLD]
            // before the new section and ProfileWriter does not.
            EXPECT_EQ(ReadFileText(saved).find("[NEW]\nB = 2\n") != std::string::npos, true)
                << c.name << ", " << how;
            ASSERT_EQ(lstat(real.c_str(), &st), 0) << c.name << ", " << how;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name << ", " << how;
            // The mask 07777 drops the file type and leaves the permission bits. A file that did
            // not exist is expected with 0644 from the mask set above.
            EXPECT_EQ(st.st_mode & 07777, c.mode ? c.mode : (mode_t)0644)
                << c.name << ", " << how << ": the replaced file keeps its permissions";
        }
    }
    umask(oldMask);
}

// A file name may use the whole of the file system's 255 bytes; saving it must still work.
TEST(Profile, LongFileNamesCanBeReplaced) {
    std::string kana;
    for (int i = 0; i < 83; i++)
        kana += "あ"; // 249 bytes
    // The long names leave no room for a suffix: 248 bytes plus a dot, a process id of three
    // digits and .tmp already make 256. The kana name is 83 * 3 + 4 = 253 bytes but far fewer
    // characters, so the limit has to be counted in bytes.
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"short name", "layout.plt"},
        {"255 ASCII bytes", std::string(251, 'a') + ".plt"},
        {"248 ASCII bytes", std::string(244, 'b') + ".plt"},
        {"253 bytes of Japanese", kana + ".plt"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir.file(c.file);
        WriteFileText(path, "[OLD]\nA = 1\n");
        EXPECT_EQ(ProfileWriteSection(path.c_str(), "NEW", "B = 2\0"), 0) << c.name;
        EXPECT_EQ(ReadFileText(path), "[OLD]\nA = 1\n[NEW]\nB = 2\n") << c.name;
        ProfileWriter* w = ProfileWriterBegin(path.c_str());
        ASSERT_EQ(ProfileWriterSection(w, "ENV", "VER = 100\0"), 0);
        EXPECT_EQ(ProfileWriterEnd(w, 1), 0) << c.name;
        EXPECT_EQ(ReadFileText(path), "[ENV]\nVER = 100\n") << c.name;
        // The directory is listed after both ways of writing, so a temporary file left by either
        // of them would raise the count above 1.
        DIR* d = opendir(dir.path().c_str());
        ASSERT_NE(d, nullptr);
        int entries = 0;
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries++;
        closedir(d);
        EXPECT_EQ(entries, 1) << c.name << ": no file is left beside the target";
    }
}

} // namespace
