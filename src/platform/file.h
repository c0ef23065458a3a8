// Small whole-file operations on paths.
#pragma once
#include <cstddef>

// Truncates an existing file to length 0. Returns 0, or -1 when it cannot be opened (for example
// when it does not exist; no file is created). Closing failures are returned as 1.
int FileTruncateExisting(const char* path);

// Builds the name of a temporary file beside target (same directory) into buf.
// Returns 0, or -1 when it does not fit.
int FileTempBeside(const char* target, char* buf, size_t size);

// Writes data to a new file beside target, flushes it to disk and renames it over target, so a
// failure at any point keeps the previous target file as it was. A target that is a symbolic
// link keeps the link: the file it names is replaced, with its permissions. Returns 0 or -1.
int FileWriteReplace(const char* target, const void* data, size_t length);

// The file a path finally names, following symbolic links (also one to a file not yet made),
// into buf. Writers replace that file, so a link stays a link. Returns 0, or -1 for a loop or
// a name that does not fit.
int FileResolveTarget(const char* path, char* buf, size_t size);

// Gives the file to the permission bits of the file from, when from exists (a replacement keeps
// the replaced file's permissions). Returns 0 (also when from is missing) or -1.
int FileCopyMode(const char* from, const char* to);

// Renames from over to, atomically on one file system. Returns 0 or -1.
int FileRename(const char* from, const char* to);

// Removes a file; missing files are not an error. Returns 0 or -1.
int FileRemove(const char* path);

// 1 when the path names an existing regular file, else 0.
int FileExists(const char* path);
