// Fuzz target: the fuzz bytes are written as a layout file and loaded. The message boxes are
// answered from the last byte (two bits per question: Yes, No, Cancel, OK), which also picks the
// running screen. A load that succeeds must leave every keyboard grabbable and on a channel that
// exists; it is played over, saved and loaded back, and the second load must give the same
// keyboards.
//
//   cmake --preset fuzz && cmake --build build/fuzz
//   mkdir -p /tmp/layout-corpus && build/fuzz/tests/fuzz/fuzz_layout -max_total_time=300 -jobs=1 \
//       -dict=tests/fuzz/layout.dict /tmp/layout-corpus tests/fuzz/corpus
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "palet/layout_file.h"
#include "palet/palet.h"
#include "platform/prompt.h"
#include "platform/test_hooks.h"
#include "platform/trace.h"
#include "system/system_state.h"

namespace {

std::string layoutPath;
std::string resavePath;
unsigned answerBits = 0;
int questionIndex = 0;

int Answer(const PromptRequest* request, void*) {
    static const int kAnswers[4] = {ANSWER_YES, ANSWER_NO, ANSWER_CANCEL, ANSWER_OK};
    (void)request;
    int answer = kAnswers[(answerBits >> (2 * (questionIndex % 3))) & 3];
    questionIndex++;
    return answer;
}

int AnswerYes(const PromptRequest*, void*) {
    return ANSWER_YES;
}

void DropTrace(const char*, void*) {}

// Asks every question a player's pen or the drawing would ask of each keyboard.
void PlayOver() {
    for (int32_t id = 1; id <= PALET_MAX; id++) {
        const SoundPalet* r = PaletGet(id);
        if (!r) continue;
        int32_t w = r->geometry.WIDTH, h = r->geometry.HEIGHT;
        const int32_t xs[4] = {-1, 0, w / 2, w};
        const int32_t ys[4] = {-1, 0, h / 2, h};
        for (int32_t x : xs) {
            for (int32_t y : ys) {
                int32_t note, velocity;
                PaletNoteAt(id, x, y);
                PaletNoteVolumeAt(id, x, y, &note, &velocity);
                PaletRect rect;
                PaletCellRect(id, x, y, &rect);
                PaletOffset offset;
                PaletOffsetIndex(id, w / 2, h / 2, x, y, &offset);
                PaletAxisOffset u, v;
                PaletOffsetAxes(id, 0, 0, x, y, &u, &v);
            }
        }
        PaletVelocity(id, 0);
        PaletVelocity(id, 1023);
        PaletHitTest((int16_t)(r->geometry.SX + w / 2), (int16_t)(r->geometry.SY + h / 2));
    }
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("SORVANE_TEST_TMP");
    std::string dir = base && *base ? base : "/tmp";
    std::string stem = dir + "/sorvane-fuzz-" + std::to_string((long)getpid());
    layoutPath = stem + ".plt";
    resavePath = stem + "-resaved.plt";
    // Every input is written there first: a folder that cannot be written would make every run
    // end at once and the fuzzer report a coverage of nothing instead of failing.
    mkdir(dir.c_str(), 0700);
    const uint8_t probe = 0;
    if (!WriteAll(layoutPath, &probe, 1)) {
        std::fprintf(stderr, "fuzz_layout: cannot write %s (set SORVANE_TEST_TMP to a folder)\n",
                     layoutPath.c_str());
        std::exit(1);
    }
    TraceSetSink(&DropTrace, nullptr); // failure traces are expected by the thousand
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int32_t kScreens[4][2] = {{1024, 768}, {1280, 1024}, {1, 1}, {800, 600}};
    unsigned last = size ? data[size - 1] : 0;
    answerBits = last & 0x3F;
    questionIndex = 0;
    SystemStateReset();
    PaletResetAll();
    SetScreenAndPressure({kScreens[last >> 6][0], kScreens[last >> 6][1]}, 1023);
    if (!WriteAll(layoutPath, data, size)) return 0;

    PromptSetResponder(&Answer, nullptr);
    int loaded = LayoutLoad(nullptr, layoutPath.c_str());
    PromptSetResponder(nullptr, nullptr);
    if (loaded != 0) {
        if (GetPaletCount() != 0) std::abort(); // a failed load leaves the table empty
        return 0;
    }
    // Every keyboard can be grabbed: at least LAYOUT_MIN_SIDE square, with that much of it (or
    // all the screen has) on the screen, and on a channel that exists.
    const ScreenSize screen = GetScreenSize();
    for (int32_t id = 1; id <= GetPaletCount(); id++) {
        const SoundPalet* r = PaletGet(id);
        if (!r) std::abort();
        const PaletGeometry& g = r->geometry;
        if (g.WIDTH < LAYOUT_MIN_SIDE || g.HEIGHT < LAYOUT_MIN_SIDE) std::abort();
        const int32_t shownX =
            std::min<int32_t>(screen.width, g.SX + g.WIDTH) - std::max<int32_t>(0, g.SX);
        const int32_t shownY =
            std::min<int32_t>(screen.height, g.SY + g.HEIGHT) - std::max<int32_t>(0, g.SY);
        if (shownX < std::min<int32_t>(screen.width, LAYOUT_MIN_SIDE) ||
            shownY < std::min<int32_t>(screen.height, LAYOUT_MIN_SIDE))
            std::abort();
        if (r->midiInfo.CHANNEL > 15) std::abort();
        if ((r->PLTOPT & PLTOPT_MAP_VOLUME) &&
            (r->noteRange.topNote < r->noteRange.BASENOTE || r->noteRange.topNote > 127))
            std::abort();
    }
    PlayOver();

    // What was loaded saves and loads back unchanged (the screen now matches the file).
    SoundPalet first[PALET_MAX];
    int32_t count = GetPaletCount();
    for (int32_t id = 1; id <= count; id++)
        first[id - 1] = *PaletGet(id);
    if (LayoutSave(resavePath.c_str()) != 0) std::abort();
    PaletClearAll();
    PromptSetResponder(&AnswerYes, nullptr);
    int again = LayoutLoad(nullptr, resavePath.c_str());
    PromptSetResponder(nullptr, nullptr);
    if (again != 0 || GetPaletCount() != count) std::abort();
    for (int32_t id = 1; id <= count; id++) {
        const SoundPalet* r = PaletGet(id);
        if (std::memcmp(&r->geometry, &first[id - 1].geometry, sizeof r->geometry) != 0 ||
            std::memcmp(&r->midiInfo, &first[id - 1].midiInfo, sizeof r->midiInfo) != 0 ||
            r->PLTOPT != first[id - 1].PLTOPT ||
            r->noteRange.BASENOTE != first[id - 1].noteRange.BASENOTE ||
            r->noteRange.topNote != first[id - 1].noteRange.topNote ||
            std::memcmp(&r->arrangement, &first[id - 1].arrangement, sizeof r->arrangement) != 0 ||
            r->volumeRange.BASEVOL != first[id - 1].volumeRange.BASEVOL ||
            r->volumeRange.MAXVOL != first[id - 1].volumeRange.MAXVOL)
            std::abort();
    }
    return 0;
}
