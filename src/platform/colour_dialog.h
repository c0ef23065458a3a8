// The colour chooser: modal, seeded with a colour and a set of 16 custom colours.
#pragma once
#include <cstdint>

#include "platform/window.h"

struct ColourDialogRequest {
    Window owner;
    uint32_t colour;  // 0x00BBGGRR shown first
    uint32_t* custom; // 16 custom colours (0x00BBGGRR), read and written back
    int openCustom;   // 1: the custom-colour part is shown open
};
typedef int (*ColourDialogHandler)(const ColourDialogRequest* request, uint32_t* chosen,
                                   void* context);

// Shows the chooser. 0 with the chosen colour in *colour (and the custom colours as the user
// left them), or -1 when cancelled or failed (*colour unchanged). A test's responder answers
// first; else the user-interface layer; with neither, -1.
int ColourDialogShow(Window owner, uint32_t* colour, uint32_t custom[16], int openCustom);

// The user-interface layer installs its chooser here.
void ColourDialogSetImplementation(ColourDialogHandler handler, void* context);
