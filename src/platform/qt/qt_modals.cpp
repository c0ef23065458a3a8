// Qt side of the modal work: message boxes (with Japanese standard buttons), the file-name
// dialog, the colour chooser, popup menus and the template dialogs.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/colour_dialog.h"
#include "platform/dialog.h"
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
    box.setWindowTitle(QString::fromUtf8(r->caption));
    box.setText(QString::fromUtf8(r->text));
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
    QFileDialog dialog(Owner(r->owner), QString::fromUtf8(r->title ? r->title : ""));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    QString description = QString::fromUtf8(r->filterDescription ? r->filterDescription : "");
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
        QAction* action = menu.addAction(QString::fromUtf8(text));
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

class TemplateDialog : public QDialog {
  public:
    TemplateDialog(Window w, QWidget* parent) : QDialog(parent), dialog(w) {}
    Window dialog;
    std::unordered_map<int32_t, QWidget*> controls;

    bool eventFilter(QObject* object, QEvent* event) override {
        // Keys reach a control's procedure first, so a substitute procedure can take them.
        if (event->type() != QEvent::KeyPress) return false;
        for (auto& entry : controls) {
            if (entry.second != object) continue;
            Window control = DialogGetItem(dialog, entry.first);
            int key = static_cast<QKeyEvent*>(event)->key();
            uint32_t code = 0;
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                code = VK_RETURN;
            else if (key == Qt::Key_Escape)
                code = VK_ESCAPE;
            else if (key == Qt::Key_Tab)
                code = VK_TAB;
            else if (key == Qt::Key_Up)
                code = VK_UP;
            else if (key == Qt::Key_Down)
                code = VK_DOWN;
            if (control && code && !ControlDeliver(control, WM_KEYDOWN, (WParam)code, 0))
                return true;
        }
        return false;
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
    // Keys the focused control left alone: Enter (the main and the keypad key) goes to the
    // focused push button or else the default button, Escape to the cancel button.
    void keyPressEvent(QKeyEvent* event) override {
        int key = event->key();
        if (key == Qt::Key_Escape) {
            DialogKey(dialog, VK_ESCAPE);
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (DialogSetFocus(dialog, FocusedControl()) != 0) DialogSetFocus(dialog, 0);
            DialogKey(dialog, VK_RETURN);
        } else {
            QDialog::keyPressEvent(event);
        }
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
    QString text = QString::fromUtf8(v.text);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
        if (b->isCheckable()) b->setChecked(v.checked);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (v.kind == CONTROL_PICTURE) {
            l->setPixmap(v.picture ? QtPixmapFromSurface(v.picture) : QPixmap());
        } else {
            l->setText(text);
        }
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(text);
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
        s->setRange(std::min(v.lower, v.upper), std::max(v.lower, v.upper));
        if (s->text() != text) {
            bool ok = false;
            int value = text.toInt(&ok);
            if (ok) s->setValue(value);
        }
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != text) e->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->clear();
        for (int32_t i = 0; i < v.itemCount; i++) {
            char item[256];
            if (ComboGetText(dialog, id, i, item, sizeof(item)) >= 0)
                combo->addItem(QString::fromUtf8(item));
        }
        combo->setCurrentIndex(v.selection);
    }
}

QWidget* MakeControl(TemplateDialog* d, const ControlView& v) {
    Window dialog = d->dialog;
    int32_t id = v.id;
    QRect r(v.rect.left, v.rect.top, v.rect.right - v.rect.left, v.rect.bottom - v.rect.top);
    QWidget* w = nullptr;
    switch (v.kind) {
    case CONTROL_STATIC:
        w = new QLabel(d);
        break;
    case CONTROL_GROUP:
        w = new QGroupBox(d);
        break;
    case CONTROL_PICTURE:
        w = new QLabel(d);
        break;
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
            auto* s = new QSpinBox(d);
            QObject::connect(s, QOverload<int>::of(&QSpinBox::valueChanged),
                             [dialog, id](int value) {
                                 DialogType(dialog, id, QByteArray::number(value).constData());
                             });
            w = s;
        } else {
            auto* e = new QLineEdit(d);
            QObject::connect(e, &QLineEdit::textEdited, [dialog, id](const QString& text) {
                DialogType(dialog, id, text.toUtf8().constData());
            });
            w = e;
        }
        break;
    default:
        return nullptr; // an up-down is part of its edit's spin box
    }
    w->setGeometry(r);
    w->installEventFilter(d);
    return w;
}

int DialogCreate(Window dialog, const DialogTemplate* t, Window owner) {
    auto* made = new TemplateDialog(dialog, Owner(owner));
    DialogWidget widget(made, DialogWidgetFree{made});
    TemplateDialog* d = widget.get();
    d->setWindowTitle(QString::fromUtf8(t->caption ? t->caption : ""));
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
    dialogs[dialog] = std::move(widget);
    for (auto& entry : d->controls)
        Refresh(dialog, entry.first);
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

void QtInstallModals() {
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
