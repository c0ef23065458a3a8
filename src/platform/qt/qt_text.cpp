// Qt side of the interface language: the program's English translation (compiled into the
// program as a resource) or Qt's own Japanese texts on the standard buttons, one of the two
// installed at a time.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <string>
#include <unordered_map>

#include "platform/qt/qt_layer.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace {
// The context every source text of the program is kept under in the translation file.
const char kContext[] = "Sorvane";

QTranslator* english = nullptr;    // the program's texts
QTranslator* qtJapanese = nullptr; // the toolkit's buttons ("OK", "Cancel", file dialogs)
int32_t current = UI_LANGUAGE_JA;
// Each translation asked for, by language and source text: the pointers handed out stay valid
// (a node map never moves its values) and the same text is translated once.
std::unordered_map<std::string, std::string> shownTexts[3];

const char* Translate(const char* source) {
    std::unordered_map<std::string, std::string>& texts = shownTexts[current];
    auto found = texts.find(source);
    if (found != texts.end()) return found->second.c_str();
    QByteArray shown = QCoreApplication::translate(kContext, source).toUtf8();
    return texts.emplace(source, shown.constData()).first->second.c_str();
}

int SetLanguage(int32_t language) {
    if (english == nullptr || qtJapanese == nullptr) return -1;
    if (language == UI_LANGUAGE_EN && english->isEmpty()) return -1;
    QCoreApplication::removeTranslator(english);
    QCoreApplication::removeTranslator(qtJapanese);
    if (language == UI_LANGUAGE_EN)
        QCoreApplication::installTranslator(english);
    else if (!qtJapanese->isEmpty())
        QCoreApplication::installTranslator(qtJapanese);
    current = language;
    return 0;
}

const TextBackend kBackend = {Translate, SetLanguage};
} // namespace

void QtTextStart(QObject* owner) {
    english = new QTranslator(owner);
    // Without it (a broken build) English is refused and the texts stay Japanese.
    if (!english->load(":/i18n/sorvane_en.qm"))
        TraceWrite("Sorvane: the English translation is missing from the program\n");
    // Without Qt's translations (qt6-translations-l10n) the standard buttons speak English.
    qtJapanese = new QTranslator(owner);
    if (!qtJapanese->load(QLocale(QLocale::Japanese), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        TraceWriteVerbose("Sorvane: no Japanese texts for the toolkit's standard buttons\n");
    TextSetBackend(&kBackend);
    TextSetLanguage(UI_LANGUAGE_JA); // Japanese until something else is chosen
}

void QtTextStop() {
    TextSetBackend(nullptr);
    for (QTranslator** t : {&english, &qtJapanese}) {
        if (*t == nullptr) continue;
        QCoreApplication::removeTranslator(*t);
        delete *t;
        *t = nullptr;
    }
    for (auto& texts : shownTexts)
        texts.clear();
    current = UI_LANGUAGE_JA;
}

QString QtShownText(const char* source) {
    return QString::fromUtf8(TextTranslate(source));
}
