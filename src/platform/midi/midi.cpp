// The MIDI output device list and ports (see platform/midi.h).
//
// Order of the list: the built-in synthesizer (when a soundfont is installed), the ALSA
// sequencer's writable ports, JACK's MIDI input ports, then devices added at run time. Each
// backend is reached through its table of operations (platform/midi_backend.h), and every message
// sent to an open port is mirrored on the virtual ports (mirror.h).
#include "platform/midi.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/alsa/alsa_ports.h"
#include "platform/midi/device_name.h"
#include "platform/midi/fluidsynth/synth_device.h"
#include "platform/midi/jack/jack_ports.h"
#include "platform/midi/mirror.h"
#include "platform/midi_backend.h"
#include "platform/test_hooks.h"
#include "platform/trace.h"

namespace {

struct Entry {
    const MidiOutDriver* driver; // the backend or added device it is opened through
    char name[MIDIOUT_NAME_MAX + 1];
    std::string plain; // the whole name without its system, as earlier versions showed it
                       // before cutting (see MidiOutFind)
    std::string id;    // the driver's own name for the device
};

// The system's backends, in the order the list shows their devices.
const MidiOutDriver* const kSystemDrivers[] = {&SynthMidiDriver, &AlsaMidiDriver, &JackMidiDriver};

struct ListState {
    std::recursive_mutex mutex;
    bool systemEnabled = true;
    bool systemListed = false;
    std::vector<Entry> system;
    std::vector<Entry> added;
};

ListState& List() {
    static ListState state;
    return state;
}

Entry MakeEntry(const MidiOutDriver* driver, const char* name, const char* id) {
    Entry entry{};
    entry.driver = driver;
    MidiDeviceNameCut(name, entry.name, sizeof entry.name);
    entry.plain = MidiDeviceNameWithoutSystem(name);
    entry.id = id ? id : "";
    return entry;
}

// What a backend's list appends to: the entries, and the driver they are opened through.
struct Listing {
    const MidiOutDriver* driver;
    std::vector<Entry>* entries;
};

void AddListed(void* list, const char* name, const char* id) {
    Listing* listing = static_cast<Listing*>(list);
    listing->entries->push_back(MakeEntry(listing->driver, name, id));
}

// Lists the system's devices when they are enabled and not yet listed. The caller holds the
// lock.
void ListSystemDevices(ListState& s) {
    if (!s.systemEnabled || s.systemListed) return;
    s.systemListed = true;
    s.system.clear();
    // A JACK client must never start a server of its own only because the program looked for
    // devices; libjack reads this variable, for the program's client and FluidSynth's alike.
    setenv("JACK_NO_START_SERVER", "1", 0);

    for (const MidiOutDriver* driver : kSystemDrivers) {
        Listing listing{driver, &s.system};
        driver->list(driver->context, AddListed, &listing);
    }
    MidiMirrorOpen();
}

int CountLocked(ListState& s) {
    ListSystemDevices(s);
    return static_cast<int>((s.systemEnabled ? s.system.size() : 0) + s.added.size());
}

// The entry of device index, or null. The caller holds the lock.
const Entry* Find(ListState& s, int index) {
    if (index < 0 || index >= CountLocked(s)) return nullptr;
    size_t i = static_cast<size_t>(index);
    size_t systemCount = s.systemEnabled ? s.system.size() : 0;
    return i < systemCount ? &s.system[i] : &s.added[i - systemCount];
}

} // namespace

// An open port. Ports live in a fixed table and are never freed, so a handle that was closed
// is still safe to look at and is refused with MIDIOUT_INVALHANDLE.
struct PlatformMidiOut {
    bool open;
    const MidiOutDriver* driver;    // the backend or added device the port was opened through
    void* handle;                   // the driver's own
    bool lost;                      // the device is known to be gone
    MidiOutLostHandler lostHandler; // told once when lost becomes true
    void* lostContext;
};

namespace {

// Ports open at once: the play engine and the audition use one each; tests use more.
constexpr int kMaxPorts = 32;
PlatformMidiOut gPorts[kMaxPorts];
// Next slot to try: slots are reused round robin, so a stale handle stays closed as long as
// possible.
int gNextPort = 0;

// Guards the lost state and handler of every port: a backend's own thread may report a loss
// while the user-interface thread sets a handler or closes the port.
std::mutex gLostMutex;

// Marks port lost and tells its handler, once. Takes gLostMutex.
void MarkLost(PlatformMidiOut* port) {
    std::lock_guard<std::mutex> hold(gLostMutex);
    if (!port->open || port->lost) return;
    port->lost = true;
    if (port->lostHandler) port->lostHandler(port->lostContext);
}

bool IsOpen(MidiOut port) {
    if (!port) return false;
    if (port < &gPorts[0] || port >= &gPorts[kMaxPorts]) return false;
    return port->open;
}

// Number of bytes of the channel or system message that begins with status, or 0 for a byte
// that cannot begin a short message.
size_t ShortLength(uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xC0) return 3; // note off, note on, key pressure, control change
    if (status < 0xE0) return 2; // program change, channel pressure
    if (status < 0xF0) return 3; // pitch bend
    switch (status) {
    case 0xF0: // System Exclusive goes as a long message
    case 0xF7:
        return 0;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1; // tune request and real-time messages
    }
}

// Hands one complete message to the port's device, then to the virtual ports.
int Deliver(MidiOut port, const uint8_t* bytes, size_t length) {
    const int status = port->driver->send(port->handle, bytes, length);
    MidiMirrorSend(bytes, length);
    return status;
}

// Told by the port's driver, on its own thread (libjack's, for one) or the caller's, that the
// device behind port has gone.
void OnPortLost(void* port) {
    MarkLost(static_cast<PlatformMidiOut*>(port));
}

} // namespace

int MidiOutCount() {
    ListState& s = List();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return CountLocked(s);
}

int MidiOutName(int index, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    ListState& s = List();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    const Entry* entry = Find(s, index);
    if (!entry) {
        buf[0] = '\0';
        return -1;
    }
    MidiDeviceNameCut(entry->name, buf, size);
    return 0;
}

int MidiOutFind(const char* name) {
    if (!name || name[0] == '\0') return -1;
    ListState& s = List();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    const int count = CountLocked(s);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(Find(s, i)->name, name) == 0) return i;
    // A name saved before names carried their system: the port's own name, cut on its own.
    for (int i = 0; i < count; ++i) {
        char old[MIDIOUT_NAME_MAX + 1];
        MidiDeviceNameCut(Find(s, i)->plain.c_str(), old, sizeof old);
        if (std::strcmp(old, name) == 0) return i;
    }
    return -1;
}

void MidiOutRescan() {
    ListState& s = List();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.systemListed = false;
    ListSystemDevices(s);
}

int MidiOutOpen(int index, MidiOut* out) {
    if (!out) return MIDIOUT_INVALPARAM;
    *out = nullptr;
    ListState& s = List();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    const Entry* entry = Find(s, index);
    if (!entry) return MIDIOUT_BADDEVICEID;

    PlatformMidiOut* slot = nullptr;
    for (int tried = 0; tried < kMaxPorts && !slot; ++tried) {
        PlatformMidiOut* candidate = &gPorts[gNextPort];
        gNextPort = (gNextPort + 1) % kMaxPorts;
        if (!candidate->open) slot = candidate;
    }
    if (!slot) {
        TraceWrite("midi device: too many ports open\n");
        return MIDIOUT_NOMEM;
    }
    PlatformMidiOut port{};
    port.driver = entry->driver;
    const int status = port.driver->open(port.driver->context, entry->id.c_str(), &port.handle);
    if (status != MIDIOUT_OK) return status;
    port.open = true;
    {
        std::lock_guard<std::mutex> hold(gLostMutex);
        *slot = port;
    }
    // Watched only now that the slot is open, so a loss at any moment from here on is told.
    if (slot->driver->lost) slot->driver->lost(slot->handle, OnPortLost, slot);
    if (s.systemEnabled) MidiMirrorOpen();
    *out = slot;
    return MIDIOUT_OK;
}

int MidiOutShort(MidiOut port, uint32_t packed) {
    if (!IsOpen(port)) return MIDIOUT_INVALHANDLE;
    const uint8_t bytes[3] = {static_cast<uint8_t>(packed & 0xFF),
                              static_cast<uint8_t>(packed >> 8 & 0xFF),
                              static_cast<uint8_t>(packed >> 16 & 0xFF)};
    const size_t length = ShortLength(bytes[0]);
    if (length == 0) return MIDIOUT_INVALPARAM;
    // A data byte with its top bit set would be read as a new status byte by the receiver.
    for (size_t i = 1; i < length; ++i)
        if (bytes[i] & 0x80) return MIDIOUT_INVALPARAM;
    return Deliver(port, bytes, length);
}

int MidiOutLong(MidiOut port, const uint8_t* bytes, size_t length) {
    if (!IsOpen(port)) return MIDIOUT_INVALHANDLE;
    if (!bytes || length < 2 || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7)
        return MIDIOUT_INVALPARAM;
    for (size_t i = 1; i + 1 < length; ++i)
        if (bytes[i] & 0x80) return MIDIOUT_INVALPARAM;
    return Deliver(port, bytes, length);
}

// All Notes Off (controller 123) and All Sound Off (controller 120), channel by channel.
int MidiOutReset(MidiOut port) {
    if (!IsOpen(port)) return MIDIOUT_INVALHANDLE;
    int first = MIDIOUT_OK;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        const uint8_t notesOff[3] = {static_cast<uint8_t>(0xB0 | channel), 123, 0};
        const uint8_t soundOff[3] = {static_cast<uint8_t>(0xB0 | channel), 120, 0};
        int status = Deliver(port, notesOff, sizeof notesOff);
        if (first == MIDIOUT_OK) first = status;
        status = Deliver(port, soundOff, sizeof soundOff);
        if (first == MIDIOUT_OK) first = status;
    }
    return first;
}

int MidiOutClose(MidiOut port) {
    if (!IsOpen(port)) return MIDIOUT_INVALHANDLE;
    MidiOutReset(port); // a failure to silence does not keep the port open
    const int status = port->driver->close(port->handle);
    std::lock_guard<std::mutex> hold(gLostMutex);
    *port = PlatformMidiOut{};
    return status;
}

int MidiOutSetTiming(int timing) {
    if (timing != MIDIOUT_TIMING_STEADY && timing != MIDIOUT_TIMING_SOONEST) {
        TraceWrite("midi: no such timing of JACK ports\n");
        return MIDIOUT_INVALPARAM;
    }
    JackSetTiming(timing);
    return MIDIOUT_OK;
}

int MidiOutTimingNow() {
    return JackTiming();
}

int MidiOutSetLostHandler(MidiOut port, MidiOutLostHandler handler, void* context) {
    if (!IsOpen(port)) return MIDIOUT_INVALHANDLE;
    std::lock_guard<std::mutex> hold(gLostMutex);
    port->lostHandler = handler;
    port->lostContext = context;
    if (port->lost && handler) handler(context);
    return MIDIOUT_OK;
}

int MidiOutIsLost(MidiOut port) {
    if (!IsOpen(port)) return 0;
    std::lock_guard<std::mutex> hold(gLostMutex);
    return port->lost ? 1 : 0;
}

int MidiOutAddedDeviceLost(int index) {
    ListState& s = List();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    const Entry* entry = Find(s, index); // lists the system's devices first when it must
    const size_t systemCount = s.systemEnabled ? s.system.size() : 0;
    if (!entry || static_cast<size_t>(index) < systemCount) return -1;
    for (PlatformMidiOut& port : gPorts)
        if (port.open && port.driver == entry->driver) MarkLost(&port);
    return 0;
}

int MidiOutAddDevice(const MidiOutDriver* driver) {
    if (!driver || !driver->name || !driver->open || !driver->send || !driver->close) return -1;
    ListState& s = List();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.added.push_back(MakeEntry(driver, driver->name, driver->name));
    return CountLocked(s) - 1;
}

void MidiOutRemoveAddedDevices() {
    ListState& s = List();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.added.clear();
}

void MidiOutSetSystemDevicesEnabled(int enabled) {
    ListState& s = List();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.systemEnabled = enabled != 0;
}
