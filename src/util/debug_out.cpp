// Diagnostic trace: the location line, then the system's text for the last error.
#include "util/debug_out.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/trace.h"

namespace {
const size_t kBufferSize = 512; // characters of one trace line, terminator included
}

void DebugOut(int32_t line, const char* module) {
    int code = TraceLastError(); // first, before anything else can change it
    char buffer[kBufferSize];
    int needed = std::snprintf(buffer, sizeof buffer, "LINE:%d / FILE:%s\n", (int)line,
                               module ? module : "");
    if (needed < 0) return;
    if ((size_t)needed >= sizeof buffer) {
        TraceWrite("DebugOut Buffer Overflow!!\n");
        // snprintf has cut the text to fit; end the cut line so the next one starts fresh.
        buffer[sizeof buffer - 2] = '\n';
        buffer[sizeof buffer - 1] = '\0';
    }
    TraceWrite(buffer);
    if (TraceErrorText(code, buffer, kBufferSize - 1) == 0) {
        std::snprintf(buffer + std::strlen(buffer), 2, "\n");
        TraceWrite(buffer);
    }
}

int EmptyExistingFile(const char* path) {
    int result = FileTruncateExisting(path);
    if (result < 0) return -1;
    if (result > 0) DebugOut(__LINE__, "util");
    return 0;
}
