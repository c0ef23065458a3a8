// The built-in synthesizer on FluidSynth (see synth_device.h).
#include "platform/midi/fluidsynth/synth_device.h"

#include <fluidsynth.h>

#include <atomic>
#include <chrono>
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
#include "platform/midi/jack/jack_library.h"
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
typedef std::unique_ptr<fluid_audio_driver_t, FluidAudioDriverDeleter> FluidAudioDriver;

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

// Members go in the reverse of their order here: the audio output first, so it stops calling
// into the synthesizer before that is freed, then the synthesizer, then the settings it reads.
struct SynthDevice {
    FluidSettings settings;
    FluidSynth synth;
    FluidAudioDriver audio;
    double sampleRate = 44100.0;
    MpeZone zone;
};

namespace {

// Debian's General MIDI soundfonts, the small one the setup installs first.
const char* const kSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf3/FluidR3_GM.sf3", "/usr/share/sounds/sf3/MuseScore_General.sf3",
};

// Audio outputs in the order a desktop offers them; those FluidSynth was built without are
// skipped.
const char* const kAudioDrivers[] = {"pulseaudio", "pipewire", "jack", "alsa"};

// Device id the synthesizer answers to: the GS and XG resets are addressed to device 0x10.
constexpr int kDeviceId = 16;

// Audio period in frames and number of periods: 4 x 128 frames is about 12 ms at 44.1 kHz,
// short enough that a note follows the pen without a felt delay.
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

// Opens the first audio output that works. Returns the driver or null.
FluidAudioDriver OpenAudio(fluid_settings_t* settings, fluid_synth_t* synth) {
    // While FluidSynth tries the outputs in turn, libjack and alsa-lib tell of every one that is
    // missing by themselves; those lines go to the verbose trace, as the port listing's do.
    AlsaQuietLibrary();
    JackQuietLibrary();
    for (const char* name : kAudioDrivers) {
        if (!HasAudioDriver(settings, name)) continue;
        if (fluid_settings_setstr(settings, "audio.driver", name) != FLUID_OK) continue;
        FluidAudioDriver driver(new_fluid_audio_driver(settings, synth));
        if (driver) return driver;
    }
    return nullptr;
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

// Creates settings, synthesizer and (with audio) the audio output, in that order. A step that
// fails returns at once: the device frees whatever it holds by then.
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
    fluid_settings_setint(settings, "audio.period-size", kPeriodSize);
    fluid_settings_setint(settings, "audio.periods", kPeriods);
    // On JACK the outputs are connected to the system's playback ports, so the synthesizer is
    // heard without the user routing it.
    fluid_settings_setint(settings, "audio.jack.autoconnect", 1);

    device->synth.reset(new_fluid_synth(settings));
    if (!device->synth) return MIDIOUT_NOMEM;
    if (fluid_synth_sfload(device->synth.get(), path, 1) == FLUID_FAILED) {
        char line[320];
        std::snprintf(line, sizeof line, "synthesizer: cannot load soundfont %s\n", path);
        TraceWrite(line);
        return MIDIOUT_ERROR;
    }
    fluid_settings_getnum(settings, "synth.sample-rate", &device->sampleRate);

    if (audio) {
        // FluidSynth's JACK output would otherwise start a JACK server of its own when none
        // runs; the device list asks the same of every JACK client.
        setenv("JACK_NO_START_SERVER", "1", 0);
        device->audio = OpenAudio(settings, device->synth.get());
        if (!device->audio) {
            TraceWrite("synthesizer: no audio output could be opened (tried PulseAudio, "
                       "PipeWire, JACK and ALSA); run with --verbose to see why each failed\n");
            return MIDIOUT_NODRIVER;
        }
    }
    *out = device.release();
    return MIDIOUT_OK;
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
    if (had != has && SetPressureLoudness(synth, has) != 0)
        TraceWrite("synthesizer: cannot make channel pressure change the loudness of MPE notes\n");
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

} // namespace

// Maps one channel message onto the synthesizer's calls; System Exclusive goes to its parser.
int SynthDeviceSend(SynthDevice* device, const uint8_t* bytes, size_t length, int* handled) {
    if (handled) *handled = 0;
    if (!device || !device->synth) return MIDIOUT_INVALHANDLE;
    if (!bytes || length == 0) return MIDIOUT_INVALPARAM;
    fluid_synth_t* synth = device->synth.get();

    if (bytes[0] == 0xF0) {
        if (length < 2 || bytes[length - 1] != 0xF7) return MIDIOUT_INVALPARAM;
        int acted = 0;
        // The parser takes the message without its F0 and F7. It fails on a message it finds
        // wrong (FluidSynth 2.3 miscounts the checksum of some Roland messages) and leaves acted
        // 0 on one it does not know; either way the message reached the synthesizer, as it
        // reaches a sound module that ignores it, so the send succeeded.
        const int result =
            fluid_synth_sysex(synth, reinterpret_cast<const char*>(bytes + 1),
                              static_cast<int>(length - 2), nullptr, nullptr, &acted, 0);
        if (result != FLUID_OK || !acted) {
            TraceRefusal(bytes, length);
            return MIDIOUT_OK;
        }
        if (handled) *handled = 1;
        return MIDIOUT_OK;
    }

    const int status = bytes[0];
    if (status < 0x80) return MIDIOUT_INVALPARAM;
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
    return MIDIOUT_OK;
}

// Renders into the caller's buffers; refuses while an audio output is rendering.
int SynthDeviceRender(SynthDevice* device, float* left, float* right, int frames) {
    if (!device || !device->synth || device->audio || !left || !right || frames < 0) return -1;
    if (frames == 0) return 0;
    fluid_synth_t* synth = device->synth.get();
    return fluid_synth_write_float(synth, frames, left, 0, 1, right, 0, 1) == FLUID_OK ? 0 : -1;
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
    if (!device->audio) {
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

} // namespace

const MidiOutDriver SynthMidiDriver = {kSynthName, nullptr,   OpenSynth, SendSynth,
                                       CloseSynth, ListSynth, nullptr};
