// The interface language on the real widgets under the offscreen platform: the start menu in
// English when the user's language is English or the settings file asks for it, in Japanese
// otherwise, and every text of every dialog, in either language, as wide as its control at
// most (run at scale 1 and, in a CTest entry of its own, at scale 2).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/mpe_dialog.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/prompt.h"
#include "platform/qt/qt_layer.h"
#include "platform/test_hooks.h"
#include "platform/text.h"
#include "qt_dialog_runner.h"
#include "qt_flow_environment.h"
#include "setting/keyboard_settings.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

// Back to Japanese whatever a test chose.
struct LanguageScope {
    explicit LanguageScope(int32_t language) { EXPECT_EQ(TextSetLanguage(language), 0); }
    ~LanguageScope() { TextSetLanguage(UI_LANGUAGE_JA); }
};

// The locale variables as a test sets them, restored afterwards.
class LocaleScope {
  public:
    LocaleScope(const char* lang) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        if (lang != nullptr) setenv("LANG", lang, 1);
    }
    ~LocaleScope() {
        for (size_t i = 0; i < saved_.size(); i++) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

  private:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

// A button's or label's text as it is drawn: "&P" shows as an underlined P, "&&" as "&".
QString Drawn(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i)
        out += text[i] == '&' && i + 1 < text.size() ? text[++i] : text[i];
    return out;
}

// Every text the dialog's widgets show: buttons, labels, group titles, the window title and
// the combo boxes' items.
std::set<std::string> ShownTexts(QWidget* widget) {
    std::set<std::string> texts{widget->windowTitle().toStdString()};
    for (QAbstractButton* b : widget->findChildren<QAbstractButton*>())
        texts.insert(Drawn(b->text()).toStdString());
    for (QLabel* l : widget->findChildren<QLabel*>())
        texts.insert(Drawn(l->text()).toStdString());
    for (QComboBox* c : widget->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); i++)
            texts.insert(c->itemText(i).toStdString());
    return texts;
}

std::string Joined(const std::set<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts)
        out += "\"" + t + "\" ";
    return out;
}

// The start menu of a program started the way the harness starts it, with its own widgets.
std::set<std::string> StartMenuTexts() {
    FlowHarness h;
    DialogSetResponder(nullptr, nullptr);
    std::set<std::string> texts;
    bool up = OnDialog(
        [&]() {
            EXPECT_NE(h.Start(), nullptr);
            Settle(h);
        },
        [&](QWidget* widget, Window) { texts = ShownTexts(widget); });
    EXPECT_TRUE(up) << "the start menu never came up";
    Settle(h);
    return texts;
}

const char* const kEnglishStartMenu[] = {
    "Start Menu",
    "MIDI device",
    "Sound module",
    "Don't reset the sound module",
    "Layout",
    "Play",
    "Edit Layout",
    "Quit",
    "Browse…",
    "Your own layout (from a file)",
    "Sample 8: Guitar (pressure)",
};
const char* const kJapaneseStartMenu[] = {
    "メインメニュー",
    "使用MIDIデバイス",
    "使用音源",
    "音源に対してリセットを行わない",
    "演奏モード",
    "演奏開始",
    "鍵盤作成",
    "終了",
    "読み込み",
    "ユーザ設定タブレットモード",
    "サンプル8-ギター[筆圧使用]",
};

TEST(QtLanguage, TheStartMenuIsEnglishForAnEnglishLocale) {
    LocaleScope locale("en_US.UTF-8");
    LanguageScope english(LanguageOfThisProcess()); // as the program entry chooses
    std::set<std::string> texts = StartMenuTexts();
    for (const char* t : kEnglishStartMenu)
        EXPECT_EQ(texts.count(t), 1u) << "\"" << t << "\" not among " << Joined(texts);
    for (const char* t : kJapaneseStartMenu)
        EXPECT_EQ(texts.count(t), 0u) << "\"" << t << "\" still shown";
}

TEST(QtLanguage, TheStartMenuStaysJapaneseWhenNothingIsChosen) {
    LocaleScope locale("de_DE.UTF-8");
    LanguageScope japanese(LanguageOfThisProcess());
    std::set<std::string> texts = StartMenuTexts();
    for (const char* t : kJapaneseStartMenu)
        EXPECT_EQ(texts.count(t), 1u) << "\"" << t << "\" not among " << Joined(texts);
    for (const char* t : kEnglishStartMenu)
        EXPECT_EQ(texts.count(t), 0u) << "\"" << t << "\" shown";
}

// The settings file's section UI turns the start menu English, under a Japanese locale.
TEST(QtLanguage, TheSettingsFileChoosesEnglish) {
    LanguageScope japanese(UI_LANGUAGE_JA);
    std::set<std::string> texts;
    {
        FlowHarness h;
        WriteFileText(h.SettingsPath(), "[UI]\nLANGUAGE = en\n");
        DialogSetResponder(nullptr, nullptr);
        bool up = OnDialog(
            [&]() {
                EXPECT_NE(h.Start(), nullptr);
                Settle(h);
            },
            [&](QWidget* widget, Window) { texts = ShownTexts(widget); });
        EXPECT_TRUE(up) << "the start menu never came up";
        Settle(h);
    }
    EXPECT_EQ(texts.count("Play"), 1u) << Joined(texts);
    EXPECT_EQ(texts.count("演奏開始"), 0u) << Joined(texts);
}

// A question and a popup menu on the toolkit's widgets: the program's texts and the toolkit's
// own button texts in the chosen language, the Japanese ones from Qt's translations.
TEST(QtLanguage, MessageBoxesAndMenusSpeakTheChosenLanguage) {
    const struct {
        int32_t language;
        const char* text;
        const char* caption;
        const char* yes;
        const char* item;
    } cases[] = {
        {UI_LANGUAGE_EN, "Quit Sorvane?", "Quit Sorvane", "&Yes", "Start Menu"},
        {UI_LANGUAGE_JA, "終了しますが宜しいですか?", "終了確認", "はい(&Y)", "起動メニューへ"},
    };
    for (const auto& c : cases) {
        LanguageScope scope(c.language);
        PromptSetResponder(nullptr, nullptr);
        std::string text, caption;
        std::set<std::string> buttons;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            poll.stop();
            text = box->text().toStdString();
            caption = box->windowTitle().toStdString();
            for (QAbstractButton* b : box->buttons())
                buttons.insert(b->text().toStdString());
            box->reject();
        });
        poll.start(10);
        PromptShow(nullptr, "終了しますが宜しいですか?", "終了確認", PROMPT_YES_NO,
                   PROMPT_ICON_QUESTION, 0);
        poll.stop();
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(buttons.count(c.yes), 1u) << Joined(buttons);

        Menu menu = MenuCreate();
        ASSERT_NE(menu, nullptr);
        MenuAppend(menu, 8, "起動メニューへ", MENU_ENABLED);
        MenuSetResponder(nullptr, nullptr);
        std::string item;
        QTimer menuPoll;
        QObject::connect(&menuPoll, &QTimer::timeout, [&]() {
            auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (shown == nullptr) return;
            menuPoll.stop();
            if (!shown->actions().isEmpty()) item = shown->actions().front()->text().toStdString();
            shown->close();
        });
        menuPoll.start(10);
        MenuTrack(menu, nullptr, 10, 10, 0);
        menuPoll.stop();
        MenuDestroy(menu);
        EXPECT_EQ(item, c.item);
    }
}

// ---- every text fits its control ----

// The width a control's text needs, in logical pixels, beside the room the control gives it.
struct Fit {
    int needed;
    int room;
};

int TextWidth(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// What the text of one widget needs and has; room < 0 for a widget without text.
Fit FitOf(QWidget* w) {
    QStyle* style = w->style();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->text().isEmpty()) return {0, -1};
        int needed = TextWidth(b->fontMetrics(), Drawn(b->text()));
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        if (qobject_cast<QCheckBox*>(b) != nullptr)
            return {needed, style->subElementRect(QStyle::SE_CheckBoxContents, &option, b).width()};
        if (qobject_cast<QRadioButton*>(b) != nullptr)
            return {needed,
                    style->subElementRect(QStyle::SE_RadioButtonContents, &option, b).width()};
        // A push button: the label between the button's frame margins.
        int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, b);
        return {needed, b->width() - margin};
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().isEmpty()) return {0, -1};
        return {TextWidth(l->fontMetrics(), Drawn(l->text())), l->contentsRect().width()};
    }
    return {0, -1};
}

// "text: needs N, has M" for each control whose text is wider than the room it has.
std::vector<std::string> Clipped(QWidget* dialog) {
    std::vector<std::string> out;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        Fit fit = FitOf(w);
        if (fit.room < 0 || fit.needed <= fit.room) continue;
        QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                : qobject_cast<QAbstractButton*>(w)->text();
        out.push_back("\"" + text.toStdString() + "\": needs " + std::to_string(fit.needed) +
                      " px, has " + std::to_string(fit.room));
    }
    return out;
}

TEST(QtLanguage, EveryDialogTextFitsItsControlInBothLanguages) {
    const struct {
        const char* name;
        int32_t language;
    } languages[] = {{"Japanese", UI_LANGUAGE_JA}, {"English", UI_LANGUAGE_EN}};
    for (const auto& language : languages) {
        LanguageScope scope(language.language);
        FlowHarness h;
        h.dialogSteps = {ChoosePlayMode(0), Click(IDC_START_EDIT)};
        ASSERT_NE(h.Start(), nullptr);
        Settle(h);
        ASSERT_EQ(MainWindowMode(), MODE_SETTING);
        int32_t id = PaletCreate(10, 10, 400, 300, nullptr);
        ASSERT_GT(id, 0);
        DialogSetResponder(nullptr, nullptr);
        const struct {
            const char* name;
            std::function<void()> run;
        } dialogs[] = {
            {"start menu", [&]() { StartMenuDialog(h.window); }},
            {"sound module", [&]() { SoundSourceDialog(h.window); }},
            {"MPE", [&]() { MpeDialog(h.window); }},
            {"keyboard settings", [&]() { RunKeyboardSettings(h.window, id); }},
        };
        for (const auto& d : dialogs) {
            int controls = 0;
            bool up = OnDialog(d.run, [&](QWidget* widget, Window dialog) {
                controls = (int)widget->findChildren<QWidget*>().size();
                for (const std::string& c : Clipped(widget))
                    ADD_FAILURE() << language.name << ", " << d.name << ": " << c;
                // The keyboard settings' other group title, while the velocity is mapped too.
                QWidget* mapVolume = QtDialogControl(dialog, IDC_KS_MAP_VOLUME);
                if (mapVolume == nullptr) return;
                QTest::mouseClick(mapVolume, Qt::LeftButton);
                for (const std::string& c : Clipped(widget))
                    ADD_FAILURE() << language.name << ", " << d.name << ", velocity mapped: " << c;
            });
            EXPECT_TRUE(up) << language.name << ", " << d.name << " never came up";
            EXPECT_GT(controls, 5) << language.name << ", " << d.name;
            Settle(h);
        }
        PaletDelete(id);
    }
}

} // namespace
