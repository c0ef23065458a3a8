/*
 * Drives the whole program in-process for flow tests: it resets the program's global state,
 * installs four responders, and feeds window messages to the main window. Input is sent
 * synchronously and then pumped, so posted work and paints are done before a test looks at
 * results. While the program runs, each responder records what it was asked and then takes its
 * answer from the front of a script queue. Scripts must therefore be filled before the Pump or
 * input that uses them, and Start must come before any input. Since the state is process-wide,
 * harnesses can follow one another but not overlap.
 */
#include "app/flow_harness.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "app/app_settings.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "midi/recorder.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/menu.h"
#include "platform/paths.h"
#include "platform/pen.h"
#include "platform/test_hooks.h"
#include "play/play_mode.h"
#include "play/timer_slots.h"
#include "support/capture_device.h"
#include "system/messages.h"
#include "system/system_state.h"
#include "util/common_dialogs.h"

// With duplicate ids the first item wins. The pointer goes into items, so it holds only until that
// vector changes.
const MenuItemSnapshot* MenuSnapshot::Find(int32_t id) const {
    for (const MenuItemSnapshot& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

FlowHarness::FlowHarness() {
    SystemStateReset();
    AppSettingsReset();
    PaletResetAll();
    MainWindowReset();
    PlayModeReset();
    StartMenuReset();
    CommonDialogsReset();
    RecorderDiscard();
    ResetTimerSlots();
    ScreenSetSize(1024, 768);
    PenSetDevicePresent(0);
    PathOverrideExecutable(dir.file("sorvane").c_str());
    // The settings of the run stay in the test's folder, never in the user's own.
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    // mkdir makes one level at a time, so the parent has to come first.
    mkdir(dir.file("config").c_str(), 0700);
    mkdir(dir.file("config/sorvane").c_str(), 0700);
    captureDevice = CaptureInstall("Capture");
    // The responders keep this object's address as their context, so the harness must stay in
    // place until the destructor clears them.
    PromptSetResponder(&FlowHarness::AnswerPrompt, this);
    DialogSetResponder(&FlowHarness::AnswerDialog, this);
    MenuSetResponder(&FlowHarness::AnswerMenu, this);
    FileDialogSetResponder(&FlowHarness::AnswerFile, this);
}

FlowHarness::~FlowHarness() {
    // A test may end inside a mode: leave it as quitting would, so its pictures are freed.
    if (window != nullptr && MainWindowMode() != MODE_START_MENU && !MainWindowDestroyed())
        WindowSend(window, UM_CLEAR_MODE, 0, 0);
    if (window != nullptr) WindowDestroy(window);
    // Messages still queued are delivered before the resets below, so none reaches the next
    // harness.
    while (WindowDispatchPosted() > 0) {
    }
    CancelAllTimers();
    PlayModeReset();
    MainWindowReset();
    RecorderDiscard();
    PaletResetAll();
    PromptSetResponder(nullptr, nullptr);
    DialogSetResponder(nullptr, nullptr);
    MenuSetResponder(nullptr, nullptr);
    FileDialogSetResponder(nullptr, nullptr);
    PathOverrideExecutable(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    CaptureUninstall();
    SystemStateReset();
}

Window FlowHarness::Start() {
    window = MainWindowCreate();
    return window;
}

void FlowHarness::Pump() {
    // A message can cause a paint and a paint can post a message, so both repeat until a round
    // does nothing. The bound ends a run that keeps posting, without reporting it.
    for (int round = 0; round < 1000; round++) {
        int ran = WindowDispatchPosted();
        // Checked anew each round, because a message just dispatched may have destroyed the
        // window.
        if (window != nullptr && !MainWindowDestroyed()) ran += WindowUpdate(window);
        if (ran == 0) return;
    }
}

void FlowHarness::LeftDown(int32_t x, int32_t y) {
    WindowSend(window, WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(x, y));
    Pump();
}
void FlowHarness::LeftUp(int32_t x, int32_t y) {
    // The flags name the buttons still held, hence 0 on release.
    WindowSend(window, WM_LBUTTONUP, 0, MakePointParam(x, y));
    Pump();
}
void FlowHarness::MoveHeld(int32_t x, int32_t y) {
    WindowSend(window, WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(x, y));
    Pump();
}
void FlowHarness::RightClick(int32_t x, int32_t y) {
    // Press and release are both sent before the single Pump, so work posted by the press runs
    // after the release.
    WindowSend(window, WM_RBUTTONDOWN, MK_RBUTTON, MakePointParam(x, y));
    WindowSend(window, WM_RBUTTONUP, 0, MakePointParam(x, y));
    Pump();
}
void FlowHarness::Key(uint32_t key) {
    WindowSend(window, WM_KEYDOWN, key, 0);
    WindowSend(window, WM_KEYUP, key, 0);
    Pump();
}

int FlowHarness::AnswerPrompt(const PromptRequest* r, void* context) {
    auto* self = static_cast<FlowHarness*>(context);
    self->prompts.push_back(
        AskedPrompt{r->text, r->caption, r->buttons, r->icon, r->defaultButton});
    if (!self->promptAnswers.empty()) {
        int answer = self->promptAnswers.front();
        self->promptAnswers.pop_front();
        return answer;
    }
    return r->buttons == PROMPT_YES_NO || r->buttons == PROMPT_YES_NO_CANCEL ? ANSWER_YES
                                                                             : ANSWER_OK;
}

int FlowHarness::AnswerDialog(Window dialog, int32_t templateId, int call, void* context) {
    auto* self = static_cast<FlowHarness*>(context);
    // Later calls for the same dialog have a higher number, so a dialog with several steps is
    // listed once.
    if (call == 0) self->dialogsShown.push_back(templateId);
    if (self->dialogSteps.empty()) return -1;
    DialogStep step = self->dialogSteps.front();
    // Removed before it runs: a step that opens another dialog re-enters this function, which must
    // find the following step.
    self->dialogSteps.pop_front();
    step(dialog, templateId);
    return 0;
}

int32_t FlowHarness::AnswerMenu(const MenuTrackRequest* request, void* context) {
    auto* self = static_cast<FlowHarness*>(context);
    MenuSnapshot snapshot;
    snapshot.handle = request->menu;
    int count = MenuCount(request->menu);
    for (int i = 0; i < count; i++) {
        MenuItemSnapshot item{MenuIdAt(request->menu, i), "", 0};
        char text[128] = {0};
        // Items with id 0 can't be looked up by id and keep an empty text and state 0, but still
        // hold their place in the snapshot.
        if (item.id != 0) {
            MenuGetText(request->menu, item.id, text, sizeof text);
            MenuGetState(request->menu, item.id, &item.state);
        }
        item.text = text;
        snapshot.items.push_back(item);
    }
    self->menus.push_back(snapshot);
    if (self->menuChoices.empty()) return 0;
    int32_t choice = self->menuChoices.front();
    self->menuChoices.pop_front();
    return choice;
}

int FlowHarness::AnswerFile(const FileDialogRequest* r, char* path, size_t size, void* context) {
    auto* self = static_cast<FlowHarness*>(context);
    self->fileDialogs.push_back(FileDialogAsked{r->kind, r->title, r->filterDescription,
                                                r->filterPattern, r->defaultExtension,
                                                MainWindowMode(), GetPaletCount()});
    if (self->filePaths.empty()) return -1;
    std::string chosen = self->filePaths.front();
    self->filePaths.pop_front();
    // The terminator must fit too: with size 10, a path of 9 bytes is accepted and one of 10
    // cancels. The entry is used up either way.
    if (chosen.empty() || chosen.size() >= size) return -1;
    memcpy(path, chosen.c_str(), chosen.size() + 1);
    return 0;
}

DialogStep ChoosePlayMode(int32_t position) {
    // Captured by value, since the step runs long after this function has returned.
    return [position](Window dialog, int32_t) { DialogChoose(dialog, IDC_PLAY_MODE, position); };
}
DialogStep Click(int32_t controlId) {
    return [controlId](Window dialog, int32_t) { DialogClick(dialog, controlId); };
}
DialogStep TypePath(const std::string& path) {
    return [path](Window dialog, int32_t) { DialogType(dialog, IDC_FILE_PATH, path.c_str()); };
}

std::vector<std::string> NoteEvents() {
    std::vector<std::string> events;
    for (const std::vector<uint8_t>& m : CaptureBytes()) {
        if (m.size() != 3) continue;
        // Drops the channel, so 0x93 counts as 0x90 and notes of different channels look alike in
        // the result.
        uint8_t kind = m[0] & 0xF0;
        if (kind == 0x90 && m[2] > 0) events.push_back("on " + std::to_string(m[1]));
        // A note-on with velocity 0 is a note-off in MIDI: 90 3C 64 gives "on 60", 90 3C 00 gives
        // "off 60".
        if (kind == 0x80 || (kind == 0x90 && m[2] == 0))
            events.push_back("off " + std::to_string(m[1]));
    }
    return events;
}
