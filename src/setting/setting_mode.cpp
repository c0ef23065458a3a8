// Setting mode's handler until the keyboard editor is part of the program: it takes no message
// and only empties the keyboard table when the mode is cleared, so that quitting and returning
// to the start menu work from there.
#include "setting/setting_mode.h"

#include "palet/palet.h"
#include "system/messages.h"

LResult SettingModeHandler(Window window, uint32_t message, WParam wParam, LParam lParam) {
    if (message == UM_CLEAR_MODE) PaletClearAll();
    return 0;
}
