// The floor of the X path measurement: the least a program can do between an X button press and
// a JACK MIDI note. It selects raw button events on the root window through XInput2 (delivered
// to every client that asks, whatever window is under the pointer) and forwards each press of
// button 1 as a note-on, each release as a note-off, through a JACK client of its own. Events go
// from the X thread to the process callback through a lock-free ring buffer, as any JACK MIDI
// sender's must.
//
// Usage: xpath_forwarder [CLIENT-NAME]   (DISPLAY and JACK_DEFAULT_SERVER choose the servers)
// Prints "ready" once both connections are up; ends on SIGTERM or when either server goes.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

jack_client_t* client = nullptr;
jack_port_t* out = nullptr;
jack_ringbuffer_t* ring = nullptr;
std::atomic<bool> gone{false};
volatile sig_atomic_t stop = 0;

int Process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(out, frames);
    jack_midi_clear_buffer(buffer);
    unsigned char message[3];
    while (jack_ringbuffer_read_space(ring) >= sizeof message) {
        jack_ringbuffer_read(ring, (char*)message, sizeof message);
        jack_midi_event_write(buffer, 0, message, sizeof message);
    }
    return 0;
}

void Shutdown(void*) {
    gone = true;
}

void OnSignal(int) {
    stop = 1;
}

int OpenJack(const char* name) {
    jack_status_t status{};
    client = jack_client_open(name, JackOptions(JackNoStartServer | JackUseExactName), &status);
    if (!client) {
        std::fprintf(stderr, "forwarder: cannot open JACK client %s (status 0x%x)\n", name,
                     (unsigned)status);
        return -1;
    }
    out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ring = jack_ringbuffer_create(4096);
    if (!out || !ring) {
        std::fprintf(stderr, "forwarder: cannot register the output port\n");
        return -1;
    }
    jack_set_process_callback(client, Process, nullptr);
    jack_on_shutdown(client, Shutdown, nullptr);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "forwarder: cannot activate the JACK client\n");
        return -1;
    }
    return 0;
}

int SelectRawButtons(Display* display, int* opcode) {
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", opcode, &event, &error)) {
        std::fprintf(stderr, "forwarder: the X server has no XInput extension\n");
        return -1;
    }
    // As a client of XInput 2.2: raw events then come whether or not another client holds a
    // grab, as the program's window does from a press to its release.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success) {
        std::fprintf(stderr, "forwarder: the X server has no XInput 2\n");
        return -1;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, (int)sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "xpath-floor";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "forwarder: cannot open the X display\n");
        return 1;
    }
    int opcode = 0;
    if (SelectRawButtons(display, &opcode) != 0 || OpenJack(name) != 0) return 1;
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    std::printf("ready\n");
    std::fflush(stdout);

    unsigned char note = 60;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (!stop && !gone) {
        if (XPending(display) == 0) {
            // Wakes at least every 100 ms to notice a stop request or a JACK shutdown.
            if (poll(&fd, 1, 100) < 0) continue;
            if (XPending(display) == 0) continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != GenericEvent || event.xcookie.extension != opcode) continue;
        if (!XGetEventData(display, &event.xcookie)) continue;
        const XIRawEvent* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        if (raw->detail == 1) {
            unsigned char message[3];
            if (event.xcookie.evtype == XI_RawButtonPress) {
                note = note == 60 ? 61 : 60;
                message[0] = 0x90;
                message[1] = note;
                message[2] = 100;
            } else {
                message[0] = 0x80;
                message[1] = note;
                message[2] = 0;
            }
            if (jack_ringbuffer_write_space(ring) >= sizeof message)
                jack_ringbuffer_write(ring, (const char*)message, sizeof message);
        }
        XFreeEventData(display, &event.xcookie);
    }
    // libjack crashes deactivating a client whose server is gone; closing it is enough then.
    if (!gone) jack_deactivate(client);
    jack_client_close(client);
    jack_ringbuffer_free(ring);
    XCloseDisplay(display);
    return 0;
}
