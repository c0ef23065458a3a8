// Polyphonic expression on a port (module "midi"): the zone's configuration and end, and the
// choice of a member channel for each new note.
#include "midi/mpe.h"

#include "midi/channel.h"
#include "midi/port_record.h"
#include "system/system_state.h"

namespace {

enum {
    CC_DATA_ENTRY_MSB = 6,
    CC_DATA_ENTRY_LSB = 38,
    CC_RPN_LSB = 100,
    CC_RPN_MSB = 101,
    RPN_BEND_RANGE = 0,
    RPN_MPE_CONFIGURATION = 6,
    RPN_NULL = 127,
};

int Control(MidiPort port, uint32_t channel, uint32_t controller, uint32_t value) {
    return MidiSendSetupMessage(port, (0xB0 | channel) | controller << 8 | value << 16);
}

// One RPN: parameter number LSB then MSB (the order MPE itself writes its messages in), the data
// entry MSB (and its LSB when withLsb), then the RPN null, so that no later data entry reaches it.
int SendRpn(MidiPort port, uint32_t channel, uint32_t parameter, uint32_t value, bool withLsb) {
    const uint32_t messages[][2] = {{CC_RPN_LSB, parameter},    {CC_RPN_MSB, 0},
                                    {CC_DATA_ENTRY_MSB, value}, {CC_DATA_ENTRY_LSB, 0},
                                    {CC_RPN_LSB, RPN_NULL},     {CC_RPN_MSB, RPN_NULL}};
    for (const auto& message : messages) {
        if (!withLsb && message[0] == CC_DATA_ENTRY_LSB) continue;
        int result = Control(port, channel, message[0], message[1]);
        if (result != 0) return result;
    }
    return 0;
}

// The member channels' bend, expression, pressure and timbre (and, when withPrograms, their
// program and effects) as unknown: the next note on each sends its own. A module may keep them from
// before (a reset need not reach it, and an MPE synthesizer may ignore the reset messages).
void ForgetMembers(MidiPortRecord* record, bool withPrograms) {
    for (uint32_t channel = MPE_FIRST_MEMBER; channel <= record->zone.members; ++channel) {
        record->live[channel].bend = MOTION_UNKNOWN;
        record->live[channel].expression = MOTION_UNKNOWN;
        record->motion[channel].pressure = MOTION_UNKNOWN;
        record->motion[channel].controller = MOTION_UNKNOWN;
        if (withPrograms) {
            record->motion[channel].programKnown = 0;
            record->motion[channel].effectsKnown = 0;
        }
    }
}

} // namespace

// The configuration first: a receiver sets every range to its default on it, so the ranges
// follow.
int MpeOpenZone(MidiPort port, uint32_t members, uint32_t bendRange) {
    if (members < MPE_MEMBERS_MIN || members > MPE_MEMBERS_MAX) return -1;
    if (bendRange < MPE_BEND_MIN || bendRange > MPE_BEND_MAX) return -1;
    MidiPortRecord* record = MidiPortRecordOf(port);
    record->zone = MpeZone{};
    int result = SendRpn(port, MPE_MANAGER_CHANNEL, RPN_MPE_CONFIGURATION, members, false);
    if (result == 0)
        result = SendRpn(port, MPE_MANAGER_CHANNEL, RPN_BEND_RANGE, MPE_MANAGER_BEND, true);
    for (uint32_t channel = MPE_FIRST_MEMBER; channel <= members && result == 0; ++channel)
        result = SendRpn(port, channel, RPN_BEND_RANGE, bendRange, true);
    if (result != 0) return result;
    record->zone = MpeZone{members, bendRange};
    ForgetMembers(record, false);
    return 0;
}

int MpeCloseZone(MidiPort port) {
    MidiPortRecord* record = MidiPortRecordOf(port);
    if (record->zone.members == 0) return 0;
    record->zone = MpeZone{};
    return SendRpn(port, MPE_MANAGER_CHANNEL, RPN_MPE_CONFIGURATION, 0, false);
}

uint32_t MpeMembers(MidiPort port) {
    return MidiPortRecordOf(port)->zone.members;
}

uint32_t MpeBendRange(MidiPort port) {
    return MidiPortRecordOf(port)->zone.bendRange;
}

// Free channels by the age of their last note off; busy ones by the age of their note on. The
// serials only grow while the port is open, so the smallest is the oldest.
int32_t MpeChooseChannel(MidiPort port, int32_t* sounding) {
    if (sounding != nullptr) *sounding = 0;
    const MidiPortRecord* record = MidiPortRecordOf(port);
    const uint32_t members = record->zone.members;
    if (members == 0) return -1;
    int32_t freeChannel = -1, oldest = -1;
    for (uint32_t channel = MPE_FIRST_MEMBER; channel <= members; ++channel) {
        const ChannelMotion& motion = record->motion[channel];
        if (record->live[channel].noteOn == 0) {
            if (freeChannel < 0 || motion.ended < record->motion[freeChannel].ended)
                freeChannel = (int32_t)channel;
        } else if (oldest < 0 || motion.started < record->motion[oldest].started) {
            oldest = (int32_t)channel;
        }
    }
    if (freeChannel >= 0) return freeChannel;
    if (sounding != nullptr) *sounding = 1;
    return oldest;
}

void MpeBeginTake(MidiPort port) {
    ForgetMembers(MidiPortRecordOf(port), true);
}
