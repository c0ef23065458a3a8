// Messages from one sending thread to one real-time reader (a JACK process cycle), each with the
// frame time it was sent at, so the reader can play it at its own frame. The sender never takes
// a lock and the reader never allocates or waits. Records follow one another as [length, 2
// bytes][stamp, 4 bytes][message], little-endian, wrapping around: written counts the bytes ever
// put in, read those ever taken out; each side moves only its own count.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// Bytes of a record before its message.
constexpr size_t kStampedHead = 6;

template <size_t Bytes> struct StampedRing {
    static constexpr size_t kBytes = Bytes;
    uint8_t bytes[Bytes];
    std::atomic<size_t> written{0};
    std::atomic<size_t> read{0};
};

// Whether a message of length bytes fits now. The sender's.
template <size_t B> bool StampedFits(const StampedRing<B>& ring, size_t length) {
    const size_t written = ring.written.load(std::memory_order_relaxed);
    return B - (written - ring.read.load(std::memory_order_acquire)) >= kStampedHead + length;
}

// Puts one message of at most 65535 bytes, stamped, where StampedFits found room. The sender's.
template <size_t B>
void StampedPut(StampedRing<B>& ring, uint32_t stamp, const uint8_t* bytes, size_t length) {
    const size_t written = ring.written.load(std::memory_order_relaxed);
    const uint8_t head[kStampedHead] = {
        static_cast<uint8_t>(length & 0xFF),      static_cast<uint8_t>(length >> 8 & 0xFF),
        static_cast<uint8_t>(stamp & 0xFF),       static_cast<uint8_t>(stamp >> 8 & 0xFF),
        static_cast<uint8_t>(stamp >> 16 & 0xFF), static_cast<uint8_t>(stamp >> 24 & 0xFF)};
    for (size_t i = 0; i < kStampedHead; ++i)
        ring.bytes[(written + i) % B] = head[i];
    for (size_t i = 0; i < length; ++i)
        ring.bytes[(written + kStampedHead + i) % B] = bytes[i];
    ring.written.store(written + kStampedHead + length, std::memory_order_release);
}

// The record at the reader's position read: its stamp and its message's length; false when no
// whole record is there yet. The reader's.
template <size_t B>
bool StampedPeek(const StampedRing<B>& ring, size_t read, uint32_t* stamp, size_t* length) {
    if (ring.written.load(std::memory_order_acquire) - read < kStampedHead) return false;
    uint32_t value[kStampedHead];
    for (size_t i = 0; i < kStampedHead; ++i)
        value[i] = ring.bytes[(read + i) % B];
    *length = value[0] | value[1] << 8;
    *stamp = value[2] | value[3] << 8 | value[4] << 16 | value[5] << 24;
    return true;
}

// Copies the message of the record at read (length bytes, from StampedPeek) into out.
template <size_t B>
void StampedCopy(const StampedRing<B>& ring, size_t read, uint8_t* out, size_t length) {
    for (size_t i = 0; i < length; ++i)
        out[i] = ring.bytes[(read + kStampedHead + i) % B];
}
