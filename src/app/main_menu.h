// The main popup menu: the one place where sound settings, saving, opening, mode switching,
// recording, returning to the start menu and quitting are carried out. The keyboard menus hand
// their general items here by posting a command with the main menu's item id.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum MainMenuItem : int32_t {
    MAIN_MENU_SOUND = 1,      // "音源設定"
    MAIN_MENU_SAVE_AS = 2,    // "設定保存"
    MAIN_MENU_OVERWRITE = 3,  // "上書き保存"
    MAIN_MENU_OPEN = 4,       // "設定読出し"
    MAIN_MENU_MODE = 5,       // "設定モードへ" / "演奏モードへ"
    MAIN_MENU_QUIT = 6,       // "終了"
    MAIN_MENU_RECORD = 7,     // "録音開始" / "録音終了(保存)"
    MAIN_MENU_START_MENU = 8, // "起動メニューへ"
};

// Texts of the recording item, shared with the play menu's item.
extern const char* const kRecordStart; // no take running
extern const char* const kRecordStop;  // a take is running

// The command the recording item posts; the play menu's recording item handles it.
enum : int32_t { MAIN_MENU_RECORD_FORWARD = 19 };

// The popup-menu convention: MENU_CREATE; MENU_SHOW with extra = client point (x low, y high 16
// bits); MENU_COMMAND with value = the command's wParam (item id in the low 16 bits); and
// MENU_DESTROY. 0 when done; -1 when the menu cannot be created.
int MainMenu(Window window, Menu* menu, uint32_t operation, WParam value, LParam extra);

// Enables the item when it is grey or disabled, or when its state cannot be read. -1 only when
// writing the state failed.
int MenuItemEnable(Menu menu, int32_t id);
// Greys the item unless it is grey or disabled already. -1 only when writing the state failed.
int MenuItemGray(Menu menu, int32_t id);
