// The play mode controller: the mode handler that the main window calls first while play mode
// is current. It feeds tablet packets or mouse messages to the play engine, repaints the touched
// cell, owns the play-mode port and the play popup menu, starts and stops recording on the "R"
// key, and answers the private messages that enter, leave and restart play mode, save and load
// the layout and reopen the port. It also owns the play-input gate: open while the mode is
// entered, closed while any modal work runs (platform/modal.h counts every modal and the
// program's own ModalScope of structural work), so that no sample plays meanwhile.
#pragma once
#include <cstdint>

#include "midi/midi_port.h"
#include "platform/window.h"
#include "system/messages.h"

// Play menu item ids: its own item, then the general items (system/popup_menu.h).
enum PlayMenuItem : int32_t {
    PLAY_MENU_SETTINGS = 11, // "設定": the keyboard settings dialog
    PLAY_MENU_SOUND = POPUP_SOUND,
    PLAY_MENU_SAVE_AS = POPUP_SAVE_AS,
    PLAY_MENU_OVERWRITE = POPUP_OVERWRITE,
    PLAY_MENU_OPEN = POPUP_OPEN,
    PLAY_MENU_MODE = POPUP_MODE, // "設定モードへ"
    PLAY_MENU_QUIT = POPUP_QUIT,
    PLAY_MENU_RECORD = POPUP_RECORD, // carried out here, not by the main menu
    PLAY_MENU_START_MENU = POPUP_START_MENU,
};

// Virtual key that starts and stops a take.
enum : uint32_t { PLAY_RECORD_KEY = 0x52 }; // "R"

// The mode handler: 1 when it handled the message, 0 when the main window is to handle it.
LResult PlayModeHandler(Window window, uint32_t message, WParam wParam, LParam lParam);

// The play popup menu, following the popup-menu convention: MENU_CREATE; MENU_SHOW with value =
// keyboard id and extra = client point (x low, y high 16 bits); MENU_COMMAND with value = the
// command's wParam (item id in the low 16 bits) and extra = the play port; MENU_DESTROY.
// 0 when done, -1 for a failure or an item id that is not its own.
int PlayMenu(Window window, Menu* menu, uint32_t operation, WParam value, LParam extra);

// Play-mode paint: the play picture with the cell of every stroke whose note sounds highlighted,
// and the recording mark while a take runs.
int PaintPlay(Window window);

// The play-input gate: samples reach the play engine only while it is 1. It opens when the mode
// opens its port and at a left button press; it closes while modal work runs, and until the next
// press when the mode is left, its port closed, a load failed or the play menu was left without
// a choice. Closing it ends the held note.
int32_t IsPlayInputEnabled();

// 1 while a take runs. A take started by the "R" key or the menu keeps running when the sound
// settings reopen the port, and is offered for saving when play mode is left.
int32_t IsRecording();
// Starts a take, or stops the running one, asks for a file name and saves it as a Standard MIDI
// File with the set-up of port. Every sounding note is ended first. Returns 1 when a take was
// started, 2 when one was stopped (saved or discarded), -1 when a take could not be started.
int ToggleRecording(Window window, MidiPort port);

// The play port (null outside play mode).
MidiPort PlayModePort();
// The keyboard the play menu was last opened on, and the last input point and its keyboard.
int32_t PlayMenuKeyboard();
void PlayModeCursor(int32_t* keyboard, int32_t* x, int32_t* y);

// Play menu's "設定" runs the keyboard settings dialog through this: the dialog lives in a module
// above play mode, which installs it at start-up. It gets the main window, the keyboard id and
// the play port and returns the dialog's result (1 the keyboard may have changed, 2 cancelled).
// While none is installed the item stays grey.
typedef int (*PlaySettingsRunner)(Window mainWindow, int32_t id, MidiPort port);
void PlaySetSettingsRunner(PlaySettingsRunner runner);

// Tests only: back to the state of a new process (closes a port left open).
void PlayModeReset();
