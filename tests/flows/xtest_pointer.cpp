/*
 * Fakes pointer input over one shared X connection; while none is open, moves, presses and syncs
 * do nothing.
 */
#include "xtest_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
Display* display = nullptr;
}

bool XTestPointerOpen() {
    if (display != nullptr) return true;
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        // Closing also nulls display, so a later open tries afresh instead of returning true.
        XTestPointerClose();
        return false;
    }
    return true;
}

void XTestPointerClose() {
    if (display != nullptr) XCloseDisplay(display);
    display = nullptr;
}

void XTestPointerMove(int x, int y) {
    // Screen -1 means the one the pointer is on.
    if (display != nullptr) XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
}

void XTestPointerButton(int button, bool down) {
    if (display != nullptr)
        XTestFakeButtonEvent(display, (unsigned)button, down ? True : False, CurrentTime);
}

void XTestPointerSync() {
    // Xlib may still hold the requests in its buffer; this flushes them first.
    if (display != nullptr) XSync(display, False);
}
