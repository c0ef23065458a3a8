// Template dialogs with real widgets under the offscreen platform, as the keyboard settings
// dialog uses them: a wrapping spin box answering the arrow keys and reporting every text change
// (an emptied field too), a substitute procedure on the spin field taking Enter and double
// clicks, pictures swapped in and restored pixel for pixel, group titles, check boxes with their
// text on the left, the templates' Japanese font, and a child window moved by its procedure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/qt/qt_layer.h"
#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "play/play_test_support.h"
#include "render/render.h"
#include "setting/audition.h"
#include "setting/keyboard_settings.h"
#include "support/capture_device.h"
#include "system/system_state.h"

namespace {
// The template and the picture are registered under these ids in SetUpTestSuite; the template
// refers to the picture by its id.
const int32_t kTemplate = 9301;
const int32_t kPictureResource = 9302;
// kSpin is the number field and kArrows the up-down attached to it. Notifications come in under
// the field's id, hence the "30" in the expected changes.
const int32_t kSpin = 30, kArrows = 31, kLeftBox = 51, kPicture = 70, kGroup = 80, kOk = 60;

// The numbers after the text are position and size, then flags. The last one links controls: the
// up-down names its field, kSpin, and the picture its resource. The arrows begin at 50, where the
// field from 10 with width 40 ends.
const DialogControl kControls[] = {
    {kGroup, CONTROL_GROUP, "before", 4, 4, 120, 100, 0, 0},
    {kSpin, CONTROL_EDIT, "", 10, 16, 40, 12, 0, 0},
    {kArrows, CONTROL_UPDOWN, "", 50, 16, 10, 12, CONTROL_WRAP, kSpin},
    {kLeftBox, CONTROL_CHECKBOX, "ピッチベンド\nチェンジ", 10, 34, 80, 20, CONTROL_TEXT_LEFT, 0},
    {52, CONTROL_CHECKBOX, "ピッチベンド", 10, 56, 80, 10, 0, 0},
    {kPicture, CONTROL_PICTURE, nullptr, 10, 70, 16, 16, 0, kPictureResource},
    {kOk, CONTROL_DEFAULT_BUTTON, "OK", 10, 110, 40, 14, 0, 0},
    {ID_CANCEL, CONTROL_BUTTON, "ｷｬﾝｾﾙ", 60, 110, 40, 14, 0, 0},
};
// The count is worked out from the array, so a control added to kControls needs no change here.
const DialogTemplate kDialog = {
    kTemplate,         "鍵盤設定", 130,       130,
    "ＭＳ Ｐゴシック", 9,          kControls, (int32_t)(sizeof(kControls) / sizeof(kControls[0]))};

int DrawRed(Surface s, int32_t w, int32_t h) {
    // The colour has red in its low byte, so 0x0000FF is pure red; the picture test reads it back
    // as qRgb(255, 0, 0).
    Rect r{0, 0, w, h};
    return SurfaceFillRect(s, &r, 0x0000FF);
}

// What the dialog procedure was told: "id/code" and, for edit changes, the field's text then.
struct Told {
    int32_t id;
    uint32_t code;
    std::string text;
};
// Filled by Proc and shared with the tests, which empty it just before the action they want to
// look at. Setting up the dialog may already have left entries.
std::vector<Told> told;
// Set when the dialog initialises and reset in SetUp only, so it keeps its value after the dialog
// has ended.
Window dialogNow = nullptr;
// Switches on the rule in Proc that turns a 0 into 1; SetUp switches it off again.
bool noZero = false;

// Records the commands the dialog receives and plays a minimal dialog with them. The initial range
// is 0 to 15 and the position 15, so the first Up key has to wrap.
LResult Proc(Window d, uint32_t message, WParam wParam, LParam) {
    if (message == WM_INITDIALOG) {
        dialogNow = d;
        SpinSetRange(d, kArrows, 15, 0); // the larger bound first, as the settings dialog does
        SpinSetPosition(d, kSpin, 15);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    Told t{CommandId(wParam), CommandCode(wParam), ""};
    // The text is read at the moment of the notification, because later changes would overwrite
    // it. For other codes it stays empty.
    if (t.code == NOTIFY_EDIT_CHANGE) {
        char text[32] = "";
        DialogGetItemText(d, t.id, text, sizeof(text));
        t.text = text;
    }
    // Recorded before the rule acts. The rule's SpinSetPosition brings a change notification of
    // its own, so a typed 0 is listed as "30 0" and then "30 1".
    told.push_back(t);
    // A rule of the dialog as the settings dialog has them: the field takes no 0.
    if (noZero && t.code == NOTIFY_EDIT_CHANGE && t.text == "0") SpinSetPosition(d, kSpin, 1);
    // OK has to be clicked, while a command of any code from the cancel control ends the dialog.
    if (t.id == kOk && t.code == NOTIFY_CLICKED) DialogEnd(d, kOk);
    if (t.id == ID_CANCEL) DialogEnd(d, ID_CANCEL);
    return 1;
}

// Gives the changes in the order they came, as "30 15". An emptied field gives "30 " with the
// space at the end.
std::vector<std::string> EditChanges() {
    std::vector<std::string> out;
    for (const Told& t : told)
        if (t.code == NOTIFY_EDIT_CHANGE) out.push_back(std::to_string(t.id) + " " + t.text);
    return out;
}
// Looks through everything recorded since told was last emptied, not just the latest command.
bool Pressed(int32_t id) {
    for (const Told& t : told)
        if (t.id == id && t.code == NOTIFY_CLICKED) return true;
    return false;
}

// A substitute on the spin field: records what it sees, takes Enter and double clicks.
std::vector<std::string> substituteSaw;
// Taken from the return value of WindowSetProc when Substitute is installed. Substitute passes
// messages on through it, so it must be set before the first one arrives.
WindowProc original = nullptr;
LResult Substitute(Window control, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_KEYDOWN:
        substituteSaw.push_back("down " + std::to_string(wParam));
        // Returning here keeps the key from the field's own procedure, and so from the default
        // button. The release is taken in the same way below.
        if (wParam == VK_RETURN) return 0;
        break;
    case WM_KEYUP:
        substituteSaw.push_back("up " + std::to_string(wParam));
        if (wParam == VK_RETURN) return 0;
        break;
    // Recorded but passed on. The test expects a char entry for the digit and none for Enter, so
    // taking the key down must suppress the character too.
    case WM_CHAR:
        substituteSaw.push_back("char " + std::to_string(wParam));
        break;
    case WM_LBUTTONDBLCLK:
        substituteSaw.push_back("double click");
        return 0;
    }
    return original(control, message, wParam, lParam);
}

// The context object of the timers that run the test bodies. Deleting it cancels a timer that has
// not fired, whose body refers to locals of a test that is over. Both fixtures use it.
QObject* scope = nullptr;

class QtDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static because Qt's application object refers to argc and argv for as long as it lives,
        // well beyond this function.
        static int argc = 1;
        static char name[] = "sorvane_flow_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(PlatformUiInit(&argc, argv), 0);
        // The picture and the template are registered once for the suite, before a test runs a
        // dialog that looks them up by id.
        ResourceRegisterPicture(kPictureResource, 16, 16, DrawRed);
        DialogRegisterTemplate(&kDialog);
    }
    void SetUp() override {
        // Without a responder the dialogs come up as real widgets, which these tests need.
        DialogSetResponder(nullptr, nullptr);
        told.clear();
        substituteSaw.clear();
        dialogNow = nullptr;
        noZero = false;
        scope = new QObject;
        QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Tells the program the size of the screen Qt really has, so both sides work with the same
        // screen coordinates.
        ScreenSetSize(screen.width(), screen.height());
        main_ = WindowCreateMain(MainProc, "Sorvane");
        ASSERT_NE(main_, nullptr);
        Settle();
    }
    void TearDown() override {
        // Deleted first, so that no body can still run while the window is destroyed and the
        // events are worked off.
        delete scope;
        scope = nullptr;
        WindowDestroy(main_);
        Settle();
    }
    static LResult MainProc(Window w, uint32_t m, WParam wp, LParam lp) {
        return WindowDefaultProc(w, m, wp, lp);
    }
    // Handling an event may post further ones, hence the repeated rounds. Deferred deletions are
    // sent explicitly, because processEvents alone does not carry them out at this level.
    static void Settle() {
        for (int i = 0; i < 20; i++) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Runs the dialog; body runs inside its modal loop, then the dialog is cancelled if open.
    intptr_t RunDialog(std::function<void(QWidget* dialog)> body) {
        // Queued before DialogRun, which does not return until the dialog ends; the timer then
        // fires from within the dialog's own loop.
        QTimer::singleShot(0, scope, [body]() {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog) {
                // Keyboard focus and key handling depend on the active window, so body starts only
                // after the activation has been waited for.
                dialog->activateWindow();
                EXPECT_TRUE(
                    QTest::qWaitFor([&]() { return QApplication::activeWindow() == dialog; }));
                body(dialog);
            }
            // Ends a dialog that body left open, without which DialogRun would not return. It also
            // runs after body has ended the dialog itself; the substitute test expects its result
            // kOk to outlast this -2.
            if (dialogNow) DialogEnd(dialogNow, -2);
        });
        return DialogRun(kTemplate, main_, Proc, 0);
    }
    Window main_ = nullptr;
};

// The edit field and its up-down appear as one QSpinBox. Null unless there is exactly one, so a
// second number field in the template would make the tests fail here.
QSpinBox* SpinOf(QWidget* dialog) {
    QList<QSpinBox*> spins = dialog->findChildren<QSpinBox*>();
    return spins.size() == 1 ? spins[0] : nullptr;
}

TEST_F(QtDialogTest, ArrowKeysWrapAndEveryTextChangeReachesTheDialog) {
    // The steps build on each other and cannot be reordered: 15 goes up to 0, down to 15, down to
    // 14, is emptied and then becomes 7.
    struct Step {
        const char* name;
        std::function<void(QSpinBox*)> user;
        std::string shown;                // the spin box's text afterwards
        std::vector<std::string> changes; // the edit changes the procedure was told of
    } steps[] = {
        {"up at the top wraps to the bottom",
         [](QSpinBox* s) { QTest::keyClick(s, Qt::Key_Up); },
         "0",
         {"30 0"}},
        {"down at the bottom wraps to the top",
         [](QSpinBox* s) { QTest::keyClick(s, Qt::Key_Down); },
         "15",
         {"30 15"}},
        {"down steps by one",
         [](QSpinBox* s) { QTest::keyClick(s, Qt::Key_Down); },
         "14",
         {"30 14"}},
        {"emptying the field reaches the dialog as no number",
         [](QSpinBox* s) {
             // End puts the cursor behind "14", so the two backspaces leave "1" and then nothing.
             // That makes the two changes expected, the second with empty text.
             QTest::keyClick(s, Qt::Key_End);
             QTest::keyClick(s, Qt::Key_Backspace);
             QTest::keyClick(s, Qt::Key_Backspace);
         },
         "",
         {"30 1", "30 "}},
        {"typing a digit", [](QSpinBox* s) { QTest::keyClick(s, Qt::Key_7); }, "7", {"30 7"}},
    };
    std::vector<std::string> shown, emptyReads;
    std::vector<std::vector<std::string>> changes;
    int32_t emptyPosition = 0;
    // Starts at 0, so the expected -1 can only come from the call made on the empty field.
    int emptyResult = 0;
    bool wraps = false;
    QString bigText;
    RunDialog([&](QWidget* dialog) {
        QSpinBox* spin = SpinOf(dialog);
        ASSERT_NE(spin, nullptr);
        wraps = spin->wrapping();
        spin->setFocus();
        for (const Step& s : steps) {
            told.clear();
            s.user(spin);
            shown.push_back(spin->text().toStdString());
            changes.push_back(EditChanges());
            // Recognises the step by the beginning of its name, so renaming it would skip this
            // reading. The position has to be asked now, before the next step types a digit.
            if (std::string(s.name).rfind("emptying", 0) == 0)
                emptyResult = SpinGetPosition(dialogNow, kSpin, &emptyPosition);
        }
        // The program's own refresh shows a plain integer and reports only through the
        // position's own notification.
        SpinSetRange(dialogNow, kSpin, 0, 65535);
        // Emptied after the range was widened, so only the setting itself is counted. The range
        // comes first because 12345 lies above the old bound of 15.
        told.clear();
        SpinSetPosition(dialogNow, kSpin, 12345);
        bigText = spin->text();
        // A further entry behind those of the steps, so changes is one longer than shown; it is
        // read with back() at the end.
        changes.push_back(EditChanges());
    });
    EXPECT_TRUE(wraps) << "the up-down's CONTROL_WRAP";
    // Guards the indexing below, and also catches a body that gave up early and left the list
    // empty.
    ASSERT_EQ(shown.size(), sizeof(steps) / sizeof(steps[0]));
    for (size_t i = 0; i < shown.size(); i++) {
        EXPECT_EQ(shown[i], steps[i].shown) << steps[i].name;
        EXPECT_EQ(changes[i], steps[i].changes) << steps[i].name << ": once per change";
    }
    EXPECT_EQ(emptyResult, -1) << "an empty field is no number";
    EXPECT_EQ(bigText, QString("12345")) << "no thousands separators";
    EXPECT_EQ(changes.back(), std::vector<std::string>{"30 12345"});
}

TEST_F(QtDialogTest, TheDialogsRuleCorrectsTheFieldWhileTheUserTypes) {
    // Must be set before the dialog runs; Proc reads it at each change.
    noZero = true;
    std::string typed, stepped;
    std::vector<std::string> typedChanges, steppedChanges;
    RunDialog([&](QWidget* dialog) {
        QSpinBox* spin = SpinOf(dialog);
        ASSERT_NE(spin, nullptr);
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_End);
        // Two backspaces take "15" to "1" and to nothing. Neither is "0", so the rule does not
        // step in before the digit is typed.
        QTest::keyClick(spin, Qt::Key_Backspace);
        QTest::keyClick(spin, Qt::Key_Backspace);
        told.clear();
        QTest::keyClick(spin, Qt::Key_0);
        typed = spin->text().toStdString();
        typedChanges = EditChanges();
        told.clear();
        QTest::keyClick(spin, Qt::Key_Down); // 1 down to 0, which the rule refuses
        // The Down key takes the 1 to 0 and the rule puts 1 back within the same key press, so the
        // text looks unchanged while two changes were reported.
        stepped = spin->text().toStdString();
        steppedChanges = EditChanges();
    });
    EXPECT_EQ(typed, "1") << "the field shows the corrected value";
    EXPECT_EQ(typedChanges, (std::vector<std::string>{"30 0", "30 1"}));
    EXPECT_EQ(stepped, "1");
    EXPECT_EQ(steppedChanges, (std::vector<std::string>{"30 0", "30 1"}));
}

TEST_F(QtDialogTest, ASubstituteOnTheSpinFieldTakesEnterAndDoubleClicks) {
    // Starts out true although false is expected, so the test cannot pass without having reached
    // the reading below. doubleSelected does the same.
    bool enterPressedDefault = true, reachedAfterTyping = false;
    std::vector<std::string> sawEnter, sawDigit, sawDouble;
    std::string textAfterDigit;
    bool doubleSelected = true;
    intptr_t result = RunDialog([&](QWidget* dialog) {
        QSpinBox* spin = SpinOf(dialog);
        ASSERT_NE(spin, nullptr);
        QLineEdit* line = spin->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        // The returned procedure is needed twice: Substitute passes messages on to it, and it is
        // put back before the last Enter.
        original = WindowSetProc(DialogGetItem(dialogNow, kSpin), Substitute);
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_Return);
        // Gives a button click that might have been queued the chance to arrive before the test
        // states that there was none.
        QCoreApplication::processEvents();
        sawEnter = substituteSaw;
        enterPressedDefault = Pressed(kOk);
        substituteSaw.clear();
        QTest::keyClick(spin, Qt::Key_End);
        QTest::keyClick(spin, Qt::Key_Backspace);
        QTest::keyClick(spin, Qt::Key_Backspace);
        // Drops what the clearing keys recorded, so sawDigit holds the 5 alone.
        substituteSaw.clear();
        QTest::keyClick(spin, Qt::Key_5);
        sawDigit = substituteSaw;
        textAfterDigit = spin->text().toStdString();
        substituteSaw.clear();
        // Any selection left from the typing has to go first, otherwise hasSelectedText below
        // would say nothing about the double click.
        line->deselect();
        QPoint at = line->rect().center();
        QTest::mouseDClick(line, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(line, Qt::LeftButton, Qt::NoModifier, at);
        sawDouble = substituteSaw;
        // Taken, the double click never reached the field, which would select the word.
        doubleSelected = line->hasSelectedText();
        // Back to the control's own procedure, Enter presses the default button again.
        WindowSetProc(DialogGetItem(dialogNow, kSpin), original);
        // The original procedure is back, so this Enter reaches OK and ends the dialog with kOk,
        // which is also the result checked at the end.
        QTest::keyClick(spin, Qt::Key_Return);
        reachedAfterTyping = Pressed(kOk);
    });
    // For a digit, the key code and the character code are the same number, 53 for '5', so one
    // string serves the down, char and up entries.
    const std::string enter = std::to_string(VK_RETURN), five = std::to_string('5');
    EXPECT_EQ(sawEnter, (std::vector<std::string>{"down " + enter, "up " + enter}));
    EXPECT_FALSE(enterPressedDefault) << "a taken Enter presses no button";
    EXPECT_EQ(sawDigit, (std::vector<std::string>{"down " + five, "char " + five, "up " + five}));
    EXPECT_EQ(textAfterDigit, "5") << "a passed key reaches the field";
    EXPECT_EQ(sawDouble, std::vector<std::string>{"double click"});
    EXPECT_FALSE(doubleSelected);
    EXPECT_TRUE(reachedAfterTyping);
    EXPECT_EQ(result, kOk);
}

// The label's shown pixels, at the screen's device pixels.
QImage Shown(QLabel* label) {
    // The grab is taken at the screen's pixel ratio. Format_RGB32 makes the pixels opaque, so they
    // compare equal to values made with qRgb.
    return label->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Takes three shots of one label, with the template's picture, the checkerboard and the first
// picture again, and compares the pixels once the dialog has closed.
TEST_F(QtDialogTest, PicturesSwapInPixelForPixelAndRestore) {
    Surface checker = nullptr;
    Bitmap checkerBitmap = nullptr;
    ASSERT_EQ(SurfaceCreate(16, 16, &checker, &checkerBitmap), 0);
    // A checkerboard of single device pixels: any scaling on the way would blur it.
    uint32_t* pixels = nullptr;
    // The surface is asked for as 16 by 16, but its real size in device pixels is returned in dw
    // and dh and may be larger on a fine screen.
    int32_t stride = 0, dw = 0, dh = 0;
    ASSERT_EQ(SurfaceGetPixels(checker, &pixels, &stride, &dw, &dh), 0);
    // The stride is in bytes and a pixel takes four, so stride / 4 is the step from row to row.
    // Points with an odd x + y become blue and the rest white: (0, 0) is white, (1, 0) blue.
    for (int32_t y = 0; y < dh; y++)
        for (int32_t x = 0; x < dw; x++)
            pixels[y * (stride / 4) + x] = (x + y) % 2 ? 0xFF0000FF : 0xFFFFFFFF;
    QImage ownShot, swappedShot, restoredShot;
    double labelRatio = 0;
    Surface returned = nullptr;
    RunDialog([&](QWidget* dialog) {
        QLabel* label = nullptr;
        // Finds the picture control as the label that has a pixmap; labels that hold text, such as
        // a title, are passed over.
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (!l->pixmap().isNull()) label = l;
        ASSERT_NE(label, nullptr) << "the picture control";
        ownShot = Shown(label);
        // Hands back the picture shown until now, which is kept so that it can be put back below.
        returned = DialogSetItemPicture(dialogNow, kPicture, checker);
        swappedShot = Shown(label);
        labelRatio = label->pixmap().devicePixelRatio();
        // Puts the template's picture back while the dialog is open, so the checkerboard is no
        // longer on show when it is freed at the end.
        DialogSetItemPicture(dialogNow, kPicture, returned);
        restoredShot = Shown(label);
    });
    double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_NE(returned, nullptr) << "the template's picture came back";
    EXPECT_EQ(labelRatio, ratio) << "the pixmap is as fine as the screen";
    // The points below go up to dw - 1 and dh - 1, so a smaller shot must stop the test before
    // they are read.
    ASSERT_GE(swappedShot.width(), dw);
    ASSERT_GE(swappedShot.height(), dh);
    // Two points at the top left and two at the bottom right. With 16 by 16 pixels, (15, 14) has
    // the sum 29 and is blue, (15, 15) has 30 and is white; scaling or a shift by one pixel would
    // upset these.
    for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(dw - 1, dh - 2), QPoint(dw - 1, dh - 1)}) {
        QRgb expected = (p.x() + p.y()) % 2 ? qRgb(0, 0, 255) : qRgb(255, 255, 255);
        EXPECT_EQ(swappedShot.pixel(p), expected) << p.x() << "," << p.y();
    }
    EXPECT_EQ(ownShot.pixel(1, 0), qRgb(255, 0, 0)) << "the template's red picture first";
    EXPECT_EQ(restoredShot.pixel(1, 0), qRgb(255, 0, 0)) << "restored";
    // Looks at the far corner too, where the checkerboard was blue, so a picture restored only in
    // part is noticed.
    EXPECT_EQ(restoredShot.pixel(dw - 1, dh - 2), qRgb(255, 0, 0));
    SurfaceFree(checker, checkerBitmap);
}

// A group box's title as the widget shows it and where: the toolkit's group box, or a frame
// with the title as a label inside. Coordinates of the group.
QString GroupTitle(QWidget* group, QRect* where = nullptr) {
    // A null group falls through both branches and gives "<no title>", with where left as it was.
    if (auto* box = qobject_cast<QGroupBox*>(group)) {
        QStyleOptionGroupBox option;
        // initFrom copies the general state of the widget but not the title or the parts wanted.
        // Both are filled in by hand, since the style works out the label's rectangle from them.
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (where)
            *where = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                  QStyle::SC_GroupBoxLabel, box);
        return box->title();
    }
    QLabel* label = group ? group->findChild<QLabel*>() : nullptr;
    if (label == nullptr) return "<no title>";
    if (where) *where = label->geometry();
    return label->text();
}

TEST_F(QtDialogTest, TitlesTextsAndTheTemplatesFont) {
    QString titleBefore, titleAfter, family;
    QRect indicator, contents;
    int twoLineHeight = 0, oneLineHeight = 0, lineHeight = 0;
    RunDialog([&](QWidget* dialog) {
        // Fetched through dialogNow, which Proc has set while the dialog initialised, before this
        // body runs.
        QWidget* group = QtDialogControl(dialogNow, kGroup);
        ASSERT_NE(group, nullptr);
        titleBefore = GroupTitle(group);
        DialogSetItemText(dialogNow, kGroup, "音程と音量の配置(低 -> 高 | 小 -> 大)");
        titleAfter = GroupTitle(group);
        // QFontInfo names the font really in use, while the font object itself would name the one
        // asked for.
        family = QFontInfo(dialog->font()).family();
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
            // The template has two check boxes, and only the one with its text on the left has a
            // line break, which tells them apart here.
            if (box->text().contains('\n')) {
                QStyleOptionButton option;
                // initFrom also takes over the widget's layout direction, which decides on which
                // side the style places the indicator.
                option.initFrom(box);
                option.text = box->text();
                indicator =
                    box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
                twoLineHeight = box->sizeHint().height();
                lineHeight = box->fontMetrics().height();
            } else {
                oneLineHeight = box->sizeHint().height();
            }
        }
    });
    EXPECT_EQ(titleBefore, QString("before"));
    EXPECT_EQ(titleAfter, QString::fromUtf8("音程と音量の配置(低 -> 高 | 小 -> 大)"));
    EXPECT_GT(indicator.left(), contents.left()) << "the box right of its text";
    EXPECT_GE(twoLineHeight, oneLineHeight + lineHeight / 2) << "a text with a line break";
    // Skipping leaves the test at once, so the check that depends on an installed font comes last,
    // after the others have run.
    if (!QFontDatabase::families().contains("IPAPGothic"))
        GTEST_SKIP() << "IPAPGothic is not installed (fonts-ipafont-gothic)";
    EXPECT_EQ(family.toStdString(), "IPAPGothic") << "stands in for ＭＳ Ｐゴシック";
}

// The messages of interest with their lParam, in order of arrival; the first and the last entries
// are checked.
std::vector<std::pair<uint32_t, LParam>> childSaw;
// Preset to 1, so that the 0 expected after the press can only come from WindowBeginMove.
int beginMoveResult = 1;
LResult MovingChild(Window w, uint32_t message, WParam wParam, LParam lParam) {
    if (message == WM_LBUTTONDOWN || message == WM_MOVE || message == WM_LBUTTONUP)
        childSaw.push_back({message, lParam});
    // The move is begun while the button press is being handled, after the press was recorded, so
    // the press stays the first entry.
    if (message == WM_LBUTTONDOWN) beginMoveResult = WindowBeginMove(w);
    return WindowDefaultProc(w, message, wParam, lParam);
}

TEST_F(QtDialogTest, AChildMovedByItsProcedureFollowsThePointer) {
    childSaw.clear();
    beginMoveResult = 1;
    Window child = WindowCreateChild(main_, MovingChild, 100, 100, 40, 30, 1);
    ASSERT_NE(child, nullptr);
    Settle();
    QWidget* w = QtWidgetOf(child);
    ASSERT_NE(w, nullptr);
    // The press is also kept in screen coordinates, because the widget moves away under the
    // pointer and its own coordinates shift with it.
    const QPoint press(15, 15), pressGlobal = w->mapToGlobal(press);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_EQ(beginMoveResult, 0);
    // Read while the button is down, since the move cursor is expected only during the move.
    Qt::CursorShape moving = w->cursor().shape();
    struct Step {
        QPoint by; // from the press, on the screen
        // Both places are counted from the press, not from the step before: 100 + 30 and 100 + 20
        // give 130, 120, and 100 - 10 and 100 + 45 give 90, 145.
        int32_t x, y;
    } steps[] = {{{30, 20}, 130, 120}, {{-10, 45}, 90, 145}};
    for (const Step& s : steps) {
        // The target is converted again at each step, because the widget's origin has changed
        // since the last one.
        QTest::mouseMove(w, w->mapFromGlobal(pressGlobal + s.by));
        Rect r;
        ASSERT_EQ(WindowGetRect(child, &r), 0);
        int32_t x = r.left, y = r.top;
        // WindowGetRect gives screen coordinates, while the expected places are in the main
        // window's client area.
        WindowScreenToClient(main_, &x, &y);
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
        EXPECT_EQ(w->pos(), QPoint(s.x, s.y)) << "the widget follows";
        EXPECT_EQ(r.right - r.left, 40) << "the size stays";
        ASSERT_FALSE(childSaw.empty());
        EXPECT_EQ(childSaw.back().first, (uint32_t)WM_MOVE);
        EXPECT_EQ(childSaw.back().second, MakePointParam(s.x, s.y)) << "WM_MOVE with the place";
    }
    // Released at the point of the last step, so the release adds no movement of its own.
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier,
                        w->mapFromGlobal(pressGlobal + QPoint(-10, 45)));
    // Released, the pointer moves alone.
    QTest::mouseMove(w, w->mapFromGlobal(pressGlobal + QPoint(60, 60)));
    // Lets a late movement take effect before the place is checked; the child must still be at 90,
    // 145 after the pointer went elsewhere.
    Settle();
    EXPECT_EQ(w->pos(), QPoint(90, 145));
    EXPECT_EQ(moving, Qt::SizeAllCursor) << "the move cursor while moving";
    EXPECT_EQ(childSaw.front().first, (uint32_t)WM_LBUTTONDOWN);
    WindowDestroy(child);
}
} // namespace

// ---- The keyboard settings dialog on the real widgets ----

namespace {

// A keyboard of 800 x 600 pixels, note-only with a fixed grid of 8 x 8 from note 60, whose
// window is the main window; the dialog runs over it as play mode runs it.
class QtSettingsDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "sorvane_flow_tests";
        static char* argv[] = {name, nullptr};
        // Both fixtures make this call and expect 0, so initialising the platform a second time in
        // one process has to succeed.
        ASSERT_EQ(PlatformUiInit(&argc, argv), 0);
    }
    void SetUp() override {
        DialogSetResponder(nullptr, nullptr);
        // The keyboards, the system state, the dialog's settings and the audition are shared by
        // the whole program, so whatever an earlier test left is cleared before the keyboard is
        // made.
        PaletResetAll();
        SystemStateReset();
        KeyboardSettingsReset();
        AuditionReset();
        SetSoundSource(SRC_GS);
        RenderRegisterPictures();
        scope = new QObject;
        QRect screen = QGuiApplication::primaryScreen()->geometry();
        ScreenSetSize(screen.width(), screen.height());
        main_ = WindowCreateMain(MainProc, "Sorvane");
        ASSERT_NE(main_, nullptr);
        id = PaletCreate(0, 0, 800, 600, nullptr);
        ASSERT_GT(id, 0);
        // Turned off before the layout is set, so that the grid stays at the given 8 by 8.
        ASSERT_EQ(PaletClearOptions(id, PLTOPT_AUTO_GRID), 0);
        // Base note 60 and a grid of 8 by 8; the last argument 0 stands for note-only. The mapped
        // cases below pass 48 and 72 with no grid and a 1 instead.
        ASSERT_EQ(PaletSetNoteLayout(id, 60, 0, 8, 8, 0), 0);
        ASSERT_EQ(PaletRecompute(id), 0);
        Settle();
    }
    void TearDown() override {
        // As in the other fixture, a body that has not run is cancelled before the state it would
        // use is torn down.
        delete scope;
        scope = nullptr;
        AuditionReset();
        KeyboardSettingsReset();
        PaletResetAll();
        WindowDestroy(main_);
        Settle();
        SystemStateReset();
    }
    static LResult MainProc(Window w, uint32_t m, WParam wp, LParam lp) {
        return WindowDefaultProc(w, m, wp, lp);
    }
    static void Settle() {
        for (int i = 0; i < 20; i++) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Runs the dialog; body acts inside its modal loop with the dialog's widget and window, then
    // ｷｬﾝｾﾙ is clicked if the dialog is still open. The dialog's result.
    int Run(std::function<void(QWidget* widget, Window dialog)> body) {
        // The timer is queued before RunKeyboardSettings, which runs the modal loop, so body acts
        // while that call is still waiting.
        QTimer::singleShot(0, scope, [body]() {
            QWidget* widget = QApplication::activeModalWidget();
            Window dialog = QtDialogOf(widget);
            EXPECT_NE(dialog, nullptr) << "the settings dialog is not up";
            if (dialog == nullptr) return;
            widget->activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([&]() { return QApplication::activeWindow() == widget; }));
            body(widget, dialog);
            // Cancel is pressed only if body left the dialog open, so an OK given by body decides
            // the result.
            if (widget->isVisible())
                QTest::mouseClick(QtDialogControl(dialog, IDC_KS_CANCEL), Qt::LeftButton);
        });
        // The result is 1 when the dialog was ended by OK. The dialog works on the keyboard id, so
        // tests set its layout before they call Run.
        return RunKeyboardSettings(main_, id);
    }
    Window main_ = nullptr;
    // The number of the keyboard made in SetUp. The tests change its layout between cases instead
    // of making a new one.
    int32_t id = 0;
};

// Null when the control is absent or no QSpinBox. TextOf turns that into a text which matches no
// expected number.
QSpinBox* SpinOf(Window dialog, int32_t id) {
    return qobject_cast<QSpinBox*>(QtDialogControl(dialog, id));
}
std::string TextOf(Window dialog, int32_t id) {
    QSpinBox* spin = SpinOf(dialog, id);
    return spin ? spin->text().toStdString() : "<no spin box>";
}

// Digits typed one at a time into the real spin box: a rule that changes another field waits
// until the value is complete (the field left with Tab, Enter, a button, an arrow's step), and
// what is stored is what the rules leave.
TEST_F(QtSettingsDialogTest, RulesOnOtherFieldsWaitUntilTheTypedValueIsComplete) {
    // The ways of finishing a typed value. Tab and the arrow leave the dialog open, while Enter
    // and the OK button also end it.
    enum Finish { TAB, ENTER, OK_BUTTON, ARROW_DOWN };
    struct Case {
        const char* what;
        bool mapped;        // notes 48..72 mapped; else note-only, 8 x 8 from 60
        int32_t field;      // selected and typed into
        const char* digits; // one key each
        int32_t other;      // the field the rules may change
        Finish finish;
        // One entry for each digit typed. These show that the rule waits: after the 5 of "59" the
        // highest note is 5, below the lowest 48, yet the lowest must still read 48.
        std::vector<std::string> otherWhileTyping; // after each digit
        std::string otherAfter;                    // once finished
        // Chooses which stored range is compared with low and high, as a case deals either with
        // notes or with velocities.
        bool notes;                                // the stored range: notes, else velocities
        uint32_t low, high;                        // stored by OK
    };
    // The cases cover values that satisfy the rule only when complete, such as 100 after 1 and 10
    // against a lowest of 30, and values that break it when complete, such as 40 against 48.
    const Case cases[] = {
        {"a highest note of 59 above the lowest 48 leaves it",
         true,
         IDC_KS_HIGH_NOTE,
         "59",
         IDC_KS_LOW_NOTE,
         TAB,
         {"48", "48"},
         "48",
         true,
         48,
         59},
        {"a highest velocity of 100 above the lowest 30 leaves it",
         false,
         IDC_KS_HIGH_VEL,
         "100",
         IDC_KS_LOW_VEL,
         OK_BUTTON,
         {"30", "30", "30"},
         "30",
         false,
         30,
         100},
        {"a highest note of 40 below the lowest pulls it down once left",
         true,
         IDC_KS_HIGH_NOTE,
         "40",
         IDC_KS_LOW_NOTE,
         TAB,
         {"48", "48"},
         "40",
         true,
         40,
         40},
        {"OK right after typing stores the corrected velocities",
         false,
         IDC_KS_HIGH_VEL,
         "20",
         IDC_KS_LOW_VEL,
         OK_BUTTON,
         {"30", "30"},
         "20",
         false,
         20,
         20},
        {"Enter after typing stores the corrected velocities",
         false,
         IDC_KS_HIGH_VEL,
         "20",
         IDC_KS_LOW_VEL,
         ENTER,
         {"30", "30"},
         "20",
         false,
         20,
         20},
        {"a lowest note typed above the highest pushes it up once left",
         true,
         IDC_KS_LOW_NOTE,
         "80",
         IDC_KS_HIGH_NOTE,
         TAB,
         {"72", "72"},
         "80",
         true,
         80,
         80},
        {"an arrow's step below the lowest pulls it down at once",
         true,
         IDC_KS_HIGH_NOTE,
         "48",
         IDC_KS_LOW_NOTE,
         ARROW_DOWN,
         {"48", "48"},
         "47",
         true,
         47,
         47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The layout is set anew for each case, because the OK of the case before has stored its
        // own values in the same keyboard.
        if (c.mapped) {
            ASSERT_EQ(PaletSetNoteLayout(id, 48, 72, 0, 0, 1), 0);
            ASSERT_EQ(PaletSetOrder(id, 2, 1), 0);
        } else {
            ASSERT_EQ(PaletSetNoteLayout(id, 60, 0, 8, 8, 0), 0);
        }
        // The lowest velocity 30 is the value the velocity cases start from; an earlier case may
        // have stored another.
        ASSERT_EQ(PaletSetVolumeRange(id, 30, 127), 0);
        ASSERT_EQ(PaletRecompute(id), 0);
        std::vector<std::string> whileTyping;
        std::string after;
        int result = Run([&](QWidget*, Window dialog) {
            QSpinBox* spin = SpinOf(dialog, c.field);
            ASSERT_NE(spin, nullptr);
            // Clicks into the line edit inside the spin box to bring the focus there as a user
            // does. Leaving the field later is what completes the value.
            QTest::mouseClick(spin->findChild<QLineEdit*>(), Qt::LeftButton);
            // With the whole text selected, the first digit replaces the old value instead of
            // being added to it.
            spin->selectAll();
            for (const char* d = c.digits; *d; d++) {
                QTest::keyClick(spin, *d);
                whileTyping.push_back(TextOf(dialog, c.other));
            }
            switch (c.finish) {
            case TAB:
                // Tab alone must bring the correction, so the other field is read before OK is
                // clicked.
                QTest::keyClick(spin, Qt::Key_Tab);
                after = TextOf(dialog, c.other);
                QTest::mouseClick(QtDialogControl(dialog, IDC_KS_OK), Qt::LeftButton);
                break;
            case ARROW_DOWN:
                // Typing 48 against a lowest of 48 changes nothing. The step to 47 is a complete
                // value at once and pulls the lowest note to 47.
                QTest::keyClick(spin, Qt::Key_Down);
                after = TextOf(dialog, c.other);
                QTest::mouseClick(QtDialogControl(dialog, IDC_KS_OK), Qt::LeftButton);
                break;
            case ENTER:
                // Enter completes the value and ends the dialog in one go. The other field is read
                // after that, so its widget has to exist until the body returns.
                QTest::keyClick(spin, Qt::Key_Return);
                after = TextOf(dialog, c.other);
                break;
            case OK_BUTTON:
                QTest::mouseClick(QtDialogControl(dialog, IDC_KS_OK), Qt::LeftButton);
                after = TextOf(dialog, c.other);
                break;
            }
        });
        EXPECT_EQ(result, 1) << "ended by OK";
        EXPECT_EQ(whileTyping, c.otherWhileTyping);
        EXPECT_EQ(after, c.otherAfter);
        uint32_t low = 0, high = 0;
        // Reads back what the keyboard holds, not what the fields showed, so a correction that was
        // displayed but not stored would be noticed.
        if (c.notes) {
            PaletNoteRange notes{};
            ASSERT_EQ(PaletGetNoteRange(id, &notes), 0);
            low = notes.BASENOTE;
            high = notes.topNote;
        } else {
            PaletVolumeRange velocity{};
            ASSERT_EQ(PaletGetVolumeRange(id, &velocity), 0);
            low = velocity.BASEVOL;
            high = velocity.MAXVOL;
        }
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
}

// The audition stops on any command of the dialog; a click into a number field is one, whether
// the focus comes in with it or was there (the scale started by Enter in the program field).
TEST_F(QtSettingsDialogTest, ClickingIntoANumberFieldStopsTheAudition) {
    const int device = CaptureInstall();
    ASSERT_GE(device, 0);
    ASSERT_EQ(SetMidiDevice(device, "Capture", sizeof "Capture"), 0);
    // With manual timers the scale advances only when PumpFor lets time pass, so the test decides
    // which note is sounding.
    InstallManualTimers();
    PaletMidiInfo info{};
    // Read, changed and written back, so the values this test does not care about are kept.
    ASSERT_EQ(PaletGetMidiInfo(id, &info), 0);
    info.CHANNEL = 2;
    info.TIMBRE = 5;
    info.BANKSMSB = 0;
    info.BANKSLSB = 0;
    ASSERT_EQ(PaletSetMidiInfo(id, &info), 0);
    struct Case {
        const char* what;
        int32_t started;  // the control the scale is started from: the button, or Enter there
        int32_t clicked;  // the number field clicked into
        // The scale begins at 60 and goes on with 62 and 64, one note a step, so this also fixes
        // how long the test waits before the click.
        uint32_t playing; // the note sounding when clicked
    };
    const Case cases[] = {
        {"the lowest note's field after the button", IDC_KS_AUDITION, IDC_KS_LOW_NOTE, 62},
        {"the release field after the button", IDC_KS_AUDITION, IDC_KS_RELEASE, 60},
        {"the program field that has the focus, after Enter there", IDC_KS_PROGRAM, IDC_KS_PROGRAM,
         64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened and closed again for each case, so no case inherits a scale from the one before.
        ASSERT_EQ(AuditionOpen(), 0);
        std::vector<std::string> started, stopped, after;
        Run([&](QWidget*, Window dialog) {
            // Drops whatever opening the dialog sent, so started begins with the audition itself.
            CaptureClear();
            QWidget* from = QtDialogControl(dialog, c.started);
            ASSERT_NE(from, nullptr);
            if (c.started == IDC_KS_AUDITION) {
                QTest::mouseClick(from, Qt::LeftButton);
            } else {
                // Enter starts the scale only from the program field, so the focus is put there
                // first. It stays there, which makes the later click one into a field that already
                // has it.
                QTest::mouseClick(from->findChild<QLineEdit*>(), Qt::LeftButton);
                QTest::keyClick(from, Qt::Key_Return);
            }
            Settle();
            started = HexMessages(CaptureBytes());
            // Waits 0, 1 or 2 steps for the notes 60, 62 and 64.
            PumpFor(AUDITION_STEP_MS * (c.playing == 60 ? 0 : c.playing == 62 ? 1 : 2));
            // Discards the notes played up to now, so that stopped holds just what the click
            // causes.
            CaptureClear();
            QWidget* field = QtDialogControl(dialog, c.clicked);
            ASSERT_NE(field, nullptr);
            QTest::mouseClick(field->findChild<QLineEdit*>(), Qt::LeftButton);
            stopped = HexMessages(CaptureBytes());
            CaptureClear();
            // Time enough for further steps if the scale were still running, so an empty capture
            // shows that it has stopped.
            PumpFor(2000);
            after = HexMessages(CaptureBytes());
        });
        AuditionClose();
        // Channel 2 appears as the low digit of each status byte. The messages are bank select
        // with both halves 0, program 5, and note 60 (3C) on with velocity 100 (64).
        const std::vector<std::string> start = {"B2 00 00", "B2 20 00", "C2 05", "92 3C 64"};
        EXPECT_EQ(started, start);
        char off[16];
        // Note off for the sounding note on the same channel: 62 gives "82 3E 00".
        snprintf(off, sizeof off, "82 %02X 00", c.playing);
        EXPECT_EQ(stopped, std::vector<std::string>{off}) << "the sounding note ends";
        EXPECT_TRUE(after.empty()) << "the scale goes no further: " << after.size();
    }
    UninstallManualTimers();
    CaptureUninstall();
}

// The checked order among the radio buttons on the screen; 0 when none is.
int32_t CheckedOrder(Window dialog) {
    // The place in this list gives the order, counted from 1. The ids jump from 1066 to 1070, so
    // the order cannot be worked out from the id by subtraction.
    const int32_t radios[] = {1065, 1066, 1070, 1071, 1072, 1073, 1074, 1075,
                              1076, 1077, 1078, 1079, 1080, 1081, 1082, 1083};
    int32_t order = 0;
    for (int32_t i = 0; i < 16; i++) {
        auto* radio = qobject_cast<QRadioButton*>(QtDialogControl(dialog, radios[i]));
        // A second checked radio turns the result into -1, and it stays -1 after that, so a broken
        // exclusive group is not mistaken for a valid order.
        if (radio != nullptr && radio->isChecked()) order = order == 0 ? i + 1 : -1;
    }
    return order;
}

// A click on an order's picture chooses its order, as a click on a radio button's text does;
// the picture of an order that cannot be chosen does nothing.
TEST_F(QtSettingsDialogTest, ClickingAnOrdersPictureChoosesTheOrder) {
    struct Case {
        const char* what;
        bool mapped;      // 1104 clicked first: orders 1..8 with the velocity mapped
        int32_t disabled; // a radio button disabled first, or 0
        int32_t picture;
        // For the disabled radio this is 4, the order set before the dialog opened, because the
        // click must change nothing.
        int32_t checked; // the order checked afterwards, and stored by OK
    };
    const Case cases[] = {
        {"order 9", false, 0, IDC_KS_PICTURE_9, 9},
        {"order 16", false, 0, IDC_KS_PICTURE_16, 16},
        {"order 3", false, 0, IDC_KS_PICTURE_3, 3},
        {"order 5 with the velocity mapped", true, 0, 1091, 5},
        {"a disabled order's picture does nothing", false, 1077, 1096, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(PaletSetNoteLayout(id, 60, 0, 8, 8, 0), 0);
        ASSERT_EQ(PaletSetOrder(id, 4, 0), 0);
        ASSERT_EQ(PaletSetOrder(id, 2, 1), 0);
        // Set last with the flag 0, so each case opens with the note-only order 4 checked,
        // whatever the case before has stored.
        ASSERT_EQ(PaletSetOrder(id, 4, 0), 0);
        ASSERT_EQ(PaletRecompute(id), 0);
        // CheckedOrder does not return -2, so a body that stopped before the reading cannot pass
        // by chance.
        int32_t checked = -2;
        Run([&](QWidget*, Window dialog) {
            if (c.mapped)
                QTest::mouseClick(QtDialogControl(dialog, IDC_KS_MAP_VOLUME), Qt::LeftButton);
            if (c.disabled != 0) {
                // 1077 is the tenth radio in CheckedOrder's list, and the picture clicked in that
                // case, 1096, belongs to the same order.
                ASSERT_EQ(DialogEnableItem(dialog, c.disabled, 0), 0);
            }
            QWidget* picture = QtDialogControl(dialog, c.picture);
            ASSERT_NE(picture, nullptr);
            // The click is sent straight to the widget, so it is first made sure that a user could
            // see the picture.
            ASSERT_TRUE(picture->isVisible());
            QTest::mouseClick(picture, Qt::LeftButton);
            // Read before OK, so the check on the screen and the order stored afterwards are
            // compared separately.
            checked = CheckedOrder(dialog);
            QTest::mouseClick(QtDialogControl(dialog, IDC_KS_OK), Qt::LeftButton);
        });
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(PaletGetOrder(id), (uint32_t)c.checked);
    }
}

// The group of the order pictures: its title inside the frame, and every radio button and
// picture of the group inside the frame's contents, none on the frame line or over the title,
// with both titles (the velocity-mapped one is the longer).
TEST_F(QtSettingsDialogTest, TheOrderGroupsTitleAndControlsStayInsideItsFrame) {
    // The sixteen radios, 1065 to 1083, followed by the sixteen pictures, 1084 to 1102. Both runs
    // have gaps in their ids, so they are written out.
    const int32_t members[] = {1065, 1066, 1070, 1071, 1072, 1073, 1074, 1075, 1076, 1077, 1078,
                               1079, 1080, 1081, 1082, 1083, 1084, 1085, 1086, 1090, 1091, 1092,
                               1093, 1094, 1095, 1096, 1097, 1098, 1099, 1100, 1101, 1102};
    std::vector<std::string> faults;
    std::vector<std::string> titles;
    Run([&](QWidget*, Window dialog) {
        QWidget* group = QtDialogControl(dialog, IDC_KS_ORDER_GROUP);
        ASSERT_NE(group, nullptr);
        // The plain title comes first because the fixture's keyboard is note-only; the second
        // round reaches the mapped title by one click on the check box.
        for (bool mapped : {false, true}) {
            if (mapped)
                QTest::mouseClick(QtDialogControl(dialog, IDC_KS_MAP_VOLUME), Qt::LeftButton);
            const char* kind = mapped ? "mapped: " : "notes: ";
            // The contents leave out the frame line. They are in the group's own coordinates, as
            // are the title's rectangle and the members converted below.
            const QRect contents = group->contentsRect();
            EXPECT_GT(contents.top(), 0) << "a frame line above the contents";
            EXPECT_GT(contents.left(), 0) << "and left of them";
            QRect title;
            titles.push_back(GroupTitle(group, &title).toStdString());
            auto text = [](QRect r) {
                return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                       std::to_string(r.width()) + "x" + std::to_string(r.height());
            };
            if (!contents.contains(title))
                faults.push_back(kind + std::string("title ") + text(title) + " outside " +
                                 text(contents));
            // Applies when the title is a label inside a frame; a toolkit group box without such a
            // label skips it. The size hint is the width the text needs, so a narrower rectangle
            // means a cut title.
            QLabel* label = group->findChild<QLabel*>();
            if (label != nullptr && label->sizeHint().width() > title.width())
                faults.push_back(kind + std::string("title cut to ") + text(title));
            for (int32_t member : members) {
                QWidget* w = QtDialogControl(dialog, member);
                ASSERT_NE(w, nullptr) << member;
                // Members hidden under the current title take up no place on the screen, so their
                // positions do not matter.
                if (!w->isVisible()) continue;
                // The radios are the group's children, the pictures its siblings.
                QRect r(group->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
                // Faults are gathered as text with both rectangles, so a failure shows every
                // misplaced control and how far off it is.
                if (!contents.contains(r))
                    faults.push_back(kind + std::to_string(member) + " " + text(r) + " outside " +
                                     text(contents));
                if (r.intersects(title))
                    faults.push_back(kind + std::to_string(member) + " " + text(r) +
                                     " over the title " + text(title));
            }
        }
    });
    // Having both titles in this order also proves that the click switched the mapping, without
    // which the second round would repeat the first.
    EXPECT_EQ(titles, (std::vector<std::string>{"音程の配置順(低 -> 高)",
                                                "音程と音量の配置(低 -> 高 | 小 -> 大)"}));
    // The lambda is called on the spot to join the faults, one to a line; the streamed text is
    // built only if the expectation fails.
    EXPECT_TRUE(faults.empty()) << [&]() {
        std::string all;
        for (const std::string& f : faults)
            all += "\n  " + f;
        return all;
    }();
}

} // namespace
