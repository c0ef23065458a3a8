// The built-in synthesizer on the tests' JACK dummy server: it plays through a client of its own
// named after the program, whose ports a patchbay shows and which is connected to the playback
// ports, and each note sounds one period after its send, whatever the moment of the send within
// the period, as a capture client of the test hears it.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi.h"
#include "platform/midi/fluidsynth/synth_device.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A note's onset: a sample above this, far above the reverb still ringing from the note before.
constexpr float kThreshold = 0.05f;

// Frames the capture keeps: 20 s at 48 kHz, far more than the test plays.
constexpr size_t kCaptureFrames = 48000 * 20;

// Cycles whose start the capture notes when a cycle before them went missing.
constexpr size_t kGapsKept = 256;

// A JACK client of the test with one audio input, which keeps every sample it is given with its
// frame time. A cycle the server skipped (a late cycle of a loaded machine) leaves a gap, which
// is noted, so that a note measured across it can be measured again. The process callback copies
// into fixed tables and never allocates.
class Capture {
  public:
    ~Capture() { Close(); }
    bool Open() {
        jack_status_t status{};
        client_ = jack_client_open("synth-capture", JackNoStartServer, &status);
        if (!client_) return false;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        samples_.assign(kCaptureFrames, 0.0f);
        frames_.assign(kCaptureFrames, 0);
        gapAt_.assign(kGapsKept, 0);
        jack_set_process_callback(client_, Process, this);
        return in_ && jack_activate(client_) == 0;
    }
    void Close() {
        if (!client_) return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }
    bool Connect(const char* source) {
        return jack_connect(client_, source, jack_port_name(in_)) == 0;
    }
    jack_client_t* client() const { return client_; }
    jack_nframes_t Now() const { return jack_frame_time(client_); }
    // The first frame at or after from whose sample exceeds threshold; 0 when none was kept.
    jack_nframes_t Onset(jack_nframes_t from, float threshold) const {
        const size_t count = count_.load(std::memory_order_acquire);
        for (size_t i = 0; i < count; ++i) {
            if (static_cast<int32_t>(frames_[i] - from) < 0) continue;
            if (std::fabs(samples_[i]) > threshold) return frames_[i];
        }
        return 0;
    }
    // Whether a cycle went missing between frames from and to.
    bool GapWithin(jack_nframes_t from, jack_nframes_t to) const {
        const size_t gaps = std::min(gaps_.load(std::memory_order_acquire), kGapsKept);
        for (size_t i = 0; i < gaps; ++i) {
            if (static_cast<int32_t>(gapAt_[i] - from) >= 0 &&
                static_cast<int32_t>(gapAt_[i] - to) <= 0)
                return true;
        }
        return false;
    }

  private:
    static int Process(jack_nframes_t frames, void* data) {
        Capture* self = static_cast<Capture*>(data);
        const float* in = static_cast<const float*>(jack_port_get_buffer(self->in_, frames));
        const jack_nframes_t first = jack_last_frame_time(self->client_);
        size_t count = self->count_.load(std::memory_order_relaxed);
        if (count > 0 && self->frames_[count - 1] + 1 != first) {
            const size_t gaps = self->gaps_.load(std::memory_order_relaxed);
            if (gaps < kGapsKept) self->gapAt_[gaps] = first;
            self->gaps_.store(gaps + 1, std::memory_order_release);
        }
        for (jack_nframes_t i = 0; i < frames && count < kCaptureFrames; ++i) {
            self->samples_[count] = in[i];
            self->frames_[count++] = first + i;
        }
        self->count_.store(count, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::vector<float> samples_;
    std::vector<jack_nframes_t> frames_;
    std::vector<jack_nframes_t> gapAt_;
    std::atomic<size_t> count_{0};
    std::atomic<size_t> gaps_{0};
};

class IntegrationSynthJack : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MeasureAttack());
        ASSERT_EQ(SynthDeviceOpen(1, &synth_), MIDIOUT_OK) << "no audio output on the test server";
    }
    // Seconds from a note's start to its first sample above the threshold: the piano's attack,
    // rendered offline.
    void MeasureAttack() {
        SynthDevice* offline = nullptr;
        ASSERT_EQ(SynthDeviceOpen(0, &offline), MIDIOUT_OK);
        const Bytes setup = {0xB0, 91, 0, 0xB0, 93, 0, 0x90, 60, 127};
        for (size_t at = 0; at < setup.size(); at += 3)
            ASSERT_EQ(SynthDeviceSend(offline, setup.data() + at, 3, nullptr), MIDIOUT_OK);
        std::vector<float> left(4096), right(4096);
        ASSERT_EQ(SynthDeviceRender(offline, left.data(), right.data(), 4096), 0);
        const double rate = SynthDeviceSampleRate(offline);
        SynthDeviceClose(offline);
        size_t first = 0;
        while (first < left.size() && std::fabs(left[first]) <= kThreshold)
            ++first;
        ASSERT_LT(first, left.size()) << "the piano made no sound offline";
        attackSeconds_ = static_cast<double>(first) / rate;
    }
    double attackSeconds_ = 0;
    void TearDown() override { SynthDeviceClose(synth_); }
    int Send(const Bytes& bytes) {
        return SynthDeviceSend(synth_, bytes.data(), bytes.size(), nullptr);
    }
    SynthDevice* synth_ = nullptr;
};

std::vector<std::string> Ports(jack_client_t* client, const char* pattern, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, pattern, JACK_DEFAULT_AUDIO_TYPE, flags);
    for (int i = 0; ports && ports[i]; ++i)
        names.push_back(ports[i]);
    if (ports) jack_free(ports);
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// With a JACK server running, the synthesizer plays through it, as "Sorvane synth" with a left
// and a right output, each connected to a playback port of the server.
TEST_F(IntegrationSynthJack, IntegrationSynthJackPlaysUnderTheProgramsName) {
    EXPECT_STREQ(SynthDeviceOutput(synth_), "jack");
    Capture capture;
    ASSERT_TRUE(capture.Open());
    const std::vector<std::string> ours =
        Ports(capture.client(), "^Sorvane synth:", JackPortIsOutput);
    EXPECT_EQ(ours, (std::vector<std::string>{"Sorvane synth:left", "Sorvane synth:right"}))
        << "audio outputs of the synthesizer's client: " << Joined(ours)
        << "; all outputs: " << Joined(Ports(capture.client(), nullptr, JackPortIsOutput));
    EXPECT_TRUE(Ports(capture.client(), "fluidsynth", 0).empty())
        << Joined(Ports(capture.client(), "fluidsynth", 0));
    const char* pairs[][2] = {{"Sorvane synth:left", "system:playback_1"},
                              {"Sorvane synth:right", "system:playback_2"}};
    for (const auto& pair : pairs) {
        jack_port_t* port = jack_port_by_name(capture.client(), pair[0]);
        ASSERT_NE(port, nullptr) << pair[0];
        EXPECT_TRUE(jack_port_connected_to(port, pair[1])) << pair[0] << " to " << pair[1];
    }
}

// Notes sent at many moments within the period: each sounds one period after its send (the
// frame time when it was sent), to within FluidSynth's block of 64 frames and the sample's own
// attack, not wherever the next period begins.
TEST_F(IntegrationSynthJack, IntegrationSynthJackNotesSoundOnePeriodAfterTheirSend) {
    Capture capture;
    ASSERT_TRUE(capture.Open());
    ASSERT_TRUE(capture.Connect("Sorvane synth:left"));
    const jack_nframes_t period = jack_get_buffer_size(capture.client());
    const double rate = jack_get_sample_rate(capture.client());
    // The piano without reverb and chorus: silent at once after All Sound Off.
    ASSERT_EQ(Send({0xC0, 0}), MIDIOUT_OK);
    ASSERT_EQ(Send({0xB0, 91, 0}), MIDIOUT_OK);
    ASSERT_EQ(Send({0xB0, 93, 0}), MIDIOUT_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const double attack = attackSeconds_ * rate; // frames at the server's rate
    constexpr int kNotes = 16;
    std::vector<long> delays;
    std::string table;
    unsigned seed = 12345;
    int skipped = 0;
    while (static_cast<int>(delays.size()) < kNotes) {
        // A moment of its own within the period: 0 to 7 ms after the reverb of the last note
        // has nearly died away (the piano's samples bring their own reverb, which All Sound Off
        // leaves ringing).
        seed = seed * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds(250000 + (seed >> 8) % 7000));
        const jack_nframes_t sent = capture.Now();
        ASSERT_EQ(Send({0x90, 60, 127}), MIDIOUT_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_EQ(Send({0x80, 60, 0}), MIDIOUT_OK);
        ASSERT_EQ(Send({0xB0, 120, 0}), MIDIOUT_OK);
        const jack_nframes_t onset = capture.Onset(sent, kThreshold);
        // A cycle the server skipped around the note leaves nothing to measure: once more.
        if (capture.GapWithin(sent - 2 * period,
                              sent + 60 * static_cast<jack_nframes_t>(rate) / 1000)) {
            ASSERT_LT(++skipped, kNotes) << "the server skipped cycles around most notes";
            continue;
        }
        ASSERT_NE(onset, 0u) << "note " << delays.size() << " made no sound";
        const long delay = static_cast<int32_t>(onset - sent);
        delays.push_back(delay);
        table += " " + std::to_string(delay);
    }
    const auto [low, high] = std::minmax_element(delays.begin(), delays.end());
    double mean = 0;
    for (long d : delays)
        mean += static_cast<double>(d) / kNotes;
    std::printf("send to sound in frames (period %u at %.0f Hz):%s\n", period, rate, table.c_str());
    EXPECT_LE(*high - *low, 64 + 32) << "spread of send to sound, frames:" << table;
    // A note starts at the first 64-frame block of FluidSynth at or after its frame.
    EXPECT_GE(*low, period + attack - 8)
        << "sooner than one period, frames:" << table << "; the attack takes " << attack;
    EXPECT_LE(*high, period + attack + 64 + 8)
        << "later than one period and a block, frames:" << table << "; the attack takes " << attack;
    std::printf("mean %.1f frames, attack %.1f\n", mean, attack);
}

} // namespace
