// Setting mode (module "setting"): the main window's handler while the layout is edited, the
// keyboard child windows and their context menu.
#include "setting/setting_mode.h"

#include <cstdio>
#include <cstring>

#include "palet/layout_file.h"
#include "palet/palet.h"
#include "platform/prompt.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "render/render.h"
#include "setting/audition.h"
#include "setting/keyboard_settings.h"
#include "system/messages.h"
#include "system/popup_menu.h"
#include "system/system_state.h"
#include "util/debug_out.h"
#include "util/window_util.h"

namespace {

const char* const kModule = "setting";

// The rectangle being dragged out on the main window, in its client pixels.
struct DragState {
    int16_t startX;
    int16_t startY;
    int16_t currentX;
    int16_t currentY;
    int32_t dragging; // 0 or 1
};

// What setting mode keeps for a keyboard while its window exists; all null otherwise.
struct KeyboardWindowRecord {
    Window window;        // the keyboard's child window of the main window
    Menu menu;            // the window's context menu
    Surface picture;      // the keyboard drawn at the window's size, copied at each paint
    Bitmap pictureBitmap; // the pixels of picture
};

struct SettingModeState {
    DragState drag;
    // Name of the keyboard whose window is being made: the window's WM_CREATE binds itself to
    // that keyboard. Empty outside a window creation.
    char creating[PALET_NAME_SIZE];
    KeyboardWindowRecord windows[PALET_MAX]; // index id - 1
};

SettingModeState setting{};

const char* const kDeleteQuestion = "この鍵盤を削除して良いですか";
const char* const kDeleteCaption = "削除確認";
const char* const kKeyboardLimit = "鍵盤は32個までです。";
const char* const kKeyboardLimitCaption = "警告";

// The record of keyboard id, or null for an id outside 1..PALET_MAX.
KeyboardWindowRecord* RecordOf(int32_t id) {
    return id >= 1 && id <= PALET_MAX ? &setting.windows[id - 1] : nullptr;
}

// The keyboards in the stacking order of their windows, the topmost as id 1, each window record
// moving with its keyboard; keyboards without a window are dropped. 0, or -1 with nothing changed.
int RenumberByStacking(Window mainWindow) {
    Window children[PALET_MAX] = {};
    int n = ListChildrenByZOrder(mainWindow, children, PALET_MAX);
    if (n < 0) {
        DebugOut(__LINE__, kModule, "cannot list the keyboard windows in stacking order");
        return -1;
    }
    if (n > PALET_MAX) n = PALET_MAX;
    int32_t order[PALET_MAX] = {};
    KeyboardWindowRecord moved[PALET_MAX] = {};
    for (int i = 0; i < n; i++) {
        order[i] = KeyboardWindowId(children[i]);
        if (order[i] == 0) {
            DebugOut(__LINE__, kModule, "a keyboard window has no keyboard in the table");
            return -1;
        }
        moved[i] = setting.windows[order[i] - 1];
    }
    if (PaletRenumber(order, n) != 0) return -1;
    std::memcpy(setting.windows, moved, sizeof moved);
    return 0;
}

// Builds the window's keyboard picture and keeps it in the window's record. 0 or -1.
int BuildPicture(Window window) {
    KeyboardWindowRecord* record = RecordOf(KeyboardWindowId(window));
    if (record == nullptr) return -1;
    return BuildKeyboardSurface(window, KeyboardWindowId(window), &record->picture,
                                &record->pictureBitmap);
}

// Frees the window's keyboard picture, if it has one.
void FreePicture(Window window) {
    KeyboardWindowRecord* record = RecordOf(KeyboardWindowId(window));
    if (record == nullptr) return;
    if (FreeKeyboardSurface(record->picture, record->pictureBitmap) != 0)
        DebugOut(__LINE__, kModule, "cannot free the picture of a keyboard window");
    record->picture = nullptr;
    record->pictureBitmap = nullptr;
}

// Once every keyboard window is gone no record may outlive it: a record left over (a window
// destroyed without its close) gives back what it holds, so that a later window of the same
// address is never taken for its keyboard.
void DropRecords() {
    for (KeyboardWindowRecord& record : setting.windows) {
        if (record.window == nullptr && record.menu == nullptr && record.picture == nullptr)
            continue;
        DebugOut(__LINE__, kModule, "a keyboard window's record outlived the window: freed now");
        FreeKeyboardSurface(record.picture, record.pictureBitmap);
        if (record.menu != nullptr) KeyboardMenuDestroy(record.menu);
        record = KeyboardWindowRecord{};
    }
}

// Makes the window of keyboard id at its place, on top of its siblings, and paints it at once.
// Null when it cannot be made (its WM_CREATE may then have deleted the keyboard).
Window MakeKeyboardWindow(Window mainWindow, int32_t id) {
    PaletGeometry g{};
    if (PaletGetGeometry(id, &g) != 0 ||
        PaletGetName(id, setting.creating, sizeof setting.creating) != 0) {
        setting.creating[0] = '\0';
        DebugOut(__LINE__, kModule, "cannot read the place or the name of a keyboard");
        return nullptr;
    }
    Window window =
        WindowCreateChild(mainWindow, KeyboardWindowProc, g.SX, g.SY, g.WIDTH, g.HEIGHT, 1);
    setting.creating[0] = '\0';
    if (window == nullptr) {
        DebugOut(__LINE__, kModule, "cannot create the window of a keyboard");
        return nullptr;
    }
    WindowUpdate(window);
    return window;
}

// UM_SAVE_SETTINGS: the keyboards in stacking order, topmost first, to target, or to FILE when
// it is null. FILE and INST change only once the file was written, so a failed save leaves the
// layout with the file it came from.
void Save(Window window, const char* target) {
    if (RenumberByStacking(window) != 0) {
        DebugOut(__LINE__, kModule, "cannot renumber the keyboards in stacking order to save");
        PromptWarn(window, "内部エラーにより設定の上書きに失敗しました。",
                   kLayoutSaveFailedCaption);
        return;
    }
    LayoutSaveForMode(window, target);
}

// UM_LOAD_SETTINGS: the keyboards of target, or of FILE when it is null, read into a table of
// their own (LayoutLoadForMode asks and reports by itself). The keyboards and windows on the
// screen stay: the sender clears the mode and puts the read keyboards in place only once the
// file was read (LayoutLoadWaiting, LayoutLoadFinish), and their windows follow with
// UM_ENTER_MODE.
void Load(Window window, const char* target) {
    LayoutLoadForMode(window, target);
}

// UM_CLEAR_MODE: every window closes and deletes its keyboard; keyboards that had no window (a
// load whose windows were never made) go too. Discarding is no edit: the modified mark stays as
// it was, as it does when play mode is cleared.
void Clear(Window window) {
    int32_t wasModified = IsModified();
    setting.drag = DragState{};
    if (WindowGetCapture() == window) WindowReleaseCapture();
    CloseAllChildren(window);
    DropRecords();
    PaletClearAll();
    if (!wasModified) ClearModified();
}

// UM_LEAVE_MODE: the table in stacking order, then every window closes and keeps its keyboard.
void Leave(Window window) {
    setting.drag = DragState{};
    if (WindowGetCapture() == window) WindowReleaseCapture();
    if (RenumberByStacking(window) != 0) {
        DebugOut(__LINE__, kModule, "cannot renumber the keyboards in stacking order");
        PromptWarn(window, "内部エラーによりデータの処理に失敗しました。再起動してください。",
                   "エラー");
    }
    BroadcastToChildren(window, UM_LEAVE_MODE, 0, 0);
    DropRecords();
}

// UM_ENTER_MODE: the background, and one window per keyboard.
void Enter(Window window) {
    setting.drag = DragState{};
    WindowInvalidate(window);
    if (CreateKeyboardWindows(window) != 0)
        PromptWarn(window, "画面のロードに失敗しました。設定に異常が無いか確認してください。",
                   "エラー");
}

// Rebuilds the keyboard's picture after its size or its settings changed, and shows it.
void Redraw(Window window) {
    FreePicture(window);
    if (BuildPicture(window) != 0)
        DebugOut(__LINE__, kModule, "cannot rebuild the picture of a keyboard window");
    WindowInvalidate(window);
}

// Gives back what the window holds: picture and menu; the keyboard is deleted, or, when keep is
// set, stays in the table without a window. The window itself is not destroyed here.
void Release(Window window, int keep) {
    int32_t id = KeyboardWindowId(window);
    if (id == 0) return;
    FreePicture(window);
    KeyboardWindowRecord* record = RecordOf(id);
    if (record->menu != nullptr) KeyboardMenuDestroy(record->menu);
    *record = KeyboardWindowRecord{};
    if (!keep && PaletDelete(id) != 0)
        DebugOut(__LINE__, kModule, "cannot delete the keyboard of a closing window");
}

// Closes the window (deleting its keyboard), or keeps it. keep leaves the mode.
void Close(Window window, int keep) {
    Release(window, keep);
    if (WindowDestroy(window) != 0) DebugOut(__LINE__, kModule, "cannot destroy a keyboard window");
}

// Delete key and "削除": Yes closes the window, which deletes the keyboard.
void ConfirmDelete(Window window) {
    int answer =
        PromptShow(window, kDeleteQuestion, kDeleteCaption, PROMPT_YES_NO, PROMPT_ICON_QUESTION, 1);
    if (answer == ANSWER_YES) {
        WindowSend(window, WM_CLOSE, 0, 0);
        return;
    }
    WindowSetFocus(window);
}

// WM_CREATE: binds the window to its keyboard and gives it its picture and menu. -1 refuses
// the window; every step taken is undone and the keyboard deleted.
LResult Create(Window window) {
    int32_t id = setting.creating[0] != '\0' ? PaletIdByName(setting.creating) : 0;
    KeyboardWindowRecord* record = RecordOf(id);
    if (record == nullptr) {
        DebugOut(__LINE__, kModule, "a keyboard window is made for no keyboard");
        return -1;
    }
    record->window = window;
    if (BuildPicture(window) != 0) {
        DebugOut(__LINE__, kModule, "cannot build the picture of a new keyboard window");
        *record = KeyboardWindowRecord{};
        PaletDelete(id);
        return -1;
    }
    Menu menu = KeyboardMenuBuild();
    if (menu == nullptr) {
        FreePicture(window);
        *record = KeyboardWindowRecord{};
        PaletDelete(id);
        return -1;
    }
    WindowSetFocus(window);
    record->menu = menu;
    return 0;
}

// WM_PAINT: the keyboard's picture into the window's.
void Paint(Window window) {
    Surface target = PaintBegin(window);
    if (target == nullptr) return;
    int32_t id = KeyboardWindowId(window);
    PaletGeometry g{};
    Surface picture = KeyboardWindowPicture(id);
    if (id != 0 && PaletGetGeometry(id, &g) == 0 && picture != nullptr) {
        if (SurfaceCopy(target, 0, 0, g.WIDTH, g.HEIGHT, picture, 0, 0) != 0)
            DebugOut(__LINE__, kModule, "cannot copy the keyboard picture to its window");
    }
    PaintEnd(window);
}

} // namespace

// ---- Main window ----

LResult SettingModeHandler(Window mainWindow, uint32_t message, WParam wParam, LParam lParam) {
    DragState& drag = setting.drag;
    switch (message) {
    case WM_PAINT:
        if (drag.dragging)
            PaintRubberBand(mainWindow, drag.startX, drag.startY, drag.currentX, drag.currentY);
        else
            PaintBackground(mainWindow);
        return 1;
    case WM_MOUSEMOVE:
        if ((uint32_t)wParam & MK_LBUTTON) {
            drag.currentX = (int16_t)PointParamX(lParam);
            drag.currentY = (int16_t)PointParamY(lParam);
            ClampToClient(mainWindow, &drag.currentX, &drag.currentY);
            WindowInvalidate(mainWindow);
        }
        return 1;
    case WM_LBUTTONDOWN:
        WindowSetCapture(mainWindow);
        WindowSetFocus(mainWindow);
        drag.startX = drag.currentX = (int16_t)PointParamX(lParam);
        drag.startY = drag.currentY = (int16_t)PointParamY(lParam);
        drag.dragging = 1;
        return 1;
    case WM_LBUTTONUP:
        WindowReleaseCapture();
        WindowSetFocus(mainWindow);
        if (drag.dragging) {
            drag.currentX = (int16_t)PointParamX(lParam);
            drag.currentY = (int16_t)PointParamY(lParam);
            drag.dragging = 0;
            ClampToClient(mainWindow, &drag.currentX, &drag.currentY);
            CreateKeyboardFromDrag(mainWindow, drag.startX, drag.startY, drag.currentX,
                                   drag.currentY);
            // The band goes from the main window's picture in every case: a new keyboard's
            // window covers it now, but would uncover it when moved.
            WindowInvalidate(mainWindow);
        }
        return 1;
    case UM_SAVE_SETTINGS:
        Save(mainWindow, (const char*)lParam);
        return 1;
    case UM_LOAD_SETTINGS:
        Load(mainWindow, (const char*)lParam);
        return 1;
    case UM_CLEAR_MODE:
        Clear(mainWindow);
        return 1;
    case UM_ENTER_MODE:
        Enter(mainWindow);
        return 1;
    case UM_LEAVE_MODE:
        Leave(mainWindow);
        return 1;
    default:
        return 0;
    }
}

int CreateKeyboardFromDrag(Window mainWindow, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int16_t ax = (int16_t)x1, ay = (int16_t)y1, bx = (int16_t)x2, by = (int16_t)y2;
    int16_t left = ax < bx ? ax : bx, right = ax < bx ? bx : ax;
    int16_t top = ay < by ? ay : by, bottom = ay < by ? by : ay;
    int32_t width = right - left, height = bottom - top;
    if (width == 0 || height == 0) return -1; // a click or a line
    char name[PALET_NAME_SIZE] = {0};
    if (GetPaletCount() >= PALET_MAX) {
        // The drag was meant to make one: say why nothing came of it.
        PromptWarn(mainWindow, kKeyboardLimit, kKeyboardLimitCaption);
        return -1;
    }
    int32_t id = PaletCreate(left, top, width, height, name);
    if (id == 0) {
        DebugOut(__LINE__, kModule, "cannot make the keyboard of a drag");
        return -1;
    }
    if (MakeKeyboardWindow(mainWindow, id) == nullptr) {
        // A refused WM_CREATE deleted the keyboard already; otherwise it goes here.
        const SoundPalet* record = PaletGet(id);
        if (record != nullptr && strncmp(record->name, name, PALET_NAME_SIZE) == 0) PaletDelete(id);
        return -1;
    }
    return 0;
}

int CreateKeyboardWindows(Window mainWindow) {
    int32_t ids[PALET_MAX];
    int32_t n = PaletListIds(ids, PALET_MAX);
    // A new window goes on top of its siblings: the last keyboard first, so that the table's
    // first (the topmost when the mode was left) ends on top again.
    for (int32_t k = n - 1; k >= 0; k--) {
        if (MakeKeyboardWindow(mainWindow, ids[k]) == nullptr) {
            DebugOut(__LINE__, kModule, "cannot make the windows of the keyboards");
            return -1;
        }
    }
    return 0;
}

// ---- Keyboard windows ----

LResult KeyboardWindowProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_CREATE:
        return Create(window);
    case WM_MOVE:
        PaletMove(KeyboardWindowId(window), (int16_t)PointParamX(lParam),
                  (int16_t)PointParamY(lParam));
        return 0;
    case WM_SIZE: {
        int32_t id = KeyboardWindowId(window);
        // lParam carries the client width and height as two unsigned 16-bit halves.
        int32_t width = (int32_t)((uint32_t)lParam & 0xFFFF);
        int32_t height = (int32_t)(((uint32_t)lParam >> 16) & 0xFFFF);
        if (id != 0 && PaletResize(id, width, height) == 0) Redraw(window);
        WindowSetFocus(window);
        return 0;
    }
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_CLOSE:
        Close(window, 0);
        return 0;
    case UM_LEAVE_MODE:
        Close(window, 1);
        return 0;
    case WM_DESTROY:
        // Destroyed with its parent without being closed (the program ends): the handles go
        // back, the keyboard stays.
        Release(window, 1);
        return 0;
    case WM_MOUSEACTIVATE:
        // A press to move, size or open the menu of a keyboard brings it to the front, and so
        // first in the play order once the mode is left.
        if (WindowBringToTop(window) != 0)
            DebugOut(__LINE__, kModule, "cannot bring a keyboard window to the front");
        return 0;
    case WM_GETMINMAXINFO: {
        auto* limits = (WindowSizeLimits*)lParam;
        if (limits != nullptr) {
            limits->minWidth = KEYBOARD_MIN_SIZE;
            limits->minHeight = KEYBOARD_MIN_SIZE;
        }
        return 0;
    }
    case WM_NCHITTEST: {
        int32_t code =
            BorderHitTest(window, PointParamX(lParam), PointParamY(lParam), KEYBOARD_BORDER);
        return code != 0 ? code : WindowDefaultProc(window, message, wParam, lParam);
    }
    case WM_KEYDOWN:
        if ((uint32_t)wParam == VK_DELETE) ConfirmDelete(window);
        return 0;
    case WM_KEYUP:
        if ((uint32_t)wParam == VK_ESCAPE)
            WindowPost(WindowGetParent(window), WM_COMMAND, MAIN_MENU_QUIT, 0);
        return 0;
    case WM_COMMAND:
        KeyboardMenuCommand(window, (int32_t)((uint32_t)wParam & 0xFFFF));
        return 0;
    case WM_LBUTTONDOWN:
        // The window follows the pointer until the button is released.
        if (WindowBeginMove(window) != 0)
            DebugOut(__LINE__, kModule, "cannot start moving a keyboard window");
        MarkModified();
        WindowSetFocus(window);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        WindowSetFocus(window);
        return 0;
    case WM_RBUTTONDOWN: {
        Menu menu = KeyboardWindowMenu(KeyboardWindowId(window));
        if (menu != nullptr)
            KeyboardMenuShow(window, menu, PointParamX(lParam), PointParamY(lParam));
        WindowSetFocus(window);
        return 0;
    }
    case WM_ACCESSTEXT: {
        // What a screen reader says of the keyboard: its number and what can be done with it.
        auto* out = (WindowAccessText*)lParam;
        if (out == nullptr || out->text == nullptr || out->size == 0) return 0;
        if ((uint32_t)wParam == WINDOW_ACCESS_NAME)
            std::snprintf(out->text, out->size, TextTranslate("鍵盤 %d"),
                          (int)KeyboardWindowId(window));
        else
            std::snprintf(out->text, out->size, "%s",
                          TextTranslate("ドラッグで移動し、端をドラッグすると大きさが変わります。"
                                        "Deleteキーで削除し、メニューは右ボタン、メニューキーまたは"
                                        "Shift+F10で開きます。"));
        return 1;
    }
    case WM_CONTEXTMENU: {
        // The menu key or Shift+F10 on the keyboard: its menu, as the right button opens it.
        int32_t x = PointParamX(lParam), y = PointParamY(lParam);
        Menu menu = KeyboardWindowMenu(KeyboardWindowId(window));
        if (menu != nullptr && WindowScreenToClient(window, &x, &y) == 0)
            KeyboardMenuShow(window, menu, x, y);
        WindowSetFocus(window);
        return 0;
    }
    case UM_RESTART_MODE:
        Redraw(window);
        return 0;
    default:
        return WindowDefaultProc(window, message, wParam, lParam);
    }
}

// ---- Keyboard menu ----

Menu KeyboardMenuBuild() {
    static const PopupOwnItem kOwn[] = {
        {KEYBOARD_MENU_SETTINGS, "設定", MENU_ENABLED},
        {KEYBOARD_MENU_DELETE, "削除", MENU_ENABLED},
        {0, nullptr, MENU_ENABLED},
    };
    Menu menu = PopupMenuBuild(POPUP_KEYBOARD, kOwn, 3, kToPlayMode);
    if (menu == nullptr) DebugOut(__LINE__, kModule, "cannot create a keyboard menu");
    return menu;
}

int KeyboardMenuShow(Window window, Menu menu, int32_t x, int32_t y) {
    if (menu == nullptr) return -1;
    if (WindowClientToScreen(window, &x, &y) != 0)
        DebugOut(__LINE__, kModule, "cannot turn the keyboard menu's position into the screen's");
    // Overwriting is offered for a changed layout that came from, or was saved to, a user file.
    PopupItemOffer(menu, KEYBOARD_MENU_OVERWRITE, LayoutOverwriteOffered());
    PopupItemOffer(menu, KEYBOARD_MENU_SAVE_AS, 1);
    if (MenuTrack(menu, window, x, y, 1) < 0) {
        DebugOut(__LINE__, kModule, "cannot show a keyboard menu");
        return -1;
    }
    return 0;
}

int KeyboardMenuCommand(Window window, int32_t itemId) {
    switch (itemId) {
    case KEYBOARD_MENU_SETTINGS: {
        int32_t id = KeyboardWindowId(window);
        if (id == 0) return -1;
        // Without a port the dialog still works, silently.
        if (AuditionOpen() != 0)
            DebugOut(__LINE__, kModule, "cannot open the audition's port for the settings");
        int result = RunKeyboardSettings(window, id);
        AuditionClose();
        if (result == 1) Redraw(window);
        return 0;
    }
    case KEYBOARD_MENU_DELETE:
        ConfirmDelete(window);
        return 0;
    default:
        return PopupMenuForward(WindowGetParent(window), POPUP_KEYBOARD, itemId);
    }
}

int KeyboardMenuDestroy(Menu menu) {
    if (menu == nullptr) return 0;
    if (MenuDestroy(menu) != 0) {
        DebugOut(__LINE__, kModule, "cannot destroy a keyboard menu");
        return -1;
    }
    return 0;
}

Window KeyboardWindow(int32_t id) {
    const KeyboardWindowRecord* record = RecordOf(id);
    return record != nullptr ? record->window : nullptr;
}

int32_t KeyboardWindowId(Window window) {
    if (window == nullptr) return 0;
    for (int32_t k = 0; k < PALET_MAX; k++)
        if (setting.windows[k].window == window) return k + 1;
    return 0;
}

Menu KeyboardWindowMenu(int32_t id) {
    const KeyboardWindowRecord* record = RecordOf(id);
    return record != nullptr ? record->menu : nullptr;
}

Surface KeyboardWindowPicture(int32_t id) {
    const KeyboardWindowRecord* record = RecordOf(id);
    return record != nullptr ? record->picture : nullptr;
}

void SettingModeReset() {
    setting = SettingModeState{};
}
