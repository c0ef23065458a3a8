// Sending, and the posted-message queue shared by every window. Posting is thread-safe because
// the timer thread posts release messages; delivery runs on the user-interface thread.
#include "platform/window.h"

#include <deque>
#include <mutex>

#include "platform/window_impl.h"

namespace {
struct Posted {
    Window window;
    uint32_t message;
    WParam wParam;
    LParam lParam;
};

std::mutex queueLock;
std::deque<Posted> queue;
PostWaker waker = nullptr;
void* wakerContext = nullptr;
} // namespace

Window WindowCreateVirtual(WindowProc proc) {
    return new PlatformWindow{proc};
}

void WindowDestroyVirtual(Window window) {
    if (!window) return;
    WindowDropPosted(window);
    delete window;
}

LResult WindowSend(Window window, uint32_t message, WParam wParam, LParam lParam) {
    if (!window || !window->proc) return 0;
    return window->proc(window, message, wParam, lParam);
}

int WindowPost(Window window, uint32_t message, WParam wParam, LParam lParam) {
    if (!window) return -1;
    PostWaker wake;
    void* context;
    {
        std::lock_guard<std::mutex> hold(queueLock);
        queue.push_back(Posted{window, message, wParam, lParam});
        wake = waker;
        context = wakerContext;
    }
    if (wake) wake(context);
    return 0;
}

int WindowDispatchPosted() {
    // Only the messages queued before this call run now; those they post wait for the next
    // round, so a handler that posts to itself cannot starve the event loop.
    size_t pending;
    {
        std::lock_guard<std::mutex> hold(queueLock);
        pending = queue.size();
    }
    int ran = 0;
    while (pending-- > 0) {
        Posted p;
        {
            std::lock_guard<std::mutex> hold(queueLock);
            if (queue.empty()) break;
            p = queue.front();
            queue.pop_front();
        }
        WindowSend(p.window, p.message, p.wParam, p.lParam);
        ran++;
    }
    return ran;
}

void WindowSetPostWaker(PostWaker w, void* context) {
    std::lock_guard<std::mutex> hold(queueLock);
    waker = w;
    wakerContext = context;
}

void WindowDropPosted(Window window) {
    std::lock_guard<std::mutex> hold(queueLock);
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->window == window)
            it = queue.erase(it);
        else
            ++it;
    }
}
