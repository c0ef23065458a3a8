// The interface language the user asks for: the --lang option, the settings file's choice and
// the locale of the environment. Japanese unless English is asked for.
#pragma once
#include <cstdint>

#include "platform/text.h"

enum LanguageOptionResult : int {
    LANGUAGE_OPTION_BAD = -1, // a --lang option naming no language the program has
    LANGUAGE_OPTION_NONE = 0, // not a --lang option
    LANGUAGE_OPTION_SET = 1,
};

// Reads one argument. "--lang=ja" and "--lang=en" (or "-lang=...": one-dash words are long
// options, as for the toolkit's parser) set *language to UI_LANGUAGE_JA or UI_LANGUAGE_EN; any
// other "--lang" or "--lang=..." is LANGUAGE_OPTION_BAD and every other argument
// LANGUAGE_OPTION_NONE, *language left alone then.
int CommandLineLanguage(const char* argument, int32_t* language);

// The language a name stands for: "ja", "en", or a locale of either ("en_GB.UTF-8",
// "ja_JP@x"); UI_LANGUAGE_NONE for any other name, "C" and null.
int32_t LanguageOfName(const char* name);

// The language of the environment, as gettext finds a program's messages: the first entry of
// the colon list LANGUAGE that is Japanese or English, else the locale of messages (LC_ALL when
// set, else LC_MESSAGES, else LANG) when it is one of the two; UI_LANGUAGE_NONE otherwise.
// Any argument may be null (unset).
int32_t LanguageFromEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                                const char* lang);
// The same for this process's environment.
int32_t LanguageOfThisProcess();
