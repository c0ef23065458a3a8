// The options the program reads by itself (module "main").
#include "app/command_line.h"

#include <cstring>

#include "system/system_state.h"

int CommandLineMpe(const char* argument, int32_t* members) {
    if (argument == nullptr) return MPE_OPTION_NONE;
    const char* name = argument;
    if (std::strncmp(name, "--", 2) == 0) {
        name += 2;
    } else if (name[0] == '-') {
        name += 1;
    } else {
        return MPE_OPTION_NONE;
    }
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
