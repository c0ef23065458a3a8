// The ring of pen samples and the posting of WT_PACKET. User-interface thread only.
#include "platform/pen.h"
#include "platform/test_hooks.h"

namespace {
InputSample ring[PEN_RING_SIZE];
uint32_t nextSerial = 1; // serial of the next sample; 0 is never used
uint32_t oldestSerial = 1;
Window target = nullptr;
bool devicePresent = false;
bool mouseFromPen = true;
// The context handle handed out: any non-zero value the reader can check.
const intptr_t kContext = 0x5E4;
// Fingers' samples: the window they are posted to, and the context they carry.
Window touchTarget = nullptr;
const intptr_t kTouchContext = 0x70C;

// Puts a sample into the ring and posts it; returns its serial.
uint32_t Queue(const InputSample* sample, Window to, intptr_t context) {
    uint32_t serial = nextSerial++;
    if (nextSerial == 0) nextSerial = 1;
    ring[serial % PEN_RING_SIZE] = *sample;
    if (ring[serial % PEN_RING_SIZE].pressure > INPUT_PRESSURE_MAX)
        ring[serial % PEN_RING_SIZE].pressure = INPUT_PRESSURE_MAX;
    if (nextSerial - oldestSerial > PEN_RING_SIZE) oldestSerial = nextSerial - PEN_RING_SIZE;
    WindowPost(to, PEN_PACKET_MESSAGE, (WParam)serial, (LParam)context);
    return serial;
}
} // namespace

intptr_t PenOpen(Window window) {
    if (window == nullptr || !devicePresent) return 0;
    target = window;
    return kContext;
}

void PenClose() {
    target = nullptr;
    oldestSerial = nextSerial;
}

uint32_t PenMaxPressure() {
    return devicePresent ? (uint32_t)INPUT_PRESSURE_MAX : 0u;
}

int PenReadSample(intptr_t context, uint32_t serial, InputSample* sample) {
    if ((context != kContext && context != kTouchContext) || sample == nullptr) return -1;
    // Serials wrap after 2^32 samples; the distance arithmetic stays right across the wrap.
    if (serial == 0 || serial - oldestSerial >= nextSerial - oldestSerial) return -1;
    *sample = ring[serial % PEN_RING_SIZE];
    return 0;
}

void PenSetDevicePresent(int present) {
    devicePresent = present != 0;
}

uint32_t PenQueueSample(const InputSample* sample) {
    if (sample == nullptr || target == nullptr) return 0;
    return Queue(sample, target, kContext);
}

intptr_t PenTouchContext() {
    return kTouchContext;
}

void PenSetTouchWindow(Window window) {
    touchTarget = window;
}

int PenTouchWanted() {
    return touchTarget != nullptr ? 1 : 0;
}

uint32_t PenQueueTouch(const InputSample* sample) {
    if (sample == nullptr || touchTarget == nullptr) return 0;
    return Queue(sample, touchTarget, kTouchContext);
}

void PenSetMouseFromPen(int on) {
    mouseFromPen = on != 0;
}
int PenGetMouseFromPen() {
    return mouseFromPen ? 1 : 0;
}
