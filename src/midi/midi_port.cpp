// Port layer of the midi module: device list, open and close, module reset.
#include "midi/midi_port.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "midi/channel.h"
#include "midi/port_record.h"
#include "system/system_state.h"
#include "util/debug_out.h"

namespace {

const char kModule[] = "midi";

// Size of one name block of the device list: MIDIOUT_NAME_MAX bytes and the terminating zero.
constexpr int kNameBlock = 32;
static_assert(MIDIOUT_NAME_MAX + 1 <= kNameBlock, "device names must fit their block");

} // namespace

const ResetMessage ResetMessageTable[RESET_MESSAGE_ROWS + 1] = {
    // General MIDI System On (universal non-real-time).
    {0x0001, 6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
    // GS reset: address 40 00 7F, data 00.
    {0x0002, 11, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
    // Roland address 00 00 7F, data 00.
    {0x0004, 11, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01, 0xF7}},
    // Roland address 00 00 7F, data 01.
    {0x0008, 11, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x01, 0x00, 0xF7}},
    // XG System On: address 00 00 7E, data 00.
    {0x0100, 9, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},
    // Yamaha model 49, address 00 00 12, data 00.
    {0x0200, 9, {0xF0, 0x43, 0x10, 0x49, 0x00, 0x00, 0x12, 0x00, 0xF7}},
    // Yamaha model 49, address 00 00 12, data 01.
    {0x0400, 9, {0xF0, 0x43, 0x10, 0x49, 0x00, 0x00, 0x12, 0x01, 0xF7}},
    // General MIDI 2 System On.
    {0x1000, 6, {0xF0, 0x7E, 0x7F, 0x09, 0x03, 0xF7}},
    {0, 0, {}},
};

// GM, GS, XG and GM2 get their own message; a module of unknown kind gets the GM, GS and XG ones.
const uint32_t ResetMaskBySource[6] = {0, 0x0001, 0x0002, 0x0100, 0x1000, 0x070F};

// Selection mask of one SoundSource.
uint32_t MidiResetMask(uint32_t source) {
    if (source < SRC_GM || source > SRC_UNKNOWN) return 0;
    return ResetMaskBySource[source];
}

// The SoundSource that the port's channel messages and a take's file follow.
uint32_t MidiCurrentSource(MidiPort port) {
    return MidiPortRecordOf(port)->source;
}

// Opens one output device without a completion callback, with a record of its own that describes
// a module whose kind is not yet known.
int MidiOpen(MidiPort* port, int32_t deviceId) {
    if (port == nullptr) return -1;
    *port = nullptr;
    MidiOut out = nullptr;
    int result = MidiOutOpen(deviceId, &out);
    if (result != MIDIOUT_OK) return result;
    if (MidiPortRecordOpen(out) == nullptr) {
        DebugOut(__LINE__, kModule, "too many MIDI ports open for their channel tables");
        MidiOutClose(out);
        return -1;
    }
    *port = out;
    return 0;
}

// Ends the notes the channel layer holds with note offs that a running take records too, so a
// take that goes on over a reopened port holds no note without its end; then closes the port,
// which silences every channel once (All Notes Off and All Sound Off) on its way out. Its record
// becomes the record of no port.
int MidiClose(MidiPort port) {
    if (port != nullptr) MidiAllNotesOff(port); // a refused note off: the close silences anyway
    int result = MidiOutClose(port);
    MidiPortRecordClose(port);
    return result;
}

// Records the module kind and starts the port's channel tables afresh.
int MidiSelectSource(MidiPort port, uint32_t source) {
    if (source < SRC_GM || source > SRC_UNKNOWN) return -1;
    MidiPortRecordOf(port)->source = source;
    MidiClearChannelTables(port);
    return 0;
}

// Sends the module kind's reset messages back to back, in table order.
int MidiResetModule(MidiPort port) {
    const uint32_t source = MidiCurrentSource(port);
    uint32_t mask = MidiResetMask(source);
    if (mask == 0) return -1;
    for (const ResetMessage* row = ResetMessageTable; row->length != 0 && mask != 0; ++row) {
        if ((row->selectBit & mask) == 0) continue;
        int result = MidiSendSysEx(port, row->bytes, row->length);
        if (result != 0) return result;
        mask &= ~row->selectBit;
    }
    return MidiSelectSource(port, source);
}

// The platform's long-message send returns only once the message is out (or has failed),
// so there is no completion to poll for here.
int MidiSendSysEx(MidiPort port, const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return -1;
    return MidiOutLong(port, bytes, length);
}

// Lists the output devices as they are now: a device plugged in or a JACK server started since
// the last list is in it, one that went away is not. A list position is the device number that
// MidiOpen takes; ports open meanwhile stay valid.
int MidiListDevices(char*** list) {
    if (list == nullptr) return -1;
    *list = nullptr;
    MidiOutRescan();
    int count = MidiOutCount();
    if (count < 0) count = 0;
    char** names = new (std::nothrow) char*[count + 1];
    if (names == nullptr) {
        DebugOut(__LINE__, kModule, "no memory for the device list");
        return -1;
    }
    for (int i = 0; i <= count; ++i)
        names[i] = nullptr;
    for (int i = 0; i < count; ++i) {
        names[i] = new (std::nothrow) char[kNameBlock];
        if (names[i] == nullptr) {
            DebugOut(__LINE__, kModule, "no memory for a device name in the device list");
            MidiFreeDeviceList(&names);
            return -1;
        }
        std::memset(names[i], 0, kNameBlock);
        if (MidiOutName(i, names[i], kNameBlock) != 0) {
            // The device vanished since it was counted: keep its position so that the numbers
            // of the devices after it stay right, and give it a name that says which one it is.
            std::snprintf(names[i], kNameBlock, "MIDI Out %d", i);
        }
        names[i][kNameBlock - 1] = '\0';
    }
    *list = names;
    return count;
}

// Frees a list made by MidiListDevices.
int MidiFreeDeviceList(char*** list) {
    if (list == nullptr || *list == nullptr) return 0;
    for (char** name = *list; *name != nullptr; ++name)
        delete[] * name;
    delete[] * list;
    *list = nullptr;
    return 0;
}
