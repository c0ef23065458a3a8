// The built-in synthesizer: FluidSynth with the General MIDI soundfont found on the machine.
// The device list opens it with an audio output; tests open it without one and render the
// samples themselves (SynthDeviceRender), so they need no sound card.
#pragma once
#include <cstddef>
#include <cstdint>

struct SynthDevice;
struct MidiOutDriver;

// The synthesizer as a device of the list (platform/midi_backend.h): listed while a soundfont is
// installed, as "FluidSynth GM Synthesizer", and opened with an audio output.
extern const MidiOutDriver SynthMidiDriver;

// Finds the General MIDI soundfont in the standard Debian places and copies its path into buf.
// Returns 0, or -1 when none is installed (buf then holds an empty string).
int SynthFindSoundFont(char* buf, size_t size);

// Opens a synthesizer with the soundfont loaded. With audio nonzero it also opens the first
// audio output that works, least latency first: a client of its own, "Sorvane synth", on a
// running JACK server (PipeWire's JACK too), with the server's period and rate; then PulseAudio
// (PipeWire's too), then ALSA, with a period of 128 frames. With audio 0 it opens none and the
// caller renders. Returns 0 with *out set, or a MidiOutError with a trace line: MIDIOUT_NODRIVER
// when none of the audio outputs could be opened (the line names those tried, in order),
// MIDIOUT_ERROR when no soundfont could be loaded. FluidSynth's own log (the drivers it tried,
// the messages it ignored), and what libjack and alsa-lib say while the audio outputs are tried,
// go to the trace channel only when it is verbose.
// The output's level: a note at velocity 127 of the piano peaks near -6 dBFS, and a limiter holds
// a chord under -1 dBFS.
int SynthDeviceOpen(int audio, SynthDevice** out);

// The audio output the device plays through: "jack", "pulseaudio" or "alsa"; "" without one.
const char* SynthDeviceOutput(const SynthDevice* synth);

// Plays one message: a channel message (1 to 3 bytes) or a System Exclusive message F0 ... F7.
// On the JACK output the message sounds one period after the send, at its own frame (within
// FluidSynth's 64-frame block), so a note's latency does not wander with the moment of the press
// within the period; on the other outputs and offline it plays at once. A JACK server that takes
// no messages while the queue is full makes one send wait 100 ms and fail (MIDIOUT_ERROR), and
// the sends after it fail at once until it takes messages again; one that shut down fails them.
// *handled (when not null) is set to 1 when the synthesizer acted on a System Exclusive message
// (the GM, GS, XG and GM2 resets among them) and 0 when it ignored or refused it; it is 1 for
// channel messages, and on the JACK output, which plays it later, for every message queued. A
// System Exclusive message the synthesizer does not act on has still been delivered, as to a sound
// module that ignores it: the result is 0, and the first such message of the run is told on the
// trace channel. Returns 0 or a MidiOutError (MIDIOUT_INVALPARAM for a message that is not one). It
// also plays the lower zone of polyphonic expression (MPE), which FluidSynth itself does not know:
// the configuration message (RPN 6 on channel 1) sets the members' pitch bend range to 48 semitones
// and the manager's to 2, RPN 0 on any member sets the range of every member, the manager's All
// Sound Off, Reset All Controllers and All Notes Off reach every member, and while a zone is
// configured channel pressure sets the loudness of the notes started (besides the vibrato
// FluidSynth gives it); a note there without pressure is silent.
int SynthDeviceSend(SynthDevice* synth, const uint8_t* bytes, size_t length, int* handled);

// Tests only: the next ignored System Exclusive message is told on the trace channel again.
void SynthDeviceForgetRefusals();

// Renders frames stereo samples into left and right (each frames floats, within -1..1), through
// the same limiter as the audio outputs. Only for a synthesizer opened without audio output.
// Returns 0 or -1.
int SynthDeviceRender(SynthDevice* synth, float* left, float* right, int frames);

// The synthesizer's sample rate in hertz.
double SynthDeviceSampleRate(const SynthDevice* synth);

// Stops the audio output and frees the synthesizer; an audio output that does not stop within
// 100 ms (its sound server does not answer) is left to stop, and the device to be freed, on a
// thread of its own. A null synth is ignored.
void SynthDeviceClose(SynthDevice* synth);
