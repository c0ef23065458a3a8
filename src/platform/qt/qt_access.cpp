// What a screen reader is told of the program's widgets: template dialogs whose fields and combo
// boxes are named by the label before them, whose radios are radios of an exclusive group inside
// their group box, and program windows that are a named canvas rather than an empty filler.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QVariant>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/qt/qt_layer.h"
#include "platform/window.h"

namespace {
// The dynamic property that marks a widget whose interface this file makes: its role.
const char* const kAccessRole = "sorvaneAccessRole";

class AdoptedAccess : public QAccessibleWidget {
  public:
    AdoptedAccess(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
};

// A program window: the name and description come from its procedure, asked each time, since
// they follow the mode.
class SurfaceAccess : public AdoptedAccess {
  public:
    explicit SurfaceAccess(QWidget* widget) : AdoptedAccess(widget, QAccessible::Canvas) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name && t != QAccessible::Description) return AdoptedAccess::text(t);
        Window window = QtWindowOfWidget(widget());
        char text[512] = "";
        WindowAccessText ask{text, sizeof text};
        WParam what = t == QAccessible::Name ? WINDOW_ACCESS_NAME : WINDOW_ACCESS_DESCRIPTION;
        if (window && WindowSend(window, WM_ACCESSTEXT, what, (LParam)&ask) == 1)
            return QString::fromUtf8(text);
        return t == QAccessible::Name ? widget()->windowTitle() : QString();
    }
};

// The toolkit names a combo box by its current item on Linux (a label relation is meant to name
// it, which screen readers often ignore): here the name is its label and the value its item.
class ComboAccess : public AdoptedAccess {
  public:
    explicit ComboAccess(QWidget* widget) : AdoptedAccess(widget, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override {
        auto* combo = static_cast<QComboBox*>(widget());
        if (t == QAccessible::Name) return combo->accessibleName();
        if (t == QAccessible::Value) return combo->currentText();
        return AdoptedAccess::text(t);
    }
    QStringList actionNames() const override {
        return QStringList(showMenuAction()) + AdoptedAccess::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction())
            static_cast<QComboBox*>(widget())->showPopup();
        else
            AdoptedAccess::doAction(action);
    }
};

QAccessibleInterface* MakeAccess(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    QVariant role = object->property(kAccessRole);
    if (!role.isValid()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    switch (role.toInt()) {
    case QAccessible::Canvas:
        return new SurfaceAccess(widget);
    case QAccessible::ComboBox:
        return new ComboAccess(widget);
    default:
        return new AdoptedAccess(widget, (QAccessible::Role)role.toInt());
    }
}

// Gives the widget the interface of that role. The toolkit makes a widget's interface on its
// first accessibility event (a name set, the widget shown) and keeps it: one made before is
// dropped, so that the next query makes this one.
void Adopt(QWidget* widget, QAccessible::Role role) {
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(MakeAccess); // asked before the toolkit's own
        installed = true;
    }
    widget->setProperty(kAccessRole, (int)role);
    QAccessibleInterface* now = QAccessible::queryAccessibleInterface(widget);
    if (now != nullptr && dynamic_cast<AdoptedAccess*>(now) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(now));
}

// The text a control shows, as a label of the next one.
QString Shown(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return QString(button->text()).remove(QChar('&'));
    return widget->accessibleName();
}

struct Placed {
    ControlView view;
    QWidget* widget;
};

// The group box that holds the rectangle, or null.
const Placed* GroupOf(const std::vector<Placed>& controls, const Rect& r) {
    for (const Placed& c : controls)
        if (c.view.kind == CONTROL_GROUP && c.view.rect.left <= r.left &&
            c.view.rect.top <= r.top && r.right <= c.view.rect.right &&
            r.bottom <= c.view.rect.bottom)
            return &c;
    return nullptr;
}

// Radios standing together in the template form one group: an exclusive button group (keys
// move among them), their box as parent when one holds them.
void GroupRadios(std::vector<Placed>& controls) {
    QButtonGroup* group = nullptr;
    int32_t previousKind = 0;
    for (Placed& c : controls) {
        auto* radio = qobject_cast<QRadioButton*>(c.widget);
        if (c.view.kind != CONTROL_RADIO || radio == nullptr) {
            previousKind = c.view.kind;
            continue;
        }
        if (previousKind != CONTROL_RADIO || group == nullptr) {
            group = new QButtonGroup(radio->parentWidget());
            group->setExclusive(true);
        }
        previousKind = CONTROL_RADIO;
        // The toolkit tells a radio from a check box by this; the group decides the checking.
        radio->setAutoExclusive(true);
        group->addButton(radio);
        const Placed* box = GroupOf(controls, c.view.rect);
        if (box == nullptr || box->widget == nullptr || radio->parentWidget() == box->widget)
            continue;
        bool hidden = radio->isHidden();
        QPoint at = radio->pos() - box->widget->pos();
        radio->setParent(box->widget);
        radio->move(at);
        radio->setVisible(!hidden);
    }
}

// The name of a radio with no text: its group's title and its place in its run of radios.
QString RadioName(const std::vector<Placed>& controls, size_t index) {
    const Placed& c = controls[index];
    int place = 1;
    for (size_t i = index; i > 0 && controls[i - 1].view.kind == CONTROL_RADIO; i--)
        place++;
    const Placed* box = GroupOf(controls, c.view.rect);
    QString title = box ? Shown(box->widget).simplified() : QString();
    return (title.isEmpty() ? QString() : title + ' ') + QString::number(place);
}

// The radio a picture with no text stands for: the nearest one right of it on its row, at most
// 4 dialog units away, or null (the picture is then named by the label before it).
const Placed* RadioRightOf(const std::vector<Placed>& controls, const Rect& r) {
    const Placed* best = nullptr;
    for (const Placed& c : controls) {
        const Rect& o = c.view.rect;
        if (c.view.kind != CONTROL_RADIO || o.left < r.right || o.top >= r.bottom ||
            r.top >= o.bottom)
            continue;
        if (best == nullptr || o.left < best->view.rect.left) best = &c;
    }
    return best && best->view.rect.left - r.right <= 4 * DIALOG_UNIT_X ? best : nullptr;
}

void NameControls(std::vector<Placed>& controls) {
    QString label; // the text of the last static text, check box or button
    QLabel* labelWidget = nullptr;
    QString field; // the name of the last field or combo box
    std::vector<QString> names(controls.size());
    for (size_t i = 0; i < controls.size(); i++) {
        Placed& c = controls[i];
        if (c.widget == nullptr) continue;
        switch (c.view.kind) {
        case CONTROL_STATIC:
        case CONTROL_CHECKBOX:
        case CONTROL_BUTTON:
        case CONTROL_DEFAULT_BUTTON:
            label = Shown(c.widget).simplified();
            labelWidget = qobject_cast<QLabel*>(c.widget);
            names[i] = label;
            break;
        case CONTROL_EDIT:
        case CONTROL_COMBO: {
            // "～" between two fields: the second is the upper end of the first one's range.
            QString name =
                label == QString::fromUtf8("～") && !field.isEmpty() ? field + ' ' + label : label;
            if (labelWidget) labelWidget->setBuddy(c.widget);
            if (!name.isEmpty()) c.widget->setAccessibleName(name);
            if (c.view.kind == CONTROL_COMBO) Adopt(c.widget, QAccessible::ComboBox);
            field = name;
            names[i] = name;
            label.clear();
            labelWidget = nullptr;
            break;
        }
        case CONTROL_RADIO:
            // A radio with a text is named by it (a name given before it had one goes).
            names[i] = Shown(c.widget).simplified();
            if (names[i].isEmpty()) names[i] = RadioName(controls, i);
            c.widget->setAccessibleName(Shown(c.widget).isEmpty() ? names[i] : QString());
            break;
        case CONTROL_GROUP:
            Adopt(c.widget, QAccessible::Grouping);
            break;
        default:
            break;
        }
    }
    // Pictures last: the radio a picture stands for may come after it.
    QString before;
    for (size_t i = 0; i < controls.size(); i++) {
        Placed& c = controls[i];
        if (c.widget && c.view.kind == CONTROL_PICTURE && Shown(c.widget).isEmpty()) {
            const Placed* radio = RadioRightOf(controls, c.view.rect);
            QString name = radio ? names[(size_t)(radio - controls.data())] : before;
            if (!name.isEmpty()) c.widget->setAccessibleName(name);
        }
        if (!names[i].isEmpty() && c.view.kind != CONTROL_RADIO) before = names[i];
    }
}

std::vector<Placed> ControlsOf(Window dialog) {
    std::vector<Placed> controls;
    int count = DialogControlCount(dialog);
    for (int i = 0; i < count; i++) {
        Placed c{};
        if (DialogControlAt(dialog, i, &c.view) != 0) continue;
        c.widget = QtDialogControl(dialog, c.view.id);
        controls.push_back(c);
    }
    return controls;
}
} // namespace

void QtAccessSurface(QWidget* widget) {
    Adopt(widget, QAccessible::Canvas);
}

void QtAccessDialog(Window dialog) {
    std::vector<Placed> controls = ControlsOf(dialog);
    GroupRadios(controls);
    NameControls(controls);
}

void QtAccessRename(Window dialog) {
    std::vector<Placed> controls = ControlsOf(dialog);
    NameControls(controls);
}

void QtShowChecked(QAbstractButton* button, bool checked) {
    if (button->isChecked() == checked) return;
    QButtonGroup* group = button->group();
    if (checked || group == nullptr || !group->exclusive()) {
        button->setChecked(checked);
        return;
    }
    // An exclusive group keeps its checked button checked: the dialog may want none.
    group->setExclusive(false);
    button->setChecked(false);
    group->setExclusive(true);
}

QString QtButtonText(const QString& text, int32_t kind) {
    QString shown = QString(text).replace(QChar('&'), QStringLiteral("&&"));
    if (kind != CONTROL_BUTTON && kind != CONTROL_DEFAULT_BUTTON) return shown;
    if (shown.isEmpty()) return shown;
    for (QChar c : shown)
        if (c.unicode() > 0x7F || !c.isLetter()) return shown;
    return '&' + shown;
}
