// Channel layer of the midi module: short messages on the 16 channels and what was last sent.
#include "midi/channel.h"

#include "midi/port_record.h"
#include "midi/recorder.h"
#include "system/system_state.h"

namespace {

enum {
    STATUS_NOTE_OFF = 0x80,
    STATUS_NOTE_ON = 0x90,
    STATUS_CONTROL = 0xB0,
    STATUS_PROGRAM = 0xC0,
    STATUS_CHANNEL_PRESSURE = 0xD0,
    STATUS_PITCH_BEND = 0xE0,
};

enum {
    CC_BANK_MSB = 0,
    CC_PORTAMENTO_TIME = 5,
    CC_DATA_ENTRY_MSB = 6,
    CC_PAN = 10,
    CC_EXPRESSION = 11,
    CC_BANK_LSB = 32,
    CC_DATA_ENTRY_LSB = 38,
    CC_PORTAMENTO = 65,
    CC_REVERB = 91,
    CC_CHORUS = 93,
    CC_RPN_LSB = 100,
    CC_RPN_MSB = 101,
    CC_ALL_NOTES_OFF = 123,
    CC_LAST_CONTROLLER = 119, // 120..127 are the channel mode messages
};

constexpr uint32_t kBendCentre = 8192;
constexpr uint32_t kBendMax = 16383;
constexpr uint32_t kDataMax = 127;
constexpr uint32_t kBendSensitivityMax = 24; // semitones

// Values sent when an effect is switched off.
constexpr uint32_t kBendSensitivityOff = 2;
constexpr uint32_t kReverbOff = 40;
constexpr uint32_t kChorusOff = 0;
constexpr uint32_t kPanOff = 64;

// Length handed to the recorder with every performance message; program change and channel
// pressure have one data byte.
constexpr uint32_t kShortLength = 3;
constexpr uint32_t kOneDataLength = 2;

// Ports open at once through MidiOpen: the play port and the audition's own; the platform's
// limit, which tests reach. The records live here, where every message looks its port's up.
constexpr int kMaxRecords = 32;
MidiPortRecord records[kMaxRecords];
MidiPortRecord noPort;

// The record port holds, or null.
MidiPortRecord* OwnRecord(MidiPort port) {
    if (port == nullptr) return nullptr;
    for (MidiPortRecord& record : records)
        if (record.port == port) return &record;
    return nullptr;
}

} // namespace

MidiPortRecord* MidiPortRecordOf(MidiPort port) {
    MidiPortRecord* record = OwnRecord(port);
    return record != nullptr ? record : &noPort;
}

MidiPortRecord* MidiPortRecordOpen(MidiPort port) {
    if (port == nullptr) return nullptr;
    MidiPortRecord* record = OwnRecord(port);
    for (int i = 0; i < kMaxRecords && record == nullptr; ++i)
        if (records[i].port == nullptr) record = &records[i];
    if (record == nullptr) return nullptr;
    record->port = port;
    record->source = 0;
    MidiClearChannelTables(port);
    return record;
}

void MidiPortRecordClose(MidiPort port) {
    MidiPortRecord* record = OwnRecord(port);
    if (record == nullptr) return;
    noPort = *record;
    noPort.port = nullptr;
    record->port = nullptr;
}

int MidiSendPerformance(MidiPort port, uint32_t packed, uint32_t length) {
    int result = MidiOutShort(port, packed);
    RecorderAppend(packed, length);
    return result;
}

int MidiSendSetupMessage(MidiPort port, uint32_t packed) {
    return MidiOutShort(port, packed);
}

namespace {

// The port's tables.
LiveChannel* LiveOf(MidiPort port, uint32_t channel) {
    return &MidiPortRecordOf(port)->live[channel];
}

ChannelSetup* SetupOf(MidiPort port, uint32_t channel) {
    return &MidiPortRecordOf(port)->setup[channel];
}

// One short message: status in bits 0-7, first data byte in 8-15, second in 16-23.
uint32_t Pack(uint32_t status, uint32_t channel, uint32_t data1, uint32_t data2) {
    return (status | channel) | (data1 & 0x7F) << 8 | (data2 & 0x7F) << 16;
}

// Sends a set-up message.
int Send(MidiPort port, uint32_t message) {
    return MidiSendSetupMessage(port, message);
}

// Sends a performance message and hands it to the recorder whatever the send returned, so that a
// take mirrors what was played.
int SendRecorded(MidiPort port, uint32_t message) {
    return MidiSendPerformance(port, message, kShortLength);
}

// Notes when a channel's note started or ended, for choosing member channels.
void NoteStarted(MidiPortRecord* record, uint32_t channel) {
    record->motion[channel].started = ++record->noteSerial;
}
void NoteEnded(MidiPortRecord* record, uint32_t channel) {
    record->motion[channel].ended = ++record->noteSerial;
}

int SendControl(MidiPort port, uint32_t channel, uint32_t controller, uint32_t value) {
    return Send(port, Pack(STATUS_CONTROL, channel, controller, value));
}

bool ValidChannel(uint32_t channel) {
    return channel < MIDI_CHANNELS;
}

// The arguments shared by the effect switches: a channel, and a value that must be in range
// only when the effect is switched on.
bool ValidEffect(uint32_t channel, uint32_t on, uint32_t value, uint32_t max) {
    return ValidChannel(channel) && (on == 0 || value <= max);
}

// Sets or clears one bit of a channel's set-up record.
void SetSentBit(ChannelSetup* setup, uint32_t bit, uint32_t on) {
    if (on != 0)
        setup->sent |= bit;
    else
        setup->sent &= ~bit;
}

} // namespace

// Resets both tables of the port to what a freshly reset module holds.
void MidiClearChannelTables(MidiPort port) {
    MidiPortRecord* record = MidiPortRecordOf(port);
    for (uint32_t channel = 0; channel < MIDI_CHANNELS; ++channel) {
        record->live[channel] = LiveChannel{0, 0, kBendCentre, kDataMax};
        record->setup[channel] = ChannelSetup{};
        record->motion[channel] = ChannelMotion{MOTION_UNKNOWN, MOTION_UNKNOWN, 0, 0, 0, 0, 0};
    }
    record->zone = MpeZone{};
    record->noteSerial = 0;
}

// Copies one channel's performance state.
int MidiGetLiveChannel(MidiPort port, uint32_t channel, LiveChannel* out) {
    if (!ValidChannel(channel) || out == nullptr) return -1;
    *out = *LiveOf(port, channel);
    return 0;
}

// Copies one channel's set-up state.
int MidiGetChannelSetup(MidiPort port, uint32_t channel, ChannelSetup* out) {
    if (!ValidChannel(channel) || out == nullptr) return -1;
    *out = *SetupOf(port, channel);
    return 0;
}

// The module kind and the set-up tables, as a take's file re-creates them.
int MidiGetPortSetup(MidiPort port, MidiPortSetup* out) {
    if (out == nullptr) return -1;
    const MidiPortRecord* record = MidiPortRecordOf(port);
    out->source = record->source;
    for (uint32_t channel = 0; channel < MIDI_CHANNELS; ++channel)
        out->channels[channel] = record->setup[channel];
    out->mpeMembers = record->zone.members;
    out->mpeBendRange = record->zone.bendRange;
    return 0;
}

// Starts or ends the one note this layer keeps per channel. Note off always goes out as a
// note-off status with velocity 0, for the note that sounds. A note off the device refused
// leaves the channel sounding, so that the next note, release or close sends it again.
int MidiNote(MidiPort port, uint32_t channel, uint32_t note, uint32_t velocity) {
    if (!ValidChannel(channel) || note > kDataMax || velocity > kDataMax) return -1;
    MidiPortRecord* record = MidiPortRecordOf(port);
    LiveChannel* live = &record->live[channel];
    if (velocity > 0) {
        // The new note takes the old one's place in the table, so a refused note off would leave
        // the old note ringing unseen: All Notes Off on the channel ends it instead.
        if (live->noteOn != 0) {
            if (SendRecorded(port, Pack(STATUS_NOTE_OFF, channel, live->note, 0)) != 0)
                SendRecorded(port, Pack(STATUS_CONTROL, channel, CC_ALL_NOTES_OFF, 0));
            NoteEnded(record, channel);
        }
        live->noteOn = 1;
        int result = SendRecorded(port, Pack(STATUS_NOTE_ON, channel, note, velocity));
        live->note = note;
        NoteStarted(record, channel);
        return result;
    }
    if (live->noteOn == 0) return 0;
    int result = SendRecorded(port, Pack(STATUS_NOTE_OFF, channel, live->note, 0));
    if (result == 0) {
        live->noteOn = 0;
        NoteEnded(record, channel);
    }
    return result;
}

// Ends every note this layer started. A channel whose note off was refused stays sounding, so
// that the next call, note or release on it sends the note off again.
int MidiAllNotesOff(MidiPort port) {
    int first = 0;
    MidiPortRecord* record = MidiPortRecordOf(port);
    LiveChannel* const lives = record->live;
    for (uint32_t channel = 0; channel < MIDI_CHANNELS; ++channel) {
        LiveChannel* live = &lives[channel];
        if (live->noteOn == 0) continue;
        int result = SendRecorded(port, Pack(STATUS_NOTE_OFF, channel, live->note, 0));
        if (first == 0) first = result;
        if (result == 0) {
            live->noteOn = 0;
            NoteEnded(record, channel);
        }
    }
    return first;
}

// The note sounding on a channel of the port.
int32_t MidiSoundingNote(MidiPort port, uint32_t channel) {
    if (!ValidChannel(channel)) return -1;
    const LiveChannel* live = LiveOf(port, channel);
    if (live->noteOn == 0) return -1;
    return static_cast<int32_t>(live->note);
}

// Bends the channel's pitch; a failed send keeps the old value so that the next call retries.
int MidiPitchBend(MidiPort port, uint32_t channel, uint32_t value) {
    if (!ValidChannel(channel) || value > kBendMax) return -1;
    LiveChannel* live = LiveOf(port, channel);
    if (live->bend == value) return 0;
    int result = SendRecorded(port, Pack(STATUS_PITCH_BEND, channel, value & 0x7F, value >> 7));
    if (result == 0) live->bend = value;
    return result;
}

// Returns the channel's pitch to the centre.
int MidiPitchBendCentre(MidiPort port, uint32_t channel) {
    return MidiPitchBend(port, channel, kBendCentre);
}

// Sets the channel's expression; a failed send keeps the old value so that the next call retries.
int MidiExpression(MidiPort port, uint32_t channel, uint32_t value) {
    if (!ValidChannel(channel) || value > kDataMax) return -1;
    LiveChannel* live = LiveOf(port, channel);
    if (live->expression == value) return 0;
    int result = SendRecorded(port, Pack(STATUS_CONTROL, channel, CC_EXPRESSION, value));
    if (result == 0) live->expression = value;
    return result;
}

// Sets the channel's expression to full.
int MidiExpressionFull(MidiPort port, uint32_t channel) {
    return MidiExpression(port, channel, kDataMax);
}

// Channel pressure; a failed send keeps the old value so that the next call retries.
int MidiChannelPressure(MidiPort port, uint32_t channel, uint32_t value) {
    if (!ValidChannel(channel) || value > kDataMax) return -1;
    ChannelMotion* motion = &MidiPortRecordOf(port)->motion[channel];
    if (motion->pressure == value) return 0;
    int result =
        MidiSendPerformance(port, Pack(STATUS_CHANNEL_PRESSURE, channel, value, 0), kOneDataLength);
    if (result == 0) motion->pressure = value;
    return result;
}

// The one timbre controller of the channel; a failed send keeps the old value so that the next
// call retries.
int MidiTimbre(MidiPort port, uint32_t channel, uint32_t controller, uint32_t value) {
    if (!ValidChannel(channel) || controller > CC_LAST_CONTROLLER || value > kDataMax) return -1;
    ChannelMotion* motion = &MidiPortRecordOf(port)->motion[channel];
    if (motion->controller == controller && motion->timbre == value) return 0;
    int result = SendRecorded(port, Pack(STATUS_CONTROL, channel, controller, value));
    if (result == 0) {
        motion->controller = controller;
        motion->timbre = value;
    }
    return result;
}

// The program and bank of a note's channel, kept by a take like the note itself: sent only when
// the channel may hold another (the bank counts only with a module that has banks).
int MidiNoteProgram(MidiPort port, uint32_t channel, uint32_t program, uint32_t bankMsb,
                    uint32_t bankLsb) {
    bool banks = MidiCurrentSource(port) != SRC_GM;
    if (!ValidChannel(channel) || program > kDataMax) return -1;
    if (banks && (bankMsb > kDataMax || bankLsb > kDataMax)) return -1;
    MidiPortRecord* record = MidiPortRecordOf(port);
    ChannelSetup* setup = &record->setup[channel];
    ChannelMotion* motion = &record->motion[channel];
    bool sameBank = !banks || ((setup->sent & SETUP_BANK) != 0 && setup->bankMsb == bankMsb &&
                               setup->bankLsb == bankLsb);
    if (motion->programKnown != 0 && setup->program == program && sameBank) return 0;
    if (banks) {
        SendRecorded(port, Pack(STATUS_CONTROL, channel, CC_BANK_MSB, bankMsb));
        SendRecorded(port, Pack(STATUS_CONTROL, channel, CC_BANK_LSB, bankLsb));
        setup->sent |= SETUP_BANK;
        setup->bankMsb = bankMsb;
        setup->bankLsb = bankLsb;
    }
    int result =
        MidiSendPerformance(port, Pack(STATUS_PROGRAM, channel, program, 0), kOneDataLength);
    setup->program = program;
    motion->programKnown = 1;
    return result;
}

// Bank select and program change. A GM module has no banks, so its bank values are neither
// checked nor sent. Bank and program values are stored whatever the sends returned.
int MidiProgram(MidiPort port, uint32_t channel, uint32_t program, uint32_t bankMsb,
                uint32_t bankLsb) {
    bool banks = MidiCurrentSource(port) != SRC_GM;
    if (!ValidChannel(channel) || program > kDataMax) return -1;
    if (banks && (bankMsb > kDataMax || bankLsb > kDataMax)) return -1;
    ChannelSetup* setup = SetupOf(port, channel);
    if (banks) {
        SendControl(port, channel, CC_BANK_MSB, bankMsb);
        SendControl(port, channel, CC_BANK_LSB, bankLsb);
        setup->sent |= SETUP_BANK;
        setup->bankMsb = bankMsb;
        setup->bankLsb = bankLsb;
    }
    int result = Send(port, Pack(STATUS_PROGRAM, channel, program, 0));
    setup->program = program;
    MidiPortRecordOf(port)->motion[channel].programKnown = 1;
    return result;
}

// Pitch bend sensitivity through RPN 0 (MSB then LSB of the parameter number, then data entry).
// The RPN is left selected, as modules expect no RPN null after it.
int MidiBendSensitivity(MidiPort port, uint32_t channel, uint32_t on, uint32_t semitones) {
    if (!ValidEffect(channel, on, semitones, kBendSensitivityMax)) return -1;
    uint32_t value = on != 0 ? semitones : kBendSensitivityOff;
    const uint32_t messages[][2] = {
        {CC_RPN_MSB, 0}, {CC_RPN_LSB, 0}, {CC_DATA_ENTRY_MSB, value}, {CC_DATA_ENTRY_LSB, 0}};
    for (const auto& message : messages) {
        int result = SendControl(port, channel, message[0], message[1]);
        if (result != 0) return result;
    }
    ChannelSetup* setup = SetupOf(port, channel);
    SetSentBit(setup, SETUP_BEND_SENS, on);
    setup->bendSensitivity = value;
    return 0;
}

// Portamento switch, and its time when switched on. Switching off keeps the stored time.
int MidiPortamento(MidiPort port, uint32_t channel, uint32_t on, uint32_t time) {
    if (!ValidEffect(channel, on, time, kDataMax)) return -1;
    uint32_t* known = &MidiPortRecordOf(port)->motion[channel].effectsKnown;
    *known &= ~SETUP_PORTAMENTO;
    int result = SendControl(port, channel, CC_PORTAMENTO, on != 0 ? 0x7F : 0x00);
    if (result != 0) return result;
    ChannelSetup* setup = SetupOf(port, channel);
    if (on == 0) {
        setup->sent &= ~SETUP_PORTAMENTO;
        *known |= SETUP_PORTAMENTO;
        return 0;
    }
    result = SendControl(port, channel, CC_PORTAMENTO_TIME, time);
    if (result != 0) return result;
    setup->sent |= SETUP_PORTAMENTO;
    setup->portamentoTime = time;
    *known |= SETUP_PORTAMENTO;
    return 0;
}

// One effect controller whose switched-off state is a fixed value.
static int SendEffect(MidiPort port, uint32_t channel, uint32_t on, uint32_t value,
                      uint32_t controller, uint32_t offValue, uint32_t bit, uint32_t* stored) {
    if (!ValidEffect(channel, on, value, kDataMax)) return -1;
    uint32_t sent = on != 0 ? value : offValue;
    uint32_t* known = &MidiPortRecordOf(port)->motion[channel].effectsKnown;
    *known &= ~bit;
    int result = SendControl(port, channel, controller, sent);
    if (result != 0) return result;
    SetSentBit(SetupOf(port, channel), bit, on);
    *stored = sent;
    *known |= bit;
    return 0;
}

// One effect of a note, recorded: value when on, offValue when off.
static int NoteEffect(MidiPort port, uint32_t channel, uint32_t on, uint32_t value,
                      uint32_t controller, uint32_t offValue, uint32_t bit, uint32_t* stored) {
    MidiPortRecord* record = MidiPortRecordOf(port);
    uint32_t* known = &record->motion[channel].effectsKnown;
    const uint32_t wanted = on != 0 ? value : offValue;
    if ((*known & bit) != 0 ? *stored == wanted : on == 0) return 0;
    *known &= ~bit;
    int result = SendRecorded(port, Pack(STATUS_CONTROL, channel, controller, wanted));
    if (result != 0) return result;
    SetSentBit(&record->setup[channel], bit, on);
    *stored = wanted;
    *known |= bit;
    return 0;
}

int MidiNoteEffects(MidiPort port, uint32_t channel, const NoteEffects& e) {
    if (!ValidEffect(channel, e.panOn, e.pan, kDataMax) ||
        !ValidEffect(channel, e.chorusOn, e.chorus, kDataMax) ||
        !ValidEffect(channel, e.reverbOn, e.reverb, kDataMax) ||
        !ValidEffect(channel, e.portamentoOn, e.time, kDataMax))
        return -1;
    MidiPortRecord* record = MidiPortRecordOf(port);
    ChannelSetup* setup = &record->setup[channel];
    int result = NoteEffect(port, channel, e.panOn, e.pan, CC_PAN, kPanOff, SETUP_PAN, &setup->pan);
    int next = NoteEffect(port, channel, e.chorusOn, e.chorus, CC_CHORUS, kChorusOff, SETUP_CHORUS,
                          &setup->chorus);
    if (result == 0) result = next;
    next = NoteEffect(port, channel, e.reverbOn, e.reverb, CC_REVERB, kReverbOff, SETUP_REVERB,
                      &setup->reverb);
    if (result == 0) result = next;
    // Portamento: its switch, and its time while on.
    uint32_t* known = &record->motion[channel].effectsKnown;
    const bool isOn = (setup->sent & SETUP_PORTAMENTO) != 0;
    const bool same =
        (*known & SETUP_PORTAMENTO) != 0
            ? (e.portamentoOn != 0) == isOn && (!isOn || setup->portamentoTime == e.time)
            : e.portamentoOn == 0;
    if (same) return result;
    *known &= ~SETUP_PORTAMENTO;
    next =
        SendRecorded(port, Pack(STATUS_CONTROL, channel, CC_PORTAMENTO, e.portamentoOn ? 0x7F : 0));
    if (next == 0 && e.portamentoOn != 0)
        next = SendRecorded(port, Pack(STATUS_CONTROL, channel, CC_PORTAMENTO_TIME, e.time));
    if (next == 0) {
        SetSentBit(setup, SETUP_PORTAMENTO, e.portamentoOn);
        if (e.portamentoOn != 0) setup->portamentoTime = e.time;
        *known |= SETUP_PORTAMENTO;
    }
    return result == 0 ? next : result;
}

// Reverb send depth.
int MidiReverb(MidiPort port, uint32_t channel, uint32_t on, uint32_t depth) {
    if (!ValidChannel(channel)) return -1;
    return SendEffect(port, channel, on, depth, CC_REVERB, kReverbOff, SETUP_REVERB,
                      &SetupOf(port, channel)->reverb);
}

// Chorus send depth.
int MidiChorus(MidiPort port, uint32_t channel, uint32_t on, uint32_t depth) {
    if (!ValidChannel(channel)) return -1;
    return SendEffect(port, channel, on, depth, CC_CHORUS, kChorusOff, SETUP_CHORUS,
                      &SetupOf(port, channel)->chorus);
}

// Pan position.
int MidiPan(MidiPort port, uint32_t channel, uint32_t on, uint32_t position) {
    if (!ValidChannel(channel)) return -1;
    return SendEffect(port, channel, on, position, CC_PAN, kPanOff, SETUP_PAN,
                      &SetupOf(port, channel)->pan);
}
