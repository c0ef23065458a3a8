// The size of the screen the program covers, in the toolkit's logical pixels. One type for it
// everywhere, so that no caller can take the height for the width.
#pragma once
#include <cstdint>

struct ScreenSize {
    int32_t width;
    int32_t height;
};
