// Shared inside the Qt layer only.
#pragma once
#include <QAbstractButton>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <cstdint>

#include "platform/surface.h"
#include "platform/window.h"

// Toolkit key to the classic key code (VK_*, digits and letters as ASCII); 0 for keys the
// program does not name.
uint32_t QtKeyCode(int key);
// Mouse buttons and modifiers as the wParam bits of the mouse messages (MK_*).
WParam QtMouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
// The program's rectangle (right and bottom exclusive) as the toolkit's.
inline QRect QtRect(const Rect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
// A copy of the picture for a widget, at its pixel ratio.
QPixmap QtPixmapFromSurface(Surface surface);
// The widget showing a window, or null.
QWidget* QtWidgetOf(Window window);
// Loads the interface's translations (the program's English, the toolkit's Japanese) under
// owner and installs the language backend; Japanese is shown until another is chosen.
void QtTextStart(QObject* owner);
void QtTextStop();
// A text of the program in the interface language, for a widget.
QString QtShownText(const char* source);
// Installs and removes message boxes, file and colour dialogs, popup menus and dialogs.
void QtInstallModals();
void QtRemoveModals();
// Moves a dialog's widget; false when the window is no dialog of the layer.
bool QtDialogSetRect(Window dialog, const Rect* rect);
// On X, keeps the device pixels of the pointer events the server sends, so that a mouse event's
// position is known to the device pixel at any scale factor (the toolkit rounds it to logical
// pixels). Elsewhere nothing is kept.
void QtExactPointerStart();
void QtExactPointerStop();
// The exact global position of the mouse event with that timestamp and that rounded global
// position, in logical pixels; false when it is not known (then the rounded one is all there
// is). Each kept event answers once, in the order they came.
bool QtExactPointer(quint64 timestamp, QPointF rounded, QPointF* exact);
// The template dialog whose widget this is, or null; and the widget of one of its controls, or
// null (an up-down has none: its edit's spin box shows both).
Window QtDialogOf(QWidget* widget);
QWidget* QtDialogControl(Window dialog, int32_t id);
// The program's window a widget shows, or null.
Window QtWindowOfWidget(QWidget* widget);

// Accessibility (qt_access.cpp). A program window's widget is a canvas whose name and
// description its procedure gives (WM_ACCESSTEXT).
void QtAccessSurface(QWidget* widget);
// After a template dialog's controls were made and shown in their state: each run of radios
// becomes an exclusive button group inside the group box that holds it, and each field, combo
// box and unlabelled picture or radio gets its label as accessible name.
void QtAccessDialog(Window dialog);
// Names the controls again after a label or a group title changed.
void QtAccessRename(Window dialog);
// Checks or unchecks a check box or radio, an exclusive group's checked radio as well (the
// dialog may leave a group with none checked).
void QtShowChecked(QAbstractButton* button, bool checked);
// A control's text as its button shows it: an ampersand stays one, and a push button whose text
// is a word in Latin letters ("OK") gets its first letter as access key (Alt+O).
QString QtButtonText(const QString& text, int32_t kind);
