// The receiving end of the X path measurement: a libjack client with one MIDI input per path
// ("sorvane" and "floor") that stamps every note-on with CLOCK_MONOTONIC when its process
// callback sees it, the same clock the sender stamps its X events with. The callback copies into
// fixed tables and never allocates or locks.
#pragma once
#include <cstddef>
#include <cstdint>

enum { RECEIVER_SORVANE = 0, RECEIVER_FLOOR = 1, RECEIVER_PORTS = 2 };

struct NoteArrival {
    int64_t at;      // CLOCK_MONOTONIC nanoseconds at the start of the cycle that delivered it
    int64_t frameAt; // the event's own frame time mapped to CLOCK_MONOTONIC nanoseconds
    int64_t cycleAt; // the first frame of its cycle mapped likewise: at - cycleAt is how far the
                     // cycle ran behind the server's clock (a loaded machine, a late wake-up)
    uint8_t channel; // 0..15
    uint8_t note;    // 0..127
    uint8_t velocity;
};

// Opens the client under the exact name on the server of JACK_DEFAULT_SERVER and activates it.
// 0 on success, -1 with the reason on standard error.
int ReceiverOpen(const char* clientName);
void ReceiverClose();
// Full port name ("client:port") of input port, or an empty string.
const char* ReceiverPortName(int port);
// Connects a source port to an input; 0 on success (also when already connected).
int ReceiverConnect(const char* source, int port);
// Note-ons received so far on port.
size_t ReceiverCount(int port);
// Copy of arrival index of port; -1 when there is none.
int ReceiverGet(int port, size_t index, NoteArrival* out);
// Whether any table overflowed or the server shut the client down.
int ReceiverTrouble();
// The server's buffer size in frames and sample rate, for the report.
uint32_t ReceiverPeriodFrames();
uint32_t ReceiverSampleRate();
