// The three popup menus (the main menu, play mode's menu and setting mode's keyboard menu) show
// the same general items: sound settings, the MPE settings, recording, saving, opening, switching
// the mode, the start menu and quitting, which the main menu alone carries out. Here are the one
// table of those items, the one builder of the three menus and the one forwarder that hands a
// keyboard menu's general item to the main menu. User-interface thread only.
#pragma once
#include <cstdint>

#include "platform/menu.h"
#include "platform/window.h"
#include "system/messages.h"

// The menus, as bits of PopupGeneralItem::menus.
enum PopupMenuKind : uint32_t {
    POPUP_MAIN = 0x1,     // the main menu: ids MAIN_MENU_*
    POPUP_PLAY = 0x2,     // play mode's menu: ids POPUP_*
    POPUP_KEYBOARD = 0x4, // setting mode's keyboard menu: ids POPUP_*
};

// Texts of the mode item: the mode it leads to.
inline const char* const kToSettingMode = "設定モードへ";
inline const char* const kToPlayMode = "演奏モードへ";

// An item of a menu's own, shown before the general ones; id 0 is a separator.
struct PopupOwnItem {
    int32_t id;
    const char* text; // UTF-8
    uint32_t state;   // MENU_ENABLED or MENU_GRAYED when the menu is built
};

// A general item.
struct PopupGeneralItem {
    int32_t mainId;     // MAIN_MENU_*: its id in the main menu, which carries it out
    int32_t keyboardId; // POPUP_*: its id in the keyboard menus of play and setting mode
    const char* text;   // UTF-8; null for the mode item, which names the mode it leads to
    uint32_t state;     // when the menu is built
    uint32_t menus;     // POPUP_MAIN | POPUP_PLAY | POPUP_KEYBOARD: the menus that show it
};
enum : int32_t { POPUP_GENERAL_ITEMS = 9 };
// The general items in menu order.
extern const PopupGeneralItem kPopupGeneralItems[POPUP_GENERAL_ITEMS];

// Builds a menu of one kind: its own items (ownCount of them, own may be null for none), then the
// general items it shows, the mode item with modeText. Null, traced, when it cannot be made.
Menu PopupMenuBuild(uint32_t kind, const PopupOwnItem* own, int32_t ownCount, const char* modeText);
// A keyboard menu's general item: posts the main menu's command of it to target (the main
// window). 0; -1 when the item is no general item of that menu (nothing is posted) or the post
// failed.
int PopupMenuForward(Window target, uint32_t kind, int32_t keyboardId);
// Offers the item (enabled) or not (grey), leaving an item that is so already as it is; an item
// whose state cannot be read is written. 0, or -1 when writing the state failed.
int PopupItemOffer(Menu menu, int32_t id, int offered);
