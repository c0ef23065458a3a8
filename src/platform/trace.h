// The developer-visible trace channel: whole lines, kept in order.
// On Linux the lines go to standard error; tests may capture them instead.
#pragma once
#include <cstddef>

// Writes one piece of text to the channel as it stands (callers end lines with '\n').
void TraceWrite(const char* text);

// The calling thread's last system error code (errno on POSIX).
int TraceLastError();

// Copies the system's text for an error code into buf (at most size - 1 characters and a NUL).
// Returns 0, or -1 when no text could be had (buf then holds an empty string).
int TraceErrorText(int code, char* buf, size_t size);

// Tests only: send the channel's text to sink instead of standard error; null restores it.
typedef void (*TraceSink)(const char* text, void* context);
void TraceSetSink(TraceSink sink, void* context);
