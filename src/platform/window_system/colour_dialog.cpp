// The colour chooser goes through the modal route: a test's responder, else the layer, else none.
#include "platform/colour_dialog.h"

#include "platform/test_hooks.h"
#include "platform/window_system/modal_route.h"

namespace {
ModalRoute<ColourDialogHandler> route;
} // namespace

int ColourDialogShow(Window owner, uint32_t* colour, uint32_t custom[16], int openCustom) {
    if (colour == nullptr || custom == nullptr) return -1;
    ColourDialogRequest request{owner, *colour & 0xFFFFFF, custom, openCustom};
    uint32_t chosen = *colour;
    if (route.Ask(-1, &request, &chosen) != 0) return -1;
    *colour = chosen & 0xFFFFFF;
    return 0;
}

void ColourDialogSetImplementation(ColourDialogHandler handler, void* context) {
    route.SetImplementation(handler, context);
}

void ColourDialogSetResponder(ColourDialogHandler handler, void* context) {
    route.SetResponder(handler, context);
}
