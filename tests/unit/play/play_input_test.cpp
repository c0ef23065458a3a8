// The play mode controller turns the mouse's messages and the pen's samples into one kind of
// sample for the engine: played through the whole program, headless, each source sounds with its
// own loudness on the same cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/pen.h"
#include "play/play_engine.h"
#include "support/capture_device.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

// Start-menu position of the guitar sample: note-only keyboards, velocity from the pressure.
constexpr int32_t kGuitarSample = 8;

// The loudness of the first note started since the capture was cleared: the expression sent
// before its note-on on a keyboard that uses expression (127 when none was sent, as the
// controller stood there), else the note-on's velocity; -1 when no note started.
int32_t FirstNoteLoudness(bool expression) {
    int32_t expressionValue = 127;
    for (const std::vector<uint8_t>& m : CaptureBytes()) {
        if (m.size() != 3) continue;
        if ((m[0] & 0xF0) == 0xB0 && m[1] == 0x0B) expressionValue = m[2];
        if ((m[0] & 0xF0) == 0x90 && m[2] > 0) return expression ? expressionValue : m[2];
    }
    return -1;
}

// Bytes of everything captured, for failure messages.
std::string Dump() {
    std::string out;
    for (const std::vector<uint8_t>& m : CaptureBytes())
        out += CaptureHex(m) + "; ";
    return out;
}

TEST(PlayInput, EachSourcePlaysItsOwnLoudnessThroughPlayMode) {
    struct Case {
        const char* name;
        bool pen;          // a stylus is present: the pen plays, the mouse does not
        uint32_t pressure; // the pen's; the mouse has none
    };
    const Case cases[] = {
        {"mouse click", false, 0},
        {"light pen", true, 300},
        {"firm pen", true, 700},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        PenSetDevicePresent(c.pen ? 1 : 0);
        h.dialogSteps = {ChoosePlayMode(kGuitarSample), Click(IDC_START_PLAY)};
        ASSERT_NE(h.Start(), nullptr) << c.name;
        h.Pump();
        ASSERT_EQ(TestFlags(MOUSE_PLAY) != 0, !c.pen) << c.name;
        int32_t ids[PALET_MAX];
        ASSERT_GT(PaletListIds(ids, PALET_MAX), 0) << c.name;
        PaletGeometry g{};
        PaletMidiInfo info{};
        ASSERT_EQ(PaletGetGeometry(ids[0], &g), 0) << c.name;
        ASSERT_EQ(PaletGetMidiInfo(ids[0], &info), 0) << c.name;
        int32_t x = g.SX + g.WIDTH / 2, y = g.SY + g.HEIGHT / 2;
        ASSERT_GE(PaletNoteAt(ids[0], g.WIDTH / 2, g.HEIGHT / 2), 0) << c.name;
        CaptureClear();
        if (c.pen) {
            const InputSample down{x, y, c.pressure, 0, 0, 0, INPUT_PEN};
            ASSERT_NE(PenQueueSample(&down), 0u) << c.name;
            h.Pump();
        } else {
            h.LeftDown(x, y);
        }
        int32_t want = c.pen ? PaletVelocity(ids[0], (int32_t)c.pressure) : (int32_t)MOUSE_VELOCITY;
        EXPECT_EQ(FirstNoteLoudness((info.EFONOFF & EF_EXPRESSION) != 0), want)
            << c.name << ": " << Dump();
        PenSetDevicePresent(0);
    }
}

} // namespace
