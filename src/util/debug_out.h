// Diagnostic trace of failure paths: a pair of lines on the developer's trace channel, the
// location first, then the system's text for the calling thread's last error, and then a line
// that says in words what failed, so that a trace reads without the source at hand.
#pragma once
#include <cstdint>

// Traces "LINE:<line> / FILE:<module>" and the system text of the last error, then reason
// ("cannot open the layout file for reading") as a third line; a null or empty reason adds
// nothing to the pair.
void DebugOut(int32_t line, const char* module, const char* reason);

// Empties an existing file. 0 when the file existed and is now empty; -1 when it cannot be
// opened (for example when it is missing: no file is created and nothing is traced).
int EmptyExistingFile(const char* path);
