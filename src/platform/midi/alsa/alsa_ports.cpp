// ALSA sequencer output through RtMidi (see alsa_ports.h).
#include "platform/midi/alsa/alsa_ports.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/midi.h"
#include "platform/midi/library_message.h"
#include "platform/midi/port_names.h"
#include "platform/midi_backend.h"
#include "platform/trace.h"

namespace {

// RtMidi reports warnings and errors through a callback once one is set; the sink lets the
// caller learn that the last call failed, and why.
struct ErrorSink {
    bool failed = false;
    std::string text;
};

void OnRtMidiError(RtMidiError::Type type, const std::string& text, void* data) {
    ErrorSink* sink = static_cast<ErrorSink*>(data);
    if (sink) {
        sink->failed = true;
        sink->text = text;
    }
    MidiLibraryMessage("midi device", text.c_str());
}

void AlsaMessage(const char* file, int line, const char* function, int err, const char* format,
                 ...) {
    char text[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char message[400];
    std::snprintf(message, sizeof message, "%s: %s%s%s", function ? function : "?", text,
                  err ? ": " : "", err ? snd_strerror(err) : "");
    MidiLibraryMessage("alsa", message);
}

// True when RtMidi was built with its ALSA sequencer output.
bool AlsaCompiled() {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), RtMidi::LINUX_ALSA) != apis.end();
}

// True when the ALSA sequencer opens now. RtMidi cannot be asked: without a sequencer its
// constructor writes its error to standard error before it throws, before any callback can be
// set.
bool AlsaReachable() {
    AlsaQuietLibrary();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) return false;
    snd_seq_close(seq);
    return true;
}

// Closes an RtMidi connection to the ALSA sequencer.
void CloseConnection(std::unique_ptr<RtMidiOut> out) {
    if (!out) return;
    try {
        out->closePort();
    } catch (const RtMidiError&) {
    }
}

// Connects to the ALSA sequencer. Returns null when it cannot be reached, which is asked of ALSA
// first, so that RtMidi never writes its complaint to standard error.
std::unique_ptr<RtMidiOut> ConnectAlsa(ErrorSink* sink) {
    if (!AlsaCompiled() || !AlsaReachable()) return nullptr;
    std::unique_ptr<RtMidiOut> out;
    try {
        out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kMidiClientName);
    } catch (const RtMidiError& error) {
        MidiLibraryMessage("midi device", error.what());
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    out->setErrorCallback(OnRtMidiError, sink);
    sink->failed = false;
    try {
        out->getPortCount(); // connects again; fails with a warning when nothing answers
    } catch (const RtMidiError&) {
        sink->failed = true;
    }
    if (sink->failed) {
        CloseConnection(std::move(out));
        return nullptr;
    }
    return out;
}

// The sequencer's writable ports, in its order.
void ListAlsa(void*, MidiOutListAdd add, void* list) {
    AlsaQuietLibrary();
    ErrorSink sink;
    std::unique_ptr<RtMidiOut> out = ConnectAlsa(&sink);
    if (!out) return;
    try {
        unsigned count = out->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            sink.failed = false;
            std::string id = out->getPortName(i);
            if (!sink.failed)
                MidiPortAdd(MIDI_PORT_ALSA, id, add, list); // else it went away meanwhile
        }
    } catch (const RtMidiError&) {
        // a system that fails while listing lists what it had so far
    }
    CloseConnection(std::move(out));
}

// A port closes its connection when it goes, however it goes: closed by its owner, or given up
// half open.
struct AlsaPort {
    std::unique_ptr<RtMidiOut> out; // the connection to the sequencer
    ErrorSink sink;

    // The connection goes first, while the sink its error callback writes to is still there.
    ~AlsaPort() { Release(); }
    void Release() { CloseConnection(std::move(out)); }
};

// Opens the port whose full name is id.
int OpenAlsa(void*, const char* name, void** handle) {
    *handle = nullptr;
    const std::string id = name;
    std::unique_ptr<AlsaPort> port(new (std::nothrow) AlsaPort);
    if (!port) return MIDIOUT_NOMEM;
    port->out = ConnectAlsa(&port->sink);
    if (!port->out) {
        TraceWrite("midi device: the ALSA sequencer cannot be reached\n");
        return MIDIOUT_ERROR;
    }
    int status = MIDIOUT_BADDEVICEID;
    try {
        unsigned count = port->out->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (port->out->getPortName(i) != id) continue;
            port->sink.failed = false;
            port->out->openPort(i, kMidiOutputPortName);
            status = port->sink.failed || !port->out->isPortOpen() ? MIDIOUT_ERROR : MIDIOUT_OK;
            break;
        }
    } catch (const RtMidiError& error) {
        port->sink.text = error.what();
        status = MIDIOUT_ERROR;
    }
    if (status != MIDIOUT_OK) {
        char line[600];
        if (status == MIDIOUT_BADDEVICEID)
            std::snprintf(line, sizeof line, "midi device: port %s has gone\n", id.c_str());
        else
            std::snprintf(line, sizeof line, "midi device: port %s does not open: %s\n", id.c_str(),
                          port->sink.text.c_str());
        TraceWrite(line);
        return status;
    }
    *handle = port.release();
    return MIDIOUT_OK;
}

int SendAlsa(void* handle, const uint8_t* bytes, size_t length) {
    AlsaPort* port = static_cast<AlsaPort*>(handle);
    if (!port) return MIDIOUT_INVALHANDLE;
    if (!port->out) return MIDIOUT_INVALHANDLE;
    port->sink.failed = false;
    try {
        port->out->sendMessage(bytes, length);
    } catch (const RtMidiError&) {
        return MIDIOUT_ERROR;
    }
    return port->sink.failed ? MIDIOUT_ERROR : MIDIOUT_OK;
}

int CloseAlsa(void* handle) {
    delete static_cast<AlsaPort*>(handle);
    return MIDIOUT_OK;
}

// The virtual port lives until AlsaVirtualPortClose or the end of the process; at exit the
// system drops the connection itself, so no destructor runs RtMidi while the library unloads.
AlsaPort& VirtualPort() {
    static AlsaPort* port = new AlsaPort; // never destroyed
    return *port;
}

} // namespace

void AlsaQuietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(AlsaMessage); });
}

bool AlsaVirtualPortOpen() {
    AlsaPort& port = VirtualPort();
    if (port.out) return true; // the sequencer does not go away under a client
    port.out = ConnectAlsa(&port.sink);
    if (!port.out) return false;
    port.sink.failed = false;
    try {
        port.out->openVirtualPort(kMidiVirtualPortName);
    } catch (const RtMidiError&) {
        port.sink.failed = true;
    }
    if (port.sink.failed) port.Release();
    return !port.sink.failed;
}

bool AlsaVirtualPortHeld() {
    return VirtualPort().out != nullptr;
}

void AlsaVirtualPortSend(const uint8_t* bytes, size_t length) {
    AlsaPort& port = VirtualPort();
    if (port.out) SendAlsa(&port, bytes, length);
}

void AlsaVirtualPortClose() {
    VirtualPort().Release();
}

const MidiOutDriver AlsaMidiDriver = {"ALSA",    nullptr,  OpenAlsa, SendAlsa,
                                      CloseAlsa, ListAlsa, nullptr};
