// ALSA sequencer ports through RtMidi and JACK MIDI ports through libjack, and the program's own
// virtual output port "Sorvane" on each. On JACK every port of the program (the virtual port and
// the source of each open device) belongs to one client, so the server wakes the program once a
// period whatever is open. Each system is probed on its own, so a machine without the ALSA
// sequencer still lists JACK, and a missing JACK server lists nothing without starting one. A JACK
// server that does not answer a new client holds a caller up at most half a second, once; one
// that stops answering under open ports holds a call up at most 100 ms (three periods of a longer
// period), after which its ports are lost. The libraries' messages about systems that are not
// there go to the trace channel only when it is verbose.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MidiOutDriver;

enum RtPortApi { RTPORT_ALSA = 0, RTPORT_JACK = 1 };

// Sends what alsa-lib and libjack print by themselves (a sequencer, server or sound card that is
// not there) to the verbose trace, for the whole process; later calls do nothing. The port
// listing does it first thing, and the built-in synthesizer before it tries its audio outputs.
void RtQuietAudioLibraries();

// The port's part of the name to show, from RtMidi's name of it: ALSA's "client:port 128:0"
// loses the numbers, and the client name too when the port name already starts with it. JACK
// names are kept. Exposed for tests.
std::string RtPortDisplayName(int api, const std::string& id);

// The ALSA sequencer's writable ports as devices of the list (platform/midi_backend.h), leaving
// out the program's own ports; a sequencer that cannot be reached lists nothing. A device's id
// is RtMidi's full name of the port; a send has gone out on return.
extern const MidiOutDriver RtAlsaMidiDriver;
// JACK's MIDI input ports as devices of the list, in the server's order, leaving out the
// program's own; a server that cannot be reached lists nothing, and one that came back since the
// last listing is listed again. A device's id is JACK's "client:port". Opening one makes a new
// output port of the program's client ("Sorvane out", "Sorvane out 2" ... while others are open)
// connected to it (MIDIOUT_BADDEVICEID when the input has gone). A send is queued, in order, for
// the first period whose graph has the port's connection (a full queue is waited for while the
// server empties it, and at most 100 ms without it doing so); a port whose server has gone or
// does not answer fails at once. A close lets the queued messages go out, and then the port
// leaves the server, on a thread of the server's own; the caller waits for that at most 100 ms,
// and not at all when the server has gone or does not answer. The port is lost when its server
// goes away (told on libjack's thread) or a send or close finds it no longer answering.
extern const MidiOutDriver RtJackMidiDriver;

// Opens the virtual output port "Sorvane" on every system that can be reached and has none:
// again on a JACK server that came back after the last one went, so tools connected to it can
// connect again. Returns the number of virtual ports open.
int RtMirrorOpen();
// Sends one complete message on every virtual port. Never fails: nobody may be listening.
void RtMirrorSend(const uint8_t* bytes, size_t length);
// Closes the virtual ports.
void RtMirrorClose();
