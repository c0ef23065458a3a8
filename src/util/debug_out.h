// Diagnostic trace of failure paths: a pair of lines on the developer's trace channel, the
// location first, then the system's text for the calling thread's last error.
#pragma once
#include <cstdint>

// Traces "LINE:<line> / FILE:<module>" and the system text of the last error.
void DebugOut(int32_t line, const char* module);

// Empties an existing file. 0 when the file existed and is now empty; -1 when it cannot be
// opened (for example when it is missing: no file is created and nothing is traced).
int EmptyExistingFile(const char* path);
