// The names of MIDI ports on ALSA and JACK: the program's own, and those the list shows for the
// ports of other programs.
#pragma once
#include <string>

#include "platform/midi_backend.h"

// Client name of every connection the program makes, and the name of its virtual port.
inline constexpr char kMidiClientName[] = "Sorvane";
inline constexpr char kMidiVirtualPortName[] = "Sorvane";
// Name of the program's own source port when it connects to a device; on JACK, where all ports
// are ports of one client, a second one open at once is "Sorvane out 2", and so on.
inline constexpr char kMidiOutputPortName[] = "Sorvane out";

enum MidiPortSystem { MIDI_PORT_ALSA = 0, MIDI_PORT_JACK = 1 };

// The port's part of the name to show, from its system's name of it (RtMidi's for ALSA): ALSA's
// "client:port 128:0" loses the numbers, and the client name too when the port name already
// starts with it; groups of numbers in parentheses or brackets go on both. Exposed for tests.
std::string MidiPortDisplayName(int system, const std::string& id);

// Appends the port the list shows for the full name id (the system, then its display name),
// unless it is one of the program's own ports.
void MidiPortAdd(int system, const std::string& id, MidiOutListAdd add, void* list);
