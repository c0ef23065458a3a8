// The window record shared by the generic message queue and the user-interface layer.
#pragma once
#include "platform/window.h"

struct PlatformWindow {
    WindowProc proc; // the layer keeps its own objects by window, not in here
};
