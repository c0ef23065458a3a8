// The popup menus' general items, their builder and their forwarder.
#include "system/popup_menu.h"

#include "util/debug_out.h"

namespace {
// Builds popup menus from a caller's own items followed by the rows of one shared table, and turns
// a chosen general item back into a main menu command. Builder and forwarder test the same menu
// bits, so an item hidden from a kind of menu cannot be forwarded from it either. Items get their
// initial state from the table, and PopupItemOffer changes it later on a built menu.
const char kModule[] = "spltsys";
} // namespace

// Row order is display order. The null text marks the row whose label the builder takes from
// modeText.
const PopupGeneralItem kPopupGeneralItems[POPUP_GENERAL_ITEMS] = {
    {MAIN_MENU_SOUND, POPUP_SOUND, "音源設定", MENU_ENABLED,
     POPUP_MAIN | POPUP_PLAY | POPUP_KEYBOARD},
    {MAIN_MENU_MPE, POPUP_MPE, "MPE設定", MENU_ENABLED, POPUP_MAIN | POPUP_PLAY | POPUP_KEYBOARD},
    {MAIN_MENU_RECORD, POPUP_RECORD, kRecordStart, MENU_ENABLED, POPUP_MAIN | POPUP_PLAY},
    {MAIN_MENU_SAVE_AS, POPUP_SAVE_AS, "設定保存", MENU_ENABLED,
     POPUP_MAIN | POPUP_PLAY | POPUP_KEYBOARD},
    {MAIN_MENU_OVERWRITE, POPUP_OVERWRITE, "上書き保存", MENU_GRAYED,
     POPUP_MAIN | POPUP_PLAY | POPUP_KEYBOARD},
    {MAIN_MENU_OPEN, POPUP_OPEN, "設定読出し", MENU_ENABLED,
     POPUP_MAIN | POPUP_PLAY | POPUP_KEYBOARD},
    {MAIN_MENU_MODE, POPUP_MODE, nullptr, MENU_ENABLED, POPUP_MAIN | POPUP_PLAY | POPUP_KEYBOARD},
    {MAIN_MENU_START_MENU, POPUP_START_MENU, "起動メニューへ", MENU_ENABLED,
     POPUP_MAIN | POPUP_PLAY | POPUP_KEYBOARD},
    {MAIN_MENU_QUIT, POPUP_QUIT, "終了", MENU_ENABLED, POPUP_MAIN | POPUP_PLAY | POPUP_KEYBOARD},
};

Menu PopupMenuBuild(uint32_t kind, const PopupOwnItem* own, int32_t ownCount,
                    const char* modeText) {
    Menu menu = MenuCreate();
    if (menu == nullptr) {
        DebugOut(__LINE__, kModule, "cannot create a popup menu");
        return nullptr;
    }
    bool failed = false;
    for (int32_t i = 0; own != nullptr && i < ownCount && !failed; i++)
        failed = MenuAppend(menu, own[i].id, own[i].text, own[i].state) != 0;
    for (const PopupGeneralItem& item : kPopupGeneralItems) {
        if (failed || (item.menus & kind) == 0) continue;
        int32_t id = kind == POPUP_MAIN ? item.mainId : item.keyboardId;
        failed = MenuAppend(menu, id, item.text != nullptr ? item.text : modeText, item.state) != 0;
    }
    // A half-filled menu is destroyed here, so the caller gets either a complete menu or null.
    if (failed) {
        DebugOut(__LINE__, kModule, "cannot add an item to a popup menu");
        MenuDestroy(menu);
        return nullptr;
    }
    return menu;
}

// With POPUP_PLAY, id 19 (POPUP_RECORD) posts 7 (MAIN_MENU_RECORD); with POPUP_KEYBOARD the same
// id gives -1, because that row lacks the bit.
int PopupMenuForward(Window target, uint32_t kind, int32_t keyboardId) {
    for (const PopupGeneralItem& item : kPopupGeneralItems) {
        if (item.keyboardId != keyboardId || (item.menus & kind) == 0) continue;
        if (WindowPost(target, WM_COMMAND, (WParam)item.mainId, 0) != 0) {
            DebugOut(__LINE__, kModule, "cannot hand a menu item to the main menu");
            return -1;
        }
        return 0;
    }
    return -1;
}

int PopupItemOffer(Menu menu, int32_t id, int offered) {
    uint32_t state = 0;
    int readable = MenuGetState(menu, id, &state) == 0;
    if (!readable) DebugOut(__LINE__, kModule, "cannot read the state of a popup menu item");
    int grey = (state & (MENU_GRAYED | MENU_DISABLED)) != 0;
    // Either grey bit counts as not offered. An enabled item with offered 0 has grey 0 against
    // !offered 1, so it is written.
    if (readable && grey == !offered) return 0;
    if (MenuSetState(menu, id, offered ? MENU_ENABLED : MENU_GRAYED | MENU_DISABLED) != 0) {
        DebugOut(__LINE__, kModule, "cannot change the state of a popup menu item");
        return -1;
    }
    return 0;
}
