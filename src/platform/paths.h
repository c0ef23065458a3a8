// Paths of the running program and of the per-user settings directory.
#pragma once
#include <cstddef>

// Full path of the running executable into buf. Returns 0, or -1 when it cannot be read or does
// not fit (buf then holds an empty string).
int PathExecutable(char* buf, size_t size);

// 1 when new files can be created in the directory, else 0.
int PathDirectoryWritable(const char* dir);

// The per-user settings directory ($XDG_CONFIG_HOME/sorvane, else ~/.config/sorvane), created
// when missing. Returns 0, or -1 when it cannot be found, made or does not fit.
int PathUserConfigDirectory(char* buf, size_t size);

// Tests only: pretend the executable lives at path (null restores the real one).
void PathOverrideExecutable(const char* path);
