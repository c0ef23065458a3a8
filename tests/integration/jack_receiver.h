// A libjack client with MIDI input ports that records every event it receives, in order, for
// the integration tests. Its process callback copies into a fixed buffer and never allocates.
#pragma once
#include <jack/jack.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class JackReceiver {
  public:
    // Opens client name on the server named by JACK_DEFAULT_SERVER with one MIDI input per
    // port name, and activates it. ok() tells whether that worked; error() why not.
    JackReceiver(const char* name, const std::vector<std::string>& ports);
    ~JackReceiver();
    bool ok() const { return client_ != nullptr; }
    const std::string& error() const { return error_; }
    jack_client_t* client() const { return client_; }
    // Full JACK name of input port i ("client:port").
    std::string portName(size_t i) const;

    // The messages received so far on input port i, in arrival order.
    std::vector<std::vector<uint8_t>> messages(size_t port) const;
    // Where each of those messages arrived: the frame time of the cycle that carried it plus
    // its offset in that cycle, and the offset alone (0 .. period - 1).
    struct Arrival {
        jack_nframes_t frame;
        jack_nframes_t offset;
    };
    std::vector<Arrival> arrivals(size_t port) const;
    // The frame time at which the latest process cycle began, and that cycle's length in frames
    // (0 before the first cycle).
    jack_nframes_t lastCycleStart() const { return lastStart_.load(std::memory_order_acquire); }
    jack_nframes_t lastCycleFrames() const { return lastFrames_.load(std::memory_order_acquire); }
    // Waits until input port i has at least count messages or timeoutMs milliseconds pass.
    bool waitFor(size_t port, size_t count, int timeoutMs) const;
    // Waits until the client has seen its server shut it down or timeoutMs milliseconds pass. A
    // test that ends the server waits for this, then lets the receiver go before the program
    // opens any JACK client: libjack crashes when a client whose server went is deactivated, and
    // deletes it itself at the next client opened, after which closing it crashes too.
    bool waitGone(int timeoutMs) const;
    // Waits until the client's process callback has run count more times from now, or
    // timeoutMs milliseconds pass: a message that a sender would repeat from a stale buffer has
    // had that many periods to arrive.
    bool waitCycles(size_t count, int timeoutMs) const;
    // How many messages input port i had received when a port was last disconnected from it (as
    // the server told the client, after the disconnection), or -1 while none was.
    long receivedAtDisconnect(size_t port) const;

  private:
    static int Process(jack_nframes_t frames, void* self);
    static void Shutdown(void* self);
    static void Connection(jack_port_id_t a, jack_port_id_t b, int connected, void* self);

    static constexpr size_t kPorts = 4;
    static constexpr size_t kBytes = 1 << 16;
    static constexpr size_t kArrivals = 1 << 15; // more than the largest burst a test sends
    struct Store {
        uint8_t bytes[kBytes]; // messages one after another as [length low, length high, bytes]
        Arrival at[kArrivals]; // of message i, for the first kArrivals
        std::atomic<size_t> used{0};
        std::atomic<size_t> count{0};
        std::atomic<bool> overflow{false};
    };

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[kPorts] = {};
    size_t portCount_ = 0;
    Store stores_[kPorts];
    std::atomic<long> atDisconnect_[kPorts] = {-1, -1, -1, -1};
    std::atomic<bool> gone_{false};
    std::atomic<size_t> cycles_{0};
    std::atomic<jack_nframes_t> lastStart_{0};
    std::atomic<jack_nframes_t> lastFrames_{0};
    std::string error_;
};
