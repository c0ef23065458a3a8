// File-name dialogs with the system's filter and default-extension conventions (module "util").
#include "util/common_dialogs.h"

#include <cstdio>
#include <cstring>

#include "platform/colour_dialog.h"
#include "platform/file_dialog.h"
#include "util/debug_out.h"

namespace {

enum {
    FILTER_TEXT_SIZE = 128,
    CUSTOM_COLOURS = 16,
    // Longest path the system takes, with its NUL (bytes): the dialog's answer is read into a
    // buffer this long, so a path too long for the caller is told apart from a cancel.
    CHOSEN_PATH_SIZE = 4096,
};

// Colours the user defined in any colour chooser of this run; black at start.
uint32_t customColours[CUSTOM_COLOURS];

// Top-left corner that centres window rectangle w on reference rectangle r.
void CentredCorner(const Rect& r, const Rect& w, int32_t* x, int32_t* y) {
    *x = (r.left + r.right) / 2 - (w.right - w.left) / 2;
    *y = (r.top + r.bottom) / 2 - (w.bottom - w.top) / 2;
}

// The screen's rectangle, or a window's one; the null reference is the screen.
int ReferenceRect(Window reference, Rect* rect) {
    if (reference == nullptr) {
        const ScreenSize screen = ScreenGetSize();
        *rect = Rect{0, 0, screen.width, screen.height};
        return 0;
    }
    return WindowGetRect(reference, rect);
}

// Fills the request's filter and extension texts from extension and typeName.
void BuildFilter(const char* extension, const char* typeName, char* description, char* pattern,
                 FileDialogRequest* request) {
    if (extension != nullptr && extension[0] != '\0' && typeName != nullptr &&
        typeName[0] != '\0') {
        snprintf(description, FILTER_TEXT_SIZE, "%s(*.%s)", typeName, extension);
        snprintf(pattern, FILTER_TEXT_SIZE, "*.%s", extension);
    } else {
        snprintf(description, FILTER_TEXT_SIZE, "%s", "All Files(*.*)");
        snprintf(pattern, FILTER_TEXT_SIZE, "%s", "*.*");
    }
    request->filterDescription = description;
    request->filterPattern = pattern;
    request->defaultExtension = extension != nullptr ? extension : "";
}

// Fills the request of either kind and shows the dialog.
int ShowFileDialog(int kind, Window owner, char* path, size_t size, const char* title,
                   const char* extension, const char* typeName) {
    if (path == nullptr || size == 0) return -1;
    memset(path, 0, size);
    char description[FILTER_TEXT_SIZE];
    char pattern[FILTER_TEXT_SIZE];
    FileDialogRequest request{};
    request.owner = owner;
    request.kind = kind;
    request.title = title != nullptr ? title : "";
    BuildFilter(extension, typeName, description, pattern, &request);
    char chosen[CHOSEN_PATH_SIZE];
    if (FileDialogShow(&request, chosen, sizeof chosen) != 0) return -1;
    size_t length = strlen(chosen);
    if (length >= size) {
        DebugOut(__LINE__, "util", "the chosen file path is longer than the program can keep");
        return FILE_PATH_TOO_LONG;
    }
    memcpy(path, chosen, length + 1);
    return 0;
}

} // namespace

// Asks for a file name to save to.
int SaveFileDialog(Window owner, char* path, size_t size, const char* title, const char* extension,
                   const char* typeName) {
    return ShowFileDialog(FILE_DIALOG_SAVE, owner, path, size, title, extension, typeName);
}

// Asks for an existing file to open.
int OpenFileDialog(Window owner, char* path, size_t size, const char* title, const char* extension,
                   const char* typeName) {
    return ShowFileDialog(FILE_DIALOG_OPEN, owner, path, size, title, extension, typeName);
}

// Centres window over reference.
int CentreOverWindow(Window reference, Window window) {
    Rect r{};
    Rect w{};
    if (ReferenceRect(reference, &r) != 0 || WindowGetRect(window, &w) != 0) {
        DebugOut(__LINE__, "util", "cannot read the rectangles to centre a window over another");
        return -1;
    }
    int32_t x = 0;
    int32_t y = 0;
    CentredCorner(r, w, &x, &y);
    if (WindowSetRect(window, x, y, w.right - w.left, w.bottom - w.top) != 0) {
        DebugOut(__LINE__, "util", "cannot move a window to the centre of another");
        return -1;
    }
    return 0;
}

// Centres window over reference and keeps it on the screen.
int CentreWithinScreen(Window reference, Window window) {
    Rect r{};
    Rect w{};
    Rect d{};
    if (ReferenceRect(reference, &r) != 0 || WindowGetRect(window, &w) != 0 ||
        ReferenceRect(nullptr, &d) != 0) {
        DebugOut(__LINE__, "util",
                 "cannot read the rectangles to centre a window within the screen");
        return -1;
    }
    int32_t width = w.right - w.left;
    int32_t height = w.bottom - w.top;
    int32_t x = 0;
    int32_t y = 0;
    CentredCorner(r, w, &x, &y);
    if (x + width > d.right) x = d.right - width;
    if (y + height > d.bottom) y = d.bottom - height;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (WindowSetRect(window, x, y, width, height) != 0) {
        DebugOut(__LINE__, "util", "cannot move a window to its centred place within the screen");
        return -1;
    }
    return 0;
}

// Runs the colour chooser with the run's custom colours.
int ChooseColour(Window owner, uint32_t* colour) {
    if (colour == nullptr) return -1;
    uint32_t chosen = *colour;
    if (ColourDialogShow(owner, &chosen, customColours, 1) != 0) return -1;
    *colour = chosen;
    return 0;
}

void CommonDialogsReset() {
    for (uint32_t& c : customColours)
        c = 0;
}
