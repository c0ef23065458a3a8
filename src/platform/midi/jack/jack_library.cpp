// libjack, loaded at run time (see jack_library.h).
#include "platform/midi/jack/jack_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/midi/jack/jack_client.h"
#include "platform/midi/library_message.h"

namespace {

void JackMessage(const char* text) {
    MidiLibraryMessage("jack", text);
    // libjack's only word that it has just deleted every client of the process, because it
    // found a server gone while opening a new client; the clients' shutdown callbacks may not
    // have run.
    if (text && std::strstr(text, "clients are still allocated")) JackClientsDeleted();
}

template <typename Function> void Bind(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
}

} // namespace

const JackLibrary& Jack() {
    static const JackLibrary library = [] {
        JackLibrary lib;
        void* handle = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!handle) handle = dlopen("libjack.so.0", RTLD_NOW);
        if (!handle) return lib;
        Bind(handle, "jack_client_open", &lib.open);
        Bind(handle, "jack_client_close", &lib.close);
        Bind(handle, "jack_activate", &lib.activate);
        Bind(handle, "jack_on_shutdown", &lib.onShutdown);
        Bind(handle, "jack_set_process_callback", &lib.setProcess);
        Bind(handle, "jack_get_ports", &lib.getPorts);
        Bind(handle, "jack_port_register", &lib.registerPort);
        Bind(handle, "jack_port_unregister", &lib.unregisterPort);
        Bind(handle, "jack_port_name", &lib.portName);
        Bind(handle, "jack_port_get_buffer", &lib.portBuffer);
        Bind(handle, "jack_connect", &lib.connect);
        Bind(handle, "jack_port_connected_to", &lib.connectedTo);
        Bind(handle, "jack_port_by_name", &lib.portByName);
        Bind(handle, "jack_get_buffer_size", &lib.bufferSize);
        Bind(handle, "jack_get_sample_rate", &lib.sampleRate);
        Bind(handle, "jack_midi_clear_buffer", &lib.midiClear);
        Bind(handle, "jack_midi_event_reserve", &lib.midiReserve);
        Bind(handle, "jack_free", &lib.free);
        void (*setError)(void (*)(const char*)) = nullptr;
        void (*setInfo)(void (*)(const char*)) = nullptr;
        Bind(handle, "jack_set_error_function", &setError);
        Bind(handle, "jack_set_info_function", &setInfo);
        if (setError) setError(JackMessage);
        if (setInfo) setInfo(JackMessage);
        if (!lib.free) lib.free = std::free; // libjack before jack_free allocated with malloc
        lib.ok = lib.open && lib.close && lib.activate && lib.onShutdown && lib.setProcess &&
                 lib.getPorts && lib.registerPort && lib.unregisterPort && lib.portName &&
                 lib.portBuffer && lib.connect && lib.connectedTo && lib.portByName &&
                 lib.midiClear && lib.midiReserve;
        return lib;
    }();
    return library;
}

void JackQuietLibrary() {
    Jack(); // loading libjack sets its error and info functions
}
