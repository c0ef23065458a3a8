// Message boxes go through the modal route: a test's responder, else the layer, else the
// default button's answer.
#include "platform/prompt.h"

#include "platform/test_hooks.h"
#include "platform/window_system/modal_route.h"

namespace {
ModalRoute<PromptHandler> route;

// The answer of the default button when nobody can be asked.
int DefaultAnswer(int buttons, int defaultButton) {
    static const int kAnswers[5][3] = {
        {ANSWER_OK, ANSWER_OK, ANSWER_OK},         // PROMPT_OK
        {ANSWER_OK, ANSWER_CANCEL, ANSWER_CANCEL}, // PROMPT_OK_CANCEL
        {ANSWER_OK, ANSWER_OK, ANSWER_OK},         // 2: no such set, answered OK
        {ANSWER_YES, ANSWER_NO, ANSWER_CANCEL},    // PROMPT_YES_NO_CANCEL
        {ANSWER_YES, ANSWER_NO, ANSWER_NO},        // PROMPT_YES_NO
    };
    if (buttons < 0 || buttons > 4) buttons = 0;
    if (defaultButton < 0 || defaultButton > 2) defaultButton = 0;
    return kAnswers[buttons][defaultButton];
}
} // namespace

int PromptShow(Window owner, const char* text, const char* caption, int buttons, int icon,
               int defaultButton) {
    const char* shownText = text ? text : "";
    const char* shownCaption = caption ? caption : "";
    PromptRequest request{owner, shownText, shownCaption, buttons, icon, defaultButton};
    return route.Ask(DefaultAnswer(buttons, defaultButton), &request);
}

void PromptSetImplementation(PromptHandler handler, void* context) {
    route.SetImplementation(handler, context);
}

void PromptSetResponder(PromptHandler handler, void* context) {
    route.SetResponder(handler, context);
}

int PromptWarn(Window owner, const char* text, const char* caption) {
    return PromptShow(owner, text, caption, PROMPT_OK, PROMPT_ICON_WARNING, 0);
}
