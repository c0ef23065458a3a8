// A second process of the real program hands its layout file to this one over the instance
// socket of the Qt layer: the file arrives in the open start menu's file field, made absolute
// against the folder the second process was started in, and the second process ends with 0.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "platform/dialog.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/test_hooks.h"
#include "qt_flow_environment.h"
#include "system/system_state.h"

namespace {

constexpr int32_t kGuitarSample = 8;

int Take(const char* path, void*) {
    return MainWindowTakeFile(path);
}

// Runs program with one argument in folder while this process's events run (the socket is
// served by them); its exit code, or -1 when it did not end within 20 s.
int RunAlongside(const std::string& program, const std::string& argument,
                 const std::string& folder) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), argument.c_str(), (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 2000; i++) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        QCoreApplication::processEvents();
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

TEST(QtHandOver, ASecondProcessPutsItsFileIntoTheOpenStartMenu) {
#ifndef SORVANE_PROGRAM
    GTEST_SKIP() << "built without the program";
#else
    FlowHarness h;
    TempDir run; // mode 0700, this user's: the runtime folder of both processes
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    std::string keptRuntime = oldRuntime ? oldRuntime : "";
    setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
    char lock[4096], socket[4096];
    ASSERT_EQ(PathInstanceLockFile(lock, sizeof lock), 0);
    ASSERT_EQ(PathInstanceSocketFile(socket, sizeof socket), 0);
    ASSERT_EQ(PathLockInstance(lock), 0);
    ASSERT_EQ(InstanceListen(socket, Take, nullptr), 0);

    int code = -2;
    int32_t position = -1;
    std::string field;
    h.dialogSteps = {ChoosePlayMode(kGuitarSample),
                     [&](Window dialog, int32_t) {
                         code = RunAlongside(SORVANE_PROGRAM, "given.plt", h.dir.path());
                         for (int i = 0; i < 20; i++)
                             QCoreApplication::processEvents();
                         position = ComboGetSelection(dialog, IDC_PLAY_MODE);
                         char text[LAYOUT_PATH_SIZE] = "";
                         DialogGetItemText(dialog, IDC_FILE_PATH, text, sizeof text);
                         field = text;
                     },
                     Click(ID_CANCEL)};
    ASSERT_NE(h.Start(), nullptr);
    Settle(h);
    InstanceStopListening();
    PathUnlockInstance();
    if (oldRuntime)
        setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");

    EXPECT_EQ(code, 0) << "the second process's exit code";
    EXPECT_EQ(field, h.dir.file("given.plt"));
    EXPECT_EQ(position, 0) << "the user-layout play mode";
    EXPECT_NE(access(socket, F_OK), 0) << "the socket goes when listening stops";
#endif
}

// Another process sends bytes on the socket as a later start would (or any bytes at all) and
// waits for the answer while this process's events run: 1 when it was answered 'y', 0 when not,
// -1 when the process failed.
int SendFromAnotherProcess(const std::string& socketPath, const std::string& bytes) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        if (fd < 0 || connect(fd, (sockaddr*)&address, sizeof address) != 0) _exit(3);
        if (write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) _exit(3);
        shutdown(fd, SHUT_WR);
        char answer = 0;
        _exit(read(fd, &answer, 1) == 1 && answer == 'y' ? 1 : 0);
    }
    for (int i = 0; i < 2000; i++) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return code == 0 || code == 1 ? code : -1;
        }
        QCoreApplication::processEvents();
        usleep(5000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

std::string Request(const std::string& path) {
    std::string bytes = "SRV1";
    for (int i = 0; i < 4; i++)
        bytes += (char)((path.size() >> (8 * i)) & 0xFF);
    return bytes + path;
}

struct Calls {
    std::vector<std::string> paths;
    int busy = 0; // the handler's answer: 1 while modal work runs
};

int Record(const char* path, void* context) {
    auto* calls = static_cast<Calls*>(context);
    calls->paths.push_back(path);
    return calls->busy;
}

// Lets the events run for ms milliseconds.
void RunEvents(int ms) {
    for (int i = 0; i < ms / 5; i++) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
}

std::string Joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& p : paths)
        text += "[" + p + "]";
    return text;
}

// A file the program cannot take yet is asked again until it is done with; a start without a
// file meanwhile does not push it out, a newer file does; bytes that are no request are dropped
// unanswered.
TEST(QtHandOver, AWaitingFileIsAskedAgainAndOnlyANewerFileReplacesIt) {
    TempDir run;
    const std::string socketPath = run.file("sorvane-test.socket");
    // What a crashed instance left: a plain file at the name.
    WriteFileText(socketPath, "");
    Calls calls;
    ASSERT_EQ(InstanceListen(socketPath.c_str(), Record, &calls), 0);

    calls.busy = 1;
    EXPECT_EQ(SendFromAnotherProcess(socketPath, Request("/music/a.plt")), 1);
    RunEvents(100);
    ASSERT_FALSE(calls.paths.empty());
    EXPECT_EQ(calls.paths.back(), "/music/a.plt");
    EXPECT_EQ(SendFromAnotherProcess(socketPath, Request("")), 1) << "only to the front";
    RunEvents(700); // the retry comes every 250 ms
    EXPECT_EQ(calls.paths.back(), "/music/a.plt") << Joined(calls.paths);
    size_t asked = calls.paths.size();
    EXPECT_GE(asked, 3u) << "asked again while busy: " << Joined(calls.paths);
    calls.busy = 0;
    RunEvents(400);
    EXPECT_EQ(calls.paths.back(), "/music/a.plt");
    size_t done = calls.paths.size();
    EXPECT_GT(done, asked);
    RunEvents(400);
    EXPECT_EQ(calls.paths.size(), done) << "done with: not asked again " << Joined(calls.paths);

    calls.busy = 1;
    EXPECT_EQ(SendFromAnotherProcess(socketPath, Request("/music/c.plt")), 1);
    EXPECT_EQ(SendFromAnotherProcess(socketPath, Request("/music/d.plt")), 1);
    RunEvents(100);
    calls.busy = 0;
    RunEvents(400);
    EXPECT_EQ(calls.paths.back(), "/music/d.plt") << Joined(calls.paths);

    done = calls.paths.size();
    EXPECT_EQ(SendFromAnotherProcess(socketPath, "GET / HTTP/1.0\r\n\r\n"), 0);
    EXPECT_EQ(SendFromAnotherProcess(socketPath, "SRV1\xff\xff\xff\x7f"), 0) << "too long";
    RunEvents(100);
    EXPECT_EQ(calls.paths.size(), done) << Joined(calls.paths);
    InstanceStopListening();
    EXPECT_NE(access(socketPath.c_str(), F_OK), 0);
}

} // namespace
