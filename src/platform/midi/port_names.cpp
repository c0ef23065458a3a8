// Names of MIDI ports (see port_names.h).
#include "platform/midi/port_names.h"

#include <cctype>

#include "platform/midi/device_name.h"

namespace {

// The client part of a port's full name (before the first ':').
std::string ClientOf(const std::string& id) {
    size_t colon = id.find(':');
    return colon == std::string::npos ? std::string() : id.substr(0, colon);
}

// True for the program's own clients ("Sorvane", and "Sorvane-01" ... where JACK renamed the
// client of a second copy of the program).
bool IsOwnClient(const std::string& client) {
    const size_t n = sizeof kMidiClientName - 1;
    if (client.compare(0, n, kMidiClientName) != 0) return false;
    if (client.size() == n) return true;
    if (client[n] != '-') return false;
    for (size_t i = n + 1; i < client.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(client[i]))) return false;
    return client.size() > n + 1;
}

// Removes groups such as " (1234)", " (1234:0)" and " [14]": process ids and ALSA client
// numbers that other programs put into their names and that change from run to run.
std::string StripNumberGroups(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char open = text[i];
        if (open == '(' || open == '[') {
            char close = open == '(' ? ')' : ']';
            size_t j = i + 1;
            while (j < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ':'))
                ++j;
            if (j > i + 1 && j < text.size() && text[j] == close) {
                while (!out.empty() && out.back() == ' ')
                    out.pop_back();
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

} // namespace

std::string MidiPortDisplayName(int api, const std::string& id) {
    std::string name = id;
    if (api == MIDI_PORT_ALSA) {
        // RtMidi appends " client:port" in numbers.
        size_t space = name.rfind(' ');
        if (space != std::string::npos) {
            std::string tail = name.substr(space + 1);
            size_t colon = tail.find(':');
            bool numbers = colon != std::string::npos && colon > 0 && colon + 1 < tail.size();
            for (size_t i = 0; numbers && i < tail.size(); ++i)
                if (i != colon && !std::isdigit(static_cast<unsigned char>(tail[i])))
                    numbers = false;
            if (numbers) name.erase(space);
        }
    }
    name = StripNumberGroups(name);
    if (api == MIDI_PORT_ALSA) {
        size_t colon = name.find(':');
        if (colon != std::string::npos) {
            std::string client = name.substr(0, colon);
            std::string port = name.substr(colon + 1);
            if (!client.empty() && port.compare(0, client.size(), client) == 0) name = port;
        }
    }
    return name;
}

void MidiPortAdd(int api, const std::string& id, MidiOutListAdd add, void* list) {
    if (id.empty() || IsOwnClient(ClientOf(id))) return;
    const char* system = api == MIDI_PORT_JACK ? MIDI_DEVICE_PREFIX_JACK : MIDI_DEVICE_PREFIX_ALSA;
    add(list, (system + MidiPortDisplayName(api, id)).c_str(), id.c_str());
}
