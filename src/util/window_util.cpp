// Small window utilities of setting mode (module "util"): the sizing zones of a keyboard window's
// frame, points kept inside a window, and the child windows of the main window in stacking order.
#include "util/window_util.h"

#include "util/debug_out.h"

namespace {

// Upper bound on the children one call walks or closes: more than the 32 keyboards there can be,
// and a guard against a child that never goes away when asked to close.
enum { CHILDREN_MAX = 256 };

} // namespace

int32_t BorderHitTest(Window window, int32_t screenX, int32_t screenY, int32_t margin) {
    int32_t x = screenX;
    int32_t y = screenY;
    if (WindowScreenToClient(window, &x, &y) != 0) {
        DebugOut(__LINE__, "util", "cannot convert the point to the window's client coordinates");
        return 0;
    }
    Rect client;
    if (WindowGetClientRect(window, &client) != 0) {
        DebugOut(__LINE__, "util", "cannot read the window's client rectangle");
        return 0;
    }
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    // -1 top / left, 1 bottom / right, 0 neither. The near edge wins when the window is so small
    // that both zones overlap.
    int vertical = 0;
    if (y < margin)
        vertical = -1;
    else if (y >= height - margin)
        vertical = 1;
    int horizontal = 0;
    if (x < margin)
        horizontal = -1;
    else if (x >= width - margin)
        horizontal = 1;
    if (vertical < 0) {
        if (horizontal < 0) return HT_TOPLEFT;
        if (horizontal > 0) return HT_TOPRIGHT;
        return HT_TOP;
    }
    if (vertical > 0) {
        if (horizontal < 0) return HT_BOTTOMLEFT;
        if (horizontal > 0) return HT_BOTTOMRIGHT;
        return HT_BOTTOM;
    }
    if (horizontal < 0) return HT_LEFT;
    if (horizontal > 0) return HT_RIGHT;
    return 0;
}

int ClampToClient(Window window, int16_t* x, int16_t* y) {
    if (x == nullptr || y == nullptr) {
        DebugOut(__LINE__, "util", "no point to clamp");
        return -1;
    }
    Rect client;
    if (WindowGetClientRect(window, &client) != 0) {
        DebugOut(__LINE__, "util", "cannot read the window's client rectangle");
        return -1;
    }
    // A client area is never wider than the 16-bit coordinates of the mouse messages.
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    if (*x < 0) *x = 0;
    if (*x > width) *x = (int16_t)width;
    if (*y < 0) *y = 0;
    if (*y > height) *y = (int16_t)height;
    return 0;
}

int ListChildrenByZOrder(Window window, Window* out, int max) {
    if (window == nullptr || out == nullptr || max <= 0) return 0;
    return WindowListChildren(window, out, max);
}

int CloseAllChildren(Window window) {
    if (window == nullptr) return 0;
    int sent = 0;
    Window first = nullptr;
    while (sent < CHILDREN_MAX && WindowListChildren(window, &first, 1) == 1) {
        WindowSend(first, WM_CLOSE, 0, 0);
        sent++;
    }
    if (sent == CHILDREN_MAX && WindowListChildren(window, &first, 1) == 1)
        DebugOut(__LINE__, "util", "child windows are still open after the last close");
    return sent;
}

int BroadcastToChildren(Window window, uint32_t message, WParam wParam, LParam lParam) {
    if (window == nullptr) return 0;
    // The whole list is taken before the first send: a receiver may destroy itself (or a
    // sibling), so each one is checked to be still a child of the window before it is sent to.
    Window children[CHILDREN_MAX];
    const int count = WindowListChildren(window, children, CHILDREN_MAX);
    int sent = 0;
    for (int i = 0; i < count; i++) {
        if (WindowGetParent(children[i]) != window) continue;
        WindowSend(children[i], message, wParam, lParam);
        sent++;
    }
    return sent;
}
