// A small reader of Standard MIDI Files for tests, written from the file format alone (not from
// the writer), so that the writer's layout is checked independently: chunks, lengths, delta
// times, events with absolute tick times.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SmfTestEvent {
    uint32_t tick;              // absolute time in ticks from the start of the track
    uint32_t delta;             // as written
    std::vector<uint8_t> bytes; // the event: F0 + data, FF type + data, or a channel message
};

struct SmfTestTrack {
    std::vector<SmfTestEvent> events; // end of track included
};

struct SmfTestFile {
    bool ok = false;
    std::string error;
    uint32_t format = 0;
    uint32_t trackCount = 0;
    uint32_t division = 0;
    std::vector<SmfTestTrack> tracks;
};

namespace smftest {

inline bool ReadVarLen(const std::vector<uint8_t>& d, size_t& at, size_t end, uint32_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) return false;
        uint8_t b = d[at++];
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            *out = value;
            return true;
        }
    }
    return false;
}

inline uint32_t Be(const std::vector<uint8_t>& d, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | d[at + i];
    return v;
}

// Parses a whole file; running status is refused since the writer never uses it.
inline SmfTestFile Parse(const std::vector<uint8_t>& d) {
    SmfTestFile f;
    auto fail = [&f](const std::string& why) {
        f.ok = false;
        f.error = why;
        return f;
    };
    if (d.size() < 14 || std::string(d.begin(), d.begin() + 4) != "MThd" || Be(d, 4, 4) != 6)
        return fail("no MThd header of length 6");
    f.format = Be(d, 8, 2);
    f.trackCount = Be(d, 10, 2);
    f.division = Be(d, 12, 2);
    size_t at = 14;
    while (at < d.size()) {
        if (d.size() - at < 8 || std::string(d.begin() + at, d.begin() + at + 4) != "MTrk")
            return fail("no MTrk chunk at offset " + std::to_string(at));
        size_t length = Be(d, at + 4, 4);
        size_t end = at + 8 + length;
        if (end > d.size()) return fail("track runs past the end of the file");
        size_t p = at + 8;
        SmfTestTrack track;
        uint32_t tick = 0;
        bool ended = false;
        while (p < end) {
            if (ended) return fail("bytes after the end of track");
            SmfTestEvent e;
            if (!ReadVarLen(d, p, end, &e.delta)) return fail("bad delta time");
            tick += e.delta;
            e.tick = tick;
            if (p >= end) return fail("event missing after delta");
            uint8_t status = d[p];
            size_t size;
            if (status == 0xF0 || status == 0xF7) {
                size_t q = p + 1;
                uint32_t n;
                if (!ReadVarLen(d, q, end, &n)) return fail("bad sysex length");
                size = q - p + n;
            } else if (status == 0xFF) {
                size_t q = p + 2;
                uint32_t n;
                if (q > end || !ReadVarLen(d, q, end, &n)) return fail("bad meta length");
                size = q - p + n;
                if (d[p + 1] == 0x2F) ended = true;
            } else if (status >= 0x80 && status < 0xF0) {
                size = (status & 0xE0) == 0xC0 ? 2 : 3;
            } else {
                return fail("running status or bad status byte");
            }
            if (p + size > end) return fail("event runs past the end of its track");
            e.bytes.assign(d.begin() + p, d.begin() + p + size);
            p += size;
            track.events.push_back(e);
        }
        if (!ended) return fail("track without end of track");
        f.tracks.push_back(track);
        at = end;
    }
    if (f.tracks.size() != f.trackCount) return fail("track count differs from the header");
    f.ok = true;
    return f;
}

} // namespace smftest
