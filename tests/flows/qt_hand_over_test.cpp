// A second process of the real program hands its layout file to this one over the instance
// socket of the Qt layer: the file arrives in the open start menu's file field, made absolute
// against the folder the second process was started in, and the second process ends with 0.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace
