// The port layer of the midi module: the one output port the system plays on, the kind of sound
// module behind it, and the System Exclusive messages that bring each kind into a known state.
#pragma once
#include <cstdint>

#include "platform/midi.h"

// The handle of an open output port; null means no open port. Whoever opens it closes it.
typedef MidiOut MidiPort;

// One System Exclusive reset message. A sound module kind selects the rows whose selectBit is in
// its mask (ResetMaskBySource); a row of length 0 ends the table.
struct ResetMessage {
    uint32_t selectBit;
    uint32_t length;   // bytes used in bytes[], F0 through F7
    uint8_t bytes[32]; // zero-filled after the F7
};

enum { RESET_MESSAGE_ROWS = 8 };

// The reset messages in the order they are sent, followed by the length-0 end row.
extern const ResetMessage ResetMessageTable[RESET_MESSAGE_ROWS + 1];
// Selection mask per SoundSource, index 1..5 (GM, GS, XG, GM2, Unknown); index 0 selects nothing.
extern const uint32_t ResetMaskBySource[6];

// The selection mask of source, 0 for a value outside 1..5.
uint32_t MidiResetMask(uint32_t source);

// The SoundSource last set on port by MidiSelectSource (1..5), 0 before the first call. Every
// port keeps its own, with its own channel tables (channel.h); a null or closed port reads those
// of the port closed last.
uint32_t MidiCurrentSource(MidiPort port);

// Opens output device deviceId and stores its handle in *port (null on failure); the port's
// channel tables start as those of a freshly reset module, its SoundSource 0. Returns 0, -1 for a
// null port pointer or when too many ports are open, or the platform's MIDI error code.
int MidiOpen(MidiPort* port, int32_t deviceId);
// Ends the sounding notes of the port's channel tables (recorded, as every note off), then closes
// port, which silences every channel once. Its tables and SoundSource stay as those of no port.
// Returns the result of the close.
int MidiClose(MidiPort port);
// Sets the port's SoundSource (1..5; others give -1 and change nothing) and puts its channel
// tables into the state of a freshly reset module; other ports keep theirs. Sends nothing.
int MidiSelectSource(MidiPort port, uint32_t source);
// Sends the reset messages of the port's SoundSource in table order, then clears its channel
// tables again. Returns 0, -1 when no SoundSource is set, or the first send error (the remaining
// messages are then not sent).
int MidiResetModule(MidiPort port);
// Sends one System Exclusive message (F0 ... F7) and returns once it has been sent.
// Returns 0, -1 for a null or empty message, or the platform's MIDI error code.
int MidiSendSysEx(MidiPort port, const uint8_t* bytes, uint32_t length);

// Device list: one 32-byte name block per output device number, then a null pointer.
// Looks for the devices afresh, builds the list into *list and returns the number of devices (0 is
// valid: the list then holds only the null pointer), or -1 when memory runs out (nothing is left
// allocated).
int MidiListDevices(char*** list);
// Frees every name of *list and the list itself, and sets *list to null. Returns 0.
int MidiFreeDeviceList(char*** list);
