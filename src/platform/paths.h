// Paths of the running program, of the per-user settings folder and of the private runtime
// folder, and the instance lock.
#pragma once
#include <cstddef>

// Full path of the running executable into buf. Returns 0, or -1 when it cannot be read or does
// not fit (buf then holds an empty string).
int PathExecutable(char* buf, size_t size);

// 1 when new files can be created in the directory, else 0.
int PathDirectoryWritable(const char* dir);

// 1 when the file exists and can be read, else 0.
int PathFileReadable(const char* path);

// 1 when anything is at path (a file, a folder, a link even to nothing), else 0.
int PathFileExists(const char* path);

// The per-user settings directory ($XDG_CONFIG_HOME/sorvane, else ~/.config/sorvane), created
// when missing. Returns 0, or -1 when it cannot be found, made or does not fit.
int PathUserConfigDirectory(char* buf, size_t size);

// This user's private runtime folder, where only this user can make files: $XDG_RUNTIME_DIR when
// it is a folder (not a link) owned by this user with mode 0700; else /tmp/sorvane-<uid>, made
// with mode 0700 and used only when it then is such a folder (one another user made first is
// never used); else ~/.cache/sorvane-runtime ($XDG_CACHE_HOME), made and checked the same way.
// Returns 0, or -1 when none can be had or it does not fit.
int PathRuntimeDirectory(char* buf, size_t size);

// The lock file that keeps one instance per user and display: sorvane-<display>.lock in the
// runtime folder. Returns 0, or -1 when there is no runtime folder or it does not fit.
int PathInstanceLockFile(char* buf, size_t size);

// The local socket a running instance listens on, beside its lock: sorvane-<display>.socket.
// Returns 0, or -1 as PathInstanceLockFile.
int PathInstanceSocketFile(char* buf, size_t size);

// Takes the lock on the file at path (made when missing) for the life of the process: the
// kernel drops it when the process ends, however it ends, so a crash leaves no stale lock.
// Returns 0 when this process holds it now, 1 when another process holds it, -1 when the file
// cannot be made or locked.
int PathLockInstance(const char* path);
