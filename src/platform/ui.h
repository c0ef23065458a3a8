// Start and end of the user-interface layer, for the program entry only.
#pragma once

// Starts the toolkit (the application object, Japanese texts on the standard buttons, the
// primary screen's size and pixel ratio, whether a pen is present) and installs the layer's
// windows, message boxes, file and colour dialogs, popup menus and dialogs. Call once before the
// first window is made. 0, or -1 when no display can be opened.
int PlatformUiInit(int* argc, char** argv);
// Removes the layer again (after the message loop ended).
void PlatformUiShutdown();

// Termination requests from outside (SIGTERM, SIGINT, SIGHUP) call handler on the
// user-interface thread, from the event loop, instead of killing the process; the handler ends
// the program its own way. Without a handler the message loop just ends. Call after
// PlatformUiInit; PlatformUiShutdown restores the default actions.
void PlatformUiSetTerminate(void (*handler)());
