// The virtual output ports (see mirror.h).
#include "platform/midi/mirror.h"

#include "platform/midi/alsa/alsa_ports.h"
#include "platform/midi/jack/jack_ports.h"

int MidiMirrorOpen() {
    return (AlsaVirtualPortOpen() ? 1 : 0) + (JackVirtualPortOpen() ? 1 : 0);
}

void MidiMirrorSend(const uint8_t* bytes, size_t length) {
    AlsaVirtualPortSend(bytes, length);
    JackVirtualPortSend(bytes, length);
}

void MidiMirrorClose() {
    AlsaVirtualPortClose();
    JackVirtualPortClose();
}
