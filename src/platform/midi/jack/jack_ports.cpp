// JACK MIDI output through the program's client (see jack_ports.h).
#include "platform/midi/jack/jack_ports.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi.h"
#include "platform/midi/jack/jack_client.h"
#include "platform/midi/jack/jack_library.h"
#include "platform/midi/jack/jack_queue.h"
#include "platform/midi/library_message.h"
#include "platform/midi/port_names.h"
#include "platform/midi_backend.h"
#include "platform/trace.h"

namespace {

// Longest wait, in milliseconds, of the watch's own thread for a new connection to reach the
// server's graph, and for a closing port's queued messages to go out.
constexpr int kJackConnectWaitMs = 2000;
constexpr int kJackCloseWaitMs = 2000;

// Waits until target process cycles have run to their end, at most until deadline, or until the
// server has gone. Returns false when it stopped early.
bool WaitForCycle(const JackWatch& watch, uint64_t target,
                  std::chrono::steady_clock::time_point deadline) {
    while (watch.cycles.load(std::memory_order_acquire) < target) {
        if (watch.down || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Puts output in a free slot of the watch's list; false when every slot is taken.
bool ListOutput(JackWatch* watch, JackOutput* output) {
    for (std::atomic<JackOutput*>& slot : watch->outputs) {
        JackOutput* expected = nullptr;
        if (slot.compare_exchange_strong(expected, output, std::memory_order_seq_cst)) return true;
    }
    return false;
}

// Takes output off the watch's list and tells whether no process cycle can still be reading it:
// one that began before the slot was cleared may hold it until it ends, and one that begins
// after finds the slot empty. Waits for such a cycle at most timeoutMs, and not at all once the
// server has gone; false when a cycle may still hold it, which the caller must then never free.
bool UnlistOutput(JackWatch* watch, JackOutput* output, int timeoutMs) {
    for (std::atomic<JackOutput*>& slot : watch->outputs) {
        JackOutput* expected = output;
        if (slot.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst)) break;
    }
    const uint64_t begun = watch->started.load(std::memory_order_seq_cst);
    return WaitForCycle(*watch, begun,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

// Waits, on the watch's thread, until the connection of output to its destination is in the
// server's graph, and then lets the process cycle empty its queue. Gives up when the destination
// goes, the server goes, or after kJackConnectWaitMs: the port's messages are then never sent.
void AwaitConnection(JackWatch* watch, JackOutput* output) {
    const JackLibrary& jack = Jack();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kJackConnectWaitMs);
    while (!watch->down && std::chrono::steady_clock::now() < deadline) {
        if (!jack.portByName(watch->client, output->destination.c_str())) break; // it has gone
        // Outside the process cycle libjack waits out a graph change in progress (one period)
        // and then reads the graph that the cycles now play with.
        if (jack.connectedTo(output->port, output->destination.c_str()) > 0) {
            output->live.store(true, std::memory_order_release);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!watch->down) MidiLibraryMessage("jack", "a connection never reached the server's graph");
}

// Takes a closing output out of the server and frees it, on the watch's thread: once the process
// cycle has sent its queue and taken it off the list (a queue that cannot go, because its
// connection never came or its server stopped or went, is dropped), its port is removed.
void RetireOutput(JackWatch* watch, JackOutput* output) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kJackCloseWaitMs);
    while (output->live.load(std::memory_order_acquire) && !JackGivenUp(*watch, *output) &&
           !output->finished.load(std::memory_order_acquire) && !watch->down &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool freeable = output->finished.load(std::memory_order_acquire);
    if (!freeable) {
        const JackQueue& q = output->queue;
        if (!watch->down && !JackGivenUp(*watch, *output) && q.read.load() != q.written.load())
            MidiLibraryMessage("jack", "closing a port before its queued messages went out");
        freeable = UnlistOutput(watch, output, kJackCloseWaitMs);
    }
    // A port of a client libjack deleted with its server is left alone (see Graveyard).
    if (!watch->down) Jack().unregisterPort(watch->client, output->port);
    // One a period may still be reading is kept for the life of the program, like the clients
    // of a server that has gone: a few tens of kilobytes, and only when the server stalled.
    if (freeable) delete output;
}

// Makes the port of output on the watch's thread: registers it as name (with " 2", " 3" ...
// after it when numbered and the name is taken), lists it, and connects it to its destination
// unless that is empty. Tells request the result, then waits for the connection to reach the
// graph. A port whose caller stopped waiting is taken out again.
void MakeOutput(JackWatch* watch, JackOutput* output, const std::string& name, bool numbered,
                const std::shared_ptr<JackRequest>& request) {
    const JackLibrary& jack = Jack();
    bool ok = false;
    bool freeable = true;
    output->epoch.store(watch->stalls.load(std::memory_order_acquire));
    for (int n = 1; n <= (numbered ? kJackOutputNames : 1) && !output->port && !watch->down; ++n) {
        char full[64];
        if (n == 1)
            std::snprintf(full, sizeof full, "%s", name.c_str());
        else
            std::snprintf(full, sizeof full, "%s %d", name.c_str(), n);
        output->port =
            jack.registerPort(watch->client, full, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    }
    if (!output->port) {
        MidiLibraryMessage("jack", "no output port can be registered");
    } else if (!ListOutput(watch, output)) { // listed first: its buffer is cleared from the start
        MidiLibraryMessage("jack", "too many output ports are open");
        if (!watch->down) jack.unregisterPort(watch->client, output->port);
    } else if (!output->destination.empty() &&
               jack.connect(watch->client, jack.portName(output->port),
                            output->destination.c_str()) != 0) {
        MidiLibraryMessage("jack", "the output port does not connect");
        freeable = UnlistOutput(watch, output, kJackCloseWaitMs);
        if (!watch->down) jack.unregisterPort(watch->client, output->port);
    } else {
        ok = true;
    }
    if (ok && output->destination.empty()) output->live.store(true, std::memory_order_release);
    const bool abandoned = JackFinishRequest(*request, ok);
    if (!ok) {
        if (freeable) delete output; // a period may still read one that is not: kept
        return;
    }
    if (!output->live.load()) AwaitConnection(watch, output);
    if (abandoned) {
        output->closing.store(true, std::memory_order_release);
        RetireOutput(watch, output);
    }
}

// Adds an output port named name to the watch's client (the name itself, or numbered when
// numbered and the name is taken) that plays to destination unless that is empty. The caller
// waits at most the answer bound. Returns null when the port cannot be made or connected, or
// the server does not answer.
JackOutput* OpenOutput(JackWatch* watch, const char* name, bool numbered,
                       const std::string& destination) {
    if (!JackAnswering(watch)) return nullptr;
    std::unique_ptr<JackOutput> made(new (std::nothrow) JackOutput);
    std::shared_ptr<JackRequest> request(new (std::nothrow) JackRequest);
    if (!made || !request) return nullptr;
    try {
        made->destination = destination;
        const std::string portName = name;
        JackOutput* output = made.get();
        if (!JackPostJob(watch, [watch, output, portName, numbered, request] {
                MakeOutput(watch, output, portName, numbered, request);
            }))
            return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    JackOutput* output = made.release(); // the watch's thread frees it when it fails
    if (!JackAwaitRequest(watch, *request)) {
        MidiLibraryMessage("jack", "the server does not answer a new port");
        return nullptr;
    }
    return request->ok ? output : nullptr;
}

// Closes an output: the watch's thread sends what is queued on it and removes it from the server.
// The caller waits for that at most the answer bound, and not at all when the server does not
// answer or has gone.
void CloseOutput(JackWatch* watch, JackOutput* output) {
    if (!output) return;
    output->closing.store(true, std::memory_order_release);
    if (watch->down) {
        // Nothing of libjack may be called any more; the output is freed once no cycle can hold
        // it, and otherwise kept.
        if (UnlistOutput(watch, output, 0)) delete output;
        return;
    }
    std::shared_ptr<JackRequest> request(new (std::nothrow) JackRequest);
    bool posted = false;
    try {
        posted = request && JackPostJob(watch, [watch, output, request] {
                     RetireOutput(watch, output);
                     JackFinishRequest(*request, true);
                 });
    } catch (const std::bad_alloc&) {
    }
    if (!posted) {
        MidiLibraryMessage("jack", "a port could not be handed over for closing; it is left open");
        return;
    }
    if (!watch->stalled) JackAwaitRequest(watch, *request);
}

// JACK's MIDI inputs, in the server's order.
void ListJack(void*, MidiOutListAdd add, void* list) {
    JackQuietLibrary();
    std::shared_ptr<JackWatch> watch = JackWatchServer();
    if (!watch) return;
    const char** ports =
        Jack().getPorts(watch->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports) return;
    for (const char** port = ports; *port; ++port)
        MidiPortAdd(MIDI_PORT_JACK, *port, add, list);
    Jack().free(ports);
}

} // namespace

// A port closes its connection when it goes, however it goes: closed by its owner, or given up
// half open.
struct JackPort {
    std::shared_ptr<JackWatch> jack; // the client of the server the port lives on
    JackOutput* output = nullptr;    // the port on it

    ~JackPort() { Release(); }
    void Release() {
        if (jack) CloseOutput(jack.get(), output);
        output = nullptr;
        jack.reset();
    }
};

namespace {

// True when the server of watch has a MIDI input named id.
bool HasJackInput(JackWatch& watch, const std::string& id) {
    const char** ports =
        Jack().getPorts(watch.client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports) return false;
    bool found = false;
    for (const char** p = ports; *p && !found; ++p)
        found = id == *p;
    Jack().free(ports);
    return found;
}

int OpenJackPort(const std::string& id, JackPort* port) {
    port->jack = JackWatchServer();
    if (!port->jack) {
        TraceWrite("midi device: the JACK server cannot be reached\n");
        return MIDIOUT_ERROR;
    }
    char line[600];
    if (!HasJackInput(*port->jack, id)) {
        std::snprintf(line, sizeof line, "midi device: port %s has gone\n", id.c_str());
        TraceWrite(line);
        return MIDIOUT_BADDEVICEID;
    }
    port->output = OpenOutput(port->jack.get(), kMidiOutputPortName, true, id);
    if (!port->output) {
        std::snprintf(line, sizeof line, "midi device: port %s does not open\n", id.c_str());
        TraceWrite(line);
        return MIDIOUT_ERROR;
    }
    return MIDIOUT_OK;
}

// Opens a port of the program's JACK client connected to the input id.
int OpenJack(void*, const char* id, void** handle) {
    *handle = nullptr;
    std::unique_ptr<JackPort> port(new (std::nothrow) JackPort);
    if (!port) return MIDIOUT_NOMEM;
    const int status = OpenJackPort(id, port.get());
    if (status == MIDIOUT_OK) *handle = port.release();
    return status;
}

void WatchJack(void* handle, MidiOutLostHandler lost, void* context) {
    JackPort* port = static_cast<JackPort*>(handle);
    if (!port || !port->jack || !lost) return;
    JackWatch& watch = *port->jack;
    std::lock_guard<std::mutex> hold(watch.mutex);
    if (watch.down || watch.stalled)
        lost(context);
    else
        watch.listeners.push_back(JackListener{port, lost, context});
}

int SendJack(void* handle, const uint8_t* bytes, size_t length) {
    JackPort* port = static_cast<JackPort*>(handle);
    if (!port) return MIDIOUT_INVALHANDLE;
    if (port->output) return JackQueueMessage(*port->jack, port->output, bytes, length);
    return MIDIOUT_INVALHANDLE;
}

int CloseJack(void* handle) {
    JackPort* port = static_cast<JackPort*>(handle);
    if (!port) return MIDIOUT_OK;
    if (port->jack) {
        // After this nothing tells the port's owner of the server's end.
        std::lock_guard<std::mutex> hold(port->jack->mutex);
        std::vector<JackListener>& listeners = port->jack->listeners;
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                       [port](const JackListener& l) { return l.port == port; }),
                        listeners.end());
    }
    delete port;
    return MIDIOUT_OK;
}

// The virtual port lives until JackVirtualPortClose or the end of the process; at exit the
// system drops the connection itself, so no destructor runs libjack while the library unloads.
JackPort& VirtualPort() {
    static JackPort* port = new JackPort; // never destroyed: nothing of JACK runs at exit
    return *port;
}

} // namespace

bool JackVirtualPortOpen() {
    // A server may have gone away under the port, or be another one now.
    JackPort& port = VirtualPort();
    std::shared_ptr<JackWatch> server = JackWatchServer();
    if (port.output && !port.jack->down && port.jack == server) return true;
    // Kept on a server that does not answer now, for the tools connected to it when it does.
    if (!server && port.output && !port.jack->down && port.jack->stalled &&
        port.jack->server == JackWantedServer())
        return false;
    port.Release();
    if (!server) return false;
    port.output = OpenOutput(server.get(), kMidiVirtualPortName, false, std::string());
    if (!port.output) return false;
    port.jack = server;
    return true;
}

bool JackVirtualPortHeld() {
    return VirtualPort().output != nullptr;
}

void JackVirtualPortSend(const uint8_t* bytes, size_t length) {
    JackPort& port = VirtualPort();
    if (port.output) SendJack(&port, bytes, length);
}

void JackVirtualPortClose() {
    VirtualPort().Release();
}

const MidiOutDriver JackMidiDriver = {"JACK",    nullptr,  OpenJack, SendJack,
                                      CloseJack, ListJack, WatchJack};
