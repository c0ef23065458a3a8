// Pen input: the layer queues one sample per pen event in a ring and posts WT_PACKET (0x7FF0)
// to the pen's window with the sample's serial number in wParam and the context in lParam. The
// ring carries the fingers on a touch screen too, whether or not a pen is present: their samples
// (source INPUT_TOUCH) go to the touch window with the touch context in lParam.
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

// The context that WT_PACKET carries for a finger's sample (never 0, never the pen's).
intptr_t PenTouchContext();
// Fingers' samples are posted to window from now on (null: they are not wanted, and the layer
// leaves touches to the toolkit, which turns them into mouse events).
void PenSetTouchWindow(Window window);
// The layer's side: 1 while a touch window is set.
int PenTouchWanted();
// Queues a finger's sample (pressure cut to INPUT_PRESSURE_MAX) and posts WT_PACKET with the
// touch context to the touch window. Returns the serial, or 0 when no touch window is set.
uint32_t PenQueueTouch(const InputSample* sample);

// The layer's side (tests call it too): whether a stylus device is present.
void PenSetDevicePresent(int present);
// Queues a sample with pressure already scaled to 0..INPUT_PRESSURE_MAX (more is cut to it) and
// posts WT_PACKET. Returns the serial, or 0 when no context is open (the sample is dropped).
uint32_t PenQueueSample(const InputSample* sample);
// Whether the pen also drives the mouse (the layer lets the toolkit turn pen events into mouse
// events): 1, as the system cursor follows the pen, unless a test set it otherwise.
int PenGetMouseFromPen();
