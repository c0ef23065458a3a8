// The count of modal work: every modal of the platform (message box, popup menu, file dialog,
// colour chooser, template dialog) counts while its answer runs, a ModalScope counts however it
// is left, the count nests, and the listener hears only its leaving 0 and its coming back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/colour_dialog.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/menu.h"
#include "platform/prompt.h"
#include "platform/test_hooks.h"
#include "platform/window_system/modal_route.h"

namespace {

// DialogRegisterTemplate files the template under this number in SetUp, and the last row of
// Modals() runs it by the same number, so both must go through this constant.
const int32_t kTemplate = 9301;
const DialogControl kControls[] = {{ID_CANCEL, CONTROL_BUTTON, "cancel", 0, 0, 30, 14, 0, 0}};
const DialogTemplate kDialog = {kTemplate, "modal", 40, 20, "", 9, kControls, 1};

// What the listener heard, as "busy" and "idle".
std::vector<std::string> heard;
// The context is the fixture's calls member, so one listener serves both records: heard keeps the
// order of the changes and calls their number.
void Listen(int busy, void* context) {
    heard.push_back(busy ? "busy" : "idle");
    *static_cast<int*>(context) += 1;
}
// The count while the last answer ran.
int32_t depthInside = -1;

// Returns 1 for WM_INITDIALOG and 0 for the rest, so no other message is claimed as handled here.
LResult DialogProc(Window, uint32_t message, WParam, LParam) {
    return message == WM_INITDIALOG;
}

class ModalCount : public ::testing::Test {
  protected:
    void SetUp() override {
        DialogRegisterTemplate(&kDialog);
        heard.clear();
        // No depth can be -1, so a responder that never ran shows up as a mismatch instead of
        // passing on an earlier value.
        depthInside = -1;
        ModalSetListener(Listen, &calls);
    }
    // The listener holds a pointer to calls, which dies with the fixture, and a responder left
    // behind would go on answering in later tests. AModalNobodyAnswersCountsNothing relies on
    // finding none installed.
    void TearDown() override {
        ModalSetListener(nullptr, nullptr);
        PromptSetResponder(nullptr, nullptr);
        MenuSetResponder(nullptr, nullptr);
        FileDialogSetResponder(nullptr, nullptr);
        ColourDialogSetResponder(nullptr, nullptr);
        DialogSetResponder(nullptr, nullptr);
    }
    int calls = 0;
};

// Each modal of the platform, answered by a responder that reads the count.
struct Modal {
    const char* name;
    std::function<void()> install; // the responder
    std::function<void()> run;     // asks once
};

// Installing and asking are separate steps so that a test can look at the count between them. The
// responders capture nothing and get a null context; they report through the global depthInside.
std::vector<Modal> Modals() {
    return {
        {"message box",
         [] {
             PromptSetResponder(
                 [](const PromptRequest*, void*) {
                     depthInside = ModalDepth();
                     // The cast fixes the return type deduced for the lambda as int, whatever type
                     // the constant has.
                     return (int)ANSWER_OK;
                 },
                 nullptr);
         },
         [] { PromptWarn(nullptr, "text", "caption"); }},
        {"popup menu",
         [] {
             MenuSetResponder(
                 [](const MenuTrackRequest*, void*) {
                     depthInside = ModalDepth();
                     return (int32_t)0;
                 },
                 nullptr);
         },
         [] {
             Menu menu = MenuCreate();
             MenuAppend(menu, 1, "item", MENU_ENABLED);
             MenuTrack(menu, nullptr, 0, 0, 0);
             MenuDestroy(menu);
         }},
        {"file dialog",
         [] {
             FileDialogSetResponder(
                 [](const FileDialogRequest*, char*, size_t, void*) {
                     depthInside = ModalDepth();
                     return -1;
                 },
                 nullptr);
         },
         [] {
             FileDialogRequest request{nullptr, FILE_DIALOG_OPEN, "t", "d", "*.x", "x"};
             char path[64];
             FileDialogShow(&request, path, sizeof path);
         }},
        {"colour chooser",
         [] {
             ColourDialogSetResponder(
                 [](const ColourDialogRequest*, uint32_t*, void*) {
                     depthInside = ModalDepth();
                     return -1;
                 },
                 nullptr);
         },
         [] {
             uint32_t colour = 0, custom[16] = {};
             ColourDialogShow(nullptr, &colour, custom, 0);
         }},
        {"template dialog",
         [] {
             DialogSetResponder(
                 [](Window, int32_t, int, void*) {
                     depthInside = ModalDepth();
                     return -1;
                 },
                 nullptr);
         },
         [] { DialogRun(kTemplate, nullptr, DialogProc, 0); }},
    };
}

TEST_F(ModalCount, EveryModalCountsWhileItsAnswerRuns) {
    for (const Modal& m : Modals()) {
        // The fixture is set up once for the whole loop, so each row must forget what the row
        // before it left; otherwise the second modal would find four entries in heard.
        heard.clear();
        depthInside = -1;
        m.install();
        // A count leaked by an earlier modal would spoil the rows after it, so this stops the test
        // instead of going on.
        ASSERT_EQ(ModalDepth(), 0) << m.name;
        m.run();
        EXPECT_EQ(depthInside, 1) << m.name << ": counted while it was answered";
        EXPECT_EQ(ModalDepth(), 0) << m.name << ": and no more once answered";
        EXPECT_EQ(heard, (std::vector<std::string>{"busy", "idle"})) << m.name;
    }
}

// The depth runs 0, 1, 2, 1, 2, 1, 0 in each round. Only the first and the last step touch 0,
// hence one "busy" and one "idle" although two modals ran inside.
TEST_F(ModalCount, ModalsInsideAScopeNestAndTheListenerHearsOnlyTheOutermost) {
    for (const Modal& m : Modals()) {
        heard.clear();
        m.install();
        {
            ModalScope work;
            EXPECT_EQ(ModalDepth(), 1) << m.name;
            m.run();
            EXPECT_EQ(depthInside, 2) << m.name << ": nested in the scope";
            m.run();
            EXPECT_EQ(ModalDepth(), 1) << m.name << ": the scope still runs";
        }
        EXPECT_EQ(ModalDepth(), 0) << m.name;
        EXPECT_EQ(heard, (std::vector<std::string>{"busy", "idle"})) << m.name;
    }
}

TEST_F(ModalCount, AScopeLeftEarlyEndsItsCountAndAStrayEndIsIgnored) {
    // Both ways out of the function pass the destructor of work, which is what takes the count
    // back.
    auto leaveEarly = [](bool early) {
        ModalScope work;
        if (early) return 1;
        return 0;
    };
    EXPECT_EQ(leaveEarly(true), 1);
    EXPECT_EQ(ModalDepth(), 0) << "an early return ends the scope's count";
    leaveEarly(false);
    EXPECT_EQ(ModalDepth(), 0);
    ModalEnd();
    EXPECT_EQ(ModalDepth(), 0) << "an end without a begin leaves the count at 0";
    // Had the stray end taken the count to -1, this begin would only bring it back to 0 and the
    // check for 1 would fail.
    ModalBegin();
    EXPECT_EQ(ModalDepth(), 1) << "and does not swallow the next begin";
    ModalEnd();
    // Three pairs: one for each call of leaveEarly and one for the explicit begin and end. The
    // stray end adds nothing, as the count did not leave 0.
    EXPECT_EQ(heard, (std::vector<std::string>{"busy", "idle", "busy", "idle", "busy", "idle"}));
    EXPECT_EQ(calls, 6);
}

TEST_F(ModalCount, AModalNobodyAnswersCountsNothing) {
    PromptWarn(nullptr, "text", "caption");
    Menu menu = MenuCreate();
    MenuAppend(menu, 1, "item", MENU_ENABLED);
    EXPECT_EQ(MenuTrack(menu, nullptr, 0, 0, 0), -1);
    MenuDestroy(menu);
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(heard.empty()) << heard.front();
}

} // namespace
