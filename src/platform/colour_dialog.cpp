// Routing of the colour chooser: a test's responder, else the user-interface layer, else none.
#include "platform/colour_dialog.h"

namespace {
ColourDialogHandler implementation = nullptr;
void* implementationContext = nullptr;
ColourDialogHandler responder = nullptr;
void* responderContext = nullptr;
} // namespace

int ColourDialogShow(Window owner, uint32_t* colour, uint32_t custom[16], int openCustom) {
    if (colour == nullptr || custom == nullptr) return -1;
    ColourDialogHandler handler = responder ? responder : implementation;
    // Chosen by the same test as the handler, so a responder set with a null context gets null,
    // not the other handler's context.
    void* context = responder ? responderContext : implementationContext;
    if (handler == nullptr) return -1;
    ColourDialogRequest request{owner, *colour & 0xFFFFFF, custom, openCustom};
    // The handler writes to a copy, so a nonzero return leaves *colour as it was; returning 0
    // without writing keeps the old colour, less its top byte.
    uint32_t chosen = *colour;
    if (handler(&request, &chosen, context) != 0) return -1;
    *colour = chosen & 0xFFFFFF;
    return 0;
}

void ColourDialogSetImplementation(ColourDialogHandler handler, void* context) {
    implementation = handler;
    implementationContext = context;
}

// A null handler hands later calls back to the implementation.
void ColourDialogSetResponder(ColourDialogHandler handler, void* context) {
    responder = handler;
    responderContext = context;
}
