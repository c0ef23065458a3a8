// Trace channel on POSIX: standard error, one write per piece so lines stay whole and in order.
#include "platform/trace.h"
#include "platform/test_hooks.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex traceLock;
TraceSink traceSink = nullptr;
void* traceContext = nullptr;
std::atomic<int> traceVerbose{0}; // read on library threads (FluidSynth's and JACK's log calls)
} // namespace

void TraceWrite(const char* text) {
    if (!text) return;
    int saved = errno; // tracing must not change the error a caller reports next
    {
        std::lock_guard<std::mutex> hold(traceLock);
        if (traceSink) {
            traceSink(text, traceContext);
        } else {
            size_t left = std::strlen(text);
            while (left > 0) {
                ssize_t n = write(STDERR_FILENO, text, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                text += n;
                left -= (size_t)n;
            }
        }
    }
    errno = saved;
}

void TraceWriteVerbose(const char* text) {
    if (traceVerbose.load(std::memory_order_relaxed)) TraceWrite(text);
}

void TraceSetVerbose(int verbose) {
    traceVerbose.store(verbose != 0 ? 1 : 0);
}

int TraceLastError() {
    return errno;
}

int TraceErrorText(int code, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = '\0';
    char local[256];
    // GNU strerror_r returns a pointer that may or may not be the buffer given.
    const char* text = strerror_r(code, local, sizeof local);
    if (!text) return -1;
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return 0;
}

void TraceSetSink(TraceSink sink, void* context) {
    std::lock_guard<std::mutex> hold(traceLock);
    traceSink = sink;
    traceContext = context;
}
