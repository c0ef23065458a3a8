// Runs a test's body on one of the program's template dialogs while the dialog's modal loop
// runs, as a user at the dialog would act.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/dialog.h"
#include "platform/qt/qt_layer.h"

// Runs start, and body on the first template dialog that comes up meanwhile (within 3 s), made
// the active window first; a dialog still open afterwards is closed with its close box, so the
// test never waits. False when no dialog came up.
inline bool OnDialog(const std::function<void()>& start,
                     const std::function<void(QWidget* widget, Window dialog)>& body) {
    bool ran = false;
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        QWidget* widget = QApplication::activeModalWidget();
        Window dialog = widget ? QtDialogOf(widget) : nullptr;
        if (dialog == nullptr) {
            if (++tries > 300) poll.stop();
            return;
        }
        poll.stop();
        widget->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&]() { return QApplication::activeWindow() == widget; }));
        ran = true;
        body(widget, dialog);
        if (widget->isVisible()) DialogCloseBox(dialog);
    });
    poll.start(10);
    start();
    poll.stop();
    return ran;
}
