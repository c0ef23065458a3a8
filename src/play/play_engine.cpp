// Play engine of the play module. One note is held at a time; each MIDI channel sounds at most
// one note (the channel layer ends the previous one). Releases are delayed by a timer slot per
// channel (slot = channel + 1) whose message carries a serial number, so a release that was
// cancelled or replaced after its message was posted does not end a newer note.
#include "play/play_engine.h"

#include <cmath>

#include "midi/channel.h"
#include "palet/palet.h"
#include "play/timer_slots.h"
#include "system/messages.h"
#include "system/system_state.h"
#include "util/debug_out.h"

namespace {

HeldNote held;
// Channel the held note was started on (valid while held.sounding is 1), so that its release
// reaches it even when the keyboard can no longer be read.
uint32_t heldChannel;

// Serial number of the pending release of each channel, 0 when none is expected. Every armed
// release gets a new number from releaseCounter (never 0).
LParam releaseSerial[MIDI_CHANNELS];
uint32_t releaseCounter;

bool ChannelValid(uint32_t channel) {
    return channel < MIDI_CHANNELS;
}

// Forgets every pending release serial: messages already posted are ignored.
void ForgetReleases() {
    for (LParam& serial : releaseSerial)
        serial = 0;
}

// Cancels the channel's pending release, including a message already posted.
void CancelRelease(uint32_t channel) {
    CancelSlotTimer((int32_t)channel + 1);
    releaseSerial[channel] = 0;
}

// Pen pressure as the note grid takes it (0 and above).
int32_t PressureArgument(uint32_t pressure) {
    return pressure > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)pressure;
}

bool NoteValid(int32_t note) {
    return note >= 0 && note < 128;
}

// The fixed order of messages at every note start: expression (or full expression), bend
// centre, note on (which first ends the channel's sounding note). Only the note on's result
// counts.
int SoundNote(MidiPort port, uint32_t channel, uint32_t note, uint32_t velocity,
              uint32_t switches) {
    if (switches & EF_EXPRESSION) {
        MidiExpression(port, channel, velocity);
        velocity = 127; // the loudness is carried by the expression controller
    } else {
        MidiExpressionFull(port, channel);
    }
    MidiPitchBendCentre(port, channel);
    return MidiNote(port, channel, note, velocity) == 0 ? 0 : -1;
}

// Pitch bend between PITCHBMIN and PITCHBMAX for a displacement position of extent.
void SendBend(MidiPort port, const PaletMidiInfo& info, uint32_t position, uint32_t extent) {
    if (!(info.EFONOFF & EF_PITCH_BEND) || extent == 0) return;
    // position reaches 4 * WIDTH * HEIGHT - 1: the product needs 64 bits. Signed, so that a
    // PITCHBMAX below PITCHBMIN (unchecked file values) bends downwards instead of wrapping.
    int64_t low = info.PITCHBMIN;
    int64_t span = (int64_t)info.PITCHBMAX - low;
    int64_t value = low + span * (int64_t)position / (int64_t)extent;
    if (value < 0 || value > 16383) return;
    MidiPitchBend(port, info.CHANNEL, (uint32_t)value);
}

// Expression follows the pressure or position when the keyboard uses it.
void SendExpression(MidiPort port, const PaletMidiInfo& info, int32_t velocity) {
    if (!(info.EFONOFF & EF_EXPRESSION) || velocity < 0) return;
    MidiExpression(port, info.CHANNEL, (uint32_t)velocity);
}

// Starts the new note of a move into another cell; bends are then measured from there.
void Retrigger(MidiPort port, const PaletMidiInfo& info, int32_t note, int32_t velocity,
               int16_t relX, int16_t relY) {
    if (!NoteValid(note) || velocity < 0 || velocity > 127) return;
    if (SoundNote(port, info.CHANNEL, (uint32_t)note, (uint32_t)velocity, info.EFONOFF) != 0)
        return;
    held.anchorX = relX;
    held.anchorY = relY;
}

// A pressed sample with no note held: the cell under the point gives the note, the pressure
// (or the position, on a volume-mapped keyboard) the velocity; a mouse, which has no pressure,
// plays MOUSE_VELOCITY. 0 when a note started.
int StartNote(MidiPort port, int32_t id, int32_t x, int32_t y, uint32_t pressure, bool mouse) {
    PaletMidiInfo info;
    if (PaletGetMidiInfo(id, &info) != 0) return -1;
    if (!ChannelValid(info.CHANNEL)) return -1; // an unchecked file value: plays nothing
    int16_t relX, relY;
    if (PaletToLocal(id, x, y, &relX, &relY) != 0) return -1;
    int32_t note = -1;
    int32_t velocity = -1;
    if (PaletTestOptions(id, PLTOPT_MAP_VOLUME) == (int32_t)PLTOPT_MAP_VOLUME) {
        if (PaletNoteVolumeAt(id, relX, relY, &note, &velocity) != 0) return -1;
    } else {
        note = PaletNoteAt(id, relX, relY);
        velocity = mouse ? MOUSE_VELOCITY : PaletVelocity(id, PressureArgument(pressure));
    }
    // No note here (the border line that hit-testing includes): send nothing and leave a
    // pending release alone, so the channel's previous note still ends.
    if (!NoteValid(note) || velocity < 0 || velocity > 127) return -1;
    CancelRelease(info.CHANNEL);
    if (SoundNote(port, info.CHANNEL, (uint32_t)note, (uint32_t)velocity, info.EFONOFF) != 0) {
        // Its release was cancelled above: end whatever the channel may still sound.
        ReleaseChannel(port, info.CHANNEL);
        return -1;
    }
    held.anchorX = relX;
    held.anchorY = relY;
    heldChannel = info.CHANNEL;
    return 0;
}

// A pressed sample on the keyboard of the held note: slide to another cell's note, or bend
// from the anchor and follow the pressure with the expression.
int MoveNote(MidiPort port, int32_t id, int32_t x, int32_t y, uint32_t pressure, bool mouse) {
    PaletMidiInfo info;
    if (PaletGetMidiInfo(id, &info) != 0) return -1;
    if (!ChannelValid(info.CHANNEL)) return -1;
    int16_t relX, relY;
    if (PaletToLocal(id, x, y, &relX, &relY) != 0) return -1;
    CancelRelease(info.CHANNEL);
    int32_t sounding = MidiSoundingNote(port, info.CHANNEL);
    bool slide = PaletTestOptions(id, PLTOPT_SLIDE) == (int32_t)PLTOPT_SLIDE;

    if (PaletTestOptions(id, PLTOPT_MAP_VOLUME) == (int32_t)PLTOPT_MAP_VOLUME) {
        int32_t note = -1;
        int32_t velocity = -1;
        bool found = PaletNoteVolumeAt(id, relX, relY, &note, &velocity) == 0;
        if (found && slide && note != sounding && note != -1 && sounding != -1) {
            Retrigger(port, info, note, velocity, relX, relY);
            return 0;
        }
        PaletAxisOffset noteAxis, volumeAxis;
        bool bend = PaletOffsetAxes(id, held.anchorX, held.anchorY, relX, relY, &noteAxis,
                                    &volumeAxis) == 0;
        // No velocity from the position on the border line: no expression is sent then.
        if (found) SendExpression(port, info, velocity);
        if (bend) SendBend(port, info, noteAxis.position, noteAxis.extent);
        return 0;
    }

    int32_t note = slide ? PaletNoteAt(id, relX, relY) : -1;
    bool retrigger = slide && note != sounding && note != -1 && sounding != -1;
    PaletOffset offset;
    bool bend = false;
    if (!retrigger)
        bend = PaletOffsetIndex(id, held.anchorX, held.anchorY, relX, relY, &offset) == 0;

    if (mouse) { // the mouse never sends expression while moving
        if (retrigger)
            Retrigger(port, info, note, MOUSE_VELOCITY, relX, relY);
        else if (bend)
            SendBend(port, info, offset.index, offset.count);
        return 0;
    }
    int32_t velocity = PaletVelocity(id, PressureArgument(pressure));
    if (retrigger) {
        Retrigger(port, info, note, velocity, relX, relY);
        return 0;
    }
    SendExpression(port, info, velocity);
    if (bend) SendBend(port, info, offset.index, offset.count);
    return 0;
}

// Ends the held note: after RELTIME milliseconds per pixel of the pen's last step, or at once
// when that is 0 or no timer can start.
int ReleaseNote(Window window, MidiPort port, int32_t id, int32_t x, int32_t y, int32_t prevX,
                int32_t prevY) {
    uint32_t channel = heldChannel;
    PaletMidiInfo info;
    if (PaletGetMidiInfo(id, &info) != 0) {
        // The keyboard is gone: end its note now rather than leave it sounding.
        ReleaseChannel(port, channel);
        return -1;
    }
    double dx = (double)((int16_t)prevX - (int16_t)x);
    double dy = (double)((int16_t)prevY - (int16_t)y);
    uint64_t distance = (uint64_t)(std::sqrt(dx * dx + dy * dy) + 0.5);
    uint64_t delay = (uint64_t)info.RELTIME * distance; // milliseconds
    if (delay > UINT32_MAX) delay = UINT32_MAX;
    if (delay != 0) {
        LParam serial = (LParam)(++releaseCounter == 0 ? ++releaseCounter : releaseCounter);
        if (StartSlotTimer((int32_t)channel + 1, (uint32_t)delay, window, UM_RELEASE_TIMER,
                           (WParam)channel, serial) == 0) {
            releaseSerial[channel] = serial;
            return 0;
        }
    }
    CancelRelease(channel);
    ReleaseChannel(port, channel);
    return 0;
}

} // namespace

// Forgets the held note.
void ResetHeldNote() {
    held = HeldNote{};
    heldChannel = 0;
}

// Copies the held-note record.
int GetHeldNote(HeldNote* out) {
    if (out == nullptr) return -1;
    *out = held;
    return 0;
}

// Whether a note is held, for painting the touched cell.
int32_t HeldNoteSounding() {
    return held.sounding;
}

// The device's own error comes back beside the result, so the caller can tell the user why.
int OpenChosenPort(MidiPort* port, int* deviceError) {
    if (deviceError != nullptr) *deviceError = 0;
    if (port == nullptr) return -1;
    int32_t deviceId = -1;
    char name[DEVICE_NAME_SIZE];
    if (GetMidiDevice(&deviceId, name, sizeof name) != 0) {
        DebugOut(__LINE__, "play", "cannot read the chosen MIDI device from the settings");
        return -1;
    }
    int opened = MidiOpen(port, deviceId);
    if (opened != 0) {
        DebugOut(__LINE__, "play", "cannot open the MIDI output device");
        if (deviceError != nullptr && opened > 0) *deviceError = opened;
        return -1;
    }
    if (MidiSelectSource(*port, GetSoundSource()) != 0) {
        DebugOut(__LINE__, "play", "the chosen sound source is not a known one");
        return -1;
    }
    if (!TestFlags(NO_RESET) && MidiResetModule(*port) != 0) {
        DebugOut(__LINE__, "play", "cannot reset the sound module");
        return -1;
    }
    return 0;
}

// Opens the play port with the module reset and forgets notes and timers of an earlier port.
int OpenPlayPort(MidiPort* port, int* deviceError) {
    if (OpenChosenPort(port, deviceError) != 0) return -1;
    ResetHeldNote();
    ResetTimerSlots();
    ForgetReleases();
    return 0;
}

// Closes the play port; no release may fire after it is gone.
int ClosePlayPort(MidiPort* port) {
    CancelAllTimers();
    ForgetReleases();
    if (port == nullptr) return -1;
    if (*port == nullptr) return 0;
    int result = MidiClose(*port);
    *port = nullptr;
    if (result != 0) {
        DebugOut(__LINE__, "play", "cannot close the MIDI output device");
        return -1;
    }
    return 0;
}

// Program, bank and effects of each channel from the first keyboard that uses it.
int SendKeyboardSetup(MidiPort port) {
    int32_t ids[PALET_MAX];
    int32_t count = PaletListIds(ids, PALET_MAX);
    bool marked[MIDI_CHANNELS] = {};
    int result = 0;
    for (int32_t i = 0; i < count; ++i) {
        PaletMidiInfo info;
        if (PaletGetMidiInfo(ids[i], &info) != 0) {
            DebugOut(__LINE__, "play", "cannot read the MIDI settings of a keyboard");
            result = -1;
            continue;
        }
        uint32_t ch = info.CHANNEL;
        if (!ChannelValid(ch)) {
            DebugOut(__LINE__, "play", "a keyboard's MIDI channel is out of range");
            result = -1;
            continue;
        }
        if (marked[ch]) continue;
        marked[ch] = true;
        uint32_t ef = info.EFONOFF;
        if (MidiProgram(port, ch, info.TIMBRE, info.BANKSMSB, info.BANKSLSB) != 0) result = -1;
        if ((ef & EF_PANPOT) && MidiPan(port, ch, 1, info.PANPOT) != 0) result = -1;
        if ((ef & EF_CHORUS) && MidiChorus(port, ch, 1, info.CHORUS) != 0) result = -1;
        if ((ef & EF_REVERB) && MidiReverb(port, ch, 1, info.REVERB) != 0) result = -1;
        if ((ef & EF_PORTAMENTO) && MidiPortamento(port, ch, 1, info.PORTAMENTO) != 0) result = -1;
        if ((ef & EF_PITCH_BEND) && (ef & EF_BEND_SENS) &&
            MidiBendSensitivity(port, ch, 1, info.PITCHB) != 0)
            result = -1;
    }
    if (result != 0) DebugOut(__LINE__, "play", "cannot send the keyboards' programs and effects");
    return result;
}

// Per input sample: leave the held note's keyboard, then start, move or release.
void PlayPoint(Window window, MidiPort port, int32_t id, const InputSample* sample) {
    if (sample == nullptr) return;
    int16_t px = (int16_t)(uint16_t)((uint32_t)sample->x & 0xFFFF);
    int16_t py = (int16_t)(uint16_t)((uint32_t)sample->y & 0xFFFF);
    uint32_t pressure = sample->pressure;
    bool mouse = sample->source == INPUT_MOUSE;
    if (held.sounding == 1 && held.lastKeyboard != 0 && held.lastKeyboard != id) {
        held.sounding = 0;
        ReleaseNote(window, port, held.lastKeyboard, px, py, held.lastX, held.lastY);
    }
    if (id != 0) {
        if (pressure >= (uint32_t)PRESS_THRESHOLD) {
            if (held.sounding == 0) {
                if (StartNote(port, id, px, py, pressure, mouse) == 0) held.sounding = 1;
            } else {
                MoveNote(port, id, px, py, pressure, mouse);
            }
        } else if (held.sounding == 1) {
            held.sounding = 0;
            ReleaseNote(window, port, id, px, py, held.lastX, held.lastY);
        }
    }
    held.lastX = px;
    held.lastY = py;
    held.lastKeyboard = id;
}

// The stroke of the held note was cut off: its note ends now.
void EndHeldNote(MidiPort port) {
    if (held.sounding == 0) return;
    held.sounding = 0;
    CancelRelease(heldChannel);
    ReleaseChannel(port, heldChannel);
}

// The audition sends on the port now: no release of play's may end one of its notes.
int PlaySuspend(MidiPort port) {
    for (uint32_t channel = 0; channel < MIDI_CHANNELS; channel++)
        CancelRelease(channel);
    if (MidiAllNotesOff(port) != 0) {
        DebugOut(__LINE__, "play", "cannot end play mode's notes before the audition");
        return -1;
    }
    return 0;
}

// The audition ended its own notes; the engine starts afresh, holding and awaiting none.
void PlayResume() {
    for (uint32_t channel = 0; channel < MIDI_CHANNELS; channel++)
        CancelRelease(channel);
    ResetHeldNote();
}

// Note off for whatever sounds on the channel.
int ReleaseChannel(MidiPort port, uint32_t channel) {
    if (!ChannelValid(channel)) return -1;
    MidiNote(port, channel, 0, 0);
    return 0;
}

// A release timer's message: ends the channel's note unless the release was superseded.
int ReleaseTimerMessage(MidiPort port, WParam wParam, LParam lParam) {
    if (wParam < 0 || wParam >= MIDI_CHANNELS) return -1;
    uint32_t channel = (uint32_t)wParam;
    if (lParam != 0) {
        if (lParam != releaseSerial[channel]) return 0; // cancelled or replaced after posting
        releaseSerial[channel] = 0;
    }
    return ReleaseChannel(port, channel);
}
