// The play engine: turns input samples (keyboard id under the point, and the sample's screen
// point, pressure, tilt and source) into MIDI channel messages, ends notes after a release delay
// that grows with the speed of the stroke, opens and closes the play-mode port with the module
// reset, the zone of polyphonic expression (MPE) when the user chose it, and every channel's
// set-up, and steps aside while the settings dialog auditions on that port. The pen and the
// mouse play one stroke; every finger on a touch screen plays a stroke of its own beside it. Runs
// on the user-interface thread; release delays run on the timer thread, which only posts
// UM_RELEASE_TIMER.
#pragma once
#include <cstdint>

#include "midi/midi_port.h"
#include "platform/input_sample.h"
#include "platform/window.h"

struct PlayCell;

enum {
    PRESS_THRESHOLD = 30,    // a pressure (unsigned) at least this counts as pressed
    MOUSE_VELOCITY = 90,     // velocity of a mouse note, which has no pressure
    PLAY_TOUCH_STROKES = 10, // fingers that play at once; more play nothing until one lifts
};

// The note a stroke holds.
struct HeldNote {
    int32_t sounding;     // 1 while a note started by the engine is held (pen or button down)
    int32_t lastKeyboard; // keyboard id of the previous sample, 0 when it hit none
    int16_t lastX;        // screen point of the previous sample
    int16_t lastY;
    int16_t anchorX; // keyboard-relative point where the held note began or was re-triggered;
    int16_t anchorY; // pitch bend is measured from here
};

// Every stroke's HeldNote fields 0 (the engine forgets every held note; nothing is sent).
void ResetHeldNote();
// Copies the held-note record of the pen's and the mouse's stroke. 0, or -1 for a null out.
int GetHeldNote(HeldNote* out);
// The sounding field of the pen's and the mouse's stroke.
int32_t HeldNoteSounding();
// The cells to light: the one under the last sample of every stroke whose note sounds (not a
// stroke whose channel another stroke's note took), the pen's or the mouse's first, then the
// fingers'. Returns how many were written, at most max.
int32_t SoundingCells(PlayCell* out, int32_t max);
// Strokes holding a note now.
int32_t SoundingStrokes();

// Opens a port on the chosen device, selects the module kind and resets the module (unless
// NO_RESET): the one way the play port and the audition's own port are opened. 0, or -1 for any
// failure. *deviceError (when not null) is the device's MidiOutError when the device could not
// be opened (*port is then null), else 0. After a failure in selecting or resetting the port
// stays open in *port for the caller to close.
int OpenChosenPort(MidiPort* port, int* deviceError);
// Opens the play port as OpenChosenPort does, then, when the settings (GetMpeSettings) turn
// polyphonic expression on, configures its zone (MpeOpenZone: the configuration and the bend
// ranges); forgets the held notes and the timer slots. Results as OpenChosenPort; a zone that
// cannot be configured fails the opening.
int OpenPlayPort(MidiPort* port, int* deviceError);
// Cancels every pending release, then closes *port if it is open and empties it; an open zone
// ends (MpeCloseZone) after its notes, before the close. 0, or -1 when the close reported an
// error (or port is null).
int ClosePlayPort(MidiPort* port);
// Sends every channel's program, bank and effect set-up, taking the first keyboard in table
// order on each channel. Keyboards with a channel outside 0..15 are skipped. Under polyphonic
// expression every member channel gets the first keyboard's program, bank and effects instead,
// without a bend sensitivity (the zone's range holds). 0, or -1 when any keyboard or message
// failed (the others are still sent).
int SendKeyboardSetup(MidiPort port);

// One input sample and the keyboard id under its point (0 = none); only the low 16 bits of the
// sample's x and y count, as signed values. A mouse sample (INPUT_MOUSE), and a finger's without
// pressure (INPUT_FLAG_NO_PRESSURE), plays MOUSE_VELOCITY and sends no expression, whatever its
// pressure. Starts, moves or releases the note of the sample's stroke: the pen and the mouse
// share one; a finger's stroke begins with its INPUT_FLAG_BEGIN sample (a finger whose first
// sample did not come plays nothing) and ends with its INPUT_FLAG_END sample, which releases as
// a lift does; an INPUT_FLAG_CANCEL sample ends every finger's note at once.
//
// In channel mode a note plays on its keyboard's channel, and a stroke whose channel another
// stroke's note took sounds nothing more until it lifts. Under polyphonic expression each note
// takes a member channel (MpeChooseChannel, the oldest note ending first when all are busy), the
// keyboard's program and bank when the channel holds another, and its bend, pressure and timbre
// reset before the note on; while it is held, the cell under the stroke and the travel bend
// bend it on its own channel to the pitch channel mode would play, the pressure is its channel
// pressure and the position across the cell (or the pen's tilt, as the settings say) its CC 74.
// In channel mode the pen's tilt drives the settings' tilt controller, when one is chosen.
// Never allocates.
void PlayPoint(Window window, MidiPort port, int32_t id, const InputSample* sample);
// Ends every stroke's held note at once, without a release delay, and forgets it: the strokes
// were cut off (the play-input gate closed for modal or structural work, which takes the lifts
// and button releases for itself, or the window lost the focus). A finger still down plays no
// more until it lifts. Nothing happens when no note is held.
void EndHeldNote(MidiPort port);
// Ends every finger's note at once: the toolkit cancelled the touch sequence.
void EndTouchStrokes(MidiPort port);
// Around the keyboard settings dialog's audition on play mode's port: the suspend drops play's
// pending releases and ends every note on port (0, or -1 when that could not be sent); the resume
// forgets the held note and any release, for the audition ended its own notes.
int PlaySuspend(MidiPort port);
void PlayResume();
// Ends whatever note sounds on channel (0..15) now. 0, or -1 for a channel outside 0..15.
int ReleaseChannel(MidiPort port, uint32_t channel);
// Handles UM_RELEASE_TIMER: wParam is the channel, lParam the release's serial number. A
// message whose release was cancelled (a new note started on the channel) or replaced after it
// was posted is ignored; lParam 0 always releases. 0, or -1 for a channel outside 0..15.
int ReleaseTimerMessage(MidiPort port, WParam wParam, LParam lParam);
