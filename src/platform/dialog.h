// Modal dialogs built from templates kept as data (resources/dialog_templates.inc): a caption, a
// size and a list of controls, each with an id, a kind, a text, a rectangle in dialog units and
// style bits. A dialog and each of its controls are Windows; controls are addressed by id.
// The dialog's state lives here, so a dialog also runs headless (no display) with a responder.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/surface.h"
#include "platform/window.h"

enum ControlKind : int32_t {
    CONTROL_STATIC = 1,         // text label
    CONTROL_GROUP = 2,          // group box
    CONTROL_BUTTON = 3,         // push button
    CONTROL_DEFAULT_BUTTON = 4, // push button answering the Enter key
    CONTROL_CHECKBOX = 5,       // auto check box
    CONTROL_RADIO = 6,          // auto radio button (a group runs until the next non-radio)
    CONTROL_COMBO = 7,          // drop-down list
    CONTROL_EDIT = 8,           // one-line text field
    CONTROL_UPDOWN = 9,         // up-down of the edit named by buddy: one spin box with it
    CONTROL_PICTURE = 10,       // shows a picture (Surface)
};
enum ControlStyle : uint32_t {
    CONTROL_DISABLED = 0x0001,  // created disabled
    CONTROL_HIDDEN = 0x0002,    // created hidden
    CONTROL_WRAP = 0x0004,      // up-down: the arrows wrap from one end of the range to the other
    CONTROL_TEXT_LEFT = 0x0008, // check box: its text stands left of the box
    CONTROL_NOTIFY = 0x0010,    // picture: a click on it is told as NOTIFY_CLICKED
};

struct DialogControl {
    int32_t id;
    int32_t kind;                // ControlKind
    const char* text;            // UTF-8; picture: null
    int16_t x, y, width, height; // dialog units
    uint32_t style;              // ControlStyle bits
    int32_t buddy;               // up-down: id of its edit; picture: resource number of its picture
};
struct DialogTemplate {
    int32_t id;
    const char* caption;
    int16_t width, height; // dialog units
    const char* font;
    int32_t pointSize;
    const DialogControl* controls;
    int32_t controlCount;
};

// Standard command ids and notification codes. WM_COMMAND carries the control id in the low and
// the code in the high 16 bits of wParam, and the control window in lParam.
enum : int32_t { ID_OK = 1, ID_CANCEL = 2 };
enum : uint32_t {
    NOTIFY_CLICKED = 0,         // button, check box, radio button pressed
    NOTIFY_SELCHANGE = 1,       // combo: the user chose another entry
    NOTIFY_EDIT_FOCUS = 0x100,  // edit: the user clicked into it or moved the focus there
    NOTIFY_EDIT_DONE = 0x200,   // edit: the user finished its value (left the field, Enter)
    NOTIFY_EDIT_CHANGE = 0x300, // edit (or its up-down) changed its text
};
inline WParam MakeCommandParam(int32_t id, uint32_t code) {
    return (WParam)(uint32_t)(((uint32_t)id & 0xFFFF) | (code << 16));
}
inline int32_t CommandId(WParam w) {
    return (int32_t)((uint32_t)w & 0xFFFF);
}
inline uint32_t CommandCode(WParam w) {
    return ((uint32_t)w >> 16) & 0xFFFF;
}

// Dialog procedure: like a window procedure; returns 1 when it handled the message. It gets
// WM_INITDIALOG (lParam = the caller's value) once the controls exist, WM_COMMAND for the
// controls (Enter sends the id of the push button with the focus; with the focus on any other
// control, the first default button's id, else ID_OK; Escape sends ID_CANCEL),
// WM_CLOSE when the user closes the window (not handled: ID_CANCEL is sent), and posted messages.
typedef LResult (*DialogProc)(Window dialog, uint32_t message, WParam wParam, LParam lParam);

// Adds a template (kept by pointer; must outlive its use). The built-in table is searched after
// added ones. 0 or -1.
int DialogRegisterTemplate(const DialogTemplate* dialogTemplate);
const DialogTemplate* DialogFindTemplate(int32_t templateId);

// Runs the dialog modally over owner (disabled meanwhile) and returns the result given to
// DialogEnd, or -1 when the template is unknown or the dialog could not be made. Posted messages
// are delivered while it runs.
intptr_t DialogRun(int32_t templateId, Window owner, DialogProc proc, LParam initParam);
// Ends the dialog after the current message with the result. 0 or -1 (not a running dialog).
int DialogEnd(Window dialog, intptr_t result);

// Controls. A control's window handle (for tables that keep it) and back.
Window DialogGetItem(Window dialog, int32_t id);
Window ControlGetDialog(Window control);

int DialogEnableItem(Window dialog, int32_t id, int enable);
int DialogShowItem(Window dialog, int32_t id, int visible);
// Text of a static, button, edit (an up-down gives its buddy's text). UTF-8.
int DialogSetItemText(Window dialog, int32_t id, const char* text);
// Copies the text (NUL-terminated, cut on a character boundary to fit). Its length, or -1.
int DialogGetItemText(Window dialog, int32_t id, char* text, size_t size);
// Check boxes and radio buttons: 1 checked, 0 clear.
int DialogCheckButton(Window dialog, int32_t id, int checked);
int DialogIsButtonChecked(Window dialog, int32_t id); // 1, 0, or -1
// Checks checkedId and clears every other radio/check button with an id in first..last.
int DialogCheckRadioButton(Window dialog, int32_t firstId, int32_t lastId, int32_t checkedId);

// Drop-down lists. Insert at a position (-1 appends): returns the position or -1.
int ComboInsert(Window dialog, int32_t id, int32_t position, const char* text);
// -1 clears the selection. 0 or -1 (position out of range).
int ComboSetSelection(Window dialog, int32_t id, int32_t position);
// The selected position, or -1 when none.
int ComboGetSelection(Window dialog, int32_t id);
int ComboGetText(Window dialog, int32_t id, int32_t position, char* text, size_t size);

// Edit + up-down (one spin box, reachable under the edit's and the up-down's id). The edit shows
// the position as a decimal integer. lower may exceed upper; the range is the same either way and
// the up arrow always counts up, as the toolkit's spin boxes do.
int SpinSetRange(Window dialog, int32_t id, int32_t lower, int32_t upper);
// Sets the position (clamped to the range) and shows it; when the shown text changes, the edit
// reports it with NOTIFY_EDIT_CHANGE, as the user's typing does, so the dialog's rules run.
int SpinSetPosition(Window dialog, int32_t id, int32_t position);
// The position read back from the edit's text (clamped to the range). 0, or -1 when the text
// is no number.
int SpinGetPosition(Window dialog, int32_t id, int32_t* position);
// 1 when the edit's latest change was the user's typing (DialogType), which may be a number
// still being typed; 0 when it was an arrow's step or the program's (a complete value); -1 for
// no edit. Asked while the dialog handles NOTIFY_EDIT_CHANGE.
int DialogEditTyped(Window dialog, int32_t id);

// Picture controls: shows picture instead of what the control shows now and returns that
// (the template's own picture, or the one given before; null when it showed none). The control
// does not own a picture given here: the caller keeps it alive while it is shown, and gives the
// returned one back to restore. -1 is never returned; a bad control gives null and changes nothing.
Surface DialogSetItemPicture(Window dialog, int32_t id, Surface picture);
Surface DialogGetItemPicture(Window dialog, int32_t id);

// Acting as the user (tests, responders): the same change and notification the user's action
// makes. Click: toggles a check box, checks a radio button (clearing its group), then sends
// WM_COMMAND (id, NOTIFY_CLICKED); a picture with CONTROL_NOTIFY only sends it. Choose: selects the
// combo position and sends NOTIFY_SELCHANGE. Type: replaces the edit's text and sends
// NOTIFY_EDIT_CHANGE. Spin: presses the up arrow steps times (down for negative steps), each press
// moving the position by one, stopping at the ends or wrapping with CONTROL_WRAP, with
// NOTIFY_EDIT_CHANGE per press that changed it. Key: the key goes to the procedure of the control
// with the focus first (WM_KEYDOWN, then WM_KEYUP); when that procedure takes it (does not pass it
// to ControlDefaultProc), the dialog does nothing more; otherwise VK_RETURN / VK_ESCAPE act as the
// keyboard does. DoubleClick: WM_LBUTTONDBLCLK to the control's procedure, then nothing more.
// Focus: the control the keyboard goes to, as Tab or a click moves it (the layer reports where the
// toolkit's focus is); 0 for none, and static texts, group boxes and pictures take none. 0 or -1
// (no such control, disabled, hidden).
int DialogClick(Window dialog, int32_t id);
int DialogChoose(Window dialog, int32_t id, int32_t position);
int DialogType(Window dialog, int32_t id, const char* text);
// The toolkit's own arrows, keys or wheel stepped the spin to position: shown and reported as
// one press of the up-down is (a complete value, not typing). 0 or -1.
int DialogSpinTo(Window dialog, int32_t id, int32_t position);
// The user clicked into the edit or moved the focus there: the focus is there, and the dialog
// is told NOTIFY_EDIT_FOCUS. The user finished the edit's value (left the field, pressed Enter in
// it): NOTIFY_EDIT_DONE. 0 or -1 (no such edit, disabled, hidden, the dialog has ended).
int DialogEditFocus(Window dialog, int32_t id);
int DialogEditDone(Window dialog, int32_t id);
int DialogKey(Window dialog, uint32_t key);
int DialogSetFocus(Window dialog, int32_t id);
int DialogCloseBox(Window dialog); // the window's close button: WM_CLOSE

// Test responder: called when the dialog has been initialised and again whenever it is still
// open with no posted message left, with the number of earlier calls for this dialog. It drives
// the dialog with the functions above; a negative return ends the dialog with -1. The product
// never installs one (platform/test_hooks.h).
typedef int (*DialogResponder)(Window dialog, int32_t templateId, int call, void* context);

// What a control shows now, for reading a control's whole state at once (and for the layer,
// which builds and mirrors its widget from it).
struct ControlView {
    int32_t id;
    int32_t kind;
    const char* text; // valid until the next change
    int checked, enabled, visible;
    int32_t selection;    // combo
    int32_t itemCount;    // combo
    int32_t lower, upper; // spin range (edit with an up-down)
    int spin;             // 1 for an edit with an up-down
    int wrap;             // spin: its up-down has CONTROL_WRAP
    uint32_t style;       // the template's ControlStyle bits
    Surface picture;
    Rect rect; // pixels in the dialog's client area
};
int DialogControlById(Window dialog, int32_t id, ControlView* view);
// The procedure every control starts with: lets the toolkit handle the message.
LResult ControlDefaultProc(Window control, uint32_t message, WParam wParam, LParam lParam);
