// MIDI output devices: one list numbered from 0 (the built-in synthesizer first, then ALSA
// sequencer ports, then JACK MIDI inputs, then any devices added at run time, such as a test's
// capture device). The list is built on the first call and rebuilt by MidiOutRescan.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatformMidiOut;
typedef PlatformMidiOut* MidiOut;

// Error codes, numbered as the classic multimedia results; 0 is success.
enum MidiOutError {
    MIDIOUT_OK = 0,
    MIDIOUT_ERROR = 1,       // the device failed, and no other code says why
    MIDIOUT_BADDEVICEID = 2, // no device with that number
    MIDIOUT_ALLOCATED = 4,   // the device is busy
    MIDIOUT_NODRIVER = 6,    // the device needs an output that cannot be opened (the built-in
                             // synthesizer found no audio output)
    MIDIOUT_INVALHANDLE = 5, // no open port
    MIDIOUT_NOMEM = 7,
    MIDIOUT_INVALPARAM = 11,
};

// Longest device name, in bytes, without the terminating NUL. A port's name begins with the
// system it lives on ("ALSA: Midi Through Port-0", "JACK: fluidsynth:midi_00"); names are cut on
// a UTF-8 character boundary and carry no client or port numbers, so they stay stable between
// runs.
enum { MIDIOUT_NAME_MAX = 31 };

// Number of output devices (0 when there are none).
int MidiOutCount();
// The name of device index into buf (NUL-terminated, at most MIDIOUT_NAME_MAX bytes).
// Returns 0, or -1 for an index outside the list.
int MidiOutName(int index, char* buf, size_t size);
// The index of the device called name, else of the first whose name without its system
// ("ALSA: ", "JACK: ") is name, as the list showed it before names carried their system (cut
// to MIDIOUT_NAME_MAX bytes on its own), else -1; also -1 for a null or empty name. A settings
// file from before still finds its device.
int MidiOutFind(const char* name);
// Lists the devices again (ports may have come or gone). Indexes may change.
void MidiOutRescan();

// Opens device index. Returns 0 with *out set, or a MidiOutError.
int MidiOutOpen(int index, MidiOut* out);
// Sends one channel message packed as status | data1 << 8 | data2 << 16; the length follows
// from the status byte. Returns 0 or a MidiOutError.
int MidiOutShort(MidiOut port, uint32_t packed);
// Sends one System Exclusive message, F0 ... F7 included, and returns when it has been sent.
int MidiOutLong(MidiOut port, const uint8_t* bytes, size_t length);
// Silences the port: All Notes Off and All Sound Off on all 16 channels.
int MidiOutReset(MidiOut port);
// Silences and closes the port. Returns 0 or a MidiOutError.
int MidiOutClose(MidiOut port);

// Where a JACK port puts each message in the server's period. The ALSA sequencer and the
// built-in synthesizer deliver a message at once, whatever the choice.
enum MidiOutTiming {
    // At its own frame one period after it was sent: every message is late by one period,
    // always the same, to the frame.
    MIDIOUT_TIMING_STEADY = 0,
    // At the first frame of the next period: late by anything from nothing to one period, as
    // the send falls in the period.
    MIDIOUT_TIMING_SOONEST = 1,
};
// Chooses the timing of every JACK port, open or opened later; steady until then. Returns 0, or
// MIDIOUT_INVALPARAM for another value (nothing changes).
int MidiOutSetTiming(int timing);
// The MidiOutTiming chosen.
int MidiOutTimingNow();

// Called at most once per open port, on any thread (JACK's own, for one), when the device behind
// it has gone away: a JACK server that shut down, a device driver that reported its port gone.
// The port stays open and refuses nothing it did not refuse before; its owner closes it. The
// handler must be quick and must not call back into this layer (posting a window message is
// the intended use). After MidiOutClose returns, the handler of that port is not called again.
typedef void (*MidiOutLostHandler)(void* context);
// Sets the handler of an open port (null clears it). A port already known to be lost calls it
// at once. Returns 0, or MIDIOUT_INVALHANDLE.
int MidiOutSetLostHandler(MidiOut port, MidiOutLostHandler handler, void* context);
