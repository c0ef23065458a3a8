// The built-in synthesizer rendering offline (no audio device): notes sound at their pitch, the
// notes of an MPE zone bend and swell each on its own member channel and follow the manager's
// resets, the GM, GS, XG and GM2 resets are acted on, every module kind's reset set opens the port,
// All Sound Off silences at once, FluidSynth's log shows only with --verbose, and the listed
// synthesizer either opens an audio output or says why not on the trace channel
// (MIDIOUT_NODRIVER on a machine without any).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi/midi_port.h"
#include "platform/midi.h"
#include "platform/midi/fluidsynth/synth_device.h"
#include "platform/midi_backend.h"
#include "platform/test_hooks.h"
#include "platform/trace.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

class IntegrationSynth : public ::testing::Test {
  protected:
    void SetUp() override {
        char path[256];
        ASSERT_EQ(SynthFindSoundFont(path, sizeof path), 0)
            << "no General MIDI soundfont: install timgm6mb-soundfont";
        ASSERT_EQ(SynthDeviceOpen(0, &synth_), MIDIOUT_OK);
        rate_ = SynthDeviceSampleRate(synth_);
        ASSERT_GT(rate_, 8000.0);
    }
    void TearDown() override { SynthDeviceClose(synth_); }

    int Send(const Bytes& bytes, int* handled = nullptr) {
        return SynthDeviceSend(synth_, bytes.data(), bytes.size(), handled);
    }
    // Renders seconds of sound and returns the left channel.
    std::vector<float> Render(double seconds) {
        const int frames = static_cast<int>(seconds * rate_);
        std::vector<float> left(frames), right(frames);
        EXPECT_EQ(SynthDeviceRender(synth_, left.data(), right.data(), frames), 0);
        return left;
    }

    // Renders seconds of sound into both channels.
    void RenderStereo(double seconds, std::vector<float>* left, std::vector<float>* right) {
        const int frames = static_cast<int>(seconds * rate_);
        left->assign(frames, 0.0f);
        right->assign(frames, 0.0f);
        EXPECT_EQ(SynthDeviceRender(synth_, left->data(), right->data(), frames), 0);
    }

    SynthDevice* synth_ = nullptr;
    double rate_ = 0;
};

double Rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / x.size());
}

// Fundamental frequency by normalised autocorrelation: the shortest lag whose correlation is a
// local peak within 10% of the best one, refined by a parabola through its neighbours. The
// strongest spectral peak would often be the second harmonic; a period is not.
double PitchHz(const std::vector<float>& x, double rate, double lowHz, double highHz) {
    const int minLag = static_cast<int>(rate / highHz);
    const int maxLag = static_cast<int>(rate / lowHz) + 2;
    const int n = static_cast<int>(x.size()) - maxLag - 1;
    if (n <= 0) return 0;
    std::vector<double> r(maxLag + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i < n; ++i) {
            xy += static_cast<double>(x[i]) * x[i + lag];
            xx += static_cast<double>(x[i]) * x[i];
            yy += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    }
    double best = 0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max(best, r[lag]);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (r[lag] < 0.9 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
        const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
        const double denom = a - 2 * b + c;
        const double shift = denom != 0 ? 0.5 * (a - c) / denom : 0;
        return rate / (lag + shift);
    }
    return 0;
}

struct PitchCase {
    const char* name;
    uint8_t program;
    uint8_t note;
    double hz;
};

const PitchCase kPitchCases[] = {
    {"piano C4", 0, 60, 261.626},
    {"piano A4", 0, 69, 440.0},
    {"organ C4", 19, 60, 261.626},
    {"flute C5", 73, 72, 523.251},
};

TEST_F(IntegrationSynth, IntegrationSynthNotesSoundAtTheirPitch) {
    for (const PitchCase& c : kPitchCases) {
        ASSERT_EQ(Send({0xC0, c.program}), MIDIOUT_OK) << c.name;
        ASSERT_EQ(Send({0x90, c.note, 100}), MIDIOUT_OK) << c.name;
        Render(0.1); // past the attack
        std::vector<float> sound = Render(0.4);
        ASSERT_EQ(Send({0x80, c.note, 0}), MIDIOUT_OK) << c.name;
        ASSERT_EQ(Send({0xB0, 120, 0}), MIDIOUT_OK) << c.name;
        Render(0.05);

        EXPECT_GT(Rms(sound), 1e-3) << c.name << ": no sound";
        const double hz = PitchHz(sound, rate_, 60.0, 1500.0);
        ASSERT_GT(hz, 0.0) << c.name << ": no period found";
        const double cents = 1200.0 * std::log2(hz / c.hz);
        EXPECT_LT(std::fabs(cents), 50.0) << c.name << ": " << hz << " Hz, " << cents << " cents";
    }
}

// ---- Level ----

// Peak and RMS of both channels, in dBFS (full scale 1.0).
struct Level {
    double peakDb, rmsDb;
};

Level LevelOf(const std::vector<float>& left, const std::vector<float>& right) {
    double peak = 0, sum = 0;
    for (const std::vector<float>* side : {&left, &right}) {
        for (float v : *side) {
            peak = std::max(peak, std::fabs(static_cast<double>(v)));
            sum += static_cast<double>(v) * v;
        }
    }
    const double rms = std::sqrt(sum / static_cast<double>(left.size() + right.size()));
    auto db = [](double x) { return x > 0 ? 20.0 * std::log10(x) : -999.0; };
    return {db(peak), db(rms)};
}

// A note at full velocity on the default program (the piano a new device plays before any
// program change) peaks about 6 dB below full scale, loud enough beside other desktop sound, and
// ten such notes at once stay below full scale: the sound server would clip them.
TEST_F(IntegrationSynth, IntegrationSynthLevelIsLoudWithoutClipping) {
    const struct {
        const char* name;
        Bytes notes;  // note numbers, each played at velocity 127 on channel 1
        double minDb; // peak bounds, dBFS
        double maxDb;
    } cases[] = {
        {"one note (C4)", {60}, -9.0, -3.0},
        {"one low note (C2)", {36}, -12.0, -1.0},
        {"ten-note chord (C2 to E6)", {36, 43, 48, 52, 55, 60, 64, 67, 72, 88}, -12.0, -0.1},
    };
    for (const auto& c : cases) {
        for (uint8_t note : c.notes)
            ASSERT_EQ(Send({0x90, note, 127}), MIDIOUT_OK) << c.name;
        std::vector<float> left, right;
        RenderStereo(1.5, &left, &right);
        for (uint8_t note : c.notes)
            ASSERT_EQ(Send({0x80, note, 0}), MIDIOUT_OK) << c.name;
        ASSERT_EQ(Send({0xB0, 120, 0}), MIDIOUT_OK) << c.name;
        Render(2.5); // the reverb's tail dies away before the next case
        const Level level = LevelOf(left, right);
        EXPECT_GE(level.peakDb, c.minDb)
            << c.name << ": peak " << level.peakDb << " dBFS, RMS " << level.rmsDb << " dBFS";
        EXPECT_LE(level.peakDb, c.maxDb)
            << c.name << ": peak " << level.peakDb << " dBFS, RMS " << level.rmsDb << " dBFS";
        std::printf("%s: peak %.1f dBFS, RMS %.1f dBFS\n", c.name, level.peakDb, level.rmsDb);
    }
}

// ---- Polyphonic expression (MPE) ----

// The lower zone's configuration message on the manager (channel 1): RPN 6 with count members,
// then the data entry reset.
Bytes ZoneMessage(uint8_t count) {
    return {0xB0,  0x64, 0x06, 0xB0, 0x65, 0x00, 0xB0, 0x06,
            count, 0xB0, 0x64, 0x7F, 0xB0, 0x65, 0x7F};
}
// RPN 0 (pitch bend range, semitones) on a channel (index 0..15).
Bytes BendRange(uint8_t channel, uint8_t semitones) {
    const uint8_t cc = static_cast<uint8_t>(0xB0 | channel);
    return {cc, 0x64, 0x00, cc, 0x65, 0x00, cc, 0x06, semitones, cc, 0x64, 0x7F, cc, 0x65, 0x7F};
}
// A pitch bend of semitones on a channel whose range is range semitones.
Bytes Bend(uint8_t channel, double semitones, double range) {
    const int value = 8192 + static_cast<int>(std::lround(8192.0 * semitones / range));
    return {static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(value & 0x7F),
            static_cast<uint8_t>(value >> 7)};
}

double Cents(double hz, double expected) {
    return hz > 0 ? 1200.0 * std::log2(hz / expected) : 99999.0;
}

class IntegrationSynthMpe : public IntegrationSynth {
  protected:
    // Sends a run of short messages given back to back (each 2 or 3 bytes by its status).
    void SendAll(const Bytes& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            const uint8_t kind = bytes[at] & 0xF0;
            const size_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
            ASSERT_LE(at + length, bytes.size());
            ASSERT_EQ(Send(Bytes(bytes.begin() + at, bytes.begin() + at + length)), MIDIOUT_OK);
            at += length;
        }
    }
    // An ocarina (nearly a sine, one mono sample, and it holds its level) on the channel of
    // index channel, panned hard to one side without reverb and chorus, so each side of the
    // output carries one member's note. The organ's stereo samples would mix both notes, and
    // its vibrato, which channel pressure deepens, hides its period.
    void Ocarina(uint8_t channel, bool left) {
        const uint8_t cc = static_cast<uint8_t>(0xB0 | channel);
        SendAll({static_cast<uint8_t>(0xC0 | channel), 79, cc, 10,
                 static_cast<uint8_t>(left ? 0 : 127), cc, 91, 0, cc, 93, 0});
    }
    // The pitch of each side after the attack: left then right.
    std::pair<double, double> Pitches() {
        std::vector<float> left, right;
        RenderStereo(0.15, &left, &right);
        RenderStereo(0.4, &left, &right);
        return {PitchHz(left, rate_, 100.0, 1500.0), PitchHz(right, rate_, 100.0, 1500.0)};
    }
    std::pair<double, double> Levels(double seconds) {
        std::vector<float> left, right;
        RenderStereo(seconds, &left, &right);
        return {Rms(left), Rms(right)};
    }
};

// Two notes held at once on two member channels with the zone's bend range of 48 semitones: a
// bend of one moves that note alone, to the pitch the range gives it.
TEST_F(IntegrationSynthMpe, IntegrationSynthMpeEachMemberBendsItsOwnNote) {
    const struct {
        const char* name;
        Bytes ranges; // sent after the configuration message
        double range; // the members' range the bend is computed for
    } cases[] = {
        {"RPN 0 of 48 on each member",
         [] {
             Bytes b = BendRange(1, 48), c = BendRange(2, 48);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(),
         48},
        {"no RPN 0: the configuration message sets 48", {}, 48},
        {"RPN 0 of 24 on one member holds for the zone", BendRange(2, 24), 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendAll(ZoneMessage(15));
        SendAll(c.ranges);
        Ocarina(1, true);
        Ocarina(2, false);
        SendAll({0xD1, 127, 0xD2, 127, 0x91, 60, 100, 0x92, 67, 100}); // C4 left, G4 right
        const auto before = Pitches();
        EXPECT_LT(std::fabs(Cents(before.first, 261.626)), 30.0) << before.first << " Hz";
        EXPECT_LT(std::fabs(Cents(before.second, 391.995)), 30.0) << before.second << " Hz";
        SendAll(Bend(1, 12.0, c.range)); // C4 up an octave
        const auto bent = Pitches();
        EXPECT_LT(std::fabs(Cents(bent.first, 523.251)), 30.0)
            << "the bent note: " << bent.first << " Hz";
        EXPECT_LT(std::fabs(Cents(bent.second, 391.995)), 30.0)
            << "the other stays: " << bent.second << " Hz";
        SendAll({0xB0, 121, 0, 0x81, 60, 0, 0x82, 67, 0, 0xB0, 120, 0});
        Render(0.3);
    }
}

// In a zone, channel pressure makes a member's note louder, and the other member's note keeps its
// level; without a zone (channel mode, and after the zone ended) pressure leaves the level alone
// and a note without pressure sounds fully.
TEST_F(IntegrationSynthMpe, IntegrationSynthMpePressureSwellsTheNoteOfItsChannelOnly) {
    SendAll(ZoneMessage(15));
    Ocarina(1, true);
    Ocarina(2, false);
    SendAll({0xD1, 20, 0xD2, 127, 0x91, 60, 100, 0x92, 67, 100});
    Render(0.15);
    const auto soft = Levels(0.3);
    SendAll({0xD1, 127});
    Render(0.05);
    const auto full = Levels(0.3);
    EXPECT_GT(full.first, 3.0 * soft.first)
        << "pressed: " << soft.first << " rises to " << full.first;
    EXPECT_NEAR(full.second, soft.second, 0.2 * soft.second) << "the other note keeps its level";
    SendAll({0x81, 60, 0, 0x82, 67, 0});
    Render(0.5);

    for (const char* mode : {"after the zone ended", "in channel mode"}) {
        SCOPED_TRACE(mode);
        if (std::string(mode) == "after the zone ended") SendAll(ZoneMessage(0));
        SendAll({0xC0, 79, 0xB0, 91, 0, 0xB0, 93, 0, 0xD0, 0, 0x90, 60, 100});
        Render(0.15);
        const double none = Rms(Render(0.3));
        SendAll({0xD0, 127});
        Render(0.05);
        const double pressed = Rms(Render(0.3));
        EXPECT_GT(none, 1e-2) << "a note without pressure sounds";
        EXPECT_NEAR(pressed, none, 0.2 * none) << "pressure leaves the level alone";
        SendAll({0x80, 60, 0});
        Render(0.5);
        SynthDeviceClose(synth_);
        ASSERT_EQ(SynthDeviceOpen(0, &synth_), MIDIOUT_OK); // a new device for channel mode
    }
}

// The manager's All Notes Off and All Sound Off end the members' notes, and its Reset All
// Controllers brings their bends back; a member's own reset stays its own. Each member keeps the
// zone's bend range through a reset.
TEST_F(IntegrationSynthMpe, IntegrationSynthMpeMembersFollowTheManagersResets) {
    const struct {
        const char* name;
        Bytes reset;
        bool silent; // the notes end
        bool unbent; // the bent note is back at its pitch
    } cases[] = {
        {"All Notes Off on the manager", {0xB0, 123, 0}, true, false},
        {"All Sound Off on the manager", {0xB0, 120, 0}, true, false},
        {"Reset All Controllers on the manager", {0xB0, 121, 0}, false, true},
        {"Reset All Controllers on another member", {0xB2, 121, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendAll(ZoneMessage(15));
        Ocarina(1, true);
        Ocarina(2, false);
        SendAll({0xD1, 127, 0xD2, 127, 0x91, 60, 100, 0x92, 67, 100});
        SendAll(Bend(1, 12.0, 48.0));
        Render(0.15);
        const auto playing = Levels(0.2);
        ASSERT_GT(playing.first, 1e-3);
        SendAll(c.reset);
        Render(c.silent ? 0.6 : 0.05); // All Notes Off lets the release pass
        if (c.silent) {
            const auto after = Levels(0.2);
            EXPECT_LT(after.first, playing.first / 20) << "the bent member's note ended";
            EXPECT_LT(after.second, playing.second / 20) << "the other member's note ended";
        } else {
            // A reset leaves no pressure, and a note in a zone without pressure is silent: the
            // player presses again.
            SendAll({0xD1, 127, 0xD2, 127});
            const auto pitch = Pitches();
            EXPECT_LT(std::fabs(Cents(pitch.first, c.unbent ? 261.626 : 523.251)), 30.0)
                << pitch.first << " Hz";
            SendAll(Bend(1, 7.0, 48.0)); // up a fifth, G4, in the range that held
            const auto again = Pitches();
            EXPECT_LT(std::fabs(Cents(again.first, 391.995)), 30.0)
                << "bent again: " << again.first << " Hz";
        }
        SendAll({0x81, 60, 0, 0x82, 67, 0, 0xB1, 120, 0, 0xB2, 120, 0, 0xB1, 121, 0});
        Render(0.3);
    }
}

struct SysExCase {
    const char* name;
    Bytes message;
    int handled;
};

const SysExCase kSysExCases[] = {
    {"GM System On", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 1},
    {"GS reset", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 1},
    {"XG System On", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 1},
    {"GM2 System On", {0xF0, 0x7E, 0x7F, 0x09, 0x03, 0xF7}, 1},
    // Addressed to another device id: a module answering to 0x10 ignores it.
    {"GS reset for device 0x11",
     {0xF0, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
     0},
    {"non-commercial message", {0xF0, 0x7D, 0x01, 0x02, 0xF7}, 0},
};

TEST_F(IntegrationSynth, IntegrationSynthResetsAreHandled) {
    for (const SysExCase& c : kSysExCases) {
        int handled = -1;
        EXPECT_EQ(Send(c.message, &handled), MIDIOUT_OK) << c.name;
        EXPECT_EQ(handled, c.handled) << c.name;
    }
    int handled = -1;
    EXPECT_EQ(Send({0xF0, 0x7E, 0x7F, 0x09, 0x01}, &handled), MIDIOUT_INVALPARAM) << "no F7";
}

TEST_F(IntegrationSynth, IntegrationSynthSilencingStopsEveryNote) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
        if (ch != 9) { // channel 10 keeps its drum kit
            ASSERT_EQ(Send({static_cast<uint8_t>(0xC0 | ch), 19}), MIDIOUT_OK); // organ: no decay
        }
        ASSERT_EQ(Send({static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(48 + ch), 100}),
                  MIDIOUT_OK);
    }
    Render(0.1);
    const double playing = Rms(Render(0.2));
    ASSERT_GT(playing, 1e-3) << "the notes made no sound";
    // What the device list sends when it closes a port.
    for (uint8_t ch = 0; ch < 16; ++ch) {
        ASSERT_EQ(Send({static_cast<uint8_t>(0xB0 | ch), 123, 0}), MIDIOUT_OK);
        ASSERT_EQ(Send({static_cast<uint8_t>(0xB0 | ch), 120, 0}), MIDIOUT_OK);
    }
    // Only the reverb's tail may follow, well below the notes, and it dies away.
    const double tail = Rms(Render(0.1));
    EXPECT_LT(tail, playing / 4) << "sound went on after All Sound Off";
    Render(2.0);
    const double later = Rms(Render(0.1));
    EXPECT_LT(later, 1e-4) << "sound went on after All Sound Off";
}

// The built-in synthesizer offline, entered in the device list as an added device, so that the
// program's own port layer opens it, resets it and sends to it. It notes, per System Exclusive
// message, whether the synthesizer acted on it.
struct OfflineSynth {
    SynthDevice* open = nullptr;
    std::string acted; // '1' or '0' per System Exclusive message, in order
};

int OfflineOpen(void* context, const char*, void** handle) {
    auto* offline = static_cast<OfflineSynth*>(context);
    SynthDevice* synth = nullptr;
    const int result = SynthDeviceOpen(0, &synth);
    if (result != MIDIOUT_OK) return result;
    offline->open = synth;
    *handle = offline;
    return MIDIOUT_OK;
}
int OfflineSend(void* handle, const uint8_t* bytes, size_t length) {
    auto* offline = static_cast<OfflineSynth*>(handle);
    int handled = -1;
    const int result = SynthDeviceSend(offline->open, bytes, length, &handled);
    if (length > 0 && bytes[0] == 0xF0) offline->acted += handled == 1 ? '1' : '0';
    return result;
}
int OfflineClose(void* handle) {
    auto* offline = static_cast<OfflineSynth*>(handle);
    SynthDeviceClose(offline->open);
    offline->open = nullptr;
    return MIDIOUT_OK;
}

class IntegrationSynthPort : public ::testing::Test {
  protected:
    void SetUp() override {
        MidiOutSetSystemDevicesEnabled(0);
        index_ = MidiOutAddDevice(&driver_);
        ASSERT_EQ(index_, 0);
        SynthDeviceForgetRefusals();
    }
    void TearDown() override {
        MidiOutRemoveAddedDevices();
        MidiOutSetSystemDevicesEnabled(1);
        TraceSetVerbose(0);
    }
    // Opens the port as play mode does, with the module kind source and its reset. Returns the
    // first failure, or 0 with the port open.
    int OpenAndReset(uint32_t source, MidiPort* port) {
        int result = MidiOpen(port, index_);
        if (result != 0) return result;
        result = MidiSelectSource(*port, source);
        if (result != 0) return result;
        return MidiResetModule(*port);
    }

    OfflineSynth offline_;
    MidiOutDriver driver_{"Offline synthesizer", &offline_, OfflineOpen, OfflineSend, OfflineClose};
    int index_ = -1;
};

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

const char kRefusal[] = "synthesizer: ignored a System Exclusive message it does not support";

struct ResetCase {
    const char* name;
    uint32_t source;
    const char* acted;   // per reset message, whether the synthesizer acted on it
    const char* refused; // the message the trace names, or null for none
};

// Unknown sends seven messages; FluidSynth acts on the GM, GS and XG resets and ignores the
// Roland mode messages (it miscounts the checksum of the second) and the two Yamaha model 49
// messages.
const ResetCase kResetCases[] = {
    {"GM", SRC_GM, "1", nullptr},
    {"GS", SRC_GS, "1", nullptr},
    {"XG", SRC_XG, "1", nullptr},
    {"GM2", SRC_GM2, "1", nullptr},
    {"Unknown", SRC_UNKNOWN, "1100100", "(F0 41 10 42 12 00 00 7F 00 01 F7)"},
};

// Every module kind's reset leaves the port open and playing; a message the synthesizer ignores
// is told once a run, however often the port is opened.
TEST_F(IntegrationSynthPort, IntegrationSynthEveryKindsResetOpensThePort) {
    for (const ResetCase& c : kResetCases) {
        SynthDeviceForgetRefusals();
        TraceCapture trace;
        for (int opening = 1; opening <= 2; ++opening) {
            offline_.acted.clear();
            MidiPort port = nullptr;
            ASSERT_EQ(OpenAndReset(c.source, &port), 0) << c.name << ", opening " << opening;
            EXPECT_EQ(offline_.acted, c.acted) << c.name;

            if (opening == 1) {
                // The reset leaves a module that plays: A4 sounds at 440 Hz.
                const double rate = SynthDeviceSampleRate(offline_.open);
                ASSERT_EQ(MidiOutShort(port, 0x0000C0), MIDIOUT_OK);
                ASSERT_EQ(MidiOutShort(port, 0x644590), MIDIOUT_OK);
                std::vector<float> left(static_cast<size_t>(0.3 * rate)), right(left.size());
                ASSERT_EQ(SynthDeviceRender(offline_.open, left.data(), right.data(),
                                            static_cast<int>(left.size())),
                          0);
                std::vector<float> held(left.begin() + left.size() / 3, left.end()); // no attack
                const double hz = PitchHz(held, rate, 200.0, 1000.0);
                EXPECT_LT(std::fabs(1200.0 * std::log2(hz / 440.0)), 50.0)
                    << c.name << ": " << hz << " Hz after the reset";
            }
            EXPECT_EQ(MidiClose(port), MIDIOUT_OK) << c.name;
        }
        if (c.refused) {
            EXPECT_EQ(CountOf(trace.text(), kRefusal), 1u) << c.name << ": " << trace.text();
            EXPECT_NE(trace.text().find(c.refused), std::string::npos) << trace.text();
        } else {
            EXPECT_EQ(trace.text(), "") << c.name;
        }
    }
}

// Points every audio output at nothing: a PulseAudio server, a PipeWire daemon and a JACK
// server nobody runs, and an ALSA configuration without devices. The variables are put back
// when it goes, except JACK_NO_START_SERVER, which the program sets for itself anyway: without
// it libjack would try to start the missing server.
class NoAudioOutput {
  public:
    NoAudioOutput() {
        setenv("JACK_NO_START_SERVER", "1", 1);
        WriteFileText(alsa_.file("asound.conf"), "");
        Set("PULSE_SERVER", "unix:" + alsa_.file("no-pulse-server"));
        Set("PIPEWIRE_REMOTE", "sorvane-test-no-pipewire");
        Set("JACK_DEFAULT_SERVER", "sorvane-test-no-jack");
        Set("ALSA_CONFIG_PATH", alsa_.file("asound.conf"));
    }
    ~NoAudioOutput() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

  private:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    TempDir alsa_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const char kNoAudio[] = "synthesizer: no audio output could be opened";

// With no audio output at all, opening fails with MIDIOUT_NODRIVER and a line that says so, both
// for the synthesizer itself and for its entry in the device list.
TEST(IntegrationSynthNoAudio, IntegrationSynthNoAudioOutputIsNoDriver) {
    NoAudioOutput none;
    {
        TraceCapture trace;
        SynthDevice* synth = reinterpret_cast<SynthDevice*>(&trace); // must come back null
        EXPECT_EQ(SynthDeviceOpen(1, &synth), MIDIOUT_NODRIVER);
        EXPECT_EQ(synth, nullptr);
        EXPECT_EQ(CountOf(trace.text(), kNoAudio), 1u) << trace.text();
        // Least latency first: a JACK server, then PulseAudio (PipeWire's too), then ALSA; and
        // what to start.
        EXPECT_NE(trace.text().find("(tried JACK, PulseAudio and ALSA); start a JACK server or a "
                                    "PulseAudio server"),
                  std::string::npos)
            << trace.text();
    }
    ASSERT_GE(MidiOutCount(), 1);
    char name[MIDIOUT_NAME_MAX + 1];
    ASSERT_EQ(MidiOutName(0, name, sizeof name), 0);
    ASSERT_STREQ(name, "FluidSynth GM Synthesizer");
    MidiOut port = nullptr;
    EXPECT_EQ(MidiOutOpen(0, &port), MIDIOUT_NODRIVER);
    EXPECT_EQ(port, nullptr);
}

// The libraries' chatter while the synthesizer tries the audio outputs, and FluidSynth's
// warning about the Roland message whose checksum it miscounts, are shown only with --verbose;
// the device's own lines are shown either way, and nothing bypasses the trace channel.
TEST(IntegrationSynthLog, IntegrationSynthLogIsShownOnlyWhenVerbose) {
    struct Case {
        const char* name;
        int verbose;
        std::vector<const char*> shown; // prefixes of the libraries' lines expected
    } cases[] = {
        {"a normal run", 0, {}},
        {"--verbose", 1, {"fluidsynth: ", "jack: ", "alsa: "}},
    };
    for (const Case& c : cases) {
        TraceSetVerbose(c.verbose);
        SynthDeviceForgetRefusals();
        TraceCapture trace;
        StderrCapture terminal;
        {
            NoAudioOutput none;
            SynthDevice* synth = nullptr;
            EXPECT_EQ(SynthDeviceOpen(1, &synth), MIDIOUT_NODRIVER) << c.name;
        }
        SynthDevice* synth = nullptr;
        ASSERT_EQ(SynthDeviceOpen(0, &synth), MIDIOUT_OK) << c.name;
        const Bytes roland = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x01, 0x00, 0xF7};
        EXPECT_EQ(SynthDeviceSend(synth, roland.data(), roland.size(), nullptr), MIDIOUT_OK);
        SynthDeviceClose(synth);
        TraceSetVerbose(0);
        const std::string bypassed = terminal.Stop();

        const std::string& text = trace.text();
        EXPECT_EQ(bypassed, "") << c.name << ": written past the trace channel";
        EXPECT_EQ(CountOf(text, kNoAudio), 1u) << c.name << ": " << text;
        EXPECT_EQ(CountOf(text, kRefusal), 1u) << c.name << ": " << text;
        for (const char* prefix : c.shown)
            EXPECT_NE(text.find(std::string("\n") + prefix), std::string::npos)
                << c.name << ": no " << prefix << "line in " << text;
        if (c.verbose)
            EXPECT_NE(text.find("checksum"), std::string::npos) << c.name << ": " << text;
        else
            EXPECT_EQ(CountOf(text, "\n"), 2u) << c.name << ": only the device's lines: " << text;
    }
}

// On a machine with a sound server the listed synthesizer opens; on one without (CI) opening
// fails with MIDIOUT_NODRIVER and a line that tells why, and never hangs.
TEST(IntegrationSynthListed, IntegrationSynthListedOpensOrTellsWhy) {
    char path[256];
    ASSERT_EQ(SynthFindSoundFont(path, sizeof path), 0);
    ASSERT_GE(MidiOutCount(), 1);
    char name[MIDIOUT_NAME_MAX + 1];
    ASSERT_EQ(MidiOutName(0, name, sizeof name), 0);
    ASSERT_STREQ(name, "FluidSynth GM Synthesizer");

    MidiOut port = nullptr;
    int result;
    std::string trace;
    {
        TraceCapture capture;
        result = MidiOutOpen(0, &port);
        trace = capture.text();
    }
    if (result == MIDIOUT_OK) {
        EXPECT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
        EXPECT_EQ(MidiOutClose(port), MIDIOUT_OK);
    } else {
        EXPECT_EQ(result, MIDIOUT_NODRIVER);
        EXPECT_EQ(port, nullptr);
        EXPECT_NE(trace.find(kNoAudio), std::string::npos) << "trace: " << trace;
        EXPECT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_INVALHANDLE);
    }
}

} // namespace
