// Routing of file-name dialogs: a test's responder, else the user-interface layer, else none.
#include "platform/file_dialog.h"

#include <cstring>

namespace {
FileDialogHandler implementation = nullptr;
void* implementationContext = nullptr;
FileDialogHandler responder = nullptr;
void* responderContext = nullptr;
} // namespace

int FileDialogShow(const FileDialogRequest* request, char* path, size_t size) {
    if (request == nullptr || path == nullptr || size == 0) return -1;
    path[0] = '\0';
    FileDialogHandler handler = responder ? responder : implementation;
    void* context = responder ? responderContext : implementationContext;
    if (handler == nullptr) return -1;
    int result = handler(request, path, size, context);
    // A path that does not end inside the buffer, or an empty one, is no choice.
    if (result != 0 || memchr(path, '\0', size) == nullptr || path[0] == '\0') {
        path[0] = '\0';
        return -1;
    }
    return 0;
}

void FileDialogSetImplementation(FileDialogHandler handler, void* context) {
    implementation = handler;
    implementationContext = context;
}

void FileDialogSetResponder(FileDialogHandler handler, void* context) {
    responder = handler;
    responderContext = context;
}
