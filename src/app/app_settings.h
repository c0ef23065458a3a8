// The application settings file: the start menu's choices kept from one run to the next in
// section WUPINFO of "Sorvane.ini".
#pragma once
#include <cstddef>

// Builds the path of a file named baseName.extension in the settings directory: the directory
// of the executable, or the per-user settings directory when that one cannot be written (an
// installed program). Returns 0, or -1 when the path cannot be read or would not fit.
int AppSettingsPath(char* buffer, size_t size, const char* baseName, const char* extension);

// Reads INST, SRC, OPTION, FILE and DEV into the system state, from the file AppSettingsPath
// names; an installed program without a per-user file yet reads the one an older run left beside
// the executable (the next save goes to the per-user file); missing values, and an SRC outside
// 0..5, keep their defaults. Returns 0, or -1 when the path cannot be built.
int LoadAppSettings();

// Writes the five entries as the whole section WUPINFO; other sections stay. Returns 0 or -1.
int SaveAppSettings();
