// The shading of a keyboard's cells: a gentle colour ramp along the note order, and the colour
// of the touched-cell highlight.
#include "render/render.h"

// Moves one channel by amount: the first of index, index + 1, index + 2 (mod 3) that can take
// the step without leaving 0..255.
void ShadeStep(uint8_t channels[3], uint32_t index, uint32_t amount, int brighten) {
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t k = (index + i) % 3;
        if (brighten) {
            if (channels[k] + amount <= 255) {
                channels[k] = (uint8_t)(channels[k] + amount);
                return;
            }
        } else if (channels[k] >= amount) {
            channels[k] = (uint8_t)(channels[k] - amount);
            return;
        }
    }
}

// Starts the sequence at colour (0x00BBGGRR); period 0 means one ramp over all cells.
void ShadeStart(ShadeStepper* s, uint32_t colour, uint32_t period) {
    s->colour[0] = (uint8_t)(colour & 0xFF);
    s->colour[1] = (uint8_t)((colour >> 8) & 0xFF);
    s->colour[2] = (uint8_t)((colour >> 16) & 0xFF);
    uint32_t sum = (uint32_t)s->colour[0] + s->colour[1] + s->colour[2];
    s->rowStart[0] = s->rowStart[1] = s->rowStart[2] = 0;
    s->rowCounter = 1;
    if (period == 0) {
        if (sum > 510) {
            s->direction = 0;
            s->step = 3;
        } else if (sum >= 383) {
            s->direction = 0;
            s->step = 2;
        } else if (sum >= 256) {
            s->direction = 1;
            s->step = 2;
        } else {
            s->direction = 1;
            s->step = 3;
        }
    } else {
        s->direction = sum <= 384 ? 1 : 0;
        s->step = 1;
        for (int i = 0; i < 3; i++)
            s->rowStart[i] = s->colour[i];
        ShadeStep(s->rowStart, 0, 1, s->direction);
    }
    s->counter = 1;
    s->period = period;
}

// The colour of the next cell.
uint32_t ShadeNext(ShadeStepper* s) {
    if (s->period != 0 && s->counter % s->period == 0) {
        for (int i = 0; i < 3; i++)
            s->colour[i] = s->rowStart[i];
        s->counter++;
        ShadeStep(s->rowStart, s->rowCounter, s->step, s->direction);
        s->rowCounter++;
    } else {
        ShadeStep(s->colour, s->counter, s->step, s->direction);
        s->counter++;
    }
    return (uint32_t)s->colour[0] | ((uint32_t)s->colour[1] << 8) | ((uint32_t)s->colour[2] << 16);
}

// Halves a colour with some channel of 32 or more; else brightens every channel v to (v | 1) * 8.
uint32_t HighlightColour(uint32_t px) {
    if (px & 0xE0E0E0) return (px >> 1) & 0x7F7F7F;
    return ((px | 0x010101) << 3) & 0xFFFFFF;
}
