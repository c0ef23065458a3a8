// Pen input: the layer queues one packet per pen event in a ring and posts WT_PACKET (0x7FF0)
// to the pen's window with the packet's serial number in wParam and the context in lParam.
// Single-threaded: packets are queued and read on the user-interface thread.
#pragma once
#include <cstdint>

#include "platform/window.h"

// One pen sample, 32 bytes, laid out as the classic tablet packet.
struct PenPacket {
    uint32_t cursor;                  // 0 pen tip, 1 eraser
    uint32_t buttons;                 // bit 0 tip down, bit 1 barrel button
    int32_t x;                        // screen pixels from the left
    int32_t y;                        // screen pixels from the top
    uint32_t pressure;                // 0..PenMaxPressure()
    int32_t azimuth, altitude, twist; // tenths of a degree; 0 when unknown
};

// Maximum normal pressure the layer reports: 1023 while a stylus device is listed, else 0.
enum : uint32_t { PEN_PRESSURE_MAX = 1023 };
// The message that announces a packet (the same number as the system's WT_PACKET).
enum : uint32_t { PEN_PACKET_MESSAGE = 0x7FF0 };
// The ring keeps this many packets; older serials can no longer be read.
enum : uint32_t { PEN_RING_SIZE = 256 };

// Opens the pen context on the window: packets are posted to it. Returns the context handle
// (non-zero), or 0 when no pen device is present.
intptr_t PenOpen(Window window);
// Stops posting and empties the ring.
void PenClose();
// 1023 when a stylus is present, else 0.
uint32_t PenMaxPressure();
// Copies the packet of that serial. 0, or -1 (bad context, serial never queued or overwritten).
int PenReadPacket(intptr_t context, uint32_t serial, PenPacket* packet);

// The layer's side (tests call it too): whether a stylus device is present.
void PenSetDevicePresent(int present);
// Queues a packet with pressure already scaled to 0..1023 and posts WT_PACKET. Returns the
// serial, or 0 when no context is open (the packet is dropped).
uint32_t PenQueuePacket(const PenPacket* packet);
// Whether the pen also drives the mouse (the layer lets the toolkit turn pen events into mouse
// events): 1 by default, as the system cursor follows the pen.
void PenSetMouseFromPen(int on);
int PenGetMouseFromPen();
