// The standard dialogs as the system uses them: file-name dialogs with one file-type filter and a
// default extension.
#pragma once
#include <cstddef>

#include "platform/window.h"

// Shows the save dialog owned by owner, proposing no file name. With both extension and typeName
// the one filter is "<typeName>(*.<extension>)" / "*.<extension>", else "All Files(*.*)" / "*.*";
// a typed name without extension gets extension; an existing file is only chosen after the user
// confirms overwriting it. Returns 0 with the full path in path, or -1 (cancelled or failed; path
// is then empty).
int SaveFileDialog(Window owner, char* path, size_t size, const char* title, const char* extension,
                   const char* typeName);

// Shows the open dialog owned by owner with the same filter and extension rules as
// SaveFileDialog; only an existing file can be chosen. Returns 0 with the full path in path, or
// -1 (cancelled or failed; path is then empty).
int OpenFileDialog(Window owner, char* path, size_t size, const char* title, const char* extension,
                   const char* typeName);
