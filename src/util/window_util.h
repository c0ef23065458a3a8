// Small window utilities of setting mode: where on a keyboard window's frame a point lies, a
// point kept inside a window, and the child windows of the main window in stacking order.
#pragma once
#include <cstdint>

#include "platform/window.h"

// Which sizing zone of the window the screen point lies in, margin pixels wide at each edge:
// HT_LEFT .. HT_BOTTOMRIGHT, or 0 inside (and after a failed conversion, with a trace line).
int32_t BorderHitTest(Window window, int32_t screenX, int32_t screenY, int32_t margin);
// Clamps a client point (16-bit signed) to 0..client width and 0..client height (both ends
// allowed). 0 or -1.
int ClampToClient(Window window, int16_t* x, int16_t* y);
// Child windows from the top of the stacking order down, at most max; the count.
int ListChildrenByZOrder(Window window, Window* out, int max);
// Sends WM_CLOSE to the first child again and again until none is left, at most 256 times;
// the number sent.
int CloseAllChildren(Window window);
// Sends the message to each child in stacking order, fetching the next before sending (the
// receiver may destroy itself); at most 256; the number sent.
int BroadcastToChildren(Window window, uint32_t message, WParam wParam, LParam lParam);
