// The note under a screen point of a built-in sample (see sample_cells.h).
#include "sample_cells.h"

#include "palet/palet.h"
#include "palet/samples.h"
#include "system/system_state.h"

// Screen size and play mode are set before the sample is loaded, and a failure of either ends the
// call with -1. Past that point the result is SampleLoadForMode's own.
int CellsLoad(uint32_t inst, int32_t width, int32_t height) {
    PaletResetAll();
    IdPoolReset();
    // No pen: the mouse plays, as on the measured X server.
    if (SetScreenAndPressure(ScreenSize{width, height}, 0) != 0) return -1;
    if (SetPlayModeIndex(inst) != 0) return -1;
    return SampleLoadForMode();
}

int32_t CellsKeyboardAt(int32_t x, int32_t y) {
    // Coordinates must fit in 16 bits to survive the casts.
    return PaletHitTest((int16_t)x, (int16_t)y);
}

int32_t CellsNoteAt(int32_t x, int32_t y) {
    const int32_t id = CellsKeyboardAt(x, y);
    if (id == 0) return -1;
    int16_t lx = 0, ly = 0;
    if (PaletToLocal(id, x, y, &lx, &ly) != 0) return -1;
    // With this option set, one lookup yields note and velocity together; only the note is
    // returned.
    if (PaletTestOptions(id, PLTOPT_MAP_VOLUME) == (int32_t)PLTOPT_MAP_VOLUME) {
        int32_t note = -1, velocity = -1;
        if (PaletNoteVolumeAt(id, lx, ly, &note, &velocity) != 0) return -1;
        return note;
    }
    return PaletNoteAt(id, lx, ly);
}

int CellsKeyboardRect(int32_t id, CellsRect* out) {
    PaletGeometry g;
    // The last two values stored are far edges, not sizes: SX 100 with WIDTH 50 gives 150.
    if (out == nullptr || PaletGetGeometry(id, &g) != 0) return -1;
    *out = CellsRect{g.SX, g.SY, g.SX + g.WIDTH, g.SY + g.HEIGHT};
    return 0;
}

int32_t CellsKeyboards(int32_t* ids, int32_t max) {
    return PaletListIds(ids, max);
}
