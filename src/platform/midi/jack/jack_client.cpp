// The program's JACK client and the watch of its server (see jack_client.h).
#include "platform/midi/jack/jack_client.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

#include "platform/midi/library_message.h"
#include "platform/midi/port_names.h"
#include "platform/trace.h"

namespace {

// Longest wait, in milliseconds, for a JACK server to take a new client. A server that is
// shutting down, or stopped, accepts the connection and then never answers, and libjack waits
// for it 5 s or for ever; the attempt goes on without the caller past this, and a later listing
// takes its client when the server does answer.
constexpr int kJackAnswerMs = 500;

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

} // namespace

void JackMarkStalled(JackWatch* watch) {
    if (watch->down || watch->stalled.exchange(true)) return;
    watch->stalls.fetch_add(1, std::memory_order_release);
    watch->stalledAt.store(watch->cycles.load(std::memory_order_acquire));
    TraceWrite("midi device: the JACK server does not answer; its ports are given up\n");
    TellListeners(watch);
}

bool JackAnswering(JackWatch* watch) {
    if (watch->down) return false;
    if (!watch->stalled) return true;
    if (watch->cycles.load(std::memory_order_acquire) == watch->stalledAt.load()) return false;
    std::lock_guard<std::mutex> hold(watch->jobsMutex);
    if (watch->running || !watch->jobs.empty()) return false;
    watch->stalled = false;
    return true;
}

bool JackGivenUp(const JackWatch& watch, const JackOutput& output) {
    return !output.destination.empty() && output.epoch.load(std::memory_order_relaxed) !=
                                              watch.stalls.load(std::memory_order_acquire);
}

bool JackSilent(const JackWatch& watch) {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int64_t quiet = now - watch.lastCycleEnd.load(std::memory_order_relaxed);
    return quiet >= std::chrono::nanoseconds(watch.answerBound).count() / 2;
}

namespace {

// Called by libjack on its own thread when the server shuts the client down.
void OnJackShutdown(void* data) {
    MarkDown(static_cast<JackWatch*>(data));
}

} // namespace

void JackClientsDeleted() {
    WatchRegistry& r = Watches();
    std::lock_guard<std::mutex> hold(r.mutex);
    for (JackWatch* watch : r.watches)
        MarkDown(watch);
}

namespace {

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

} // namespace

bool JackPostJob(JackWatch* watch, std::function<void()> job) {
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

bool JackFinishRequest(JackRequest& request, bool ok) {
    std::lock_guard<std::mutex> hold(request.mutex);
    request.finished = true;
    request.ok = ok;
    request.done.notify_all();
    return request.abandoned;
}

bool JackAwaitRequest(JackWatch* watch, JackRequest& request) {
    {
        std::unique_lock<std::mutex> hold(request.mutex);
        if (request.done.wait_for(hold, watch->answerBound, [&] { return request.finished; }))
            return true;
        request.abandoned = true;
    }
    if (JackSilent(*watch)) JackMarkStalled(watch);
    return false;
}

namespace {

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
        made->client =
            probe->server.empty()
                ? jack.open(kMidiClientName, JackNoStartServer, &status)
                : jack.open(kMidiClientName, JackOptions(JackNoStartServer | JackServerName),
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

} // namespace

std::string JackWantedServer() {
    const char* named = std::getenv("JACK_DEFAULT_SERVER");
    return named ? named : "";
}

std::shared_ptr<JackWatch> JackWatchServer() {
    // Never destroyed: no JACK client is closed while the libraries unload at exit.
    static std::shared_ptr<JackWatch>& current = *new std::shared_ptr<JackWatch>;
    static std::shared_ptr<JackProbe>& probe = *new std::shared_ptr<JackProbe>;
    const JackLibrary& jack = Jack();
    if (!jack.ok) return nullptr;
    const std::string server = JackWantedServer();
    if (current && !current->down && current->server == server)
        return JackAnswering(current.get()) ? current : nullptr;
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
            MidiLibraryMessage("jack", "the server does not answer; it is left out until it does");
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
