// Shared set-up of the play engine tests: keyboards built through the keyboard table, the capture
// device as the play port, and a headless window whose release messages reach the engine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "midi/midi_port.h"
#include "platform/window.h"

// One keyboard of a test layout. Cells are cols x rows of equal size (width and height are
// multiples of cols and rows).
struct TestKeyboard {
    int32_t x, y, width, height;
    uint32_t cols, rows;
    uint32_t base;    // note of cell 0
    uint32_t order;   // arrangement order
    uint32_t options; // PLTOPT
    uint32_t channel; // CHANNEL, stored unchecked
    uint32_t efonoff; // EFONOFF
    uint32_t reltime; // RELTIME
};

// Adds the keyboard to the table (stored fields set directly, as a layout file may) and
// returns its id.
int32_t AddTestKeyboard(const TestKeyboard& k);

// Screen point at the centre of cell (col, row) of keyboard k.
int32_t CellCentreX(const TestKeyboard& k, uint32_t col);
int32_t CellCentreY(const TestKeyboard& k, uint32_t row);

// The play port of the current test, used by the test window on UM_RELEASE_TIMER.
extern MidiPort testPort;
// Number of UM_RELEASE_TIMER messages the test window received.
extern int releaseMessagesSeen;
// A headless window that hands UM_RELEASE_TIMER to the engine.
Window CreateReleaseWindow();

// What the engine tests share before each test: an empty keyboard table and system state, no
// held notes, a 1024 x 768 screen with pressure up to 1023, the capture device chosen with module
// kind source (and NO_RESET when noReset), and no release message seen; *device (when not null)
// is the capture device's id. Returns the release window, null when the capture device could not
// be installed (a failure is reported).
Window SetUpPlayTest(uint32_t source, bool noReset, int* device = nullptr);
// Closes the test's play port and undoes SetUpPlayTest, the manual clock with it.
void TearDownPlayTest(Window window);
// Slot timers on a clock the test moves (SetSlotTimerSource): nothing expires until the test lets
// time pass, and then every timer fires at exactly its millisecond. Without them the platform's
// timer thread runs the slots in real time.
void InstallManualTimers();
void UninstallManualTimers();
// Lets ms milliseconds pass, delivering posted messages after every millisecond.
void PumpFor(uint32_t ms);
// Lets ms milliseconds pass without delivering anything: the timers that fall due post their
// messages, which wait in the queue.
void ElapseFor(uint32_t ms);

// Short messages as "90 3C 40" strings, for readable comparisons.
std::vector<std::string> HexMessages(const std::vector<std::vector<uint8_t>>& messages);
