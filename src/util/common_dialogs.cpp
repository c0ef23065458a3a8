// File-name dialogs with the system's filter and default-extension conventions (module "util").
#include "util/common_dialogs.h"

#include <cstdio>
#include <cstring>

#include "platform/file_dialog.h"

namespace {

enum { FILTER_TEXT_SIZE = 128 };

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
    return FileDialogShow(&request, path, size) == 0 ? 0 : -1;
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
