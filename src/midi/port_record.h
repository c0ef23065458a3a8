// The record the midi module keeps of each port it opened: the module kind behind the port and
// the channel tables of what was last sent to it. A port's record lives from MidiOpen to
// MidiClose; what it held when the port closed stays as the record of no port, as a module keeps
// its state when its cable is pulled, so that play without a port and a take saved after its
// port went go on from there.
#pragma once
#include <cstdint>

#include "midi/channel.h"

struct MidiPortRecord {
    MidiPort port;   // the open port; null for the record of no port and for a free record
    uint32_t source; // the SoundSource set by MidiSelectSource, 0 before the first call
    LiveChannel live[MIDI_CHANNELS];
    ChannelSetup setup[MIDI_CHANNELS];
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
