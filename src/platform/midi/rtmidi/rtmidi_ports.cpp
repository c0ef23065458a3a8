// ALSA sequencer and JACK MIDI output through RtMidi (see rtmidi_ports.h).
#include "platform/midi/rtmidi/rtmidi_ports.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/midi.h"
#include "platform/midi/device_name.h"
#include "platform/trace.h"

namespace {

// Client name of every connection the program makes, and the name of its virtual port.
const char kClientName[] = "Sorvane";
const char kVirtualPortName[] = "Sorvane";
// Name of the program's own source port when it connects to a device.
const char kOutputPortName[] = "Sorvane out";

// Longest wait, in milliseconds, for a JACK server to take a new client. A server that is
// shutting down, or stopped, accepts the connection and then never answers, and libjack waits
// for it 5 s or for ever; the attempt goes on without the caller past this, and a later listing
// takes its client when the server does answer.
constexpr int kJackAnswerMs = 500;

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

void JackClientsDeleted();

void JackMessage(const char* text) {
    LibraryMessage("jack", text);
    // libjack's only word that it has just deleted every client of the process, because it
    // found a server gone while opening a new client; the clients' shutdown callbacks may not
    // have run.
    if (text && std::strstr(text, "clients are still allocated")) JackClientsDeleted();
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
    RtQuietAudioLibraries();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) return false;
    snd_seq_close(seq);
    return true;
}

// libjack, reached through dlopen (RtMidi has loaded it already), so the program needs no link
// of its own to it.
struct JackLibrary {
    typedef jack_client_t* (*OpenFunction)(const char*, jack_options_t, jack_status_t*, ...);
    OpenFunction open = nullptr;
    int (*close)(jack_client_t*) = nullptr;
    int (*activate)(jack_client_t*) = nullptr;
    void (*onShutdown)(jack_client_t*, JackShutdownCallback, void*) = nullptr;
    const char** (*getPorts)(jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    void (*free)(void*) = nullptr;
    bool ok = false;
};

template <typename Function> void Bind(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
}

// The functions of libjack, loaded on first use; ok is false without libjack.
const JackLibrary& Jack() {
    static const JackLibrary library = [] {
        JackLibrary lib;
        void* handle = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!handle) handle = dlopen("libjack.so.0", RTLD_NOW);
        if (!handle) return lib;
        Bind(handle, "jack_client_open", &lib.open);
        Bind(handle, "jack_client_close", &lib.close);
        Bind(handle, "jack_activate", &lib.activate);
        Bind(handle, "jack_on_shutdown", &lib.onShutdown);
        Bind(handle, "jack_get_ports", &lib.getPorts);
        Bind(handle, "jack_free", &lib.free);
        void (*setError)(void (*)(const char*)) = nullptr;
        void (*setInfo)(void (*)(const char*)) = nullptr;
        Bind(handle, "jack_set_error_function", &setError);
        Bind(handle, "jack_set_info_function", &setInfo);
        if (setError) setError(JackMessage);
        if (setInfo) setInfo(JackMessage);
        if (!lib.free) lib.free = std::free; // libjack before jack_free allocated with malloc
        lib.ok = lib.open && lib.close && lib.activate && lib.onShutdown && lib.getPorts;
        return lib;
    }();
    return library;
}

// One port to tell when its JACK server goes away.
struct JackListener {
    const RtPort* port;
    void (*lost)(void*);
    void* context;
};

// Watches one JACK server for its end. RtMidi's JACK output waits, spinning, for room in its
// queue, which only the server's process cycle makes; once the server is gone a send would wait
// forever and freeze the program. Every JACK connection keeps the watch of the server it was
// made on and sends nothing after that server has shut down. The watch's client also lists the
// server's ports, so that a listing opens no client of its own.
struct JackWatch {
    jack_client_t* client = nullptr;
    std::string server; // JACK_DEFAULT_SERVER when the watch was made ("" for the default)
    std::atomic<bool> down{false};
    std::mutex mutex;                    // guards listeners
    std::vector<JackListener> listeners; // told once, when the server goes
};

// Every watch with a client of its own, on any server. Once one server has gone, libjack
// deletes all clients of the process at the next client opened, so a watch may learn of its
// end from that instead of its shutdown callback.
struct WatchRegistry {
    std::mutex mutex;
    std::vector<JackWatch*> watches;
};

// Never destroyed: libjack's threads may still report while the program exits.
WatchRegistry& Watches() {
    static WatchRegistry* registry = new WatchRegistry;
    return *registry;
}

// The watch's server has gone: tells its listeners, once.
void MarkDown(JackWatch* watch) {
    watch->down = true;
    std::lock_guard<std::mutex> hold(watch->mutex);
    for (const JackListener& listener : watch->listeners)
        listener.lost(listener.context);
    watch->listeners.clear();
}

// Called by libjack on its own thread when the server shuts the client down.
void OnJackShutdown(void* data) {
    MarkDown(static_cast<JackWatch*>(data));
}

// Every connection made so far is gone with its client: no call may reach them any more.
void JackClientsDeleted() {
    WatchRegistry& r = Watches();
    std::lock_guard<std::mutex> hold(r.mutex);
    for (JackWatch* watch : r.watches)
        MarkDown(watch);
}

// Connections to a JACK server that has gone are never closed: RtMidi's close waits a whole
// second for a process cycle that will not come, libjack may still be running the watch's
// shutdown callback, and the next client opened makes libjack delete them itself, so that a
// close of them later would crash. They are kept here (a few kilobytes each) for the life of
// the program and never touched again.
struct Graveyard {
    std::mutex mutex;
    std::vector<RtMidiOut*> connections;
    std::vector<JackWatch*> watches;
};

Graveyard& Gone() {
    static Graveyard* graveyard = new Graveyard; // never destroyed, like what it keeps
    return *graveyard;
}

// Deleter of a watch's last reference.
void ReleaseWatch(JackWatch* watch) {
    {
        WatchRegistry& r = Watches();
        std::lock_guard<std::mutex> hold(r.mutex);
        r.watches.erase(std::remove(r.watches.begin(), r.watches.end(), watch), r.watches.end());
    }
    if (watch->down) {
        Graveyard& g = Gone();
        std::lock_guard<std::mutex> hold(g.mutex);
        g.watches.push_back(watch);
        return;
    }
    if (watch->client) Jack().close(watch->client);
    delete watch;
}

// Closes an RtMidi connection, or keeps it when its JACK server has gone (see Graveyard).
void CloseConnection(std::unique_ptr<RtMidiOut> out, const std::shared_ptr<JackWatch>& jack) {
    if (!out) return;
    if (jack && jack->down) {
        Graveyard& g = Gone();
        std::lock_guard<std::mutex> hold(g.mutex);
        g.connections.push_back(out.release()); // never deleted, not even when this throws
        return;
    }
    try {
        out->closePort();
    } catch (const RtMidiError&) {
    }
}

// One attempt to reach a JACK server, made on a thread of its own so that a server which never
// answers holds up nobody. The caller waits at most kJackAnswerMs; the thread keeps what it got
// for a later caller, or closes it when nobody wants it any more.
struct JackProbe {
    std::mutex mutex;
    std::condition_variable answered;
    std::string server;
    bool done = false;
    bool abandoned = false;
    JackWatch* watch = nullptr; // the server answered: the watch, until a caller takes it
};

void RunJackProbe(std::shared_ptr<JackProbe> probe) {
    const JackLibrary& jack = Jack();
    // A watch that gets no client is freed on the way out; one that does belongs to the
    // registry and to whoever takes it, and goes through ReleaseWatch.
    std::unique_ptr<JackWatch> made(new (std::nothrow) JackWatch);
    JackWatch* watch = nullptr;
    if (made) {
        made->server = probe->server;
        jack_status_t status{};
        // Without JackServerName libjack would read JACK_DEFAULT_SERVER here, on this thread.
        made->client = probe->server.empty()
                           ? jack.open(kClientName, JackNoStartServer, &status)
                           : jack.open(kClientName, JackOptions(JackNoStartServer | JackServerName),
                                       &status, probe->server.c_str());
        if (made->client) {
            jack.onShutdown(made->client, OnJackShutdown, made.get());
            if (jack.activate(made->client) != 0) {
                jack.close(made->client);
                made->client = nullptr;
            }
        }
        if (made->client) {
            WatchRegistry& r = Watches();
            std::lock_guard<std::mutex> hold(r.mutex);
            r.watches.push_back(made.get());
            watch = made.release();
        }
    }
    std::lock_guard<std::mutex> hold(probe->mutex);
    probe->done = true;
    if (probe->abandoned) {
        if (watch) ReleaseWatch(watch);
    } else {
        probe->watch = watch;
    }
    probe->answered.notify_all();
}

// Gives up a probe: its thread closes what it gets.
void AbandonProbe(std::shared_ptr<JackProbe>& probe) {
    if (!probe) return;
    std::unique_lock<std::mutex> hold(probe->mutex);
    if (probe->done) {
        JackWatch* watch = probe->watch;
        probe->watch = nullptr;
        hold.unlock();
        if (watch) ReleaseWatch(watch);
    } else {
        probe->abandoned = true;
    }
    probe.reset();
}

// The watch of the server that answers now (the one JACK_DEFAULT_SERVER names, or the default
// one), or null when none answers. No server is started. RtMidi cannot tell a missing server
// itself: each attempt of its JACK client to connect to one prints a warning and leaks its
// buffers. The watch lives as long as its server, and a new one is sought once that has gone.
// A server that did not answer in time is not waited for again until it does. User-interface
// thread only.
std::shared_ptr<JackWatch> WatchJackServer() {
    // Never destroyed: no JACK client is closed while the libraries unload at exit.
    static std::shared_ptr<JackWatch>& current = *new std::shared_ptr<JackWatch>;
    static std::shared_ptr<JackProbe>& probe = *new std::shared_ptr<JackProbe>;
    const JackLibrary& jack = Jack();
    if (!jack.ok) return nullptr;
    const char* named = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = named ? named : "";
    if (current && !current->down && current->server == server) return current;
    current.reset();
    if (probe && probe->server != server) AbandonProbe(probe);

    std::unique_lock<std::mutex> hold;
    if (probe) {
        hold = std::unique_lock<std::mutex>(probe->mutex);
        if (!probe->done) return nullptr; // still not answered since an earlier call
    } else {
        probe = std::make_shared<JackProbe>();
        probe->server = server;
        try {
            std::thread(RunJackProbe, probe).detach();
        } catch (const std::system_error&) {
            probe.reset();
            return nullptr;
        }
        hold = std::unique_lock<std::mutex>(probe->mutex);
        if (!probe->answered.wait_for(hold, std::chrono::milliseconds(kJackAnswerMs),
                                      [&] { return probe->done; })) {
            LibraryMessage("jack", "the server does not answer; it is left out until it does");
            return nullptr;
        }
    }
    JackWatch* watch = probe->watch;
    probe->watch = nullptr;
    hold.unlock();
    probe.reset();
    if (!watch) return nullptr;
    current = std::shared_ptr<JackWatch>(watch, ReleaseWatch);
    if (current->down) current.reset(); // it answered, and went
    return current;
}

// Connects to one system. Returns null when the system cannot be reached, which is asked of
// ALSA and JACK first, so that RtMidi never writes its complaint to standard error. RtMidi's
// JACK client never starts a server. A JACK connection gets the watch of its server in *watch.
std::unique_ptr<RtMidiOut> Connect(int api, ErrorSink* sink, std::shared_ptr<JackWatch>* watch) {
    if (!IsCompiled(api)) return nullptr;
    std::shared_ptr<JackWatch> server;
    if (api == RTPORT_JACK) {
        server = WatchJackServer();
        if (!server) return nullptr;
    } else if (!AlsaReachable()) {
        return nullptr;
    }
    std::unique_ptr<RtMidiOut> out;
    try {
        out = std::make_unique<RtMidiOut>(ToRtApi(api), kClientName);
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
        CloseConnection(std::move(out), server);
        return nullptr;
    }
    // Opening this client may have made libjack delete every client before it (a server had
    // gone), the watch's too: the connection stands, on a watch made afresh.
    if (server && server->down) {
        server = WatchJackServer();
        if (!server) {
            CloseConnection(std::move(out), nullptr);
            return nullptr;
        }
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

// Appends the port the list shows for RtMidi's name id, unless it is one of the program's own.
void AddPort(int api, const std::string& id, std::vector<RtPortInfo>* list) {
    if (id.empty() || IsOwnClient(ClientOf(id))) return;
    const char* system = api == RTPORT_JACK ? MIDI_DEVICE_PREFIX_JACK : MIDI_DEVICE_PREFIX_ALSA;
    list->push_back(RtPortInfo{api, id, system + RtPortDisplayName(api, id)});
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

void RtQuietAudioLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(AlsaMessage);
        Jack(); // loading libjack sets its error and info functions
    });
}

void RtPortList(std::vector<RtPortInfo>* list) {
    if (!list) return;
    RtQuietAudioLibraries();
    ErrorSink sink;
    std::unique_ptr<RtMidiOut> out = Connect(RTPORT_ALSA, &sink, nullptr);
    if (out) {
        try {
            unsigned count = out->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                sink.failed = false;
                std::string id = out->getPortName(i);
                if (!sink.failed) AddPort(RTPORT_ALSA, id, list); // else it went away meanwhile
            }
        } catch (const RtMidiError&) {
            // a system that fails while listing lists what it had so far
        }
        CloseConnection(std::move(out), nullptr);
    }
    // JACK's MIDI inputs are the ports RtMidi's JACK output lists, in its order.
    if (!IsCompiled(RTPORT_JACK)) return;
    std::shared_ptr<JackWatch> watch = WatchJackServer();
    if (!watch) return;
    const char** ports =
        Jack().getPorts(watch->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports) return;
    for (const char** port = ports; *port; ++port)
        AddPort(RTPORT_JACK, *port, list);
    Jack().free(ports);
}

// A port closes its connection when it goes, however it goes: closed by its owner, or given up
// half open.
struct RtPort {
    std::unique_ptr<RtMidiOut> out;
    ErrorSink sink;
    std::shared_ptr<JackWatch> jack; // JACK only: the server the port lives on

    // The connection goes first, while the sink its error callback writes to is still there.
    ~RtPort() { CloseConnection(std::move(out), jack); }
};

int RtPortOpen(int api, const std::string& id, RtPort** result) {
    if (!result) return MIDIOUT_INVALPARAM;
    *result = nullptr;
    std::unique_ptr<RtPort> port(new (std::nothrow) RtPort);
    if (!port) return MIDIOUT_NOMEM;
    port->out = Connect(api, &port->sink, &port->jack);
    if (!port->out) {
        TraceWrite(api == RTPORT_JACK ? "midi device: the JACK server cannot be reached\n"
                                      : "midi device: the ALSA sequencer cannot be reached\n");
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
        return status;
    }
    *result = port.release();
    return MIDIOUT_OK;
}

void RtPortWatch(RtPort* port, void (*lost)(void*), void* context) {
    if (!port || !port->jack || !lost) return;
    JackWatch& watch = *port->jack;
    std::lock_guard<std::mutex> hold(watch.mutex);
    if (watch.down)
        lost(context);
    else
        watch.listeners.push_back(JackListener{port, lost, context});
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
    if (port->jack) {
        // After this nothing tells the port's owner of the server's end.
        std::lock_guard<std::mutex> hold(port->jack->mutex);
        std::vector<JackListener>& listeners = port->jack->listeners;
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                       [port](const JackListener& l) { return l.port == port; }),
                        listeners.end());
    }
    delete port;
}

namespace {

// The virtual ports, one per system, live until RtMirrorClose or the end of the process; at exit
// the system drops the connections itself, so no destructor runs RtMidi while libraries unload.
struct Mirror {
    RtPort ports[2]; // by RtPortApi; out is null where the system has none
};

Mirror& TheMirror() {
    static Mirror* mirror = new Mirror; // never destroyed: nothing of JACK runs at exit
    return *mirror;
}

// Closes one virtual port.
void CloseMirrorPort(RtPort& port) {
    CloseConnection(std::move(port.out), port.jack);
    port.jack.reset();
}

} // namespace

int RtMirrorOpen() {
    Mirror& m = TheMirror();
    int count = 0;
    for (int api : {RTPORT_ALSA, RTPORT_JACK}) {
        RtPort& port = m.ports[api];
        // The sequencer does not go away under a client; a JACK server may, or may be another
        // one now, and the port is made again on the server that answers.
        if (port.out &&
            (api == RTPORT_ALSA || (!port.jack->down && port.jack == WatchJackServer()))) {
            ++count;
            continue;
        }
        CloseMirrorPort(port);
        port.out = Connect(api, &port.sink, &port.jack);
        if (!port.out) continue;
        port.sink.failed = false;
        try {
            port.out->openVirtualPort(kVirtualPortName);
        } catch (const RtMidiError&) {
            port.sink.failed = true;
        }
        if (port.sink.failed) {
            CloseMirrorPort(port);
            continue;
        }
        ++count;
    }
    return count;
}

void RtMirrorSend(const uint8_t* bytes, size_t length) {
    Mirror& m = TheMirror();
    for (RtPort& port : m.ports)
        if (port.out) RtPortSend(&port, bytes, length);
}

void RtMirrorClose() {
    Mirror& m = TheMirror();
    for (RtPort& port : m.ports)
        CloseMirrorPort(port);
}
