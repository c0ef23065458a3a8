// The Standard MIDI File writer (module "midi"). The file is built in place in a mapped file: a
// sizing pass finds how many bytes each channel track's events need, the layout pass lays down
// the header, the conductor track and each track's set-up with exactly that room reserved, the
// event pass fills the room, and the file is cut to its length. It is built beside the target and
// renamed over it only when complete.
//
// Timing: one tick is one millisecond. The conductor's reset messages lie at 0, 50, 100 ... ms
// and the tempo 50 ms after the last of them (at most 350 ms). A channel's set-up messages lie at
// fixed times from 446 to 488 ms, and the take's first event at 500 ms; every recorded event
// keeps its distance from the take's first event, so tracks stay in the relation they were
// played in. A pause longer than a delta time holds (about 74.6 hours) is shortened to the
// longest one. A take played with a zone of polyphonic expression starts with the zone: the
// manager channel's track (always the first) carries the configuration from 400 ms and the
// manager's bend range, and every member channel's track its bend range from 420 ms, so that an
// MPE instrument playing the file hears what was played.
#include "midi/smf_writer.h"

#include <cstring>

#include "midi/channel.h"
#include "midi/fmap.h"
#include "midi/midi_port.h"
#include "midi/take_events.h"
#include "platform/file.h"
#include "util/debug_out.h"

namespace {

const char kModule[] = "midi";
const char kReservedTitle[] = "rtmp.bin";

enum {
    FILE_TITLE_SIZE = 512,
    SMF_TRACKS = 16,
    SETUP_EVENTS = 24,   // the channel's set-up, and under a zone its configuration and bend range
    RESET_DELTA_MS = 50, // between reset messages, and from the last one to the tempo
    HEADER_BYTES = 14,
    CHUNK_HEADER_BYTES = 8,
    END_OF_TRACK_BYTES = 4,
};

struct SetupEvent {
    uint32_t time; // ms from the file's start
    uint32_t length;
    uint8_t bytes[3];
};

struct SmfTrack {
    uint32_t channel;
    uint32_t eventBytes; // delta times plus message bytes of the take's events on this channel
    uint32_t originTime; // first time - 500 ms: the take's time origin on the counter
    uint32_t lastTime;   // counter value of the previous recorded event written to this track
    uint32_t hasEvent;   // a recorded event has been sized or written since the pass began
    uint32_t trackStart; // offset of the "MTrk" chunk
    uint32_t trackEnd;   // offset just after the end-of-track event
    uint32_t writePos;   // offset of the next byte to write
    uint32_t setupCount;
    uint32_t setupBytes;   // delta times plus message bytes of the set-up events
    uint32_t setupEndTime; // time of the last set-up event, ms from the file's start
    SetupEvent setup[SETUP_EVENTS];
};

struct SmfWriter {
    const MidiPortSetup* setup; // the module kind and the channels' set-up the file re-creates
    uint8_t* fileStart;
    uint32_t mappedSize;
    uint32_t layoutEnd;
    uint32_t trackCount;
    uint32_t firstTime;
    int32_t channelMap[SMF_TRACKS]; // channel to track index, -1 while the channel has none
    SmfTrack tracks[SMF_TRACKS];
};
SmfWriter writer;

inline uint32_t LoadLe32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

inline void StoreBe16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// Milliseconds to ticks: ms x division x 1000 / tempo, truncating (one to one here).
inline uint32_t Ticks(uint64_t ms) {
    uint64_t ticks = ms * SMF_DIVISION * 1000u / SMF_TEMPO;
    return ticks > SMF_MAX_DELTA ? (uint32_t)SMF_MAX_DELTA : (uint32_t)ticks;
}

// The delta time of a recorded event at counter value time in track. The first event of a track
// is measured from its last set-up event; later ones from the previous event of the track. Both
// passes use this, so each track ends exactly where its room does.
inline uint32_t RecordedDelta(const SmfTrack& track, uint32_t time) {
    if (!track.hasEvent) {
        uint64_t fromStart = (uint64_t)ElapsedMs(time, writer.firstTime) + SMF_LEAD_IN_MS;
        return Ticks(fromStart - track.setupEndTime);
    }
    return Ticks(ElapsedMs(time, track.lastTime));
}

void AddSetup(SmfTrack* track, uint32_t time, uint8_t status, uint8_t data1, uint8_t data2,
              uint32_t length) {
    SetupEvent& e = track->setup[track->setupCount++];
    e.time = time;
    e.length = length;
    e.bytes[0] = status;
    e.bytes[1] = data1;
    e.bytes[2] = data2;
}

// One RPN as the zone sends it, from time at 3 ms a message: parameter LSB and MSB, the data
// entry (and its LSB 0 for a bend range), the RPN null.
void AddRpn(SmfTrack* track, uint32_t time, uint8_t parameter, uint8_t value, bool withLsb) {
    const uint8_t cc = (uint8_t)(0xB0 | track->channel);
    AddSetup(track, time, cc, 0x64, parameter, 3);
    AddSetup(track, time + 3, cc, 0x65, 0x00, 3);
    AddSetup(track, time + 6, cc, 0x06, value, 3);
    time += 9;
    if (withLsb) {
        AddSetup(track, time, cc, 0x26, 0x00, 3);
        time += 3;
    }
    AddSetup(track, time, cc, 0x64, 0x7F, 3);
    AddSetup(track, time + 3, cc, 0x65, 0x7F, 3);
}

// The zone's part of a channel's set-up: the configuration and the manager's range (2
// semitones) on the manager channel, the members' range on each member channel.
void BuildZone(SmfTrack* track) {
    const uint32_t members = writer.setup->mpeMembers;
    if (members == 0) return;
    if (track->channel == 0) {
        AddRpn(track, 400, 6, (uint8_t)members, false);
        AddRpn(track, 418, 0, 2, true);
    } else if (track->channel <= members) {
        AddRpn(track, 420, 0, (uint8_t)(writer.setup->mpeBendRange & 0x7F), true);
    }
}

// Re-creates the channel's set-up (bank, program, effects) from what was last sent to it.
void BuildSetup(SmfTrack* track) {
    const ChannelSetup& s = writer.setup->channels[track->channel];
    const uint8_t cc = (uint8_t)(0xB0 | track->channel);
    track->setupCount = 0;
    BuildZone(track);
    if (s.sent & SETUP_BANK) {
        AddSetup(track, 446, cc, 0x00, (uint8_t)(s.bankMsb & 0x7F), 3);
        AddSetup(track, 449, cc, 0x20, (uint8_t)(s.bankLsb & 0x7F), 3);
    }
    AddSetup(track, 452, (uint8_t)(0xC0 | track->channel), (uint8_t)(s.program & 0x7F), 0, 2);
    if (s.sent & SETUP_PAN) AddSetup(track, 464, cc, 0x0A, (uint8_t)(s.pan & 0x7F), 3);
    if (s.sent & SETUP_CHORUS) AddSetup(track, 467, cc, 0x5D, (uint8_t)(s.chorus & 0x7F), 3);
    if (s.sent & SETUP_REVERB) AddSetup(track, 470, cc, 0x5B, (uint8_t)(s.reverb & 0x7F), 3);
    if (s.sent & SETUP_PORTAMENTO) {
        AddSetup(track, 473, cc, 0x41, 0x7F, 3);
        AddSetup(track, 476, cc, 0x05, (uint8_t)(s.portamentoTime & 0x7F), 3);
    }
    if (s.sent & SETUP_BEND_SENS) {
        AddSetup(track, 479, cc, 0x65, 0x00, 3);
        AddSetup(track, 482, cc, 0x64, 0x00, 3);
        AddSetup(track, 485, cc, 0x06, (uint8_t)(s.bendSensitivity & 0x7F), 3);
        AddSetup(track, 488, cc, 0x26, 0x00, 3);
    }
    uint32_t previous = 0;
    track->setupBytes = 0;
    for (uint32_t i = 0; i < track->setupCount; ++i) {
        track->setupBytes +=
            SmfVarLenSize(track->setup[i].time - previous) + track->setup[i].length;
        previous = track->setup[i].time;
    }
    track->setupEndTime = previous;
}

// Walks the events from base to end, calling visit(track, time, bytes, length) for each event
// of non-zero length. Stops at an event that would run past end. Returns 0, or -1 when a
// channel has no track.
template <typename Visit> int WalkEvents(const uint8_t* base, const uint8_t* end, Visit visit) {
    const uint8_t* p = base;
    while ((size_t)(end - p) >= RECORD_EVENT_HEADER) {
        uint32_t time = LoadLe32(p);
        uint32_t length = LoadLe32(p + 4);
        if ((size_t)(end - p - RECORD_EVENT_HEADER) < length) break;
        const uint8_t* bytes = p + RECORD_EVENT_HEADER;
        p = bytes + length;
        if (length == 0) continue;
        if (visit(bytes[0] & 0x0Fu, time, bytes, length) != 0) return -1;
    }
    return 0;
}

// Gives channel the next track, with its set-up. Returns the track's index, or -1 when every
// track is taken.
int32_t CreateTrack(uint32_t channel) {
    if (writer.trackCount >= SMF_TRACKS) return -1;
    int32_t index = (int32_t)writer.trackCount++;
    writer.channelMap[channel] = index;
    SmfTrack& created = writer.tracks[index];
    created.channel = channel;
    created.originTime = writer.firstTime - SMF_LEAD_IN_MS;
    created.lastTime = created.originTime;
    BuildSetup(&created);
    return index;
}

// Sizing pass: the tracks in the order their channels first occur (a zone's manager channel
// first, which carries its configuration), and each track's room.
void SizeTracks(const uint8_t* base, const uint8_t* end) {
    if (writer.setup->mpeMembers != 0) CreateTrack(0);
    WalkEvents(base, end, [](uint32_t channel, uint32_t time, const uint8_t*, uint32_t length) {
        int32_t index = writer.channelMap[channel];
        if (index < 0) index = CreateTrack(channel);
        if (index < 0) return 0;
        SmfTrack& track = writer.tracks[index];
        track.eventBytes += length + SmfVarLenSize(RecordedDelta(track, time));
        track.lastTime = time;
        track.hasEvent = 1;
        return 0;
    });
}

// The conductor track: the reset messages of the current sound module kind and the tempo. Writes
// the chunk at chunk, or only counts its bytes when chunk is null, so that the file's size is
// known before it is made. Returns the chunk's length, header included.
uint32_t LayConductor(uint8_t* chunk) {
    uint32_t at = 0;
    auto put = [&](const void* bytes, uint32_t length) {
        if (chunk != nullptr) memcpy(chunk + at, bytes, length);
        at += length;
    };
    auto putVarLen = [&](uint32_t value) {
        uint8_t bytes[4];
        put(bytes, SmfWriteVarLen(bytes, value));
    };
    put("MTrk\0\0\0\0", CHUNK_HEADER_BYTES);
    uint32_t mask = MidiResetMask(writer.setup->source);
    uint32_t written = 0;
    for (const ResetMessage* row = ResetMessageTable; row->length != 0 && mask != 0; ++row) {
        if ((row->selectBit & mask) == 0 || row->length < 2) continue;
        mask &= ~row->selectBit;
        putVarLen(written == 0 ? 0 : RESET_DELTA_MS);
        put("\xF0", 1);
        putVarLen(row->length - 1);
        put(row->bytes + 1, row->length - 1);
        ++written;
    }
    static const uint8_t kTempo[] = {0xFF,
                                     0x51,
                                     0x03,
                                     (uint8_t)(SMF_TEMPO >> 16),
                                     (uint8_t)(SMF_TEMPO >> 8),
                                     (uint8_t)SMF_TEMPO};
    putVarLen(RESET_DELTA_MS);
    put(kTempo, sizeof kTempo);
    static const uint8_t kEnd[] = {0x00, 0xFF, 0x2F, 0x00};
    put(kEnd, sizeof kEnd);
    if (chunk != nullptr) StoreBe32(chunk + 4, at - CHUNK_HEADER_BYTES);
    return at;
}

// The exact length of the file: header, conductor, and every channel track with its set-up,
// its events and its end. Called after the sizing pass.
uint64_t FileBytes() {
    uint64_t total = HEADER_BYTES + LayConductor(nullptr);
    for (uint32_t i = 0; i < writer.trackCount; ++i) {
        const SmfTrack& track = writer.tracks[i];
        total += CHUNK_HEADER_BYTES + track.setupBytes + track.eventBytes + END_OF_TRACK_BYTES;
    }
    return total;
}

// Layout pass: header, conductor, and every channel track's chunk header and set-up, with the
// room for its events reserved.
void LayOut() {
    uint8_t* f = writer.fileStart;
    memcpy(f, "MThd", 4);
    StoreBe32(f + 4, 6);
    StoreBe16(f + 8, 1);
    StoreBe16(f + 10, writer.trackCount + 1);
    StoreBe16(f + 12, SMF_DIVISION);
    uint32_t at = HEADER_BYTES + LayConductor(f + HEADER_BYTES);
    for (uint32_t i = 0; i < writer.trackCount; ++i) {
        SmfTrack& track = writer.tracks[i];
        track.trackStart = at;
        track.lastTime = track.originTime;
        track.hasEvent = 0;
        uint8_t* chunk = f + at;
        memcpy(chunk, "MTrk", 4);
        StoreBe32(chunk + 4, track.setupBytes + track.eventBytes + END_OF_TRACK_BYTES);
        uint8_t* p = chunk + CHUNK_HEADER_BYTES;
        uint32_t previous = 0;
        for (uint32_t k = 0; k < track.setupCount; ++k) {
            const SetupEvent& e = track.setup[k];
            p += SmfWriteVarLen(p, e.time - previous);
            memcpy(p, e.bytes, e.length);
            p += e.length;
            previous = e.time;
        }
        track.writePos = (uint32_t)(p - f);
        track.trackEnd = track.writePos + track.eventBytes + END_OF_TRACK_BYTES;
        at = track.trackEnd;
    }
    writer.layoutEnd = at;
}

// Event pass: each recorded event into its track's reserved room. Returns 0, or -1 when a track
// would pass its room.
int WriteEvents(const uint8_t* base, const uint8_t* end) {
    return WalkEvents(base, end,
                      [](uint32_t channel, uint32_t time, const uint8_t* bytes, uint32_t length) {
                          int32_t index = writer.channelMap[channel];
                          if (index < 0) return -1;
                          SmfTrack& track = writer.tracks[index];
                          uint32_t delta = RecordedDelta(track, time);
                          uint32_t need = SmfVarLenSize(delta) + length;
                          if (track.writePos + need + END_OF_TRACK_BYTES > track.trackEnd) {
                              return -1;
                          }
                          uint8_t* p = writer.fileStart + track.writePos;
                          p += SmfWriteVarLen(p, delta);
                          memcpy(p, bytes, length);
                          track.writePos += need;
                          track.lastTime = time;
                          track.hasEvent = 1;
                          return 0;
                      });
}

// Ends every track; each must end exactly where its room does. Returns 0 or -1.
int CloseTracks() {
    static const uint8_t kEnd[] = {0x00, 0xFF, 0x2F, 0x00};
    for (uint32_t i = 0; i < writer.trackCount; ++i) {
        SmfTrack& track = writer.tracks[i];
        if (track.writePos + END_OF_TRACK_BYTES != track.trackEnd) return -1;
        memcpy(writer.fileStart + track.writePos, kEnd, sizeof kEnd);
        track.writePos += END_OF_TRACK_BYTES;
    }
    return 0;
}

// The file name part of path, as the file dialog would show it. Returns 0 with title filled, or
// -1 when path names no file (empty, or ending in a separator) or the title does not fit.
int FileTitle(const char* path, char* title, size_t size) {
    if (path == nullptr || path[0] == '\0') return -1;
    const char* name = strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    size_t length = strlen(name);
    if (length == 0 || length >= size) return -1;
    memcpy(title, name, length + 1);
    return 0;
}

} // namespace

uint32_t ElapsedMs(uint32_t later, uint32_t earlier) {
    return later >= earlier ? later - earlier : later - earlier - 1u;
}

uint32_t SmfVarLenSize(uint32_t value) {
    if (value < 0x80u) return 1;
    if (value < 0x4000u) return 2;
    if (value < 0x200000u) return 3;
    return 4;
}

uint32_t SmfWriteVarLen(uint8_t* out, uint32_t value) {
    if (value > SMF_MAX_DELTA) value = SMF_MAX_DELTA;
    uint32_t n = SmfVarLenSize(value);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t shift = 7 * (n - 1 - i);
        out[i] = (uint8_t)(((value >> shift) & 0x7Fu) | (i + 1 < n ? 0x80u : 0u));
    }
    return n;
}

// Saves the take to path through a mapped file beside it.
int SaveRecordingAsSmf(const char* path, const uint8_t* events, uint32_t length,
                       const MidiPortSetup* setup) {
    char title[FILE_TITLE_SIZE];
    if (FileTitle(path, title, sizeof title) != 0) return -1;
    if (strcmp(title, kReservedTitle) == 0) return -1;
    if (setup == nullptr) {
        DebugOut(__LINE__, kModule, "no set-up to write the MIDI file with");
        return -1;
    }
    if (events == nullptr) return 0;
    const uint8_t* base = events;
    const uint32_t used = length;
    const uint8_t* end = base + used;

    memset(&writer, 0, sizeof writer);
    writer.setup = setup;
    for (int32_t& entry : writer.channelMap)
        entry = -1;
    writer.firstTime = used >= RECORD_EVENT_HEADER ? LoadLe32(base) : 0;
    SizeTracks(base, end);

    // The file is reserved on the disk at exactly its final size: a take needs no more room
    // than its file.
    uint64_t total = FileBytes();
    if (total > UINT32_MAX) return -1;

    // Built beside the target and put in its place only when complete; a link stays a link.
    FileReplacement replacement;
    if (FileReplaceBegin(path, &replacement) != 0) {
        DebugOut(__LINE__, kModule, "cannot create the new MIDI file beside the target");
        return -1;
    }
    MappedFile file;
    void* view = nullptr;
    if (MapFileCreateOn(replacement.fd, (uint32_t)total, &view, &file) < 0) {
        FileReplaceCancel(&replacement); // traced by the mapping layer
        return -1;
    }
    writer.fileStart = static_cast<uint8_t*>(view);
    writer.mappedSize = (uint32_t)total;

    LayOut();
    int status =
        writer.layoutEnd == writer.mappedSize && WriteEvents(base, end) == 0 && CloseTracks() == 0
            ? 0
            : -1;
    if (status != 0)
        DebugOut(__LINE__, kModule, "cannot write the recorded events into the MIDI file");
    if (MapFileClose(&file, writer.layoutEnd) != 0) status = -1;
    writer.fileStart = nullptr;
    writer.setup = nullptr;
    if (status == 0 && FileReplaceCommit(&replacement) != 0) {
        DebugOut(__LINE__, kModule, "cannot put the new MIDI file in place of the target");
        status = -1;
    }
    if (status != 0) FileReplaceCancel(&replacement);
    return status;
}
