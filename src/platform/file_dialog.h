// The file-name dialog: one modal question for a path, with a title, one file-type filter, a
// default extension, and either an overwrite prompt (saving) or a must-exist check (opening).
#pragma once
#include <cstddef>

#include "platform/window.h"

enum FileDialogKind {
    FILE_DIALOG_SAVE = 0, // asks before overwriting an existing file
    FILE_DIALOG_OPEN = 1, // accepts only an existing file
};

struct FileDialogRequest {
    Window owner;
    int kind;                      // FileDialogKind
    const char* title;             // UTF-8
    const char* filterDescription; // for example "MIDI files(*.mid)"
    const char* filterPattern;     // for example "*.mid"
    const char* defaultExtension;  // appended to a typed name without one; empty for none
};

typedef int (*FileDialogHandler)(const FileDialogRequest* request, char* path, size_t size,
                                 void* context);

// Shows the dialog centred on the desktop. Returns 0 with the chosen full path in path
// (NUL-terminated, at most size - 1 bytes), or -1 when the user cancelled, the dialog failed or
// the path does not fit (path is then empty). A test's responder answers first when one is
// installed; else the user-interface layer's implementation; with neither, -1.
int FileDialogShow(const FileDialogRequest* request, char* path, size_t size);

// The user-interface layer installs its dialog here.
void FileDialogSetImplementation(FileDialogHandler handler, void* context);
