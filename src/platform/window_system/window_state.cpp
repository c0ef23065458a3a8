// State of the real windows: rectangles, stacking, retained pictures, pending paints, focus,
// capture and the enabled state. The user-interface layer mirrors it on screen through its
// backend and reports the user's input here, where capture and disabled windows are applied;
// without a layer the same windows run headless, which is how the modules are tested.
#include <algorithm>
#include <vector>

#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "platform/window.h"
#include "platform/window_backend.h"
#include "platform/window_impl.h"

namespace {
struct UiWindow {
    Window window;
    Window parent;
    Rect rect; // screen for top-level windows, parent client for children
    Surface picture;
    Bitmap bitmap;
    bool paintPending;
    bool painting;
    bool enabled;
    bool sizeable;
};

std::vector<UiWindow> windows; // creation order = stacking order among siblings, bottom first
const WindowBackend* backend = nullptr;
Window focus = nullptr;
Window capture = nullptr;
int32_t screenWidth = 1920, screenHeight = 1080;
bool quitRequested = false;
int quitCode = 0;

// What each key and mouse button last went down in. A release goes only to the window that
// received its press: the press that closes a menu, a message box or a dialog reaches none of
// the program's windows, so its release must not act there either (Escape would close the menu
// and then ask to quit). Key codes are below 256.
Window keyPressedIn[256];
enum { BUTTON_LEFT, BUTTON_RIGHT, BUTTON_COUNT };
Window buttonPressedIn[BUTTON_COUNT];

// The button of a press or release message, or -1.
int ButtonOf(uint32_t message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return BUTTON_LEFT;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return BUTTON_RIGHT;
    default:
        return -1;
    }
}

// A destroyed window holds no press.
void ForgetPresses(Window w) {
    for (Window& k : keyPressedIn)
        if (k == w) k = nullptr;
    for (Window& b : buttonPressedIn)
        if (b == w) b = nullptr;
}

UiWindow* Find(Window w) {
    if (w == nullptr) return nullptr;
    for (UiWindow& u : windows)
        if (u.window == w) return &u;
    return nullptr;
}

bool Enabled(Window w) {
    UiWindow* u = Find(w);
    return u != nullptr && u->enabled;
}

// Moves the focus to window (null: away from every window) with WM_KILLFOCUS and WM_SETFOCUS.
void MoveFocus(Window window) {
    if (window != nullptr && Find(window) == nullptr) return;
    if (window == focus) return;
    Window old = focus;
    focus = window;
    if (old) WindowSend(old, WM_KILLFOCUS, (WParam)window, 0);
    if (window && focus == window) WindowSend(window, WM_SETFOCUS, (WParam)old, 0);
}

int32_t Width(const Rect& r) {
    return r.right - r.left;
}
int32_t Height(const Rect& r) {
    return r.bottom - r.top;
}

// A new picture of the client size, keeping what the old one showed where they overlap.
void RemakePicture(UiWindow* u) {
    Surface s = nullptr;
    Bitmap b = nullptr;
    int32_t w = std::max(1, Width(u->rect)), h = std::max(1, Height(u->rect));
    if (SurfaceCreate(w, h, &s, &b) != 0) return;
    if (u->picture) {
        SurfaceCopy(s, 0, 0, w, h, u->picture, 0, 0);
        SurfaceFree(u->picture, u->bitmap);
    }
    SurfaceTakeDrawn(s, nullptr);
    u->picture = s;
    u->bitmap = b;
}

// Moves and sizes, with WM_MOVE / WM_SIZE for what changed. The layer is told when asked.
void ApplyRect(Window w, const Rect& r, bool tellLayer) {
    UiWindow* u = Find(w);
    if (u == nullptr) return;
    Rect old = u->rect;
    u->rect = r;
    bool moved = old.left != r.left || old.top != r.top;
    bool sized = Width(old) != Width(r) || Height(old) != Height(r);
    if (sized) RemakePicture(u);
    if (tellLayer && backend && backend->setRect) backend->setRect(w, &r);
    if (moved) WindowSend(w, WM_MOVE, 0, MakePointParam(r.left, r.top));
    if (sized) {
        WindowSend(w, WM_SIZE, 0, MakePointParam(Width(r), Height(r)));
        WindowInvalidate(w);
    }
}

Window Create(WindowProc proc, Window parent, int32_t kind, const Rect& rect, const char* title,
              bool sizeable) {
    Window w = WindowCreateVirtual(proc);
    if (w == nullptr) return nullptr;
    if (WindowRegister(w, parent, &rect) != 0) {
        WindowDestroyVirtual(w);
        return nullptr;
    }
    Find(w)->sizeable = sizeable;
    if (backend && backend->create && backend->create(w, kind, title) != 0) {
        WindowDestroy(w);
        return nullptr;
    }
    if (WindowSend(w, WM_CREATE, 0, 0) == -1) {
        WindowDestroy(w);
        return nullptr;
    }
    if (Find(w) && backend && backend->show) backend->show(w); // WM_CREATE may have destroyed it
    WindowInvalidate(w);
    return w;
}
} // namespace

void WindowSetBackend(const WindowBackend* b) {
    backend = b;
}

int WindowRegister(Window window, Window parent, const Rect* rect) {
    if (window == nullptr || rect == nullptr || Find(window)) return -1;
    if (parent != nullptr && Find(parent) == nullptr) return -1;
    UiWindow u{window, parent, *rect, nullptr, nullptr, false, false, true, false};
    windows.push_back(u);
    RemakePicture(&windows.back());
    if (windows.back().picture == nullptr) {
        windows.pop_back();
        return -1;
    }
    return 0;
}

void WindowNoteFocus(Window window, int focused) {
    if (focused)
        MoveFocus(window);
    else if (window != nullptr && window == focus)
        MoveFocus(nullptr); // a window that had no focus losing it changes nothing
}

void WindowNoteRect(Window window, const Rect* rect) {
    if (rect) ApplyRect(window, *rect, false);
}

void WindowNoteMouse(Window window, uint32_t message, WParam keys, int32_t x, int32_t y) {
    Window target = window;
    if (capture && capture != window) {
        WindowClientToScreen(window, &x, &y);
        WindowScreenToClient(capture, &x, &y);
        target = capture;
    }
    if (!Enabled(target)) return;
    int button = ButtonOf(message);
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        WindowNoteMouseActivate(window);
        if (Find(target) == nullptr || !Enabled(target)) return; // activating it ended it
        buttonPressedIn[button] = target;
    } else if (button >= 0) {
        // A release whose press went elsewhere; the capture, or the pressed window, gets it.
        if (buttonPressedIn[button] == nullptr) return;
        buttonPressedIn[button] = nullptr;
    }
    // A button held since a press the program never received is not held for it: moving on
    // with it plays or drags nothing.
    if (buttonPressedIn[BUTTON_LEFT] == nullptr) keys &= ~(WParam)MK_LBUTTON;
    if (buttonPressedIn[BUTTON_RIGHT] == nullptr) keys &= ~(WParam)MK_RBUTTON;
    if (message == WM_LBUTTONUP) keys &= ~(WParam)MK_LBUTTON;
    if (message == WM_RBUTTONUP) keys &= ~(WParam)MK_RBUTTON;
    WindowSend(target, message, keys, MakePointParam(x, y));
}

void WindowNoteMouseActivate(Window window) {
    if (Enabled(window)) WindowSend(window, WM_MOUSEACTIVATE, 0, 0);
}

void WindowNoteKey(Window window, uint32_t message, uint32_t key) {
    if (!Enabled(window)) return;
    if (message == WM_KEYDOWN) {
        keyPressedIn[key & 0xFF] = window;
    } else if (message == WM_KEYUP) {
        if (keyPressedIn[key & 0xFF] != window) return;
        keyPressedIn[key & 0xFF] = nullptr;
    }
    WindowSend(window, message, (WParam)key, 0);
}

void WindowNoteContextMenu(Window window) {
    if (!Enabled(window)) return;
    Rect r;
    if (WindowGetRect(window, &r) != 0) return;
    WindowSend(window, WM_CONTEXTMENU, 0,
               MakePointParam((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

int WindowIsSizeable(Window window) {
    UiWindow* u = Find(window);
    return u && u->sizeable ? 1 : 0;
}

ScreenSize ScreenGetSize() {
    return ScreenSize{screenWidth, screenHeight};
}

void ScreenSetSize(int32_t width, int32_t height) {
    if (width > 0) screenWidth = width;
    if (height > 0) screenHeight = height;
}

Window WindowCreateMain(WindowProc proc, const char* title) {
    return Create(proc, nullptr, WINDOW_MAIN, Rect{0, 0, screenWidth, screenHeight},
                  title ? title : "", false);
}

Window WindowCreateChild(Window parent, WindowProc proc, int32_t x, int32_t y, int32_t width,
                         int32_t height, int sizeable) {
    if (Find(parent) == nullptr || width < 0 || height < 0) return nullptr;
    return Create(proc, parent, WINDOW_CHILD, Rect{x, y, x + width, y + height}, "", sizeable != 0);
}

int WindowDestroy(Window window) {
    if (Find(window) == nullptr) return -1;
    // Children go first, topmost first.
    Window children[64];
    int n;
    while ((n = WindowListChildren(window, children, 64)) > 0)
        for (int i = 0; i < n; i++)
            WindowDestroy(children[i]);
    WindowSend(window, WM_DESTROY, 0, 0);
    if (focus == window) focus = nullptr;
    if (capture == window) capture = nullptr;
    ForgetPresses(window);
    if (backend && backend->destroy) backend->destroy(window);
    UiWindow* u = Find(window);
    if (u == nullptr) return 0; // destroyed again while handling WM_DESTROY
    SurfaceFree(u->picture, u->bitmap);
    windows.erase(windows.begin() + (u - windows.data()));
    WindowDestroyVirtual(window);
    return 0;
}

WindowProc WindowSetProc(Window window, WindowProc proc) {
    if (window == nullptr) return nullptr;
    WindowProc old = window->proc;
    window->proc = proc;
    return old;
}

LResult WindowDefaultProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_CLOSE:
        WindowDestroy(window);
        return 0;
    case WM_NCHITTEST:
        return HT_CLIENT;
    case WM_CONTEXTMENU: {
        Window parent = WindowGetParent(window);
        return parent ? WindowSend(parent, message, wParam, lParam) : 0;
    }
    default:
        return 0;
    }
}

int WindowGetClientRect(Window window, Rect* rect) {
    UiWindow* u = Find(window);
    if (u == nullptr || rect == nullptr) return -1;
    *rect = Rect{0, 0, Width(u->rect), Height(u->rect)};
    return 0;
}

int WindowGetRect(Window window, Rect* rect) {
    UiWindow* u = Find(window);
    if (u == nullptr || rect == nullptr) return -1;
    int32_t x = 0, y = 0;
    if (WindowClientToScreen(window, &x, &y) != 0) return -1;
    *rect = Rect{x, y, x + Width(u->rect), y + Height(u->rect)};
    return 0;
}

int WindowSetRect(Window window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (Find(window) == nullptr || width < 0 || height < 0) return -1;
    ApplyRect(window, Rect{x, y, x + width, y + height}, true);
    return 0;
}

int WindowClientToScreen(Window window, int32_t* x, int32_t* y) {
    UiWindow* u = Find(window);
    if (u == nullptr || x == nullptr || y == nullptr) return -1;
    int32_t ox = u->rect.left, oy = u->rect.top;
    if (u->parent && WindowClientToScreen(u->parent, &ox, &oy) != 0) return -1;
    *x += ox;
    *y += oy;
    return 0;
}

int WindowScreenToClient(Window window, int32_t* x, int32_t* y) {
    if (x == nullptr || y == nullptr) return -1;
    int32_t ox = 0, oy = 0;
    if (WindowClientToScreen(window, &ox, &oy) != 0) return -1;
    *x -= ox;
    *y -= oy;
    return 0;
}

int WindowListChildren(Window parent, Window* out, int max) {
    int n = 0;
    for (auto it = windows.rbegin(); it != windows.rend() && n < max; ++it)
        if (it->parent == parent && parent != nullptr) out[n++] = it->window;
    return n;
}

int WindowBringToTop(Window window) {
    UiWindow* u = Find(window);
    if (u == nullptr) return -1;
    // The records stand in stacking order among siblings, bottom first: the last is the top.
    UiWindow moved = *u;
    windows.erase(windows.begin() + (u - windows.data()));
    windows.push_back(moved);
    if (backend && backend->raise) backend->raise(window);
    return 0;
}

Window WindowGetParent(Window window) {
    UiWindow* u = Find(window);
    return u ? u->parent : nullptr;
}

int WindowInvalidate(Window window) {
    UiWindow* u = Find(window);
    if (u == nullptr) return -1;
    bool was = u->paintPending;
    u->paintPending = true;
    if (!was && backend && backend->schedulePaint) backend->schedulePaint(window);
    return 0;
}

int WindowUpdate(Window window) {
    UiWindow* u = Find(window);
    if (u == nullptr || !u->paintPending || u->painting) return 0;
    u->paintPending = false;
    u->painting = true;
    WindowSend(window, WM_PAINT, 0, 0);
    u = Find(window); // the procedure may have destroyed windows
    if (u == nullptr) return 1;
    u->painting = false;
    SurfaceSetClip(u->picture, nullptr);
    Rect drawn[8];
    int32_t n = SurfaceTakeDrawnRects(u->picture, drawn, 8);
    if (n > 0 && backend && backend->pictureChanged) backend->pictureChanged(window, drawn, n);
    return 1;
}

int WindowPaintPending(Window window) {
    UiWindow* u = Find(window);
    return u && u->paintPending ? 1 : 0;
}

int WindowSetFocus(Window window) {
    if (window != nullptr && Find(window) == nullptr) return -1;
    MoveFocus(window);
    if (backend && backend->setFocus) backend->setFocus(window);
    return 0;
}

Window WindowGetFocus() {
    return focus;
}

int WindowSetCapture(Window window) {
    if (Find(window) == nullptr) return -1;
    capture = window;
    return 0;
}

int WindowReleaseCapture() {
    capture = nullptr;
    return 0;
}

Window WindowGetCapture() {
    return capture;
}

int WindowEnable(Window window, int enable) {
    UiWindow* u = Find(window);
    if (u == nullptr) return -1;
    u->enabled = enable != 0;
    return 0;
}

int WindowBeginMove(Window window) {
    UiWindow* u = Find(window);
    if (u == nullptr || u->parent == nullptr || !u->sizeable) return -1;
    // Headless nothing follows the pointer; the layer runs the same loop as a caption drag.
    if (backend && backend->beginMove) backend->beginMove(window);
    return 0;
}

int RunMessageLoop() {
    quitRequested = false;
    quitCode = 0;
    if (backend && backend->runLoop) return backend->runLoop();
    // Headless: deliver posted messages and pending paints until quit or nothing is left.
    while (!quitRequested) {
        int ran = WindowDispatchPosted();
        std::vector<Window> pending;
        for (const UiWindow& u : windows)
            if (u.paintPending) pending.push_back(u.window);
        for (Window w : pending)
            ran += WindowUpdate(w);
        if (ran == 0) break;
    }
    return quitCode;
}

void QuitMessageLoop(int exitCode) {
    quitRequested = true;
    quitCode = exitCode;
    if (backend && backend->quitLoop) backend->quitLoop(exitCode);
}

Surface PaintBegin(Window window) {
    UiWindow* u = Find(window);
    if (u == nullptr || !u->painting) return nullptr;
    return u->picture;
}

int PaintEnd(Window window) {
    UiWindow* u = Find(window);
    if (u == nullptr || !u->painting) return -1;
    SurfaceSetClip(u->picture, nullptr);
    return 0;
}

Surface WindowGetPicture(Window window) {
    UiWindow* u = Find(window);
    return u ? u->picture : nullptr;
}
