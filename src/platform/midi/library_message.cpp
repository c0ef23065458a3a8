// Messages of RtMidi, libjack and alsa-lib. On a machine without a sequencer or a JACK server
// every probe yields a few, which say only that the system is not there, so they go to the trace
// channel only when it is verbose; a chosen device that fails to open is traced on its own.
#include "platform/midi/library_message.h"

#include <cstdio>

#include "platform/trace.h"

void MidiLibraryMessage(const char* origin, const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s\n", origin, text ? text : "");
    TraceWriteVerbose(line);
}
