// The language of the interface. The program's texts are written in Japanese, which is also the
// key under which each text's translation is found; the layer that shows a text looks it up in
// the chosen language, and code that builds a text from pieces (a number in a message) asks for
// the translated pattern first.
#pragma once
#include <cstdint>

enum UiLanguage : int32_t {
    UI_LANGUAGE_NONE = 0, // nothing chosen: Japanese
    UI_LANGUAGE_JA = 1,
    UI_LANGUAGE_EN = 2,
};

// The text in the current language: the source itself when the language is Japanese or the
// text has no translation. The result stays valid until the program ends. Null gives "".
const char* TextTranslate(const char* source);

// Chooses the language of every text shown from now on (UI_LANGUAGE_NONE is Japanese). 0, or
// -1 for an unknown language or when the translation cannot be loaded (the texts stay Japanese).
int TextSetLanguage(int32_t language);
// The language last chosen successfully, UI_LANGUAGE_JA before any choice.
int32_t TextLanguage();

// What the user interface layer does for the two calls above; without one (the headless
// tests) the source text is shown and every known language is taken.
struct TextBackend {
    const char* (*translate)(const char* source);
    int (*setLanguage)(int32_t language);
};
void TextSetBackend(const TextBackend* backend);
