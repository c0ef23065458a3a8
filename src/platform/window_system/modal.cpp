// The count of modal work shared by every route, the dialogs and the program's own scopes.
#include "platform/modal.h"

namespace {

int32_t depth = 0;
ModalListener listener = nullptr;
void* listenerContext = nullptr;

} // namespace

void ModalSetListener(ModalListener l, void* context) {
    listener = l;
    listenerContext = context;
}

void ModalBegin() {
    if (depth++ == 0 && listener != nullptr) listener(1, listenerContext);
}

void ModalEnd() {
    if (depth == 0) return;
    if (--depth == 0 && listener != nullptr) listener(0, listenerContext);
}

int32_t ModalDepth() {
    return depth;
}
