// The main window and mode dispatcher: one borderless window covering the screen, owner of every
// dialog. Its procedure hands every message first to the handler of the current mode, and runs
// the start-up, mode change, return-to-start-menu and quit sequences through private messages
// it sends or posts to itself.
#pragma once
#include <cstdint>

#include "app/command_line.h"
#include "platform/window.h"

// A mode handler: 1 when it took the message (the main procedure then returns 0), else 0.
typedef LResult (*ModeHandler)(Window window, uint32_t message, WParam wParam, LParam lParam);

// Title of the main window.
extern const char* const kMainWindowTitle;

// The dispatcher.
LResult MainWindowProc(Window window, uint32_t message, WParam wParam, LParam lParam);

// Creates the main window (WM_CREATE runs inside). Null when the window cannot be made.
Window MainWindowCreate();

// Program body after the user-interface layer is up: creates the window, runs the message loop
// and returns its exit code (0 also when the window cannot be made).
int MainWindowRun();

// A layout file named on the command line: the start menu opens with it in its file field and
// the user-layout play mode chosen, over what the settings file says. path is absolute; null or
// empty clears it. Returns 0, or -1 when the path does not fit FILE (nothing is kept then).
int MainWindowSetStartFile(const char* path);

// A layout file a later start of the program handed over (path absolute; empty: none, the window
// only came to the front). At the start menu it goes into the file field with the user-layout
// play mode chosen, as if typed there. In a mode the program returns to the start menu as
// "起動メニューへ" does, asking first when the layout on screen is modified; the start menu
// then opens with the file. Returns 0 when done with (also when the user declined or the path
// does not fit), 1 when it cannot be taken now (a dialog, menu or question is open, or the start
// menu is still to open): call again later.
int MainWindowTakeFile(const char* path);

// The run's own choice of polyphonic expression (--mpe): at start-up, after the settings file was
// read, MPE mode is switched on with members member channels (1..15), or with the count the file
// holds for MPE_MEMBERS_KEPT; MPE_MEMBERS_NONE plays as the file says. Only the system state
// takes it: the settings file keeps its own choice unless the user changes it in the MPE
// dialog. Returns 0, or -1 for another count (nothing is kept then).
int MainWindowSetStartMpe(int32_t members);

// The run's own timing of JACK ports (--timing): a MidiOutTiming, set at start-up over the
// settings file's choice, which the file keeps; TIMING_NONE (-1) plays as the file says.
// Returns 0, or -1 for another value (nothing is kept then).
int MainWindowSetStartTiming(int32_t timing);

// Ends the program at once without questions, as a termination request from outside asks: in a
// mode the settings file is written and the mode cleared (the port silenced and closed); then
// the message loop ends, and with it any dialog or menu that was open.
void MainWindowTerminate();

// The current AppMode (0 start menu, 1 setting mode, 2 play mode).
int32_t MainWindowMode();
// 1 once the destroy message ran (the loop was asked to end).
int32_t MainWindowDestroyed();

// Tests only: back to the state of a new process.
void MainWindowReset();
