// Pen tablet input: the context on the main window, its maximum pressure and its packets.
#pragma once
#include <cstdint>

#include "platform/window.h"

// One packet: screen x and y from the top left, normal pressure 0..TabletMaxPressure().
struct TabletPacket {
    uint32_t cursor;
    uint32_t buttons;
    int32_t x;
    int32_t y;
    uint32_t pressure;
    int32_t orientation[3]; // azimuth, altitude, twist
};

// Opens the pen context on the main window: the context handle, or 0 without a pen.
intptr_t TabletOpen(Window window);
// Maximum normal pressure, or 0 without an open context.
uint32_t TabletMaxPressure();
// The packet announced by WT_PACKET (lParam = context, wParam = packet number). 0 or -1.
int TabletReadPacket(intptr_t context, uint32_t serial, TabletPacket* packet);
// Closes the context.
void TabletClose();
