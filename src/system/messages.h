// Private window messages of the program, the tablet's packet message, the popup-menu
// operation codes and the main menu's item ids, which the keyboard menus post to hand their
// general items to the main menu. The generic message kinds live in platform/window.h.
#pragma once
#include <cstdint>

enum PrivateMessage : uint32_t {
    UM_STARTUP = 1025,            // read the settings file, show the start menu
    UM_START_MENU_CLOSED = 1026,  // a start-menu or sound-source dialog closes itself (result 1)
    UM_RELEASE_TIMER = 1028,      // a release timer expired (wParam = MIDI channel)
    UM_SAVE_SETTINGS = 1029,      // save the keyboards to lParam's path, or to FILE when 0
    UM_LOAD_SETTINGS = 1030,      // load the keyboards from FILE
    UM_CLEAR_MODE = 1036,         // leave the mode and discard all keyboards
    UM_ENTER_MODE = 1037,         // enter the current mode
    UM_LEAVE_MODE = 1038,         // leave the mode, keeping the keyboards
    UM_ABORT = 1039,              // a failure left the mode unusable: quit sequence
    UM_QUIT = 1040,               // quit sequence with confirmation
    UM_TOGGLE_MODE = 1041,        // switch between setting and play mode
    UM_OPEN_MIDI = 1042,          // (re)open the play port and send the set-up
    UM_CLOSE_MIDI = 1043,         // close the play port
    UM_RESTART_MODE = 1044,       // leave and enter the mode again (a keyboard window: redraw)
    UM_SHOW_START_MENU = 1045,    // show the start menu and start the chosen mode
    UM_BACK_TO_START_MENU = 1046, // end the mode and return to the start menu
    UM_MIDI_LOST = 1047,          // the play port's device went away (wParam = its opening)
    UM_RECORD_FULL = 1048,        // the take's block is full and capture stopped
    UM_AUDITION_STEP = 1049,      // the audition's step timer expired (wParam = MIDI channel)
};

// UM_SAVE_SETTINGS: lParam 0 saves to FILE; otherwise it points to a NUL-terminated path (at most
// LAYOUT_PATH_SIZE bytes, valid until the message is handled). FILE and INST change only when
// the file was written: a failed save leaves the layout where it belonged.

// Posted for every pen packet; wParam is the packet's serial number.
enum : uint32_t { WT_PACKET = 0x7FF0 };

// Operations of the popup-menu functions (window, address of the menu handle, operation, value,
// extra).
enum MenuOperation : uint32_t {
    MENU_SHOW = 1031,
    MENU_COMMAND = 1032,
    MENU_CREATE = 1033,
    MENU_DESTROY = 1034,
};

// Item ids of the main popup menu.
enum MainMenuItem : int32_t {
    MAIN_MENU_SOUND = 1,      // "音源設定"
    MAIN_MENU_SAVE_AS = 2,    // "設定保存"
    MAIN_MENU_OVERWRITE = 3,  // "上書き保存"
    MAIN_MENU_OPEN = 4,       // "設定読出し"
    MAIN_MENU_MODE = 5,       // "設定モードへ" / "演奏モードへ"
    MAIN_MENU_QUIT = 6,       // "終了"
    MAIN_MENU_RECORD = 7,     // "録音開始" / "録音終了(保存)"
    MAIN_MENU_START_MENU = 8, // "起動メニューへ"
    MAIN_MENU_MPE = 9,        // "MPE設定"
};

// A layout save that failed, as the main menu ("設定保存" to a path that does not fit) and the
// mode's save tell it.
inline const char* const kLayoutSaveFailed =
    "設定の保存に失敗しました。他のファイル名で試してみてください。";
inline const char* const kLayoutSaveFailedCaption = "設定保存失敗";

// Item ids of the general items in the keyboard menus of play and setting mode (the items that
// the main menu carries out; system/popup_menu.h lists them).
enum KeyboardMenuGeneralItem : int32_t {
    POPUP_SOUND = 13,      // "音源設定"
    POPUP_SAVE_AS = 14,    // "設定保存"
    POPUP_OVERWRITE = 15,  // "上書き保存"
    POPUP_OPEN = 16,       // "設定読出し"
    POPUP_MODE = 17,       // "設定モードへ" / "演奏モードへ"
    POPUP_QUIT = 18,       // "終了"
    POPUP_RECORD = 19,     // "録音開始" / "録音終了(保存)", play mode only
    POPUP_START_MENU = 20, // "起動メニューへ"
    POPUP_MPE = 21,        // "MPE設定"
};

// Texts of the recording item, shared with the play menu's item.
inline const char* const kRecordStart = "録音開始";      // no take running
inline const char* const kRecordStop = "録音終了(保存)"; // a take is running

// The command the recording item posts; the play menu's recording item handles it.
enum : int32_t { MAIN_MENU_RECORD_FORWARD = POPUP_RECORD };
