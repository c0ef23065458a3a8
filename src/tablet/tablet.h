// Pen tablet input: the context on the main window, its maximum pressure and its samples.
#pragma once
#include <cstdint>

#include "platform/input_sample.h"
#include "platform/window.h"

// Opens the pen context on the main window: the context handle, or 0 without a pen.
intptr_t TabletOpen(Window window);
// Maximum normal pressure, or 0 without an open context.
uint32_t TabletMaxPressure();
// The pen sample announced by WT_PACKET (lParam = context, wParam = packet number): screen x and
// y from the top left, normal pressure 0..TabletMaxPressure(), source INPUT_PEN. 0 or -1.
int TabletReadPacket(intptr_t context, uint32_t serial, InputSample* sample);
// Closes the context.
void TabletClose();
