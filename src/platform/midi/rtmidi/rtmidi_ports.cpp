// ALSA sequencer and JACK MIDI output through RtMidi (see rtmidi_ports.h).
#include "platform/midi/rtmidi/rtmidi_ports.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "platform/midi.h"
#include "platform/midi/device_name.h"
#include "platform/trace.h"

namespace {

// Client name of every connection the program makes, and the name of its virtual port.
const char kClientName[] = "Sorvane";
const char kVirtualPortName[] = "Sorvane";
// Name of the program's own source port when it connects to a device.
const char kOutputPortName[] = "Sorvane out";

// Messages of RtMidi, libjack and alsa-lib: on a machine without a sequencer or a JACK server
// every probe yields a few, which say only that the system is not there. They go to the trace
// channel when it is verbose; a chosen device that fails to open is traced on its own.
void LibraryMessage(const char* origin, const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s\n", origin, text ? text : "");
    TraceWriteVerbose(line);
}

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
    LibraryMessage("midi device", text.c_str());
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
    LibraryMessage("alsa", message);
}

RtMidi::Api ToRtApi(int api) {
    return api == RTPORT_JACK ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

bool IsCompiled(int api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), ToRtApi(api)) != apis.end();
}

// True when the ALSA sequencer opens now. RtMidi cannot be asked: without a sequencer its
// constructor writes its error to standard error before it throws, before any callback can be
// set.
bool AlsaReachable() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(AlsaMessage); });
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) return false;
    snd_seq_close(seq);
    return true;
}

void JackMessage(const char* text) {
    LibraryMessage("jack", text);
}

// Watches one JACK server for its end. RtMidi's JACK output waits, spinning, for room in its
// queue, which only the server's process cycle makes; once the server is gone a send would wait
// forever and freeze the program. Every JACK connection keeps the watch of the server it was
// made on and sends nothing after that server has shut down.
struct JackWatch {
    jack_client_t* client = nullptr;
    std::string server; // JACK_DEFAULT_SERVER when the watch was made ("" for the default)
    std::atomic<bool> down{false};
    int (*close)(jack_client_t*) = nullptr;
    ~JackWatch() {
        if (client && close) close(client);
    }
};

// Called by libjack on its own thread when the server shuts the client down.
void OnJackShutdown(void* data) {
    static_cast<JackWatch*>(data)->down = true;
}

// The watch of the server that answers now (the one JACK_DEFAULT_SERVER names, or the default
// one), or null when none answers. No server is started. RtMidi cannot tell a missing server
// itself: each attempt of its JACK client to connect to one prints a warning and leaks its
// buffers. The watch's client stays open while connections use it, and a new one is made once
// its server has gone. libjack is reached through dlopen (RtMidi has loaded it already), so the
// program needs no link of its own to it.
std::shared_ptr<JackWatch> WatchJackServer() {
    typedef jack_client_t* (*OpenFunction)(const char*, jack_options_t, jack_status_t*, ...);
    typedef int (*CloseFunction)(jack_client_t*);
    typedef void (*SetErrorFunction)(void (*)(const char*));
    typedef void (*OnShutdownFunction)(jack_client_t*, JackShutdownCallback, void*);
    typedef int (*ActivateFunction)(jack_client_t*);
    static void* library = [] {
        void* handle = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
        return handle ? handle : dlopen("libjack.so.0", RTLD_NOW);
    }();
    static std::weak_ptr<JackWatch> current;
    const char* named = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = named ? named : "";
    std::shared_ptr<JackWatch> watch = current.lock();
    if (watch && !watch->down && watch->server == server) return watch;
    if (!library) return nullptr;
    OpenFunction open = reinterpret_cast<OpenFunction>(dlsym(library, "jack_client_open"));
    CloseFunction close = reinterpret_cast<CloseFunction>(dlsym(library, "jack_client_close"));
    SetErrorFunction setError =
        reinterpret_cast<SetErrorFunction>(dlsym(library, "jack_set_error_function"));
    OnShutdownFunction onShutdown =
        reinterpret_cast<OnShutdownFunction>(dlsym(library, "jack_on_shutdown"));
    ActivateFunction activate = reinterpret_cast<ActivateFunction>(dlsym(library, "jack_activate"));
    if (!open || !close || !onShutdown || !activate) return nullptr;
    if (setError) setError(JackMessage);
    watch = std::make_shared<JackWatch>();
    watch->close = close;
    watch->server = server;
    jack_status_t status{};
    watch->client = open(kClientName, JackNoStartServer, &status);
    if (!watch->client) return nullptr;
    onShutdown(watch->client, OnJackShutdown, watch.get());
    if (activate(watch->client) != 0) return nullptr;
    current = watch;
    return watch;
}

// Connects to one system. Returns null when the system cannot be reached, which is asked of
// ALSA and JACK first, so that RtMidi never writes its complaint to standard error. RtMidi's
// JACK client never starts a server. A JACK connection gets the watch of its server in *watch.
RtMidiOut* Connect(int api, ErrorSink* sink, std::shared_ptr<JackWatch>* watch) {
    if (!IsCompiled(api)) return nullptr;
    std::shared_ptr<JackWatch> server;
    if (api == RTPORT_JACK) {
        server = WatchJackServer();
        if (!server) return nullptr;
    } else if (!AlsaReachable()) {
        return nullptr;
    }
    RtMidiOut* out = nullptr;
    try {
        out = new RtMidiOut(ToRtApi(api), kClientName);
    } catch (const RtMidiError& error) {
        LibraryMessage("midi device", error.what());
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
        delete out;
        return nullptr;
    }
    if (watch) *watch = server;
    return out;
}

// The client part of RtMidi's port name (before the first ':').
std::string ClientOf(const std::string& id) {
    size_t colon = id.find(':');
    return colon == std::string::npos ? std::string() : id.substr(0, colon);
}

// True for the program's own clients ("Sorvane", and "Sorvane-01" ... where JACK renamed a
// second one).
bool IsOwnClient(const std::string& client) {
    const size_t n = sizeof kClientName - 1;
    if (client.compare(0, n, kClientName) != 0) return false;
    if (client.size() == n) return true;
    if (client[n] != '-') return false;
    for (size_t i = n + 1; i < client.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(client[i]))) return false;
    return client.size() > n + 1;
}

// Removes groups such as " (1234)", " (1234:0)" and " [14]": process ids and ALSA client
// numbers that other programs put into their names and that change from run to run.
std::string StripNumberGroups(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char open = text[i];
        if (open == '(' || open == '[') {
            char close = open == '(' ? ')' : ']';
            size_t j = i + 1;
            while (j < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ':'))
                ++j;
            if (j > i + 1 && j < text.size() && text[j] == close) {
                while (!out.empty() && out.back() == ' ')
                    out.pop_back();
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

} // namespace

std::string RtPortDisplayName(int api, const std::string& id) {
    std::string name = id;
    if (api == RTPORT_ALSA) {
        // RtMidi appends " client:port" in numbers.
        size_t space = name.rfind(' ');
        if (space != std::string::npos) {
            std::string tail = name.substr(space + 1);
            size_t colon = tail.find(':');
            bool numbers = colon != std::string::npos && colon > 0 && colon + 1 < tail.size();
            for (size_t i = 0; numbers && i < tail.size(); ++i)
                if (i != colon && !std::isdigit(static_cast<unsigned char>(tail[i])))
                    numbers = false;
            if (numbers) name.erase(space);
        }
    }
    name = StripNumberGroups(name);
    if (api == RTPORT_ALSA) {
        size_t colon = name.find(':');
        if (colon != std::string::npos) {
            std::string client = name.substr(0, colon);
            std::string port = name.substr(colon + 1);
            if (!client.empty() && port.compare(0, client.size(), client) == 0) name = port;
        }
    }
    return name;
}

void RtPortList(std::vector<RtPortInfo>* list) {
    if (!list) return;
    for (int api : {RTPORT_ALSA, RTPORT_JACK}) {
        ErrorSink sink;
        RtMidiOut* out = Connect(api, &sink, nullptr);
        if (!out) continue;
        try {
            unsigned count = out->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                sink.failed = false;
                std::string id = out->getPortName(i);
                if (sink.failed || id.empty()) continue; // the port went away meanwhile
                if (IsOwnClient(ClientOf(id))) continue;
                const char* system =
                    api == RTPORT_JACK ? MIDI_DEVICE_PREFIX_JACK : MIDI_DEVICE_PREFIX_ALSA;
                list->push_back(RtPortInfo{api, id, system + RtPortDisplayName(api, id)});
            }
        } catch (const RtMidiError&) {
            // a system that fails while listing lists what it had so far
        }
        delete out;
    }
}

struct RtPort {
    RtMidiOut* out = nullptr;
    ErrorSink sink;
    std::shared_ptr<JackWatch> jack; // JACK only: the server the port lives on
};

int RtPortOpen(int api, const std::string& id, RtPort** result) {
    if (!result) return MIDIOUT_INVALPARAM;
    *result = nullptr;
    RtPort* port = new (std::nothrow) RtPort;
    if (!port) return MIDIOUT_NOMEM;
    port->out = Connect(api, &port->sink, &port->jack);
    if (!port->out) {
        TraceWrite(api == RTPORT_JACK ? "midi device: the JACK server cannot be reached\n"
                                      : "midi device: the ALSA sequencer cannot be reached\n");
        delete port;
        return MIDIOUT_ERROR;
    }
    int status = MIDIOUT_BADDEVICEID;
    try {
        unsigned count = port->out->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (port->out->getPortName(i) != id) continue;
            port->sink.failed = false;
            port->out->openPort(i, kOutputPortName);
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
        delete port->out;
        delete port;
        return status;
    }
    *result = port;
    return MIDIOUT_OK;
}

int RtPortSend(RtPort* port, const uint8_t* bytes, size_t length) {
    if (!port || !port->out) return MIDIOUT_INVALHANDLE;
    if (port->jack && port->jack->down) return MIDIOUT_ERROR; // the JACK server has gone
    port->sink.failed = false;
    try {
        port->out->sendMessage(bytes, length);
    } catch (const RtMidiError&) {
        return MIDIOUT_ERROR;
    }
    return port->sink.failed ? MIDIOUT_ERROR : MIDIOUT_OK;
}

void RtPortClose(RtPort* port) {
    if (!port) return;
    if (port->out) {
        try {
            port->out->closePort();
        } catch (const RtMidiError&) {
        }
        delete port->out;
    }
    delete port;
}

namespace {

// The virtual ports live until RtMirrorClose or the end of the process; at exit the system
// drops the connections itself, so no destructor runs RtMidi while libraries unload.
struct Mirror {
    bool opened = false;
    RtPort ports[2];
    int count = 0;
};

Mirror& TheMirror() {
    static Mirror* mirror = new Mirror; // never destroyed: nothing of JACK runs at exit
    return *mirror;
}

} // namespace

int RtMirrorOpen() {
    Mirror& m = TheMirror();
    if (m.opened) return m.count;
    m.opened = true;
    for (int api : {RTPORT_ALSA, RTPORT_JACK}) {
        RtPort& port = m.ports[m.count];
        port.out = Connect(api, &port.sink, &port.jack);
        if (!port.out) continue;
        port.sink.failed = false;
        try {
            port.out->openVirtualPort(kVirtualPortName);
        } catch (const RtMidiError&) {
            port.sink.failed = true;
        }
        if (port.sink.failed) {
            delete port.out;
            port.out = nullptr;
            port.jack.reset();
            continue;
        }
        ++m.count;
    }
    return m.count;
}

void RtMirrorSend(const uint8_t* bytes, size_t length) {
    Mirror& m = TheMirror();
    for (int i = 0; i < m.count; ++i)
        RtPortSend(&m.ports[i], bytes, length);
}

void RtMirrorClose() {
    Mirror& m = TheMirror();
    for (int i = 0; i < m.count; ++i) {
        if (!m.ports[i].out) continue;
        try {
            m.ports[i].out->closePort();
        } catch (const RtMidiError&) {
        }
        delete m.ports[i].out;
        m.ports[i].out = nullptr;
        m.ports[i].jack.reset();
    }
    m.count = 0;
    m.opened = false;
}
