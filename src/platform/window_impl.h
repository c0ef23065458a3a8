// The window record shared by the generic message queue and the user-interface layer.
#pragma once
#include "platform/window.h"

struct PlatformWindow {
    WindowProc proc;
    void* native; // the user-interface layer's object; null for a virtual window
};
