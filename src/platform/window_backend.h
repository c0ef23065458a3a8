// The user-interface layer's side of the real windows (not for the modules of the system): the
// window state lives in platform/window_system/window_state.cpp; the layer shows it and reports
// what the user did.
#pragma once
#include "platform/surface.h"
#include "platform/window.h"

enum WindowKind : int32_t { WINDOW_MAIN = 1, WINDOW_CHILD = 2 };

struct WindowBackend {
    // Makes the native window for a new window record (its rectangle is already set). 0 or -1.
    int (*create)(Window window, int32_t kind, const char* title);
    void (*destroy)(Window window);
    // The rectangle changed (screen for top-level, parent client for a child).
    void (*setRect)(Window window, const Rect* rect);
    // A paint was requested: call WindowUpdate(window) soon, on the user-interface thread.
    void (*schedulePaint)(Window window);
    // The picture changed inside these rectangles (logical client pixels, at most 8, once per
    // paint that drew something): show them.
    void (*pictureChanged)(Window window, const Rect* rects, int32_t count);
    void (*setFocus)(Window window);
    // The new window is ready (WM_CREATE was handled): show it.
    void (*show)(Window window);
    int (*runLoop)();
    void (*quitLoop)(int exitCode);
    // WindowBeginMove: start the move loop from the pointer's position (may be null).
    void (*beginMove)(Window window);
    // WindowBringToTop: show the window above its siblings (may be null).
    void (*raise)(Window window);
};
void WindowSetBackend(const WindowBackend* backend);

// Records a window made by WindowCreateMain / WindowCreateChild or by the dialog module:
// rectangle, parent and a picture of the client size. 0 or -1.
int WindowRegister(Window window, Window parent, const Rect* rect);
// The layer tells what happened on screen; these update the state and send the messages.
// Focus, capture and the enabled state are kept here alone: the layer reports and never decides.
void WindowNoteFocus(Window window, int focused);     // the user moved the focus to or from it
void WindowNoteRect(Window window, const Rect* rect); // the system moved or sized it
// A mouse message at a client point of the window it arrived at: it goes to the window with the
// capture (in that window's client coordinates) when another one has it, and is dropped for a
// disabled window. A press first sends WM_MOUSEACTIVATE to the window it arrived at. A button
// release goes only where its press went, and a move carries only the buttons whose presses the
// program's windows received: a press that went to a menu, a message box or a dialog (which
// then closed) acts nowhere, neither on its release nor while it is held.
void WindowNoteMouse(Window window, uint32_t message, WParam keys, int32_t x, int32_t y);
// A press on the window's frame, which the layer's move and size loop takes: WM_MOUSEACTIVATE
// alone (the window may come to the top of its siblings).
void WindowNoteMouseActivate(Window window);
// A key message (WM_KEYDOWN / WM_KEYUP with its key code); dropped for a disabled window. A
// WM_KEYUP goes only to the window that received that key's WM_KEYDOWN.
void WindowNoteKey(Window window, uint32_t message, uint32_t key);
// The menu key or Shift+F10 pressed in the window: WM_CONTEXTMENU at its centre; dropped for a
// disabled window.
void WindowNoteContextMenu(Window window);
int WindowIsSizeable(Window window);
