// The message box: one modal question with its text, caption, buttons, icon and default button.
#pragma once
#include "platform/window.h"

enum PromptButtons {
    PROMPT_OK = 0,
    PROMPT_OK_CANCEL = 1,
    PROMPT_YES_NO_CANCEL = 3,
    PROMPT_YES_NO = 4,
};
enum PromptIcon {
    PROMPT_ICON_NONE = 0,
    PROMPT_ICON_ERROR = 0x10,
    PROMPT_ICON_QUESTION = 0x20,
    PROMPT_ICON_WARNING = 0x30,
    PROMPT_ICON_INFORMATION = 0x40,
};
// Answers, numbered as the classic message-box results.
enum PromptAnswer {
    ANSWER_OK = 1,
    ANSWER_CANCEL = 2,
    ANSWER_YES = 6,
    ANSWER_NO = 7,
};

struct PromptRequest {
    Window owner;
    const char* text;    // UTF-8
    const char* caption; // UTF-8
    int buttons;         // PromptButtons
    int icon;            // PromptIcon
    int defaultButton;   // 0 the first button, 1 the second, 2 the third
};

typedef int (*PromptHandler)(const PromptRequest* request, void* context);

// Shows the message box and returns the answer (a PromptAnswer). A test's responder answers
// first when one is installed; else the user-interface layer's implementation; with neither
// (no window exists yet) the default button's answer is returned.
int PromptShow(Window owner, const char* text, const char* caption, int buttons, int icon,
               int defaultButton);
// The warning every failure the user must see is told with: warning icon, one OK button.
int PromptWarn(Window owner, const char* text, const char* caption);

// The user-interface layer installs its message box here.
void PromptSetImplementation(PromptHandler handler, void* context);
