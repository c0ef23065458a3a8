// The built-in synthesizer's own JACK audio output (see synth_jack.h).
#include "platform/midi/fluidsynth/synth_jack.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/midi/jack/jack_library.h"
#include "platform/trace.h"

namespace {

// What the synthesizer needs of libjack beyond the device list's table, taken from the same
// library that table came from (it may be PipeWire's libjack rather than the system's), so a
// client is never handed to another library's functions.
// The functions beyond the device list's that this client needs: the frame clock, its own
// name and its deactivation. Looked up with the rest of libjack (Jack()), so they come from the
// library that serves the device list, PipeWire's included.
bool TimingUsable(const JackLibrary& lib) {
    return lib.frameTime && lib.lastFrameTime && lib.clientName && lib.deactivate;
}

} // namespace

struct SynthJack {
    jack_client_t* client = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    SynthJackRender render = nullptr;
    SynthJackGone gone = nullptr;
    void* context = nullptr;
    std::atomic<bool> down{false}; // the server shut the client down
    bool active = false;
};

namespace {

int OnProcess(jack_nframes_t frames, void* data) {
    SynthJack* jack = static_cast<SynthJack*>(data);
    const JackLibrary& lib = Jack();
    float* left = static_cast<float*>(lib.portBuffer(jack->left, frames));
    float* right = static_cast<float*>(lib.portBuffer(jack->right, frames));
    if (!left || !right) return 0;
    jack->render(jack->context, Jack().lastFrameTime(jack->client), left, right, frames);
    return 0;
}

void OnShutdown(void* data) {
    SynthJack* jack = static_cast<SynthJack*>(data);
    jack->down.store(true);
    if (jack->gone) jack->gone(jack->context);
}

} // namespace

SynthJack* SynthJackOpen(const char* clientName, double* rate) {
    const JackLibrary& lib = Jack();
    if (!lib.ok || !TimingUsable(lib) || !lib.sampleRate || !lib.bufferSize) {
        TraceWriteVerbose("synthesizer: JACK: no libjack with the functions it needs\n");
        return nullptr;
    }
    jack_status_t status{};
    jack_client_t* client = lib.open(clientName, JackNoStartServer, &status);
    if (!client) {
        char line[128];
        std::snprintf(line, sizeof line, "synthesizer: JACK: no server runs (status 0x%x)\n",
                      static_cast<unsigned>(status));
        TraceWriteVerbose(line);
        return nullptr;
    }
    SynthJack* jack = new (std::nothrow) SynthJack;
    if (!jack) {
        lib.close(client);
        return nullptr;
    }
    jack->client = client;
    if (rate) *rate = lib.sampleRate(client);
    return jack;
}

int SynthJackStart(SynthJack* jack, SynthJackRender render, SynthJackGone gone, void* context) {
    if (!jack || !render) return -1;
    const JackLibrary& lib = Jack();
    jack->render = render;
    jack->gone = gone;
    jack->context = context;
    jack->left =
        lib.registerPort(jack->client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack->right =
        lib.registerPort(jack->client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!jack->left || !jack->right) {
        TraceWrite("synthesizer: JACK: cannot register the audio ports\n");
        return -1;
    }
    lib.setProcess(jack->client, OnProcess, jack);
    lib.onShutdown(jack->client, OnShutdown, jack);
    if (lib.activate(jack->client) != 0) {
        TraceWrite("synthesizer: JACK: cannot activate the client\n");
        return -1;
    }
    jack->active = true;
    // Heard without the user routing it: left and right to the first two playback ports.
    const char** playback = lib.getPorts(jack->client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsPhysical | JackPortIsInput);
    if (playback) {
        jack_port_t* const ports[] = {jack->left, jack->right};
        for (int i = 0; i < 2 && playback[i]; ++i) {
            if (lib.connect(jack->client, lib.portName(ports[i]), playback[i]) != 0)
                TraceWriteVerbose("synthesizer: JACK: cannot connect to the playback ports\n");
        }
        lib.free(playback);
    }
    return 0;
}

uint32_t SynthJackFrameTime(SynthJack* jack) {
    return jack ? Jack().frameTime(jack->client) : 0;
}

uint32_t SynthJackPeriod(SynthJack* jack) {
    return jack ? Jack().bufferSize(jack->client) : 0;
}

const char* SynthJackClientName(SynthJack* jack) {
    return jack ? Jack().clientName(jack->client) : "";
}

void SynthJackClose(SynthJack* jack) {
    if (!jack) return;
    // libjack crashes deactivating a client whose server is gone; closing it is enough then.
    if (jack->active && !jack->down.load()) Jack().deactivate(jack->client);
    Jack().close(jack->client);
    delete jack;
}
