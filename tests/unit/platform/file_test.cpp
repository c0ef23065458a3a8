// The safe replacement of a file: the new file beside the target is never reached through a link,
// a write-protected target is refused, a file-size limit fails the save instead of ending the
// program, and a killed save leaves nothing behind for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "platform/test_hooks.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The name a save of path takes beside it in process pid.
std::string Beside(const std::string& path, long pid) {
    return path + "." + std::to_string(pid) + ".tmp";
}

// The pid of a process that has ended and been reaped.
long DeadPid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return (long)child;
}

// Both ways of making the new file: unnamed where the file system allows it, named elsewhere.
struct Way {
    const char* name;
    int named;
};
const Way kWays[] = {{"unnamed new file", 0}, {"named new file", 1}};

class FileReplaceTest : public ::testing::Test {
  protected:
    void TearDown() override { FileReplaceForceNamed(0); }
};

TEST_F(FileReplaceTest, ALinkPlantedAtTheNameBesideIsNeverFollowed) {
    const struct {
        const char* name;
        bool victimExists; // the link names an existing file, or one not yet made
    } cases[] = {
        {"link to another file", true},
        {"link to a file not yet made", false},
    };
    for (const Way& way : kWays) {
        for (const auto& c : cases) {
            FileReplaceForceNamed(way.named);
            TempDir dir;
            std::string target = dir.file("saved.plt");
            std::string victim = dir.file("victim");
            WriteFileText(target, "old");
            if (c.victimExists) WriteFileText(victim, "victim text");
            std::string planted = Beside(target, (long)getpid());
            ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
            EXPECT_EQ(FileWriteReplace(target.c_str(), "new", 3), -1) << way.name << ", " << c.name;
            struct stat st;
            if (c.victimExists) {
                EXPECT_EQ(ReadFileText(victim), "victim text") << way.name << ", " << c.name;
            } else {
                EXPECT_NE(lstat(victim.c_str(), &st), 0)
                    << way.name << ", " << c.name << ": created through the link";
            }
            EXPECT_EQ(ReadFileText(target), "old") << way.name << ", " << c.name;
            ASSERT_EQ(lstat(planted.c_str(), &st), 0) << way.name << ", " << c.name;
            EXPECT_TRUE(S_ISLNK(st.st_mode))
                << way.name << ", " << c.name << ": not ours to remove";
        }
    }
}

TEST_F(FileReplaceTest, AWriteProtectedTargetIsRefusedAndKept) {
    const struct {
        const char* name;
        mode_t mode;
        bool throughLink; // the saved path is a link to the protected file
        int result;
    } cases[] = {
        {"read-only for everyone", 0444, false, -1},
        {"read-only for its owner", 0400, false, -1},
        {"read-only, reached through a link", 0444, true, -1},
        {"writable by its owner", 0644, false, 0},
        {"writable by its owner only", 0600, false, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string real = dir.file("real.plt");
        std::string saved = c.throughLink ? dir.file("link.plt") : real;
        WriteFileText(real, "old");
        ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
        if (c.throughLink) {
            ASSERT_EQ(symlink("real.plt", saved.c_str()), 0);
        }
        std::vector<std::string> before = Entries(dir.path());
        EXPECT_EQ(FileWriteReplace(saved.c_str(), "new", 3), c.result) << c.name;
        EXPECT_EQ(ReadFileText(real), c.result == 0 ? "new" : "old") << c.name;
        EXPECT_EQ(Entries(dir.path()), before) << c.name << ": a file was left beside";
        struct stat st;
        ASSERT_EQ(stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
}

// Child exit codes.
enum { CHILD_FAILED = 10, CHILD_SAVED = 11 };

TEST_F(FileReplaceTest, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram) {
    const struct {
        const char* name;
        size_t length; // bytes saved under a limit of 100 bytes per file
        int exitCode;
    } cases[] = {
        {"a file larger than the limit", 4096, CHILD_FAILED},
        {"a file within the limit", 50, CHILD_SAVED},
    };
    for (const Way& way : kWays) {
        for (const auto& c : cases) {
            TempDir dir;
            std::string target = dir.file("Sorvane.ini");
            WriteFileText(target, "old");
            std::string data(c.length, 'x');
            fflush(nullptr);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Whatever SIGXFSZ does in this process is inherited from the test program.
                FileReplaceForceNamed(way.named);
                struct rlimit limit;
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 100;
                setrlimit(RLIMIT_FSIZE, &limit);
                int result = FileWriteReplace(target.c_str(), data.data(), data.size());
                _exit(result == 0 ? CHILD_SAVED : CHILD_FAILED);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_FALSE(WIFSIGNALED(status))
                << way.name << ", " << c.name << ": ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << way.name << ", " << c.name;
            EXPECT_EQ(ReadFileText(target), c.exitCode == CHILD_SAVED ? data : "old")
                << way.name << ", " << c.name;
            EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"Sorvane.ini"})
                << way.name << ", " << c.name;
        }
    }
}

void KillSelf(int) {
    raise(SIGKILL);
}

// A save killed half-way (here by SIGKILL at its first write past a file-size limit): with an
// unnamed new file nothing is left at all; a named one is removed by the next save of the file.
TEST_F(FileReplaceTest, AKilledSaveLeavesNothingBesideTheTarget) {
    for (const Way& way : kWays) {
        TempDir dir;
        std::string target = dir.file("layout.plt");
        WriteFileText(target, "old");
        std::string data(8192, 'x');
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FileReplaceForceNamed(way.named);
            struct sigaction kill = {};
            kill.sa_handler = KillSelf;
            sigemptyset(&kill.sa_mask);
            sigaction(SIGXFSZ, &kill, nullptr);
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &limit);
            FileWriteReplace(target.c_str(), data.data(), data.size());
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << way.name << ": the save was not killed half-way";
        EXPECT_EQ(ReadFileText(target), "old") << way.name;
        if (!way.named) {
            EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"layout.plt"}) << way.name;
        }
        FileReplaceForceNamed(way.named);
        ASSERT_EQ(FileWriteReplace(target.c_str(), "new", 3), 0) << way.name;
        EXPECT_EQ(ReadFileText(target), "new") << way.name;
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"layout.plt"})
            << way.name << ": the killed save's file is still there";
    }
}

// Only what a killed save left is removed: a regular file of this user with one link, named
// "<name>.<pid>.tmp" for a process that is gone, where the name is this very file's or one of
// its kind (the same extension) in its folder. A save of this file in this process leaves none
// of its own, so its own pid counts as gone for this file's name; another file's name with this
// pid may be a save of this process under way.
TEST_F(FileReplaceTest, LeftoversAreRemovedOnlyWhenTheyAreOurs) {
    struct Entry {
        std::string name;
        enum { REGULAR, LINK, DIRECTORY, HARD_LINKED, OTHER_OWNER } kind;
        bool removed;
    };
    for (const Way& way : kWays) {
        FileReplaceForceNamed(way.named);
        TempDir dir;
        std::string target = dir.file("t.plt");
        WriteFileText(target, "old");
        WriteFileText(dir.file("victim"), "victim text");
        std::string dead = std::to_string(DeadPid());
        std::vector<Entry> entries = {
            {"t.plt." + dead + ".tmp", Entry::REGULAR, true},
            {"t.plt." + std::to_string(getpid()) + ".tmp", Entry::REGULAR, true},
            {"t.plt.1.tmp", Entry::REGULAR, false}, // pid 1 is always alive
            {"t.plt." + std::to_string(getppid()) + ".tmp", Entry::REGULAR, false},
            {"other.plt." + dead + ".tmp", Entry::REGULAR, true}, // a killed save of another
            {"other.plt." + std::to_string(getpid()) + ".tmp", Entry::REGULAR, false},
            {"other.plt." + std::to_string(getppid()) + ".tmp", Entry::REGULAR, false},
            {"other.plt.1.tmp", Entry::REGULAR, false},
            {"notes.txt." + dead + ".tmp", Entry::REGULAR, false}, // not a file of this kind
            {"plt." + dead + ".tmp", Entry::REGULAR, false},
            {".plt." + dead + ".tmp", Entry::REGULAR, false},
            {"other.plt." + std::to_string(DeadPid()) + ".tmp", Entry::LINK, false},
            {"t.plt.0" + dead + ".tmp", Entry::REGULAR, false},
            {"t.plt." + dead + ".tmp.bak", Entry::REGULAR, false},
            {"t.plt." + std::to_string(DeadPid()) + ".tmp", Entry::LINK, false},
            {"t.plt." + std::to_string(DeadPid()) + ".tmp", Entry::DIRECTORY, false},
            {"t.plt." + std::to_string(DeadPid()) + ".tmp", Entry::HARD_LINKED, false},
        };
        if (geteuid() == 0)
            entries.push_back(
                {"t.plt." + std::to_string(DeadPid()) + ".tmp", Entry::OTHER_OWNER, false});
        for (const Entry& e : entries) {
            std::string path = dir.file(e.name);
            switch (e.kind) {
            case Entry::LINK:
                ASSERT_EQ(symlink("victim", path.c_str()), 0);
                break;
            case Entry::DIRECTORY:
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                break;
            case Entry::HARD_LINKED:
                WriteFileText(path, "left");
                ASSERT_EQ(link(path.c_str(), dir.file("second-name").c_str()), 0);
                break;
            case Entry::OTHER_OWNER:
                WriteFileText(path, "left");
                ASSERT_EQ(chown(path.c_str(), 4321, 4321), 0);
                break;
            default:
                WriteFileText(path, "left");
            }
        }
        ASSERT_EQ(FileWriteReplace(target.c_str(), "new", 3), 0) << way.name;
        EXPECT_EQ(ReadFileText(target), "new") << way.name;
        EXPECT_EQ(ReadFileText(dir.file("victim")), "victim text") << way.name;
        for (const Entry& e : entries) {
            struct stat st;
            EXPECT_EQ(lstat(dir.file(e.name).c_str(), &st) != 0, e.removed)
                << way.name << ", " << e.name << (e.removed ? ": kept" : ": removed");
        }
    }
}

// A save killed after its new file took its name and before the rename leaves that name beside
// the target. The program removes such leftovers when it starts, for the files it knows, without
// waiting for a save: of the file itself and of its kind in its folder, never a live process's
// and never a file that is not ours.
TEST(FileLeftovers, AreRemovedWithoutASave) {
    TempDir dir;
    std::string target = dir.file("layout.plt");
    WriteFileText(target, "old");
    struct Left {
        std::string name;
        bool removed; // by FileRemoveLeftovers(target)
    };
    // What a save killed between the link and the rename leaves: the whole new file, named for
    // its process, which is gone.
    auto killed = [](const char* base) {
        return std::string(base) + "." + std::to_string(DeadPid()) + ".tmp";
    };
    const std::string self = std::to_string((long)getpid());
    const std::string parent = std::to_string((long)getppid());
    const std::string settings = killed("Sorvane.ini");
    const std::vector<Left> left = {
        {killed("layout.plt"), true},
        {killed("other.plt"), true},
        {settings, false}, // another kind of file: its own call removes it
        {"layout.plt." + parent + ".tmp", false},
        {"layout.plt.1.tmp", false},
        {"other.plt." + self + ".tmp", false},
        {"layout.plt.tmp", false},
        {"layout.plt." + std::to_string(DeadPid()) + ".bak", false},
    };
    for (const Left& l : left)
        WriteFileText(dir.file(l.name), "[ENV]\nVER = 100\n");

    FileRemoveLeftovers(target.c_str());
    for (const Left& l : left) {
        struct stat st;
        EXPECT_EQ(lstat(dir.file(l.name).c_str(), &st) != 0, l.removed)
            << l.name << (l.removed ? ": kept" : ": removed");
    }
    EXPECT_EQ(ReadFileText(target), "old");
    FileRemoveLeftovers(dir.file("Sorvane.ini").c_str());
    struct stat st;
    EXPECT_NE(lstat(dir.file(settings).c_str(), &st), 0) << settings << ": kept";
    FileRemoveLeftovers(nullptr); // nothing to do
    FileRemoveLeftovers(dir.file("missing/layout.plt").c_str());
}

// The move of an older settings file: the copy arrives byte for byte, and nothing already at
// the target, nor the source, is ever touched.
TEST(FileCopyNew, CopiesWholeAndNeverReplaces) {
    TempDir dir;
    std::string bytes = "[WUPINFO]\r\nINST = 3\n";
    bytes += std::string(1, '\0') + std::string(20000, 'x') + "\xff\xfe";
    const std::string from = dir.file("old.ini");
    WriteFileText(from, bytes);
    const struct {
        const char* name;
        std::string to;
        const char* already; // at the target before; null: nothing
        int result;
    } cases[] = {
        {"a new file", dir.file("new.ini"), nullptr, 0},
        {"a file there", dir.file("there.ini"), "[WUPINFO]\nINST = 7\n", -1},
        {"no folder for it", dir.file("missing/new.ini"), nullptr, -1},
    };
    for (const auto& c : cases) {
        if (c.already) WriteFileText(c.to, c.already);
        EXPECT_EQ(FileCopyNew(from.c_str(), c.to.c_str()), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(ReadFileText(c.to), bytes) << c.name;
        } else if (c.already) {
            EXPECT_EQ(ReadFileText(c.to), c.already) << c.name;
        } else {
            EXPECT_NE(access(c.to.c_str(), F_OK), 0) << c.name;
        }
        EXPECT_EQ(ReadFileText(from), bytes) << c.name << ": the source stays";
    }
    EXPECT_EQ(FileCopyNew(dir.file("none.ini").c_str(), dir.file("b.ini").c_str()), -1);
    EXPECT_EQ(FileCopyNew(dir.path().c_str(), dir.file("c.ini").c_str()), -1) << "a folder";
    EXPECT_EQ(FileCopyNew(nullptr, dir.file("d.ini").c_str()), -1);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"new.ini", "old.ini", "there.ini"}));
    EXPECT_EQ(FileRemove(dir.file("new.ini").c_str()), 0);
    EXPECT_EQ(FileRemove(dir.file("new.ini").c_str()), -1);
    EXPECT_EQ(FileRemove(dir.path().c_str()), -1) << "never a folder";
}

} // namespace
