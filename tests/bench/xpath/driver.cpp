// The measuring end of the X path benchmark: plays the built program like a user with a mouse,
// through the X server (XTest), and times each note's arrival at a JACK receiver of its own. The
// floor forwarder (xpath_forwarder) sees the same X events, so every press yields two arrivals
// from one stimulus: the program's and the floor's. It also reads the CPU time of the program and
// of the X server from /proc over bursts of one kind of event, resident memory and idle CPU.
//
// Usage: xpath_driver --program PATH --inst N --label TEXT [--xserver-pid PID]
//                     [--floor JACK-PORT] [--app-arg ARG]... CASE...
//   PATH is a copy of the program in a folder of its own: its settings file Sorvane.ini is
//   written beside it (the sample INST, the receiver's port as the device). The program is
//   started, shown its start menu, and ended by the driver; each --app-arg is an argument of
//   its command line (--timing=soonest).
// Cases, run in the order given (COUNT and SECONDS are optional):
//   rss-menu, idle-menu=SECONDS        resident memory, idle CPU in the start menu
//   play                               Return in the start menu, then waits for the first note
//   rss-play, idle-play=SECONDS        the same in play mode
//   latency-gap=COUNT                  presses 100 ms apart (each released 50 ms after it)
//   latency-release=COUNT              each press 2 ms after the release of the one before
//                                      (both latency cases also give a line CASE-frame: press
//                                      to the frame the receiver plays the note at, mean,
//                                      standard deviation, p99, for the program and the floor)
//   cpu-cell=COUNT, cpu-release=COUNT, cpu-hover=COUNT, cpu-background=COUNT
//                                      CPU per held move into a new cell, per release, per move
//                                      without a button, per held move over the background
//   stroke=CELLS:MOVES                 held moves 1 ms apart crossing CELLS cells, a new cell
//                                      every MOVES moves (default 600:5)
// Results are lines "result LABEL CASE key=value ..." on standard output; progress and failures
// go to standard error. Exit status 0 when every case ran, 1 otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "note_receiver.h"
#include "sample_cells.h"
#include "x_control.h"

namespace {

struct Point {
    int32_t x, y;
};

struct Options {
    std::string program;
    std::string label = "run";
    std::string floorPort = "xpath-floor:out";
    uint32_t inst = 2;
    pid_t xserver = 0;
    std::vector<std::string> appArgs; // the program's own command line
    std::vector<std::string> cases;
};

// The session: X connection, the program's process, the screen and the chosen points.
struct Session {
    Display* display = nullptr;
    int width = 0, height = 0;
    pid_t app = 0;
    Point cellA{}, cellB{}; // centres of two cells of one keyboard, different notes
    int32_t noteA = -1, noteB = -1;
    int32_t keyboard = 0;   // the keyboard they lie on
    Point backA{}, backB{}; // two points of the background between keyboards, if any
    bool haveBackground = false;
    bool floorConnected = false;
};

Options options;
Session session;

// ---- /proc ----

// utime + stime of a process in milliseconds, -1 when unreadable.
double CpuMs(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return -1;
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const char* p = std::strrchr(line, ')');
    if (!p) return -1;
    unsigned long long utime = 0, stime = 0;
    // Fields 3..13 are skipped; 14 is utime, 15 stime.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return -1;
    return (double)(utime + stime) * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

// A /proc/PID/status value in kB ("VmRSS", "VmHWM"), -1 when unreadable.
long StatusKb(pid_t pid, const char* key) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// Time on a CPU of one thread in milliseconds (the first field of its schedstat), -1 when
// unreadable.
double ThreadMs(pid_t pid, pid_t thread) {
    char path[80];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", (int)pid, (int)thread);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    unsigned long long ns = 0;
    const int got = std::fscanf(f, "%llu", &ns);
    std::fclose(f);
    return got == 1 ? (double)ns / 1e6 : -1;
}

// Time on a CPU of every thread of a process, in milliseconds, from /proc/PID/task/*/schedstat
// (nanoseconds, where utime + stime come in clock ticks of 10 ms); -1 when unreadable. Threads
// that ended are not counted: the measured processes keep theirs.
double TasksMs(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* dir = opendir(path);
    if (!dir) return -1;
    double total = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const double ms = ThreadMs(pid, (pid_t)std::atoi(entry->d_name));
        if (ms > 0) total += ms;
    }
    closedir(dir);
    return total;
}

// CPU of the program (all its threads and its user-interface thread alone) and of the X server:
// schedstat run time, and utime + stime as /proc/PID/stat has them.
struct CpuSample {
    double app = 0, appUi = 0, xserver = 0, appStat = 0, xStat = 0;
};

CpuSample ReadCpu() {
    CpuSample s;
    s.app = TasksMs(session.app);
    s.appUi = ThreadMs(session.app, session.app);
    s.appStat = CpuMs(session.app);
    s.xserver = options.xserver ? TasksMs(options.xserver) : 0;
    s.xStat = options.xserver ? CpuMs(options.xserver) : 0;
    return s;
}

CpuSample Minus(const CpuSample& a, const CpuSample& b) {
    return CpuSample{a.app - b.app, a.appUi - b.appUi, a.xserver - b.xserver, a.appStat - b.appStat,
                     a.xStat - b.xStat};
}

CpuSample Plus(const CpuSample& a, const CpuSample& b) {
    return CpuSample{a.app + b.app, a.appUi + b.appUi, a.xserver + b.xserver, a.appStat + b.appStat,
                     a.xStat + b.xStat};
}

CpuSample Scaled(const CpuSample& a, double f) {
    return CpuSample{a.app * f, a.appUi * f, a.xserver * f, a.appStat * f, a.xStat * f};
}

// ---- X ----

void Move(Point p) {
    XMove(session.display, p.x, p.y);
}

void Button(bool down) {
    XButton(session.display, down);
}

void Key(KeySym sym) {
    XKey(session.display, sym);
}

Window FindWindow(const char* name) {
    return XFindWindow(session.display, name);
}

bool AppRunning() {
    int status = 0;
    return session.app > 0 && waitpid(session.app, &status, WNOHANG) == 0;
}

// Waits up to timeoutMs for the window to be shown (shown = true) or gone (false).
Window WaitWindow(const char* name, bool shown, int timeoutMs) {
    const int64_t end = NowNs() + (int64_t)timeoutMs * kMs;
    while (NowNs() < end) {
        Window w = FindWindow(name);
        if ((w != None) == shown) return shown ? w : (Window)1;
        if (!AppRunning()) return None;
        SleepMs(50);
    }
    return None;
}

// ---- The program ----

int WriteSettings(const std::string& folder) {
    const std::string path = folder + "/Sorvane.ini";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "driver: cannot write %s\n", path.c_str());
        return -1;
    }
    std::fprintf(f, "[WUPINFO]\nINST = %u\nSRC = 1\nOPTION = 0\nDEV = %s\nFILE = \n", options.inst,
                 ReceiverPortName(RECEIVER_SORVANE));
    std::fclose(f);
    return 0;
}

int StartProgram() {
    const std::string& program = options.program;
    const size_t slash = program.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    if (WriteSettings(folder) != 0) return -1;
    const std::string log = folder + "/app-" + options.label + ".log";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("driver: fork");
        return -1;
    }
    if (pid == 0) {
        // The program never outlives the driver, however the driver ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr))
            _exit(127);
        std::vector<char*> args{const_cast<char*>(program.c_str())};
        for (const std::string& a : options.appArgs)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    session.app = pid;
    return 0;
}

// Ends the program as a user does, so that it closes its JACK clients: Escape and Return (Yes)
// in play mode, Escape in the start menu. A server that runs synchronously waits seconds for a
// client killed in the middle of a cycle. SIGTERM, then SIGKILL, when that does not work.
void StopProgram() {
    if (session.app <= 0) return;
    const Window menu = FindWindow("メインメニュー");
    const Window main = menu == None ? FindWindow("Sorvane") : None;
    if (menu != None || main != None) {
        XSetInputFocus(session.display, menu != None ? menu : main, RevertToParent, CurrentTime);
        XSync(session.display, False);
        SleepMs(200);
        Key(XK_Escape);
        if (main != None) {
            SleepMs(800);
            Key(XK_Return); // Yes to the quit question
        }
        for (int i = 0; i < 50 && AppRunning(); ++i)
            SleepMs(100);
        if (!AppRunning()) {
            session.app = 0;
            return;
        }
    }
    kill(session.app, SIGTERM);
    for (int i = 0; i < 30; ++i) {
        int status = 0;
        if (waitpid(session.app, &status, WNOHANG) != 0) {
            session.app = 0;
            return;
        }
        SleepMs(100);
    }
    kill(session.app, SIGKILL);
    waitpid(session.app, nullptr, 0);
    session.app = 0;
}

// ---- Points of the layout ----

// Runs of one note along a horizontal line of a keyboard: the centre x of each run.
std::vector<int32_t> CellCentres(const CellsRect& r, int32_t y) {
    std::vector<int32_t> centres;
    int32_t start = r.left, note = CellsNoteAt(r.left, y);
    for (int32_t x = r.left + 1; x <= r.right; ++x) {
        const int32_t n = x < r.right ? CellsNoteAt(x, y) : -2;
        if (n == note) continue;
        if (note >= 0 && x - start >= 4) centres.push_back((start + x - 1) / 2);
        start = x;
        note = n;
    }
    return centres;
}

int ChoosePoints() {
    if (CellsLoad(options.inst, session.width, session.height) != 0) {
        std::fprintf(stderr, "driver: cannot load sample %u for %dx%d\n", options.inst,
                     session.width, session.height);
        return -1;
    }
    // The keyboard at the middle of the screen, else the first one.
    int32_t id = CellsKeyboardAt(session.width / 2, session.height / 2);
    if (id == 0) {
        int32_t ids[32];
        if (CellsKeyboards(ids, 32) < 1) return -1;
        id = ids[0];
    }
    CellsRect r;
    if (CellsKeyboardRect(id, &r) != 0) return -1;
    const int32_t y = (r.top + r.bottom) / 2;
    std::vector<int32_t> centres = CellCentres(r, y);
    if (centres.size() < 2) {
        std::fprintf(stderr, "driver: the keyboard in the middle has fewer than two cells\n");
        return -1;
    }
    // Two cells near the middle, a few apart where there are enough.
    const size_t mid = centres.size() / 2;
    const bool many = centres.size() >= 8;
    session.keyboard = id;
    session.cellA = Point{centres[many ? mid - 2 : mid - 1], y};
    session.cellB = Point{centres[many ? mid + 1 : mid], y};
    session.noteA = CellsNoteAt(session.cellA.x, y);
    session.noteB = CellsNoteAt(session.cellB.x, y);
    if (session.noteA < 0 || session.noteB < 0 || session.noteA == session.noteB) {
        std::fprintf(stderr, "driver: no two cells of different notes found\n");
        return -1;
    }
    // The widest band of background between two keyboards on the middle column.
    const int32_t x = session.width / 2;
    int32_t bestTop = -1, bestLength = 0, runTop = -1;
    bool seenKeyboard = false;
    for (int32_t yy = 0; yy < session.height; ++yy) {
        const bool back = CellsKeyboardAt(x, yy) == 0;
        if (back && runTop < 0) runTop = yy;
        if (!back) {
            if (runTop >= 0 && seenKeyboard && yy - runTop > bestLength) {
                bestTop = runTop;
                bestLength = yy - runTop;
            }
            runTop = -1;
            seenKeyboard = true;
        }
    }
    if (bestLength >= 4) {
        const int32_t by = bestTop + bestLength / 2;
        session.backA = Point{session.width * 2 / 5, by};
        session.backB = Point{session.width * 3 / 5, by};
        session.haveBackground =
            CellsKeyboardAt(session.backA.x, by) == 0 && CellsKeyboardAt(session.backB.x, by) == 0;
    }
    std::fprintf(stderr,
                 "driver: keyboard %d, cells at (%d,%d) note %d and (%d,%d) note %d; "
                 "background %s (%d,%d)-(%d,%d)\n",
                 id, session.cellA.x, y, session.noteA, session.cellB.x, y, session.noteB,
                 session.haveBackground ? "at" : "none", session.backA.x, session.backA.y,
                 session.backB.x, session.backB.y);
    return 0;
}

// ---- Arrivals ----

// The first arrival on port at index >= from whose time is not before since and whose note is
// note (any note when note < 0); its index, or -1.
long FindArrival(int port, size_t from, int64_t since, int32_t note, NoteArrival* out) {
    const size_t count = ReceiverCount(port);
    for (size_t i = from; i < count; ++i) {
        NoteArrival a;
        if (ReceiverGet(port, i, &a) != 0) break;
        if (a.at < since) continue;
        if (note >= 0 && a.note != note) continue;
        *out = a;
        return (long)i;
    }
    return -1;
}

// Waits up to timeoutMs for a note-on on port after index from; 0 when one came.
int WaitArrival(int port, size_t from, int timeoutMs) {
    const int64_t end = NowNs() + (int64_t)timeoutMs * kMs;
    while (ReceiverCount(port) <= from) {
        if (NowNs() >= end) return -1;
        SleepMs(1);
    }
    return 0;
}

struct Stats {
    double mean = 0, sd = 0, p50 = 0, p99 = 0, min = 0, max = 0;
    size_t n = 0;
};

Stats Summarise(std::vector<double> v) {
    Stats s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / (double)v.size();
    // Nearest rank.
    auto rank = [&](double q) {
        size_t k = (size_t)((q * (double)v.size()) + 0.999999);
        if (k < 1) k = 1;
        return v[std::min(k, v.size()) - 1];
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    s.min = v.front();
    s.max = v.back();
    // Sample standard deviation.
    double squares = 0;
    for (double x : v)
        squares += (x - s.mean) * (x - s.mean);
    s.sd = v.size() > 1 ? std::sqrt(squares / (double)(v.size() - 1)) : 0;
    return s;
}

// ---- Cases ----

const char* Label() {
    return options.label.c_str();
}

int CaseRss(const char* name) {
    const long rss = StatusKb(session.app, "VmRSS");
    const long hwm = StatusKb(session.app, "VmHWM");
    if (rss < 0) {
        std::fprintf(stderr, "driver: %s: cannot read the program's memory\n", name);
        return -1;
    }
    std::printf("result %s %s rss_mb=%.1f hwm_mb=%.1f\n", Label(), name, rss / 1024.0,
                hwm / 1024.0);
    return 0;
}

int CaseIdle(const char* name, int seconds) {
    const CpuSample before = ReadCpu();
    const int64_t t0 = NowNs();
    SleepMs((int64_t)seconds * 1000);
    const CpuSample d = Minus(ReadCpu(), before);
    const double wall = (double)(NowNs() - t0) / 1e9;
    if (before.app < 0) return -1;
    std::printf("result %s %s seconds=%.1f app_ms_per_s=%.2f app_ui_ms_per_s=%.2f "
                "x_ms_per_s=%.2f app_stat_ms_per_s=%.2f x_stat_ms_per_s=%.2f\n",
                Label(), name, wall, d.app / wall, d.appUi / wall, d.xserver / wall,
                d.appStat / wall, d.xStat / wall);
    return 0;
}

// One press and release at cell A; 0 when the program's note arrived within timeoutMs.
int ProbeNote(int timeoutMs) {
    Move(session.cellA);
    SleepMs(30);
    const size_t from = ReceiverCount(RECEIVER_SORVANE);
    Button(true);
    const int r = WaitArrival(RECEIVER_SORVANE, from, timeoutMs);
    SleepMs(30);
    Button(false);
    SleepMs(100);
    return r;
}

int CasePlay() {
    Window menu = WaitWindow("メインメニュー", true, 30000);
    if (menu == None) {
        std::fprintf(stderr, "driver: the start menu did not open\n");
        return -1;
    }
    XSetInputFocus(session.display, menu, RevertToParent, CurrentTime);
    XSync(session.display, False);
    SleepMs(300);
    Key(XK_Return); // "演奏開始", the first default button
    if (WaitWindow("メインメニュー", false, 15000) == None) {
        std::fprintf(stderr, "driver: the start menu did not close after Return\n");
        return -1;
    }
    // The first note says play mode is up; a loaded machine may need a few tries.
    for (int i = 0; i < 10; ++i) {
        if (ProbeNote(1000) == 0) {
            SleepMs(500);
            return 0;
        }
        if (!AppRunning()) break;
    }
    std::fprintf(stderr, "driver: no note reached the receiver in play mode\n");
    return -1;
}

// Presses 100 ms apart, alternating cells A and B. afterRelease: the button is held from one
// press to the next and each press comes 2 ms after the release of the one before (with the
// pointer's move to the other cell 1 ms after the release); otherwise each press is released
// 50 ms after it and the pointer moves 25 ms later. Each press is timed at both receivers.
int CaseLatency(const char* name, int count, bool afterRelease) {
    const int64_t period = 100 * kMs;
    std::vector<int64_t> sent((size_t)count);
    std::vector<int32_t> expected((size_t)count);
    const size_t fromS = ReceiverCount(RECEIVER_SORVANE);
    const size_t fromF = ReceiverCount(RECEIVER_FLOOR);
    int64_t start = NowNs() + 100 * kMs;
    if (afterRelease) {
        Move(session.cellB); // held at B before the first measured press, which is at A
        SleepMs(30);
        Button(true);
        start = NowNs() + period;
    } else {
        Move(session.cellA);
    }
    for (int i = 0; i < count; ++i) {
        const bool atA = i % 2 == 0;
        const Point p = atA ? session.cellA : session.cellB;
        expected[(size_t)i] = atA ? session.noteA : session.noteB;
        const int64_t t0 = start + i * period;
        if (afterRelease) {
            SleepUntil(t0);
            Button(false);
            SleepUntil(t0 + 1 * kMs);
            Move(p);
            SleepUntil(t0 + 2 * kMs);
            sent[(size_t)i] = NowNs();
            Button(true);
        } else {
            SleepUntil(t0);
            sent[(size_t)i] = NowNs();
            Button(true);
            SleepUntil(t0 + 50 * kMs);
            Button(false);
            SleepUntil(t0 + 75 * kMs);
            Move(atA ? session.cellB : session.cellA);
        }
    }
    SleepUntil(start + count * period);
    if (afterRelease) Button(false);
    SleepMs(300);

    // Each press's first arrival after it: the program's of the note of its cell, the floor's
    // of any note (it alternates notes of its own).
    std::vector<double> app, floor, diff;
    // Press to the frame the receiver's device plays it at (its cycle's time plus its offset).
    std::vector<double> appFrame, floorFrame;
    // Presses delivered by a cycle that ran more than 1 ms behind the server's clock: the frame
    // clock and the system clock part there, and press to frame reads short or long.
    int lateApp = 0, lateFloor = 0;
    std::vector<double> appOnTime, floorOnTime; // press to frame of the others
    size_t atS = fromS, atF = fromF;
    int missingApp = 0, missingFloor = 0;
    for (int i = 0; i < count; ++i) {
        NoteArrival a{}, f{};
        const long ia =
            FindArrival(RECEIVER_SORVANE, atS, sent[(size_t)i], expected[(size_t)i], &a);
        const long iff = FindArrival(RECEIVER_FLOOR, atF, sent[(size_t)i], -1, &f);
        // An arrival later than the next press belongs to no press of its own: it is lost.
        const int64_t next = i + 1 < count ? sent[(size_t)i + 1] : INT64_MAX;
        const bool okA = ia >= 0 && a.at < next;
        const bool okF = iff >= 0 && f.at < next;
        if (okA) {
            atS = (size_t)ia + 1;
            app.push_back((double)(a.at - sent[(size_t)i]) / 1e6);
            appFrame.push_back((double)(a.frameAt - sent[(size_t)i]) / 1e6);
            lateApp += a.at - a.cycleAt > kMs ? 1 : 0;
            if (a.at - a.cycleAt <= kMs) appOnTime.push_back(appFrame.back());
        } else {
            ++missingApp;
        }
        if (okF) {
            atF = (size_t)iff + 1;
            floor.push_back((double)(f.at - sent[(size_t)i]) / 1e6);
            floorFrame.push_back((double)(f.frameAt - sent[(size_t)i]) / 1e6);
            lateFloor += f.at - f.cycleAt > kMs ? 1 : 0;
            if (f.at - f.cycleAt <= kMs) floorOnTime.push_back(floorFrame.back());
        } else {
            ++missingFloor;
        }
        if (okA && okF) diff.push_back((double)(a.at - f.at) / 1e6);
        if (std::getenv("XPATH_TRACE"))
            std::fprintf(
                stderr,
                "trace %s %s press %d: app %s%.3f ms (note %d, frame %.3f ms) floor "
                "%s%.3f ms (frame %.3f ms)\n",
                Label(), name, i, okA ? "" : "missing ",
                ia >= 0 ? (double)(a.at - sent[(size_t)i]) / 1e6 : 0.0, ia >= 0 ? a.note : -1,
                ia >= 0 ? (double)(a.frameAt - sent[(size_t)i]) / 1e6 : 0.0, okF ? "" : "missing ",
                iff >= 0 ? (double)(f.at - sent[(size_t)i]) / 1e6 : 0.0,
                iff >= 0 ? (double)(f.frameAt - sent[(size_t)i]) / 1e6 : 0.0);
    }
    const Stats sa = Summarise(app), sf = Summarise(floor), sd = Summarise(diff);
    const Stats fa = Summarise(appFrame), ff = Summarise(floorFrame);
    const Stats ta = Summarise(appOnTime), tf = Summarise(floorOnTime);
    std::printf("result %s %s n=%zu app_mean=%.3f app_p99=%.3f floor_mean=%.3f floor_p99=%.3f "
                "diff_mean=%.3f diff_p50=%.3f diff_p99=%.3f diff_max=%.3f missing_app=%d "
                "missing_floor=%d\n",
                Label(), name, sd.n, sa.mean, sa.p99, sf.mean, sf.p99, sd.mean, sd.p50, sd.p99,
                sd.max, missingApp, missingFloor);
    std::printf("result %s %s-frame n_app=%zu app_mean=%.3f app_sd=%.3f app_p99=%.3f app_min=%.3f "
                "app_max=%.3f app_late=%d app_ontime_mean=%.3f app_ontime_sd=%.3f "
                "app_ontime_p99=%.3f n_floor=%zu floor_mean=%.3f floor_sd=%.3f floor_p99=%.3f "
                "floor_min=%.3f floor_max=%.3f floor_late=%d floor_ontime_mean=%.3f "
                "floor_ontime_sd=%.3f floor_ontime_p99=%.3f\n",
                Label(), name, fa.n, fa.mean, fa.sd, fa.p99, fa.min, fa.max, lateApp, ta.mean,
                ta.sd, ta.p99, ff.n, ff.mean, ff.sd, ff.p99, ff.min, ff.max, lateFloor, tf.mean,
                tf.sd, tf.p99);
    if (!session.floorConnected)
        std::fprintf(stderr, "driver: %s: the floor forwarder is not connected\n", name);
    return sd.n > 0 ? 0 : -1;
}

// The program's CPU while nothing happens, per nanosecond, measured over ms milliseconds.
CpuSample IdleRate(int ms) {
    const CpuSample before = ReadCpu();
    const int64_t t0 = NowNs();
    SleepMs(ms);
    const CpuSample d = Minus(ReadCpu(), before);
    return Scaled(d, 1.0 / (double)(NowNs() - t0));
}

// Per event: all of the program's threads, less what they spend idle over the same time; its
// user-interface thread, likewise; the X server, raw and likewise; and utime + stime of both.
void PrintCpu(const char* name, int count, const CpuSample& total, double windowNs,
              const CpuSample& rate) {
    const CpuSample per = Scaled(total, 1.0 / count);
    const CpuSample net = Scaled(Minus(total, Scaled(rate, windowNs)), 1.0 / count);
    std::printf("result %s %s n=%d app_ms=%.3f app_net_ms=%.3f app_ui_net_ms=%.3f x_ms=%.3f "
                "x_net_ms=%.3f app_stat_ms=%.3f x_stat_ms=%.3f\n",
                Label(), name, count, per.app, net.app, net.appUi, per.xserver, net.xserver,
                per.appStat, per.xStat);
}

// A burst of count moves alternating between p and q, intervalMs apart, with the button held
// from a press at q before the burst (held) or without a button; CPU per move.
int CaseMoves(const char* name, int count, Point p, Point q, bool held, int intervalMs) {
    const CpuSample rate = IdleRate(2000);
    Move(q);
    SleepMs(30);
    if (held) {
        Button(true);
        SleepMs(200); // the press's own work is not counted
    }
    const CpuSample before = ReadCpu();
    const int64_t t0 = NowNs();
    for (int i = 0; i < count; ++i) {
        SleepUntil(t0 + (int64_t)i * intervalMs * kMs);
        Move(i % 2 == 0 ? p : q);
    }
    SleepUntil(t0 + (int64_t)count * intervalMs * kMs);
    const CpuSample total = Minus(ReadCpu(), before);
    const double window = (double)(NowNs() - t0);
    if (held) Button(false);
    SleepMs(200);
    if (before.app < 0) return -1;
    PrintCpu(name, count, total, window, rate);
    return 0;
}

// count presses and releases alternating between the cells; CPU counted from just before each
// release to 50 ms after it.
int CaseRelease(const char* name, int count) {
    const CpuSample rate = IdleRate(2000);
    CpuSample total;
    double window = 0;
    for (int i = 0; i < count; ++i) {
        Move(i % 2 == 0 ? session.cellA : session.cellB);
        SleepMs(10);
        Button(true);
        SleepMs(50);
        const CpuSample before = ReadCpu();
        const int64_t t0 = NowNs();
        Button(false);
        SleepMs(50);
        const CpuSample d = Minus(ReadCpu(), before);
        window += (double)(NowNs() - t0);
        total = Plus(total, d);
    }
    PrintCpu(name, count, total, window, rate);
    return 0;
}

// Held moves 1 ms apart sweeping back and forth along the row of cells A and B, a new cell
// every movesPerCell moves, until cells cells were crossed; how many of them played their note.
int CaseStroke(const char* name, int cells, int movesPerCell) {
    CellsRect r;
    if (CellsKeyboardRect(session.keyboard, &r) != 0) return -1;
    const int32_t y = session.cellA.y;
    const std::vector<int32_t> centres = CellCentres(r, y);
    if (centres.size() < 2) return -1;
    // The path: from centre to centre, movesPerCell moves each, reversing at the ends.
    std::vector<Point> path;
    long at = 0, step = 1;
    for (int c = 0; c < cells; ++c) {
        if (at + step < 0 || at + step >= (long)centres.size()) step = -step;
        const int32_t x0 = centres[(size_t)at], x1 = centres[(size_t)(at + step)];
        for (int k = 1; k <= movesPerCell; ++k)
            path.push_back(Point{x0 + (x1 - x0) * k / movesPerCell, y});
        at += step;
    }
    // The notes the path plays: the start cell's, then one at every change of note.
    std::vector<int32_t> expected{CellsNoteAt(centres[0], y)};
    for (const Point& p : path) {
        const int32_t n = CellsNoteAt(p.x, p.y);
        if (n >= 0 && n != expected.back()) expected.push_back(n);
    }
    Move(Point{centres[0], y});
    SleepMs(50);
    const size_t from = ReceiverCount(RECEIVER_SORVANE);
    const int64_t pressedAt = NowNs();
    Button(true);
    SleepMs(100);
    const int64_t t0 = NowNs();
    for (size_t i = 0; i < path.size(); ++i) {
        SleepUntil(t0 + (int64_t)i * kMs);
        Move(path[i]);
    }
    const int64_t sentMs = (NowNs() - t0) / kMs;
    SleepMs(50);
    Button(false);
    SleepMs(1000);
    // The expected notes that arrived, in order: the longest common subsequence of the notes
    // the path plays and the notes received.
    std::vector<int32_t> got;
    const size_t count = ReceiverCount(RECEIVER_SORVANE);
    for (size_t i = from; i < count; ++i) {
        NoteArrival a;
        if (ReceiverGet(RECEIVER_SORVANE, i, &a) == 0 && a.at >= pressedAt) got.push_back(a.note);
    }
    std::vector<size_t> row(got.size() + 1, 0), previous(got.size() + 1, 0);
    for (size_t i = 1; i <= expected.size(); ++i) {
        std::swap(row, previous);
        for (size_t j = 1; j <= got.size(); ++j)
            row[j] = expected[i - 1] == got[j - 1] ? previous[j - 1] + 1
                                                   : std::max(previous[j], row[j - 1]);
    }
    const size_t matched = row[got.size()];
    const size_t received = got.size();
    // The start cell's note is the press's, not the stroke's.
    const size_t crossed = expected.size() - 1;
    const size_t played = matched > 0 ? matched - 1 : 0;
    std::printf("result %s %s moves=%zu moves_per_cell=%d sent_ms=%lld crossed=%zu played=%zu "
                "notes_received=%zu\n",
                Label(), name, path.size(), movesPerCell, (long long)sentMs, crossed, played,
                received > 0 ? received - 1 : 0);
    return 0;
}

// "name=value" gives value, "name" the default.
int CaseArgument(const std::string& c, int fallback) {
    const size_t eq = c.find('=');
    if (eq == std::string::npos) return fallback;
    const int v = std::atoi(c.c_str() + eq + 1);
    return v > 0 ? v : fallback;
}

int RunCase(const std::string& c) {
    const std::string name = c.substr(0, c.find('='));
    std::fprintf(stderr, "driver: %s: %s\n", Label(), c.c_str());
    if (name == "rss-menu") {
        if (WaitWindow("メインメニュー", true, 30000) == None) return -1;
        SleepMs(1500);
        return CaseRss("rss-menu");
    }
    if (name == "idle-menu") {
        if (WaitWindow("メインメニュー", true, 30000) == None) return -1;
        return CaseIdle("idle-menu", CaseArgument(c, 30));
    }
    if (name == "play") return CasePlay();
    if (name == "rss-play") return CaseRss("rss-play");
    if (name == "idle-play") return CaseIdle("idle-play", CaseArgument(c, 30));
    if (name == "latency-gap") return CaseLatency("latency-gap", CaseArgument(c, 100), false);
    if (name == "latency-release")
        return CaseLatency("latency-release", CaseArgument(c, 100), true);
    if (name == "cpu-cell")
        return CaseMoves("cpu-cell", CaseArgument(c, 80), session.cellB, session.cellA, true, 40);
    if (name == "cpu-release") return CaseRelease("cpu-release", CaseArgument(c, 60));
    if (name == "cpu-hover")
        return CaseMoves("cpu-hover", CaseArgument(c, 200), session.cellB, session.cellA, false,
                         10);
    if (name == "cpu-background") {
        if (!session.haveBackground) {
            std::fprintf(stderr, "driver: sample %u has no background between keyboards\n",
                         options.inst);
            return -1;
        }
        return CaseMoves("cpu-background", CaseArgument(c, 80), session.backB, session.backA, true,
                         40);
    }
    if (name == "stroke") {
        const size_t colon = c.find(':');
        const int moves = colon == std::string::npos ? 5 : std::atoi(c.c_str() + colon + 1);
        return CaseStroke("stroke", CaseArgument(c, 600), moves >= 1 && moves <= 100 ? moves : 5);
    }
    std::fprintf(stderr, "driver: unknown case %s\n", c.c_str());
    return -1;
}

int ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--program" && hasValue)
            options.program = argv[++i];
        else if (a == "--inst" && hasValue)
            options.inst = (uint32_t)std::atoi(argv[++i]);
        else if (a == "--label" && hasValue)
            options.label = argv[++i];
        else if (a == "--xserver-pid" && hasValue)
            options.xserver = (pid_t)std::atoi(argv[++i]);
        else if (a == "--floor" && hasValue)
            options.floorPort = argv[++i];
        else if (a == "--app-arg" && hasValue)
            options.appArgs.push_back(argv[++i]);
        else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "driver: unknown option %s\n", a.c_str());
            return -1;
        } else
            options.cases.push_back(a);
    }
    if (options.program.empty() || options.inst < 2 || options.inst > 10) {
        std::fprintf(stderr, "usage: xpath_driver --program PATH --inst 2..10 --label TEXT "
                             "[--xserver-pid PID] [--floor PORT] [--app-arg ARG]... CASE...\n");
        return -1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (ParseOptions(argc, argv) != 0) return 2;
    session.display = XOpenDisplay(nullptr);
    if (!session.display) {
        std::fprintf(stderr, "driver: cannot open the X display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(session.display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "driver: the X server has no XTest extension\n");
        return 1;
    }
    session.width = DisplayWidth(session.display, DefaultScreen(session.display));
    session.height = DisplayHeight(session.display, DefaultScreen(session.display));
    if (ChoosePoints() != 0) return 1;
    const std::string client = "xpath-recv";
    if (ReceiverOpen(client.c_str()) != 0) return 1;
    session.floorConnected = ReceiverConnect(options.floorPort.c_str(), RECEIVER_FLOOR) == 0;
    std::printf("result %s setup width=%d height=%d inst=%u jack_period=%u jack_rate=%u "
                "floor=%d note_a=%d note_b=%d\n",
                Label(), session.width, session.height, options.inst, ReceiverPeriodFrames(),
                ReceiverSampleRate(), session.floorConnected ? 1 : 0, session.noteA, session.noteB);
    std::fflush(stdout);
    // The pointer starts away from the cells, over nothing the program reacts to.
    Move(Point{0, 0});
    if (StartProgram() != 0) {
        ReceiverClose();
        return 1;
    }
    int failures = 0;
    for (const std::string& c : options.cases) {
        if (!AppRunning()) {
            std::fprintf(stderr, "driver: the program ended before %s\n", c.c_str());
            ++failures;
            break;
        }
        if (RunCase(c) != 0) {
            std::fprintf(stderr, "driver: %s: %s failed\n", Label(), c.c_str());
            ++failures;
            // Nothing after a failed start of play mode can be measured.
            if (c == "play") break;
        }
        std::fflush(stdout);
    }
    if (ReceiverTrouble()) {
        std::fprintf(stderr, "driver: the receiver overflowed or lost its server\n");
        ++failures;
    }
    StopProgram();
    ReceiverClose();
    XCloseDisplay(session.display);
    return failures == 0 ? 0 : 1;
}
