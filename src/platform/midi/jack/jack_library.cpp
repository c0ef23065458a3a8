// libjack, loaded at run time (see jack_library.h).
#include "platform/midi/jack/jack_library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/midi/jack/jack_client.h"
#include "platform/midi/library_message.h"

#if defined(__SANITIZE_ADDRESS__)
#define SORVANE_JACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORVANE_JACK_ASAN 1
#endif
#endif

namespace {

void JackMessage(const char* text) {
    MidiLibraryMessage("jack", text);
    // libjack's only word that it has just deleted every client of the process, because it
    // found a server gone while opening a new client; the clients' shutdown callbacks may not
    // have run.
    if (text && std::strstr(text, "clients are still allocated")) JackClientsDeleted();
}

void* LoadLibrary(const char* file, int ownSymbols) {
    if (!ownSymbols) {
        void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
        return handle ? handle : dlopen(file, RTLD_NOW);
    }
#ifdef SORVANE_JACK_ASAN
    // The address sanitizer refuses RTLD_DEEPBIND, and without it the second libjack's calls
    // of its own functions would reach the first one's.
    MidiLibraryMessage("jack", "PipeWire's JACK library is left out under the address sanitizer");
    return nullptr;
#else
    // PipeWire's libjack calls its own exported functions, which would otherwise bind to the
    // system's libjack, loaded before it for RtMidi and FluidSynth. "$LIB" in file is the
    // dynamic loader's own library folder, as in pw-jack.
    return dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
#endif
}

void* FindFunction(void* library, const char* name) {
    return dlsym(library, name);
}

int LibraryFolder(void* library, char* buf, size_t size) {
    char origin[PATH_MAX] = "";
    if (dlinfo(library, RTLD_DI_ORIGIN, origin) != 0 || std::strlen(origin) + 1 > size) {
        if (size) buf[0] = '\0';
        return -1;
    }
    std::memcpy(buf, origin, std::strlen(origin) + 1);
    return 0;
}

const JackLoader kSystemLoader = {LoadLibrary, FindFunction, LibraryFolder, "/dev/shm"};

// PipeWire's JACK library below a library folder, where pipewire-jack installs it.
constexpr const char* kPipeWireJackFolder = "pipewire-0.3/jack";

// One libjack of the process: its handle and its functions.
struct Loaded {
    void* handle = nullptr;
    JackLibrary functions;
    bool berkeleyDb = false; // jackd2's: keeps its metadata in Berkeley DB
};

struct State {
    std::mutex mutex; // guards loading and the choice of library
    std::atomic<bool> ready{false};
    JackLoader loader = kSystemLoader;
    JackLibrary lib; // what Jack() returns
    Loaded system;
    Loaded pipewire;
    bool pipewireTried = false; // its folders were looked in once
    bool shmTraced = false;
    std::atomic<bool> switched{false}; // PipeWire's library serves Jack()
    bool systemUsed = false;           // the system's libjack opened a client once
    int systemOpening = 0;             // opens of the system's libjack under way
};

State& S() {
    static State* state = new State; // never destroyed: libjack's threads report until the end
    return *state;
}

template <typename Function>
void Bind(const JackLoader& loader, void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(loader.find(library, name));
}

// Binds the functions of the library at handle, and routes what it prints by itself to the
// trace before anything else of it runs.
Loaded Bound(const JackLoader& loader, void* handle) {
    Loaded loaded;
    loaded.handle = handle;
    if (!handle) return loaded;
    JackLibrary& lib = loaded.functions;
    void (*setError)(void (*)(const char*)) = nullptr;
    void (*setInfo)(void (*)(const char*)) = nullptr;
    Bind(loader, handle, "jack_set_error_function", &setError);
    Bind(loader, handle, "jack_set_info_function", &setInfo);
    if (setError) setError(JackMessage);
    if (setInfo) setInfo(JackMessage);
    Bind(loader, handle, "jack_client_open", &lib.open);
    Bind(loader, handle, "jack_client_close", &lib.close);
    Bind(loader, handle, "jack_activate", &lib.activate);
    Bind(loader, handle, "jack_on_shutdown", &lib.onShutdown);
    Bind(loader, handle, "jack_set_process_callback", &lib.setProcess);
    Bind(loader, handle, "jack_get_ports", &lib.getPorts);
    Bind(loader, handle, "jack_port_register", &lib.registerPort);
    Bind(loader, handle, "jack_port_unregister", &lib.unregisterPort);
    Bind(loader, handle, "jack_port_name", &lib.portName);
    Bind(loader, handle, "jack_port_get_buffer", &lib.portBuffer);
    Bind(loader, handle, "jack_connect", &lib.connect);
    Bind(loader, handle, "jack_port_connected_to", &lib.connectedTo);
    Bind(loader, handle, "jack_port_by_name", &lib.portByName);
    Bind(loader, handle, "jack_get_buffer_size", &lib.bufferSize);
    Bind(loader, handle, "jack_get_sample_rate", &lib.sampleRate);
    Bind(loader, handle, "jack_frame_time", &lib.frameTime);
    Bind(loader, handle, "jack_last_frame_time", &lib.lastFrameTime);
    Bind(loader, handle, "jack_get_client_name", &lib.clientName);
    Bind(loader, handle, "jack_deactivate", &lib.deactivate);
    Bind(loader, handle, "jack_midi_clear_buffer", &lib.midiClear);
    Bind(loader, handle, "jack_midi_event_reserve", &lib.midiReserve);
    Bind(loader, handle, "jack_free", &lib.free);
    if (!lib.free) lib.free = std::free; // libjack before jack_free allocated with malloc
    lib.ok = lib.open && lib.close && lib.activate && lib.onShutdown && lib.setProcess &&
             lib.getPorts && lib.registerPort && lib.unregisterPort && lib.portName &&
             lib.portBuffer && lib.connect && lib.connectedTo && lib.portByName && lib.midiClear &&
             lib.midiReserve;
    // Found through the library's own dependencies: jackd2's libjack links Berkeley DB.
    loaded.berkeleyDb = loader.find(handle, "db_env_create") != nullptr;
    return loaded;
}

jack_client_t* CallOpen(JackLibrary::OpenFunction open, const char* name, jack_options_t options,
                        jack_status_t* status, const char* server) {
    if (options & JackServerName) return open(name, options, status, server);
    return open(name, options, status);
}

// True when jackd2's libjack can keep its metadata where it looks for it: the folder
// jack_db-<uid> in its shared-memory folder is ours to write, or can be made there. Without it
// no jackd2 server can be reached either (its sockets and shared memory live in the same
// folder), while every client opened has Berkeley DB print two lines on standard error that
// libjack's error function never sees (a container or a fresh root without /dev/shm).
bool MetadataUsable(State& s) {
    const char* shm = s.loader.shmFolder ? s.loader.shmFolder : "/dev/shm";
    char folder[PATH_MAX];
    std::snprintf(folder, sizeof folder, "%s/jack_db-%u", shm, static_cast<unsigned>(getuid()));
    struct stat st;
    const bool usable = stat(folder, &st) == 0
                            ? S_ISDIR(st.st_mode) && access(folder, W_OK | X_OK) == 0
                            : access(shm, W_OK | X_OK) == 0;
    if (!usable && !s.shmTraced) {
        s.shmTraced = true;
        char line[PATH_MAX + 96];
        std::snprintf(line, sizeof line,
                      "%s cannot be written: no server of the system's libjack can be reached",
                      folder);
        MidiLibraryMessage("jack", line);
    }
    return usable;
}

void LoadSystem(State& s) {
    s.system = Bound(s.loader, s.loader.load("libjack.so.0", 0));
    s.pipewire = Loaded();
    s.pipewireTried = false;
    s.shmTraced = false;
    s.switched = false;
    s.systemUsed = false;
    s.systemOpening = 0;
    s.lib = s.system.functions;
}

// Looks for PipeWire's JACK library once, where pw-jack points the dynamic loader: below the
// loader's own library folder ("/usr/$LIB": lib/x86_64-linux-gnu on Debian, lib64 elsewhere),
// then below the folder the system's libjack came from (another prefix). A library that is the
// system's own (PipeWire's installed as the system's libjack) is no other one to try.
bool LoadPipeWire(State& s) {
    if (s.pipewireTried) return s.pipewire.functions.ok;
    s.pipewireTried = true;
    char systemFolder[PATH_MAX] = "";
    if (s.loader.folder(s.system.handle, systemFolder, sizeof systemFolder) != 0)
        systemFolder[0] = '\0';
    char files[2][PATH_MAX + 32];
    std::snprintf(files[0], sizeof files[0], "/usr/$LIB/%s/libjack.so.0", kPipeWireJackFolder);
    const int length = std::snprintf(files[1], sizeof files[1], "%s/%s/libjack.so.0", systemFolder,
                                     kPipeWireJackFolder);
    const int count = systemFolder[0] && length > 0 && length < PATH_MAX ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        void* handle = s.loader.load(files[i], 1);
        if (!handle || handle == s.system.handle) continue;
        Loaded loaded = Bound(s.loader, handle);
        if (!loaded.functions.ok) continue;
        s.pipewire = loaded;
        char folder[PATH_MAX] = "";
        s.loader.folder(handle, folder, sizeof folder);
        char line[PATH_MAX + 96];
        std::snprintf(line, sizeof line, "PipeWire's JACK library is in %s", folder);
        MidiLibraryMessage("jack", line);
        return true;
    }
    MidiLibraryMessage("jack", "PipeWire's JACK library (package pipewire-jack) is not there");
    return false;
}

// Every function of from but open and ok goes into to; those two keep their values (other
// threads read them meanwhile). A whole copy, so that no function added later stays behind.
void TakeFunctions(JackLibrary& to, const JackLibrary& from) {
    JackLibrary next = from;
    next.open = to.open;
    next.ok = to.ok;
    to = next;
}

// The system's libjack found no server: PipeWire's JACK library is asked, unless a client of
// the system's is open or being opened (its functions must stay the ones Jack() gives).
jack_client_t* OpenPipeWire(State& s, const char* name, jack_options_t options,
                            jack_status_t* status, const char* server) {
    std::unique_lock<std::mutex> hold(s.mutex);
    if (!s.switched) {
        if (s.systemUsed || s.systemOpening > 0 || !LoadPipeWire(s)) return nullptr;
    }
    const JackLibrary::OpenFunction open = s.pipewire.functions.open;
    hold.unlock();
    jack_status_t answer{};
    jack_client_t* client = CallOpen(open, name, options, &answer, server);
    hold.lock();
    *status = answer;
    if (!client || s.switched) return client;
    if (s.systemUsed || s.systemOpening > 0) { // the system's libjack answered meanwhile
        s.pipewire.functions.close(client);
        *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
        return nullptr;
    }
    // No client of the system's library exists, so nothing calls its functions any more: they
    // give way to PipeWire's for the rest of the process; open stays this wrapper.
    TakeFunctions(s.lib, s.pipewire.functions);
    s.switched = true;
    MidiLibraryMessage("jack", "the system's libjack finds no server: PipeWire's is used");
    return client;
}

jack_client_t* OpenClient(const char* name, jack_options_t options, jack_status_t* status, ...) {
    const char* server = nullptr;
    if (options & JackServerName) {
        va_list args;
        va_start(args, status);
        server = va_arg(args, const char*);
        va_end(args);
    }
    jack_status_t ignored{};
    if (!status) status = &ignored;
    State& s = S();
    if (s.switched.load(std::memory_order_acquire))
        return CallOpen(s.pipewire.functions.open, name, options, status, server);
    *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
    bool asked;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        asked = !s.system.berkeleyDb || MetadataUsable(s);
        if (asked) ++s.systemOpening;
    }
    if (asked) {
        jack_client_t* client = CallOpen(s.system.functions.open, name, options, status, server);
        std::unique_lock<std::mutex> hold(s.mutex);
        --s.systemOpening;
        if (client && !s.switched) {
            s.systemUsed = true;
            return client;
        }
        if (client) { // PipeWire's library took over meanwhile
            hold.unlock();
            s.system.functions.close(client);
            return CallOpen(s.pipewire.functions.open, name, options, status, server);
        }
    }
    if (!(*status & JackServerFailed)) return nullptr; // a server answered, and refused
    return OpenPipeWire(s, name, options, status, server);
}

void Load(State& s) {
    LoadSystem(s);
    if (s.lib.ok) s.lib.open = OpenClient;
}

} // namespace

const JackLibrary& Jack() {
    State& s = S();
    if (!s.ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(s.mutex);
        if (!s.ready.load(std::memory_order_relaxed)) {
            Load(s);
            s.ready.store(true, std::memory_order_release);
        }
    }
    return s.lib;
}

void JackQuietLibrary() {
    Jack(); // loading libjack sets its error and info functions
}

int JackUsesPipeWire() {
    return S().switched.load(std::memory_order_acquire) ? 1 : 0;
}

int JackSystemLibraryUsable() {
    Jack();
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    return !s.system.berkeleyDb || MetadataUsable(s) ? 1 : 0;
}

void JackReloadForTest(const JackLoader* loader) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.loader = loader ? *loader : kSystemLoader;
    Load(s);
    s.ready.store(true, std::memory_order_release);
}
