// One input sample, the same record from the toolkit layer to the play engine: where the pen or
// the mouse is, how hard it presses, how the pen leans and what made the sample. Plain data,
// copied by value; nothing on its way allocates.
#pragma once
#include <cstdint>

// What made a sample. The mouse has no pressure: its notes take a fixed velocity. Each finger on a
// touch screen is a stroke of its own, told apart by the sample's stroke; the pen and the mouse
// share one stroke, as only one of them plays at a time.
enum InputSource : uint32_t {
    INPUT_PEN = 0,   // a pen's tip or eraser on a tablet
    INPUT_MOUSE = 1, // a mouse button, or a pen the toolkit turns into mouse events
    INPUT_TOUCH = 2, // a finger on a touch screen
};

// Full pressure: a pen pressed to its limit, or a mouse button held down.
enum : uint32_t { INPUT_PRESSURE_MAX = 1023 };

// Bits of InputSample::flags.
enum InputFlags : uint32_t {
    INPUT_FLAG_BEGIN = 0x1,       // the first sample of a touch point: the finger came down
    INPUT_FLAG_CANCEL = 0x2,      // the toolkit cancelled the touch sequence: every finger's note
                                  // ends at once (the point is meaningless)
    INPUT_FLAG_NO_PRESSURE = 0x4, // the device tells no pressure: the sample plays as the mouse
                                  // does, at a fixed velocity
    INPUT_FLAG_END = 0x8,         // the last sample of a touch point: the finger lifted
};

// Angles are tenths of a degree, 0 when the device does not tell them.
struct InputSample {
    int32_t x;           // screen pixels from the left
    int32_t y;           // screen pixels from the top
    uint32_t pressure;   // 0..INPUT_PRESSURE_MAX; 0 off the tablet or with the button up
    int32_t tiltX;       // lean from upright, -600..600, positive to the right
    int32_t tiltY;       // lean from upright, -600..600, positive towards the user
    int32_t twist;       // turn about the pen's own axis, clockwise
    uint32_t source;     // InputSource
    uint32_t stroke = 0; // INPUT_TOUCH: the toolkit's id of the touch point; 0 otherwise
    uint32_t flags = 0;  // InputFlags
};
