// The virtual output ports (see mirror.h).
#include "platform/midi/mirror.h"

#include "platform/midi/alsa/alsa_ports.h"
#include "platform/midi/jack/jack_ports.h"

namespace {

// Which system's virtual port would send now, as the backends say after every open and close:
// every message to a device comes through MidiMirrorSend, which then costs two reads when no
// virtual port is held (the tests' devices, a machine without ALSA or JACK).
struct Held {
    bool alsa = false;
    bool jack = false;
};
Held held;

void Refresh() {
    held.alsa = AlsaVirtualPortHeld();
    held.jack = JackVirtualPortHeld();
}

} // namespace

int MidiMirrorOpen() {
    const int open = (AlsaVirtualPortOpen() ? 1 : 0) + (JackVirtualPortOpen() ? 1 : 0);
    Refresh();
    return open;
}

void MidiMirrorSend(const uint8_t* bytes, size_t length) {
    if (held.alsa) AlsaVirtualPortSend(bytes, length);
    if (held.jack) JackVirtualPortSend(bytes, length);
}

void MidiMirrorClose() {
    AlsaVirtualPortClose();
    JackVirtualPortClose();
    Refresh();
}
