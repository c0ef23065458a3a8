// The queues of the program's JACK output ports (see jack_queue.h).
#include "platform/midi/jack/jack_queue.h"

#include <chrono>
#include <thread>

#include "platform/midi.h"
#include "platform/midi/jack/jack_client.h"
#include "platform/midi/library_message.h"

namespace {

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

} // namespace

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

int JackQueueMessage(JackWatch& watch, JackOutput* output, const uint8_t* bytes, size_t length) {
    // The server has gone or hangs, or did so since the port was made.
    if (watch.down || watch.stalled || JackGivenUp(watch, *output)) return MIDIOUT_ERROR;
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
            if (JackSilent(watch)) JackMarkStalled(&watch);
            MidiLibraryMessage("jack", "the server takes no more messages");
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
