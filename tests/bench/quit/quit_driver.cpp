// The measuring end of the quit benchmark (see quit_time.sh): starts a program, brings it to
// where the user quits (play mode of the built-in sample 1, playing to a JACK receiver of its
// own, for the program; the floor's window for the floor), presses Escape, answers the question
// "終了確認" with Return (はい) through the X server (XTest), and times from that answer to the
// process's exit. For the program it also checks that All Notes Off and All Sound Off on all 16
// channels reached the receiver before the program's port went.
//
// Usage: quit_driver --program PATH [--floor | --synth] [--stop PID] [--label TEXT]
//   PATH is a copy of the program in a folder of its own (its settings file Sorvane.ini is
//   written beside it), or the floor program with --floor. With --synth the program plays to its
//   built-in synthesizer, and the receiver listens at its virtual port "Sorvane", which mirrors
//   every message the device gets. With --stop the JACK server (process PID) is stopped (SIGSTOP)
//   just before the answer and let go on once the program has exited, or after 10 s.
// Prints one line "result LABEL quit_ms=... silenced=..." and exits 0, or 1 on a failure.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int64_t kMs = 1000000; // nanoseconds

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

void SleepMs(int64_t ms) {
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000 * kMs)};
    nanosleep(&ts, nullptr);
}

// ---- The JACK receiver: every controller message with the time its cycle began ----

struct Arrival {
    int64_t at;
    uint8_t status, data1, data2;
};
constexpr size_t kCapacity = 1 << 14;
Arrival arrivals[kCapacity];
std::atomic<size_t> arrived{0};
std::atomic<size_t> controls{0}; // control changes among them
jack_client_t* client = nullptr;
jack_port_t* input = nullptr;

int Process(jack_nframes_t frames, void*) {
    const int64_t now = NowNs();
    void* buffer = jack_port_get_buffer(input, frames);
    const uint32_t events = jack_midi_get_event_count(buffer);
    for (uint32_t e = 0; e < events; ++e) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, e) != 0 || event.size == 0) continue;
        const size_t at = arrived.load(std::memory_order_relaxed);
        if (at == kCapacity) continue;
        arrivals[at] = Arrival{now, event.buffer[0], event.size > 1 ? event.buffer[1] : (uint8_t)0,
                               event.size > 2 ? event.buffer[2] : (uint8_t)0};
        arrived.store(at + 1, std::memory_order_release);
    }
    return 0;
}

int OpenReceiver(const char* name) {
    jack_status_t status{};
    client = jack_client_open(name, JackOptions(JackNoStartServer | JackUseExactName), &status);
    if (!client) {
        std::fprintf(stderr, "quit: cannot open JACK client %s (status 0x%x)\n", name,
                     (unsigned)status);
        return -1;
    }
    input = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, Process, nullptr);
    if (!input || jack_activate(client) != 0) {
        std::fprintf(stderr, "quit: cannot start the JACK receiver\n");
        return -1;
    }
    return 0;
}

// ---- X ----

Display* display = nullptr;

void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

std::string WindowName(Window w) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, w, netName, 0, 256, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        name.assign((const char*)data, items);
        XFree(data);
    }
    return name;
}

// A viewable top-level window named exactly name, or None.
Window FindWindow(const char* name) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.map_state == IsViewable && WindowName(children[i]) == name)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

pid_t app = 0;

bool Running() {
    int status = 0;
    return waitpid(app, &status, WNOHANG) == 0;
}

Window WaitWindow(const char* name, int timeoutMs) {
    const int64_t end = NowNs() + timeoutMs * kMs;
    while (NowNs() < end && Running()) {
        Window w = FindWindow(name);
        if (w != None) return w;
        SleepMs(20);
    }
    return None;
}

// Gives window the keyboard and presses key.
void PressIn(Window window, KeySym key) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    SleepMs(200);
    Key(key);
}

// All Notes Off (123) and All Sound Off (120) of every channel among the arrivals from index
// from on: true when all 32 came.
bool Silenced(size_t from) {
    bool seen[16][2] = {};
    const size_t count = arrived.load(std::memory_order_acquire);
    for (size_t i = from; i < count; ++i) {
        const Arrival& a = arrivals[i];
        if ((a.status & 0xF0) != 0xB0) continue;
        if (a.data1 == 123) seen[a.status & 15][0] = true;
        if (a.data1 == 120) seen[a.status & 15][1] = true;
    }
    for (auto& channel : seen)
        if (!channel[0] || !channel[1]) return false;
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "quit: %s\n", what);
    if (app > 0) {
        kill(app, SIGKILL);
        waitpid(app, nullptr, 0);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string program, label = "run";
    bool floor = false, synth = false;
    pid_t server = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
            program = argv[++i];
        else if (!std::strcmp(argv[i], "--label") && i + 1 < argc)
            label = argv[++i];
        else if (!std::strcmp(argv[i], "--floor"))
            floor = true;
        else if (!std::strcmp(argv[i], "--synth"))
            synth = true;
        else if (!std::strcmp(argv[i], "--stop") && i + 1 < argc)
            server = std::atoi(argv[++i]);
    }
    if (program.empty()) return Fail("usage: quit_driver --program PATH [--floor] [--label L]");
    display = XOpenDisplay(nullptr);
    if (!display) return Fail("no X display");
    const std::string receiver = "quit-rx-" + std::to_string(getpid());
    if (!floor) {
        if (OpenReceiver(receiver.c_str()) != 0) return 1;
        const size_t slash = program.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
        FILE* f = std::fopen((folder + "/Sorvane.ini").c_str(), "w");
        if (!f) return Fail("cannot write the settings file");
        const std::string device = synth ? "FluidSynth GM Synthesizer" : receiver + ":in";
        std::fprintf(f, "[WUPINFO]\nINST = 2\nSRC = 1\nOPTION = 0\nDEV = %s\nFILE = \n",
                     device.c_str());
        std::fclose(f);
    }
    const pid_t parent = getpid();
    app = fork();
    if (app < 0) return Fail("fork");
    if (app == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        execl(program.c_str(), program.c_str(), (char*)nullptr);
        _exit(127);
    }

    Window main = None;
    if (floor) {
        main = WaitWindow("floor", 20000);
        if (main == None) return Fail("the floor's window did not open");
    } else {
        const Window menu = WaitWindow("メインメニュー", 30000);
        if (menu == None) return Fail("the start menu did not open");
        if (synth) {
            const std::string in = receiver + ":in";
            bool connected = false;
            for (int i = 0; i < 250 && !connected; ++i) {
                connected = jack_connect(client, "Sorvane:Sorvane", in.c_str()) == 0;
                if (!connected) SleepMs(20);
            }
            if (!connected) return Fail("no virtual port Sorvane to listen at");
        }
        PressIn(menu, XK_Return); // "演奏開始"
        // Play mode is up once the port is open and the module reset reached the receiver.
        const int64_t end = NowNs() + 15000 * kMs;
        while (arrived.load() == 0 && NowNs() < end)
            SleepMs(10);
        if (arrived.load() == 0) return Fail("nothing reached the receiver in play mode");
        main = FindWindow("Sorvane");
        if (main == None) return Fail("no main window");
    }
    SleepMs(500);
    const size_t before = arrived.load();
    PressIn(main, XK_Escape);
    const Window question = WaitWindow("終了確認", 10000);
    if (question == None) return Fail("the quit question did not open");
    XSetInputFocus(display, question, RevertToParent, CurrentTime);
    XSync(display, False);
    SleepMs(300);
    if (server > 0) kill(server, SIGSTOP);
    const int64_t answered = NowNs();
    Key(XK_Return); // はい
    int status = 0;
    while (waitpid(app, &status, WNOHANG) == 0 && NowNs() - answered < 10000 * kMs)
        SleepMs(1);
    const int64_t exited = NowNs();
    if (server > 0) kill(server, SIGCONT);
    if (waitpid(app, &status, WNOHANG) == 0) {
        waitpid(app, &status, 0); // it went on once the server did
        std::printf("result %s quit_ms=%.1f silenced=0 exit=-1 (not ended while the server was "
                    "stopped)\n",
                    label.c_str(), (double)(exited - answered) / 1e6);
        app = 0;
        return 1;
    }
    app = 0;
    SleepMs(100); // the receiver's last cycles
    // A stopped server delivers nothing: the question is then only how long the quit takes.
    const bool silenced = floor || server > 0 || Silenced(before);
    std::printf("result %s quit_ms=%.1f silenced=%d exit=%d\n", label.c_str(),
                (double)(exited - answered) / 1e6, silenced ? 1 : 0,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (client) jack_client_close(client);
    XCloseDisplay(display);
    return silenced ? 0 : 1;
}
