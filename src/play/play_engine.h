// The play engine: turns input samples (keyboard id under the point, and the sample's screen
// point, pressure and source) into MIDI channel messages, ends notes after a release delay that
// grows with the pen's speed, opens and closes the play-mode port with the module reset and
// every channel's set-up, and steps aside while the settings dialog auditions on that port. Runs
// on the user-interface thread; release delays run on the timer thread, which only posts
// UM_RELEASE_TIMER.
#pragma once
#include <cstdint>

#include "midi/midi_port.h"
#include "platform/input_sample.h"
#include "platform/window.h"

enum {
    PRESS_THRESHOLD = 30, // a pressure (unsigned) at least this counts as pressed
    MOUSE_VELOCITY = 90,  // velocity of a mouse note, which has no pressure
};

// The one note the engine holds.
struct HeldNote {
    int32_t sounding;     // 1 while a note started by the engine is held (pen or button down)
    int32_t lastKeyboard; // keyboard id of the previous sample, 0 when it hit none
    int16_t lastX;        // screen point of the previous sample
    int16_t lastY;
    int16_t anchorX; // keyboard-relative point where the held note began or was re-triggered;
    int16_t anchorY; // pitch bend is measured from here
};

// All HeldNote fields 0 (the engine forgets the held note; nothing is sent).
void ResetHeldNote();
// Copies the held-note record. 0, or -1 for a null out.
int GetHeldNote(HeldNote* out);
// The held note's sounding field, read by the painting of the touched cell.
int32_t HeldNoteSounding();

// Opens a port on the chosen device, selects the module kind and resets the module (unless
// NO_RESET): the one way the play port and the audition's own port are opened. 0, or -1 for any
// failure. *deviceError (when not null) is the device's MidiOutError when the device could not
// be opened (*port is then null), else 0. After a failure in selecting or resetting the port
// stays open in *port for the caller to close.
int OpenChosenPort(MidiPort* port, int* deviceError);
// Opens the play port as OpenChosenPort does, then forgets the held note and the timer slots.
// Results as OpenChosenPort.
int OpenPlayPort(MidiPort* port, int* deviceError);
// Cancels every pending release, then closes *port if it is open and empties it. 0, or -1 when
// the close reported an error (or port is null).
int ClosePlayPort(MidiPort* port);
// Sends every channel's program, bank and effect set-up, taking the first keyboard in table
// order on each channel. Keyboards with a channel outside 0..15 are skipped. 0, or -1 when any
// keyboard or message failed (the others are still sent).
int SendKeyboardSetup(MidiPort port);

// One input sample and the keyboard id under its point (0 = none); only the low 16 bits of the
// sample's x and y count, as signed values. A mouse sample (INPUT_MOUSE) plays MOUSE_VELOCITY and
// sends no expression, whatever its pressure. Starts, moves or releases the held note. Never
// allocates.
void PlayPoint(Window window, MidiPort port, int32_t id, const InputSample* sample);
// Ends the held note at once, without a release delay, and forgets it: the stroke was cut off
// (the play-input gate closed for modal or structural work, which takes the pen lift or the
// button release for itself). Nothing happens when no note is held.
void EndHeldNote(MidiPort port);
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
