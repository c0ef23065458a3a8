// Pen tablet input: the context on the main window, its maximum pressure and its samples.
#pragma once
#include <cstdint>

#include "platform/input_sample.h"
#include "platform/window.h"

// Opens the pen context on the main window: the context handle, or 0 without a pen.
intptr_t TabletOpen(Window window);
// Maximum normal pressure, or 0 without an open context.
uint32_t TabletMaxPressure();
// The sample announced by WT_PACKET (lParam = context, wParam = packet number): screen x and y
// from the top left, normal pressure 0..TabletMaxPressure(), source INPUT_PEN; or a finger's,
// source INPUT_TOUCH, which arrives with the touch context while fingers are wanted, with or
// without a pen. 0 or -1.
int TabletReadPacket(intptr_t context, uint32_t serial, InputSample* sample);
// Fingers on a touch screen play on window from now on (play mode sets it while it runs); null:
// the toolkit keeps touches for itself and makes mouse events of them.
void TabletSetTouchWindow(Window window);
// Closes the context.
void TabletClose();
