// Setting mode: the editor of the layout. The main window shows the background; dragging a
// rectangle on it with the left button makes a keyboard, and every keyboard then lives in a
// child window of its own that shows its picture, moves when its body is dragged, resizes from
// a 3-pixel edge, is deleted with the Delete key and has its own context menu.
#pragma once
#include <cstdint>

#include "platform/menu.h"
#include "platform/window.h"
#include "system/messages.h"

// Keyboard menu item ids: its own items, then the general items (system/popup_menu.h).
enum KeyboardMenuItem : int32_t {
    KEYBOARD_MENU_SETTINGS = 11, // "設定"
    KEYBOARD_MENU_DELETE = 12,   // "削除"
    KEYBOARD_MENU_SOUND = POPUP_SOUND,
    KEYBOARD_MENU_SAVE_AS = POPUP_SAVE_AS,
    KEYBOARD_MENU_OVERWRITE = POPUP_OVERWRITE,
    KEYBOARD_MENU_OPEN = POPUP_OPEN,
    KEYBOARD_MENU_MODE = POPUP_MODE, // "演奏モードへ"
    KEYBOARD_MENU_QUIT = POPUP_QUIT,
    KEYBOARD_MENU_START_MENU = POPUP_START_MENU,
};

enum : int32_t {
    KEYBOARD_BORDER = 3,   // pixels of a keyboard window's edge that resize it
    KEYBOARD_MIN_SIZE = 16 // smallest keyboard window, pixels square
};

// The mode handler of the main window while setting mode is current: 1 handled, 0 not.
LResult SettingModeHandler(Window mainWindow, uint32_t message, WParam wParam, LParam lParam);
// A keyboard from a dragged rectangle (corners in any order) with its window. 0 or -1.
int CreateKeyboardFromDrag(Window mainWindow, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// One window per keyboard of the table, stacked so that the table's first keyboard is on top.
// 0, or -1 at the first that cannot be made (those made stay).
int CreateKeyboardWindows(Window mainWindow);
// The procedure of every keyboard window.
LResult KeyboardWindowProc(Window window, uint32_t message, WParam wParam, LParam lParam);

// What setting mode keeps for each keyboard while its window exists, by keyboard id: the window,
// its context menu and its picture (null when the keyboard has no window).
Window KeyboardWindow(int32_t id);
Menu KeyboardWindowMenu(int32_t id);
Surface KeyboardWindowPicture(int32_t id);
// The keyboard a keyboard window shows, 0 for any other window.
int32_t KeyboardWindowId(Window window);

// The keyboard menu: built with the window; shown at a client point of it; carries out a
// command; destroyed with the window.
Menu KeyboardMenuBuild();
int KeyboardMenuShow(Window window, Menu menu, int32_t x, int32_t y);
int KeyboardMenuCommand(Window window, int32_t itemId);
int KeyboardMenuDestroy(Menu menu);

// Tests only: back to the state of a new process.
void SettingModeReset();
