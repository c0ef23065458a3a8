// The program's virtual output port "Sorvane", one on each system that can be reached (ALSA and
// JACK). It is opened when the system devices are listed and stays open for the life of the
// program, so connections a user makes to it with their own tools survive the opening and
// closing of devices; after a JACK server went away it is made again by the next listing or
// opening. It mirrors every message sent to any open device of the list, the silencing on close
// included. It is not a device of the list itself.
#pragma once
#include <cstddef>
#include <cstdint>

// Opens the virtual port on every system that can be reached and has none. Returns the number of
// virtual ports open.
int MidiMirrorOpen();
// Sends one complete message on every virtual port. Never fails: nobody may be listening.
void MidiMirrorSend(const uint8_t* bytes, size_t length);
// Closes the virtual ports.
void MidiMirrorClose();
