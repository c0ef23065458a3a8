// Qt side of the modal work: message boxes (with Japanese standard buttons), the file-name
// dialog, the colour chooser, popup menus and the template dialogs.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpinBox>
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/colour_dialog.h"
#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/file_dialog.h"
#include "platform/menu.h"
#include "platform/prompt.h"
#include "platform/qt/qt_layer.h"
#include "platform/window_backend.h"

namespace {
QPoint ScreenOrigin() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().topLeft() : QPoint(0, 0);
}

QWidget* Owner(Window w) {
    return w ? QtWidgetOf(w) : nullptr;
}

// ---- message boxes ----

int ShowPrompt(const PromptRequest* r, void*) {
    QMessageBox box(Owner(r->owner));
    box.setWindowTitle(QtShownText(r->caption));
    box.setText(QtShownText(r->text));
    switch (r->icon) {
    case PROMPT_ICON_ERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case PROMPT_ICON_QUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case PROMPT_ICON_WARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case PROMPT_ICON_INFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QList<QMessageBox::StandardButton> buttons;
    switch (r->buttons) {
    case PROMPT_OK_CANCEL:
        buttons = {QMessageBox::Ok, QMessageBox::Cancel};
        break;
    case PROMPT_YES_NO_CANCEL:
        buttons = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        break;
    case PROMPT_YES_NO:
        buttons = {QMessageBox::Yes, QMessageBox::No};
        break;
    default:
        buttons = {QMessageBox::Ok};
        break;
    }
    QMessageBox::StandardButtons set;
    for (auto b : buttons)
        set |= b;
    box.setStandardButtons(set);
    int index = r->defaultButton >= 0 && r->defaultButton < buttons.size() ? r->defaultButton : 0;
    box.setDefaultButton(buttons[index]);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return ANSWER_OK;
    case QMessageBox::Yes:
        return ANSWER_YES;
    case QMessageBox::No:
        return ANSWER_NO;
    case QMessageBox::Cancel:
        return ANSWER_CANCEL;
    default: // closed from the frame: the answer of the last button, as Escape gives
        return buttons.back() == QMessageBox::Ok   ? ANSWER_OK
               : buttons.back() == QMessageBox::No ? ANSWER_NO
                                                   : ANSWER_CANCEL;
    }
}

// ---- file-name dialog ----

int ShowFileDialog(const FileDialogRequest* r, char* path, size_t size, void*) {
    QFileDialog dialog(Owner(r->owner), QtShownText(r->title));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    QString description = QtShownText(r->filterDescription);
    QString pattern = QString::fromUtf8(r->filterPattern ? r->filterPattern : "*.*");
    // The toolkit reads the pattern from the parentheses of the description.
    if (!description.contains('(')) description += " (" + pattern + ")";
    dialog.setNameFilter(description);
    if (r->defaultExtension && r->defaultExtension[0])
        dialog.setDefaultSuffix(QString::fromUtf8(r->defaultExtension));
    if (r->kind == FILE_DIALOG_OPEN) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    // Centred on the screen.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        dialog.adjustSize();
        QRect g = dialog.frameGeometry();
        g.moveCenter(screen->geometry().center());
        dialog.move(g.topLeft());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return -1;
    QByteArray chosen = QFile::encodeName(dialog.selectedFiles().first());
    if ((size_t)chosen.size() + 1 > size) return -1;
    memcpy(path, chosen.constData(), (size_t)chosen.size() + 1);
    return 0;
}

// ---- colour chooser ----

QColor ToQColor(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
uint32_t FromQColor(const QColor& c) {
    return (uint32_t)c.red() | ((uint32_t)c.green() << 8) | ((uint32_t)c.blue() << 16);
}

int ShowColourDialog(const ColourDialogRequest* r, uint32_t* chosen, void*) {
    for (int i = 0; i < 16 && i < QColorDialog::customCount(); i++)
        QColorDialog::setCustomColor(i, ToQColor(r->custom[i]));
    QColorDialog dialog(ToQColor(r->colour), Owner(r->owner));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    int accepted = dialog.exec() == QDialog::Accepted;
    for (int i = 0; i < 16 && i < QColorDialog::customCount(); i++)
        r->custom[i] = FromQColor(QColorDialog::customColor(i));
    if (!accepted) return -1;
    *chosen = FromQColor(dialog.selectedColor());
    return 0;
}

// ---- popup menus ----

int32_t TrackMenu(const MenuTrackRequest* r, void*) {
    QMenu menu(Owner(r->owner));
    std::unordered_map<QAction*, int32_t> ids;
    int count = MenuCount(r->menu);
    for (int i = 0; i < count; i++) {
        int32_t id = MenuIdAt(r->menu, i);
        if (id == 0) {
            menu.addSeparator();
            continue;
        }
        char text[128];
        uint32_t state = 0;
        MenuGetText(r->menu, id, text, sizeof(text));
        MenuGetState(r->menu, id, &state);
        QAction* action = menu.addAction(QtShownText(text));
        action->setEnabled((state & (MENU_GRAYED | MENU_DISABLED)) == 0);
        if (state & MENU_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        ids[action] = id;
    }
    QAction* picked = menu.exec(QPoint(r->screenX, r->screenY) + ScreenOrigin());
    auto it = ids.find(picked);
    return it == ids.end() ? 0 : it->second;
}

// ---- template dialogs ----

// A group box whose title stands inside its frame, at the top left, with the group's controls
// below it: the templates are laid out so, and the toolkit's own group box (which puts the
// title above the frame and the frame's top line where the first row of controls begins) would
// draw its line through them.
class TemplateGroup : public QFrame {
  public:
    explicit TemplateGroup(QWidget* parent) : QFrame(parent), title_(new QLabel(this)) {
        setFrameStyle(QFrame::Box | QFrame::Sunken); // an etched line
        setLineWidth(1);
    }
    void SetTitle(const QString& text) {
        title_->setText(text);
        setAccessibleName(text);
        Place();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        Place();
    }
    void changeEvent(QEvent* event) override {
        QFrame::changeEvent(event);
        if (event->type() == QEvent::FontChange) Place();
    }

  private:
    // Inside the frame line, indented a little as a group title is, cut to the frame's width.
    void Place() {
        const int indent = 4;
        QRect inside = contentsRect();
        QSize size = title_->sizeHint();
        title_->setGeometry(inside.left() + indent, inside.top(),
                            std::min(size.width(), inside.width() - indent), size.height());
    }
    QLabel* title_;
};

// A number field with its arrows. A step of the arrows (their buttons, the arrow and page keys,
// the wheel) gives a complete value, unlike typing, where "5" may be the start of "59": the
// dialog is told which it was, and that the value is finished once the field is left or Enter
// is pressed in it.
class TemplateSpinBox : public QSpinBox {
  public:
    explicit TemplateSpinBox(QWidget* parent) : QSpinBox(parent) {}
    bool Stepping() const { return stepping_; }
    void stepBy(int steps) override {
        stepping_ = true;
        QSpinBox::stepBy(steps);
        stepping_ = false;
    }

  private:
    bool stepping_ = false;
};

class TemplateDialog : public QDialog {
  public:
    TemplateDialog(Window w, QWidget* parent) : QDialog(parent), dialog(w) {}
    Window dialog;
    std::unordered_map<int32_t, QWidget*> controls;
    // The widgets whose input counts as a control's: each control's widget and the line edit
    // inside a spin box (where the mouse's double clicks arrive).
    std::unordered_map<QObject*, int32_t> parts;

    // Keys, typed characters and double clicks reach the control's procedure first; when a
    // substitute procedure takes one, the toolkit never sees it (a taken Enter presses no
    // button).
    bool eventFilter(QObject* object, QEvent* event) override {
        QEvent::Type type = event->type();
        if (type == QEvent::FocusIn || type == QEvent::MouseButtonPress) {
            EditEntered(object, event);
            return false;
        }
        if (type == QEvent::MouseButtonRelease) {
            PictureClicked(object, static_cast<QMouseEvent*>(event));
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        auto part = parts.find(object);
        if (part == parts.end()) return false;
        Window control = DialogGetItem(dialog, part->second);
        if (control == nullptr) return false;
        if (type == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto c = controls.find(part->second);
            if (mouse->button() != Qt::LeftButton || c == controls.end()) return false;
            QPoint p = c->second->mapFromGlobal(mouse->globalPosition().toPoint());
            WParam keys = QtMouseKeys(mouse->buttons(), mouse->modifiers()) | MK_LBUTTON;
            return !ControlDeliver(control, WM_LBUTTONDBLCLK, keys, MakePointParam(p.x(), p.y()));
        }
        auto* key = static_cast<QKeyEvent*>(event);
        uint32_t code = QtKeyCode(key->key());
        if (type == QEvent::KeyRelease)
            return code != 0 && !ControlDeliver(control, WM_KEYUP, (WParam)code, 0);
        if (code != 0 && !ControlDeliver(control, WM_KEYDOWN, (WParam)code, 0)) return true;
        QList<uint> typed = key->text().toUcs4();
        if (!typed.isEmpty() && typed[0] != 0 &&
            !ControlDeliver(control, WM_CHAR, (WParam)typed[0], 0))
            return true;
        return false;
    }

    // The user clicked into a number or text field, or moved the focus there (Tab, a shortcut):
    // the dialog is told, as of any command. The focus coming back with the window is none of
    // the user's doing in the field.
    void EditEntered(QObject* object, QEvent* event) {
        auto part = parts.find(object);
        if (part == parts.end()) return;
        ControlView v;
        if (DialogControlById(dialog, part->second, &v) != 0 || v.kind != CONTROL_EDIT) return;
        if (event->type() == QEvent::FocusIn) {
            Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
        } else if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
            return;
        }
        DialogEditFocus(dialog, part->second);
    }

    // A left click on a picture that tells of clicks (the button released over it).
    void PictureClicked(QObject* object, QMouseEvent* mouse) {
        auto part = parts.find(object);
        if (part == parts.end() || mouse->button() != Qt::LeftButton) return;
        ControlView v;
        if (DialogControlById(dialog, part->second, &v) != 0 || v.kind != CONTROL_PICTURE ||
            (v.style & CONTROL_NOTIFY) == 0)
            return;
        auto* widget = static_cast<QWidget*>(object);
        if (!widget->rect().contains(mouse->position().toPoint())) return;
        DialogClick(dialog, part->second);
    }

    // The id of the control holding the toolkit's focus (a part of a control counts as the
    // control), or 0.
    int32_t FocusedControl() const {
        for (const QWidget* w = focusWidget(); w && w != this; w = w->parentWidget())
            for (const auto& entry : controls)
                if (entry.second == w) return entry.first;
        return 0;
    }

  protected:
    // Keys the focused control's procedure passed on and its widget left alone: Enter (the main
    // and the keypad key) goes to the focused push button or else the default button, Escape to
    // the cancel button. The procedure saw the key in the event filter already, so the dialog
    // answers with no control focused (DialogKey would give it to the procedure once more).
    void keyPressEvent(QKeyEvent* event) override {
        int key = event->key();
        bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (key != Qt::Key_Escape && !enter) {
            QDialog::keyPressEvent(event);
            return;
        }
        int32_t focused = FocusedControl();
        ControlView v;
        if (enter && focused != 0 && DialogControlById(dialog, focused, &v) == 0 &&
            (v.kind == CONTROL_BUTTON || v.kind == CONTROL_DEFAULT_BUTTON) &&
            DialogClick(dialog, focused) == 0)
            return;
        DialogSetFocus(dialog, 0);
        DialogKey(dialog, enter ? VK_RETURN : VK_ESCAPE);
        if (DialogSetFocus(dialog, focused) != 0) DialogSetFocus(dialog, 0);
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        DialogCloseBox(dialog);
    }
    void reject() override {} // Escape and the close box go through the procedure
};

// Hides a dialog's widget and deletes it once the event loop is back, since it may be inside one
// of its own event handlers; nothing is left to do when its owner's widget took it along.
struct DialogWidgetFree {
    QPointer<QDialog> alive;
    void operator()(QDialog*) const {
        if (!alive) return;
        alive->hide();
        alive->deleteLater();
    }
};
typedef std::unique_ptr<TemplateDialog, DialogWidgetFree> DialogWidget;

std::unordered_map<Window, DialogWidget> dialogs;

void Refresh(Window dialog, int32_t id) {
    auto d = dialogs.find(dialog);
    if (d == dialogs.end()) return;
    auto c = d->second->controls.find(id);
    if (c == d->second->controls.end()) return;
    ControlView v;
    if (DialogControlById(dialog, id, &v) != 0) return;
    QWidget* w = c->second;
    QSignalBlocker block(w);
    w->setEnabled(v.enabled);
    w->setVisible(v.visible);
    // What the program wrote is shown in the interface language; what the user typed or chose
    // (a field's text, a device name) has no translation and shows as it is.
    QString text = v.kind == CONTROL_EDIT ? QString::fromUtf8(v.text) : QtShownText(v.text);
    if (auto* g = dynamic_cast<TemplateGroup*>(w)) {
        g->SetTitle(text);
        QtAccessRename(dialog); // its radios are named by it
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(QtButtonText(text, v.kind));
        if (b->isCheckable()) QtShowChecked(b, v.checked != 0);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (v.kind == CONTROL_PICTURE) {
            l->setPixmap(v.picture ? QtPixmapFromSurface(v.picture) : QPixmap());
        } else {
            l->setText(text);
        }
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
        // The line edit inside reports the typing: quiet too while the state is shown.
        QLineEdit* line = s->findChild<QLineEdit*>();
        QSignalBlocker blockLine(line);
        s->setRange(std::min(v.lower, v.upper), std::max(v.lower, v.upper));
        s->setWrapping(v.wrap != 0);
        if (s->text() != text) {
            bool ok = false;
            int value = text.toInt(&ok);
            if (ok)
                s->setValue(value);
            else if (line)
                line->setText(text); // an emptied or unfinished field stays as it is
        }
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != text) e->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->clear();
        for (int32_t i = 0; i < v.itemCount; i++) {
            char item[256];
            if (ComboGetText(dialog, id, i, item, sizeof(item)) >= 0)
                combo->addItem(QtShownText(item));
        }
        combo->setCurrentIndex(v.selection);
    }
}

QWidget* MakeControl(TemplateDialog* d, const ControlView& v) {
    Window dialog = d->dialog;
    int32_t id = v.id;
    QRect r = QtRect(v.rect);
    QWidget* w = nullptr;
    switch (v.kind) {
    case CONTROL_STATIC:
        w = new QLabel(d);
        break;
    case CONTROL_GROUP:
        w = new TemplateGroup(d);
        break;
    case CONTROL_PICTURE: {
        auto* l = new QLabel(d);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop); // at its natural size, as the bitmap is
        w = l;
        break;
    }
    case CONTROL_BUTTON:
    case CONTROL_DEFAULT_BUTTON: {
        auto* b = new QPushButton(d);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, [dialog, id]() { DialogClick(dialog, id); });
        w = b;
        break;
    }
    case CONTROL_CHECKBOX: {
        auto* b = new QCheckBox(d);
        // The box at the right edge, its text left of it.
        if (v.style & CONTROL_TEXT_LEFT) b->setLayoutDirection(Qt::RightToLeft);
        QObject::connect(b, &QCheckBox::clicked, [dialog, id]() { DialogClick(dialog, id); });
        w = b;
        break;
    }
    case CONTROL_RADIO: {
        auto* b = new QRadioButton(d);
        b->setAutoExclusive(false); // the dialog layer keeps the group
        QObject::connect(b, &QRadioButton::clicked, [dialog, id]() { DialogClick(dialog, id); });
        w = b;
        break;
    }
    case CONTROL_COMBO: {
        auto* c = new QComboBox(d);
        QObject::connect(c, QOverload<int>::of(&QComboBox::activated),
                         [dialog, id](int index) { DialogChoose(dialog, id, index); });
        r.setHeight(std::min(r.height(), 26));
        w = c;
        break;
    }
    case CONTROL_EDIT:
        if (v.spin) {
            auto* s = new TemplateSpinBox(d);
            s->setGroupSeparatorShown(false); // a plain integer
            // Every change of the shown text is reported as it stands, so an emptied field
            // reaches the dialog as text that is no number. The line edit tells of the typing
            // (the spin box only of valid numbers), the spin box of the arrows' steps (it sets
            // its line edit's text with the signals blocked); a change both tell of, or one the
            // dialog's state has already, is reported once.
            if (QLineEdit* line = s->findChild<QLineEdit*>()) {
                auto report = [dialog, id, line, s]() {
                    QByteArray now = line->text().toUtf8();
                    std::vector<char> before((size_t)now.size() + 2);
                    if (DialogGetItemText(dialog, id, before.data(), before.size()) >= 0 &&
                        now == before.data())
                        return;
                    if (s->Stepping())
                        DialogSpinTo(dialog, id, s->value());
                    else
                        DialogType(dialog, id, now.constData());
                };
                QObject::connect(line, &QLineEdit::textChanged, s, report);
                QObject::connect(s, &QSpinBox::textChanged, s, report);
                d->parts[line] = id;
                line->installEventFilter(d);
            }
            // Left or Enter pressed in: the value is finished.
            QObject::connect(s, &QSpinBox::editingFinished, s,
                             [dialog, id]() { DialogEditDone(dialog, id); });
            w = s;
        } else {
            auto* e = new QLineEdit(d);
            QObject::connect(e, &QLineEdit::textEdited, [dialog, id](const QString& text) {
                DialogType(dialog, id, text.toUtf8().constData());
            });
            QObject::connect(e, &QLineEdit::editingFinished,
                             [dialog, id]() { DialogEditDone(dialog, id); });
            w = e;
        }
        break;
    default:
        return nullptr; // an up-down is part of its edit's spin box
    }
    w->setGeometry(r);
    w->installEventFilter(d);
    d->parts[w] = id;
    return w;
}

int DialogCreate(Window dialog, const DialogTemplate* t, Window owner) {
    auto* made = new TemplateDialog(dialog, Owner(owner));
    DialogWidget widget(made, DialogWidgetFree{made});
    TemplateDialog* d = widget.get();
    d->setWindowTitle(QtShownText(t->caption));
    d->setFixedSize(t->width * DIALOG_UNIT_X, t->height * DIALOG_UNIT_Y);
    QFont font(QString::fromUtf8(t->font ? t->font : ""));
    font.setPointSize(t->pointSize > 0 ? t->pointSize : 9);
    d->setFont(font);
    int count = DialogControlCount(dialog);
    for (int i = 0; i < count; i++) {
        ControlView v;
        if (DialogControlAt(dialog, i, &v) != 0) continue;
        QWidget* w = MakeControl(d, v);
        if (w) d->controls[v.id] = w;
    }
    // An up-down is the arrows of its edit's spin box: the spin box takes the room of both.
    for (int32_t i = 0; i < t->controlCount; i++) {
        const DialogControl& c = t->controls[i];
        auto edit = d->controls.find(c.buddy);
        if (c.kind != CONTROL_UPDOWN || edit == d->controls.end()) continue;
        if (qobject_cast<QSpinBox*>(edit->second) == nullptr) continue;
        QRect arrows(c.x * DIALOG_UNIT_X, c.y * DIALOG_UNIT_Y, c.width * DIALOG_UNIT_X,
                     c.height * DIALOG_UNIT_Y);
        QRect field = edit->second->geometry();
        if (arrows.top() < field.bottom() && field.top() < arrows.bottom())
            edit->second->setGeometry(field.united(arrows));
    }
    dialogs[dialog] = std::move(widget);
    for (auto& entry : d->controls)
        Refresh(dialog, entry.first);
    QtAccessDialog(dialog);
    Rect rect;
    if (WindowGetRect(dialog, &rect) == 0) d->move(QPoint(rect.left, rect.top) + ScreenOrigin());
    return 0;
}

void DialogRunLoop(Window dialog) {
    auto d = dialogs.find(dialog);
    if (d != dialogs.end()) d->second->exec();
}

void DialogDestroy(Window dialog) {
    auto d = dialogs.find(dialog);
    if (d == dialogs.end()) return;
    DialogWidget widget = std::move(d->second); // out of the table before it is hidden
    dialogs.erase(d);
}

void DialogLeave(Window dialog) {
    auto d = dialogs.find(dialog);
    if (d != dialogs.end()) d->second->done(0);
}

const DialogBackend kDialogBackend = {DialogCreate, Refresh, DialogRunLoop, DialogDestroy,
                                      DialogLeave};
} // namespace

// Moves a dialog's widget when its rectangle changes (centring over the owner).
bool QtDialogSetRect(Window dialog, const Rect* r) {
    auto d = dialogs.find(dialog);
    if (d == dialogs.end()) return false;
    d->second->move(QPoint(r->left, r->top) + ScreenOrigin());
    return true;
}

Window QtDialogOf(QWidget* widget) {
    for (const auto& d : dialogs)
        if (d.second.get() == widget) return d.first;
    return nullptr;
}

QWidget* QtDialogControl(Window dialog, int32_t id) {
    auto d = dialogs.find(dialog);
    if (d == dialogs.end()) return nullptr;
    auto c = d->second->controls.find(id);
    return c == d->second->controls.end() ? nullptr : c->second;
}

void QtInstallModals() {
    // The templates name the fonts they were designed with; the Japanese fonts shipped with the
    // system stand in for them.
    static const char* const kFontStandIns[][2] = {
        {"ＭＳ Ｐゴシック", "IPAPGothic"},
        {"ＭＳ ゴシック", "IPAGothic"},
        {"MS PGothic", "IPAPGothic"},
        {"MS Gothic", "IPAGothic"},
    };
    for (const auto& f : kFontStandIns)
        QFont::insertSubstitution(QString::fromUtf8(f[0]), QString::fromUtf8(f[1]));
    PromptSetImplementation(ShowPrompt, nullptr);
    FileDialogSetImplementation(ShowFileDialog, nullptr);
    ColourDialogSetImplementation(ShowColourDialog, nullptr);
    MenuSetImplementation(TrackMenu, nullptr);
    DialogSetBackend(&kDialogBackend);
}

void QtRemoveModals() {
    PromptSetImplementation(nullptr, nullptr);
    FileDialogSetImplementation(nullptr, nullptr);
    ColourDialogSetImplementation(nullptr, nullptr);
    MenuSetImplementation(nullptr, nullptr);
    DialogSetBackend(nullptr);
    dialogs.clear(); // while the toolkit still runs
}
