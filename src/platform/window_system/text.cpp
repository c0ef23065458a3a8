// The interface language: the layer's translation when one is installed, the Japanese source
// otherwise.
#include "platform/text.h"

namespace {
// Passes interface text through an optional backend and remembers the chosen language. Only the
// backend's pointer is kept, so the table must outlive its installation.
const TextBackend* backend = nullptr;
int32_t language = UI_LANGUAGE_JA;
} // namespace

const char* TextTranslate(const char* source) {
    if (source == nullptr) return "";
    if (backend == nullptr || backend->translate == nullptr) return source;
    const char* shown = backend->translate(source);
    // A null translation falls back to the source text.
    return shown != nullptr ? shown : source;
}

int TextSetLanguage(int32_t chosen) {
    if (chosen == UI_LANGUAGE_NONE) chosen = UI_LANGUAGE_JA;
    if (chosen != UI_LANGUAGE_JA && chosen != UI_LANGUAGE_EN) return -1;
    // The backend is asked first, so its refusal leaves the current language unchanged.
    if (backend != nullptr && backend->setLanguage != nullptr && backend->setLanguage(chosen) != 0)
        return -1;
    language = chosen;
    return 0;
}

int32_t TextLanguage() {
    return language;
}

void TextSetBackend(const TextBackend* chosen) {
    backend = chosen;
    if (chosen == nullptr) language = UI_LANGUAGE_JA;
}
