// Opaque handles of the user-interface layer and the generic window message kinds.
// The modules of the system name windows, menus, pictures and regions only through these.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/screen.h"

struct PlatformWindow;
struct PlatformMenu;
struct PlatformSurface;
struct PlatformBitmap;
struct PlatformRegion;

typedef PlatformWindow* Window;   // a top-level or child window; null for none
typedef PlatformMenu* Menu;       // a popup menu
typedef PlatformSurface* Surface; // an off-screen drawing context
typedef PlatformBitmap* Bitmap;   // the picture selected into a Surface
typedef PlatformRegion* Region;   // a set of rectangles used for clipping

typedef intptr_t WParam;
typedef intptr_t LParam;
typedef intptr_t LResult;

// Window procedure: (window, message, wParam, lParam) -> result.
typedef LResult (*WindowProc)(Window window, uint32_t message, WParam wParam, LParam lParam);

// Generic message kinds delivered to window procedures (numbered as the classic ones so that the
// private UM_* numbers from 1025 never collide).
enum WindowMessage : uint32_t {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102, // a typed character (wParam = its code point), after its WM_KEYDOWN
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_INITMENUPOPUP = 0x0117, // a popup menu is about to open (sent to its owner)
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203, // second press of a double click (dialog controls)
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_NCHITTEST = 0x0084,     // child windows: which part of the frame is under the point
    WM_GETMINMAXINFO = 0x0024, // child windows: smallest size, lParam = (WindowSizeLimits*)
    WM_MOUSEACTIVATE = 0x0021, // a button went down on the window or its frame, before the press
    // The menu key or Shift+F10 on the focused window: lParam = the screen point to open a menu
    // at (MakePointParam), the window's centre. Unanswered, the default passes it to the parent.
    WM_CONTEXTMENU = 0x007B,
    // What a screen reader says of the window: wParam = WINDOW_ACCESS_NAME or
    // WINDOW_ACCESS_DESCRIPTION, lParam = (WindowAccessText*). The procedure that fills the text
    // returns 1; unanswered, the name is the window's title.
    WM_ACCESSTEXT = 0x003D,
    WM_USER = 0x0400,
};

enum WindowAccessWhat : uint32_t { WINDOW_ACCESS_NAME = 0, WINDOW_ACCESS_DESCRIPTION = 1 };
struct WindowAccessText {
    char* text; // UTF-8, always terminated by the procedure that answers
    size_t size;
};

// Packs a client point into lParam as the classic mouse messages do (x low, y high, signed 16).
inline LParam MakePointParam(int x, int y) {
    return (LParam)(uint32_t)((uint16_t)(int16_t)x | ((uint32_t)(uint16_t)(int16_t)y << 16));
}
inline int PointParamX(LParam l) {
    return (int16_t)(uint16_t)((uint32_t)l & 0xFFFF);
}
inline int PointParamY(LParam l) {
    return (int16_t)(uint16_t)(((uint32_t)l >> 16) & 0xFFFF);
}

// A window with a procedure and no picture: used headless (tests, the core without a display).
// The user-interface layer makes its own windows through the same record.
Window WindowCreateVirtual(WindowProc proc);
void WindowDestroyVirtual(Window window);

// Runs the window's procedure now and returns its result (0 for a null window).
LResult WindowSend(Window window, uint32_t message, WParam wParam, LParam lParam);
// Queues the message after the current one, in posting order. Thread-safe (the timer thread
// posts). Returns 0, or -1 for a null window.
int WindowPost(Window window, uint32_t message, WParam wParam, LParam lParam);
// Delivers every message queued so far, in order; returns how many ran. The user-interface
// layer calls it from its event loop; headless code and tests call it directly.
int WindowDispatchPosted();
// The user-interface layer is told through this callback (from any thread) that a message was
// queued, so it can wake its event loop and call WindowDispatchPosted.
typedef void (*PostWaker)(void* context);
void WindowSetPostWaker(PostWaker waker, void* context);
// Drops every queued message for the window (it is being destroyed).
void WindowDropPosted(Window window);

// ---------------------------------------------------------------------------------------------
// Real windows. Coordinates are logical pixels of the primary screen; client coordinates start at
// the window's top-left corner. Every function accepts a virtual window as well, so the modules
// can be driven headless: a virtual window keeps its rectangle, focus and picture here, without a
// display. The user-interface layer (platform/qt) shows the real ones.

struct Rect {
    int32_t left, top, right, bottom; // right and bottom exclusive
};

// Mouse message wParam bits, key codes of WM_KEYDOWN/WM_KEYUP (wParam).
enum : uint32_t {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008
};
enum : uint32_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    // '0'..'9' and 'A'..'Z' are their ASCII codes.
};
// WM_NCHITTEST results understood by the layer's move and size loop of child windows.
enum : int32_t {
    HT_CLIENT = 1,
    HT_CAPTION = 2, // dragging moves the window
    HT_LEFT = 10,
    HT_RIGHT = 11,
    HT_TOP = 12,
    HT_TOPLEFT = 13,
    HT_TOPRIGHT = 14,
    HT_BOTTOM = 15,
    HT_BOTTOMLEFT = 16,
    HT_BOTTOMRIGHT = 17,
};
// WM_GETMINMAXINFO: the procedure may lower minimum and raise maximum sizes (pixels).
struct WindowSizeLimits {
    int32_t minWidth, minHeight, maxWidth, maxHeight;
};

// Size of the primary screen in logical pixels. The layer sets it at start; headless it is
// 1920 x 1080 unless a test sets another.
ScreenSize ScreenGetSize();
void ScreenSetSize(int32_t width, int32_t height);

// The main window: borderless, covering the primary screen (its geometry is set as well as full
// screen, for a bare X server without window manager), titled title (UTF-8). WM_CREATE is sent
// before it returns; the window is shown afterwards. Null on failure.
Window WindowCreateMain(WindowProc proc, const char* title);
// A child window in the parent's client area (x, y, width, height in parent client
// coordinates), shown. WM_CREATE is sent before it returns. With sizeable set, the layer runs a
// move and size loop: a left press where WM_NCHITTEST answers HT_CAPTION or an edge moves or
// resizes it (WM_MOVE / WM_SIZE follow; WM_GETMINMAXINFO bounds the size). Null on failure.
Window WindowCreateChild(Window parent, WindowProc proc, int32_t x, int32_t y, int32_t width,
                         int32_t height, int sizeable);
// Sends WM_DESTROY, drops its posted messages, destroys children first and frees the window.
// 0, or -1 for an unknown window. (Virtual windows from WindowCreateVirtual use
// WindowDestroyVirtual.)
int WindowDestroy(Window window);
// Replaces the window procedure; returns the previous one (null for a null window).
WindowProc WindowSetProc(Window window, WindowProc proc);
// What the system does with a message nobody handled: WM_CLOSE destroys the window,
// WM_NCHITTEST gives HT_CLIENT, anything else 0. (Dialog controls start
// with ControlDefaultProc of platform/dialog.h, which lets the control handle the message.)
LResult WindowDefaultProc(Window window, uint32_t message, WParam wParam, LParam lParam);

// Client rectangle: (0, 0, width, height). 0 or -1.
int WindowGetClientRect(Window window, Rect* rect);
// Window rectangle in screen coordinates. 0 or -1.
int WindowGetRect(Window window, Rect* rect);
// Moves and sizes: screen coordinates for a top-level window, parent client coordinates for a
// child. Sends WM_MOVE and WM_SIZE (client width low, height high 16 bits) when they change.
int WindowSetRect(Window window, int32_t x, int32_t y, int32_t width, int32_t height);
// Client point to screen point and back, in place. 0 or -1.
int WindowClientToScreen(Window window, int32_t* x, int32_t* y);
int WindowScreenToClient(Window window, int32_t* x, int32_t* y);
// Children of the window, topmost first; returns how many were written (at most max).
int WindowListChildren(Window parent, Window* out, int max);
// Puts a window on top of its siblings in the stacking order. 0, or -1 for an unknown window.
int WindowBringToTop(Window window);
Window WindowGetParent(Window window);

// Asks for a paint of the window: WM_PAINT runs later, once however often it was asked, when
// the event loop is idle or on WindowUpdate. The procedure draws what changed into the retained
// picture; nothing is erased before it. 0 or -1.
int WindowInvalidate(Window window);
// Runs a pending WM_PAINT now (nothing when none is pending). Returns 1 when one ran, else 0.
int WindowUpdate(Window window);

// Keyboard focus (WM_KILLFOCUS to the old, WM_SETFOCUS to the new window). 0 or -1.
int WindowSetFocus(Window window);
Window WindowGetFocus();
// Mouse capture: every mouse message goes to the window until released. 0 or -1.
int WindowSetCapture(Window window);
int WindowReleaseCapture();
Window WindowGetCapture();
// Enables or disables input to the window (disabled while a modal dialog it owns is open).
int WindowEnable(Window window, int enable);
// Inside a WM_LBUTTONDOWN of a sizeable child: the window follows the pointer from now until the
// left button is released, as when its caption is dragged (WM_MOVE follows each step). Headless
// nothing moves. 0, or -1 for a window that is no sizeable child.
int WindowBeginMove(Window window);

// The event loop of the user-interface thread: runs until QuitMessageLoop and returns its exit
// code. Headless (no layer), it delivers posted messages until quit or until none is left.
int RunMessageLoop();
void QuitMessageLoop(int exitCode);
