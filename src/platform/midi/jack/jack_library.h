// libjack, loaded at run time.
#pragma once
#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstddef>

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
    // The frame clock, for placing each message at its own frame: now (any thread) and at the
    // start of the running cycle (the process callback only). Without them every message goes
    // at the first frame of the next period.
    jack_nframes_t (*frameTime)(const jack_client_t*) = nullptr;
    jack_nframes_t (*lastFrameTime)(const jack_client_t*) = nullptr;
    // For the built-in synthesizer's own audio client; null in an old libjack.
    char* (*clientName)(jack_client_t*) = nullptr;
    int (*deactivate)(jack_client_t*) = nullptr;
    void (*midiClear)(void*) = nullptr;
    jack_midi_data_t* (*midiReserve)(void*, jack_nframes_t, size_t) = nullptr;
    void (*free)(void*) = nullptr;
    bool ok = false;
};

// The functions of libjack, loaded on first use; ok is false without libjack. Loading it sends
// what libjack prints by itself (a server that is not there) to the verbose trace.
// open is the system's libjack's jack_client_open until that finds no server (JackServerFailed)
// while no client of it was ever opened in this process; it then tries PipeWire's JACK library
// (package pipewire-jack, which the system's libjack does not reach without pw-jack), and once
// that opens a client every function here is PipeWire's for the rest of the process.
const JackLibrary& Jack();

// Sends what libjack prints by itself to the verbose trace, for the whole process, by loading it;
// later calls do nothing.
void JackQuietLibrary();

// 1 once PipeWire's JACK library serves Jack(), else 0.
int JackUsesPipeWire();

// 0 where the system's libjack can reach no server at all (jackd2's, without a writable
// /dev/shm), so that another user of it (FluidSynth's JACK audio output) need not try: each
// attempt there prints two lines of Berkeley DB's on standard error. 1 otherwise.
int JackSystemLibraryUsable();

// ---- For tests: how the libraries are found, so that a stub stands in for the dynamic loader.
struct JackLoader {
    // The library file (a name the dynamic loader looks up, or a path), or null. ownSymbols asks
    // for a library that binds its own functions first, beside another libjack in the process.
    void* (*load)(const char* file, int ownSymbols);
    void* (*find)(void* library, const char* name);
    // The folder library was loaded from. 0, or -1 (buf then holds "").
    int (*folder)(void* library, char* buf, size_t size);
    // Where jackd2's libjack keeps its shared memory, sockets and metadata ("/dev/shm").
    const char* shmFolder;
};
// Forgets which library serves Jack() and loads the system's again through loader (null: the
// dynamic loader and /dev/shm). Only while no JACK client of the process is open.
void JackReloadForTest(const JackLoader* loader);
