// Modal work: every answer given through a modal route (message boxes, file-name and colour
// dialogs, popup menus), every dialog run, and every scope the program marks itself (ModalScope)
// for structural work that involves no modal count while they run. The count nests; one
// listener hears it leave 0 and come back to 0. Play mode listens: no sample plays while modal
// work runs. User-interface thread only.
#pragma once
#include <cstdint>

// busy is 1 when the count left 0, 0 when it came back to 0.
typedef void (*ModalListener)(int busy, void* context);
// Installs the one listener; null removes it.
void ModalSetListener(ModalListener listener, void* context);
// Counts one piece of modal work in and out. An end without a begin is ignored.
void ModalBegin();
void ModalEnd();
// Pieces of modal work running now, nested; 0 when none runs.
int32_t ModalDepth();

// Counts the enclosing scope as modal work, however it is left.
class ModalScope {
  public:
    ModalScope() { ModalBegin(); }
    ~ModalScope() { ModalEnd(); }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};
