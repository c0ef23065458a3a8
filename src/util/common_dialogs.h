// The standard dialogs as the system uses them: centring a window over another, the colour
// chooser with the custom colours kept for the whole run, and file-name dialogs with one
// file-type filter and a default extension.
#pragma once
#include <cstddef>

#include <cstdint>

#include "platform/window.h"

// Moves window, keeping its size and stacking place, so that its centre lies on the centre of
// reference (screen coordinates; halves truncate toward zero). 0, or -1 when a rectangle cannot be
// read or the move fails.
int CentreOverWindow(Window reference, Window window);
// As CentreOverWindow, then pulled back inside the screen: past the right or bottom edge it is
// moved left or up, and a negative corner coordinate becomes 0. A null reference stands for the
// whole screen. 0 or -1.
int CentreWithinScreen(Window reference, Window window);
// Shows the colour chooser over owner, starting on *colour (0x00BBGGRR) with the custom colour
// part open; the 16 custom colours live until the program ends. 0 with the choice in *colour, or
// -1 (cancelled or failed; *colour unchanged).
int ChooseColour(Window owner, uint32_t* colour);
// Tests only: the custom colours back to black.
void CommonDialogsReset();

// Result of the file-name dialogs when the user chose a path that does not fit the caller's
// buffer: a choice was made, so the caller says it cannot be used instead of doing nothing.
enum : int { FILE_PATH_TOO_LONG = -2 };

// Shows the save dialog owned by owner, proposing no file name. With both extension and typeName
// the one filter is "<typeName>(*.<extension>)" / "*.<extension>", else "All Files(*.*)" / "*.*";
// a typed name without extension gets extension; an existing file is only chosen after the user
// confirms overwriting it. Returns 0 with the full path in path, FILE_PATH_TOO_LONG when the
// chosen path needs more than size bytes, or -1 (cancelled or failed); path is empty unless 0.
int SaveFileDialog(Window owner, char* path, size_t size, const char* title, const char* extension,
                   const char* typeName);

// Shows the open dialog owned by owner with the same filter and extension rules as
// SaveFileDialog; only an existing file can be chosen. Returns 0 with the full path in path,
// FILE_PATH_TOO_LONG, or -1 (cancelled or failed); path is empty unless 0.
int OpenFileDialog(Window owner, char* path, size_t size, const char* title, const char* extension,
                   const char* typeName);
