// Pen input: the layer queues one sample per pen event in a ring and posts WT_PACKET (0x7FF0)
// to the pen's window with the sample's serial number in wParam and the context in lParam.
// Single-threaded: samples are queued and read on the user-interface thread.
#pragma once
#include <cstdint>

#include "platform/input_sample.h"
#include "platform/window.h"

// The message that announces a sample (the same number as the system's WT_PACKET).
enum : uint32_t { PEN_PACKET_MESSAGE = 0x7FF0 };
// The ring keeps this many samples; older serials can no longer be read.
enum : uint32_t { PEN_RING_SIZE = 256 };

// Opens the pen context on the window: samples are posted to it. Returns the context handle
// (non-zero), or 0 when no pen device is present.
intptr_t PenOpen(Window window);
// Stops posting and empties the ring.
void PenClose();
// INPUT_PRESSURE_MAX when a stylus is present, else 0.
uint32_t PenMaxPressure();
// Copies the sample of that serial. 0, or -1 (bad context, serial never queued or overwritten).
int PenReadSample(intptr_t context, uint32_t serial, InputSample* sample);

// The layer's side (tests call it too): whether a stylus device is present.
void PenSetDevicePresent(int present);
// Queues a sample with pressure already scaled to 0..INPUT_PRESSURE_MAX (more is cut to it) and
// posts WT_PACKET. Returns the serial, or 0 when no context is open (the sample is dropped).
uint32_t PenQueueSample(const InputSample* sample);
// Whether the pen also drives the mouse (the layer lets the toolkit turn pen events into mouse
// events): 1, as the system cursor follows the pen, unless a test set it otherwise.
int PenGetMouseFromPen();
