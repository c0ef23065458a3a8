// The interface language the user asks for (module "main").
#include "app/language.h"

#include <cstdlib>
#include <cstring>

namespace {
// The name without its "--" or "-", or null for an argument that is no option.
const char* OptionName(const char* argument) {
    if (std::strncmp(argument, "--", 2) == 0) return argument + 2;
    if (argument[0] == '-') return argument + 1;
    return nullptr;
}

// The language of the first length bytes of a name.
int32_t LanguageOfPiece(const char* name, size_t length) {
    // The language code ends the name or stands before the territory, codeset or modifier.
    if (length < 2) return UI_LANGUAGE_NONE;
    if (length > 2 && std::strchr("_.@", name[2]) == nullptr) return UI_LANGUAGE_NONE;
    if (std::strncmp(name, "ja", 2) == 0) return UI_LANGUAGE_JA;
    if (std::strncmp(name, "en", 2) == 0) return UI_LANGUAGE_EN;
    return UI_LANGUAGE_NONE;
}
} // namespace

int CommandLineLanguage(const char* argument, int32_t* language) {
    if (argument == nullptr) return LANGUAGE_OPTION_NONE;
    const char* name = OptionName(argument);
    if (name == nullptr || std::strncmp(name, "lang", 4) != 0) return LANGUAGE_OPTION_NONE;
    if (name[4] != '\0' && name[4] != '=') return LANGUAGE_OPTION_NONE; // --language, ...
    int32_t chosen = UI_LANGUAGE_NONE;
    if (std::strcmp(name, "lang=ja") == 0) chosen = UI_LANGUAGE_JA;
    if (std::strcmp(name, "lang=en") == 0) chosen = UI_LANGUAGE_EN;
    if (chosen == UI_LANGUAGE_NONE) return LANGUAGE_OPTION_BAD;
    if (language != nullptr) *language = chosen;
    return LANGUAGE_OPTION_SET;
}

int32_t LanguageOfName(const char* name) {
    return name == nullptr ? UI_LANGUAGE_NONE : LanguageOfPiece(name, std::strlen(name));
}

int32_t LanguageFromEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                                const char* lang) {
    const char* locale = lcAll && *lcAll ? lcAll : lcMessages && *lcMessages ? lcMessages : lang;
    // gettext leaves LANGUAGE alone under the C locale, where no translation is wanted.
    bool plain = locale == nullptr || *locale == '\0' || std::strcmp(locale, "C") == 0 ||
                 std::strncmp(locale, "C.", 2) == 0 || std::strcmp(locale, "POSIX") == 0;
    for (const char* entry = language; !plain && entry != nullptr && *entry != '\0';) {
        const char* end = std::strchr(entry, ':');
        size_t length = end ? (size_t)(end - entry) : std::strlen(entry);
        int32_t found = LanguageOfPiece(entry, length);
        if (found != UI_LANGUAGE_NONE) return found;
        entry = end ? end + 1 : nullptr;
    }
    return LanguageOfName(locale);
}

int32_t LanguageOfThisProcess() {
    return LanguageFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                   std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}
