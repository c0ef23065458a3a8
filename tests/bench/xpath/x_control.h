// What the X path tools share: the monotonic clock they time with, and playing the program
// through the X server's test extension (XTest) and finding its windows by title.
#pragma once
#include <X11/Xlib.h>
#include <cstdint>
#include <string>

constexpr int64_t kMs = 1000000; // nanoseconds

// CLOCK_MONOTONIC in nanoseconds.
int64_t NowNs();
// Sleeps until the monotonic time at (nanoseconds), or for ms milliseconds.
void SleepUntil(int64_t at);
void SleepMs(int64_t ms);

// The pointer to (x, y) of the screen; button 1 down or up; a key pressed and released. Each is
// flushed to the server at once.
void XMove(Display* display, int x, int y);
void XButton(Display* display, bool down);
void XKey(Display* display, KeySym sym);
// The window's title, _NET_WM_NAME (UTF-8) first, then WM_NAME.
std::string XWindowName(Display* display, Window w);
// A viewable top-level window titled exactly name, or None. Without a window manager the
// program's windows are children of the root.
Window XFindWindow(Display* display, const char* name);
