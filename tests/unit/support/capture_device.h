// A capture MIDI output device for tests: an added device (MidiOutAddDevice) that records every
// message it is sent, short and long alike, with its bytes and the time it arrived, so a test can
// check exact byte sequences and their order. It can also be told to fail an open or a send.
//
// Typical use:
//   int device = CaptureInstall();          // the list then holds only this device, at index 0
//   ... code under test opens device and sends ...
//   std::vector<CapturedMessage> got = CaptureMessages();
//   CaptureUninstall();                     // lists the system devices again
//
// All functions are thread-safe; the messages are kept in arrival order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One message as the capture device received it.
struct CapturedMessage {
    std::vector<uint8_t> bytes; // the message as sent: 1 to 3 bytes, or F0 ... F7
    uint64_t microseconds;      // ClockMicroseconds() when the send reached the device
    int handle;                 // serial of the opening that sent it: 1 for the first since install
};

// Adds the capture device to the end of the device list under name (copied, cut by the list to
// 31 bytes) and returns its index, or -1. With hideSystemDevices the built-in synthesizer and the
// system's ports are left out of the list (MidiOutSetSystemDevicesEnabled(0)), so the index is 0.
// Installing again first uninstalls the previous capture device and clears what it recorded.
int CaptureInstall(const char* name = "Capture", bool hideSystemDevices = true);
// Removes every added device, lists the system devices again, and forgets what was recorded and
// any failure set up. Ports still open on the capture device must not be used afterwards.
void CaptureUninstall();

// Every message received since install or the last CaptureClear, in arrival order.
std::vector<CapturedMessage> CaptureMessages();
// Only the bytes of each message, in arrival order.
std::vector<std::vector<uint8_t>> CaptureBytes();
// Forgets the recorded messages (the counts of openings and closings stay).
void CaptureClear();

// Number of handles open now on the capture device.
int CaptureOpenCount();
// Number of successful openings and of closings since install.
int CaptureOpenTotal();
int CaptureCloseTotal();

// Makes every following open fail with error (a MidiOutError); 0 lets openings succeed again.
void CaptureFailOpen(int error);
// Makes the n-th send from now (1 = the next one) fail with error (a MidiOutError) without
// being recorded; the sends after it succeed again. n 0 cancels.
void CaptureFailSendAt(int n, int error);

// "F0 41 10 42 ..." (upper-case hexadecimal, one space between bytes), for failure messages.
std::string CaptureHex(const std::vector<uint8_t>& bytes);
// Messages as "[90 3C 64] [80 3C 00] ", for failure messages.
std::string CaptureDump(const std::vector<std::vector<uint8_t>>& messages);
