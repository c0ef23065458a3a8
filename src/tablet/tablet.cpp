// Pen tablet input over the platform's pen packets: one context on the main window, its maximum
// pressure and the packets announced by WT_PACKET.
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

// Copies the packet of a WT_PACKET message.
int TabletReadPacket(intptr_t ctx, uint32_t serial, TabletPacket* packet) {
    if (context == 0 || packet == nullptr) return -1;
    PenPacket p;
    if (PenReadPacket(ctx, serial, &p) != 0) return -1;
    packet->cursor = p.cursor;
    packet->buttons = p.buttons;
    packet->x = p.x;
    packet->y = p.y;
    packet->pressure = p.pressure;
    packet->orientation[0] = p.azimuth;
    packet->orientation[1] = p.altitude;
    packet->orientation[2] = p.twist;
    return 0;
}

// Closes the context. Most machines have no pen, so closing without one is no failure: it is
// told only on the verbose channel.
void TabletClose() {
    if (context == 0) TraceWriteVerbose("tablet: no pen was open; the mouse played\n");
    PenClose();
    context = 0;
}
