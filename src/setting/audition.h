// The audition of the keyboard settings dialog: a major scale of eight notes from note 60, 200 ms
// each, on the channel with the program and bank the dialog shows. In setting mode it opens a
// port of its own while the dialog is open; in play mode it borrows play mode's port.
#pragma once
#include <cstdint>

#include "midi/midi_port.h"
#include "platform/window.h"

enum : uint32_t {
    AUDITION_STEP_MS = 200, // length of one scale note
    AUDITION_VELOCITY = 100,
    AUDITION_NOTES = 8,
};
// The scale, from note 60 up one octave.
extern const uint8_t AuditionScale[AUDITION_NOTES];

// Setting mode, around the dialog. A port that cannot be opened leaves the dialog silent.
int AuditionOpen();
int AuditionClose();
// Play mode, around the dialog: port is play mode's open port; play steps aside meanwhile
// (PlaySuspend, PlayResume).
int AuditionBorrow(MidiPort port);
int AuditionReturn();
// The port the audition sends to (null when none).
MidiPort AuditionPort();

int AuditionProgram(uint32_t channel, uint32_t program, uint32_t msb, uint32_t lsb);
// Velocity 0 ends the channel's sounding note.
int AuditionNote(uint32_t channel, uint32_t note, uint32_t velocity);
// The dialog's "試聴", its step message (UM_AUDITION_STEP: wParam channel, lParam next index) and
// every command it receives.
int AuditionStart(Window dialog);
int AuditionStep(Window dialog, uint32_t channel, uint32_t index);
int AuditionStop();

// Tests only: back to the state of a new process (closes a port left open).
void AuditionReset();
