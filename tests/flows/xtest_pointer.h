// Pointer moves sent through the X server's test extension, on a connection of the test's own,
// kept apart from the program's headers (Xlib's names clash with the platform's).
#pragma once

// Connects to $DISPLAY; false without a server or its test extension.
bool XTestPointerOpen();
void XTestPointerClose();
// Queues a move to (x, y) in screen pixels.
void XTestPointerMove(int x, int y);
// Presses (down) or releases a pointer button: 1 left, 3 right.
void XTestPointerButton(int button, bool down);
// Returns once the server has carried out every move queued so far.
void XTestPointerSync();
