// Where the notes of a built-in sample layout lie on a screen of a given size, computed with the
// program's own keyboard code (the same loading and scaling the program does at start-up), so
// the measurement knows which point plays which note without looking at the screen.
#pragma once
#include <cstdint>

struct CellsRect {
    int32_t left, top, right, bottom; // screen pixels, right and bottom exclusive
};

// Loads sample inst (2..10) for a width x height screen. 0 on success, -1 otherwise.
int CellsLoad(uint32_t inst, int32_t width, int32_t height);
// Keyboard id under a screen point, 0 over the background.
int32_t CellsKeyboardAt(int32_t x, int32_t y);
// Note a mouse press at the point plays, or -1 when it plays none.
int32_t CellsNoteAt(int32_t x, int32_t y);
// Screen rectangle of keyboard id; 0 on success.
int CellsKeyboardRect(int32_t id, CellsRect* out);
// Ids of the loaded keyboards in slot order; returns their number.
int32_t CellsKeyboards(int32_t* ids, int32_t max);
