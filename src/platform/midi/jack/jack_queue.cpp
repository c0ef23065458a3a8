// The queues of the program's JACK output ports (see jack_queue.h).
#include "platform/midi/jack/jack_queue.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/midi.h"
#include "platform/midi/jack/jack_client.h"
#include "platform/midi/jack/jack_ports.h"
#include "platform/midi/library_message.h"

namespace {

// A MidiOutTiming; steady unless the user chose otherwise.
std::atomic<int> timing{MIDIOUT_TIMING_STEADY};

// Moves the messages queued on output into buffer, in order, as many as the buffer takes; the
// rest wait for the next period. Each goes at its own frame (JackPlaceFrame) when cycleStart is
// given, the frame time at which this cycle of frames began, else at the period's first frame.
// A message too long for even an empty buffer could never go and is dropped, so that it holds
// up nothing behind it. Returns the number of messages taken from the queue.
size_t DrainQueue(JackOutput* output, void* buffer, jack_nframes_t frames,
                  const jack_nframes_t* cycleStart) {
    const JackLibrary& jack = Jack();
    JackQueue& q = output->queue;
    size_t read = q.read.load(std::memory_order_relaxed);
    size_t taken = 0;
    jack_nframes_t frame = 0; // of the message before, which none after may precede
    uint32_t stamp = 0;
    size_t length = 0;
    while (StampedPeek(q, read, &stamp, &length)) {
        if (cycleStart) frame = JackPlaceFrame(stamp, *cycleStart, frames, frame);
        jack_midi_data_t* event = jack.midiReserve(buffer, frame, length);
        if (!event && taken > 0) break;
        if (event) StampedCopy(q, read, event, length);
        read += kStampedHead + length;
        ++taken;
    }
    q.read.store(read, std::memory_order_release);
    return taken;
}

} // namespace

void JackSetTiming(int chosen) {
    timing.store(chosen, std::memory_order_relaxed);
}

int JackTiming() {
    return timing.load(std::memory_order_relaxed);
}

jack_nframes_t JackPlaceFrame(jack_nframes_t stamp, jack_nframes_t cycleStart,
                              jack_nframes_t frames, jack_nframes_t earliest) {
    if (frames == 0) return 0;
    const jack_nframes_t last = frames - 1;
    // Unsigned arithmetic wraps with the clock; the difference read as signed says which side.
    const int32_t wanted = static_cast<int32_t>(stamp + frames - cycleStart);
    jack_nframes_t frame = wanted < 0 ? 0 : std::min(static_cast<jack_nframes_t>(wanted), last);
    return std::max(frame, std::min(earliest, last));
}

int OnJackProcess(jack_nframes_t frames, void* data) {
    JackWatch* watch = static_cast<JackWatch*>(data);
    const JackLibrary& jack = Jack();
    watch->started.fetch_add(1, std::memory_order_seq_cst);
    // One period after its send, each message at its own frame: the latency is one period,
    // constant, where the period's first frame would spread it over a whole period.
    jack_nframes_t cycleStart = 0;
    const bool steady = timing.load(std::memory_order_relaxed) == MIDIOUT_TIMING_STEADY &&
                        jack.lastFrameTime != nullptr;
    if (steady) cycleStart = jack.lastFrameTime(watch->client);
    for (std::atomic<JackOutput*>& slot : watch->outputs) {
        JackOutput* output = slot.load(std::memory_order_seq_cst);
        if (!output) continue;
        void* buffer = jack.portBuffer(output->port, frames);
        if (!buffer) continue;
        jack.midiClear(buffer);
        if (!output->live.load(std::memory_order_acquire) || JackGivenUp(*watch, *output)) continue;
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
        if (DrainQueue(output, buffer, frames, steady ? &cycleStart : nullptr) == 0 && closing &&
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

int JackQueueMessage(JackWatch& watch, JackOutput* output, const uint8_t* bytes, size_t length) {
    // The server has gone or hangs, or did so since the port was made.
    if (watch.down || watch.stalled || JackGivenUp(watch, *output)) return MIDIOUT_ERROR;
    if (!bytes || length == 0 || length > 0xFFFF || length + kStampedHead > kJackQueueBytes)
        return MIDIOUT_INVALPARAM;
    JackQueue& q = output->queue;
    // The clock is read only when the queue is full, which a normal send never meets.
    std::chrono::steady_clock::time_point since{};
    size_t lastRead = 0;
    for (;;) {
        const size_t read = q.read.load(std::memory_order_acquire);
        if (StampedFits(q, length)) break;
        if (watch.down || watch.stalled) return MIDIOUT_ERROR;
        const auto now = std::chrono::steady_clock::now();
        if (since == std::chrono::steady_clock::time_point{} || read != lastRead) {
            since = now; // the queue moves: the server answers
            lastRead = read;
        } else if (now - since >= watch.answerBound) {
            if (JackSilent(watch)) JackMarkStalled(&watch);
            MidiLibraryMessage("jack", "the server takes no more messages");
            return MIDIOUT_ERROR;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stamped as it goes in, after any wait for room: the cycle places it one period later, or
    // as soon as the buffer has room for it when the messages before it held it up.
    const JackLibrary& jack = Jack();
    StampedPut(q, jack.frameTime ? jack.frameTime(watch.client) : 0, bytes, length);
    return MIDIOUT_OK;
}
