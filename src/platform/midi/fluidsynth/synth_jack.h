// The built-in synthesizer's own JACK audio output: a client named after the program with a left
// and a right port, connected to the system's playback ports. The synthesizer renders in its
// process cycle, so each message can start at its own frame (synth_device.cpp).
#pragma once
#include <cstdint>

struct SynthJack;

// Called once a period on JACK's real-time thread with the period's first frame (JACK frame
// time) and its two output buffers of frames samples each, to be filled.
typedef void (*SynthJackRender)(void* context, uint32_t firstFrame, float* left, float* right,
                                uint32_t frames);
// Called once, on any thread, when the server shuts the client down.
typedef void (*SynthJackGone)(void* context);

// Opens the client on a running server (never starting one) without activating it; its sample
// rate in hertz goes to *rate. Returns null, with a verbose trace line, when libjack or a server
// is missing.
SynthJack* SynthJackOpen(const char* clientName, double* rate);

// Registers the ports, starts the cycle and connects the ports to the system's playback. Returns
// 0, or -1 with a trace line.
int SynthJackStart(SynthJack* jack, SynthJackRender render, SynthJackGone gone, void* context);

// The server's current frame time, for stamping a message; safe from any thread.
uint32_t SynthJackFrameTime(SynthJack* jack);

// The server's period in frames.
uint32_t SynthJackPeriod(SynthJack* jack);

// The client's name as the server gave it ("Sorvane synth", or with a number when taken).
const char* SynthJackClientName(SynthJack* jack);

// Stops the cycle and closes the client. A null jack is ignored.
void SynthJackClose(SynthJack* jack);
