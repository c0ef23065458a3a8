// Runs the keyboard settings dialog headless: a script of steps acts as the user, one step each
// time the dialog waits for input, and a keyboard window that counts the redraws asked of it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/test_hooks.h"
#include "platform/window.h"
#include "render/render.h"
#include "setting/audition.h"
#include "setting/keyboard_settings.h"
#include "system/messages.h"
#include "system/system_state.h"

typedef std::function<void(Window dialog)> SettingsStep;

struct SettingsScript {
    std::vector<SettingsStep> steps;
    size_t next = 0;
    int32_t targetSeen = 0; // SettingsTarget() while the dialog ran

    static int Respond(Window dialog, int32_t templateId, int, void* context) {
        auto* self = static_cast<SettingsScript*>(context);
        EXPECT_EQ(templateId, KEYBOARD_SETTINGS_DIALOG);
        self->targetSeen = SettingsTarget();
        if (self->next >= self->steps.size()) {
            ADD_FAILURE() << "the settings dialog is still open after the last step";
            return -1;
        }
        self->steps[self->next++](dialog);
        return 0;
    }
};

// Runs the dialog for keyboard id over owner with the steps; returns its result.
inline int RunSettingsScript(Window owner, int32_t id, std::vector<SettingsStep> steps,
                             SettingsScript* seen = nullptr) {
    SettingsScript script;
    script.steps = std::move(steps);
    DialogSetResponder(&SettingsScript::Respond, &script);
    int result = RunKeyboardSettings(owner, id);
    DialogSetResponder(nullptr, nullptr);
    EXPECT_EQ(script.next, script.steps.size()) << "the dialog ended before its last step";
    if (seen != nullptr) *seen = script;
    return result;
}

inline std::string FieldText(Window dialog, int32_t id) {
    char text[64] = {0};
    if (DialogGetItemText(dialog, id, text, sizeof text) < 0) return "<none>";
    return text;
}

inline SettingsStep ClickStep(int32_t id) {
    return [id](Window dialog) { EXPECT_EQ(DialogClick(dialog, id), 0) << "control " << id; };
}
inline SettingsStep TypeStep(int32_t id, const char* text) {
    return
        [id, text](Window dialog) { EXPECT_EQ(DialogType(dialog, id, text), 0) << "field " << id; };
}

// Counts UM_RESTART_MODE sent to the keyboard's window.
inline int restartsAsked = 0;
inline LResult CountingKeyboardProc(Window, uint32_t message, WParam, LParam) {
    if (message == UM_RESTART_MODE) restartsAsked++;
    return 0;
}

// Fresh table and dialog state; a window for the keyboards and a GS module.
class SettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PaletResetAll();
        SystemStateReset();
        KeyboardSettingsReset();
        AuditionReset();
        SetSoundSource(SRC_GS);
        RenderRegisterPictures(); // the order pictures
        restartsAsked = 0;
        window = WindowCreateMain(CountingKeyboardProc, "keyboard");
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        DialogSetResponder(nullptr, nullptr);
        AuditionReset();
        KeyboardSettingsReset();
        PaletResetAll();
        WindowDestroy(window);
        SystemStateReset();
    }

    // A note-only keyboard of width x height pixels with a fixed grid of cols x rows from base.
    int32_t NoteKeyboard(int32_t width, int32_t height, uint32_t cols, uint32_t rows,
                         uint32_t base) {
        int32_t id = PaletCreate(0, 0, width, height, nullptr);
        EXPECT_GT(id, 0);
        EXPECT_EQ(PaletClearOptions(id, PLTOPT_AUTO_GRID), 0);
        EXPECT_EQ(PaletSetNoteLayout(id, base, 0, cols, rows, 0), 0);
        EXPECT_EQ(PaletRecompute(id), 0);
        return id;
    }
    // The same keyboard with the velocity mapped too: notes low..high in order.
    int32_t MappedKeyboard(uint32_t low, uint32_t high, uint32_t order) {
        int32_t id = NoteKeyboard(800, 600, 8, 8, 0);
        EXPECT_EQ(PaletSetNoteLayout(id, low, high, 0, 0, 1), 0);
        EXPECT_EQ(PaletSetOrder(id, order, 1), 0);
        EXPECT_EQ(PaletRecompute(id), 0);
        return id;
    }
    void SetMidi(int32_t id, const std::function<void(PaletMidiInfo&)>& change) {
        PaletMidiInfo info{};
        ASSERT_EQ(PaletGetMidiInfo(id, &info), 0);
        change(info);
        ASSERT_GE(PaletSetMidiInfo(id, &info), -2);
    }
    PaletMidiInfo Midi(int32_t id) {
        PaletMidiInfo info{};
        EXPECT_EQ(PaletGetMidiInfo(id, &info), 0);
        return info;
    }

    Window window = nullptr;
};
