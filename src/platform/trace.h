// The developer-visible trace channel: whole lines, kept in order.
// On Linux the lines go to standard error; tests may capture them instead.
#pragma once
#include <cstddef>

// Writes one piece of text to the channel as it stands (callers end lines with '\n').
void TraceWrite(const char* text);

// Chatter that says nothing went wrong (a system the device probe did not find, a library's
// start-up lines, a pen that is not there): written only when the channel is verbose, so a
// normal start prints nothing and every line on standard error is a real failure.
void TraceWriteVerbose(const char* text);
// 1 makes the channel verbose (the program's --verbose switch); 0, the default, keeps it quiet.
void TraceSetVerbose(int verbose);

// The calling thread's last system error code (errno on POSIX).
int TraceLastError();

// Copies the system's text for an error code into buf (at most size - 1 characters and a NUL).
// Returns 0, or -1 when no text could be had (buf then holds an empty string).
int TraceErrorText(int code, char* buf, size_t size);
