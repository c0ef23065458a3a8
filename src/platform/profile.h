// Profile (INI) files: "[SECTION]" headers and "KEY = value" lines.
// Keys and section names are matched without regard to ASCII letter case; the first of
// duplicate sections or keys wins. Values are read back exactly as written, negative numbers
// included. Lines are ended by LF (CR LF is accepted on reading).
#pragma once
#include <cstddef>
#include <cstdint>

// Reads a text value into buf (at most size - 1 bytes and a NUL; a longer value is cut on a
// UTF-8 character boundary). def is copied when the key is missing. Returns the length copied.
size_t ProfileReadString(const char* path, const char* section, const char* key, const char* def,
                         char* buf, size_t size);

// Replaces the whole section with the given entries, keeping every other section of the file.
// entries is a block of "KEY = value" strings, each ended by a NUL, the block ended by a second
// NUL. The file is written beside the target and renamed over it. Returns 0 or -1.
int ProfileWriteSection(const char* path, const char* section, const char* entries);

// A whole parsed file, for readers that make many look-ups in one file.
struct ProfileDoc;
// Parses a file. Returns null when it cannot be read; a file over 16 MiB is refused.
ProfileDoc* ProfileOpen(const char* path);
// Parses text held in memory (never fails; the text need not be NUL-terminated).
ProfileDoc* ProfileParse(const char* text, size_t length);
void ProfileClose(ProfileDoc* doc);
// 1 when the key exists in the section and *out holds its decimal value; 0 when it is missing
// or not a decimal number.
int ProfileDocInt(const ProfileDoc* doc, const char* section, const char* key, int32_t* out);
// Pointer to the value text (valid until ProfileClose), or null when missing.
const char* ProfileDocString(const ProfileDoc* doc, const char* section, const char* key);

// Composes a file from whole sections and writes it beside the target, renaming it over the
// target at the end, so a failure keeps the previous file.
struct ProfileWriter;
ProfileWriter* ProfileWriterBegin(const char* path);
// Appends a section with its NUL-separated entry block (as ProfileWriteSection). 0 or -1.
int ProfileWriterSection(ProfileWriter* writer, const char* section, const char* entries);
// Writes and renames when commit is 1; discards everything when it is 0. Frees the writer.
// Returns 0 or -1.
int ProfileWriterEnd(ProfileWriter* writer, int commit);
