// Popup menus: a list of items with ids, texts and states, tracked modally at a screen point.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/window.h"

// Item state bits, as the classic menus number them.
enum MenuState : uint32_t {
    MENU_ENABLED = 0x0000,
    MENU_GRAYED = 0x0001,
    MENU_DISABLED = 0x0002,
    MENU_CHECKED = 0x0008,
};

// An empty popup menu (up to 32 items), or null.
Menu MenuCreate();
// 0, or -1 for a bad menu.
int MenuDestroy(Menu menu);
// Appends an item; id 0 with a null text is a separator. Text UTF-8, at most 127 bytes kept.
// 0 or -1 (bad menu, menu full, duplicate id).
int MenuAppend(Menu menu, int32_t id, const char* text, uint32_t state);
// State bits of the item. 0 or -1 (no such item).
int MenuGetState(Menu menu, int32_t id, uint32_t* state);
int MenuSetState(Menu menu, int32_t id, uint32_t state);
int MenuSetText(Menu menu, int32_t id, const char* text);
// Copies the text (NUL-terminated). Its length, or -1.
int MenuGetText(Menu menu, int32_t id, char* text, size_t size);
// Number of items, or -1.
int MenuCount(Menu menu);
// Id of the item at a position (0-based), or -1.
int32_t MenuIdAt(Menu menu, int position);

// Shows the menu at the screen point, modally, with left-button tracking. Sends
// WM_INITMENUPOPUP to the owner first. Returns the chosen item's id, 0 when the menu was left
// without a choice, -1 on failure. When an item was chosen and notify is set, WM_COMMAND
// (wParam = id, lParam = 0) is also posted to the owner, as the classic tracking does.
int32_t MenuTrack(Menu menu, Window owner, int32_t screenX, int32_t screenY, int notify);

// What a tracking asks; handlers answer with the chosen id or 0 (greyed or disabled items can
// not be chosen: such an answer counts as 0).
struct MenuTrackRequest {
    Menu menu;
    Window owner;
    int32_t screenX, screenY;
};
typedef int32_t (*MenuHandler)(const MenuTrackRequest* request, void* context);
// The user-interface layer installs its menu here.
void MenuSetImplementation(MenuHandler handler, void* context);
