// The nine built-in layouts.
#include "palet/samples.h"

#include "palet/layout_file.h"
#include "system/system_state.h"
#include "util/debug_out.h"

namespace {

// Builds the layouts as constant records and turns a chosen one into live keyboards. Base supplies
// the shared values, FullScreen and Placed add those of their kind, and Pad narrows Placed to a
// single cell; the resulting arrays are gathered in kSamples. SampleGet maps a play mode to a row
// of that table, and SampleLoad allocates a keyboard for each record it uses, copies the record
// in, fits it to the screen and only then has it recomputed. The modified mark is cleared last,
// after the keyboards have been changed.
const char kModule[] = "splt";

// Values every sample shares: black background, bank 0, reverb 40, no chorus or portamento,
// the full bend range, velocities up to 127, volume-mapping order 2.
constexpr SoundPalet Base() {
    // The braces value-initialise the record, so a field that no helper sets still has a defined
    // value.
    SoundPalet r{};
    r.midiInfo.REVERB = 40;
    r.midiInfo.PITCHBMIN = 0;
    // Pitch bend is a 14-bit MIDI value, so 16383 (2^14 - 1) is its top and 8192 its centre.
    r.midiInfo.PITCHBMAX = 16383;
    r.volumeRange.MAXVOL = 127;
    r.arrangement.volumeOrder = 2;
    return r;
}

// A keyboard stretched over the whole screen; the size is set when it is loaded.
constexpr SoundPalet FullScreen(uint32_t pltopt, uint32_t order, uint32_t tile, uint32_t timbre,
                                uint32_t efonoff, uint32_t baseNote, uint32_t topNote,
                                uint32_t noteOptions, uint32_t volumeOptions) {
    SoundPalet r = Base();
    r.PLTOPT = pltopt;
    // 8 x 16 makes 128 cells, one for each MIDI note from 0 to 127; noteCols x noteRows below
    // comes to 128 as well.
    r.geometry.WCNT = 8;
    r.geometry.HCNT = 16;
    r.geometry.ORDER = order;
    r.geometry.TLCOL = tile;
    r.midiInfo.TIMBRE = timbre;
    r.midiInfo.EFONOFF = efonoff;
    r.midiInfo.RELTIME = 100;
    r.midiInfo.PITCHB = 2;
    r.midiInfo.PANPOT = 64;
    r.noteRange.BASENOTE = baseNote;
    r.noteRange.topNote = topNote;
    r.volumeRange.BASEVOL = 30;
    r.arrangement.noteCols = 16;
    r.arrangement.noteRows = 8;
    r.arrangement.noteOrder = 4;
    r.arrangement.noteOptions = noteOptions;
    r.arrangement.volumeOptions = volumeOptions;
    return r;
}

// A fixed note-only grid placed on the 1024 x 768 design screen, played with pen pressure.
constexpr SoundPalet Placed(int16_t x, int16_t y, int32_t width, int32_t height, uint32_t cols,
                            uint32_t rows, uint32_t order, uint32_t noteOrder, uint32_t tile,
                            uint32_t channel, uint32_t timbre, uint32_t efonoff, uint32_t bendSens,
                            uint32_t pan, uint32_t baseNote, uint32_t topNote, uint32_t baseVol) {
    SoundPalet r = Base();
    r.PLTOPT = 0;
    r.geometry.SX = x;
    r.geometry.SY = y;
    r.geometry.WIDTH = width;
    r.geometry.HEIGHT = height;
    r.geometry.WCNT = cols;
    r.geometry.HCNT = rows;
    r.geometry.ORDER = order;
    r.geometry.TLCOL = tile;
    r.midiInfo.CHANNEL = channel;
    r.midiInfo.TIMBRE = timbre;
    r.midiInfo.RELTIME = 400;
    r.midiInfo.EFONOFF = efonoff;
    r.midiInfo.PITCHB = bendSens;
    r.midiInfo.PANPOT = pan;
    r.noteRange.BASENOTE = baseNote;
    r.noteRange.topNote = topNote;
    r.volumeRange.BASEVOL = baseVol;
    // The note grid takes the same columns and rows as the cells, so the two counts cannot drift
    // apart.
    r.arrangement.noteCols = cols;
    r.arrangement.noteRows = rows;
    r.arrangement.noteOrder = noteOrder;
    r.arrangement.noteOptions = 0;
    r.arrangement.volumeOptions = PLTOPT_MAP_VOLUME;
    return r;
}

// A drum pad: one cell on the General MIDI percussion channel.
constexpr SoundPalet Pad(int16_t x, int16_t y, int32_t width, int32_t height, uint32_t note,
                         uint32_t tile) {
    // Channels count from 0, so 9 is what MIDI calls channel 10. The note is passed as both base
    // and top, which leaves the one cell a range of exactly one note.
    return Placed(x, y, width, height, 1, 1, 2, 4, tile, 9, 0, 0, 2, 64, note, note, 80);
}

const SoundPalet kPiano1[] = {FullScreen(0x11, 4, 0x408080, 0, 0, 0, 127, 0x11, 0x10000)};
const SoundPalet kPiano2[] = {FullScreen(0x10000, 2, 0x0000FF, 0, 0x01, 0, 127, 0x1, 0x10000)};
const SoundPalet kTrumpet[] = {FullScreen(0x10000, 7, 0x519F9F, 57, 0x03, 30, 90, 0x1, 0x10000)};
const SoundPalet kSample4[] = {FullScreen(0x1, 4, 0x00FFFF, 46, 0, 0, 127, 0x1, 0x10000)};
const SoundPalet kSample5[] = {FullScreen(0x10010, 2, 0x008000, 78, 0x01, 33, 127, 0x11, 0x10010)};
const SoundPalet kSample6[] = {FullScreen(0x10000, 2, 0xC080FF, 98, 0x01, 40, 127, 0x1, 0x10000)};
const SoundPalet kSample7[] = {
    Placed(0, 354, 1024, 60, 34, 1, 5, 5, 0x804000, 0, 31, 0x06, 4, 64, 35, 69, 30)};
// Three strips with the same notes and timbre, 60 pixels high and starting 162 apart. Pan is a
// per-channel setting in MIDI, so each strip needs its own channel (0, 1, 2) to hold its own pan
// (0, 64, 127).
const SoundPalet kGuitar[] = {
    Placed(0, 192, 1024, 60, 34, 1, 5, 5, 0x000040, 0, 25, 0x80, 2, 0, 35, 69, 30),
    Placed(0, 354, 1024, 60, 34, 1, 5, 5, 0x000040, 1, 25, 0, 2, 64, 35, 69, 30),
    Placed(0, 516, 1024, 60, 34, 1, 5, 5, 0x000040, 2, 25, 0x80, 2, 127, 35, 69, 30),
};
// The pads do not overlap, so their order does not decide which one is hit: the columns start at
// 80, 300, 520 and 740 and are 200 wide, which leaves gaps of 20.
const SoundPalet kDrums[] = {
    Pad(80, 685, 200, 50, 37, 0xD0D0D0),   Pad(520, 465, 200, 200, 42, 0xC0C0C0),
    Pad(80, 30, 200, 200, 49, 0xB0B0B0),   Pad(300, 245, 200, 200, 45, 0xA0A0A0),
    Pad(520, 245, 200, 200, 43, 0x909090), Pad(740, 30, 200, 200, 46, 0x808080),
    Pad(740, 245, 200, 200, 41, 0x707070), Pad(740, 680, 200, 50, 56, 0x606060),
    Pad(300, 465, 200, 200, 38, 0x505050), Pad(80, 465, 200, 200, 36, 0x404040),
};

// The count comes from sizeof, so records must be the array itself; a pointer would give a wrong
// count. kGuitar yields 3 and kDrums 10.
#define SAMPLE(records, mode)                                                                      \
    { records, sizeof records / sizeof records[0], mode }
// Index 0 is play mode 2.
const SampleLayout kSamples[9] = {
    SAMPLE(kPiano1, SAMPLE_FULL_SCREEN),  SAMPLE(kPiano2, SAMPLE_FULL_SCREEN),
    SAMPLE(kTrumpet, SAMPLE_FULL_SCREEN), SAMPLE(kSample4, SAMPLE_FULL_SCREEN),
    SAMPLE(kSample5, SAMPLE_FULL_SCREEN), SAMPLE(kSample6, SAMPLE_FULL_SCREEN),
    SAMPLE(kSample7, SAMPLE_PLACED),      SAMPLE(kGuitar, SAMPLE_PLACED),
    SAMPLE(kDrums, SAMPLE_PLACED),
};
#undef SAMPLE

// Copies the fields a sample defines into a freshly allocated record; id, name, handles and the
// fields that arrangement derives stay as the allocation made them.
void CopySampleFields(SoundPalet* record, const SoundPalet& sample) {
    record->PLTOPT = sample.PLTOPT;
    record->geometry = sample.geometry;
    record->midiInfo = sample.midiInfo;
    // Copied field by field, because assigning the whole noteRange would also overwrite the
    // derived fields that must stay. A further noteRange field set by a sample has to be added
    // here.
    record->noteRange.BASENOTE = sample.noteRange.BASENOTE;
    record->noteRange.topNote = sample.noteRange.topNote;
    record->noteRange.cellCount = sample.noteRange.cellCount;
    record->volumeRange = sample.volumeRange;
    record->arrangement = sample.arrangement;
}

// Screen size as a keyboard side: at least one pixel, at most the largest side a keyboard has.
int32_t ScreenSide(int32_t pixels) {
    // A reported size of 0 or less becomes 1, so the keyboard never gets an empty or negative
    // side.
    if (pixels < 1) return 1;
    if (pixels > LAYOUT_MAX_SIDE) return LAYOUT_MAX_SIDE;
    return pixels;
}

} // namespace

const SampleLayout* SampleGet(uint32_t inst) {
    // The check must precede the subtraction: the index is unsigned, and a mode below the first
    // would wrap to a huge one. Mode 2 gives index 0 and mode 10 index 8.
    if (inst < INST_SAMPLE_FIRST || inst > INST_SAMPLE_LAST) return nullptr;
    return &kSamples[inst - INST_SAMPLE_FIRST];
}

int SampleLoad(const SampleLayout* sample) {
    if (!sample || !sample->records || sample->count == 0) {
        DebugOut(__LINE__, kModule, "the sample layout has no keyboards");
        return -1;
    }
    const ScreenSize screen = GetScreenSize();
    const int32_t height = screen.height, width = screen.width;

    if (sample->mode == SAMPLE_FULL_SCREEN) {
        SoundPalet* record = PaletAllocate();
        if (!record) {
            DebugOut(__LINE__, kModule, "cannot add the keyboard of the full-screen sample");
            return -1;
        }
        // Just the first record counts in this mode; its position and size are replaced below by
        // those of the screen.
        CopySampleFields(record, sample->records[0]);
        record->geometry.SX = 0;
        record->geometry.SY = 0;
        record->geometry.WIDTH = ScreenSide(width);
        record->geometry.HEIGHT = ScreenSide(height);
        // Recomputing comes after the final size is in place, since the record is looked up by id
        // and arranged from what it holds then.
        PaletRecompute(record->id);
        ClearModified();
        return 0;
    }

    // One differing side is enough to scale. On the design screen the geometry is used exactly as
    // written, with no rounding.
    bool scale = width != SAMPLE_DESIGN_WIDTH || height != SAMPLE_DESIGN_HEIGHT;
    for (uint32_t i = 0; i < sample->count; i++) {
        SoundPalet* record = PaletAllocate();
        if (!record) {
            DebugOut(__LINE__, kModule, "cannot add a keyboard of the sample layout");
            // Keyboards from earlier rounds remain in the table, so the mark is cleared on this
            // way out too.
            ClearModified();
            return -1;
        }
        CopySampleFields(record, sample->records[i]);
        // Scaling works on the copy in the record; the constant sample stays as drawn and can be
        // loaded again for another screen size.
        if (scale)
            LayoutScaleGeometry(&record->geometry, width, height, SAMPLE_DESIGN_WIDTH,
                                SAMPLE_DESIGN_HEIGHT);
        PaletRecompute(record->id);
    }
    ClearModified();
    return 0;
}

int SampleLoadForMode() {
    const SampleLayout* sample = SampleGet(GetPlayModeIndex());
    // The table has not been touched at this point, so a mode without a sample leaves it as it
    // was.
    if (!sample) {
        DebugOut(__LINE__, kModule, "the chosen play mode is not a sample layout");
        return -1;
    }
    return SampleLoad(sample);
}
