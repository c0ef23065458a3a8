// ALSA sequencer output through RtMidi, JACK MIDI output through libjack (see rtmidi_ports.h).
#include "platform/midi/rtmidi/rtmidi_ports.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/midi.h"
#include "platform/midi/device_name.h"
#include "platform/midi_backend.h"
#include "platform/trace.h"

struct RtPort;

namespace {

// Client name of every connection the program makes, and the name of its virtual port.
const char kClientName[] = "Sorvane";
const char kVirtualPortName[] = "Sorvane";
// Name of the program's own source port when it connects to a device; on JACK, where all ports
// are ports of one client, a second one open at once is "Sorvane out 2", and so on.
const char kOutputPortName[] = "Sorvane out";
// JACK output ports of one name tried before an open gives up.
constexpr int kJackOutputNames = 64;
// JACK output ports the program's client can carry at once: the virtual port and every numbered
// source, so the names run out before the slots do.
constexpr size_t kJackOutputSlots = kJackOutputNames + 1;

// Bytes a JACK output port queues between its senders and the process cycle: more than a
// period's buffer takes (a 256-frame period carries about 1 KB of MIDI), so a burst such as the
// silencing of all channels on close goes out over a few periods without its sender waiting.
constexpr size_t kJackQueueBytes = 1 << 15;
// Longest wait, in milliseconds, of a call on the user-interface thread for the JACK server: for
// a request (a port made, connected or removed) and for room in a full queue. A server that gives
// no sign of life for that long (it is stopped, or hangs) is given up: its ports are lost, as if
// it had gone, and what it still owes is left to the watch's own thread. A server whose period is
// longer than a third of it is given three periods.
constexpr int kJackAnswerBoundMs = 100;
// Longest wait, in milliseconds, of the watch's own thread for a new connection to reach the
// server's graph, and for a closing port's queued messages to go out.
constexpr int kJackConnectWaitMs = 2000;
constexpr int kJackCloseWaitMs = 2000;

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
    RtQuietAudioLibraries();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) return false;
    snd_seq_close(seq);
    return true;
}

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
        Bind(handle, "jack_set_process_callback", &lib.setProcess);
        Bind(handle, "jack_get_ports", &lib.getPorts);
        Bind(handle, "jack_port_register", &lib.registerPort);
        Bind(handle, "jack_port_unregister", &lib.unregisterPort);
        Bind(handle, "jack_port_name", &lib.portName);
        Bind(handle, "jack_port_get_buffer", &lib.portBuffer);
        Bind(handle, "jack_connect", &lib.connect);
        Bind(handle, "jack_port_connected_to", &lib.connectedTo);
        Bind(handle, "jack_port_by_name", &lib.portByName);
        Bind(handle, "jack_get_buffer_size", &lib.bufferSize);
        Bind(handle, "jack_get_sample_rate", &lib.sampleRate);
        Bind(handle, "jack_midi_clear_buffer", &lib.midiClear);
        Bind(handle, "jack_midi_event_reserve", &lib.midiReserve);
        Bind(handle, "jack_free", &lib.free);
        void (*setError)(void (*)(const char*)) = nullptr;
        void (*setInfo)(void (*)(const char*)) = nullptr;
        Bind(handle, "jack_set_error_function", &setError);
        Bind(handle, "jack_set_info_function", &setInfo);
        if (setError) setError(JackMessage);
        if (setInfo) setInfo(JackMessage);
        if (!lib.free) lib.free = std::free; // libjack before jack_free allocated with malloc
        lib.ok = lib.open && lib.close && lib.activate && lib.onShutdown && lib.setProcess &&
                 lib.getPorts && lib.registerPort && lib.unregisterPort && lib.portName &&
                 lib.portBuffer && lib.connect && lib.connectedTo && lib.portByName &&
                 lib.midiClear && lib.midiReserve;
        return lib;
    }();
    return library;
}

// One port to tell when its JACK server goes away or stops answering.
struct JackListener {
    const RtPort* port;
    void (*lost)(void*);
    void* context;
};

// Messages from the sender to the process cycle of one JACK output port, one after another as
// [length low, length high, bytes], wrapping around. It has one writer, the user-interface
// thread, on which every MIDI operation of the program runs (a note is sent from the handling of
// a pen packet, so the send takes no lock), and one reader, the process cycle: written counts the
// bytes ever put in, read those ever taken out.
struct JackQueue {
    uint8_t bytes[kJackQueueBytes];
    std::atomic<size_t> written{0};
    std::atomic<size_t> read{0};
};

// One MIDI output port of the program's JACK client: the virtual port, or the source of one
// open device. A process cycle plays with the connections the server had when the cycle began,
// so a message put into the port's buffer before the new connection is in the server's graph
// goes nowhere, or, when the port took the place in the server of a port closed a moment ago, to
// that port's device. The cycle therefore empties the queue only once the port is live: its
// connection was seen in the graph. A closing port is taken off the cycle's list by the cycle
// itself, in the first cycle that finds its queue empty: that cycle cleared its buffer, so no
// later one can read its last messages again.
struct JackOutput {
    jack_port_t* port = nullptr;
    std::string destination;           // full name of the input it plays to; "" for none
    std::atomic<bool> live{false};     // the cycle may empty the queue into the buffer
    std::atomic<bool> closing{false};  // nothing more is sent: off the list once sent
    std::atomic<bool> finished{false}; // taken off the list by a cycle; none reads it any more
    // The watch's stall count when the port was made: a device port made before a stall is given
    // up (its messages are never sent); the virtual port drops what it queued meanwhile.
    std::atomic<uint32_t> epoch{0};
    JackQueue queue;
};

// The program's one client on a JACK server, which also watches the server for its end. Every
// JACK port of the program (the virtual port and each open device's source) is a port of it, so
// the server wakes the program once a period, whatever is open. Its process callback empties the
// ports' queues into their buffers. A send to a full queue waits for room, which only the
// server's process cycle makes; once the server is gone it would wait forever, so every port
// keeps the watch of the server it was made on and sends nothing after that server has shut
// down, or stopped answering. The watch's client also lists the server's ports, so that a
// listing opens no client of its own.
// Every request to the server (a port made, connected, removed; the client's close) runs in
// order on the watch's own thread, so that a server that stops answering holds up that thread
// only; the user-interface thread waits for a request at most the answer bound.
struct JackWatch {
    jack_client_t* client = nullptr;
    std::string server; // JACK_DEFAULT_SERVER when the watch was made ("" for the default)
    std::atomic<bool> down{false};
    // The server gave no sign of life within the answer bound; it answers again once it has run
    // a process cycle since (stalledAt) and the watch's thread has caught up.
    std::atomic<bool> stalled{false};
    std::atomic<uint64_t> stalledAt{0};
    std::atomic<uint32_t> stalls{0}; // times it stopped answering
    std::chrono::milliseconds answerBound{kJackAnswerBoundMs};
    std::mutex mutex;                    // guards listeners
    std::vector<JackListener> listeners; // told once, when the server goes or stops answering
    // The outputs the process cycle empties, in slots that the other threads fill and the
    // cycle and the other threads clear; JACK's real-time thread never waits for a lock.
    std::array<std::atomic<JackOutput*>, kJackOutputSlots> outputs{};
    std::atomic<uint64_t> started{0};     // process cycles begun so far
    std::atomic<uint64_t> cycles{0};      // process cycles run to their end so far
    std::atomic<int64_t> lastCycleEnd{0}; // when the last one ended, steady clock nanoseconds
    std::mutex jobsMutex;                 // guards jobs, running and ending
    std::condition_variable jobsReady;
    std::deque<std::function<void()>> jobs; // requests for the watch's thread, in order
    bool running = false;                   // the thread runs one of them now
    bool ending = false;                    // nobody holds the watch: its thread closes it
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

// Tells the watch's listeners that its ports are lost, once: nothing is told twice.
void TellListeners(JackWatch* watch) {
    std::lock_guard<std::mutex> hold(watch->mutex);
    for (const JackListener& listener : watch->listeners)
        listener.lost(listener.context);
    watch->listeners.clear();
}

// The watch's server has gone: tells its listeners, once.
void MarkDown(JackWatch* watch) {
    watch->down = true;
    TellListeners(watch);
}

// The watch's server gave no sign of life within the answer bound: its ports are given up as
// lost, as for a server that went, and nothing waits for it any more until it answers again.
void MarkStalled(JackWatch* watch) {
    if (watch->down || watch->stalled.exchange(true)) return;
    watch->stalls.fetch_add(1, std::memory_order_release);
    watch->stalledAt.store(watch->cycles.load(std::memory_order_acquire));
    TraceWrite("midi device: the JACK server does not answer; its ports are given up\n");
    TellListeners(watch);
}

// True when new ports may be made on the watch: its server has not gone, and it answers, or has
// run a process cycle since it stopped answering and the watch's thread has done what it was
// owed. The ports given up meanwhile stay lost.
bool Answering(JackWatch* watch) {
    if (watch->down) return false;
    if (!watch->stalled) return true;
    if (watch->cycles.load(std::memory_order_acquire) == watch->stalledAt.load()) return false;
    std::lock_guard<std::mutex> hold(watch->jobsMutex);
    if (watch->running || !watch->jobs.empty()) return false;
    watch->stalled = false;
    return true;
}

// True for a device port made before its server last stopped answering: its owner was told it is
// lost, and nothing queued on it is sent any more, however late the server comes back.
bool GivenUp(const JackWatch& watch, const JackOutput& output) {
    return !output.destination.empty() && output.epoch.load(std::memory_order_relaxed) !=
                                              watch.stalls.load(std::memory_order_acquire);
}

// True when the watch's server has run no process cycle for half the answer bound (one and a half
// periods at least): it does not answer.
bool Silent(const JackWatch& watch) {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int64_t quiet = now - watch.lastCycleEnd.load(std::memory_order_relaxed);
    return quiet >= std::chrono::nanoseconds(watch.answerBound).count() / 2;
}

// Called by libjack on its own thread when the server shuts the client down.
void OnJackShutdown(void* data) {
    MarkDown(static_cast<JackWatch*>(data));
}

// Moves the messages queued on output into buffer, in order, each at the period's first frame,
// as many as the buffer takes; the rest wait for the next period. A message too long for even an
// empty buffer could never go and is dropped, so that it holds up nothing behind it. Returns the
// number of messages taken from the queue.
size_t DrainQueue(JackOutput* output, void* buffer) {
    const JackLibrary& jack = Jack();
    JackQueue& q = output->queue;
    size_t read = q.read.load(std::memory_order_relaxed);
    const size_t written = q.written.load(std::memory_order_acquire);
    size_t taken = 0;
    while (written - read >= 2) {
        const size_t length = q.bytes[read % kJackQueueBytes] |
                              static_cast<size_t>(q.bytes[(read + 1) % kJackQueueBytes]) << 8;
        jack_midi_data_t* event = jack.midiReserve(buffer, 0, length);
        if (!event && taken > 0) break;
        if (event)
            for (size_t i = 0; i < length; ++i)
                event[i] = q.bytes[(read + 2 + i) % kJackQueueBytes];
        read += 2 + length;
        ++taken;
    }
    q.read.store(read, std::memory_order_release);
    return taken;
}

// The client's process callback, on JACK's real-time thread: every output's buffer is cleared
// each period, or the messages of the last period would be read again; a live output's queue is
// emptied into it; a closing one whose queue this cycle found empty goes off the list.
int OnJackProcess(jack_nframes_t frames, void* data) {
    JackWatch* watch = static_cast<JackWatch*>(data);
    const JackLibrary& jack = Jack();
    watch->started.fetch_add(1, std::memory_order_seq_cst);
    for (std::atomic<JackOutput*>& slot : watch->outputs) {
        JackOutput* output = slot.load(std::memory_order_seq_cst);
        if (!output) continue;
        void* buffer = jack.portBuffer(output->port, frames);
        if (!buffer) continue;
        jack.midiClear(buffer);
        if (!output->live.load(std::memory_order_acquire) || GivenUp(*watch, *output)) continue;
        const uint32_t stalls = watch->stalls.load(std::memory_order_acquire);
        if (output->epoch.load(std::memory_order_relaxed) != stalls) {
            // The virtual port after its server stopped answering: what it could not send then
            // is dropped, not played late.
            output->queue.read.store(output->queue.written.load(std::memory_order_acquire),
                                     std::memory_order_release);
            output->epoch.store(stalls, std::memory_order_relaxed);
            continue;
        }
        // Read before the queue: every message sent before the close was marked is seen.
        const bool closing = output->closing.load(std::memory_order_acquire);
        const JackQueue& q = output->queue;
        if (DrainQueue(output, buffer) == 0 && closing &&
            q.read.load(std::memory_order_relaxed) == q.written.load(std::memory_order_acquire)) {
            slot.store(nullptr, std::memory_order_seq_cst);
            output->finished.store(true, std::memory_order_release); // the last look at it
        }
    }
    watch->lastCycleEnd.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                              std::memory_order_relaxed);
    watch->cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

// Every connection made so far is gone with its client: no call may reach them any more.
void JackClientsDeleted() {
    WatchRegistry& r = Watches();
    std::lock_guard<std::mutex> hold(r.mutex);
    for (JackWatch* watch : r.watches)
        MarkDown(watch);
}

// Clients of a JACK server that has gone are never closed: libjack may still be running the
// watch's shutdown callback, and the next client opened makes libjack delete them itself, so
// that a close of them later would crash. They are kept here (a few kilobytes each) for the life
// of the program and never touched again, nor are their ports.
struct Graveyard {
    std::mutex mutex;
    std::vector<JackWatch*> watches;
};

Graveyard& Gone() {
    static Graveyard* graveyard = new Graveyard; // never destroyed, like what it keeps
    return *graveyard;
}

void ForgetWatch(JackWatch* watch) {
    WatchRegistry& r = Watches();
    std::lock_guard<std::mutex> hold(r.mutex);
    r.watches.erase(std::remove(r.watches.begin(), r.watches.end(), watch), r.watches.end());
}

// Closes the client of a watch nobody holds any more and frees it, or keeps a watch whose server
// has gone in the graveyard. Runs on the watch's own thread, or where no thread serves it yet.
void CloseWatch(JackWatch* watch) {
    if (watch->down) {
        Graveyard& g = Gone();
        std::lock_guard<std::mutex> hold(g.mutex);
        g.watches.push_back(watch);
        return;
    }
    if (watch->client) Jack().close(watch->client);
    delete watch;
}

// Deleter of a watch's last reference: its thread runs what it was handed and then closes it.
void ReleaseWatch(JackWatch* watch) {
    ForgetWatch(watch);
    std::lock_guard<std::mutex> hold(watch->jobsMutex);
    watch->ending = true;
    watch->jobsReady.notify_one();
}

// The watch's own thread: runs the requests handed to it in order, until nobody holds the watch.
void ServeJobs(JackWatch* watch) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> hold(watch->jobsMutex);
            watch->running = false;
            watch->jobsReady.wait(hold, [watch] { return watch->ending || !watch->jobs.empty(); });
            if (watch->jobs.empty()) break;
            job = std::move(watch->jobs.front());
            watch->jobs.pop_front();
            watch->running = true;
        }
        job();
    }
    CloseWatch(watch);
}

// Hands job to the watch's thread. False when the watch is closing already.
bool PostJob(JackWatch* watch, std::function<void()> job) {
    std::lock_guard<std::mutex> hold(watch->jobsMutex);
    if (watch->ending) return false;
    try {
        watch->jobs.push_back(std::move(job));
    } catch (const std::bad_alloc&) {
        return false;
    }
    watch->jobsReady.notify_one();
    return true;
}

// A request handed to the watch's thread, as its caller waits for it.
struct JackRequest {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false; // the caller stopped waiting: the request cleans up after itself
    bool ok = false;
};

// Marks request done with its result. Returns true when its caller has stopped waiting.
bool FinishRequest(JackRequest& request, bool ok) {
    std::lock_guard<std::mutex> hold(request.mutex);
    request.finished = true;
    request.ok = ok;
    request.done.notify_all();
    return request.abandoned;
}

// Waits until request is done or the watch's answer bound has passed; false when it is not
// done, after which it cleans up after itself. A server that has run no process cycle for a
// while by then is given up (MarkStalled).
bool AwaitRequest(JackWatch* watch, JackRequest& request) {
    {
        std::unique_lock<std::mutex> hold(request.mutex);
        if (request.done.wait_for(hold, watch->answerBound, [&] { return request.finished; }))
            return true;
        request.abandoned = true;
    }
    if (Silent(*watch)) MarkStalled(watch);
    return false;
}

// Closes an RtMidi connection to the ALSA sequencer.
void CloseConnection(std::unique_ptr<RtMidiOut> out) {
    if (!out) return;
    try {
        out->closePort();
    } catch (const RtMidiError&) {
    }
}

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
    if (!watch->down) LibraryMessage("jack", "a connection never reached the server's graph");
}

// Takes a closing output out of the server and frees it, on the watch's thread: once the process
// cycle has sent its queue and taken it off the list (a queue that cannot go, because its
// connection never came or its server stopped or went, is dropped), its port is removed.
void RetireOutput(JackWatch* watch, JackOutput* output) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kJackCloseWaitMs);
    while (output->live.load(std::memory_order_acquire) && !GivenUp(*watch, *output) &&
           !output->finished.load(std::memory_order_acquire) && !watch->down &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool freeable = output->finished.load(std::memory_order_acquire);
    if (!freeable) {
        const JackQueue& q = output->queue;
        if (!watch->down && !GivenUp(*watch, *output) && q.read.load() != q.written.load())
            LibraryMessage("jack", "closing a port before its queued messages went out");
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
        LibraryMessage("jack", "no output port can be registered");
    } else if (!ListOutput(watch, output)) { // listed first: its buffer is cleared from the start
        LibraryMessage("jack", "too many output ports are open");
        if (!watch->down) jack.unregisterPort(watch->client, output->port);
    } else if (!output->destination.empty() &&
               jack.connect(watch->client, jack.portName(output->port),
                            output->destination.c_str()) != 0) {
        LibraryMessage("jack", "the output port does not connect");
        freeable = UnlistOutput(watch, output, kJackCloseWaitMs);
        if (!watch->down) jack.unregisterPort(watch->client, output->port);
    } else {
        ok = true;
    }
    if (ok && output->destination.empty()) output->live.store(true, std::memory_order_release);
    const bool abandoned = FinishRequest(*request, ok);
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
    if (!Answering(watch)) return nullptr;
    std::unique_ptr<JackOutput> made(new (std::nothrow) JackOutput);
    std::shared_ptr<JackRequest> request(new (std::nothrow) JackRequest);
    if (!made || !request) return nullptr;
    try {
        made->destination = destination;
        const std::string portName = name;
        JackOutput* output = made.get();
        if (!PostJob(watch, [watch, output, portName, numbered, request] {
                MakeOutput(watch, output, portName, numbered, request);
            }))
            return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    JackOutput* output = made.release(); // the watch's thread frees it when it fails
    if (!AwaitRequest(watch, *request)) {
        LibraryMessage("jack", "the server does not answer a new port");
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
        posted = request && PostJob(watch, [watch, output, request] {
                     RetireOutput(watch, output);
                     FinishRequest(*request, true);
                 });
    } catch (const std::bad_alloc&) {
    }
    if (!posted) {
        LibraryMessage("jack", "a port could not be handed over for closing; it is left open");
        return;
    }
    if (!watch->stalled) AwaitRequest(watch, *request);
}

// Queues one message on output for the next period. A full queue is waited for while the
// server takes messages from it; one that takes none within the answer bound fails the send,
// and a server that ran no process cycle meanwhile is given up. Returns 0 or a MidiOutError.
int QueueMessage(JackWatch& watch, JackOutput* output, const uint8_t* bytes, size_t length) {
    // The server has gone or hangs, or did so since the port was made.
    if (watch.down || watch.stalled || GivenUp(watch, *output)) return MIDIOUT_ERROR;
    if (!bytes || length == 0 || length > 0xFFFF || length + 2 > kJackQueueBytes)
        return MIDIOUT_INVALPARAM;
    JackQueue& q = output->queue;
    const size_t written = q.written.load(std::memory_order_relaxed);
    // The clock is read only when the queue is full, which a normal send never meets.
    std::chrono::steady_clock::time_point since{};
    size_t lastRead = 0;
    for (;;) {
        const size_t read = q.read.load(std::memory_order_acquire);
        if (kJackQueueBytes - (written - read) >= length + 2) break;
        if (watch.down || watch.stalled) return MIDIOUT_ERROR;
        const auto now = std::chrono::steady_clock::now();
        if (since == std::chrono::steady_clock::time_point{} || read != lastRead) {
            since = now; // the queue moves: the server answers
            lastRead = read;
        } else if (now - since >= watch.answerBound) {
            if (Silent(watch)) MarkStalled(&watch);
            LibraryMessage("jack", "the server takes no more messages");
            return MIDIOUT_ERROR;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    q.bytes[written % kJackQueueBytes] = static_cast<uint8_t>(length & 0xFF);
    q.bytes[(written + 1) % kJackQueueBytes] = static_cast<uint8_t>(length >> 8 & 0xFF);
    for (size_t i = 0; i < length; ++i)
        q.bytes[(written + 2 + i) % kJackQueueBytes] = bytes[i];
    q.written.store(written + 2 + length, std::memory_order_release);
    return MIDIOUT_OK;
}

// One attempt to reach a JACK server, made on a thread of its own so that a server which never
// answers holds up nobody. The caller waits at most kJackAnswerMs; the thread keeps what it got
// for a later caller, or closes it when nobody wants it any more. A watch that somebody takes is
// served by the same thread from then on (ServeJobs).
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
            jack.setProcess(made->client, OnJackProcess, made.get());
            if (jack.activate(made->client) != 0) {
                jack.close(made->client);
                made->client = nullptr;
            }
        }
        if (made->client && jack.bufferSize && jack.sampleRate) {
            const double rate = jack.sampleRate(made->client);
            if (rate > 0) {
                const auto period = std::chrono::milliseconds(
                    static_cast<int64_t>(3000.0 * jack.bufferSize(made->client) / rate) + 1);
                made->answerBound = std::max(made->answerBound, period);
            }
        }
        if (made->client) {
            made->lastCycleEnd = std::chrono::steady_clock::now().time_since_epoch().count();
            WatchRegistry& r = Watches();
            std::lock_guard<std::mutex> hold(r.mutex);
            r.watches.push_back(made.get());
            watch = made.release();
        }
    }
    bool serve = false;
    {
        std::lock_guard<std::mutex> hold(probe->mutex);
        probe->done = true;
        if (!probe->abandoned) {
            probe->watch = watch;
            serve = watch != nullptr;
        }
        probe->answered.notify_all();
    }
    if (serve) {
        ServeJobs(watch);
    } else if (watch) { // nobody wants it
        ForgetWatch(watch);
        CloseWatch(watch);
    }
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

// The JACK server the program is to use now: the one JACK_DEFAULT_SERVER names, "" for the
// default one.
std::string WantedJackServer() {
    const char* named = std::getenv("JACK_DEFAULT_SERVER");
    return named ? named : "";
}

// The watch of the server that answers now (the one JACK_DEFAULT_SERVER names, or the default
// one), or null when none answers. No server is started. The watch lives as long as its server,
// and a new one is sought once that has gone; one that stopped answering is not asked again
// until it does.
// A server that did not answer in time is not waited for again until it does. User-interface
// thread only.
std::shared_ptr<JackWatch> WatchJackServer() {
    // Never destroyed: no JACK client is closed while the libraries unload at exit.
    static std::shared_ptr<JackWatch>& current = *new std::shared_ptr<JackWatch>;
    static std::shared_ptr<JackProbe>& probe = *new std::shared_ptr<JackProbe>;
    const JackLibrary& jack = Jack();
    if (!jack.ok) return nullptr;
    const std::string server = WantedJackServer();
    if (current && !current->down && current->server == server)
        return Answering(current.get()) ? current : nullptr;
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

// Connects to the ALSA sequencer. Returns null when it cannot be reached, which is asked of ALSA
// first, so that RtMidi never writes its complaint to standard error.
std::unique_ptr<RtMidiOut> ConnectAlsa(ErrorSink* sink) {
    if (!AlsaCompiled() || !AlsaReachable()) return nullptr;
    std::unique_ptr<RtMidiOut> out;
    try {
        out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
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
        CloseConnection(std::move(out));
        return nullptr;
    }
    return out;
}

// The client part of a port's full name (before the first ':').
std::string ClientOf(const std::string& id) {
    size_t colon = id.find(':');
    return colon == std::string::npos ? std::string() : id.substr(0, colon);
}

// True for the program's own clients ("Sorvane", and "Sorvane-01" ... where JACK renamed the
// client of a second copy of the program).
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

// Appends the port the list shows for the full name id, unless it is one of the program's own.
void AddPort(int api, const std::string& id, MidiOutListAdd add, void* list) {
    if (id.empty() || IsOwnClient(ClientOf(id))) return;
    const char* system = api == RTPORT_JACK ? MIDI_DEVICE_PREFIX_JACK : MIDI_DEVICE_PREFIX_ALSA;
    add(list, (system + RtPortDisplayName(api, id)).c_str(), id.c_str());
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

namespace {

void ListAlsa(void*, MidiOutListAdd add, void* list) {
    RtQuietAudioLibraries();
    ErrorSink sink;
    std::unique_ptr<RtMidiOut> out = ConnectAlsa(&sink);
    if (!out) return;
    try {
        unsigned count = out->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            sink.failed = false;
            std::string id = out->getPortName(i);
            if (!sink.failed) AddPort(RTPORT_ALSA, id, add, list); // else it went away meanwhile
        }
    } catch (const RtMidiError&) {
        // a system that fails while listing lists what it had so far
    }
    CloseConnection(std::move(out));
}

// JACK's MIDI inputs, in the server's order.
void ListJack(void*, MidiOutListAdd add, void* list) {
    RtQuietAudioLibraries();
    std::shared_ptr<JackWatch> watch = WatchJackServer();
    if (!watch) return;
    const char** ports =
        Jack().getPorts(watch->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports) return;
    for (const char** port = ports; *port; ++port)
        AddPort(RTPORT_JACK, *port, add, list);
    Jack().free(ports);
}

} // namespace

// A port closes its connection when it goes, however it goes: closed by its owner, or given up
// half open.
struct RtPort {
    std::unique_ptr<RtMidiOut> out; // ALSA: the connection to the sequencer
    ErrorSink sink;
    std::shared_ptr<JackWatch> jack; // JACK: the client of the server the port lives on
    JackOutput* output = nullptr;    // JACK: the port on it

    // The connection goes first, while the sink its error callback writes to is still there.
    ~RtPort() { Release(); }
    void Release() {
        CloseConnection(std::move(out));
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

// Opens a port of the program's JACK client connected to the input id.
int OpenJackPort(const std::string& id, RtPort* port) {
    port->jack = WatchJackServer();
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
    port->output = OpenOutput(port->jack.get(), kOutputPortName, true, id);
    if (!port->output) {
        std::snprintf(line, sizeof line, "midi device: port %s does not open\n", id.c_str());
        TraceWrite(line);
        return MIDIOUT_ERROR;
    }
    return MIDIOUT_OK;
}

// Opens the port whose full name is id. Returns 0 with *result set, or a MidiOutError.
int RtPortOpen(int api, const std::string& id, RtPort** result) {
    if (!result) return MIDIOUT_INVALPARAM;
    *result = nullptr;
    std::unique_ptr<RtPort> port(new (std::nothrow) RtPort);
    if (!port) return MIDIOUT_NOMEM;
    if (api == RTPORT_JACK) {
        const int status = OpenJackPort(id, port.get());
        if (status == MIDIOUT_OK) *result = port.release();
        return status;
    }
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
    if (watch.down || watch.stalled)
        lost(context);
    else
        watch.listeners.push_back(JackListener{port, lost, context});
}

int RtPortSend(RtPort* port, const uint8_t* bytes, size_t length) {
    if (!port) return MIDIOUT_INVALHANDLE;
    if (port->output) return QueueMessage(*port->jack, port->output, bytes, length);
    if (!port->out) return MIDIOUT_INVALHANDLE;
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

int OpenAlsa(void*, const char* id, void** handle) {
    RtPort* port = nullptr;
    const int status = RtPortOpen(RTPORT_ALSA, id, &port);
    *handle = port;
    return status;
}

int OpenJack(void*, const char* id, void** handle) {
    RtPort* port = nullptr;
    const int status = RtPortOpen(RTPORT_JACK, id, &port);
    *handle = port;
    return status;
}

int SendPort(void* handle, const uint8_t* bytes, size_t length) {
    return RtPortSend(static_cast<RtPort*>(handle), bytes, length);
}

int ClosePort(void* handle) {
    RtPortClose(static_cast<RtPort*>(handle));
    return MIDIOUT_OK;
}

void WatchPort(void* handle, MidiOutLostHandler lost, void* context) {
    RtPortWatch(static_cast<RtPort*>(handle), lost, context);
}

// The virtual ports, one per system, live until RtMirrorClose or the end of the process; at exit
// the system drops the connections itself, so no destructor runs RtMidi or libjack while the
// libraries unload.
struct Mirror {
    RtPort alsa; // out is null without a sequencer
    RtPort jack; // output is null without a JACK server
};

Mirror& TheMirror() {
    static Mirror* mirror = new Mirror; // never destroyed: nothing of JACK runs at exit
    return *mirror;
}

// Opens the ALSA virtual port unless it is open. Returns true when it is open.
bool OpenAlsaMirror(RtPort& port) {
    if (port.out) return true; // the sequencer does not go away under a client
    port.out = ConnectAlsa(&port.sink);
    if (!port.out) return false;
    port.sink.failed = false;
    try {
        port.out->openVirtualPort(kVirtualPortName);
    } catch (const RtMidiError&) {
        port.sink.failed = true;
    }
    if (port.sink.failed) port.Release();
    return !port.sink.failed;
}

// Opens the JACK virtual port on the server that answers unless it is open there: a server may
// have gone away under it, or be another one now. Returns true when it is open.
bool OpenJackMirror(RtPort& port) {
    std::shared_ptr<JackWatch> server = WatchJackServer();
    if (port.output && !port.jack->down && port.jack == server) return true;
    // Kept on a server that does not answer now, for the tools connected to it when it does.
    if (!server && port.output && !port.jack->down && port.jack->stalled &&
        port.jack->server == WantedJackServer())
        return false;
    port.Release();
    if (!server) return false;
    port.output = OpenOutput(server.get(), kVirtualPortName, false, std::string());
    if (!port.output) return false;
    port.jack = server;
    return true;
}

} // namespace

int RtMirrorOpen() {
    Mirror& m = TheMirror();
    return (OpenAlsaMirror(m.alsa) ? 1 : 0) + (OpenJackMirror(m.jack) ? 1 : 0);
}

void RtMirrorSend(const uint8_t* bytes, size_t length) {
    Mirror& m = TheMirror();
    if (m.alsa.out) RtPortSend(&m.alsa, bytes, length);
    if (m.jack.output) RtPortSend(&m.jack, bytes, length);
}

void RtMirrorClose() {
    Mirror& m = TheMirror();
    m.alsa.Release();
    m.jack.Release();
}

const MidiOutDriver RtAlsaMidiDriver = {"ALSA",    nullptr,  OpenAlsa, SendPort,
                                        ClosePort, ListAlsa, nullptr};
const MidiOutDriver RtJackMidiDriver = {"JACK",    nullptr,  OpenJack, SendPort,
                                        ClosePort, ListJack, WatchPort};
