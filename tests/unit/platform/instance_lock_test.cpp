#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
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

} // namespace
