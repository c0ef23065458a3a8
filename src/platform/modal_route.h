// Who answers a modal question (message box, file-name dialog, colour chooser, popup menu): a
// test's responder when one is installed, else the user-interface layer's implementation, else
// nobody. For the platform's own modal functions only; each keeps one route.
//
// Every answer given through a route, and every dialog run, counts as modal work while it runs;
// so does a scope the program marks itself (ModalScope) for structural work that involves no
// modal. The count nests; one listener hears it leave 0 and come back to 0. Play mode listens:
// no sample plays while modal work runs. User-interface thread only.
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

template <typename Handler> class ModalRoute {
  public:
    // The layer installs its implementation; tests install a responder. Null removes either.
    void SetImplementation(Handler handler, void* context) {
        implementation = Slot{handler, context};
    }
    void SetResponder(Handler handler, void* context) { responder = Slot{handler, context}; }

    // Hands the request, and where the answer goes, to whoever answers, with that one's
    // context, as modal work; returns its result, or nobody when neither is installed.
    template <typename Result, typename Request, typename... Answer>
    Result Ask(Result nobody, const Request* request, Answer... answer) const {
        const Slot& slot = responder.handler ? responder : implementation;
        if (slot.handler == nullptr) return nobody;
        ModalScope modal;
        return slot.handler(request, answer..., slot.context);
    }

  private:
    struct Slot {
        Handler handler = nullptr;
        void* context = nullptr;
    };
    Slot implementation;
    Slot responder;
};
