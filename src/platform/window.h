// Opaque handles of the user-interface layer and the generic window message kinds.
// The modules of the system name windows, menus, pictures and regions only through these.
#pragma once
#include <cstdint>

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
    WM_CHAR = 0x0102,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_USER = 0x0400,
};

// Packs a client point into lParam as the classic mouse messages do (x low, y high, signed 16).
inline LParam MakePointParam(int x, int y) {
    return (LParam)(uint32_t)((uint16_t)(int16_t)x | ((uint32_t)(uint16_t)(int16_t)y << 16));
}
inline int PointParamX(LParam l) { return (int16_t)(uint16_t)((uint32_t)l & 0xFFFF); }
inline int PointParamY(LParam l) { return (int16_t)(uint16_t)(((uint32_t)l >> 16) & 0xFFFF); }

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
