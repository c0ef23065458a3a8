// The application settings file: the start menu's choices kept from one run to the next in
// section WUPINFO of "Sorvane.ini", the choices of polyphonic expression (MPE) in section MPE,
// the interface language in section UI and the timing of JACK ports in section TIMING.
#pragma once
#include <cstddef>
#include <cstdint>

#include "system/system_state.h"

// Builds the path of a file named baseName.extension in the settings folder: the folder of the
// executable when it runs as a portable copy (a "Sorvane.ini" is already there, in a folder this
// user may write that is not a bin folder nor under /usr, /etc, ...), else the per-user folder
// $XDG_CONFIG_HOME/sorvane (~/.config/sorvane), made when missing. Returns 0, or -1 when the
// path cannot be read or would not fit.
int AppSettingsPath(char* buffer, size_t size, const char* baseName, const char* extension);

// Reads INST, SRC, OPTION, FILE and DEV into the system state, from the file AppSettingsPath
// names. Without a per-user file, one an older version left beside an installed executable
// (~/.local/bin/Sorvane.ini) moves there first, whole; a per-user file present wins and the old
// one is left alone. Missing values, and an SRC outside 0..5, keep their defaults. Also reads
// section MPE into the MPE settings: a file without it (an older version's) plays in channel
// mode, and a value out of its range reads as that key's default. Returns 0, or -1 when the
// path cannot be built.
int LoadAppSettings();

// Writes the five entries as the whole section WUPINFO, then the MPE choices the file keeps as
// the whole section MPE; other sections stay. Returns 0 or -1.
int SaveAppSettings();

// The user's choice of polyphonic expression: into the system state and into what the settings
// file keeps. A choice made for one run only (--mpe) goes into the system state alone, so the
// file keeps the choices read from it until this is called. 0, or -1 (a field out of its range;
// nothing changed).
int AppSettingsSetMpe(const MpeSettings* settings);

// The language this run was asked for (--lang), which the settings file's section UI does not
// override; UI_LANGUAGE_NONE lets the file's LANGUAGE (ja or en), when it has one, choose the
// interface language as the file is read. The program never writes that key itself; it keeps
// it as read.
void AppSettingsSetRunLanguage(int32_t language);

// The timing of JACK ports (MidiOutTiming) kept in section TIMING, key JACK, as "steady" or
// "soonest": LoadAppSettings sets the ports' timing from it (a file without it, or with another
// word, plays steady) and SaveAppSettings writes back what was read. A run's --timing changes
// the ports alone (MidiOutSetTiming), not what the file keeps.
int AppSettingsTiming();

// Tests only: the kept MPE choices and timing back to those of a new process.
void AppSettingsReset();
