// Qt side of the windows: one widget per window that shows the window's retained picture and
// turns Qt's paint, key, mouse, focus, move, size, close and tablet events into calls of the
// window procedure, and touch events into samples of the pen ring while play mode wants them.
// Also the event loop, the wake-up for posted messages and the start of the layer.
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QImage>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/pen.h"
#include "platform/qt/icon_plate.h"
#include "platform/qt/qt_layer.h"
#include "platform/surface.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "platform/window_backend.h"
#include "platform/window_impl.h"

namespace {
class SurfaceWidget;
std::unordered_map<Window, QPointer<SurfaceWidget>> widgets;
// The widget that took the press of the buttons held now: it gets their moves and releases,
// wherever the toolkit sends them.
QPointer<SurfaceWidget> pressOwner;
// The buttons whose press the widgets took and whose release has not come, so that a double
// click's own event after its press does not press again.
Qt::MouseButtons buttonsPressed;
// The global position of the mouse event being handled, to the device pixel where the X server
// told it (QtExactPointer), else as the toolkit gave it.
QPointF eventGlobal;
void NoteEventGlobal(QMouseEvent* event) {
    if (!QtExactPointer(event->timestamp(), event->globalPosition(), &eventGlobal))
        eventGlobal = event->globalPosition();
}
QApplication* app = nullptr;
bool ownApp = false;
std::atomic<bool> wakePending{false};
bool loopQuit = false;
bool inLoop = false;
int loopCode = 0;

// Termination signals reach the loop through a pipe: the signal handler only writes one byte,
// which is all a handler may safely do; the notifier reads it on the user-interface thread.
int terminatePipe[2] = {-1, -1};
QSocketNotifier* terminateNotifier = nullptr;
void (*terminateHandler)() = nullptr;
const int kTerminateSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The global position of the mouse event being handled (the press a procedure answers with
// WindowBeginMove), recorded before the event reaches the procedure.
QPoint pointerGlobal;

// The last press of a mouse button or the pen on a widget that is none of the program's
// windows: a menu, a message box or a dialog, which that click may have closed.
struct ForeignPress {
    bool valid = false;
    quint64 timestamp = 0; // milliseconds of the event's own clock
    QPoint global;
    Qt::MouseButton button = Qt::NoButton;
};
ForeignPress foreignPress;
QObject* foreignPressWatch = nullptr;
} // namespace

uint32_t QtKeyCode(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return (uint32_t)('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return (uint32_t)('0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

WParam QtMouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WParam w = 0;
    if (buttons & Qt::LeftButton) w |= MK_LBUTTON;
    if (buttons & Qt::RightButton) w |= MK_RBUTTON;
    if (mods & Qt::ShiftModifier) w |= MK_SHIFT;
    if (mods & Qt::ControlModifier) w |= MK_CONTROL;
    return w;
}

namespace {

// True when a press at global, with the event's timestamp, is the second click of a double
// click whose first went to a menu, a message box or a dialog: the toolkit counts the two as
// one gesture, and its second press must not play or grab what lay under the closed window
// (a double click on "演奏開始" would play the keyboard under the button). The pen's tap and the
// press the toolkit makes of it both count.
bool SecondClickOfForeignPress(quint64 timestamp, QPoint global, Qt::MouseButton button) {
    if (!foreignPress.valid) return false;
    const QStyleHints* hints = QGuiApplication::styleHints();
    quint64 interval = (quint64)std::max(0, hints->mouseDoubleClickInterval());
    return button == foreignPress.button && timestamp >= foreignPress.timestamp &&
           timestamp - foreignPress.timestamp <= interval &&
           (global - foreignPress.global).manhattanLength() <=
               std::max(1, hints->mouseDoubleClickDistance());
}

QPoint ScreenOrigin() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().topLeft() : QPoint(0, 0);
}

class SurfaceWidget : public QWidget {
  public:
    SurfaceWidget(Window w, QWidget* parent) : QWidget(parent), window(w) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TabletTracking);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        QtAccessSurface(this);
    }
    Window window; // null once the window was destroyed

    // WindowBeginMove: the caption drag, from where the pointer was when the press came.
    void BeginMove() {
        if (!window || !StartDrag(HT_CAPTION, pointerGlobal)) return;
        setCursor(Qt::SizeAllCursor);
    }

  protected:
    // Each dirty pixel is copied once from the program's pictures: from the window picture's own
    // pieces where it drew (a highlight, a mark), else from the base it shares (the play
    // picture, the background), or black where the base is black. Drawn in device pixels, so
    // nothing is scaled at any pixel ratio.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        Surface picture = window ? WindowGetPicture(window) : nullptr;
        const uint32_t* base = nullptr;
        int32_t stride = 0, dw = 0, dh = 0;
        int32_t count = picture ? SurfaceGetPieces(picture, nullptr, 0) : -1;
        if (count < 0 || SurfaceGetBase(picture, &base, &stride, &dw, &dh) != 0) {
            painter.fillRect(event->rect(), Qt::black);
            return;
        }
        std::vector<SurfacePiece> pieces((size_t)count);
        if (count > 0) SurfaceGetPieces(picture, pieces.data(), count);
        double ratio = SurfaceGetPixelRatio(picture);
        if (ratio != 1.0) painter.scale(1.0 / ratio, 1.0 / ratio);
        QRegion dirty;
        for (const QRect& r : event->region()) {
            int l = (int)std::floor(r.left() * ratio), t = (int)std::floor(r.top() * ratio);
            int rr = (int)std::ceil((r.right() + 1) * ratio);
            int bb = (int)std::ceil((r.bottom() + 1) * ratio);
            dirty += QRect(l, t, rr - l, bb - t);
        }
        dirty &= QRect(0, 0, dw, dh);
        QRegion plain = dirty;
        for (const SurfacePiece& p : pieces)
            plain -= QtRect(p.rect);
        if (base != nullptr) {
            QImage image((const uchar*)base, dw, dh, stride, QImage::Format_RGB32);
            for (const QRect& r : plain) {
                painter.setClipRect(r); // a plain rectangle clip keeps the toolkit's fast copy
                painter.drawImage(r.topLeft(), image, r);
            }
        } else {
            for (const QRect& r : plain)
                painter.fillRect(r, Qt::black);
        }
        for (const SurfacePiece& p : pieces) {
            const QRect at = QtRect(p.rect);
            QRegion part = dirty & at;
            if (part.isEmpty()) continue;
            QImage image((const uchar*)p.pixels, at.width(), at.height(), p.stride,
                         QImage::Format_RGB32);
            for (const QRect& r : part) {
                painter.setClipRect(r);
                painter.drawImage(r.topLeft(), image, r.translated(-at.topLeft()));
            }
        }
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (MenuKey(event)) {
            if (window) WindowNoteContextMenu(window);
            return;
        }
        Key(WM_KEYDOWN, event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (!MenuKey(event)) Key(WM_KEYUP, event);
    }
    // On X the platform makes a context menu event of the menu key as well, besides the key's
    // own events, which open the menu already.
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (event->reason() == QContextMenuEvent::Keyboard)
            event->accept();
        else
            event->ignore();
    }

    // Mouse events go to the window that owns the pixel under the pointer. The toolkit picks
    // the widget by the point rounded to whole logical pixels: at a device pixel ratio of 2 the
    // last device pixel of a keyboard would belong to the window behind it and the one before
    // its first to the keyboard, so its sizing edges would sit a screen pixel off its picture.
    void mousePressEvent(QMouseEvent* event) override {
        if (FromTouchScreen(event)) return;
        buttonsPressed |= event->button();
        NoteEventGlobal(event);
        SurfaceWidget* owner = PixelOwner(eventGlobal);
        pressOwner = owner;
        owner->Press(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (FromTouchScreen(event)) return;
        buttonsPressed &= ~event->button();
        NoteEventGlobal(event);
        SurfaceWidget* owner = pressOwner ? pressOwner.data() : PixelOwner(eventGlobal);
        if (event->buttons() == Qt::NoButton) pressOwner = nullptr;
        owner->Release(event);
    }
    // The second press of a double click: on X it comes as this event alone, elsewhere after its
    // press, which is not taken twice.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (FromTouchScreen(event) || (buttonsPressed & event->button())) return;
        mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (FromTouchScreen(event)) return;
        NoteEventGlobal(event);
        SurfaceWidget* owner = event->buttons() != Qt::NoButton && pressOwner
                                   ? pressOwner.data()
                                   : PixelOwner(eventGlobal);
        owner->Move(event, this);
    }

    void tabletEvent(QTabletEvent* event) override {
        // A child passes the event on to its top-level window, which queues it once.
        if (!isWindow()) {
            event->ignore();
            return;
        }
        // A contact counts from a press this window received: the pen that went down on a menu
        // or a dialog, or tapped it twice to close it, plays nothing until it lifts.
        if (event->type() == QEvent::TabletPress)
            penContact = !SecondClickOfForeignPress(
                event->timestamp(), event->globalPosition().toPoint(), Qt::LeftButton);
        {
            InputSample p{};
            QPointF g = event->globalPosition() - QPointF(ScreenOrigin());
            p.source = INPUT_PEN; // tip and eraser alike
            p.x = (int32_t)std::lround(g.x());
            p.y = (int32_t)std::lround(g.y());
            double pressure = event->pressure();
            if (pressure < 0) pressure = 0;
            if (pressure > 1) pressure = 1;
            // Off the tablet the normal pressure is 0: drivers repeat the last contact pressure
            // on the tip-up event and on hover moves, which would keep the note sounding.
            if (event->type() == QEvent::TabletRelease || !(event->buttons() & Qt::LeftButton) ||
                !penContact)
                pressure = 0;
            p.pressure = (uint32_t)std::lround(pressure * (double)INPUT_PRESSURE_MAX);
            p.tiltX = (int32_t)std::lround(event->xTilt() * 10);
            p.tiltY = (int32_t)std::lround(event->yTilt() * 10);
            p.twist = (int32_t)std::lround(event->rotation() * 10);
            PenQueueSample(&p);
        }
        if (event->type() == QEvent::TabletRelease) penContact = false;
        // Ignored, the toolkit turns the pen into mouse events, as the system cursor follows
        // the pen; accepted, the pen reaches the program only as packets.
        if (PenGetMouseFromPen())
            event->ignore();
        else
            event->accept();
    }

    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return Touch(static_cast<QTouchEvent*>(event));
        default:
            return QWidget::event(event);
        }
    }

    void focusInEvent(QFocusEvent*) override {
        if (window) WindowNoteFocus(window, 1);
    }
    void focusOutEvent(QFocusEvent* event) override {
        // A popup menu does not take the focus from the window, as the classic menus do not.
        if (!window || event->reason() == Qt::PopupFocusReason) return;
        WindowNoteFocus(window, 0);
    }
    void moveEvent(QMoveEvent*) override { NoteGeometry(); }
    void resizeEvent(QResizeEvent*) override { NoteGeometry(); }
    void closeEvent(QCloseEvent* event) override {
        event->ignore(); // the procedure decides (its default destroys the window)
        if (window) WindowSend(window, WM_CLOSE, 0, 0);
    }

  private:
    // While fingers play (PenTouchWanted), each touch point of the main window's touch events
    // becomes a sample of its own, and the event is accepted, so that the toolkit makes no mouse
    // events of it. Otherwise the event is left to the toolkit, which turns the touch into mouse
    // events (a finger then drags keyboards in setting mode as the mouse does).
    bool Touch(QTouchEvent* event) {
        if (!window || !isWindow() || !PenTouchWanted()) {
            event->ignore();
            return false;
        }
        event->accept();
        if (event->type() == QEvent::TouchCancel) {
            InputSample cancel{};
            cancel.source = INPUT_TOUCH;
            cancel.flags = INPUT_FLAG_CANCEL;
            PenQueueTouch(&cancel);
            return true;
        }
        const QPointingDevice* device = event->pointingDevice();
        const bool pressure = device != nullptr &&
                              device->capabilities().testFlag(QInputDevice::Capability::Pressure);
        for (const QEventPoint& point : event->points()) {
            const QEventPoint::State state = point.state();
            if (state == QEventPoint::State::Stationary) continue;
            InputSample p{};
            QPointF g = point.globalPosition() - QPointF(ScreenOrigin());
            p.source = INPUT_TOUCH;
            p.x = (int32_t)std::lround(g.x());
            p.y = (int32_t)std::lround(g.y());
            p.stroke = (uint32_t)point.id();
            double amount = pressure ? std::clamp(point.pressure(), 0.0, 1.0) : 1.0;
            if (!pressure) p.flags |= INPUT_FLAG_NO_PRESSURE;
            if (state == QEventPoint::State::Pressed) p.flags |= INPUT_FLAG_BEGIN;
            if (state == QEventPoint::State::Released) {
                p.flags |= INPUT_FLAG_END;
                amount = 0;
            }
            p.pressure = (uint32_t)std::lround(amount * (double)INPUT_PRESSURE_MAX);
            PenQueueTouch(&p);
        }
        return true;
    }
    // A mouse event the toolkit or the system made of a finger while fingers play as touches:
    // dropped, so that no finger plays twice.
    static bool FromTouchScreen(const QMouseEvent* event) {
        const QInputDevice* device = event->device();
        return PenTouchWanted() && device != nullptr &&
               device->type() == QInputDevice::DeviceType::TouchScreen;
    }

    // The widget among this one's window and its children that owns the device pixel at the
    // global point: this one, unless rounding the point would have chosen another.
    SurfaceWidget* PixelOwner(QPointF global) {
        QPoint exact((int)std::floor(global.x()), (int)std::floor(global.y()));
        QPoint rounded = global.toPoint();
        if (exact == rounded) return this;
        SurfaceWidget* byExact = Under(exact);
        return byExact != Under(rounded) ? byExact : this;
    }
    // The innermost program window at a global point of this one's top-level window.
    SurfaceWidget* Under(QPoint global) {
        QWidget* top = QWidget::window();
        for (QWidget* w = top->childAt(top->mapFromGlobal(global)); w; w = w->parentWidget())
            if (auto* s = dynamic_cast<SurfaceWidget*>(w)) return s;
        auto* s = dynamic_cast<SurfaceWidget*>(top);
        return s ? s : this;
    }
    // The client point of the device pixel under the event being handled, in this widget's
    // logical pixels.
    QPoint Local() {
        return mapFromGlobal(
            QPoint((int)std::floor(eventGlobal.x()), (int)std::floor(eventGlobal.y())));
    }

    void Press(QMouseEvent* event) {
        if (!window) return;
        pointerGlobal = event->globalPosition().toPoint();
        if (SecondClickOfForeignPress(event->timestamp(), pointerGlobal, event->button())) return;
        int32_t part =
            event->button() == Qt::LeftButton && WindowIsSizeable(window) ? FramePart(event) : 0;
        if (part != 0) {
            WindowNoteMouseActivate(window);
            if (window) StartDrag(part, pointerGlobal); // unless activating it destroyed it
            return;
        }
        uint32_t message = 0;
        if (event->button() == Qt::RightButton)
            message = WM_RBUTTONDOWN;
        else if (event->button() == Qt::LeftButton)
            message = WM_LBUTTONDOWN;
        if (message) Mouse(message, event);
    }
    void Release(QMouseEvent* event) {
        if (!window) return;
        pointerGlobal = event->globalPosition().toPoint();
        if (dragging && event->button() == Qt::LeftButton) {
            dragging = false;
            return;
        }
        uint32_t message = 0;
        if (event->button() == Qt::RightButton)
            message = WM_RBUTTONUP;
        else if (event->button() == Qt::LeftButton)
            message = WM_LBUTTONUP;
        if (message) Mouse(message, event);
    }
    // shown: the widget the toolkit shows the cursor of.
    void Move(QMouseEvent* event, QWidget* shown) {
        if (!window) return;
        pointerGlobal = event->globalPosition().toPoint();
        if (dragging) {
            FrameDrag(event);
            return;
        }
        if (event->buttons() == Qt::NoButton) {
            if (WindowIsSizeable(window))
                ShowFrameCursor(event, shown);
            else if (shown != this)
                shown->unsetCursor();
        }
        Mouse(WM_MOUSEMOVE, event);
    }

    // The menu key, or Shift+F10 (with no other modifier): the keys that open a context menu.
    static bool MenuKey(const QKeyEvent* event) {
        Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        return (event->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
               (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    }

    bool penContact = false; // the pen's tip went down on this window and is still down
    bool dragging = false;
    int32_t hit = HT_CLIENT;
    QPoint dragStart;
    Rect startRect{0, 0, 0, 0};

    void Key(uint32_t message, QKeyEvent* event) {
        // A held key repeats its press alone, as the classic key messages do.
        if (message == WM_KEYUP && event->isAutoRepeat()) return;
        uint32_t code = QtKeyCode(event->key());
        if (window && code) WindowNoteKey(window, message, code);
    }

    void Mouse(uint32_t message, QMouseEvent* event) {
        QPoint at = Local();
        WindowNoteMouse(window, message, QtMouseKeys(event->buttons(), event->modifiers()), at.x(),
                        at.y());
    }

    void NoteGeometry() {
        if (!window) return;
        QRect g = isWindow() ? geometry().translated(-ScreenOrigin()) : geometry();
        Rect r{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        WindowNoteRect(window, &r);
    }

    // The move and size loop of a child window: where the procedure says the frame or caption
    // is under the point (this part, else 0), dragging moves or resizes the window.
    int32_t FramePart(QMouseEvent* event) {
        QPoint local = Local();
        int32_t sx = local.x(), sy = local.y();
        WindowClientToScreen(window, &sx, &sy);
        int32_t at = (int32_t)WindowSend(window, WM_NCHITTEST, 0, MakePointParam(sx, sy));
        if (at == HT_CLIENT || at < HT_CAPTION || at > HT_BOTTOMRIGHT ||
            (at > HT_CAPTION && at < HT_LEFT))
            return 0;
        return at;
    }

    // Moves (HT_CAPTION) or sizes the window from here on, following the pointer from the global
    // point start until the left button is released.
    bool StartDrag(int32_t part, QPoint start) {
        Rect screen;
        if (WindowGetRect(window, &screen) != 0) return false;
        Window parent = WindowGetParent(window);
        int32_t px = screen.left, py = screen.top;
        if (parent) WindowScreenToClient(parent, &px, &py);
        startRect = Rect{px, py, px + screen.right - screen.left, py + screen.bottom - screen.top};
        hit = part;
        dragStart = start;
        dragging = true;
        return true;
    }

    // The cursor tells what a press would do at the frame.
    void ShowFrameCursor(QMouseEvent* event, QWidget* shown) {
        QPoint at = Local();
        int32_t sx = at.x(), sy = at.y();
        WindowClientToScreen(window, &sx, &sy);
        switch ((int32_t)WindowSend(window, WM_NCHITTEST, 0, MakePointParam(sx, sy))) {
        case HT_CAPTION:
            shown->setCursor(Qt::SizeAllCursor);
            break;
        case HT_LEFT:
        case HT_RIGHT:
            shown->setCursor(Qt::SizeHorCursor);
            break;
        case HT_TOP:
        case HT_BOTTOM:
            shown->setCursor(Qt::SizeVerCursor);
            break;
        case HT_TOPLEFT:
        case HT_BOTTOMRIGHT:
            shown->setCursor(Qt::SizeFDiagCursor);
            break;
        case HT_TOPRIGHT:
        case HT_BOTTOMLEFT:
            shown->setCursor(Qt::SizeBDiagCursor);
            break;
        default:
            shown->unsetCursor();
            break;
        }
    }

    void FrameDrag(QMouseEvent* event) {
        QPoint d = event->globalPosition().toPoint() - dragStart;
        Rect r = startRect;
        if (hit == HT_CAPTION) {
            r.left += d.x();
            r.right += d.x();
            r.top += d.y();
            r.bottom += d.y();
        } else {
            if (hit == HT_LEFT || hit == HT_TOPLEFT || hit == HT_BOTTOMLEFT) r.left += d.x();
            if (hit == HT_RIGHT || hit == HT_TOPRIGHT || hit == HT_BOTTOMRIGHT) r.right += d.x();
            if (hit == HT_TOP || hit == HT_TOPLEFT || hit == HT_TOPRIGHT) r.top += d.y();
            if (hit == HT_BOTTOM || hit == HT_BOTTOMLEFT || hit == HT_BOTTOMRIGHT)
                r.bottom += d.y();
            WindowSizeLimits limits{1, 1, 32767, 32767};
            WindowSend(window, WM_GETMINMAXINFO, 0, (LParam)&limits);
            int32_t w = std::clamp(r.right - r.left, limits.minWidth, limits.maxWidth);
            int32_t h = std::clamp(r.bottom - r.top, limits.minHeight, limits.maxHeight);
            if (r.left != startRect.left)
                r.left = r.right - w;
            else
                r.right = r.left + w;
            if (r.top != startRect.top)
                r.top = r.bottom - h;
            else
                r.bottom = r.top + h;
        }
        WindowSetRect(window, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
};

SurfaceWidget* WidgetOf(Window w) {
    auto it = widgets.find(w);
    return it == widgets.end() ? nullptr : it->second.data();
}

int BackendCreate(Window window, int32_t kind, const char* title) {
    QWidget* parent = nullptr;
    Window parentWindow = WindowGetParent(window);
    if (parentWindow) {
        parent = WidgetOf(parentWindow);
        if (parent == nullptr) return -1;
    }
    SurfaceWidget* widget = new SurfaceWidget(window, parent);
    if (kind == WINDOW_MAIN) {
        foreignPress = ForeignPress{}; // no earlier window's click closed onto this one
        widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        widget->setAttribute(Qt::WA_AcceptTouchEvents); // fingers play in play mode
        widget->setWindowTitle(QString::fromUtf8(title ? title : ""));
    }
    Rect r;
    WindowGetRect(window, &r);
    QPoint origin = parent ? QPoint(0, 0) : ScreenOrigin();
    if (parentWindow) WindowScreenToClient(parentWindow, &r.left, &r.top);
    Rect client;
    WindowGetClientRect(window, &client);
    widget->setGeometry(r.left + origin.x(), r.top + origin.y(), client.right, client.bottom);
    widgets[window] = widget;
    return 0;
}

void BackendDestroy(Window window) {
    SurfaceWidget* widget = WidgetOf(window);
    widgets.erase(window);
    if (widget == nullptr) return;
    widget->window = nullptr;
    widget->hide();
    widget->deleteLater(); // it may be inside one of its own event handlers
}

void BackendSetRect(Window window, const Rect* r) {
    if (QtDialogSetRect(window, r)) return;
    SurfaceWidget* widget = WidgetOf(window);
    if (widget == nullptr) return;
    QPoint origin = widget->isWindow() ? ScreenOrigin() : QPoint(0, 0);
    widget->setGeometry(QtRect(*r).translated(origin));
}

void BackendSchedulePaint(Window window) {
    SurfaceWidget* widget = WidgetOf(window);
    if (widget == nullptr) return;
    QPointer<SurfaceWidget> guard(widget);
    QMetaObject::invokeMethod(
        widget,
        [guard]() {
            if (guard && guard->window) WindowUpdate(guard->window);
        },
        Qt::QueuedConnection);
}

void BackendPictureChanged(Window window, const Rect* rects, int32_t count) {
    SurfaceWidget* widget = WidgetOf(window);
    if (widget == nullptr) return;
    QRegion changed;
    for (int32_t i = 0; i < count; i++)
        changed += QtRect(rects[i]);
    widget->update(changed);
}

void BackendSetFocus(Window window) {
    SurfaceWidget* widget = WidgetOf(window);
    if (widget == nullptr) return;
    widget->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
}

void BackendShow(Window window) {
    SurfaceWidget* widget = WidgetOf(window);
    if (widget == nullptr) return;
    if (widget->isWindow()) {
        Surface icon;
        Bitmap iconBitmap;
        if (SurfaceLoadResource(PICTURE_ICON + 105, &icon, &iconBitmap) == 0) {
            // The installed theme's icon where there is one, else the drawn picture cut to the
            // same rounded plate, transparent outside.
            QPixmap pixmap = QtPixmapFromSurface(icon);
            if (!pixmap.isNull()) {
                const QIcon drawn(QPixmap::fromImage(IconOnPlate(pixmap.toImage())));
                QApplication::setWindowIcon(QIcon::fromTheme("sorvane", drawn));
            }
            SurfaceFree(icon, iconBitmap);
        }
        // Without a window manager full screen is ignored: the geometry covers the screen too.
        widget->showFullScreen();
        widget->activateWindow();
        widget->setFocus(Qt::ActiveWindowFocusReason);
    } else {
        widget->show();
    }
}

int BackendRunLoop() {
    if (loopQuit) { // asked to end before the loop began (a failed window creation)
        loopQuit = false;
        return loopCode;
    }
    inLoop = true;
    int code = QApplication::exec();
    inLoop = false;
    loopQuit = false;
    return code;
}

void BackendBeginMove(Window window) {
    SurfaceWidget* widget = WidgetOf(window);
    if (widget) widget->BeginMove();
}

void BackendRaise(Window window) {
    SurfaceWidget* widget = WidgetOf(window);
    if (widget) widget->raise();
}

void BackendQuitLoop(int code) {
    loopCode = code;
    // Outside the loop the toolkit would make every later modal loop return at once; the
    // request waits for the loop instead.
    if (inLoop)
        QCoreApplication::exit(code);
    else
        loopQuit = true;
}

// Capture and disabled windows need nothing from the toolkit: the pressed widget keeps its grab
// by itself, and the window state sends every mouse and key message where capture and the
// enabled state say. A widget is never disabled, since that would disable the dialogs it owns.
const WindowBackend kBackend = {
    BackendCreate,         BackendDestroy,   BackendSetRect, BackendSchedulePaint,
    BackendPictureChanged, BackendSetFocus,  BackendShow,    BackendRunLoop,
    BackendQuitLoop,       BackendBeginMove, BackendRaise,
};

// Called from any thread when a message was posted: one queued call runs the queue on the
// user-interface thread.
void Wake(void*) {
    if (app == nullptr || wakePending.exchange(true)) return;
    QMetaObject::invokeMethod(
        app,
        []() {
            wakePending = false;
            WindowDispatchPosted();
        },
        Qt::QueuedConnection);
}

void OnTerminateSignal(int) {
    int saved = errno;
    char byte = 1;
    if (write(terminatePipe[1], &byte, 1) < 0) {
        // the pipe is full: a request is waiting already
    }
    errno = saved;
}

void RunTerminate() {
    char bytes[16];
    while (read(terminatePipe[0], bytes, sizeof bytes) > 0) {
    }
    if (terminateHandler)
        terminateHandler();
    else
        QCoreApplication::exit(0);
}

void RemoveTerminate() {
    for (int sig : kTerminateSignals)
        std::signal(sig, SIG_DFL);
    delete terminateNotifier;
    terminateNotifier = nullptr;
    for (int& fd : terminatePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    terminateHandler = nullptr;
}

// Notes every press of the mouse or the pen on a widget that is none of the program's windows.
class ForeignPressWatch : public QObject {
  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::TabletPress)
            return false;
        if (!object->isWidgetType() || dynamic_cast<SurfaceWidget*>(object) != nullptr)
            return false;
        auto* pointer = static_cast<QSinglePointEvent*>(event);
        foreignPress.valid = true;
        foreignPress.timestamp = pointer->timestamp();
        foreignPress.global = pointer->globalPosition().toPoint();
        foreignPress.button = type == QEvent::TabletPress ? Qt::LeftButton : pointer->button();
        return false;
    }
};

bool HasStylus() {
    for (const QInputDevice* d : QInputDevice::devices())
        if (d->type() == QInputDevice::DeviceType::Stylus ||
            d->type() == QInputDevice::DeviceType::Airbrush)
            return true;
    return false;
}
} // namespace

QPixmap QtPixmapFromSurface(Surface surface) {
    uint32_t* pixels = nullptr;
    int32_t stride = 0, dw = 0, dh = 0;
    if (SurfaceGetPixels(surface, &pixels, &stride, &dw, &dh) != 0) return QPixmap();
    QImage image((const uchar*)pixels, dw, dh, stride, QImage::Format_RGB32);
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    pixmap.setDevicePixelRatio(SurfaceGetPixelRatio(surface));
    return pixmap;
}

QWidget* QtWidgetOf(Window window) {
    return WidgetOf(window);
}

Window QtWindowOfWidget(QWidget* widget) {
    auto* surface = dynamic_cast<SurfaceWidget*>(widget);
    return surface ? surface->window : nullptr;
}

int PlatformUiInit(int* argc, char** argv) {
    if (app != nullptr) return 0; // started already
    if (QApplication::instance() == nullptr) {
        // The toolkit aborts the process when it finds no display; say no politely instead.
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("QT_QPA_PLATFORM"))
            return -1;
        static int fallbackArgc = 1;
        static char name[] = "sorvane";
        static char* fallbackArgv[] = {name, nullptr};
        if (argc == nullptr || argv == nullptr) {
            argc = &fallbackArgc;
            argv = fallbackArgv;
        }
        app = new QApplication(*argc, argv);
        ownApp = true;
    } else {
        app = qobject_cast<QApplication*>(QApplication::instance());
        if (app == nullptr) return -1;
    }
    // Every pen packet and mouse move plays: merged moves would skip the cells a fast slide
    // crosses. Set once the application exists: the X platform turns the merging of mouse moves
    // back on while the application starts, and reads both as events arrive.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
    // The interface is Japanese, the standard buttons too, until English is chosen.
    QtTextStart(app);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        ScreenSetSize(screen->geometry().width(), screen->geometry().height());
        SurfaceSetPixelRatio(screen->devicePixelRatio());
    }
    PenSetDevicePresent(HasStylus() ? 1 : 0);
    loopQuit = false;
    foreignPress = ForeignPress{};
    foreignPressWatch = new ForeignPressWatch;
    app->installEventFilter(foreignPressWatch);
    QtExactPointerStart();
    WindowSetBackend(&kBackend);
    WindowSetPostWaker(Wake, nullptr);
    QtInstallModals();
    return 0;
}

void PlatformUiSetTerminate(void (*handler)()) {
    if (app == nullptr) return;
    terminateHandler = handler;
    if (terminateNotifier != nullptr) return;
    if (pipe2(terminatePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        terminatePipe[0] = terminatePipe[1] = -1;
        return; // the signals keep their default action
    }
    terminateNotifier = new QSocketNotifier(terminatePipe[0], QSocketNotifier::Read);
    QObject::connect(terminateNotifier, &QSocketNotifier::activated, RunTerminate);
    struct sigaction action = {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kTerminateSignals)
        sigaction(sig, &action, nullptr);
}

void PlatformUiShutdown() {
    RemoveTerminate();
    QtRemoveModals();
    QtExactPointerStop();
    if (app) app->removeEventFilter(foreignPressWatch);
    delete foreignPressWatch;
    foreignPressWatch = nullptr;
    WindowSetPostWaker(nullptr, nullptr);
    WindowSetBackend(nullptr);
    widgets.clear();
    QtTextStop();
    if (ownApp) {
        delete app;
        ownApp = false;
    }
    app = nullptr;
}
