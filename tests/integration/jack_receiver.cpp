// The JACK MIDI receiver of the integration tests (see jack_receiver.h).
#include "jack_receiver.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <thread>

// Records MIDI input from a JACK server so that a test thread can inspect it while the audio
// thread is still writing. Construction opens the client, registers its inputs and activates it;
// from then on the process callback appends events to one store per port. The callback is the
// stores' single writer and publishes through atomic counters, so the query and wait methods read
// without locks and the callback never blocks. Data is appended and never removed, which keeps
// bytes below a published counter stable. Shutdown and disconnection notices arrive through
// callbacks of their own and leave their results in atomics.
JackReceiver::JackReceiver(const char* name, const std::vector<std::string>& ports) {
    jack_status_t status{};
    // With these options the open fails instead of starting a server or accepting an altered
    // client name, so port names built from the name stay predictable.
    client_ = jack_client_open(name, JackOptions(JackNoStartServer | JackUseExactName), &status);
    if (!client_) {
        error_ = "cannot open JACK client " + std::string(name) + " (status " +
                 std::to_string(static_cast<int>(status)) + ")";
        return;
    }
    for (const std::string& port : ports) {
        // Names beyond kPorts are ignored without an error; asking for such a port later gives the
        // out-of-range results.
        if (portCount_ == kPorts) break;
        ports_[portCount_] =
            jack_port_register(client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!ports_[portCount_]) {
            error_ = "cannot register port " + port;
            jack_client_close(client_);
            client_ = nullptr;
            return;
        }
        ++portCount_;
    }
    // Callbacks are installed before activation because they can run as soon as it succeeds. By
    // then ports_ and portCount_ are final, so the callbacks read them without synchronization.
    jack_set_process_callback(client_, Process, this);
    jack_set_port_connect_callback(client_, Connection, this);
    jack_on_shutdown(client_, Shutdown, this);
    if (jack_activate(client_) != 0) {
        error_ = "cannot activate the JACK client";
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackReceiver::~JackReceiver() {
    if (client_) {
        if (!gone_) jack_deactivate(client_);
        jack_client_close(client_);
    }
}

void JackReceiver::Shutdown(void* self) {
    static_cast<JackReceiver*>(self)->gone_ = true;
}

// On libjack's notification thread, once the server has made or undone a connection.
void JackReceiver::Connection(jack_port_id_t a, jack_port_id_t b, int connected, void* data) {
    JackReceiver* self = static_cast<JackReceiver*>(data);
    if (connected) return;
    // Our input may be either end of the connection, so both are looked up, and a port that can't
    // be found is skipped.
    jack_port_t* ends[2] = {jack_port_by_id(self->client_, a), jack_port_by_id(self->client_, b)};
    for (size_t p = 0; p < self->portCount_; ++p)
        for (jack_port_t* end : ends)
            if (end && end == self->ports_[p])
                self->atDisconnect_[p] =
                    static_cast<long>(self->stores_[p].count.load(std::memory_order_acquire));
}

long JackReceiver::receivedAtDisconnect(size_t port) const {
    return port < portCount_ ? atDisconnect_[port].load() : -1;
}

std::string JackReceiver::portName(size_t i) const {
    return i < portCount_ && ports_[i] ? jack_port_name(ports_[i]) : std::string();
}

// Copies each event of each input into its store; runs on JACK's real-time thread.
int JackReceiver::Process(jack_nframes_t frames, void* data) {
    JackReceiver* self = static_cast<JackReceiver*>(data);
    const jack_nframes_t start = jack_last_frame_time(self->client_);
    for (size_t p = 0; p < self->portCount_; ++p) {
        void* buffer = jack_port_get_buffer(self->ports_[p], frames);
        Store& store = self->stores_[p];
        const uint32_t events = jack_midi_get_event_count(buffer);
        for (uint32_t e = 0; e < events; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) != 0) continue;
            size_t used = store.used.load(std::memory_order_relaxed);
            // An event that doesn't fit whole is dropped and not counted, so bytes and arrivals
            // stay in step. With 65530 bytes used, a 3-byte message needs 5 and still fits; the
            // next one does not.
            if (used + 2 + event.size > kBytes) {
                store.overflow.store(true);
                continue;
            }
            const size_t index = store.count.load(std::memory_order_relaxed);
            // Every message takes at least its two length bytes, so 65536 bytes hold at most 32768
            // messages, exactly kArrivals. The check matters if kBytes grows.
            if (index < kArrivals) store.at[index] = Arrival{start + event.time, event.time};
            store.bytes[used] = static_cast<uint8_t>(event.size & 0xFF);
            store.bytes[used + 1] = static_cast<uint8_t>(event.size >> 8 & 0xFF);
            for (size_t i = 0; i < event.size; ++i)
                store.bytes[used + 2 + i] = event.buffer[i];
            // The bytes are complete before used is released, and used before count. A thread that
            // sees the new count therefore also finds the message in messages().
            store.used.store(used + 2 + event.size, std::memory_order_release);
            store.count.fetch_add(1, std::memory_order_release);
        }
    }
    self->lastFrames_.store(frames, std::memory_order_relaxed);
    self->lastStart_.store(start, std::memory_order_release);
    // Counted last, so whoever sees the new cycle number also sees the events that cycle stored.
    self->cycles_.fetch_add(1, std::memory_order_release);
    return 0;
}

std::vector<std::vector<uint8_t>> JackReceiver::messages(size_t port) const {
    std::vector<std::vector<uint8_t>> out;
    if (port >= portCount_) return out;
    const Store& store = stores_[port];
    const size_t used = store.used.load(std::memory_order_acquire);
    size_t at = 0;
    while (at + 2 <= used) {
        // Low byte first: a 300-byte message is stored with 2C 01, giving 0x2C + 0x100 = 300. A
        // 3-byte one moves at forward by 5.
        size_t length = store.bytes[at] | static_cast<size_t>(store.bytes[at + 1]) << 8;
        out.emplace_back(store.bytes + at + 2, store.bytes + at + 2 + length);
        at += 2 + length;
    }
    return out;
}

std::vector<JackReceiver::Arrival> JackReceiver::arrivals(size_t port) const {
    std::vector<Arrival> out;
    if (port >= portCount_) return out;
    const Store& store = stores_[port];
    const size_t count = std::min(store.count.load(std::memory_order_acquire), kArrivals);
    out.assign(store.at, store.at + count);
    return out;
}

bool JackReceiver::waitFor(size_t port, size_t count, int timeoutMs) const {
    if (port >= portCount_) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The count is tested before the deadline, so messages already present succeed even with a
    // timeout of 0.
    while (stores_[port].count.load(std::memory_order_acquire) < count) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool JackReceiver::waitGone(int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!gone_) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool JackReceiver::waitCycles(size_t count, int timeoutMs) const {
    // A cycle in progress at this moment counts as the first, since the counter rises at the end
    // of the callback.
    const size_t target = cycles_.load(std::memory_order_acquire) + count;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (cycles_.load(std::memory_order_acquire) < target) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
