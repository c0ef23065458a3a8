// The main popup menu: the one place where sound settings, the MPE settings, saving, opening, mode
// switching, recording, returning to the start menu and quitting are carried out. The keyboard
// menus hand their general items here by posting a command with the main menu's item id
// (system/popup_menu.h).
#pragma once
#include <cstdint>

#include "platform/window.h"
#include "system/messages.h"

// The popup-menu convention: MENU_CREATE; MENU_SHOW with extra = client point (x low, y high 16
// bits); MENU_COMMAND with value = the command's wParam (item id in the low 16 bits); and
// MENU_DESTROY. 0 when done; -1 when the menu cannot be created.
int MainMenu(Window window, Menu* menu, uint32_t operation, WParam value, LParam extra);
