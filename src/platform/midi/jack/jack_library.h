// libjack, loaded at run time.
#pragma once
#include <jack/jack.h>
#include <jack/midiport.h>

// libjack, reached through dlopen (RtMidi has loaded it already), so the program needs no link
// of its own to it and a machine without it simply has no JACK.
struct JackLibrary {
    typedef jack_client_t* (*OpenFunction)(const char*, jack_options_t, jack_status_t*, ...);
    OpenFunction open = nullptr;
    int (*close)(jack_client_t*) = nullptr;
    int (*activate)(jack_client_t*) = nullptr;
    void (*onShutdown)(jack_client_t*, JackShutdownCallback, void*) = nullptr;
    int (*setProcess)(jack_client_t*, JackProcessCallback, void*) = nullptr;
    const char** (*getPorts)(jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    jack_port_t* (*registerPort)(jack_client_t*, const char*, const char*, unsigned long,
                                 unsigned long) = nullptr;
    int (*unregisterPort)(jack_client_t*, jack_port_t*) = nullptr;
    const char* (*portName)(const jack_port_t*) = nullptr;
    void* (*portBuffer)(jack_port_t*, jack_nframes_t) = nullptr;
    int (*connect)(jack_client_t*, const char*, const char*) = nullptr;
    int (*connectedTo)(const jack_port_t*, const char*) = nullptr;
    jack_port_t* (*portByName)(jack_client_t*, const char*) = nullptr;
    jack_nframes_t (*bufferSize)(jack_client_t*) = nullptr;
    jack_nframes_t (*sampleRate)(jack_client_t*) = nullptr;
    void (*midiClear)(void*) = nullptr;
    jack_midi_data_t* (*midiReserve)(void*, jack_nframes_t, size_t) = nullptr;
    void (*free)(void*) = nullptr;
    bool ok = false;
};

// The functions of libjack, loaded on first use; ok is false without libjack. Loading it sends
// what libjack prints by itself (a server that is not there) to the verbose trace.
const JackLibrary& Jack();

// Sends what libjack prints by itself to the verbose trace, for the whole process, by loading it;
// later calls do nothing.
void JackQuietLibrary();
