// Routing of message boxes: a test's responder, else the user-interface layer, else the default.
#include "platform/prompt.h"

namespace {
// Wraps a question in a PromptRequest and passes it to the first handler installed, the responder
// before the implementation, returning its answer unchanged. With neither, a table gives the
// default button's answer. A handler and its context are set together, without a lock.
PromptHandler implementation = nullptr;
void* implementationContext = nullptr;
PromptHandler responder = nullptr;
void* responderContext = nullptr;

// The answer of the default button when nobody can be asked.
int DefaultAnswer(int buttons, int defaultButton) {
    // Indexed by PromptButtons value, then default button: PROMPT_YES_NO with button 1 gives
    // ANSWER_NO. Row 2 has no enumerator and answers OK.
    static const int kAnswers[5][3] = {
        {ANSWER_OK, ANSWER_OK, ANSWER_OK},
        {ANSWER_OK, ANSWER_CANCEL, ANSWER_CANCEL},
        {ANSWER_OK, ANSWER_OK, ANSWER_OK},
        {ANSWER_YES, ANSWER_NO, ANSWER_CANCEL},
        {ANSWER_YES, ANSWER_NO, ANSWER_NO},
    };
    if (buttons < 0 || buttons > 4) buttons = 0;
    if (defaultButton < 0 || defaultButton > 2) defaultButton = 0;
    return kAnswers[buttons][defaultButton];
}
} // namespace

int PromptShow(Window owner, const char* text, const char* caption, int buttons, int icon,
               int defaultButton) {
    // Null strings become empty ones for the handlers. The request lives only during the call.
    PromptRequest request{owner, text ? text : "", caption ? caption : "", buttons, icon,
                          defaultButton};
    if (responder) return responder(&request, responderContext);
    if (implementation) return implementation(&request, implementationContext);
    return DefaultAnswer(buttons, defaultButton);
}

void PromptSetImplementation(PromptHandler handler, void* context) {
    implementation = handler;
    implementationContext = context;
}

void PromptSetResponder(PromptHandler handler, void* context) {
    responder = handler;
    responderContext = context;
}
