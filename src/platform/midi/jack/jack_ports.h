// JACK MIDI output through the program's one client (jack_client.h): JACK's MIDI input ports as
// devices of the list, and the program's own virtual output port "Sorvane" on the server.
#pragma once
#include <cstddef>
#include <cstdint>

struct MidiOutDriver;

// JACK's MIDI input ports (platform/midi_backend.h), in the server's order, leaving out the
// program's own; a server that cannot be reached lists nothing, and one that came back since the
// last listing is listed again. A device's id is JACK's "client:port". Opening one makes a new
// output port of the program's client ("Sorvane out", "Sorvane out 2" ... while others are open)
// connected to it (MIDIOUT_BADDEVICEID when the input has gone). A send is queued, in order, for
// the first period whose graph has the port's connection, at the frame JackTiming chooses (a
// full queue is waited for while the server empties it, and at most 100 ms without it doing so);
// a port whose server has gone or does not answer fails at once. A close lets the queued messages
// go out, and then the port leaves the server, on a thread of the server's own; the caller waits
// for that at most 100 ms, and not at all when the server has gone or does not answer. The port is
// lost when its server goes away (told on libjack's thread) or a send or close finds it no longer
// answering.
extern const MidiOutDriver JackMidiDriver;

// Opens the virtual port on the server that answers unless it is open there: again on a server
// that came back after the last one went, so tools connected to it can connect again. Returns
// true when it is open.
bool JackVirtualPortOpen();
// True while the virtual port has its port on a server (JackVirtualPortSend sends nothing
// otherwise), kept too on a server that does not answer now; it changes only in
// JackVirtualPortOpen and JackVirtualPortClose.
bool JackVirtualPortHeld();
// Sends one complete message on the virtual port, when it is open.
void JackVirtualPortSend(const uint8_t* bytes, size_t length);
// Closes the virtual port.
void JackVirtualPortClose();

// Where the process cycle puts each message from now on, on every port open or opened later
// (MidiOutTiming of platform/midi.h): at its own frame one period after it was sent, or at the
// first frame of the next period. Any thread; the cycle reads it once a period.
void JackSetTiming(int timing);
int JackTiming();
