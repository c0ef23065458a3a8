// JACK MIDI receiver of the X path measurement (see note_receiver.h).
#include "note_receiver.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// At most this many note-ons per port in one run: a run sends a few thousand.
constexpr size_t kCapacity = 1 << 16;

// The process callback is the one writer of arrivals and count, and the Receiver functions read
// them from other threads. Entries below count are complete and are not rewritten. Neither opening
// nor closing the client resets count.
struct PortTable {
    jack_port_t* port = nullptr;
    std::string name;
    NoteArrival arrivals[kCapacity];
    std::atomic<size_t> count{0};
};

jack_client_t* client = nullptr;
PortTable tables[RECEIVER_PORTS];
std::atomic<bool> overflow{false};
std::atomic<bool> gone{false};
// CLOCK_MONOTONIC minus jack_get_time(), in nanoseconds, measured at open.
int64_t jackToMonotonic = 0;

int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Takes the clock once per cycle, so notes delivered together share the same at, while frameAt
// still tells them apart by their frame within the cycle.
int Process(jack_nframes_t frames, void*) {
    const int64_t now = MonotonicNs();
    const jack_nframes_t cycleStart = jack_last_frame_time(client);
    for (PortTable& table : tables) {
        void* buffer = jack_port_get_buffer(table.port, frames);
        const uint32_t events = jack_midi_get_event_count(buffer);
        for (uint32_t e = 0; e < events; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) != 0 || event.size < 3) continue;
            // Note-ons only; a note-on of velocity 0 is a note-off.
            if ((event.buffer[0] & 0xF0) != 0x90 || event.buffer[2] == 0) continue;
            // Relaxed is enough here because this callback is the only writer of count.
            const size_t at = table.count.load(std::memory_order_relaxed);
            // A full table keeps its first kCapacity arrivals and drops later ones; the flag makes
            // ReceiverTrouble report the loss.
            if (at == kCapacity) {
                overflow = true;
                continue;
            }
            NoteArrival& a = table.arrivals[at];
            a.at = now;
            // jack_frames_to_time gives microseconds on JACK's clock, hence the factor 1000 before
            // the offset to CLOCK_MONOTONIC is added.
            a.frameAt = (int64_t)jack_frames_to_time(client, cycleStart + event.time) * 1000 +
                        jackToMonotonic;
            a.cycleAt = (int64_t)jack_frames_to_time(client, cycleStart) * 1000 + jackToMonotonic;
            // The low nibble of the status byte is the channel: 0x93 is a note-on for channel 3.
            a.channel = event.buffer[0] & 0x0F;
            a.note = event.buffer[1];
            a.velocity = event.buffer[2];
            // The release store comes after the entry is filled, so a reader that sees the new
            // count also sees the whole entry.
            table.count.store(at + 1, std::memory_order_release);
        }
    }
    return 0;
}

void Shutdown(void*) {
    gone = true;
}

} // namespace

int ReceiverOpen(const char* clientName) {
    jack_status_t status{};
    client =
        jack_client_open(clientName, JackOptions(JackNoStartServer | JackUseExactName), &status);
    if (!client) {
        std::fprintf(stderr, "receiver: cannot open JACK client %s (status 0x%x)\n", clientName,
                     (unsigned)status);
        return -1;
    }
    // The two clocks read back to back, the smallest gap of a few tries.
    int64_t best = INT64_MAX;
    // JACK's reading is taken to lie midway between the two around it. With before 5000000, after
    // 5000400 and jackNs 2000000, the offset is 5000200 - 2000000 = 3000200, wrong by at most half
    // the 400 ns gap.
    for (int i = 0; i < 16; ++i) {
        const int64_t before = MonotonicNs();
        const int64_t jackNs = (int64_t)jack_get_time() * 1000;
        const int64_t after = MonotonicNs();
        if (after - before < best) {
            best = after - before;
            jackToMonotonic = before + (after - before) / 2 - jackNs;
        }
    }
    const char* names[RECEIVER_PORTS] = {"sorvane", "floor"};
    for (int p = 0; p < RECEIVER_PORTS; ++p) {
        tables[p].port =
            jack_port_register(client, names[p], JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!tables[p].port) {
            std::fprintf(stderr, "receiver: cannot register port %s\n", names[p]);
            ReceiverClose();
            return -1;
        }
        tables[p].name = jack_port_name(tables[p].port);
    }
    // Callbacks are set before activation, and the ports must exist by then too, since Process
    // uses both from its first cycle.
    jack_set_process_callback(client, Process, nullptr);
    jack_on_shutdown(client, Shutdown, nullptr);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "receiver: cannot activate the JACK client\n");
        ReceiverClose();
        return -1;
    }
    return 0;
}

void ReceiverClose() {
    if (!client) return;
    // Deactivation is skipped once the server has shut the client down; closing the client is
    // still needed.
    if (!gone) jack_deactivate(client);
    jack_client_close(client);
    client = nullptr;
}

const char* ReceiverPortName(int port) {
    if (port < 0 || port >= RECEIVER_PORTS) return "";
    return tables[port].name.c_str();
}

int ReceiverConnect(const char* source, int port) {
    if (!client || port < 0 || port >= RECEIVER_PORTS) return -1;
    int r = jack_connect(client, source, tables[port].name.c_str());
    // EEXIST means the connection is already there, so calling this again does no harm.
    return r == 0 || r == EEXIST ? 0 : -1;
}

size_t ReceiverCount(int port) {
    if (port < 0 || port >= RECEIVER_PORTS) return 0;
    return tables[port].count.load(std::memory_order_acquire);
}

int ReceiverGet(int port, size_t index, NoteArrival* out) {
    if (port < 0 || port >= RECEIVER_PORTS || out == nullptr) return -1;
    // The acquire load pairs with the release store in Process, so the entry copied below is
    // complete even while the callback is adding others.
    if (index >= tables[port].count.load(std::memory_order_acquire)) return -1;
    *out = tables[port].arrivals[index];
    return 0;
}

int ReceiverTrouble() {
    return overflow || gone ? 1 : 0;
}

uint32_t ReceiverPeriodFrames() {
    return client ? jack_get_buffer_size(client) : 0;
}

uint32_t ReceiverSampleRate() {
    return client ? jack_get_sample_rate(client) : 0;
}
