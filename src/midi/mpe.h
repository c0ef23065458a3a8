// Polyphonic expression (MPE) on a port: the lower zone, its manager on channel 1 (index 0) and
// its member channels from 2 (indexes 1 .. members), each sounding note on a member channel of its
// own so that its bend, pressure and timbre move alone. The zone is configured when the play
// port opens and ended before it closes; between the two, notes choose their member channels
// here. The zone's messages are set-up messages: a take does not keep them, and the file written
// from it re-creates them from the port's set-up (MidiPortSetup).
#pragma once
#include <cstdint>

#include "midi/midi_port.h"

enum {
    MPE_MANAGER_CHANNEL = 0,
    MPE_FIRST_MEMBER = 1,
    MPE_TIMBRE_CONTROLLER = 74, // the controller every member channel's timbre is carried by
};

// Configures the zone: the MPE configuration message on the manager channel (RPN 6 with members,
// then the RPN null), then the pitch bend range (RPN 0, then the RPN null) of the manager (2
// semitones) and of every member channel (bendRange semitones). The member channels' bend,
// expression, pressure and timbre count as unknown afterwards, so each first note sends its own. 0,
// -1 for members outside 1..15 or bendRange outside 1..96 (nothing sent), or the first send error
// (the rest is not sent and no zone is open).
int MpeOpenZone(MidiPort port, uint32_t members, uint32_t bendRange);
// Ends the zone with the configuration message for no member channels. Nothing is sent when no
// zone is open. 0, or the first send error (the zone counts as ended either way).
int MpeCloseZone(MidiPort port);
// Member channels of the port's open zone, 0 when none is open (also for a null or closed
// port, which reads the zone of the port closed last).
uint32_t MpeMembers(MidiPort port);
// Semitones of the open zone's member pitch bend, 0 when none is open.
uint32_t MpeBendRange(MidiPort port);
// The member channel a new note takes: a free one, the one whose note ended longest ago first
// (the lowest of those that never sounded before them); when every one sounds, the one whose
// note started first, and *sounding is set to 1: the caller ends that note before the new one.
// -1 when no zone is open.
int32_t MpeChooseChannel(MidiPort port, int32_t* sounding);
// A take begins: every member channel's program, bank, bend, pressure, timbre and expression
// count as unknown, so each first note of the take sends its own and the take keeps it: the
// file written from the take plays as it was played, whatever the channels held before. Sends
// nothing; does nothing without a zone.
void MpeBeginTake(MidiPort port);
