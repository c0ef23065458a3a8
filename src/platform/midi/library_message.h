// What RtMidi, libjack and alsa-lib say by themselves (see library_message.cpp).
#pragma once

// Writes "origin: text" as one line to the trace channel when it is verbose.
void MidiLibraryMessage(const char* origin, const char* text);
