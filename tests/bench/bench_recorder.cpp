// Figures of the performance recorder and the MIDI file writer: the cost of keeping one message
// while a take runs, and of saving a full take, next to writing a file of the same size with
// plain write() in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "midi/channel.h"
#include "midi/midi_port.h"
#include "midi/recorder.h"
#include "midi/smf_writer.h"
#include "platform/clock.h"

namespace {

// One scratch directory on the disk of the working directory (not a memory file system), so the
// save and the plain write meet the same storage.
std::string ScratchDir() {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "./bench-recorder-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return ".";
        dir = pattern;
    }
    return dir;
}

void RemoveScratch() {
    std::string dir = ScratchDir();
    if (dir == ".") return;
    unlink((dir + "/take.mid").c_str());
    unlink((dir + "/plain.bin").c_str());
    rmdir(dir.c_str());
}

uint32_t fixedClock = 0;
uint32_t FixedClock() {
    return fixedClock;
}

// Appends one event per iteration with the given clock (null: the real millisecond counter); a
// fresh block is taken (outside the timing) whenever one fills.
void AppendEvents(benchmark::State& state, RecorderClock clock) {
    RecorderDiscard();
    RecorderSetClock(clock);
    RecorderStart();
    const uint32_t perBlock = RECORD_BUFFER_SIZE / 11;
    uint32_t inBlock = 0;
    uint32_t note = 0;
    for (auto _ : state) {
        if (inBlock == perBlock) {
            state.PauseTiming();
            RecorderDiscard();
            RecorderStart();
            inBlock = 0;
            state.ResumeTiming();
        }
        RecorderAppend(0x640090u | ((note & 0x7F) << 8) | (note & 0xF), 3);
        ++note;
        ++inBlock;
    }
    RecorderDiscard();
    RecorderSetClock(nullptr);
    state.SetItemsProcessed(state.iterations());
}

// Time per RecorderAppend with the real millisecond counter.
void BM_RecorderAppend(benchmark::State& state) {
    AppendEvents(state, nullptr);
}
BENCHMARK(BM_RecorderAppend);

// The same with a counter that costs nothing, to tell the copy from the clock read.
void BM_RecorderAppendWithoutClock(benchmark::State& state) {
    AppendEvents(state, FixedClock);
}
BENCHMARK(BM_RecorderAppendWithoutClock);

// The platform's millisecond counter alone.
void BM_ClockMilliseconds(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ClockMilliseconds());
}
BENCHMARK(BM_ClockMilliseconds);

uint32_t takeClock = 0;
uint32_t TakeClock() {
    return takeClock;
}

// Fills a block with a full take: 953,250 note, bend and expression messages on 16 channels,
// 1 to 40 ms apart (most deltas one byte, some two), as a busy performance would give.
void RecordFullTake() {
    RecorderDiscard();
    RecorderSetClock(TakeClock);
    takeClock = 123456;
    RecorderStart();
    uint32_t seed = 12345;
    const uint32_t events = RECORD_BUFFER_SIZE / 11;
    for (uint32_t i = 0; i < events; ++i) {
        seed = seed * 1103515245u + 12345u;
        takeClock += 1 + (seed >> 16) % 40;
        uint32_t channel = (seed >> 8) & 0xF;
        uint32_t kind = (seed >> 24) % 3;
        uint32_t message = kind == 0   ? 0x90 | channel | ((i % 128) << 8) | (100u << 16)
                           : kind == 1 ? 0xE0 | channel | ((i % 128) << 8) | (64u << 16)
                                       : 0xB0 | channel | (11u << 8) | ((i % 128) << 16);
        RecorderAppend(message, 3);
    }
    RecorderSetClock(nullptr);
}

long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// write() of length bytes to a new file, then fsync (the save also writes its file through to
// the disk before renaming it over the target).
double PlainWriteMs(const std::string& path, const std::vector<char>& data, bool sync) {
    auto start = std::chrono::steady_clock::now();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return -1;
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = write(fd, data.data() + at, data.size() - at);
        if (n <= 0) break;
        at += (size_t)n;
    }
    if (sync) fsync(fd);
    close(fd);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Saving a full take (sizing, layout, events, cut, flush, rename), and in the same iterations a
// plain write() of a file of the same size with and without fsync; counters give the means and
// the ratios.
void BM_SaveFullTake(benchmark::State& state) {
    MidiSelectSource(nullptr, 5); // Unknown: the longest conductor track
    RecordFullTake();
    RecorderStop();
    const uint8_t* events = nullptr;
    uint32_t length = 0;
    RecorderEvents(&events, &length);
    MidiPortSetup setup{};
    MidiGetPortSetup(nullptr, &setup); // the set-up the module kind above gives
    const std::string target = ScratchDir() + "/take.mid";
    const std::string plain = ScratchDir() + "/plain.bin";
    if (SaveRecordingAsSmf(target.c_str(), events, length, &setup) != 0) {
        state.SkipWithError("the save failed");
        return;
    }
    std::vector<char> data((size_t)FileSize(target), 'x');
    double saveMs = 0, writeSyncMs = 0, writeMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int rc = SaveRecordingAsSmf(target.c_str(), events, length, &setup);
        auto end = std::chrono::steady_clock::now();
        double ms = std::chrono::duration<double, std::milli>(end - start).count();
        state.SetIterationTime(ms / 1000.0);
        if (rc != 0) {
            state.SkipWithError("the save failed");
            break;
        }
        saveMs += ms;
        writeSyncMs += PlainWriteMs(plain, data, true);
        writeMs += PlainWriteMs(plain, data, false);
    }
    double n = (double)state.iterations();
    state.counters["file_bytes"] = (double)data.size();
    state.counters["save_ms"] = saveMs / n;
    state.counters["write_fsync_ms"] = writeSyncMs / n;
    state.counters["write_ms"] = writeMs / n;
    state.counters["ratio_to_write_fsync"] = writeSyncMs > 0 ? saveMs / writeSyncMs : 0;
    state.counters["ratio_to_write"] = writeMs > 0 ? saveMs / writeMs : 0;
    RecorderDiscard();
}
BENCHMARK(BM_SaveFullTake)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveScratch();
    return 0;
}
