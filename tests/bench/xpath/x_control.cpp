/*
 * Injects pointer, button and key input through XTest, sleeps on CLOCK_MONOTONIC and looks windows
 * up by title. Sleeping works with absolute deadlines, and SleepMs is expressed through
 * SleepUntil. XFindWindow goes through the root window's direct children and compares the title
 * XWindowName reads for each. Nothing is kept between calls: the caller owns the display
 * connection and passes it in.
 */
#include "x_control.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

void SleepUntil(int64_t at) {
    timespec ts{(time_t)(at / 1000000000), (long)(at % 1000000000)};
    // A signal can end the sleep early; as the deadline is absolute, sleeping again does not
    // lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

void SleepMs(int64_t ms) {
    SleepUntil(NowNs() + ms * kMs);
}

void XMove(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
}

void XButton(Display* display, bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XFlush(display);
}

void XKey(Display* display, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

std::string XWindowName(Display* display, Window w) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length 256 counts 32-bit units, so at most 1024 bytes of title are read. An absent or
    // empty property falls through to WM_NAME.
    if (XGetWindowProperty(display, w, netName, 0, 256, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        name.assign((const char*)data, items);
        XFree(data);
        if (!name.empty()) return name;
    }
    XTextProperty text;
    if (XGetWMName(display, w, &text) && text.value) {
        name.assign((const char*)text.value, text.nitems);
        XFree(text.value);
    }
    return name;
}

Window XFindWindow(Display* display, const char* name) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        // Unmapped windows are passed over, so a window that exists but is hidden counts as not
        // found.
        if (attributes.map_state == IsViewable && XWindowName(display, children[i]) == name)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}
