// The record the midi module keeps of each port it opened: the module kind behind the port and
// the channel tables of what was last sent to it. A port's record lives from MidiOpen to
// MidiClose; what it held when the port closed stays as the record of no port, as a module keeps
// its state when its cable is pulled, so that play without a port and a take saved after its
// port went go on from there.
#pragma once
#include <cstdint>

#include "midi/channel.h"

// What a port's channel last received beyond LiveChannel: the continuous controllers of a
// stroke, and when its notes started and ended (serials of the port's noteSerial, 0 for never),
// which the zone of polyphonic expression chooses its member channels by.
struct ChannelMotion {
    uint32_t pressure;     // channel pressure last sent, MOTION_UNKNOWN before the first
    uint32_t controller;   // controller of the timbre value last sent, MOTION_UNKNOWN for none
    uint32_t timbre;       // its value
    uint32_t started;      // the last note on
    uint32_t ended;        // the last note off
    uint32_t programKnown; // 1 while ChannelSetup's program and bank are what the channel holds
    uint32_t effectsKnown; // ChannelSetupBits of the effects whose ChannelSetup value it holds
};

enum : uint32_t { MOTION_UNKNOWN = 0xFFFFFFFFu };

// The zone of polyphonic expression open on the port: none while members is 0.
struct MpeZone {
    uint32_t members;   // member channels 1 .. members (channel indexes; the manager is 0)
    uint32_t bendRange; // semitones of the member channels' pitch bend
};

struct MidiPortRecord {
    MidiPort port;   // the open port; null for the record of no port and for a free record
    uint32_t source; // the SoundSource set by MidiSelectSource, 0 before the first call
    LiveChannel live[MIDI_CHANNELS];
    ChannelSetup setup[MIDI_CHANNELS];
    ChannelMotion motion[MIDI_CHANNELS];
    MpeZone zone;
    uint32_t noteSerial; // counts the port's note ons and note offs
};

// The record of port while it is open through MidiOpen; the record of no port for a null port, a
// closed one or one the platform opened behind this layer. Never null.
MidiPortRecord* MidiPortRecordOf(MidiPort port);
// Gives a newly opened port its record: one still holding that handle (a port closed behind
// this layer: the platform hands handles out again), else a free one, with SoundSource 0 and the
// tables of a freshly reset module. Null when every record is taken.
MidiPortRecord* MidiPortRecordOpen(MidiPort port);
// The port has closed: its record becomes the record of no port and is free again.
void MidiPortRecordClose(MidiPort port);

// Sends one message that a take keeps (a performance message: length 2 or 3 of the packed
// message), and hands it to the recorder whatever the send returned. The send's result.
int MidiSendPerformance(MidiPort port, uint32_t packed, uint32_t length);
// Sends one set-up message (never recorded). The send's result.
int MidiSendSetupMessage(MidiPort port, uint32_t packed);
