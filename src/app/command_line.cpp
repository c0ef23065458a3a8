// The options the program reads by itself (module "main").
#include "app/command_line.h"

#include <cstring>

#include "platform/midi.h"
#include "system/system_state.h"

namespace {

// The argument without its one or two leading dashes (one-dash words are long options, as for the
// toolkit's parser), or null for an argument that is no option.
const char* OptionName(const char* argument) {
    if (argument == nullptr) return nullptr;
    if (std::strncmp(argument, "--", 2) == 0) return argument + 2;
    if (argument[0] == '-') return argument + 1;
    return nullptr;
}

} // namespace

int CommandLineMpe(const char* argument, int32_t* members) {
    const char* name = OptionName(argument);
    if (name == nullptr) return MPE_OPTION_NONE;
    if (std::strcmp(name, "mpe") == 0) {
        if (members != nullptr) *members = MPE_MEMBERS_KEPT;
        return MPE_OPTION_SET;
    }
    if (std::strncmp(name, "mpe=", 4) != 0) return MPE_OPTION_NONE;
    const char* digits = name + 4;
    size_t length = std::strlen(digits);
    if (length == 0 || length > 3 || std::strspn(digits, "0123456789") != length)
        return MPE_OPTION_BAD;
    int32_t count = 0;
    for (const char* d = digits; *d != '\0'; d++)
        count = count * 10 + (*d - '0');
    if (count < MPE_MEMBERS_MIN || count > MPE_MEMBERS_MAX) return MPE_OPTION_BAD;
    if (members != nullptr) *members = count;
    return MPE_OPTION_SET;
}

int CommandLineTiming(const char* argument, int32_t* timing) {
    const char* name = OptionName(argument);
    if (name == nullptr) return TIMING_OPTION_NONE;
    if (std::strcmp(name, "timing") == 0) return TIMING_OPTION_BAD;
    if (std::strncmp(name, "timing=", 7) != 0) return TIMING_OPTION_NONE;
    const char* word = name + 7;
    int32_t chosen = TIMING_NONE;
    if (std::strcmp(word, "steady") == 0) chosen = MIDIOUT_TIMING_STEADY;
    if (std::strcmp(word, "soonest") == 0) chosen = MIDIOUT_TIMING_SOONEST;
    if (chosen == TIMING_NONE) return TIMING_OPTION_BAD;
    if (timing != nullptr) *timing = chosen;
    return TIMING_OPTION_SET;
}
