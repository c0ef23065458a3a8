#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/test_hooks.h"
#include "support/test_support.h"

namespace {

// Keeps an environment variable for the test and puts the old value back after it.
class EnvGuard {
  public:
    explicit EnvGuard(const char* name) : name_(name) {
        const char* v = std::getenv(name);
        had_ = v != nullptr;
        if (had_) old_ = v;
    }
    ~EnvGuard() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(InstanceLock, ASecondTakerIsToldAndTheFirstKeepsTheLock) {
    TempDir dir;
    std::string path = dir.file("sorvane.lock");
    ASSERT_EQ(PathLockInstance(path.c_str()), 0);
    // Another process trying the same file: the lock is held.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(PathLockInstance(path.c_str()) == 1 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    PathUnlockInstance();
    EXPECT_EQ(PathLockInstance(path.c_str()), 0); // free again once dropped
    PathUnlockInstance();
}

TEST(InstanceLock, ALockOfAProcessThatDiedDoesNotBlock) {
    TempDir dir;
    std::string path = dir.file("sorvane.lock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = PathLockInstance(path.c_str()) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        pause(); // holds the lock until killed
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(PathLockInstance(path.c_str()), 1);
    kill(child, SIGKILL); // a crash: nobody removes the file
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(PathLockInstance(path.c_str()), 0);
    PathUnlockInstance();
}

TEST(InstanceLock, AFileThatCannotBeMadeIsAnError) {
    TempDir dir;
    EXPECT_EQ(PathLockInstance(dir.file("missing/sorvane.lock").c_str()), -1);
    EXPECT_EQ(PathLockInstance(nullptr), -1);
    EXPECT_EQ(PathLockInstance(""), -1);
}

TEST(InstanceLock, TheLockFileIsPerRuntimeFolderAndDisplay) {
    EnvGuard runtime("XDG_RUNTIME_DIR"), wayland("WAYLAND_DISPLAY"), x("DISPLAY");
    TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":1.0", 1);
    char path[4096];
    ASSERT_EQ(PathInstanceLockFile(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), dir.file("sorvane-_1.0.lock"));
    setenv("WAYLAND_DISPLAY", "wayland-0", 1); // the compositor's socket wins over Xwayland's
    ASSERT_EQ(PathInstanceLockFile(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), dir.file("sorvane-wayland-0.lock"));
    char tiny[8];
    EXPECT_EQ(PathInstanceLockFile(tiny, sizeof tiny), -1);

    // Without a runtime folder: a private folder per user in /tmp.
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(PathInstanceLockFile(path, sizeof path), 0);
    std::string expected = "/tmp/sorvane-" + std::to_string((unsigned long)getuid());
    EXPECT_EQ(std::string(path), expected + "/sorvane-wayland-0.lock");
    struct stat st;
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0022, 0u); // nobody else may put a lock file there
}

// The runtime folder holds the lock and the socket: a folder another user can make or enter
// must never be used, or that user holds the lock and every start says "already running".
// Tests run as root and hand folders to another user with chown.
const uid_t kOtherUser = 65534;

class RuntimeFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PathOverrideTempFolder(dir_.file("tmp").c_str());
        ASSERT_EQ(mkdir(dir_.file("tmp").c_str(), 01777), 0);
        setenv("XDG_CACHE_HOME", dir_.file("cache").c_str(), 1);
        setenv("DISPLAY", ":7", 1);
        unsetenv("WAYLAND_DISPLAY");
        private_ = dir_.file("tmp/sorvane-" + std::to_string((unsigned long)getuid()));
    }
    void TearDown() override { PathOverrideTempFolder(nullptr); }
    std::string Runtime() {
        char path[4096];
        if (PathRuntimeDirectory(path, sizeof path) != 0) return "(none)";
        return path;
    }
    // "" when the folder is a folder of this user with mode 0700, else what is wrong.
    static std::string Private(const std::string& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return "missing";
        if (!S_ISDIR(st.st_mode)) return "no folder";
        if (st.st_uid != getuid()) return "owner " + std::to_string(st.st_uid);
        if ((st.st_mode & 07777) != 0700) return "mode " + std::to_string(st.st_mode & 07777);
        return "";
    }
    EnvGuard runtime_{"XDG_RUNTIME_DIR"}, cache_{"XDG_CACHE_HOME"}, x_{"DISPLAY"},
        wayland_{"WAYLAND_DISPLAY"};
    TempDir dir_;
    std::string private_;
};

TEST_F(RuntimeFolderTest, ARuntimeFolderIsUsedOnlyWhenItIsTheUsersOwnWithMode0700) {
    enum Kind { OWN, FILE_THERE, LINK, MISSING };
    const struct {
        const char* name;
        Kind kind;
        mode_t mode;
        uid_t owner;
        bool used;
    } cases[] = {
        {"the user's own, 0700", OWN, 0700, getuid(), true},
        {"the user's own, 0755", OWN, 0755, getuid(), false},
        {"the user's own, 0777", OWN, 0777, getuid(), false},
        {"another user's, 0700", OWN, 0700, kOtherUser, false},
        {"another user's, 01777", OWN, 01777, kOtherUser, false},
        {"a link to a folder of the user's own", LINK, 0700, getuid(), false},
        {"a file", FILE_THERE, 0600, getuid(), false},
        {"missing", MISSING, 0, getuid(), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string folder = dir_.file("run" + std::to_string(n++));
        if (c.kind == OWN || c.kind == LINK) {
            std::string made = c.kind == LINK ? folder + ".target" : folder;
            ASSERT_EQ(mkdir(made.c_str(), 0700), 0) << c.name;
            ASSERT_EQ(chmod(made.c_str(), c.mode), 0) << c.name;
            ASSERT_EQ(chown(made.c_str(), c.owner, (gid_t)-1), 0) << c.name;
            if (c.kind == LINK) {
                ASSERT_EQ(symlink(made.c_str(), folder.c_str()), 0) << c.name;
            }
        } else if (c.kind == FILE_THERE) {
            WriteFileText(folder, "");
        }
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        std::string got = Runtime();
        EXPECT_EQ(got, c.used ? folder : private_) << c.name;
        EXPECT_EQ(Private(got), "") << c.name << ": " << got;
        char lock[4096];
        ASSERT_EQ(PathInstanceLockFile(lock, sizeof lock), 0) << c.name;
        EXPECT_EQ(std::string(lock), got + "/sorvane-_7.lock") << c.name;
        char socket[4096];
        ASSERT_EQ(PathInstanceSocketFile(socket, sizeof socket), 0) << c.name;
        EXPECT_EQ(std::string(socket), got + "/sorvane-_7.socket") << c.name;
    }
    // Relative: not a folder the session made.
    setenv("XDG_RUNTIME_DIR", "run0", 1);
    EXPECT_EQ(Runtime(), private_);
}

// Without a runtime folder: the private folder in /tmp, made with mode 0700 or set to it when the
// user made it with another; one that another user made first, or a link there, is never used
// (the lock held in it by that user does not keep this user from starting), and the user's
// cache folder takes its place.
TEST_F(RuntimeFolderTest, APrivateFolderAnotherUserMadeFirstIsNeverUsed) {
    unsetenv("XDG_RUNTIME_DIR");
    std::string fallback = dir_.file("cache/sorvane-runtime");
    enum Kind { NONE, OWN, LINK };
    const struct {
        const char* name;
        Kind kind;
        mode_t mode;
        uid_t owner;
        bool cache;
    } cases[] = {
        {"no folder yet", NONE, 0, getuid(), false},
        {"the user's own, 0755", OWN, 0755, getuid(), false},
        {"another user's, 0700", OWN, 0700, kOtherUser, true},
        {"another user's, 0777", OWN, 0777, kOtherUser, true},
        {"a link to another user's folder", LINK, 0777, kOtherUser, true},
        {"a link to a folder of the user's own", LINK, 0700, getuid(), true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(private_);
        std::filesystem::remove_all(private_ + ".target");
        std::filesystem::remove_all(dir_.file("cache"));
        if (c.kind != NONE) {
            std::string made = c.kind == LINK ? private_ + ".target" : private_;
            ASSERT_EQ(mkdir(made.c_str(), 0700), 0) << c.name;
            ASSERT_EQ(chmod(made.c_str(), c.mode), 0) << c.name;
            ASSERT_EQ(chown(made.c_str(), c.owner, (gid_t)-1), 0) << c.name;
            if (c.kind == LINK) {
                ASSERT_EQ(symlink(made.c_str(), private_.c_str()), 0) << c.name;
            }
        }
        // The other user's process holds the lock it made there.
        pid_t holder = -1;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        if (c.owner == kOtherUser) {
            holder = fork();
            ASSERT_GE(holder, 0);
            if (holder == 0) {
                std::string lock = private_ + "/sorvane-_7.lock";
                char y = PathLockInstance(lock.c_str()) == 0 ? 'y' : 'n';
                if (write(ready[1], &y, 1) != 1) _exit(2);
                pause();
                _exit(0);
            }
            char y = 0;
            ASSERT_EQ(read(ready[0], &y, 1), 1);
            EXPECT_EQ(y, 'y') << c.name;
        }
        close(ready[0]);
        close(ready[1]);

        std::string got = Runtime();
        EXPECT_EQ(got, c.cache ? fallback : private_) << c.name;
        EXPECT_EQ(Private(got), "") << c.name << ": " << got;
        EXPECT_EQ(Runtime(), got) << c.name << ": a second start finds the same folder";
        char lock[4096];
        ASSERT_EQ(PathInstanceLockFile(lock, sizeof lock), 0) << c.name;
        EXPECT_EQ(PathLockInstance(lock), 0) << c.name << ": " << lock;
        PathUnlockInstance();
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        if (c.owner == kOtherUser) {
            struct stat st;
            ASSERT_EQ(stat(private_.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name << ": another's folder left alone";
        }
    }
}

TEST_F(RuntimeFolderTest, NoPrivateFolderAnywhereMeansNoLock) {
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(mkdir(private_.c_str(), 0700), 0);
    ASSERT_EQ(chown(private_.c_str(), kOtherUser, (gid_t)-1), 0);
    ASSERT_EQ(mkdir(dir_.file("cache").c_str(), 0700), 0);
    std::string cache = dir_.file("cache/sorvane-runtime");
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(chown(cache.c_str(), kOtherUser, (gid_t)-1), 0);
    EXPECT_EQ(Runtime(), "(none)");
    char lock[4096];
    EXPECT_EQ(PathInstanceLockFile(lock, sizeof lock), -1);
    EXPECT_STREQ(lock, "");
}

} // namespace
