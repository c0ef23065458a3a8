// File-name dialogs go through the modal route: a test's responder, else the layer, else none.
#include "platform/file_dialog.h"

#include <cstring>

#include "platform/test_hooks.h"
#include "platform/window_system/modal_route.h"

namespace {
ModalRoute<FileDialogHandler> route;
} // namespace

int FileDialogShow(const FileDialogRequest* request, char* path, size_t size) {
    if (request == nullptr || path == nullptr || size == 0) return -1;
    path[0] = '\0';
    int result = route.Ask(-1, request, path, size);
    // A path that does not end inside the buffer, or an empty one, is no choice.
    if (result != 0 || memchr(path, '\0', size) == nullptr || path[0] == '\0') {
        path[0] = '\0';
        return -1;
    }
    return 0;
}

void FileDialogSetImplementation(FileDialogHandler handler, void* context) {
    route.SetImplementation(handler, context);
}

void FileDialogSetResponder(FileDialogHandler handler, void* context) {
    route.SetResponder(handler, context);
}
