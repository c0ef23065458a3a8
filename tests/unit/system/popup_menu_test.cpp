// The popup menus' general items: the one forwarder hands each item of a keyboard menu to the
// main menu's command of the same item and nothing else, the builder lays out each kind of menu,
// and an offer greys or enables an item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/window.h"
#include "system/popup_menu.h"

namespace {

// Filled by Record and read by Forwarded; it is global because a window procedure has no context
// argument to carry it.
std::vector<WParam> commands;
LResult Record(Window, uint32_t message, WParam wParam, LParam) {
    if (message == WM_COMMAND) commands.push_back(wParam);
    return 0;
}

// What the window was posted when the item was forwarded, with the result.
std::string Forwarded(Window target, uint32_t kind, int32_t item) {
    // Leftovers of the previous case would otherwise count as this item's commands.
    commands.clear();
    int result = PopupMenuForward(target, kind, item);
    // Forwarding posts the command rather than sending it, so Record sees nothing until the queue
    // is run empty.
    while (WindowDispatchPosted() > 0) {
    }
    // One string holds both result and effect: "0 1" is success with command 1 posted, while "-1"
    // alone also proves that a refused item posted nothing.
    std::string seen = std::to_string(result);
    for (WParam c : commands)
        seen += " " + std::to_string((int)c);
    return seen;
}

// The general items of the play and keyboard menus have ids 13 to 21, each 12 above the main
// menu's 1 to 9, so item 13 must arrive as command 1 and item 21 as command 9. A change to either
// numbering must keep the pairs.
TEST(PopupMenu, EachKeyboardMenuItemReachesTheMainMenusCommandOfTheSameItem) {
    Window target = WindowCreateVirtual(Record);
    struct Case {
        const char* name;
        uint32_t kind;
        int32_t item;
        const char* seen; // result, then the commands posted
    };
    // The refused rows probe the edges of that range: an own item just below it, a separator, an
    // id that is valid only in the main menu, and 22, one past the end. Recording is refused for
    // the keyboard kind although the play kind accepts the same item.
    const Case cases[] = {
        {"play 音源設定", POPUP_PLAY, POPUP_SOUND, "0 1"},
        {"play MPE設定", POPUP_PLAY, POPUP_MPE, "0 9"},
        {"play 設定保存", POPUP_PLAY, POPUP_SAVE_AS, "0 2"},
        {"play 上書き保存", POPUP_PLAY, POPUP_OVERWRITE, "0 3"},
        {"play 設定読出し", POPUP_PLAY, POPUP_OPEN, "0 4"},
        {"play mode item", POPUP_PLAY, POPUP_MODE, "0 5"},
        {"play 終了", POPUP_PLAY, POPUP_QUIT, "0 6"},
        {"play 録音", POPUP_PLAY, POPUP_RECORD, "0 7"},
        {"play 起動メニューへ", POPUP_PLAY, POPUP_START_MENU, "0 8"},
        {"keyboard 音源設定", POPUP_KEYBOARD, POPUP_SOUND, "0 1"},
        {"keyboard MPE設定", POPUP_KEYBOARD, POPUP_MPE, "0 9"},
        {"keyboard mode item", POPUP_KEYBOARD, POPUP_MODE, "0 5"},
        {"keyboard 起動メニューへ", POPUP_KEYBOARD, POPUP_START_MENU, "0 8"},
        {"no recording in setting mode's menu", POPUP_KEYBOARD, POPUP_RECORD, "-1"},
        {"a menu's own item", POPUP_PLAY, 11, "-1"},
        {"a separator", POPUP_KEYBOARD, 0, "-1"},
        {"a main menu id", POPUP_PLAY, 1, "-1"},
        {"past the last item", POPUP_PLAY, 22, "-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Forwarded(target, c.kind, c.item), c.seen) << c.name;
    WindowDestroyVirtual(target);
}

// "id text grey" lines of a menu.
std::vector<std::string> Lines(Menu menu) {
    std::vector<std::string> lines;
    for (int i = 0; i < MenuCount(menu); i++) {
        int32_t id = MenuIdAt(menu, i);
        char text[64] = "";
        uint32_t state = 0;
        // A separator has id 0 and is not looked up, so its line is "0 " with the space left at
        // the end.
        if (id != 0) {
            MenuGetText(menu, id, text, sizeof text);
            MenuGetState(menu, id, &state);
        }
        lines.push_back(std::to_string(id) + " " + text + ((state & MENU_GRAYED) ? " grey" : ""));
    }
    return lines;
}

// The order is that of display, not of ids: the MPE item, 9 or 21, comes second among the general
// ones. The keyboard kind differs from the play kind only in lacking item 19, recording.
// Overwriting starts grey in each kind, and the mode item's text is the string handed to the
// builder.
TEST(PopupMenu, EachKindShowsItsOwnItemsThenTheGeneralOnesItShows) {
    // The first own item is given grey and must stay so; the second, with id 0 and no text, must
    // become a separator.
    const PopupOwnItem own[] = {{11, "設定", MENU_GRAYED}, {0, nullptr, MENU_ENABLED}};
    struct Case {
        const char* name;
        uint32_t kind;
        int32_t ownCount;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"main",
         POPUP_MAIN,
         0,
         {"1 音源設定", "9 MPE設定", "7 録音開始", "2 設定保存", "3 上書き保存 grey",
          "4 設定読出し", "5 mode", "8 起動メニューへ", "6 終了"}},
        {"play",
         POPUP_PLAY,
         2,
         {"11 設定 grey", "0 ", "13 音源設定", "21 MPE設定", "19 録音開始", "14 設定保存",
          "15 上書き保存 grey", "16 設定読出し", "17 mode", "20 起動メニューへ", "18 終了"}},
        {"keyboard",
         POPUP_KEYBOARD,
         2,
         {"11 設定 grey", "0 ", "13 音源設定", "21 MPE設定", "14 設定保存", "15 上書き保存 grey",
          "16 設定読出し", "17 mode", "20 起動メニューへ", "18 終了"}},
    };
    for (const Case& c : cases) {
        // The main row has no own items, so it also checks that a null array with a count of 0 is
        // accepted.
        Menu menu = PopupMenuBuild(c.kind, c.ownCount ? own : nullptr, c.ownCount, "mode");
        ASSERT_NE(menu, nullptr) << c.name;
        EXPECT_EQ(Lines(menu), c.lines) << c.name;
        MenuDestroy(menu);
    }
}

TEST(PopupMenu, AnOfferGreysOrEnablesTheItem) {
    Menu menu = PopupMenuBuild(POPUP_MAIN, nullptr, 0, "mode");
    ASSERT_NE(menu, nullptr);
    struct Step {
        int offered;
        uint32_t state;
    };
    // The repeated 0 checks that greying an item twice changes nothing more and that one offer
    // afterwards still enables it. Greying must set both flags, not the grey one alone.
    const Step steps[] = {{1, MENU_ENABLED},
                          {0, MENU_GRAYED | MENU_DISABLED},
                          {0, MENU_GRAYED | MENU_DISABLED},
                          {1, MENU_ENABLED}};
    for (const Step& s : steps) {
        EXPECT_EQ(PopupItemOffer(menu, MAIN_MENU_OVERWRITE, s.offered), 0);
        // A start value that matches neither expected state, so a call that leaves state unwritten
        // cannot pass.
        uint32_t state = 99;
        ASSERT_EQ(MenuGetState(menu, MAIN_MENU_OVERWRITE, &state), 0);
        EXPECT_EQ(state, s.state) << "offered " << s.offered;
    }
    EXPECT_EQ(PopupItemOffer(menu, 99, 1), -1) << "no such item";
    MenuDestroy(menu);
}

} // namespace
