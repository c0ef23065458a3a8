// Pen tablet input over the platform's pen ring: one context on the main window, its maximum
// pressure and the samples announced by WT_PACKET.
#include "tablet/tablet.h"

#include "platform/pen.h"
#include "platform/trace.h"

namespace {
// The open context, 0 when none.
intptr_t context = 0;
} // namespace

// Opens the pen context on the main window; 0 when no pen device is present.
intptr_t TabletOpen(Window window) {
    context = PenOpen(window);
    return context;
}

// The maximum normal pressure of the open context, or 0.
uint32_t TabletMaxPressure() {
    return context != 0 ? PenMaxPressure() : 0;
}

// The sample of a WT_PACKET message, as the layer queued it: a pen's through the open context, a
// finger's through the touch context.
int TabletReadPacket(intptr_t ctx, uint32_t serial, InputSample* sample) {
    if (sample == nullptr) return -1;
    if (context == 0 && ctx != PenTouchContext()) return -1;
    return PenReadSample(ctx, serial, sample);
}

void TabletSetTouchWindow(Window window) {
    PenSetTouchWindow(window);
}

// Closes the context. Most machines have no pen, so closing without one is no failure: it is
// told only on the verbose channel.
void TabletClose() {
    if (context == 0) TraceWriteVerbose("tablet: no pen was open; the mouse played\n");
    PenClose();
    context = 0;
}
