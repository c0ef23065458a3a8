// Table-driven dialog controls: number fields with their up-down controls, radio groups,
// pictures that can be swapped and restored, and controls with a substitute procedure. A dialog
// describes its controls in static tables, each ending with a marker row, and drives them
// through these utilities. Window handles and loaded pictures in a table are valid only while
// its dialog is open. Failures write a trace line (module "util") and show nothing: the dialog
// decides what the user sees.
#pragma once
#include <cstdint>

#include "platform/surface.h"
#include "platform/window.h"

// One number field with its up-down control. The marker row has both ids 0.
struct SpinItem {
    int32_t enabled;   // 1: shown, read back and stored; 0: the edit is disabled, value left alone
    Window editWindow; // found by SpinInit
    int32_t editId;    // control id of the number field
    Window upDownWindow; // found by SpinInit
    int32_t upDownId;    // control id of the up-down control
    int32_t value;      // set by the dialog before SpinInit; read back by SpinRefresh / SpinReadAll
    int32_t startValue; // copy of value made by SpinInit
    int32_t firstBound; // given to the up-down as the lower end of its range
    int32_t secondBound; // given as the upper end
};

// One radio button of a group; the marker row has control id 0. The ids of a group rise from the
// first row to the last, and no other radio button of the dialog lies between them.
struct RadioItem {
    int32_t enabled; // 0 / 1
    int32_t value;   // what the button stands for
    int32_t checked; // 0 / 1
    int32_t controlId;
    Window window;
};

// One picture control whose image can be swapped; the marker row has bitmap number 0.
struct PictureItem {
    int32_t controlId;
    int32_t bitmapId; // resource number of the picture (drawn by code, see render.h)
    Surface loaded;   // the loaded picture, with its bitmap
    Bitmap loadedBitmap;
    Surface replaced; // what the control showed before the swap
};

// One control with a substitute procedure; the marker row has no substitute.
struct SubclassItem {
    int32_t controlId;
    Window control;
    WindowProc original; // the control's own procedure
    WindowProc substitute;
    Window dialog;
};

// Id lists for ShowControls / HideControls end with 0 and hold at most this many ids.
enum { CONTROL_LIST_MAX = 50 };

int SpinInit(Window dialog, SpinItem* table);
int SpinEnable(SpinItem* table, int32_t row);
int SpinDisable(SpinItem* table, int32_t row);
int SpinPut(SpinItem* table, int32_t row);
// The row of the edit window (reading its value back first when the row is enabled), or -1. A
// field whose text is no number keeps the row's last value.
int32_t SpinRefresh(SpinItem* table, Window editWindow);
int SpinReadAll(SpinItem* table);

int RadioSelect(Window dialog, RadioItem* table, int32_t value);
int32_t RadioFindChecked(Window dialog, RadioItem* table);
int RadioCheckValue(Window dialog, RadioItem* table, int32_t value);
int RadioEnableRange(RadioItem* table, int32_t first, int32_t last);
int RadioDisableRange(RadioItem* table, int32_t first, int32_t last);

int ShowControls(Window dialog, const int32_t* ids);
int HideControls(Window dialog, const int32_t* ids);

int PicturesLoad(Window dialog, PictureItem* table);
int PicturesSwapIn(Window dialog, PictureItem* table);
int PicturesRestore(Window dialog, PictureItem* table);
int PicturesFree(PictureItem* table);

int SubclassAll(Window dialog, SubclassItem* table);
int UnsubclassAll(SubclassItem* table);
WindowProc SubclassOriginal(Window control, const SubclassItem* table);
Window SubclassOwner(Window control, const SubclassItem* table);
