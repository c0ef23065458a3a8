// Diagnostic trace: the location line, then the system's text for the last error.
#include "util/debug_out.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/trace.h"

namespace {
const size_t kBufferSize = 512; // characters of one trace line, terminator included

// Sends the line that snprintf formatted into buffer; needed is what snprintf returned. A text
// that did not fit is announced first and sent cut. Returns -1 when nothing could be formatted.
int SendLine(char (&buffer)[kBufferSize], int needed) {
    if (needed < 0) return -1;
    if ((size_t)needed >= kBufferSize) {
        TraceWrite("DebugOut Buffer Overflow!!\n");
        // snprintf has cut the text to fit; end the cut line so the next one starts fresh.
        buffer[kBufferSize - 2] = '\n';
        buffer[kBufferSize - 1] = '\0';
    }
    TraceWrite(buffer);
    return 0;
}
} // namespace

void DebugOut(int32_t line, const char* module, const char* reason) {
    int code = TraceLastError(); // first, before anything else can change it
    char buffer[kBufferSize];
    if (SendLine(buffer, std::snprintf(buffer, sizeof buffer, "LINE:%d / FILE:%s\n", (int)line,
                                       module ? module : "")) != 0)
        return;
    if (TraceErrorText(code, buffer, kBufferSize - 1) == 0) {
        std::snprintf(buffer + std::strlen(buffer), 2, "\n");
        TraceWrite(buffer);
    }
    if (reason == nullptr || reason[0] == '\0') return;
    SendLine(buffer, std::snprintf(buffer, sizeof buffer, "%s\n", reason));
}

int EmptyExistingFile(const char* path) {
    int result = FileTruncateExisting(path);
    if (result < 0) return -1;
    if (result > 0) DebugOut(__LINE__, "util", "cannot close the emptied file");
    return 0;
}
