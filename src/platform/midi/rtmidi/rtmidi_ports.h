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

enum RtPortApi { RTPORT_ALSA = 0, RTPORT_JACK = 1 };

// One writable port as listed.
struct RtPortInfo {
    int api;          // RtPortApi
    std::string id;   // the port's full name (RtMidi's for ALSA, JACK's "client:port"), used to
                      // find it again when opening
    std::string name; // the name to show: the system ("ALSA: ", "JACK: "), then the port's name
                      // without client or port numbers (not yet cut)
};

// Sends what alsa-lib and libjack print by themselves (a sequencer, server or sound card that is
// not there) to the verbose trace, for the whole process; later calls do nothing. The port
// listing does it first thing, and the built-in synthesizer before it tries its audio outputs.
void RtQuietAudioLibraries();

// Appends the ALSA sequencer's writable ports, then JACK's MIDI input ports, leaving out the
// program's own ports. A system that cannot be reached now adds nothing; one that came back
// since the last call is listed again.
void RtPortList(std::vector<RtPortInfo>* list);

// The port's part of the name to show, from RtMidi's name of it: ALSA's "client:port 128:0"
// loses the numbers, and the client name too when the port name already starts with it. JACK
// names are kept. Exposed for tests.
std::string RtPortDisplayName(int api, const std::string& id);

struct RtPort;
// Opens the port whose full name is id: on JACK a new output port of the program's client
// ("Sorvane out", "Sorvane out 2" ... while others are open), connected to it. Returns 0 with
// *out set, or a MidiOutError (MIDIOUT_BADDEVICEID when the port has gone).
int RtPortOpen(int api, const std::string& id, RtPort** out);
// Calls lost(context) once, on libjack's thread, when the JACK server behind port goes away, on
// the caller's thread of a send or close that finds the server no longer answering, or at once
// when either is so already; nothing for an ALSA port. lost must be quick and must not call back
// into this layer. After RtPortClose it is not called.
void RtPortWatch(RtPort* port, void (*lost)(void*), void* context);
// Sends one complete message. ALSA has sent it on return; JACK has queued it, in order, for the
// first period whose graph has the port's connection (a full queue is waited for while the
// server empties it, and at most 100 ms without it doing so); a port whose JACK server has gone
// or does not answer fails at once. Returns 0 or a MidiOutError.
int RtPortSend(RtPort* port, const uint8_t* bytes, size_t length);
// Closes the port. On JACK the messages queued on it still go out, and then the port leaves the
// server, on a thread of the server's own; the caller waits for that at most 100 ms, and not at
// all when the server has gone or does not answer.
void RtPortClose(RtPort* port);

// Opens the virtual output port "Sorvane" on every system that can be reached and has none:
// again on a JACK server that came back after the last one went, so tools connected to it can
// connect again. Returns the number of virtual ports open.
int RtMirrorOpen();
// Sends one complete message on every virtual port. Never fails: nobody may be listening.
void RtMirrorSend(const uint8_t* bytes, size_t length);
// Closes the virtual ports.
void RtMirrorClose();
