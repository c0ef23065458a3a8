// ALSA sequencer output through RtMidi: the sequencer's writable ports as devices of the list,
// and the program's own virtual output port "Sorvane" on the sequencer. RtMidi is asked only once
// the sequencer answers ALSA, so a machine without one lists nothing and nothing is written to
// standard error.
#pragma once
#include <cstddef>
#include <cstdint>

struct MidiOutDriver;

// The sequencer's writable ports (platform/midi_backend.h), leaving out the program's own. A
// device's id is RtMidi's full name of the port; a send has gone out on return.
extern const MidiOutDriver AlsaMidiDriver;

// Sends what alsa-lib prints by itself (a sequencer or sound card that is not there) to the
// verbose trace, for the whole process; later calls do nothing.
void AlsaQuietLibrary();

// Opens the virtual port unless it is open (the sequencer does not go away under a client).
// Returns true when it is open.
bool AlsaVirtualPortOpen();
// True while the virtual port holds its connection (AlsaVirtualPortSend sends nothing otherwise);
// it changes only in AlsaVirtualPortOpen and AlsaVirtualPortClose.
bool AlsaVirtualPortHeld();
// Sends one complete message on the virtual port, when it is open.
void AlsaVirtualPortSend(const uint8_t* bytes, size_t length);
// Closes the virtual port.
void AlsaVirtualPortClose();
