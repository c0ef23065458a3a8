// A dialog that cannot run leaves nothing behind: DialogRun gives -1, the layer is told to
// remove what it made, the owner takes input again, and (under the sanitizers) nothing leaks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/window.h"
#include "platform/window_backend.h"

namespace {
const int32_t kTemplate = 9101;
const DialogControl kControls[] = {
    {10, CONTROL_EDIT, "", 0, 0, 30, 12, 0, 0},
    {11, CONTROL_UPDOWN, "", 30, 0, 8, 12, 0, 10},
    {ID_CANCEL, CONTROL_BUTTON, "cancel", 0, 20, 30, 14, 0, 0},
};
const DialogTemplate kDialog = {kTemplate, "failing", 60, 40, "", 9, kControls, 3};

std::vector<uint32_t> dialogSaw;
std::vector<Window> destroyed;
bool ownerGotKey = false;

// Records each message and never ends the dialog, so the -1 cannot come from here.
LResult Proc(Window, uint32_t message, WParam, LParam) {
    dialogSaw.push_back(message);
    return 0;
}
LResult OwnerProc(Window, uint32_t message, WParam, LParam) {
    if (message == WM_KEYDOWN) ownerGotKey = true;
    return 0;
}
// Stands for a layer that fails to build the widgets, which must stop the dialog before
// WM_INITDIALOG.
int FailCreate(Window, const DialogTemplate*, Window) {
    return -1;
}
void NoteDestroy(Window dialog) {
    destroyed.push_back(dialog);
}

TEST(DialogFailure, ADialogThatCannotRunLeavesNothingBehind) {
    DialogRegisterTemplate(&kDialog);
    const DialogBackend failing = {FailCreate, nullptr, nullptr, NoteDestroy, nullptr};
    struct Case {
        const char* name;
        const DialogBackend* backend;
        // Whether WM_INITDIALOG is expected. Without a backend the dialog gets that far and fails
        // only afterwards, as no responder is set to answer it.
        bool initialised;
    } cases[] = {
        {"the layer cannot make the widgets", &failing, false},
        {"nobody can answer", nullptr, true},
    };
    for (const Case& c : cases) {
        Window owner = WindowCreateMain(OwnerProc, "owner");
        ASSERT_NE(owner, nullptr) << c.name;
        dialogSaw.clear();
        destroyed.clear();
        DialogSetBackend(c.backend);
        EXPECT_EQ(DialogRun(kTemplate, owner, Proc, 0), -1) << c.name;
        // Detached before the checks, so the owner is tested without the failing layer.
        DialogSetBackend(nullptr);
        bool init = false;
        for (uint32_t m : dialogSaw)
            init |= m == WM_INITDIALOG;
        EXPECT_EQ(init, c.initialised) << c.name;
        // Destroy is expected once even though create failed, so a layer can clear away a
        // half-made dialog.
        EXPECT_EQ(destroyed.size(), c.backend ? 1u : 0u) << c.name << ": the widgets are removed";
        ownerGotKey = false;
        // The key is sent after DialogRun has returned; it reaches OwnerProc only if the owner is
        // taking input again.
        WindowNoteKey(owner, WM_KEYDOWN, VK_SPACE);
        EXPECT_TRUE(ownerGotKey) << c.name << ": the owner takes input again";
        WindowDestroy(owner);
    }
}
} // namespace
