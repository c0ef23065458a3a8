// Program entry: starts the user-interface layer, creates the main window and runs the message
// loop until the program ends.
#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "render/render.h"

int main(int argc, char** argv) {
    // --verbose also shows the chatter of the device probe, the synthesizer and the pen layer;
    // without it standard error holds only real failures. Qt ignores the switch.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--verbose") == 0) TraceSetVerbose(1);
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
