// The nine built-in layouts, played without a layout file (play modes 2..10).
#pragma once
#include <cstdint>

#include "palet/palet.h"

enum SamplePlacement {
    SAMPLE_FULL_SCREEN = 0, // one keyboard stretched over the whole screen
    SAMPLE_PLACED = 1,      // keyboards drawn for 1024 x 768, scaled to other screens
};

enum {
    SAMPLE_DESIGN_WIDTH = 1024, // screen the placed samples were drawn for, pixels
    SAMPLE_DESIGN_HEIGHT = 768,
};

struct SampleLayout {
    const SoundPalet* records; // keyboards in table order: the first is on top
    uint32_t count;
    uint32_t mode; // SamplePlacement
};

// The sample of a play mode 2..10, or null for any other value.
const SampleLayout* SampleGet(uint32_t inst);
// Loads the sample of SystemState INST into the (empty) table. 0, or -1 for an INST outside
// 2..10 or when loading fails.
int SampleLoadForMode();
// Copies the sample's records into newly allocated keyboards, sized or scaled to the screen, and
// re-arranges each. Leaves the modified mark clear. 0, or -1 when a slot cannot be had (the
// keyboards of a placed sample made so far stay).
int SampleLoad(const SampleLayout* sample);
