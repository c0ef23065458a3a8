// A take's events as the recorder keeps them and the MIDI file writer reads them: back to back,
// unaligned, each the time (u32 little-endian, the millisecond counter when the message was handed
// over), the length (u32 little-endian), then length message bytes, status first.
#pragma once

enum { RECORD_EVENT_HEADER = 8 }; // time and length before the message bytes
