// The performance recorder (module "midi"): the take's memory block, the per-message append and
// the start/stop toggle with its save dialog.
#include "midi/recorder.h"

#include "midi/channel.h"
#include "midi/fmap.h"
#include "midi/smf_writer.h"
#include "platform/clock.h"
#include "platform/prompt.h"
#include "util/common_dialogs.h"
#include "util/debug_out.h"

namespace {

const char kModule[] = "midi";

enum RecorderFlags : uint32_t {
    RECORDER_CAPTURING = 0x1, // messages are appended
    RECORDER_FULL = 0x2,      // capture stopped because the next event did not fit
};

enum { SAVE_PATH_SIZE = 260 };

struct Recorder {
    SharedMemory memory; // the block, while held
    uint8_t* base;       // first byte of the block, null when none is held
    uint8_t* write;      // where the next event goes
    uint8_t* end;        // base + RECORD_BUFFER_SIZE
    uint32_t flags;      // RecorderFlags
    int32_t takeRunning; // a take started by ToggleRecording has not been stopped yet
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

// Stops the running take and saves it, or starts one. The save dialog repeats until a path is
// chosen and written, or the user confirms giving the take up; a failed save asks again.
int ToggleRecording(Window window, MidiPort port) {
    MidiAllNotesOff(port);
    if (recorder.takeRunning) {
        recorder.takeRunning = 0;
        RecorderStop();
        char path[SAVE_PATH_SIZE];
        for (;;) {
            if (SaveFileDialog(window, path, sizeof path, "MIDIファイルに保存", "mid",
                               "MIDI files") == 0) {
                if (SaveRecordingAsSmf(path) == 0) break;
                // A failed save (a full disk, a folder that cannot be written) would lose the
                // whole performance: say so and offer the dialog again, so the take is only
                // dropped when the user confirms it.
                PromptShow(window, "MIDIファイルの保存に失敗しました。", "保存失敗", PROMPT_OK,
                           PROMPT_ICON_WARNING, 0);
                continue;
            }
            // No is preselected: the take would be lost.
            if (PromptShow(
                    window, "ファイルパスが取得できませんでした。保存せずデータを破棄しますか?",
                    "データ破棄確認", PROMPT_YES_NO, PROMPT_ICON_QUESTION, 1) == ANSWER_YES) {
                break;
            }
        }
        RecorderDiscard();
        return 2;
    }
    if (RecorderStart() != 0) {
        PromptShow(window, "記録スペースの確保に失敗しました。", "録音失敗", PROMPT_OK,
                   PROMPT_ICON_WARNING, 0);
        return -1;
    }
    recorder.takeRunning = 1;
    return 1;
}

void RecorderSetClock(RecorderClock clock) {
    recorder.clock = clock != nullptr ? clock : ClockMilliseconds;
}
