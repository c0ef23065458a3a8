// The performance recorder (module "midi"): the take's memory block, the per-message append and
// the start and end of a take.
#include "midi/recorder.h"

#include <cstddef>

#include "midi/fmap.h"
#include "platform/clock.h"
#include "util/debug_out.h"

namespace {

const char kModule[] = "midi";

enum RecorderFlags : uint32_t {
    RECORDER_CAPTURING = 0x1, // messages are appended
    RECORDER_FULL = 0x2,      // capture stopped because the next event did not fit
};

struct Recorder {
    SharedMemory memory; // the block, while held
    uint8_t* base;       // first byte of the block, null when none is held
    uint8_t* write;      // where the next event goes
    uint8_t* end;        // base + RECORD_BUFFER_SIZE
    uint32_t flags;      // RecorderFlags
    int32_t takeRunning; // a take started by RecorderBeginTake has not been ended yet
    RecorderClock clock; // millisecond counter for time stamps
};
Recorder recorder = {{}, nullptr, nullptr, nullptr, 0, 0, ClockMilliseconds};

// Little-endian store that compilers turn into one move on little-endian machines.
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

} // namespace

// Takes a new block and starts capturing into it from its first byte.
int RecorderStart() {
    if (recorder.base != nullptr) return -1;
    void* view = nullptr;
    if (SharedMemoryCreate(RECORD_BUFFER_SIZE, 0, &view, &recorder.memory) != 0) {
        DebugOut(__LINE__, kModule, "cannot allocate the shared memory for a recording");
        return -1;
    }
    recorder.base = static_cast<uint8_t*>(view);
    recorder.write = recorder.base;
    recorder.end = recorder.base + RECORD_BUFFER_SIZE;
    recorder.flags = RECORDER_CAPTURING;
    return 0;
}

void RecorderStop() {
    recorder.flags &= ~(uint32_t)RECORDER_CAPTURING;
}

// Ends the take and gives the block back.
void RecorderDiscard() {
    recorder.flags = 0;
    recorder.takeRunning = 0;
    if (recorder.base != nullptr) SharedMemoryClose(&recorder.memory);
    recorder.base = nullptr;
    recorder.write = nullptr;
    recorder.end = nullptr;
}

// Per-message path: one counter read and an 11-byte copy. An event that would pass the end of
// the block stops the capture instead, so the take keeps every event it got whole.
void RecorderAppend(uint32_t message, uint32_t length) {
    if ((recorder.flags & RECORDER_CAPTURING) == 0) return;
    if (length > 4) return; // a packed short message holds at most 4 bytes
    if ((size_t)(recorder.end - recorder.write) < RECORD_EVENT_HEADER + length) {
        recorder.flags = (recorder.flags & ~(uint32_t)RECORDER_CAPTURING) | RECORDER_FULL;
        return;
    }
    uint8_t* p = recorder.write;
    StoreLe32(p, recorder.clock());
    StoreLe32(p + 4, length);
    for (uint32_t i = 0; i < length; ++i)
        p[RECORD_EVENT_HEADER + i] = (uint8_t)(message >> (8 * i));
    recorder.write = p + RECORD_EVENT_HEADER + length;
}

int32_t RecorderIsCapturing() {
    return (recorder.flags & RECORDER_CAPTURING) != 0 ? 1 : 0;
}

int32_t RecorderIsFull() {
    return (recorder.flags & RECORDER_FULL) != 0 ? 1 : 0;
}

int32_t RecorderTakeRunning() {
    return recorder.takeRunning;
}

int RecorderEvents(const uint8_t** base, uint32_t* length) {
    if (base != nullptr) *base = recorder.base;
    if (length != nullptr) *length = 0;
    if (base == nullptr || length == nullptr || recorder.base == nullptr) return -1;
    *length = (uint32_t)(recorder.write - recorder.base);
    return 0;
}

int RecorderBeginTake() {
    if (RecorderStart() != 0) return -1;
    recorder.takeRunning = 1;
    return 0;
}

void RecorderEndTake() {
    recorder.takeRunning = 0;
    RecorderStop();
}

void RecorderSetClock(RecorderClock clock) {
    recorder.clock = clock != nullptr ? clock : ClockMilliseconds;
}
