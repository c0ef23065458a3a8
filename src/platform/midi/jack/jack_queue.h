// The messages between the senders on a JACK output port of the program and the server's process
// cycle: the queue of each port, the send into it and the cycle that empties it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/midi/jack/jack_library.h"
#include "platform/midi/stamped_ring.h"

// Bytes a JACK output port queues between its senders and the process cycle: more than a
// period's buffer takes (a 256-frame period carries about 1 KB of MIDI), so a burst such as the
// silencing of all channels on close goes out over a few periods without its sender waiting.
constexpr size_t kJackQueueBytes = 1 << 15;

// Messages from the sender to the process cycle of one JACK output port, each stamped with the
// JACK frame time it was sent at. It has one writer, the user-interface thread, on which every
// MIDI operation of the program runs (a note is sent from the handling of a pen packet, so the
// send takes no lock), and one reader, the process cycle.
using JackQueue = StampedRing<kJackQueueBytes>;

struct JackOutput;
struct JackWatch;

// The frame, 0 .. frames - 1, of the cycle that begins at frame time cycleStart and lasts frames,
// at which a message sent at frame time stamp goes in steady timing: one period after it was
// sent, but not before earliest (the frame of the message before it in this cycle) and not
// after the cycle's last frame. A stamp older than the cycle before this one (a message that
// waited for room in the buffer, or for its port's connection) goes at earliest. The frame clock
// wraps around at 32 bits: frame times up to 2^31 frames apart (12 hours at 48 kHz) compare
// right across the wrap.
jack_nframes_t JackPlaceFrame(jack_nframes_t stamp, jack_nframes_t cycleStart,
                              jack_nframes_t frames, jack_nframes_t earliest);

// The client's process callback, on JACK's real-time thread: every output's buffer is cleared
// each period, or the messages of the last period would be read again; a live output's queue is
// emptied into it; a closing one whose queue this cycle found empty goes off the list.
int OnJackProcess(jack_nframes_t frames, void* data);

// Queues one message on output for the next period, stamped with the frame time of the send. A full
// queue is waited for while the server takes messages from it; one that takes none within the
// answer bound fails the send, and a server that ran no process cycle meanwhile is given up.
// Returns 0 or a MidiOutError.
int JackQueueMessage(JackWatch& watch, JackOutput* output, const uint8_t* bytes, size_t length);
