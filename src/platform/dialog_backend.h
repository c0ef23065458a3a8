// The user-interface layer's side of the dialogs (not for the modules of the system): the
// dialog state lives in platform/window_system/dialog.cpp; the layer builds widgets from it,
// mirrors every change and reports what the user did.
#pragma once
#include <cstdint>

#include "platform/dialog.h"

// The layer's part: builds widgets for the dialog, mirrors every state change and runs the
// modal loop until DialogEnd. Installed once by the layer.
struct DialogBackend {
    // Makes the widgets (after the control state exists, before WM_INITDIALOG). 0 or -1.
    int (*create)(Window dialog, const DialogTemplate* dialogTemplate, Window owner);
    // A control's state changed through a function of dialog.h: show it.
    void (*refresh)(Window dialog, int32_t id);
    // Runs the modal loop until the dialog ended (DialogEnd called).
    void (*run)(Window dialog);
    // Removes the widgets.
    void (*destroy)(Window dialog);
    // DialogEnd was called: leave the modal loop.
    void (*end)(Window dialog);
};
void DialogSetBackend(const DialogBackend* backend);

int DialogControlCount(Window dialog);
// The control at an index of the template order. 0 or -1.
int DialogControlAt(Window dialog, int index, ControlView* view);
// A message from the layer to a control (key, focus): the control's procedure (a substitute
// when one is installed) runs; returns 1 when the toolkit should do its own handling too.
int ControlDeliver(Window control, uint32_t message, WParam wParam, LParam lParam);
// Pixels per dialog unit (horizontal, vertical).
enum : int32_t { DIALOG_UNIT_X = 2, DIALOG_UNIT_Y = 2 };
