// Pen input: samples queued by the layer reach the main window as WT_PACKET with their serial
// and are read back in arrival order; without a pen nothing opens and nothing can be read.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pen.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "support/test_support.h"
#include "system/messages.h"
#include "tablet/tablet.h"

namespace {
// One message as the window procedure received it. The two parameters are kept raw because the
// tests feed them straight back into TabletReadPacket.
struct Seen {
    uint32_t message;
    WParam wParam;
    LParam lParam;
};
// Filled by Record in delivery order. It outlives a single test, so SetUp empties it before the
// next window exists.
std::vector<Seen> seen;

// A plain function has no access to the fixture, so the messages go into the file-level list.
LResult Record(Window, uint32_t message, WParam w, LParam l) {
    seen.push_back(Seen{message, w, l});
    return 0;
}

class TabletTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seen.clear();
        window_ = WindowCreateVirtual(Record);
    }
    // Touch input and the tablet context are given up while the window still exists, and the
    // window goes last. This also runs after a failed ASSERT, so no context leaks into the next
    // test.
    void TearDown() override {
        TabletSetTouchWindow(nullptr);
        TabletClose();
        PenSetDevicePresent(0);
        WindowDestroyVirtual(window_);
    }
    Window window_ = nullptr;
};

TEST_F(TabletTest, WithoutAPenNothingOpens) {
    PenSetDevicePresent(0);
    EXPECT_EQ(TabletOpen(window_), 0);
    EXPECT_EQ(TabletMaxPressure(), 0u);
    InputSample p;
    // No context is open, so the numbers 1 and 1 match nothing. The output sample is never looked
    // at.
    EXPECT_EQ(TabletReadPacket(1, 1, &p), -1);
    InputSample q{};
    EXPECT_EQ(PenQueueSample(&q), 0u) << "no context: the sample is dropped";
    EXPECT_EQ(WindowDispatchPosted(), 0);
}

TEST_F(TabletTest, PacketsArriveInOrderWithTheirSerial) {
    PenSetDevicePresent(1);
    intptr_t context = TabletOpen(window_);
    ASSERT_NE(context, 0);
    // The same call gives 0 in the test without a pen, so the maximum depends on an open context.
    EXPECT_EQ(TabletMaxPressure(), 1023u);
    struct Case {
        const char* name;
        int32_t x, y;
        uint32_t pressure, expected;
    } cases[] = {
        {"top-left corner", 0, 0, 0, 0},
        {"half pressure", 640, 360, 512, 512},
        {"bottom-right corner", 1919, 1079, 1023, 1023},
        {"pressure above the maximum is cut", 10, 10, 5000, 1023},
    };
    // All four samples are queued before any message is dispatched, so the ring has to hold them
    // side by side rather than just the latest.
    for (const Case& c : cases) {
        InputSample p{};
        p.x = c.x;
        p.y = c.y;
        p.pressure = c.pressure;
        EXPECT_NE(PenQueueSample(&p), 0u) << c.name;
    }
    WindowDispatchPosted();
    // The loop below uses the index into seen as an index into cases. A wrong count must stop the
    // test here, before it reads past the table.
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(seen[i].message, (uint32_t)WT_PACKET) << c.name;
        EXPECT_EQ(seen[i].lParam, context) << c.name;
        InputSample p;
        // lParam carries the context and wParam the serial; together they name one packet.
        // Pressure 5000 comes back as 1023, while 512 passes unchanged.
        ASSERT_EQ(TabletReadPacket(seen[i].lParam, (uint32_t)seen[i].wParam, &p), 0) << c.name;
        EXPECT_EQ(p.x, c.x) << c.name;
        EXPECT_EQ(p.y, c.y) << c.name;
        EXPECT_EQ(p.pressure, c.expected) << c.name;
    }
    EXPECT_EQ(PEN_PACKET_MESSAGE, (uint32_t)WT_PACKET);
}

TEST_F(TabletTest, OldAndUnknownSerialsCannotBeRead) {
    PenSetDevicePresent(1);
    intptr_t context = TabletOpen(window_);
    ASSERT_NE(context, 0);
    InputSample p{};
    uint32_t first = PenQueueSample(&p);
    // After the first sample come PEN_RING_SIZE more and then the newest, one more than the ring
    // holds, so the first must have been overwritten.
    for (uint32_t i = 0; i < PEN_RING_SIZE; i++)
        PenQueueSample(&p);
    uint32_t newest = PenQueueSample(&p);
    // The posted messages are thrown away undelivered. The newest packet can still be read,
    // because reading depends on the ring and the serial, not on the message.
    WindowDropPosted(window_);
    InputSample out;
    // Serial 0 is what queueing returns for a dropped sample, so it can never name a packet. The
    // right serial with a context one too high fails as well.
    struct Case {
        const char* name;
        intptr_t context;
        uint32_t serial;
        int result;
    } cases[] = {
        {"overwritten by newer packets", context, first, -1}, {"the newest", context, newest, 0},
        {"not queued yet", context, newest + 1, -1},          {"serial 0", context, 0, -1},
        {"another context", context + 1, newest, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TabletReadPacket(c.context, c.serial, &out), c.result) << c.name;
    TabletClose();
    EXPECT_EQ(TabletReadPacket(context, newest, &out), -1) << "closed";
}

// Most machines have no pen: closing without one prints nothing on a normal run, and says so
// only on the verbose channel.
TEST_F(TabletTest, ClosingWithoutAPenIsQuietUnlessVerbose) {
    PenSetDevicePresent(0);
    for (int verbose : {0, 1}) {
        TraceSetVerbose(verbose);
        // Declared inside the loop so that each pass captures its own output, after the verbose
        // switch is set.
        TraceCapture trace;
        TabletOpen(window_);
        TabletClose();
        EXPECT_EQ(trace.text().empty(), verbose == 0)
            << "verbose " << verbose << ": " << trace.text();
    }
    // The switch is global and would otherwise stay on for later tests.
    TraceSetVerbose(0);
}
} // namespace

namespace {

// Fingers travel the same ring with a context of their own, with or without a pen, but only
// while a window wants them.
TEST_F(TabletTest, FingersArriveWithTheTouchContextOnlyWhileWanted) {
    PenSetDevicePresent(0);
    EXPECT_EQ(TabletOpen(window_), 0);
    InputSample finger{};
    finger.source = INPUT_TOUCH;
    finger.stroke = 42;
    finger.pressure = 5000;
    EXPECT_EQ(PenQueueTouch(&finger), 0u) << "no touch window: dropped";
    EXPECT_EQ(WindowDispatchPosted(), 0);
    TabletSetTouchWindow(window_);
    EXPECT_EQ(PenTouchWanted(), 1);
    uint32_t serial = PenQueueTouch(&finger);
    ASSERT_NE(serial, 0u);
    WindowDispatchPosted();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, (uint32_t)WT_PACKET);
    EXPECT_EQ(seen[0].wParam, (WParam)serial);
    // The touch context, not a pen context, is sent along, which lets a reader tell whose packet
    // it is.
    EXPECT_EQ(seen[0].lParam, (LParam)PenTouchContext());
    InputSample read{};
    ASSERT_EQ(TabletReadPacket(PenTouchContext(), serial, &read), 0);
    EXPECT_EQ(read.source, (uint32_t)INPUT_TOUCH);
    EXPECT_EQ(read.stroke, 42u);
    EXPECT_EQ(read.pressure, (uint32_t)INPUT_PRESSURE_MAX) << "cut to the maximum";
    // The serial is valid and was just read, yet the wrong context refuses it.
    EXPECT_EQ(TabletReadPacket(1, serial, &read), -1) << "no pen context is open";
    TabletSetTouchWindow(nullptr);
    EXPECT_EQ(PenTouchWanted(), 0);
    // Withdrawing the window brings back the state from the start of the test: the finger is
    // dropped and gets serial 0.
    EXPECT_EQ(PenQueueTouch(&finger), 0u);
}

} // namespace
