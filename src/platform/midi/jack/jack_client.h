// The program's one client on a JACK server, reached without starting one, which carries every
// JACK port of the program and watches the server for its end. A server that does not answer a
// new client holds a caller up at most half a second, once; one that stops answering under open
// ports holds a call up at most 100 ms (three periods of a longer period), after which its ports
// are lost.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/jack/jack_library.h"
#include "platform/midi/jack/jack_queue.h"

// JACK output ports of one name tried before an open gives up.
constexpr int kJackOutputNames = 64;
// JACK output ports the program's client can carry at once: the virtual port and every numbered
// source, so the names run out before the slots do.
constexpr size_t kJackOutputSlots = kJackOutputNames + 1;

// Longest wait, in milliseconds, of a call on the user-interface thread for the JACK server: for
// a request (a port made, connected or removed) and for room in a full queue. A server that gives
// no sign of life for that long (it is stopped, or hangs) is given up: its ports are lost, as if
// it had gone, and what it still owes is left to the watch's own thread. A server whose period is
// longer than a third of it is given three periods.
constexpr int kJackAnswerBoundMs = 100;

struct JackPort;

// One port to tell when its JACK server goes away or stops answering.
struct JackListener {
    const JackPort* port;
    void (*lost)(void*);
    void* context;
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

// A request handed to the watch's thread, as its caller waits for it.
struct JackRequest {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false; // the caller stopped waiting: the request cleans up after itself
    bool ok = false;
};

// The watch's server gave no sign of life within the answer bound: its ports are given up as
// lost, as for a server that went, and nothing waits for it any more until it answers again.
void JackMarkStalled(JackWatch* watch);

// True when new ports may be made on the watch: its server has not gone, and it answers, or has
// run a process cycle since it stopped answering and the watch's thread has done what it was
// owed. The ports given up meanwhile stay lost.
bool JackAnswering(JackWatch* watch);

// True for a device port made before its server last stopped answering: its owner was told it is
// lost, and nothing queued on it is sent any more, however late the server comes back.
bool JackGivenUp(const JackWatch& watch, const JackOutput& output);

// True when the watch's server has run no process cycle for half the answer bound (one and a half
// periods at least): it does not answer.
bool JackSilent(const JackWatch& watch);

// Every connection made so far is gone with its client: no call may reach them any more.
void JackClientsDeleted();

// Hands job to the watch's thread. False when the watch is closing already.
bool JackPostJob(JackWatch* watch, std::function<void()> job);

// Marks request done with its result. Returns true when its caller has stopped waiting.
bool JackFinishRequest(JackRequest& request, bool ok);

// Waits until request is done or the watch's answer bound has passed; false when it is not
// done, after which it cleans up after itself. A server that has run no process cycle for a
// while by then is given up (JackMarkStalled).
bool JackAwaitRequest(JackWatch* watch, JackRequest& request);

// The JACK server the program is to use now: the one JACK_DEFAULT_SERVER names, "" for the
// default one.
std::string JackWantedServer();

// The watch of the server that answers now (the one JACK_DEFAULT_SERVER names, or the default
// one), or null when none answers. No server is started. The watch lives as long as its server,
// and a new one is sought once that has gone; one that stopped answering is not asked again
// until it does.
// A server that did not answer in time is not waited for again until it does. User-interface
// thread only.
std::shared_ptr<JackWatch> JackWatchServer();
