// Shared inside the Qt layer only.
#pragma once
#include <QPixmap>
#include <QWidget>

#include "platform/surface.h"
#include "platform/window.h"

// A copy of the picture for a widget, at its pixel ratio.
QPixmap QtPixmapFromSurface(Surface surface);
// The widget showing a window, or null.
QWidget* QtWidgetOf(Window window);
// Installs and removes message boxes, file and colour dialogs, popup menus and dialogs.
void QtInstallModals();
void QtRemoveModals();
// Moves a dialog's widget; false when the window is no dialog of the layer.
bool QtDialogSetRect(Window dialog, const Rect* rect);
