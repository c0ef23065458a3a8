// Who answers a modal question (message box, file-name dialog, colour chooser, popup menu): a
// test's responder when one is installed, else the user-interface layer's implementation, else
// nobody. For the window system's own modal functions only; each keeps one route, and every
// answer counts as modal work (platform/modal.h).
#pragma once
#include "platform/modal.h"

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
