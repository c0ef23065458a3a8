// Table-driven dialog controls (module "util"): number fields with up-down controls, radio
// groups, swappable pictures and controls with a substitute procedure, each described by a
// static table that ends with a marker row.
#include "util/dialog_tables.h"

#include "platform/dialog.h"
#include "util/debug_out.h"

namespace {

bool SpinMarker(const SpinItem& row) {
    return row.editId == 0 && row.upDownId == 0;
}

int32_t SpinRowCount(const SpinItem* table) {
    int32_t n = 0;
    while (!SpinMarker(table[n]))
        n++;
    return n;
}

// While SpinInit fills a table, setting a field's position makes the field report its change to
// the dialog, whose rules may read rows back before their own positions were set. Rows from
// pendingFrom on still show the platform's initial text, so they are not read back: their value
// stays the one the dialog put into the table.
const SpinItem* pendingTable = nullptr;
int32_t pendingFrom = 0;

bool SpinPending(const SpinItem* table, int32_t row) {
    return table == pendingTable && row >= pendingFrom;
}

// Reads the row's value back from its up-down. A field whose text is no number keeps the last
// value: the user is in the middle of typing, and the table never holds anything but a number.
void SpinReadRow(SpinItem* table, int32_t row) {
    SpinItem& item = table[row];
    if (SpinPending(table, row) || item.upDownWindow == nullptr) return;
    Window dialog = ControlGetDialog(item.upDownWindow);
    int32_t position = 0;
    if (SpinGetPosition(dialog, item.upDownId, &position) == 0) item.value = position;
}

// Enables or disables the edit field of a valid row.
int SpinSetEnabled(SpinItem* table, int32_t row, int enable) {
    if (table == nullptr || row < 0 || row >= SpinRowCount(table)) {
        DebugOut(__LINE__, "util", "no such row in the number-field table");
        return -1;
    }
    SpinItem& item = table[row];
    item.enabled = enable ? 1 : 0;
    if (item.editWindow == nullptr) return 0; // the dialog is not open: the mark is enough
    if (DialogEnableItem(ControlGetDialog(item.editWindow), item.editId, enable) != 0) {
        DebugOut(__LINE__, "util", "cannot enable or disable a number field");
        return -1;
    }
    return 0;
}

int32_t RadioRowCount(const RadioItem* table) {
    int32_t n = 0;
    while (table[n].controlId != 0)
        n++;
    return n;
}

// First row of the value, or -1.
int32_t RadioRowOf(const RadioItem* table, int32_t value) {
    for (int32_t i = 0; table[i].controlId != 0; i++)
        if (table[i].value == value) return i;
    return -1;
}

// Checks the row's button and clears the others of the group (the ids from the first row's to
// the last row's). 0 or -1.
int RadioCheckButton(Window dialog, const RadioItem* table, int32_t row) {
    const int32_t last = RadioRowCount(table) - 1;
    return DialogCheckRadioButton(dialog, table[0].controlId, table[last].controlId,
                                  table[row].controlId);
}

int RadioSetRange(RadioItem* table, int32_t first, int32_t last, int enable) {
    if (table == nullptr || first < 0 || last < first) {
        DebugOut(__LINE__, "util", "bad row range for the radio table");
        return -1;
    }
    int result = 0;
    // Walked from the first row, so a range that starts beyond the marker reads nothing past it.
    for (int32_t i = 0; i <= last && table[i].controlId != 0; i++) {
        if (i < first) continue;
        table[i].enabled = enable ? 1 : 0;
        if (table[i].window == nullptr) continue; // the dialog is not open: the mark is enough
        if (DialogEnableItem(ControlGetDialog(table[i].window), table[i].controlId, enable) != 0) {
            DebugOut(__LINE__, "util", "cannot enable or disable a radio button");
            result = -1;
        }
    }
    return result;
}

int ShowList(Window dialog, const int32_t* ids, int visible) {
    if (dialog == nullptr || ids == nullptr) {
        DebugOut(__LINE__, "util", "no dialog or no id list to show or hide");
        return -1;
    }
    for (int i = 0; i < CONTROL_LIST_MAX && ids[i] != 0; i++)
        if (DialogShowItem(dialog, ids[i], visible) != 0)
            DebugOut(__LINE__, "util", "cannot show or hide a listed control");
    return 0;
}

// The dialogs whose controls show pictures of a table, so that PicturesFree (which is given no
// dialog) can take a picture out of a control that still shows it before deleting it.
enum { SWAPPED_TABLES_MAX = 8 };
struct SwappedTable {
    const PictureItem* table;
    Window dialog;
};
SwappedTable swappedTables[SWAPPED_TABLES_MAX];

void RememberSwap(const PictureItem* table, Window dialog) {
    SwappedTable* free = nullptr;
    for (SwappedTable& s : swappedTables) {
        if (s.table == table) {
            s.dialog = dialog;
            return;
        }
        if (s.table == nullptr && free == nullptr) free = &s;
    }
    if (free == nullptr) free = &swappedTables[0]; // more tables than dialogs ever show
    *free = SwappedTable{table, dialog};
}

// Takes the swap record of the table; null when none.
Window TakeSwap(const PictureItem* table) {
    for (SwappedTable& s : swappedTables) {
        if (s.table != table) continue;
        Window dialog = s.dialog;
        s = SwappedTable{nullptr, nullptr};
        return dialog;
    }
    return nullptr;
}

void RestoreRows(SubclassItem* table) {
    for (SubclassItem* row = table; row->substitute != nullptr; row++) {
        if (row->original == nullptr) continue;
        // A control of a dialog that has closed is gone: only the row is cleared.
        if (row->control == nullptr || ControlGetDialog(row->control) == nullptr ||
            WindowSetProc(row->control, row->original) == nullptr)
            DebugOut(__LINE__, "util", "cannot give a control its own procedure back");
        row->original = nullptr;
        row->control = nullptr;
        row->dialog = nullptr;
    }
}

} // namespace

int SpinInit(Window dialog, SpinItem* table) {
    if (dialog == nullptr || table == nullptr) {
        DebugOut(__LINE__, "util", "no dialog or no number-field table");
        return -1;
    }
    const int32_t count = SpinRowCount(table);
    // Every row gets its windows, range and enabled state before any position is set, so that
    // the rules the first position change runs see the whole table bound.
    for (int32_t i = 0; i < count; i++) {
        SpinItem& item = table[i];
        item.startValue = item.value;
        item.editWindow = DialogGetItem(dialog, item.editId);
        item.upDownWindow = DialogGetItem(dialog, item.upDownId);
        if (item.editWindow == nullptr || item.upDownWindow == nullptr) {
            DebugOut(__LINE__, "util", "a number field or its up-down control is missing");
            item.enabled = 0;
            item.upDownWindow = nullptr;
            if (item.editWindow != nullptr) DialogEnableItem(dialog, item.editId, 0);
            continue;
        }
        // The up-down is bound to its edit by the template; it writes its position as an integer.
        if (SpinSetRange(dialog, item.upDownId, item.firstBound, item.secondBound) != 0)
            DebugOut(__LINE__, "util", "cannot set the range of an up-down control");
        if (!item.enabled && DialogEnableItem(dialog, item.editId, 0) != 0)
            DebugOut(__LINE__, "util", "cannot disable a number field");
    }
    const SpinItem* outerTable = pendingTable;
    const int32_t outerFrom = pendingFrom;
    pendingTable = table;
    for (int32_t i = 0; i < count; i++) {
        pendingFrom = i + 1;
        SpinItem& item = table[i];
        if (item.upDownWindow == nullptr) continue;
        if (SpinSetPosition(dialog, item.upDownId, item.value) != 0)
            DebugOut(__LINE__, "util", "cannot set the position of an up-down control");
    }
    pendingTable = outerTable;
    pendingFrom = outerFrom;
    return 0;
}

int SpinEnable(SpinItem* table, int32_t row) {
    return SpinSetEnabled(table, row, 1);
}

int SpinDisable(SpinItem* table, int32_t row) {
    return SpinSetEnabled(table, row, 0);
}

int SpinPut(SpinItem* table, int32_t row) {
    if (table == nullptr || row < 0 || row >= SpinRowCount(table)) {
        DebugOut(__LINE__, "util", "no such row in the number-field table");
        return -1;
    }
    SpinItem& item = table[row];
    if (item.upDownWindow == nullptr ||
        SpinSetPosition(ControlGetDialog(item.upDownWindow), item.upDownId, item.value) != 0) {
        DebugOut(__LINE__, "util", "cannot set the position of an up-down control");
        return -1;
    }
    return 0;
}

int32_t SpinRefresh(SpinItem* table, Window editWindow) {
    if (table == nullptr || editWindow == nullptr) return -1;
    for (int32_t i = 0; !SpinMarker(table[i]); i++) {
        if (table[i].editWindow != editWindow) continue;
        if (table[i].enabled) SpinReadRow(table, i);
        return i;
    }
    return -1;
}

int SpinReadAll(SpinItem* table) {
    if (table == nullptr) {
        DebugOut(__LINE__, "util", "no number-field table");
        return -1;
    }
    for (int32_t i = 0; !SpinMarker(table[i]); i++)
        if (table[i].enabled) SpinReadRow(table, i);
    return 0;
}

int RadioSelect(Window dialog, RadioItem* table, int32_t value) {
    if (dialog == nullptr || table == nullptr) {
        DebugOut(__LINE__, "util", "no dialog or no radio table");
        return -1;
    }
    int32_t found = -1;
    for (int32_t i = 0; table[i].controlId != 0; i++) {
        table[i].window = DialogGetItem(dialog, table[i].controlId);
        if (found < 0 && table[i].value == value) {
            table[i].checked = 1;
            table[i].enabled = 1;
            found = i;
        } else {
            table[i].checked = 0;
            if (!table[i].enabled) DialogEnableItem(dialog, table[i].controlId, 0);
        }
    }
    if (found < 0) return -1;
    if (RadioCheckButton(dialog, table, found) != 0) {
        DebugOut(__LINE__, "util", "cannot check the radio button of the chosen value");
        return -1;
    }
    return 0;
}

int32_t RadioFindChecked(Window dialog, RadioItem* table) {
    if (table == nullptr) return -1;
    for (int32_t i = 0; table[i].controlId != 0; i++)
        table[i].checked = 0;
    for (int32_t i = 0; table[i].controlId != 0; i++) {
        if (table[i].enabled && DialogIsButtonChecked(dialog, table[i].controlId) == 1) {
            table[i].checked = 1;
            return i;
        }
    }
    return -1;
}

int RadioCheckValue(Window dialog, RadioItem* table, int32_t value) {
    if (table == nullptr) return -1;
    const int32_t row = RadioRowOf(table, value);
    if (row < 0 || !table[row].enabled) return -1;
    // The button first: a refused check leaves the marks as they were.
    if (RadioCheckButton(dialog, table, row) != 0) {
        DebugOut(__LINE__, "util", "cannot check the radio button of the value");
        return -1;
    }
    for (int32_t i = 0; table[i].controlId != 0; i++)
        table[i].checked = i == row ? 1 : 0;
    return 0;
}

int RadioEnableRange(RadioItem* table, int32_t first, int32_t last) {
    return RadioSetRange(table, first, last, 1);
}

int RadioDisableRange(RadioItem* table, int32_t first, int32_t last) {
    return RadioSetRange(table, first, last, 0);
}

int ShowControls(Window dialog, const int32_t* ids) {
    return ShowList(dialog, ids, 1);
}

int HideControls(Window dialog, const int32_t* ids) {
    return ShowList(dialog, ids, 0);
}

int PicturesLoad(Window dialog, PictureItem* table) {
    (void)dialog; // the pictures are the program's own, not the dialog's
    if (table == nullptr) {
        DebugOut(__LINE__, "util", "no picture table");
        return -1;
    }
    for (PictureItem* row = table; row->bitmapId != 0; row++) {
        // A picture left from an earlier load is given back first rather than lost.
        if (row->loaded != nullptr) SurfaceFree(row->loaded, row->loadedBitmap);
        row->loaded = nullptr;
        row->loadedBitmap = nullptr;
        row->replaced = nullptr;
        if (SurfaceLoadResource(row->bitmapId, &row->loaded, &row->loadedBitmap) != 0) {
            DebugOut(__LINE__, "util", "cannot load the picture of a picture control");
            row->loaded = nullptr;
            row->loadedBitmap = nullptr;
            return -1;
        }
    }
    return 0;
}

int PicturesSwapIn(Window dialog, PictureItem* table) {
    if (dialog == nullptr || table == nullptr) {
        DebugOut(__LINE__, "util", "no dialog or no picture table");
        return -1;
    }
    int result = 0;
    for (PictureItem* row = table; row->bitmapId != 0; row++) {
        if (row->loaded == nullptr) continue;
        // Swapped in already: the control's own picture stays remembered.
        if (DialogGetItemPicture(dialog, row->controlId) == row->loaded) continue;
        Surface before = DialogSetItemPicture(dialog, row->controlId, row->loaded);
        if (DialogGetItemPicture(dialog, row->controlId) != row->loaded) {
            DebugOut(__LINE__, "util", "a picture control refused its new picture");
            result = -1;
            continue;
        }
        row->replaced = before;
    }
    RememberSwap(table, dialog);
    return result;
}

int PicturesRestore(Window dialog, PictureItem* table) {
    if (dialog == nullptr || table == nullptr) {
        DebugOut(__LINE__, "util", "no dialog or no picture table");
        return -1;
    }
    int result = 0;
    for (PictureItem* row = table; row->bitmapId != 0; row++) {
        if (row->loaded == nullptr) continue;
        // Only a control that shows the swapped-in picture has something to get back.
        if (DialogGetItemPicture(dialog, row->controlId) != row->loaded) continue;
        DialogSetItemPicture(dialog, row->controlId, row->replaced);
        if (DialogGetItemPicture(dialog, row->controlId) != row->replaced) {
            DebugOut(__LINE__, "util", "a picture control refused its own picture back");
            result = -1;
            continue;
        }
        row->replaced = nullptr;
    }
    return result;
}

int PicturesFree(PictureItem* table) {
    if (table == nullptr) {
        DebugOut(__LINE__, "util", "no picture table");
        return -1;
    }
    // A control still showing a picture about to be deleted gets its own back first.
    Window dialog = TakeSwap(table);
    int result = 0;
    for (PictureItem* row = table; row->bitmapId != 0; row++) {
        if (row->loaded != nullptr) {
            if (dialog != nullptr && DialogGetItemPicture(dialog, row->controlId) == row->loaded)
                DialogSetItemPicture(dialog, row->controlId, row->replaced);
            if (SurfaceFree(row->loaded, row->loadedBitmap) != 0) {
                DebugOut(__LINE__, "util", "cannot delete the picture of a picture control");
                result = -1;
            }
        }
        row->loaded = nullptr;
        row->loadedBitmap = nullptr;
        row->replaced = nullptr;
    }
    return result;
}

int SubclassAll(Window dialog, SubclassItem* table) {
    if (dialog == nullptr || table == nullptr) {
        DebugOut(__LINE__, "util", "no dialog or no subclass table");
        return -1;
    }
    for (SubclassItem* row = table; row->substitute != nullptr; row++) {
        row->dialog = dialog;
        Window control = DialogGetItem(dialog, row->controlId);
        if (control == nullptr) {
            DebugOut(__LINE__, "util", "a control to get a substitute procedure is missing");
            RestoreRows(table);
            return -1;
        }
        WindowProc before = WindowSetProc(control, row->substitute);
        if (before == nullptr) {
            DebugOut(__LINE__, "util", "a control refused its substitute procedure");
            WindowSetProc(control, nullptr);
            RestoreRows(table);
            return -1;
        }
        // Installed twice: the control's own procedure stays the one remembered.
        if (!(before == row->substitute && row->control == control && row->original != nullptr))
            row->original = before;
        row->control = control;
    }
    return 0;
}

int UnsubclassAll(SubclassItem* table) {
    if (table == nullptr) {
        DebugOut(__LINE__, "util", "no subclass table");
        return -1;
    }
    RestoreRows(table);
    return 0;
}

WindowProc SubclassOriginal(Window control, const SubclassItem* table) {
    if (control == nullptr || table == nullptr) return nullptr;
    for (const SubclassItem* row = table; row->substitute != nullptr; row++)
        if (row->control == control) return row->original;
    return nullptr;
}

Window SubclassOwner(Window control, const SubclassItem* table) {
    if (control == nullptr || table == nullptr) return nullptr;
    for (const SubclassItem* row = table; row->substitute != nullptr; row++)
        if (row->control == control) return row->dialog;
    return nullptr;
}
