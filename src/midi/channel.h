// The channel layer of the midi module: every short message sent on one of the 16 MIDI channels,
// and the per-channel record of what was last sent, kept for each port on its own (a null or
// closed port reads and changes the tables of the port closed last).
//
// Performance messages (note, pitch bend, expression) skip sends that would change nothing and
// hand every message they send to the recorder. Set-up messages (bank and program, effect
// controllers) are never recorded; their values are kept in ChannelSetup so that a written MIDI
// file can re-create the set-up.
//
// Every operation returns 0 on success, -1 for an argument out of range (nothing is then sent or
// stored; a channel outside 0..15 is such an argument), or the platform's send error.
#pragma once
#include <cstdint>

#include "midi/midi_port.h"

enum { MIDI_CHANNELS = 16 };

// What the performance messages last sent on one channel.
struct LiveChannel {
    uint32_t noteOn;     // 1 while a note started by MidiNote sounds on this channel
    uint32_t note;       // the sounding note, 0..127 (meaningful while noteOn is 1)
    uint32_t bend;       // last pitch bend sent successfully, 0..16383 (8192 centre)
    uint32_t expression; // last expression sent successfully, 0..127
};

// Bits of ChannelSetup::sent.
enum ChannelSetupBits {
    SETUP_BANK = 0x001,       // bank select sent
    SETUP_BEND_SENS = 0x010,  // pitch bend sensitivity switched on
    SETUP_REVERB = 0x020,     // reverb switched on
    SETUP_CHORUS = 0x040,     // chorus switched on
    SETUP_PORTAMENTO = 0x080, // portamento switched on
    SETUP_PAN = 0x100,        // pan switched on
};

// What the set-up messages last sent on one channel.
struct ChannelSetup {
    uint32_t sent; // ChannelSetupBits
    uint32_t program;
    uint32_t bankMsb;
    uint32_t bankLsb;
    uint32_t bendSensitivity; // semitones, 0..24
    uint32_t reverb;
    uint32_t chorus;
    uint32_t portamentoTime;
    uint32_t pan; // 64 is the centre
};

// What a written take re-creates of the port it was played on: the module kind, every
// channel's set-up, and the zone of polyphonic expression when one was open (mpe.h).
struct MidiPortSetup {
    uint32_t source; // the SoundSource, 0 when none was set
    ChannelSetup channels[MIDI_CHANNELS];
    uint32_t mpeMembers = 0;   // member channels 1 .. mpeMembers; 0: no zone
    uint32_t mpeBendRange = 0; // semitones of their pitch bend
};

// The port's tables to all zeros, then every channel's bend 8192 and expression 127: the state of
// a freshly reset module. Called by MidiOpen and MidiSelectSource.
void MidiClearChannelTables(MidiPort port);
// Copies the port's entry of channel into *out. Returns 0, or -1 for a channel outside 0..15 or
// null out.
int MidiGetLiveChannel(MidiPort port, uint32_t channel, LiveChannel* out);
int MidiGetChannelSetup(MidiPort port, uint32_t channel, ChannelSetup* out);
// Copies the module kind and every channel's set-up of port into *out. 0, or -1 for null out.
int MidiGetPortSetup(MidiPort port, MidiPortSetup* out);

// Performance messages; each message sent is also passed to RecorderAppend.

// velocity 1..127 starts note, first ending a note still sounding on the channel (with All Notes
// Off on the channel when the device refuses that note off); velocity 0 ends the sounding note
// (whatever note says) and sends nothing when none sounds. A refused note off leaves the channel
// sounding, so the next call sends it again.
int MidiNote(MidiPort port, uint32_t channel, uint32_t note, uint32_t velocity);
// Ends the sounding note of every channel, 0..15 in order; a channel whose note off is refused
// stays sounding. Returns the first error met.
int MidiAllNotesOff(MidiPort port);
// The note sounding on the port's channel, or -1 when none (or for a channel outside 0..15).
int32_t MidiSoundingNote(MidiPort port, uint32_t channel);
// Pitch bend 0..16383; nothing is sent when value is the last one sent.
int MidiPitchBend(MidiPort port, uint32_t channel, uint32_t value);
// Pitch bend to the centre, 8192; nothing is sent when already there.
int MidiPitchBendCentre(MidiPort port, uint32_t channel);
// Expression (controller 11), 0..127; nothing is sent when value is the last one sent.
int MidiExpression(MidiPort port, uint32_t channel, uint32_t value);
// Expression 127; nothing is sent when already there.
int MidiExpressionFull(MidiPort port, uint32_t channel);
// Channel pressure 0..127 (Dn value); nothing is sent when value is the last one sent. A port
// opens knowing none, so the first is always sent.
int MidiChannelPressure(MidiPort port, uint32_t channel, uint32_t value);
// The channel's one timbre controller: controller 0..119 (CC 74 under polyphonic expression, the
// tilt's controller otherwise) to value 0..127; nothing is sent when that controller last got
// that value. A port opens knowing none.
int MidiTimbre(MidiPort port, uint32_t channel, uint32_t controller, uint32_t value);
// The program and bank of a note about to start on channel, recorded as the note is: bank select
// MSB and LSB (not with a GM module) and program, sent only when the channel may hold another
// (another was sent last, or none since the port opened or a take began, MpeBeginTake). Stored
// in ChannelSetup as MidiProgram stores them; returns the program change's result.
int MidiNoteProgram(MidiPort port, uint32_t channel, uint32_t program, uint32_t bankMsb,
                    uint32_t bankLsb);

// A keyboard's effects, each switched on with its value or off (then its neutral value, as the
// set-up messages below send it).
struct NoteEffects {
    uint32_t panOn, pan;         // 0..127, 64 centre
    uint32_t chorusOn, chorus;   // send depth 0..127
    uint32_t reverbOn, reverb;   // send depth 0..127
    uint32_t portamentoOn, time; // portamento time 0..127
};
// The effects of a note about to start on channel, where notes of several keyboards share the
// channels (polyphonic expression), recorded as the note is: pan, chorus, reverb and portamento,
// each sent only where the channel holds another value (an effect switched on is also sent where
// the channel's value is unknown: none since the port opened or a take began; one switched off
// is not, as channel mode never sends it). 0, -1 for a value out of range (nothing sent), or the
// first send error (that effect then counts as unknown).
int MidiNoteEffects(MidiPort port, uint32_t channel, const NoteEffects& effects);

// Set-up messages (never recorded). on = 0 switches the effect off and sends its neutral value.

// Bank select MSB and LSB (not with a GM module, whose bank values are ignored) and program.
int MidiProgram(MidiPort port, uint32_t channel, uint32_t program, uint32_t bankMsb,
                uint32_t bankLsb);
// Pitch bend sensitivity through RPN 0, semitones 0..24 (2 when off).
int MidiBendSensitivity(MidiPort port, uint32_t channel, uint32_t on, uint32_t semitones);
// Portamento switch and time 0..127 (switch only when off).
int MidiPortamento(MidiPort port, uint32_t channel, uint32_t on, uint32_t time);
// Reverb send depth 0..127 (40 when off).
int MidiReverb(MidiPort port, uint32_t channel, uint32_t on, uint32_t depth);
// Chorus send depth 0..127 (0 when off).
int MidiChorus(MidiPort port, uint32_t channel, uint32_t on, uint32_t depth);
// Pan position 0..127, 64 centre (64 when off).
int MidiPan(MidiPort port, uint32_t channel, uint32_t on, uint32_t position);
