// The built-in synthesizer on FluidSynth (see synth_device.h).
#include "platform/midi/fluidsynth/synth_device.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/midi.h"
#include "platform/midi/alsa/alsa_ports.h"
#include "platform/midi/fluidsynth/synth_jack.h"
#include "platform/midi/jack/jack_library.h"
#include "platform/midi/stamped_ring.h"
#include "platform/midi_backend.h"
#include "platform/trace.h"

namespace {

// FluidSynth's objects, each freed by its own delete_fluid_* call, so that a device half made
// when one step fails frees exactly what was made.
struct FluidSettingsDeleter {
    void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct FluidSynthDeleter {
    void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};
struct FluidAudioDriverDeleter {
    void operator()(fluid_audio_driver_t* driver) const { delete_fluid_audio_driver(driver); }
};
typedef std::unique_ptr<fluid_settings_t, FluidSettingsDeleter> FluidSettings;
typedef std::unique_ptr<fluid_synth_t, FluidSynthDeleter> FluidSynth;
struct SynthJackDeleter {
    void operator()(SynthJack* jack) const { SynthJackClose(jack); }
};
typedef std::unique_ptr<fluid_audio_driver_t, FluidAudioDriverDeleter> FluidAudioDriver;
typedef std::unique_ptr<SynthJack, SynthJackDeleter> SynthJackOutput;

} // namespace

// The lower zone of polyphonic expression (MPE), which FluidSynth 2.3 does not know: manager
// channel 1 (index 0) and members from channel 2 up, as the configuration message on the manager
// (RPN 6) sets them. Kept from the messages the device is sent, on the sending thread only.
struct MpeZone {
    int members = 0;         // member channels of the lower zone; 0: no zone, channel mode
    uint8_t rpnMsb[16] = {}; // each channel's registered parameter (CC 101, CC 100); 127: none
    uint8_t rpnLsb[16] = {};
    MpeZone() {
        for (int c = 0; c < 16; ++c)
            rpnMsb[c] = rpnLsb[c] = 127;
    }
};

// A peak limiter on the output: the gain makes one loud note peak near -6 dBFS, and a chord of
// many would pass full scale, which the sound server clips harshly. The envelope follows a peak
// at once and falls back with a time constant of 80 ms, so the gain comes back smoothly; the
// output never exceeds the ceiling. Runs on the thread that renders.
struct Limiter {
    float envelope = 0.0f;
    float release = 0.0f; // envelope factor per frame
};

// Bytes of messages queued for the JACK cycle: far more than a period takes (the silencing of
// every channel on close is 96 bytes of messages).
constexpr size_t kQueueBytes = 1 << 15;

// Messages from the sending thread to the JACK cycle, which plays each at its own frame. One
// writer, the user-interface thread, on which every MIDI operation of the program runs, and one
// reader, the process cycle.
struct SynthQueue {
    StampedRing<kQueueBytes> ring;
    uint8_t message[kQueueBytes]; // the cycle's copy of the message it plays, contiguous
};

// What the JACK cycle found worth a trace line, told by the sending thread on its next send: the
// cycle itself writes nothing.
struct DeferredTrace {
    std::atomic<bool> refused{false}; // a System Exclusive message was ignored
    uint8_t refusedBytes[16] = {};
    size_t refusedLength = 0;
    std::atomic<bool> pressureFailed{false};
};

// Members go in the reverse of their order here: the audio outputs first, so they stop calling
// into the synthesizer before that is freed, then the synthesizer, then the settings it reads.
struct SynthDevice {
    FluidSettings settings;
    FluidSynth synth;
    FluidAudioDriver audio;
    double sampleRate = 44100.0;
    MpeZone zone;
    Limiter limiter;
    const char* output = ""; // "jack", "pulseaudio", "alsa"; "" offline
    std::unique_ptr<SynthQueue> queue;
    bool stalled = false; // a send waited in vain for room; the sending thread's own
    DeferredTrace deferred;
    std::mutex lostMutex; // guards the three below: the server's thread tells of the loss
    bool lost = false;
    MidiOutLostHandler lostHandler = nullptr;
    void* lostContext = nullptr;
    SynthJackOutput jack;
};

namespace {

// Debian's General MIDI soundfonts, the small one the setup installs first.
const char* const kSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf3/FluidR3_GM.sf3", "/usr/share/sounds/sf3/MuseScore_General.sf3",
};

// The synthesizer's client name in a patchbay, on JACK and on PulseAudio (PipeWire's too).
const char kClientName[] = "Sorvane synth";

// Audio outputs after the synthesizer's own JACK client, least latency first: PulseAudio (also
// PipeWire's, through pipewire-pulse), then ALSA; FluidSynth's name and the name told to the user.
// Those FluidSynth was built without are skipped.
const struct {
    const char* driver;
    const char* shown;
} kAudioDrivers[] = {{"pulseaudio", "PulseAudio"}, {"alsa", "ALSA"}};

// The synthesizer's gain: a note at velocity 127 of the default program (the piano) peaks at
// about -6 dBFS (measured: -27.6 dBFS at FluidSynth's default of 0.2). Chords are held under
// full scale by the output's limiter.
constexpr double kGain = 2.4;
// The limiter's ceiling, linear: -1 dBFS.
constexpr float kCeiling = 0.891f;
// The limiter's release time constant in seconds.
constexpr double kReleaseSeconds = 0.08;

// Device id the synthesizer answers to: the GS and XG resets are addressed to device 0x10.
constexpr int kDeviceId = 16;

// Audio period in frames and number of periods on PulseAudio and ALSA: 4 x 128 frames is about
// 12 ms at 44.1 kHz, short enough that a note follows the pen without a felt delay. On JACK the
// server's period holds.
constexpr int kPeriodSize = 128;
constexpr int kPeriods = 4;

// Every line FluidSynth logs, whatever its level, is chatter for the developer: it reports the
// audio drivers it tried and gave up on while another one worked, the messages it ignored, the
// soundfont it loaded. The device itself traces the failures a user must know of.
void LogToTrace(int, const char* message, void*) {
    char line[512];
    int n = std::snprintf(line, sizeof line, "fluidsynth: %s", message ? message : "");
    if (n < 0) return;
    size_t end = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n)
                                                          : sizeof line - 2; // cut long lines
    while (end > 0 && line[end - 1] == '\n')
        --end;
    line[end] = '\n';
    line[end + 1] = '\0';
    TraceWriteVerbose(line);
}

void InstallLogFunctions() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, LogToTrace, nullptr);
    });
}

// Set once a System Exclusive message was refused, so that a module kind whose resets the
// synthesizer partly ignores (Unknown sends the GM, GS and XG ones, seven messages) costs one
// trace line per run, not one per opening of the port.
std::atomic<bool> gRefusalTraced{false};

// Tells, once per run, that the synthesizer ignored a System Exclusive message, with its first
// bytes in hexadecimal.
void TraceRefusal(const uint8_t* bytes, size_t length) {
    if (gRefusalTraced.exchange(true)) return;
    constexpr size_t kShown = 16; // bytes shown; resets are at most 11
    char hex[kShown * 3 + 4] = "";
    size_t at = 0;
    for (size_t i = 0; i < length && i < kShown; ++i)
        at += static_cast<size_t>(
            std::snprintf(hex + at, sizeof hex - at, i == 0 ? "%02X" : " %02X", bytes[i]));
    if (length > kShown) std::snprintf(hex + at, sizeof hex - at, " ...");
    char line[160];
    std::snprintf(line, sizeof line,
                  "synthesizer: ignored a System Exclusive message it does not support (%s); "
                  "further ones are not reported\n",
                  hex);
    TraceWrite(line);
}

struct DriverSearch {
    const char* name;
    bool found;
};

void MatchDriverOption(void* data, const char*, const char* option) {
    DriverSearch* search = static_cast<DriverSearch*>(data);
    if (option && std::strcmp(option, search->name) == 0) search->found = true;
}

// True when this FluidSynth was built with the audio driver called name.
bool HasAudioDriver(fluid_settings_t* settings, const char* name) {
    DriverSearch search{name, false};
    fluid_settings_foreach_option(settings, "audio.driver", &search, MatchDriverOption);
    return search.found;
}

// Holds the output under the limiter's ceiling; the envelope is linked across both sides, so the
// stereo picture stays.
void Limit(Limiter& limiter, float* left, float* right, int frames) {
    float envelope = limiter.envelope;
    for (int i = 0; i < frames; ++i) {
        const float peak = std::max(std::fabs(left[i]), std::fabs(right[i]));
        envelope = peak > envelope ? peak : envelope * limiter.release;
        if (envelope > kCeiling) {
            const float gain = kCeiling / envelope;
            left[i] *= gain;
            right[i] *= gain;
        }
    }
    limiter.envelope = envelope;
}

// Renders frames of sound through the limiter into left and right.
int RenderLimited(SynthDevice* device, float* left, float* right, int frames) {
    if (frames <= 0) return 0;
    if (fluid_synth_write_float(device->synth.get(), frames, left, 0, 1, right, 0, 1) != FLUID_OK) {
        std::memset(left, 0, sizeof *left * static_cast<size_t>(frames)); // silence, not noise
        std::memset(right, 0, sizeof *right * static_cast<size_t>(frames));
        return -1;
    }
    Limit(device->limiter, left, right, frames);
    return 0;
}

// FluidSynth's audio drivers call this once a period for the sound (dry and effects mixed, as
// fluid_synth_write_float gives them).
int RenderForDriver(void* data, int len, int, float*[], int nout, float* out[]) {
    if (nout < 2) return FLUID_FAILED;
    return RenderLimited(static_cast<SynthDevice*>(data), out[0], out[1], len) == 0 ? FLUID_OK
                                                                                    : FLUID_FAILED;
}

} // namespace

// Looks for the first readable soundfont of kSoundFonts.
int SynthFindSoundFont(char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = '\0';
    for (const char* path : kSoundFonts) {
        std::FILE* file = std::fopen(path, "rb");
        if (!file) continue;
        std::fclose(file);
        if (std::strlen(path) + 1 > size) return -1;
        std::memcpy(buf, path, std::strlen(path) + 1);
        return 0;
    }
    return -1;
}

namespace {

void RenderCycle(void* context, uint32_t firstFrame, float* left, float* right, uint32_t frames);
void JackGone(void* context);

// Opens the first audio output that works, least latency first: the client of a running JACK
// server (jack, opened before the synthesizer so it runs at the server's rate), then PulseAudio
// and ALSA through FluidSynth's drivers. Returns 0, or -1 with the outputs tried, in order, in
// tried ("JACK, PulseAudio and ALSA").
int OpenAudio(SynthDevice* device, SynthJackOutput jack, char* tried, size_t size) {
    const char* names[4] = {"JACK"};
    int count = 1;
    if (jack) {
        device->queue.reset(new (std::nothrow) SynthQueue);
        if (device->queue && SynthJackStart(jack.get(), RenderCycle, JackGone, device) == 0) {
            device->jack = std::move(jack);
            device->output = "jack";
            return 0;
        }
        jack.reset(); // stops the cycle before the queue goes
        device->queue.reset();
    }
    fluid_settings_t* settings = device->settings.get();
    for (const auto& candidate : kAudioDrivers) {
        if (!HasAudioDriver(settings, candidate.driver)) continue;
        names[count++] = candidate.shown;
        if (fluid_settings_setstr(settings, "audio.driver", candidate.driver) != FLUID_OK) continue;
        device->audio.reset(new_fluid_audio_driver2(settings, RenderForDriver, device));
        if (device->audio) {
            device->output = candidate.driver;
            return 0;
        }
    }
    tried[0] = '\0';
    size_t at = 0;
    for (int i = 0; i < count && at < size; ++i) {
        const char* joint = i == 0 ? "" : i + 1 == count ? " and " : ", ";
        const int n = std::snprintf(tried + at, size - at, "%s%s", joint, names[i]);
        if (n < 0) break;
        at += static_cast<size_t>(n);
    }
    return -1;
}

} // namespace

// Creates settings, the JACK client (with audio), the synthesizer and the audio output, in that
// order. A step that fails returns at once: the device frees whatever it holds by then.
int SynthDeviceOpen(int audio, SynthDevice** out) {
    if (!out) return MIDIOUT_INVALPARAM;
    *out = nullptr;
    InstallLogFunctions();

    char path[256];
    if (SynthFindSoundFont(path, sizeof path) != 0) {
        TraceWrite("synthesizer: no General MIDI soundfont found in /usr/share/sounds/sf2 or "
                   "sf3; install timgm6mb-soundfont\n");
        return MIDIOUT_ERROR;
    }

    std::unique_ptr<SynthDevice> device(new (std::nothrow) SynthDevice);
    if (!device) return MIDIOUT_NOMEM;
    device->settings.reset(new_fluid_settings());
    if (!device->settings) return MIDIOUT_NOMEM;
    fluid_settings_t* settings = device->settings.get();
    fluid_settings_setint(settings, "synth.device-id", kDeviceId);
    fluid_settings_setnum(settings, "synth.gain", kGain);
    fluid_settings_setint(settings, "audio.period-size", kPeriodSize);
    fluid_settings_setint(settings, "audio.periods", kPeriods);

    SynthJackOutput jack;
    if (audio) {
        // While the outputs are tried in turn, libjack and alsa-lib tell of every one that is
        // missing by themselves; those lines go to the verbose trace, as the port listing's do.
        AlsaQuietLibrary();
        JackQuietLibrary();
        // A JACK client would otherwise start a JACK server of its own when none runs; the
        // device list asks the same of every JACK client.
        setenv("JACK_NO_START_SERVER", "1", 0);
        // FluidSynth names its PulseAudio client "FluidSynth"; libpulse lets the environment
        // override that for every client of the process, and the synthesizer is the only one.
        setenv("PULSE_PROP_OVERRIDE_application.name", kClientName, 0);
        double rate = 0;
        jack.reset(SynthJackOpen(kClientName, &rate));
        // FluidSynth renders at 8 to 96 kHz; a server at another rate would play out of tune.
        if (jack && (rate < 8000.0 || rate > 96000.0)) {
            TraceWriteVerbose("synthesizer: JACK: the server's sample rate is beyond FluidSynth's "
                              "8 to 96 kHz\n");
            jack.reset();
        }
        if (jack) fluid_settings_setnum(settings, "synth.sample-rate", rate);
    }

    device->synth.reset(new_fluid_synth(settings));
    if (!device->synth) return MIDIOUT_NOMEM;
    if (fluid_synth_sfload(device->synth.get(), path, 1) == FLUID_FAILED) {
        char line[320];
        std::snprintf(line, sizeof line, "synthesizer: cannot load soundfont %s\n", path);
        TraceWrite(line);
        return MIDIOUT_ERROR;
    }
    fluid_settings_getnum(settings, "synth.sample-rate", &device->sampleRate);
    device->limiter.release =
        static_cast<float>(std::exp(-1.0 / (kReleaseSeconds * device->sampleRate)));

    if (audio) {
        char tried[64];
        if (OpenAudio(device.get(), std::move(jack), tried, sizeof tried) != 0) {
            char line[320];
            std::snprintf(line, sizeof line,
                          "synthesizer: no audio output could be opened (tried %s); start a JACK "
                          "server or a PulseAudio server (on PipeWire: pipewire-pulse), or run "
                          "with --verbose to see why each failed\n",
                          tried);
            TraceWrite(line);
            return MIDIOUT_NODRIVER;
        }
    }
    *out = device.release();
    return MIDIOUT_OK;
}

const char* SynthDeviceOutput(const SynthDevice* device) {
    return device ? device->output : "";
}

void SynthDeviceForgetRefusals() {
    gRefusalTraced.store(false);
}

namespace {

// Pitch bend ranges, semitones, that an MPE configuration message sets, as MPE receivers must;
// RPN 0 changes them afterwards.
constexpr int kMpeMemberBend = 48;
constexpr int kMpeManagerBend = 2;

// Channel pressure as loudness: the curve and depth of FluidSynth's own expression (CC 11)
// modulator, 96 dB from no pressure to full. Added while a zone is configured and only then:
// channel mode never sends channel pressure, and its notes, at pressure 0, must keep sounding.
int SetPressureLoudness(fluid_synth_t* synth, bool on) {
    fluid_mod_t* mod = new_fluid_mod();
    if (!mod) return -1;
    fluid_mod_set_source1(mod, FLUID_MOD_CHANNELPRESSURE,
                          FLUID_MOD_GC | FLUID_MOD_CONCAVE | FLUID_MOD_UNIPOLAR |
                              FLUID_MOD_NEGATIVE);
    fluid_mod_set_source2(mod, FLUID_MOD_NONE, 0);
    fluid_mod_set_dest(mod, GEN_ATTENUATION);
    fluid_mod_set_amount(mod, 960.0);
    const int result = on ? fluid_synth_add_default_mod(synth, mod, FLUID_SYNTH_OVERWRITE)
                          : fluid_synth_remove_default_mod(synth, mod);
    delete_fluid_mod(mod);
    return result == FLUID_OK ? 0 : -1;
}

// The configuration message on the manager: a zone of count members (0 ends it). The members'
// bend range becomes 48 semitones and the manager's 2; notes started from now on swell with
// channel pressure while a zone is configured.
void ConfigureZone(SynthDevice* device, int count) {
    fluid_synth_t* synth = device->synth.get();
    const bool had = device->zone.members > 0;
    device->zone.members = count > 15 ? 15 : count;
    if (device->zone.members > 0) {
        fluid_synth_pitch_wheel_sens(synth, 0, kMpeManagerBend);
        for (int c = 1; c <= device->zone.members; ++c)
            fluid_synth_pitch_wheel_sens(synth, c, kMpeMemberBend);
    }
    const bool has = device->zone.members > 0;
    if (had != has && SetPressureLoudness(synth, has) != 0) device->deferred.pressureFailed = true;
}

// What MPE asks of a control change beyond FluidSynth's own handling, which has run: the
// configuration message, one bend range for every member, and the manager's resets (All Sound
// Off, Reset All Controllers, All Notes Off) reaching every member.
void MpeControl(SynthDevice* device, int channel, int control, int value) {
    MpeZone& zone = device->zone;
    if (control == 121) zone.rpnMsb[channel] = zone.rpnLsb[channel] = 127;
    if (control == 101 || control == 100) {
        (control == 101 ? zone.rpnMsb : zone.rpnLsb)[channel] = static_cast<uint8_t>(value);
        return;
    }
    const bool member = zone.members > 0 && channel >= 1 && channel <= zone.members;
    if (control == 6 && zone.rpnMsb[channel] == 0) {
        if (channel == 0 && zone.rpnLsb[channel] == 6) ConfigureZone(device, value);
        // A member's range is the zone's: the last one set on any member holds for all.
        if (member && zone.rpnLsb[channel] == 0) {
            for (int c = 1; c <= zone.members; ++c)
                fluid_synth_pitch_wheel_sens(device->synth.get(), c, value);
        }
        return;
    }
    if (channel != 0 || zone.members == 0) return;
    if (control == 120 || control == 121 || control == 123) {
        for (int c = 1; c <= zone.members; ++c) {
            fluid_synth_cc(device->synth.get(), c, control, value);
            if (control == 121) zone.rpnMsb[c] = zone.rpnLsb[c] = 127;
        }
    }
}

// Notes a System Exclusive message the synthesizer ignored, for the sending thread to tell.
void DeferRefusal(SynthDevice* device, const uint8_t* bytes, size_t length) {
    DeferredTrace& deferred = device->deferred;
    if (deferred.refused.load(std::memory_order_acquire)) return; // the first is still untold
    deferred.refusedLength = std::min(length, sizeof deferred.refusedBytes);
    std::memcpy(deferred.refusedBytes, bytes, deferred.refusedLength);
    deferred.refused.store(true, std::memory_order_release);
}

// Tells on the sending thread what the JACK cycle noted.
void TellDeferred(SynthDevice* device) {
    DeferredTrace& deferred = device->deferred;
    if (deferred.refused.load(std::memory_order_acquire)) {
        TraceRefusal(deferred.refusedBytes, deferred.refusedLength);
        deferred.refused.store(false, std::memory_order_release);
    }
    if (deferred.pressureFailed.exchange(false))
        TraceWrite("synthesizer: cannot make channel pressure change the loudness of MPE notes\n");
}

// True when bytes are one message the synthesizer can be sent.
bool WellFormed(const uint8_t* bytes, size_t length) {
    if (!bytes || length == 0) return false;
    if (bytes[0] == 0xF0) return length >= 2 && bytes[length - 1] == 0xF7;
    return bytes[0] >= 0x80;
}

// Maps one well-formed message onto the synthesizer's calls, now: a channel message onto its
// call, System Exclusive to the parser. Runs on the sending thread, or with the JACK output on
// the JACK cycle, which writes no trace line itself.
void Play(SynthDevice* device, const uint8_t* bytes, size_t length, int* handled) {
    fluid_synth_t* synth = device->synth.get();

    if (bytes[0] == 0xF0) {
        int acted = 0;
        // The parser takes the message without its F0 and F7. It fails on a message it finds
        // wrong (FluidSynth 2.3 miscounts the checksum of some Roland messages) and leaves acted
        // 0 on one it does not know; either way the message reached the synthesizer, as it
        // reaches a sound module that ignores it, so the send succeeded.
        const int result =
            fluid_synth_sysex(synth, reinterpret_cast<const char*>(bytes + 1),
                              static_cast<int>(length - 2), nullptr, nullptr, &acted, 0);
        if (result != FLUID_OK || !acted) {
            if (device->jack)
                DeferRefusal(device, bytes, length);
            else
                TraceRefusal(bytes, length);
            return;
        }
        if (handled) *handled = 1;
        return;
    }

    const int status = bytes[0];
    const int channel = status & 0x0F;
    const int data1 = length > 1 ? bytes[1] & 0x7F : 0;
    const int data2 = length > 2 ? bytes[2] & 0x7F : 0;
    // A note off for a note not sounding, or a program the soundfont lacks, makes FluidSynth
    // report a failure; a sound module ignores those, and so does this device.
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth, channel, data1);
        break;
    case 0x90:
        fluid_synth_noteon(synth, channel, data1, data2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth, channel, data1, data2);
        break;
    case 0xB0:
        fluid_synth_cc(synth, channel, data1, data2);
        MpeControl(device, channel, data1, data2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth, channel, data1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth, channel, data1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth, channel, data1 | data2 << 7);
        break;
    default:
        break; // system common and real-time messages have no meaning here
    }
    if (handled) *handled = 1;
}

// Longest wait, in milliseconds, of a send for room in a full queue: the JACK cycle empties it
// every period, so only a server that stopped running cycles makes it wait that long.
constexpr int kQueueWaitMs = 100;

// Queues one message for the JACK cycle, stamped with the frame time now.
int Queue(SynthDevice* device, const uint8_t* bytes, size_t length) {
    StampedRing<kQueueBytes>& ring = device->queue->ring;
    if (kStampedHead + length > kQueueBytes || length > 0xFFFF) {
        TraceWrite("synthesizer: a System Exclusive message longer than 32 KB is not sent\n");
        return MIDIOUT_INVALPARAM;
    }
    const auto start = std::chrono::steady_clock::now();
    while (!StampedFits(ring, length)) {
        {
            std::lock_guard<std::mutex> hold(device->lostMutex);
            if (device->lost) return MIDIOUT_ERROR;
        }
        // A server that took nothing for the whole wait is not waited for again until it has
        // taken messages: every send would otherwise hold the user-interface thread up.
        if (device->stalled) return MIDIOUT_ERROR;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kQueueWaitMs)) {
            TraceWrite("synthesizer: the JACK server takes no sound; messages are dropped until "
                       "it runs again\n");
            device->stalled = true;
            return MIDIOUT_ERROR;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    device->stalled = false;
    StampedPut(ring, SynthJackFrameTime(device->jack.get()), bytes, length);
    return MIDIOUT_OK;
}

// The JACK cycle: every message queued during the last period plays at the frame where it falls
// one period after it was sent, so the time from a send to its sound is one period, whatever the
// moment of the send within the period; a message sent during this cycle waits for the next one,
// and a late one plays at the cycle's first frame, in order. The synthesizer renders up to each
// message's frame before it plays; FluidSynth starts a note at its next 64-frame block, so the
// sound keeps to its frame within 64 frames.
void RenderCycle(void* context, uint32_t firstFrame, float* left, float* right, uint32_t frames) {
    SynthDevice* device = static_cast<SynthDevice*>(context);
    SynthQueue& queue = *device->queue;
    StampedRing<kQueueBytes>& ring = queue.ring;
    size_t read = ring.read.load(std::memory_order_relaxed);
    uint32_t at = 0; // frames of the cycle rendered so far
    uint32_t stamp = 0;
    size_t length = 0;
    while (StampedPeek(ring, read, &stamp, &length)) {
        // Frame times wrap around; the difference is signed.
        const int32_t offset = static_cast<int32_t>(stamp + frames - firstFrame);
        if (offset >= static_cast<int32_t>(frames)) break; // sent during this cycle
        const uint32_t frame =
            offset > static_cast<int32_t>(at) ? static_cast<uint32_t>(offset) : at;
        RenderLimited(device, left + at, right + at, static_cast<int>(frame - at));
        at = frame;
        StampedCopy(ring, read, queue.message, length);
        Play(device, queue.message, length, nullptr);
        read += kStampedHead + length;
        ring.read.store(read, std::memory_order_release);
    }
    RenderLimited(device, left + at, right + at, static_cast<int>(frames - at));
}

// The JACK server shut the client down: the device is lost, and the port's handler told once.
void JackGone(void* context) {
    SynthDevice* device = static_cast<SynthDevice*>(context);
    MidiOutLostHandler handler = nullptr;
    void* told = nullptr;
    {
        std::lock_guard<std::mutex> hold(device->lostMutex);
        if (device->lost) return;
        device->lost = true;
        handler = device->lostHandler;
        told = device->lostContext;
    }
    if (handler) handler(told);
}

} // namespace

// Plays a message now, or with the JACK output queues it for the cycle, which plays it at its
// frame.
int SynthDeviceSend(SynthDevice* device, const uint8_t* bytes, size_t length, int* handled) {
    if (handled) *handled = 0;
    if (!device || !device->synth) return MIDIOUT_INVALHANDLE;
    if (!WellFormed(bytes, length)) return MIDIOUT_INVALPARAM;
    if (!device->jack) {
        Play(device, bytes, length, handled);
        TellDeferred(device);
        return MIDIOUT_OK;
    }
    TellDeferred(device);
    {
        std::lock_guard<std::mutex> hold(device->lostMutex);
        if (device->lost) return MIDIOUT_ERROR;
    }
    const int result = Queue(device, bytes, length);
    if (result == MIDIOUT_OK && handled) *handled = 1;
    return result;
}

// Renders into the caller's buffers; refuses while an audio output is rendering.
int SynthDeviceRender(SynthDevice* device, float* left, float* right, int frames) {
    if (!device || !device->synth || device->audio || device->jack || !left || !right || frames < 0)
        return -1;
    return RenderLimited(device, left, right, frames);
}

double SynthDeviceSampleRate(const SynthDevice* device) {
    return device ? device->sampleRate : 0.0;
}

namespace {

// Longest wait, in milliseconds, of a close for the audio output to stop. An output that waits
// for a sound server which does not answer (a stopped JACK server, a hung PulseAudio) is left to
// stop on a thread of its own, so that neither a device change nor the quit waits for it.
constexpr int kAudioStopWaitMs = 100;

// A close handed to a thread: the device, and whether its members are freed yet.
struct Teardown {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    SynthDevice* device = nullptr;
};

} // namespace

// The device's members free the audio output, the synthesizer and the settings, in that order.
void SynthDeviceClose(SynthDevice* device) {
    if (!device) return;
    if (!device->audio && !device->jack) {
        delete device; // nothing outside the process to wait for
        return;
    }
    std::shared_ptr<Teardown> teardown(new (std::nothrow) Teardown);
    if (teardown) {
        teardown->device = device;
        try {
            std::thread([teardown] {
                delete teardown->device;
                std::lock_guard<std::mutex> hold(teardown->mutex);
                teardown->finished = true;
                teardown->done.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            teardown.reset();
        }
    }
    if (!teardown) {
        delete device;
        return;
    }
    std::unique_lock<std::mutex> hold(teardown->mutex);
    if (!teardown->done.wait_for(hold, std::chrono::milliseconds(kAudioStopWaitMs),
                                 [&] { return teardown->finished; }))
        TraceWrite("synthesizer: the audio output does not stop; it is left to stop by itself\n");
}

namespace {

// Name of the built-in synthesizer in the list.
const char kSynthName[] = "FluidSynth GM Synthesizer";

void ListSynth(void*, MidiOutListAdd add, void* list) {
    char path[256];
    if (SynthFindSoundFont(path, sizeof path) == 0) add(list, kSynthName, kSynthName);
}

int OpenSynth(void*, const char*, void** handle) {
    SynthDevice* synth = nullptr;
    const int status = SynthDeviceOpen(1, &synth);
    *handle = synth;
    return status;
}

int SendSynth(void* handle, const uint8_t* bytes, size_t length) {
    return SynthDeviceSend(static_cast<SynthDevice*>(handle), bytes, length, nullptr);
}

int CloseSynth(void* handle) {
    SynthDeviceClose(static_cast<SynthDevice*>(handle));
    return MIDIOUT_OK;
}

// Only the JACK output can go away by itself: its server can shut down.
void WatchSynth(void* handle, MidiOutLostHandler handler, void* told) {
    SynthDevice* device = static_cast<SynthDevice*>(handle);
    bool lost = false;
    {
        std::lock_guard<std::mutex> hold(device->lostMutex);
        device->lostHandler = handler;
        device->lostContext = told;
        lost = device->lost;
    }
    if (lost && handler) handler(told);
}

} // namespace

const MidiOutDriver SynthMidiDriver = {kSynthName, nullptr,   OpenSynth, SendSynth,
                                       CloseSynth, ListSynth, WatchSynth};
