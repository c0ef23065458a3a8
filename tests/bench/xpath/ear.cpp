// Pen to ear: plays the built program through the X server (XTest) with its built-in synthesizer
// as the device, and times the first audible sample of each note at a JACK audio client of its
// own, against a floor heard in the same run: the floor forwarder (xpath_forwarder) turning the
// same X presses into JACK MIDI for Debian's fluidsynth program, which plays the same soundfont
// at the same server's period. Every press thus gives two onsets from one stimulus.
//
// Usage: xpath_ear --program PATH --inst N [--presses N] [--floor-port JACK-PORT]
//   PATH is a copy of the program in a folder of its own: its settings file Sorvane.ini is
//   written beside it (the sample INST, the built-in synthesizer as the device). The floor's
//   audio output (default floor-synth:left) is connected to the client's "floor" input; the
//   program's "Sorvane synth:left" to its "sorvane" input once play mode opened it.
// Prints one line "result ear key=value ..." on standard output; progress and failures go to
// standard error. Exit status 0 when the presses were measured, 1 otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sample_cells.h"
#include "x_control.h"

namespace {

// An onset: a sample above this after the input stayed below half of it for kQuietFrames. The
// notes peak near -6 dBFS; -40 dBFS is early in their attack and far above what still rings
// from the note before when presses are half a second apart.
constexpr float kThreshold = 0.01f;
constexpr uint32_t kQuietFrames = 2400; // 50 ms at 48 kHz
constexpr size_t kOnsetsKept = 4096;

enum { EAR_SORVANE = 0, EAR_FLOOR = 1, EAR_INPUTS = 2 };

struct Input {
    jack_port_t* port = nullptr;
    uint32_t quiet = 0; // frames in a row below half the threshold
    bool armed = false;
    int64_t onsets[kOnsetsKept]; // CLOCK_MONOTONIC nanoseconds of each onset's frame
    std::atomic<size_t> count{0};
};

jack_client_t* client = nullptr;
Input inputs[EAR_INPUTS];
int64_t jackToMonotonic = 0; // CLOCK_MONOTONIC minus jack_get_time(), nanoseconds
std::atomic<bool> gone{false};

int Process(jack_nframes_t frames, void*) {
    const jack_nframes_t cycleStart = jack_last_frame_time(client);
    for (Input& input : inputs) {
        const float* x = static_cast<const float*>(jack_port_get_buffer(input.port, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const float level = std::fabs(x[i]);
            if (level < kThreshold / 2) {
                if (++input.quiet >= kQuietFrames) input.armed = true;
                continue;
            }
            input.quiet = 0;
            if (!input.armed || level <= kThreshold) continue;
            input.armed = false;
            const size_t at = input.count.load(std::memory_order_relaxed);
            if (at == kOnsetsKept) continue;
            input.onsets[at] =
                (int64_t)jack_frames_to_time(client, cycleStart + i) * 1000 + jackToMonotonic;
            input.count.store(at + 1, std::memory_order_release);
        }
    }
    return 0;
}

void Shutdown(void*) {
    gone = true;
}

int OpenEar() {
    jack_status_t status{};
    client =
        jack_client_open("xpath-ear", JackOptions(JackNoStartServer | JackUseExactName), &status);
    if (!client) {
        std::fprintf(stderr, "ear: cannot open the JACK client (status 0x%x)\n", (unsigned)status);
        return -1;
    }
    int64_t best = INT64_MAX;
    for (int i = 0; i < 16; ++i) {
        const int64_t before = NowNs();
        const int64_t jackNs = (int64_t)jack_get_time() * 1000;
        const int64_t after = NowNs();
        if (after - before < best) {
            best = after - before;
            jackToMonotonic = before + (after - before) / 2 - jackNs;
        }
    }
    const char* names[EAR_INPUTS] = {"sorvane", "floor"};
    for (int i = 0; i < EAR_INPUTS; ++i) {
        inputs[i].port =
            jack_port_register(client, names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!inputs[i].port) return -1;
    }
    jack_set_process_callback(client, Process, nullptr);
    jack_on_shutdown(client, Shutdown, nullptr);
    return jack_activate(client) == 0 ? 0 : -1;
}

int ConnectEar(const char* source, int input) {
    const int r = jack_connect(client, source, jack_port_name(inputs[input].port));
    return r == 0 || r == EEXIST ? 0 : -1;
}

// The first onset of input at or after since and before until; -1 when none.
int64_t OnsetBetween(int input, int64_t since, int64_t until) {
    const size_t count = inputs[input].count.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i) {
        const int64_t at = inputs[input].onsets[i];
        if (at >= since && at < until) return at;
    }
    return -1;
}

// ---- X and the program ----

Display* display = nullptr;
pid_t app = 0;

void Move(int x, int y) {
    XMove(display, x, y);
}

void Button(bool down) {
    XButton(display, down);
}

void Key(KeySym sym) {
    XKey(display, sym);
}

Window FindWindow(const char* name) {
    return XFindWindow(display, name);
}

bool AppRunning() {
    int status = 0;
    return app > 0 && waitpid(app, &status, WNOHANG) == 0;
}

bool WaitWindow(const char* name, bool shown, int timeoutMs) {
    const int64_t end = NowNs() + (int64_t)timeoutMs * kMs;
    while (NowNs() < end) {
        if ((FindWindow(name) != None) == shown) return true;
        if (!AppRunning()) return false;
        SleepMs(50);
    }
    return false;
}

int StartProgram(const std::string& program, unsigned inst) {
    const size_t slash = program.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    FILE* f = std::fopen((folder + "/Sorvane.ini").c_str(), "w");
    if (!f) return -1;
    std::fprintf(f,
                 "[WUPINFO]\nINST = %u\nSRC = 1\nOPTION = 0\nDEV = FluidSynth GM Synthesizer\n"
                 "FILE = \n",
                 inst);
    std::fclose(f);
    const std::string log = folder + "/app-ear.log";
    const pid_t parent = getpid();
    app = fork();
    if (app < 0) return -1;
    if (app == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr))
            _exit(127);
        execl(program.c_str(), program.c_str(), "--verbose", (char*)nullptr);
        _exit(127);
    }
    return 0;
}

// Escape and Return (Yes) in play mode, so the program closes its JACK clients; then signals.
void StopProgram() {
    if (app <= 0) return;
    const Window main = FindWindow("Sorvane");
    if (main != None) {
        XSetInputFocus(display, main, RevertToParent, CurrentTime);
        XSync(display, False);
        SleepMs(200);
        Key(XK_Escape);
        SleepMs(800);
        Key(XK_Return);
        for (int i = 0; i < 50 && AppRunning(); ++i)
            SleepMs(100);
    }
    if (AppRunning()) {
        kill(app, SIGTERM);
        SleepMs(2000);
        kill(app, SIGKILL);
    }
    waitpid(app, nullptr, 0);
    app = 0;
}

struct Stats {
    double mean = 0, p50 = 0, p99 = 0, sd = 0;
    size_t n = 0;
};

Stats Summarise(std::vector<double> v) {
    Stats s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    double sum = 0, squares = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / (double)v.size();
    for (double x : v)
        squares += (x - s.mean) * (x - s.mean);
    s.sd = std::sqrt(squares / (double)v.size());
    auto rank = [&](double q) {
        size_t k = (size_t)((q * (double)v.size()) + 0.999999);
        return v[std::min(std::max<size_t>(k, 1), v.size()) - 1];
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    std::string program, floorPort = "floor-synth:left";
    unsigned inst = 2;
    int presses = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--program")
            program = argv[i + 1];
        else if (a == "--inst")
            inst = (unsigned)std::atoi(argv[i + 1]);
        else if (a == "--presses")
            presses = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--floor-port")
            floorPort = argv[i + 1];
    }
    if (program.empty() || inst < 2 || inst > 10) {
        std::fprintf(stderr, "usage: xpath_ear --program PATH --inst 2..10 [--presses N] "
                             "[--floor-port PORT]\n");
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "ear: cannot open the X display\n");
        return 1;
    }
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    // Two cells of different notes on the keyboard at the middle of the screen.
    if (CellsLoad(inst, width, height) != 0) return 1;
    const int32_t y = height / 2;
    const int32_t id = CellsKeyboardAt(width / 2, y);
    CellsRect r{};
    if (id == 0 || CellsKeyboardRect(id, &r) != 0) return 1;
    int32_t ax = -1, bx = -1;
    for (int32_t x = width / 2; x < r.right && bx < 0; ++x) {
        const int32_t n = CellsNoteAt(x, y);
        if (n < 0) continue;
        if (ax < 0)
            ax = x + 8;
        else if (n != CellsNoteAt(ax, y) && CellsNoteAt(x + 8, y) == n)
            bx = x + 8;
    }
    if (ax < 0 || bx < 0) {
        std::fprintf(stderr, "ear: no two cells found\n");
        return 1;
    }
    if (OpenEar() != 0) return 1;
    if (ConnectEar(floorPort.c_str(), EAR_FLOOR) != 0) {
        std::fprintf(stderr, "ear: cannot connect the floor's output %s\n", floorPort.c_str());
        return 1;
    }
    Move(0, 0);
    if (StartProgram(program, inst) != 0) return 1;
    int failed = 0;
    if (!WaitWindow("メインメニュー", true, 30000)) {
        std::fprintf(stderr, "ear: the start menu did not open\n");
        failed = 1;
    } else {
        XSetInputFocus(display, FindWindow("メインメニュー"), RevertToParent, CurrentTime);
        XSync(display, False);
        SleepMs(300);
        Key(XK_Return); // "演奏開始"
        bool connected = false;
        for (int i = 0; i < 100 && !connected; ++i) {
            SleepMs(100);
            connected = ConnectEar("Sorvane synth:left", EAR_SORVANE) == 0;
        }
        if (!connected) {
            std::fprintf(stderr, "ear: the program's synthesizer did not appear on JACK\n");
            failed = 1;
        }
    }
    if (!failed) {
        SleepMs(1000);
        // Presses 500 ms apart, alternating the cells, each released after 60 ms: the reverb of
        // one note falls below the onset threshold before the next.
        const int64_t gap = 500 * kMs;
        std::vector<int64_t> sent((size_t)presses);
        const int64_t start = NowNs() + 200 * kMs;
        for (int i = 0; i < presses; ++i) {
            const int64_t t0 = start + i * gap;
            Move(i % 2 == 0 ? ax : bx, y);
            SleepUntil(t0);
            sent[(size_t)i] = NowNs();
            Button(true);
            SleepUntil(t0 + 60 * kMs);
            Button(false);
        }
        SleepUntil(start + presses * gap);
        std::vector<double> appMs, floorMs, diffMs;
        int missingApp = 0, missingFloor = 0;
        for (int i = 0; i < presses; ++i) {
            const int64_t until = sent[(size_t)i] + gap;
            const int64_t a = OnsetBetween(EAR_SORVANE, sent[(size_t)i], until);
            const int64_t f = OnsetBetween(EAR_FLOOR, sent[(size_t)i], until);
            if (a < 0)
                ++missingApp;
            else
                appMs.push_back((double)(a - sent[(size_t)i]) / 1e6);
            if (f < 0)
                ++missingFloor;
            else
                floorMs.push_back((double)(f - sent[(size_t)i]) / 1e6);
            if (a >= 0 && f >= 0) diffMs.push_back((double)(a - f) / 1e6);
            if (std::getenv("XPATH_TRACE"))
                std::fprintf(stderr, "trace ear press %d: app %.3f floor %.3f\n", i,
                             a >= 0 ? (double)(a - sent[(size_t)i]) / 1e6 : -1.0,
                             f >= 0 ? (double)(f - sent[(size_t)i]) / 1e6 : -1.0);
        }
        const Stats sa = Summarise(appMs), sf = Summarise(floorMs), sd = Summarise(diffMs);
        std::printf("result ear period=%u rate=%u n=%zu app_mean=%.3f app_p99=%.3f app_sd=%.3f "
                    "floor_mean=%.3f floor_p99=%.3f floor_sd=%.3f diff_mean=%.3f diff_p50=%.3f "
                    "diff_p99=%.3f missing_app=%d missing_floor=%d\n",
                    jack_get_buffer_size(client), jack_get_sample_rate(client), sd.n, sa.mean,
                    sa.p99, sa.sd, sf.mean, sf.p99, sf.sd, sd.mean, sd.p50, sd.p99, missingApp,
                    missingFloor);
        failed = sd.n == 0 || gone;
    }
    StopProgram();
    if (!gone) jack_deactivate(client);
    jack_client_close(client);
    XCloseDisplay(display);
    return failed ? 1 : 0;
}
