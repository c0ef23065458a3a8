// The audition of the keyboard settings dialog (module "setting").
#include "setting/audition.h"

#include "midi/channel.h"
#include "play/play_engine.h"
#include "play/play_mode.h"
#include "play/timer_slots.h"
#include "setting/keyboard_settings.h"
#include "system/messages.h"
#include "util/debug_out.h"

const uint8_t AuditionScale[AUDITION_NOTES] = {60, 62, 64, 65, 67, 69, 71, 72};

namespace {

enum : int32_t { NO_CHANNEL = -1 };

struct AuditionState {
    MidiPort ownPort;   // setting mode: the port the audition opened itself
    MidiPort lent;      // play mode: the port handed over by play mode
    int32_t followPlay; // the lent port was play mode's own: follow it through a restart
    int32_t channel;    // channel of the running scale, NO_CHANNEL when none runs
    uint32_t next;      // index of the scale note the running step timer is to play
};

AuditionState audition{nullptr, nullptr, 0, NO_CHANNEL, 0};

} // namespace

MidiPort AuditionPort() {
    // Apply restarts play mode while the dialog is open, which closes the port and opens a new
    // one: the audition then sends to the new port, never to the closed one.
    if (audition.followPlay) return PlayModePort();
    if (audition.lent != nullptr) return audition.lent;
    return audition.ownPort;
}

int AuditionOpen() {
    if (audition.ownPort != nullptr) AuditionClose();
    if (OpenChosenPort(&audition.ownPort, nullptr) != 0) {
        // A busy device: the dialog opens all the same and stays silent.
        DebugOut(__LINE__, "setting", "the audition cannot use its own MIDI port");
        return -1;
    }
    return 0;
}

int AuditionClose() {
    CancelSlotTimer(AUDITION_TIMER_SLOT);
    audition.channel = NO_CHANNEL;
    if (audition.ownPort != nullptr) {
        if (MidiClose(audition.ownPort) != 0)
            DebugOut(__LINE__, "setting", "cannot close the audition's MIDI port");
        audition.ownPort = nullptr;
    }
    return 0;
}

int AuditionBorrow(MidiPort port) {
    if (port == nullptr) {
        DebugOut(__LINE__, "setting", "no port to borrow for the audition");
        return -1;
    }
    // Play mode's notes end here at once, and none of its pending releases comes afterwards.
    if (PlaySuspend(port) != 0)
        DebugOut(__LINE__, "setting", "the audition starts over notes play mode may still sound");
    audition.lent = port;
    audition.followPlay = port == PlayModePort() ? 1 : 0;
    audition.channel = NO_CHANNEL;
    return 0;
}

int AuditionReturn() {
    CancelSlotTimer(AUDITION_TIMER_SLOT);
    MidiPort port = AuditionPort();
    if (port != nullptr && MidiAllNotesOff(port) != 0)
        DebugOut(__LINE__, "setting", "cannot end the audition's notes");
    audition.lent = nullptr;
    audition.followPlay = 0;
    audition.channel = NO_CHANNEL;
    // Every note was ended above; play mode must not end its held note a second time.
    PlayResume();
    return 0;
}

int AuditionProgram(uint32_t channel, uint32_t program, uint32_t msb, uint32_t lsb) {
    MidiPort port = AuditionPort();
    if (port == nullptr) return -1;
    // The channel layer leaves out the bank select for a GM module.
    if (MidiProgram(port, channel, program, msb, lsb) != 0) {
        DebugOut(__LINE__, "setting", "cannot send the audition's program");
        return -1;
    }
    return 0;
}

int AuditionNote(uint32_t channel, uint32_t note, uint32_t velocity) {
    MidiPort port = AuditionPort();
    if (port == nullptr) return -1;
    if (MidiNote(port, channel, note, velocity) != 0) {
        DebugOut(__LINE__, "setting", "cannot send the audition's note");
        return -1;
    }
    return 0;
}

int AuditionStart(Window dialog) {
    uint32_t channel = 0, program = 0, msb = 0, lsb = 0;
    if (KeyboardSettingsSoundShown(&channel, &program, &msb, &lsb) != 0) return -1;
    if (AuditionProgram(channel, program, msb, lsb) != 0) return -1;
    if (AuditionNote(channel, AuditionScale[0], AUDITION_VELOCITY) != 0) return -1;
    audition.channel = (int32_t)channel;
    audition.next = 1;
    if (StartSlotTimer(AUDITION_TIMER_SLOT, AUDITION_STEP_MS, dialog, UM_AUDITION_STEP,
                       (WParam)channel, 1) != 0) {
        DebugOut(__LINE__, "setting", "cannot start the audition's step timer");
        AuditionNote(channel, 0, 0);
        audition.channel = NO_CHANNEL;
        return -1;
    }
    return 0;
}

int AuditionStep(Window dialog, uint32_t channel, uint32_t index) {
    // A step that was already queued when the scale was stopped or restarted is not this
    // scale's: it must neither end the new scale's note nor skip ahead.
    if (audition.channel != (int32_t)channel || index != audition.next) return 0;
    AuditionNote(channel, 0, 0);
    if (index >= AUDITION_NOTES) {
        audition.channel = NO_CHANNEL;
        return 0;
    }
    if (AuditionNote(channel, AuditionScale[index], AUDITION_VELOCITY) != 0) {
        audition.channel = NO_CHANNEL;
        return -1;
    }
    audition.next = index + 1;
    if (StartSlotTimer(AUDITION_TIMER_SLOT, AUDITION_STEP_MS, dialog, UM_AUDITION_STEP,
                       (WParam)channel, (LParam)(index + 1)) != 0) {
        DebugOut(__LINE__, "setting", "cannot start the audition's step timer");
        AuditionNote(channel, 0, 0);
        audition.channel = NO_CHANNEL;
        return -1;
    }
    return 0;
}

int AuditionStop() {
    CancelSlotTimer(AUDITION_TIMER_SLOT);
    if (audition.channel == NO_CHANNEL) return 0;
    uint32_t channel = (uint32_t)audition.channel;
    audition.channel = NO_CHANNEL;
    return AuditionNote(channel, 0, 0);
}

void AuditionReset() {
    if (audition.ownPort != nullptr) AuditionClose();
    audition = AuditionState{nullptr, nullptr, 0, NO_CHANNEL, 0};
}
