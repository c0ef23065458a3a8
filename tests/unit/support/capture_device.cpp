// The capture MIDI output device (see capture_device.h).
#include "support/capture_device.h"

#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/midi.h"
#include "platform/midi_backend.h"
#include "platform/test_hooks.h"

namespace {

// One record serves the whole process: the driver callbacks write it and the test's query
// functions read it, each under mutex, so sends may come from another thread than the one that
// checks them.
struct CaptureState {
    std::mutex mutex;
    bool installed = false;
    // The one driver points at this array, so a later install under another name rewrites the text
    // in place and needs no new driver.
    char name[64] = "Capture";
    std::vector<CapturedMessage> messages;
    int openNow = 0;
    int openTotal = 0;
    int closeTotal = 0;
    int failOpen = 0;
    int failSendCountdown = 0; // sends left until the failing one; 0 for none
    int failSendError = 0;
};

// Built on first use, so it exists however early a test installs the device.
CaptureState& State() {
    static CaptureState state;
    return state;
}

// Handles are the serial of the opening, carried in the pointer value.
int CaptureOpen(void*, const char*, void** handle) {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A refused opening returns before the counters move, so it uses up no serial: after one
    // failure the first opening that succeeds is still handle 1.
    if (s.failOpen != 0) return s.failOpen;
    ++s.openTotal;
    ++s.openNow;
    *handle = reinterpret_cast<void*>(static_cast<intptr_t>(s.openTotal));
    return MIDIOUT_OK;
}

int CaptureSend(void* handle, const uint8_t* bytes, size_t length) {
    // Read before the lock is taken, so waiting for another thread does not make the message look
    // late. Two threads sending at once can therefore be recorded with times slightly out of
    // order.
    const uint64_t now = ClockMicroseconds();
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // With a countdown of 2, the first send lowers it to 1 and is recorded, the second reaches 0
    // and returns the error, and the third finds 0 and is recorded again.
    if (s.failSendCountdown > 0 && --s.failSendCountdown == 0) return s.failSendError;
    CapturedMessage message;
    message.bytes.assign(bytes, bytes + length);
    message.microseconds = now;
    message.handle = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    s.messages.push_back(std::move(message));
    return MIDIOUT_OK;
}

int CaptureClose(void*) {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A port closed after an uninstall has reset the counts would otherwise take this to -1. The
    // total of closings still goes up.
    if (s.openNow > 0) --s.openNow;
    ++s.closeTotal;
    return MIDIOUT_OK;
}

// A static, because the device list's entry needs the driver to outlive it.
MidiOutDriver& Driver() {
    static MidiOutDriver driver{State().name, nullptr, CaptureOpen, CaptureSend, CaptureClose};
    return driver;
}

// Clears the record and the failures; the caller holds the lock.
void ResetLocked(CaptureState& s) {
    // Takes no lock itself: std::mutex is not recursive, and the caller already holds it.
    s.messages.clear();
    s.openNow = 0;
    s.openTotal = 0;
    s.closeTotal = 0;
    s.failOpen = 0;
    s.failSendCountdown = 0;
    s.failSendError = 0;
}

} // namespace

int CaptureInstall(const char* name, bool hideSystemDevices) {
    // Clears any failure set up before, so CaptureFailOpen and CaptureFailSendAt take effect only
    // when called after the install.
    CaptureUninstall();
    CaptureState& s = State();
    {
        // The inner scope drops the lock before the device list is changed.
        std::lock_guard<std::mutex> lock(s.mutex);
        std::snprintf(s.name, sizeof s.name, "%s", name ? name : "Capture");
        // Room for 4096 messages up front, so a usual test's sends do not have the vector grow
        // while they are being timed.
        s.messages.reserve(4096);
        s.installed = true;
    }
    if (hideSystemDevices) MidiOutSetSystemDevicesEnabled(0);
    return MidiOutAddDevice(&Driver());
}

void CaptureUninstall() {
    CaptureState& s = State();
    // The list is put back before the lock is taken, so an opening made through the list can no
    // longer add to the counts once they are cleared.
    MidiOutRemoveAddedDevices();
    MidiOutSetSystemDevicesEnabled(1);
    std::lock_guard<std::mutex> lock(s.mutex);
    ResetLocked(s);
    s.installed = false;
}

std::vector<CapturedMessage> CaptureMessages() {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A copy made under the lock; later sends do not change what the test holds.
    return s.messages;
}

std::vector<std::vector<uint8_t>> CaptureBytes() {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::vector<uint8_t>> bytes;
    bytes.reserve(s.messages.size());
    for (const CapturedMessage& message : s.messages)
        bytes.push_back(message.bytes);
    return bytes;
}

void CaptureClear() {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.messages.clear();
}

int CaptureOpenCount() {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.openNow;
}

int CaptureOpenTotal() {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.openTotal;
}

int CaptureCloseTotal() {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.closeTotal;
}

void CaptureFailOpen(int error) {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failOpen = error;
}

void CaptureFailSendAt(int n, int error) {
    CaptureState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A negative n cancels just as 0 does.
    s.failSendCountdown = n > 0 ? n : 0;
    s.failSendError = error;
}

std::string CaptureHex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Room for a space, two digits and the terminating zero, as in " 3C".
    char byte[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += byte;
    }
    return text;
}

std::string CaptureDump(const std::vector<std::vector<uint8_t>>& messages) {
    std::string text;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + std::string at -O2.
    for (const std::vector<uint8_t>& message : messages) {
        text += '[';
        text += CaptureHex(message);
        text += "] ";
    }
    return text;
}
