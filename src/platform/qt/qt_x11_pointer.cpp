// The pointer's exact position on X. With a scale factor the X platform hands the widgets
// positions rounded to whole logical pixels: at a device pixel ratio of 2 a press on the last
// device pixel of a keyboard arrives one logical pixel further on, beyond the keyboard. The X
// server's own events carry device pixels; this filter keeps the last ones, so the layer can
// tell which device pixel a mouse event came from.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/qt/qt_layer.h"

#if SORVANE_WITH_XCB
#include <xcb/xcb.h>

namespace {

// XInput 2 device events (XI2proto.h): button press, button release, motion.
enum : uint16_t { kXiButtonPress = 4, kXiButtonRelease = 5, kXiMotion = 6 };

struct NativePoint {
    uint32_t time;        // the server's milliseconds, as the toolkit's event timestamp
    int32_t rootX, rootY; // device pixels of the screen
};

// The pointer events read from the server and not yet matched to a toolkit event, oldest
// first; a burst of moves is read before the widgets see the first of them.
constexpr int kKept = 64;
NativePoint kept[kKept];
int keptStart = 0, keptCount = 0;

void Keep(uint32_t time, int32_t x, int32_t y) {
    if (keptCount == kKept) {
        keptStart = (keptStart + 1) % kKept;
        keptCount--;
    }
    kept[(keptStart + keptCount) % kKept] = NativePoint{time, x, y};
    keptCount++;
}

int32_t ReadInt32(const uint8_t* bytes) {
    int32_t v;
    memcpy(&v, bytes, sizeof v);
    return v;
}

class PointerFilter : public QAbstractNativeEventFilter {
  public:
    explicit PointerFilter(uint8_t xiOpcode) : xi(xiOpcode) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || message == nullptr) return false;
        auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY: {
            // The three core events share the layout of the button press.
            auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
            Keep(e->time, e->root_x, e->root_y);
            break;
        }
        case XCB_GE_GENERIC: {
            auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (xi == 0 || ge->extension != xi) break;
            if (ge->event_type != kXiButtonPress && ge->event_type != kXiButtonRelease &&
                ge->event_type != kXiMotion)
                break;
            // The device event as xcb hands it: time at byte 12; the root position in 16.16
            // fixed point at 36 and 40, behind the 4 bytes of the full sequence number that
            // xcb puts at 32.
            const auto* bytes = reinterpret_cast<const uint8_t*>(message);
            uint32_t time = (uint32_t)ReadInt32(bytes + 12);
            int32_t x = ReadInt32(bytes + 36), y = ReadInt32(bytes + 40);
            Keep(time, x >> 16, y >> 16);
            break;
        }
        default:
            break;
        }
        return false;
    }

  private:
    uint8_t xi;
};

PointerFilter* filter = nullptr;

// The major opcode of the XInput extension on the connection, 0 when it has none.
uint8_t XiOpcode(xcb_connection_t* connection) {
    const char name[] = "XInputExtension";
    xcb_query_extension_cookie_t cookie =
        xcb_query_extension(connection, (uint16_t)strlen(name), name);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
    uint8_t opcode = reply != nullptr && reply->present ? reply->major_opcode : 0;
    free(reply);
    return opcode;
}

} // namespace

void QtExactPointerStart() {
    if (filter != nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return;
    keptStart = keptCount = 0;
    filter = new PointerFilter(XiOpcode(x11->connection()));
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

void QtExactPointerStop() {
    if (filter == nullptr) return;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(filter);
    delete filter;
    filter = nullptr;
    keptStart = keptCount = 0;
}

bool QtExactPointer(quint64 timestamp, QPointF rounded, QPointF* exact) {
    if (filter == nullptr || QGuiApplication::screens().size() != 1) return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    double ratio = screen ? screen->devicePixelRatio() : 1.0;
    if (ratio == 1.0) return false; // whole device pixels are whole logical ones
    QPointF origin = screen->geometry().topLeft();
    // The oldest kept event of that time that rounds to the toolkit's point; older ones were
    // events the widgets never saw (outside them, or merged).
    for (int i = 0; i < keptCount; i++) {
        const NativePoint& p = kept[(keptStart + i) % kKept];
        QPointF logical = origin + QPointF(p.rootX / ratio, p.rootY / ratio);
        if ((quint64)p.time != (timestamp & 0xFFFFFFFFu) || logical.toPoint() != rounded.toPoint())
            continue;
        keptStart = (keptStart + i + 1) % kKept;
        keptCount -= i + 1;
        *exact = logical;
        return true;
    }
    return false;
}

#else

void QtExactPointerStart() {}
void QtExactPointerStop() {}
bool QtExactPointer(quint64, QPointF, QPointF*) {
    return false;
}

#endif
