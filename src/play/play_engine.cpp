// Play engine of the play module. Every stroke holds one note of its own: the pen and the mouse
// share the one pointer stroke, and each finger on a touch screen is a stroke of its own. In
// channel mode a note plays on its keyboard's channel, which sounds at most one note (the channel
// layer ends the previous one, so a second stroke on a channel ends the first one's note);
// under polyphonic expression every note takes a member channel of the zone for itself.
// Releases are delayed by a timer slot per channel (slot = channel + 1) whose message carries a
// serial number, so a release that was cancelled or replaced after its message was posted does
// not end a newer note; under polyphonic expression a channel holds one note, so the release is
// the note's own.
#include "play/play_engine.h"

#include <cmath>

#include "midi/channel.h"
#include "midi/mpe.h"
#include "palet/palet.h"
#include "play/timer_slots.h"
#include "render/render.h"
#include "system/messages.h"
#include "system/system_state.h"
#include "util/debug_out.h"

namespace {

enum {
    POINTER_STROKE = 0, // the pen's and the mouse's
    STROKE_COUNT = 1 + PLAY_TOUCH_STROKES,
    BEND_CENTRE = 8192,
    BEND_MAX = 16383,
    DEFAULT_BEND_SENSITIVITY = 2, // semitones a module bends by when none was sent
    TILT_FULL = 600,              // tenths of a degree of lean that give the controller's 127
};

// One stroke and the note it holds.
struct Stroke {
    HeldNote held;
    uint32_t channel; // channel of the held note (valid while held.sounding is 1), so that its
                      // release reaches it even when the keyboard can no longer be read
    uint32_t inUse;   // touch strokes: 1 from the finger's first sample to its last
    uint32_t touchId; // touch strokes: the sample's stroke
    int32_t baseNote; // polyphonic expression: the note the channel sounds
    int32_t cellNote; // polyphonic expression: the note of the cell it is bent to
    int32_t timbreController; // the controller the stroke's timbre goes to, -1 for none
    uint32_t timbreFromTilt;  // 1: the pen's tilt gives the timbre, else the position in the cell
};

Stroke strokes[STROKE_COUNT];
// Stroke index + 1 of the stroke whose note each channel started last, 0 for none: a stroke
// whose channel was taken by another's note moves and releases nothing.
int32_t channelOwner[MIDI_CHANNELS];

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

// The mouse, and a finger on a screen that tells no pressure, play a fixed velocity and send no
// expression while they move.
bool FixedVelocity(const InputSample& sample) {
    return sample.source == INPUT_MOUSE || (sample.flags & INPUT_FLAG_NO_PRESSURE) != 0;
}

bool OwnsChannel(int32_t index) {
    const Stroke& s = strokes[index];
    return ChannelValid(s.channel) && channelOwner[s.channel] == index + 1;
}

// What a note's channel carries besides the note: under polyphonic expression the pressure and
// the timbre (CC 74); in channel mode the tilt's controller, when the user chose one. -1: none.
struct NoteMotion {
    int32_t mpe;        // 1 under polyphonic expression
    int32_t pressure;   // channel pressure 0..127
    int32_t controller; // timbre controller 0..119
    int32_t timbre;     // its value 0..127
};

// The pen's lean from upright, 0 (upright) .. 127 (TILT_FULL and more); -1 for a sample that has
// no tilt (the mouse, a finger).
int32_t TiltValue(const InputSample& sample) {
    if (sample.source != INPUT_PEN) return -1;
    double lean =
        std::sqrt((double)sample.tiltX * sample.tiltX + (double)sample.tiltY * sample.tiltY);
    int64_t value = (int64_t)(lean * 127.0 / (double)TILT_FULL + 0.5);
    return value > 127 ? 127 : (int32_t)value;
}

// Whether the keyboard's notes follow one another along its rows (so the position across a cell
// is vertical) rather than along its columns.
bool NotesAlongRows(int32_t id) {
    PaletGeometry g;
    if (PaletGetGeometry(id, &g) != 0 || g.WCNT < 2) return false;
    if (g.HCNT < 2) return true;
    if (PaletTestOptions(id, PLTOPT_MAP_VOLUME) == (int32_t)PLTOPT_MAP_VOLUME) {
        uint32_t u0, v0, u1, v1, U, V;
        if (CellAxes(g.ORDER, g.WCNT, g.HCNT, 0, 0, &u0, &v0, &U, &V) != 0 ||
            CellAxes(g.ORDER, g.WCNT, g.HCNT, 1, 0, &u1, &v1, &U, &V) != 0)
            return true;
        return u0 != u1;
    }
    int32_t a = CellIndex(g.ORDER, g.WCNT, g.HCNT, 0, 0);
    int32_t b = CellIndex(g.ORDER, g.WCNT, g.HCNT, 1, 0);
    return a - b == 1 || b - a == 1;
}

// The position across the cell under the keyboard-relative point, 0..127: bottom to top when the
// notes run along the rows, left to right when they run along the columns. -1 outside every cell.
int32_t TimbreAcrossCell(int32_t id, int16_t relX, int16_t relY) {
    PaletRect cell;
    if (PaletCellRect(id, relX, relY, &cell) != 0) return -1;
    bool rows = NotesAlongRows(id);
    int32_t low = rows ? cell.top : cell.left;
    int32_t high = (rows ? cell.bottom : cell.right) - 1;
    int32_t at = rows ? relY : relX;
    if (high <= low) return 64;
    at = at < low ? low : at > high ? high : at;
    int32_t value = (int32_t)((int64_t)(at - low) * 127 / (high - low));
    return rows ? 127 - value : value;
}

// The motion values of a sample of stroke s at a keyboard-relative point.
NoteMotion MotionOf(MidiPort port, const Stroke& s, int32_t id, int16_t relX, int16_t relY,
                    const InputSample& sample) {
    NoteMotion m{MpeMembers(port) != 0 ? 1 : 0, -1, s.timbreController, -1};
    if (m.mpe) {
        uint64_t pressure = FixedVelocity(sample) ? 0 : sample.pressure;
        m.pressure =
            (int32_t)(pressure >= INPUT_PRESSURE_MAX ? 127 : pressure * 127 / INPUT_PRESSURE_MAX);
    }
    if (m.controller < 0) return m;
    m.timbre = s.timbreFromTilt != 0 ? TiltValue(sample) : -1;
    if (m.timbre < 0 && m.mpe) m.timbre = TimbreAcrossCell(id, relX, relY);
    return m;
}

// Sends the motion values that changed.
void SendMotion(MidiPort port, uint32_t channel, const NoteMotion& m) {
    if (m.pressure >= 0) MidiChannelPressure(port, channel, (uint32_t)m.pressure);
    if (m.controller >= 0 && m.timbre >= 0)
        MidiTimbre(port, channel, (uint32_t)m.controller, (uint32_t)m.timbre);
}

// The fixed order of messages at every note start. Channel mode: expression (or full
// expression), bend centre, the tilt's controller, note on (which first ends the channel's
// sounding note). Polyphonic expression: bend centre first, so that the note never starts at the
// previous note's pitch, then pressure, timbre, expression and note on. Only the note on's
// result counts.
int SoundNote(MidiPort port, uint32_t channel, uint32_t note, uint32_t velocity, uint32_t switches,
              const NoteMotion& motion) {
    if (motion.mpe) {
        MidiPitchBendCentre(port, channel);
        SendMotion(port, channel, motion);
    }
    if (switches & EF_EXPRESSION) {
        MidiExpression(port, channel, velocity);
        velocity = 127; // the loudness is carried by the expression controller
    } else {
        MidiExpressionFull(port, channel);
    }
    if (!motion.mpe) {
        MidiPitchBendCentre(port, channel);
        SendMotion(port, channel, motion);
    }
    return MidiNote(port, channel, note, velocity) == 0 ? 0 : -1;
}

// The travel bend between PITCHBMIN and PITCHBMAX for a displacement position of extent, as
// channel mode sends it; -1 when the keyboard does not bend or the value is out of range.
int32_t TravelBend(const PaletMidiInfo& info, uint32_t position, uint32_t extent) {
    if (!(info.EFONOFF & EF_PITCH_BEND) || extent == 0) return -1;
    // position reaches 4 * WIDTH * HEIGHT - 1: the product needs 64 bits. Signed, so that a
    // PITCHBMAX below PITCHBMIN (unchecked file values) bends downwards instead of wrapping.
    int64_t low = info.PITCHBMIN;
    int64_t span = (int64_t)info.PITCHBMAX - low;
    int64_t value = low + span * (int64_t)position / (int64_t)extent;
    if (value < 0 || value > BEND_MAX) return -1;
    return (int32_t)value;
}

// Pitch bend between PITCHBMIN and PITCHBMAX for a displacement position of extent.
void SendBend(MidiPort port, const PaletMidiInfo& info, uint32_t position, uint32_t extent) {
    int32_t value = TravelBend(info, position, extent);
    if (value >= 0) MidiPitchBend(port, info.CHANNEL, (uint32_t)value);
}

// Expression follows the pressure or position when the keyboard uses it.
void SendExpression(MidiPort port, uint32_t channel, const PaletMidiInfo& info, int32_t velocity) {
    if (!(info.EFONOFF & EF_EXPRESSION) || velocity < 0) return;
    MidiExpression(port, channel, (uint32_t)velocity);
}

// Starts the new note of a move into another cell; bends are then measured from there.
void Retrigger(MidiPort port, Stroke* s, const PaletMidiInfo& info, int32_t note, int32_t velocity,
               int16_t relX, int16_t relY, const NoteMotion& motion) {
    if (!NoteValid(note) || velocity < 0 || velocity > 127) return;
    if (SoundNote(port, info.CHANNEL, (uint32_t)note, (uint32_t)velocity, info.EFONOFF, motion) !=
        0)
        return;
    s->held.anchorX = relX;
    s->held.anchorY = relY;
}

// Note and velocity under the keyboard-relative point, for a note start. 0, or -1 with nothing
// to play there.
int NoteUnder(int32_t id, int16_t relX, int16_t relY, const InputSample& sample, int32_t* note,
              int32_t* velocity) {
    *note = -1;
    *velocity = -1;
    if (PaletTestOptions(id, PLTOPT_MAP_VOLUME) == (int32_t)PLTOPT_MAP_VOLUME) {
        if (PaletNoteVolumeAt(id, relX, relY, note, velocity) != 0) return -1;
    } else {
        *note = PaletNoteAt(id, relX, relY);
        *velocity = FixedVelocity(sample) ? MOUSE_VELOCITY
                                          : PaletVelocity(id, PressureArgument(sample.pressure));
    }
    return NoteValid(*note) && *velocity >= 0 && *velocity <= 127 ? 0 : -1;
}

// A note start under polyphonic expression: the member channel free longest, or the one whose
// note is oldest, whose note then ends first; the keyboard's program and bank when the channel
// holds another. 0 when the note started.
int StartMpeNote(MidiPort port, int32_t index, const PaletMidiInfo& info, int32_t note,
                 int32_t velocity, const NoteMotion& motion) {
    int32_t sounding = 0;
    int32_t chosen = MpeChooseChannel(port, &sounding);
    if (chosen < 0) return -1;
    uint32_t channel = (uint32_t)chosen;
    CancelRelease(channel);
    if (sounding) ReleaseChannel(port, channel);
    channelOwner[channel] = index + 1;
    MidiNoteProgram(port, channel, info.TIMBRE, info.BANKSMSB, info.BANKSLSB);
    const uint32_t ef = info.EFONOFF;
    const NoteEffects effects{(ef & EF_PANPOT) != 0 ? 1u : 0u,     info.PANPOT,
                              (ef & EF_CHORUS) != 0 ? 1u : 0u,     info.CHORUS,
                              (ef & EF_REVERB) != 0 ? 1u : 0u,     info.REVERB,
                              (ef & EF_PORTAMENTO) != 0 ? 1u : 0u, info.PORTAMENTO};
    // An unchecked file value out of range: the note sounds with the channel's effects.
    if (MidiNoteEffects(port, channel, effects) != 0)
        DebugOut(__LINE__, "play", "cannot send a note's effects on its member channel");
    if (SoundNote(port, channel, (uint32_t)note, (uint32_t)velocity, info.EFONOFF, motion) != 0) {
        ReleaseChannel(port, channel);
        return -1;
    }
    Stroke& s = strokes[index];
    s.channel = channel;
    s.baseNote = note;
    s.cellNote = note;
    return 0;
}

// A pressed sample with no note held: the cell under the point gives the note, the pressure
// (or the position, on a volume-mapped keyboard) the velocity; a mouse, which has no pressure,
// plays MOUSE_VELOCITY. 0 when a note started.
int StartNote(MidiPort port, int32_t index, int32_t id, int32_t x, int32_t y,
              const InputSample& sample) {
    PaletMidiInfo info;
    if (PaletGetMidiInfo(id, &info) != 0) return -1;
    if (!ChannelValid(info.CHANNEL)) return -1; // an unchecked file value: plays nothing
    int16_t relX, relY;
    if (PaletToLocal(id, x, y, &relX, &relY) != 0) return -1;
    // No note here (the border line that hit-testing includes): send nothing and leave a
    // pending release alone, so the channel's previous note still ends.
    int32_t note, velocity;
    if (NoteUnder(id, relX, relY, sample, &note, &velocity) != 0) return -1;
    Stroke& s = strokes[index];
    MpeSettings settings;
    GetMpeSettings(&settings);
    const bool mpe = MpeMembers(port) != 0;
    s.timbreFromTilt = !mpe || settings.timbreSource == MPE_TIMBRE_TILT ? 1 : 0;
    s.timbreController = mpe ? MPE_TIMBRE_CONTROLLER : settings.tiltController;
    NoteMotion motion = MotionOf(port, s, id, relX, relY, sample);
    if (mpe) {
        if (StartMpeNote(port, index, info, note, velocity, motion) != 0) return -1;
    } else {
        CancelRelease(info.CHANNEL);
        if (SoundNote(port, info.CHANNEL, (uint32_t)note, (uint32_t)velocity, info.EFONOFF,
                      motion) != 0) {
            // Its release was cancelled above: end whatever the channel may still sound.
            ReleaseChannel(port, info.CHANNEL);
            return -1;
        }
        s.channel = info.CHANNEL;
        channelOwner[info.CHANNEL] = index + 1;
    }
    s.held.anchorX = relX;
    s.held.anchorY = relY;
    return 0;
}

// Semitones the keyboard's travel bend reaches at either end, as the module was told.
int64_t KeyboardBendRange(const PaletMidiInfo& info) {
    bool sent = (info.EFONOFF & EF_PITCH_BEND) && (info.EFONOFF & EF_BEND_SENS);
    if (sent) return (int64_t)info.PITCHB;
    return DEFAULT_BEND_SENSITIVITY;
}

// Under polyphonic expression a move bends the note's own channel to the pitch channel mode
// would sound: the cell's note (the note it started as, bent by whole semitones onto the zone's
// range) plus the travel bend from where the pen entered that cell. A cell beyond the zone's
// range starts its note afresh on the same channel, as channel mode does.
void MoveMpeNote(MidiPort port, Stroke* s, int32_t id, const PaletMidiInfo& info, int16_t relX,
                 int16_t relY, const InputSample& sample) {
    const bool volume = PaletTestOptions(id, PLTOPT_MAP_VOLUME) == (int32_t)PLTOPT_MAP_VOLUME;
    const bool slide = PaletTestOptions(id, PLTOPT_SLIDE) == (int32_t)PLTOPT_SLIDE;
    const bool fixed = FixedVelocity(sample);
    int32_t note = -1, velocity = -1;
    bool found = true;
    if (volume)
        found = PaletNoteVolumeAt(id, relX, relY, &note, &velocity) == 0;
    else
        velocity = fixed ? MOUSE_VELOCITY : PaletVelocity(id, PressureArgument(sample.pressure));
    if (!volume && slide) note = PaletNoteAt(id, relX, relY);
    NoteMotion motion = MotionOf(port, *s, id, relX, relY, sample);
    const int64_t range = MpeBendRange(port);
    int32_t travel = -1;
    if (found && slide && note != s->cellNote && NoteValid(note) && NoteValid(s->cellNote)) {
        s->cellNote = note;
        s->held.anchorX = relX;
        s->held.anchorY = relY;
        int64_t semitones = (int64_t)note - s->baseNote;
        if (range == 0 || semitones > range || -semitones > range) {
            ReleaseChannel(port, s->channel);
            if (SoundNote(port, s->channel, (uint32_t)note, (uint32_t)velocity, info.EFONOFF,
                          motion) == 0)
                s->baseNote = note;
            return;
        }
    } else if (volume) {
        PaletAxisOffset noteAxis, volumeAxis;
        if (PaletOffsetAxes(id, s->held.anchorX, s->held.anchorY, relX, relY, &noteAxis,
                            &volumeAxis) == 0)
            travel = TravelBend(info, noteAxis.position, noteAxis.extent);
    } else {
        PaletOffset offset;
        if (PaletOffsetIndex(id, s->held.anchorX, s->held.anchorY, relX, relY, &offset) == 0)
            travel = TravelBend(info, offset.index, offset.count);
    }
    if (found && (!fixed || volume)) SendExpression(port, s->channel, info, velocity);
    if (range > 0) {
        int64_t units = ((int64_t)s->cellNote - s->baseNote) * BEND_CENTRE;
        if (travel >= 0) units += ((int64_t)travel - BEND_CENTRE) * KeyboardBendRange(info);
        int64_t value = BEND_CENTRE + std::llround((double)units / (double)range);
        if (value < 0) value = 0;
        if (value > BEND_MAX) value = BEND_MAX;
        MidiPitchBend(port, s->channel, (uint32_t)value);
    }
    SendMotion(port, s->channel, motion);
}

// A pressed sample on the keyboard of the held note: slide to another cell's note, or bend
// from the anchor and follow the pressure with the expression.
int MoveNote(MidiPort port, int32_t index, int32_t id, int32_t x, int32_t y,
             const InputSample& sample) {
    Stroke* s = &strokes[index];
    PaletMidiInfo info;
    if (PaletGetMidiInfo(id, &info) != 0) return -1;
    if (!ChannelValid(info.CHANNEL)) return -1;
    int16_t relX, relY;
    if (PaletToLocal(id, x, y, &relX, &relY) != 0) return -1;
    // Another stroke's note took the channel: this stroke sounds nothing until it lifts.
    if (!OwnsChannel(index)) return 0;
    CancelRelease(s->channel);
    if (MpeMembers(port) != 0) {
        MoveMpeNote(port, s, id, info, relX, relY, sample);
        return 0;
    }
    const bool mouse = FixedVelocity(sample);
    NoteMotion motion = MotionOf(port, *s, id, relX, relY, sample);
    int32_t sounding = MidiSoundingNote(port, info.CHANNEL);
    bool slide = PaletTestOptions(id, PLTOPT_SLIDE) == (int32_t)PLTOPT_SLIDE;

    if (PaletTestOptions(id, PLTOPT_MAP_VOLUME) == (int32_t)PLTOPT_MAP_VOLUME) {
        int32_t note = -1;
        int32_t velocity = -1;
        bool found = PaletNoteVolumeAt(id, relX, relY, &note, &velocity) == 0;
        if (found && slide && note != sounding && note != -1 && sounding != -1) {
            Retrigger(port, s, info, note, velocity, relX, relY, motion);
            return 0;
        }
        PaletAxisOffset noteAxis, volumeAxis;
        bool bend = PaletOffsetAxes(id, s->held.anchorX, s->held.anchorY, relX, relY, &noteAxis,
                                    &volumeAxis) == 0;
        // No velocity from the position on the border line: no expression is sent then.
        if (found) SendExpression(port, info.CHANNEL, info, velocity);
        if (bend) SendBend(port, info, noteAxis.position, noteAxis.extent);
        SendMotion(port, info.CHANNEL, motion);
        return 0;
    }

    int32_t note = slide ? PaletNoteAt(id, relX, relY) : -1;
    bool retrigger = slide && note != sounding && note != -1 && sounding != -1;
    PaletOffset offset;
    bool bend = false;
    if (!retrigger)
        bend = PaletOffsetIndex(id, s->held.anchorX, s->held.anchorY, relX, relY, &offset) == 0;

    if (mouse) { // the mouse never sends expression while moving
        if (retrigger)
            Retrigger(port, s, info, note, MOUSE_VELOCITY, relX, relY, motion);
        else if (bend)
            SendBend(port, info, offset.index, offset.count);
        return 0;
    }
    int32_t velocity = PaletVelocity(id, PressureArgument(sample.pressure));
    if (retrigger) {
        Retrigger(port, s, info, note, velocity, relX, relY, motion);
        return 0;
    }
    SendExpression(port, info.CHANNEL, info, velocity);
    if (bend) SendBend(port, info, offset.index, offset.count);
    SendMotion(port, info.CHANNEL, motion);
    return 0;
}

// Ends the held note of stroke index: after RELTIME milliseconds per pixel of the pen's last
// step, or at once when that is 0 or no timer can start. A stroke whose channel another stroke's
// note took has nothing left to end.
int ReleaseNote(Window window, MidiPort port, int32_t index, int32_t id, int32_t x, int32_t y,
                int32_t prevX, int32_t prevY) {
    if (!OwnsChannel(index)) return 0;
    uint32_t channel = strokes[index].channel;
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

// The stroke of a sample: the pointer's for the pen and the mouse; for a finger the stroke its
// first sample took (a free touch stroke), -1 when it has none (its first sample did not reach
// the engine, or more fingers are down than there are strokes).
int32_t StrokeOf(const InputSample& sample) {
    if (sample.source != INPUT_TOUCH) return POINTER_STROKE;
    for (int32_t i = POINTER_STROKE + 1; i < STROKE_COUNT; ++i)
        if (strokes[i].inUse != 0 && strokes[i].touchId == sample.stroke) return i;
    if ((sample.flags & INPUT_FLAG_BEGIN) == 0) return -1;
    for (int32_t i = POINTER_STROKE + 1; i < STROKE_COUNT; ++i) {
        if (strokes[i].inUse != 0) continue;
        strokes[i] = Stroke{};
        strokes[i].inUse = 1;
        strokes[i].touchId = sample.stroke;
        return i;
    }
    return -1;
}

// Ends the held note of stroke index at once and forgets it.
void EndStroke(MidiPort port, int32_t index) {
    Stroke& s = strokes[index];
    if (s.held.sounding != 0 && OwnsChannel(index)) {
        CancelRelease(s.channel);
        ReleaseChannel(port, s.channel);
    }
    s.held.sounding = 0;
    if (index != POINTER_STROKE) s = Stroke{};
}

// One sample of stroke index: leave the held note's keyboard, then start, move or release.
void PlayStroke(Window window, MidiPort port, int32_t index, int32_t id,
                const InputSample& sample) {
    HeldNote& held = strokes[index].held;
    int16_t px = (int16_t)(uint16_t)((uint32_t)sample.x & 0xFFFF);
    int16_t py = (int16_t)(uint16_t)((uint32_t)sample.y & 0xFFFF);
    uint32_t pressure = (sample.flags & INPUT_FLAG_END) != 0 ? 0 : sample.pressure;
    if (held.sounding == 1 && held.lastKeyboard != 0 && held.lastKeyboard != id) {
        held.sounding = 0;
        ReleaseNote(window, port, index, held.lastKeyboard, px, py, held.lastX, held.lastY);
    }
    if (id != 0) {
        if (pressure >= (uint32_t)PRESS_THRESHOLD) {
            if (held.sounding == 0) {
                if (StartNote(port, index, id, px, py, sample) == 0) held.sounding = 1;
            } else {
                MoveNote(port, index, id, px, py, sample);
            }
        } else if (held.sounding == 1) {
            held.sounding = 0;
            ReleaseNote(window, port, index, id, px, py, held.lastX, held.lastY);
        }
    }
    held.lastX = px;
    held.lastY = py;
    held.lastKeyboard = id;
}

} // namespace

// Forgets every held note.
void ResetHeldNote() {
    for (Stroke& s : strokes)
        s = Stroke{};
    for (int32_t& owner : channelOwner)
        owner = 0;
}

// Copies the pointer's held-note record.
int GetHeldNote(HeldNote* out) {
    if (out == nullptr) return -1;
    *out = strokes[POINTER_STROKE].held;
    return 0;
}

// Whether the pointer holds a note.
int32_t HeldNoteSounding() {
    return strokes[POINTER_STROKE].held.sounding;
}

int32_t SoundingCells(PlayCell* out, int32_t max) {
    static_assert((int32_t)STROKE_COUNT <= (int32_t)PLAY_CELLS_MAX,
                  "every stroke's cell can be lit");
    int32_t n = 0;
    for (int32_t i = 0; i < STROKE_COUNT && n < max; ++i) {
        const HeldNote& held = strokes[i].held;
        if (held.sounding != 0 && OwnsChannel(i))
            out[n++] = PlayCell{held.lastKeyboard, held.lastX, held.lastY};
    }
    return n;
}

int32_t SoundingStrokes() {
    int32_t count = 0;
    for (const Stroke& s : strokes)
        count += s.held.sounding != 0 ? 1 : 0;
    return count;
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

// Opens the play port with the module reset and, under polyphonic expression, the zone's
// configuration; forgets notes and timers of an earlier port.
int OpenPlayPort(MidiPort* port, int* deviceError) {
    if (OpenChosenPort(port, deviceError) != 0) return -1;
    MpeSettings mpe;
    GetMpeSettings(&mpe);
    if (mpe.enabled &&
        MpeOpenZone(*port, (uint32_t)mpe.memberCount, (uint32_t)mpe.bendRange) != 0) {
        DebugOut(__LINE__, "play", "cannot configure the zone of polyphonic expression");
        return -1;
    }
    ResetHeldNote();
    ResetTimerSlots();
    ForgetReleases();
    return 0;
}

// Closes the play port; no release may fire after it is gone. A zone of polyphonic expression
// ends once its notes have.
int ClosePlayPort(MidiPort* port) {
    CancelAllTimers();
    ForgetReleases();
    if (port == nullptr) return -1;
    if (*port == nullptr) return 0;
    if (MpeMembers(*port) != 0) {
        MidiAllNotesOff(*port); // a refused note off: the close silences anyway
        if (MpeCloseZone(*port) != 0)
            DebugOut(__LINE__, "play", "cannot end the zone of polyphonic expression");
    }
    int result = MidiClose(*port);
    *port = nullptr;
    if (result != 0) {
        DebugOut(__LINE__, "play", "cannot close the MIDI output device");
        return -1;
    }
    return 0;
}

namespace {

// One channel's program, bank and effects from one keyboard; the bend sensitivity only when
// withBendRange (the zone's member channels keep the zone's range). 0, or -1 when any failed.
int SendChannelSetup(MidiPort port, uint32_t ch, const PaletMidiInfo& info, bool withBendRange) {
    int result = 0;
    uint32_t ef = info.EFONOFF;
    if (MidiProgram(port, ch, info.TIMBRE, info.BANKSMSB, info.BANKSLSB) != 0) result = -1;
    if ((ef & EF_PANPOT) && MidiPan(port, ch, 1, info.PANPOT) != 0) result = -1;
    if ((ef & EF_CHORUS) && MidiChorus(port, ch, 1, info.CHORUS) != 0) result = -1;
    if ((ef & EF_REVERB) && MidiReverb(port, ch, 1, info.REVERB) != 0) result = -1;
    if ((ef & EF_PORTAMENTO) && MidiPortamento(port, ch, 1, info.PORTAMENTO) != 0) result = -1;
    if (withBendRange && (ef & EF_PITCH_BEND) && (ef & EF_BEND_SENS) &&
        MidiBendSensitivity(port, ch, 1, info.PITCHB) != 0)
        result = -1;
    return result;
}

// Under polyphonic expression every member channel starts with the first keyboard's program,
// bank and effects; a note of another keyboard brings its own program and bank.
int SendZoneSetup(MidiPort port, const int32_t* ids, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        PaletMidiInfo info;
        if (PaletGetMidiInfo(ids[i], &info) != 0) continue;
        int result = 0;
        for (uint32_t ch = MPE_FIRST_MEMBER; ch <= MpeMembers(port); ++ch)
            if (SendChannelSetup(port, ch, info, false) != 0) result = -1;
        return result;
    }
    return count > 0 ? -1 : 0;
}

} // namespace

// Program, bank and effects of each channel from the first keyboard that uses it.
int SendKeyboardSetup(MidiPort port) {
    int32_t ids[PALET_MAX];
    int32_t count = PaletListIds(ids, PALET_MAX);
    if (MpeMembers(port) != 0) {
        int zone = SendZoneSetup(port, ids, count);
        if (zone != 0) DebugOut(__LINE__, "play", "cannot send the zone's programs and effects");
        return zone;
    }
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
        if (SendChannelSetup(port, ch, info, true) != 0) result = -1;
    }
    if (result != 0) DebugOut(__LINE__, "play", "cannot send the keyboards' programs and effects");
    return result;
}

// Per input sample: the sample's stroke plays it; a cancelled touch sequence ends every finger's
// note, and a finger's last sample frees its stroke.
void PlayPoint(Window window, MidiPort port, int32_t id, const InputSample* sample) {
    if (sample == nullptr) return;
    if (sample->source == INPUT_TOUCH && (sample->flags & INPUT_FLAG_CANCEL) != 0) {
        EndTouchStrokes(port);
        return;
    }
    int32_t index = StrokeOf(*sample);
    if (index < 0) return;
    PlayStroke(window, port, index, id, *sample);
    if (index != POINTER_STROKE && (sample->flags & INPUT_FLAG_END) != 0) EndStroke(port, index);
}

// Every stroke was cut off: its note ends now.
void EndHeldNote(MidiPort port) {
    for (int32_t i = 0; i < STROKE_COUNT; ++i)
        EndStroke(port, i);
}

void EndTouchStrokes(MidiPort port) {
    for (int32_t i = POINTER_STROKE + 1; i < STROKE_COUNT; ++i)
        EndStroke(port, i);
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
