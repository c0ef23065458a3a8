// Program entry: starts the user-interface layer, creates the main window and runs the message
// loop until the program ends.
#include <cstdio>

#include "app/main_window.h"
#include "platform/ui.h"
#include "render/render.h"

int main(int argc, char** argv) {
    if (PlatformUiInit(&argc, argv) != 0) {
        fprintf(stderr, "Sorvane: no display can be opened (is DISPLAY or WAYLAND_DISPLAY set?)\n");
        return 1;
    }
    // The icon and the title picture are drawn by code; the layer finds them by number.
    RenderRegisterPictures();
    int exitCode = MainWindowRun();
    PlatformUiShutdown();
    return exitCode;
}
