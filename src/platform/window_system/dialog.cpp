// Template dialogs: the controls' state lives here, so the same dialog procedure runs with the
// user-interface layer's widgets or headless with a test responder. Every change goes through
// one function, which tells the layer to show it.
#include "platform/dialog.h"
#include "platform/dialog_backend.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_hooks.h"
#include "platform/window_backend.h"
#include "platform/window_impl.h"
#include "platform/window_system/modal_route.h"

namespace {

// Owners of what a dialog makes, so that every way out of DialogRun frees it.
struct VirtualWindowFree {
    // A virtual window that was never registered has no entry in the window state, so it is freed
    // with WindowDestroyVirtual and not WindowDestroy.
    void operator()(PlatformWindow* window) const { WindowDestroyVirtual(window); }
};
typedef std::unique_ptr<PlatformWindow, VirtualWindowFree> VirtualWindow;
// A window known to the window state (WindowRegister): WindowDestroy unregisters and frees it.
struct RegisteredWindowFree {
    void operator()(PlatformWindow* window) const { WindowDestroy(window); }
};
typedef std::unique_ptr<PlatformWindow, RegisteredWindowFree> RegisteredWindow;
// A picture goes together with the Bitmap it was made with.
struct PictureFree {
    // The deleter carries the bitmap because SurfaceFree needs both; a Picture made without one
    // would free its surface with a null bitmap.
    Bitmap bitmap = nullptr;
    void operator()(PlatformSurface* surface) const { SurfaceFree(surface, bitmap); }
};
typedef std::unique_ptr<PlatformSurface, PictureFree> Picture;

// The state of one template control. For a spin box the text, range and position that count are
// those of the edit; StateOf leads there from the up-down's id.
struct Control {
    int32_t id;
    int32_t kind;
    VirtualWindow window;
    std::string text;
    bool checked = false, enabled = true, visible = true;
    std::vector<std::string> items;
    // Index into items, or -1 for no choice.
    int32_t selection = -1;
    // The two ends may be given in either order, so read them through Lowest and Highest.
    int32_t lower = 0, upper = 100, position = 0;
    uint32_t style = 0; // the template's ControlStyle bits
    int32_t buddy = 0;  // up-down: its edit's id
    bool spin = false;  // edit: has an up-down
    bool wrap = false;  // spin edit: its up-down wraps at the ends
    bool typed = false; // edit: its latest change was the user's typing
    // Runs are numbered from 1; controls that are not radio buttons keep 0.
    int32_t group = 0;  // radio buttons: number of their run in the template
    Picture picture;    // the template's picture, owned for the dialog's life
    // What the control shows now: the template's picture, or one given by DialogSetItemPicture
    // (owned by whoever gave it).
    Surface shown = nullptr;
    // In pixels within the dialog, converted from the template's units by DialogRun.
    Rect rect{0, 0, 0, 0};
};

struct Dialog;
// Lookups by window search this list, so a handle stops working as soon as its dialog leaves it.
std::vector<Dialog*> running; // innermost last; each is owned by its DialogRun
// The pointers are kept and nothing is copied: a registered template must stay in memory as long
// as dialogs may use it.
std::vector<const DialogTemplate*> added;
const DialogBackend* backend = nullptr;
// While this is set, dialogs run headless even if a backend exists.
DialogResponder responder = nullptr;
void* responderContext = nullptr;
// Tells ControlDeliver whether the message reached ControlDefaultProc; it has a meaning only
// during a delivery.
bool defaultRan = false;

struct Dialog {
    // Destroyed last: WindowDestroy sends WM_DESTROY, which reaches nobody once the dialog has
    // left the running list.
    RegisteredWindow window;
    const DialogTemplate* tpl = nullptr;
    DialogProc proc = nullptr;
    std::vector<Control> controls;
    int32_t focus = 0; // id of the control with the keyboard focus, 0 for none
    // Set by DialogEnd or by the headless loop. The object lives on until DialogRun returns, so
    // code still on the stack can go on using it.
    bool ended = false;
    // Stays -1 when the loop stops without a DialogEnd.
    intptr_t result = -1;

    Dialog() = default;
    // The running list holds this object's address, so a copy would have no entry of its own
    // there.
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    // The layer's widgets go first, then the dialog leaves the running list; the controls and
    // the window follow as members.
    ~Dialog() {
        // The dialog is still in the running list here, so the layer can look up its controls
        // while it takes its widgets down.
        if (window && backend && backend->destroy) backend->destroy(window.get());
        for (size_t i = 0; i < running.size(); i++)
            if (running[i] == this) running.erase(running.begin() + i);
    }
};

Dialog* FindDialog(Window w) {
    for (Dialog* d : running)
        if (d->window.get() == w) return d;
    return nullptr;
}

// Accepts a null dialog, so it can be chained with FindDialog. With duplicate ids the first in
// template order is found. The pointer stays good for the dialog's life, because the vector does
// not grow after DialogRun has filled it.
Control* FindControl(Dialog* d, int32_t id) {
    if (d == nullptr) return nullptr;
    for (Control& c : d->controls)
        if (c.id == id) return &c;
    return nullptr;
}

// The control that holds the state of id: an up-down answers for its edit.
Control* StateOf(Window dialog, int32_t id) {
    Dialog* d = FindDialog(dialog);
    Control* c = FindControl(d, id);
    if (c && c->kind == CONTROL_UPDOWN) {
        Control* edit = FindControl(d, c->buddy);
        // An up-down whose edit is not in the template falls through and answers for itself; its
        // spin flag is false, so the Spin functions refuse it.
        if (edit) return edit;
    }
    return c;
}

// Call it after the change: the layer gets only the id and can read the new state with
// DialogControlById.
void Refresh(Window dialog, int32_t id) {
    if (backend && backend->refresh) backend->refresh(dialog, id);
}

// The dialog procedure runs inside this call and may change controls or end the dialog, so finish
// the state changes first and look the control up again before relying on it afterwards.
void Command(Window dialog, const Control* c, uint32_t code) {
    WindowSend(dialog, WM_COMMAND, MakeCommandParam(c->id, code), (LParam)c->window.get());
}

// Copies UTF-8 text into size bytes, cut on a character boundary; returns the length.
int CopyText(char* to, size_t size, const std::string& from) {
    size_t n = from.size();
    // One byte is kept for the terminator, so size must be at least 1. Example: the bytes 61 C3 A9
    // with size 3 start at n = 2; A9 is a continuation byte, so n drops to 1 and only 61 is
    // copied, not half a character.
    if (n >= size) {
        n = size - 1;
        while (n > 0 && ((unsigned char)from[n] & 0xC0) == 0x80)
            n--;
    }
    memcpy(to, from.data(), n);
    to[n] = '\0';
    return (int)n;
}

// A reversed range works too: lower 10 and upper 0 give 0 here and 10 from Highest.
int32_t Lowest(const Control* c) {
    return c->lower < c->upper ? c->lower : c->upper;
}
int32_t Highest(const Control* c) {
    return c->lower < c->upper ? c->upper : c->lower;
}

void Clamp(Control* c) {
    if (c->position < Lowest(c)) c->position = Lowest(c);
    if (c->position > Highest(c)) c->position = Highest(c);
}

// The spin's text as a position: true when it is a whole decimal number (which may lie outside
// the range; it is not clamped here).
bool ParsePosition(const std::string& text, int32_t* position) {
    const char* s = text.c_str();
    char* end = nullptr;
    // strtol skips leading spaces and takes a sign, so " 12" and "-3" are numbers; empty text,
    // "12a" and "12 " are refused below and leave *position untouched.
    long v = strtol(s, &end, 10);
    if (end == s || *end != '\0') return false;
    *position = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v;
    return true;
}

// Shows the spin's position as its text; true when the text changed.
bool ShowPosition(Window dialog, Control* c) {
    std::string text = std::to_string(c->position);
    // The comparison is on text, not on value: "007" at position 7 becomes "7" and counts as a
    // change. Callers send NOTIFY_EDIT_CHANGE only when this returns true.
    if (text == c->text) return false;
    c->text = text;
    Refresh(dialog, c->id);
    return true;
}

LResult DialogWindowProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    // Messages that come before DialogRun lists the dialog, or after it has left the list, end
    // here with 0.
    Dialog* d = FindDialog(window);
    if (d == nullptr || d->proc == nullptr) return 0;
    LResult handled = d->proc(window, message, wParam, lParam);
    // A close the procedure did not take is a cancel, as the system's dialogs do it.
    if (message == WM_CLOSE && handled == 0)
        WindowSend(window, WM_COMMAND, MakeCommandParam(ID_CANCEL, NOTIFY_CLICKED), 0);
    return handled;
}

// Null counts as not usable, so this is also the null check of the functions that act as the user.
bool Usable(const Control* c) {
    return c && c->enabled && c->visible;
}
} // namespace

// A later template with the same id hides the earlier one, because the search runs from the
// newest.
int DialogRegisterTemplate(const DialogTemplate* dialogTemplate) {
    if (dialogTemplate == nullptr || dialogTemplate->controlCount < 0) return -1;
    added.push_back(dialogTemplate);
    return 0;
}

const DialogTemplate* DialogFindTemplate(int32_t templateId) {
    for (auto it = added.rbegin(); it != added.rend(); ++it)
        if ((*it)->id == templateId) return *it;
    return nullptr;
}

// Builds the dialog from its template, lists it as running, sends WM_INITDIALOG and stays in a
// loop until DialogEnd marks it ended. The loop is the responder's, the layer's or, with neither,
// a plain drain of posted messages. The return value -1 stands for a failed start as well as for a
// dialog nobody ended.
intptr_t DialogRun(int32_t templateId, Window owner, DialogProc proc, LParam initParam) {
    const DialogTemplate* tpl = DialogFindTemplate(templateId);
    if (tpl == nullptr || proc == nullptr) return -1;
    const ScreenSize screen = ScreenGetSize();
    const int32_t sw = screen.width, sh = screen.height;
    int32_t w = tpl->width * DIALOG_UNIT_X, h = tpl->height * DIALOG_UNIT_Y;
    // Centred on the screen, whatever the owner's place. The far edges are the near edges plus the
    // size, so rounding cannot change it: on a width of 801 a dialog 300 wide spans 250 to 550.
    Rect rect{(sw - w) / 2, (sh - h) / 2, (sw - w) / 2 + w, (sh - h) / 2 + h};
    // Ownership has two stages: until WindowRegister succeeds, made frees the bare window;
    // afterwards the Dialog owns it and WindowDestroy also unregisters it.
    VirtualWindow made(WindowCreateVirtual(DialogWindowProc));
    if (WindowRegister(made.get(), nullptr, &rect) != 0) return -1;
    auto d = std::make_unique<Dialog>();
    d->window.reset(made.release());
    d->tpl = tpl;
    d->proc = proc;
    Window dialog = d->window.get();
    int32_t group = 0;
    int32_t previousKind = 0;
    for (int32_t i = 0; i < tpl->controlCount; i++) {
        const DialogControl& t = tpl->controls[i];
        Control c;
        c.id = t.id;
        c.kind = t.kind;
        // Each control has a window of its own with the default procedure; ControlDeliver uses it
        // to learn whether a substitute procedure took a message.
        c.window.reset(WindowCreateVirtual(ControlDefaultProc));
        c.text = t.text ? t.text : "";
        c.style = t.style;
        c.enabled = (t.style & CONTROL_DISABLED) == 0;
        c.visible = (t.style & CONTROL_HIDDEN) == 0;
        // The template's buddy field means an edit's id only for an up-down; for a picture it is
        // the resource to load, as used below.
        c.buddy = t.kind == CONTROL_UPDOWN ? t.buddy : 0;
        if (t.kind == CONTROL_RADIO) {
            // Any other kind between two radio buttons starts a new group: radio, radio, static,
            // radio gives 1, 1, 2.
            if (previousKind != CONTROL_RADIO) group++;
            c.group = group;
        }
        Surface picture = nullptr;
        Bitmap bitmap = nullptr;
        // A picture that fails to load leaves the control empty, and the dialog still opens.
        if (t.kind == CONTROL_PICTURE && t.buddy != 0 &&
            SurfaceLoadResource(t.buddy, &picture, &bitmap) == 0)
            c.picture = Picture(picture, PictureFree{bitmap});
        // The surface itself is on the heap, so this pointer stays right when the control is moved
        // into the vector.
        c.shown = c.picture.get();
        c.rect = Rect{t.x * DIALOG_UNIT_X, t.y * DIALOG_UNIT_Y, (t.x + t.width) * DIALOG_UNIT_X,
                      (t.y + t.height) * DIALOG_UNIT_Y};
        previousKind = t.kind;
        d->controls.push_back(std::move(c));
    }
    // A second pass, because an up-down may stand before its edit in the template.
    for (Control& c : d->controls) {
        if (c.kind != CONTROL_UPDOWN) continue;
        Control* edit = FindControl(d.get(), c.buddy);
        if (edit) {
            // The edit's template text is replaced with zero to agree with its starting position
            // of 0.
            edit->spin = true;
            edit->wrap = (c.style & CONTROL_WRAP) != 0;
            edit->text.assign(1, '0'); // not = "0": GCC 12 warns falsely (-Wrestrict) there
        }
    }
    // This must come before the layer's create and WM_INITDIALOG, since both may look the dialog
    // up by its window.
    running.push_back(d.get());
    // From here until it ends the dialog is modal work: nothing else may act meanwhile.
    ModalScope modal;
    // A failure returns before the owner is disabled, so there is nothing to undo on it; the
    // Dialog's destructor does the rest.
    if (!responder && backend && backend->create && backend->create(dialog, tpl, owner) != 0)
        return -1;
    if (owner) WindowEnable(owner, 0);
    // The procedure may already call DialogEnd here, so every branch below tests ended before it
    // waits for input.
    WindowSend(dialog, WM_INITDIALOG, 0, initParam);
    if (responder) {
        // Headless: the responder acts as the user between rounds of posted messages.
        int call = 0;
        while (!d->ended) {
            // The responder is asked only when the queue is empty, so it sees the dialog after the
            // effects of its last action.
            if (WindowDispatchPosted() > 0) continue;
            // A negative answer gives up with -1, replacing a result set during that same call.
            // The limit stops a responder that never ends the dialog: call numbers 0 to 10000 are
            // made, then the loop gives up.
            if (call > 10000 || responder(dialog, templateId, call++, responderContext) < 0) {
                d->ended = true;
                d->result = -1;
            }
        }
    } else if (backend && backend->run) {
        if (!d->ended) backend->run(dialog);
    } else {
        // With no responder and no layer loop, only messages already posted, and those they post
        // in turn, can end the dialog.
        while (!d->ended && WindowDispatchPosted() > 0) {
        }
        if (!d->ended) d->result = -1; // nobody can answer it
    }
    // The owner is enabled again while the dialog's window still exists; the Dialog is destroyed
    // on return.
    if (owner) WindowEnable(owner, 1);
    return d->result;
}

// Only marks the end: the dialog goes away when DialogRun leaves its loop, so a procedure may call
// this in the middle of a message. The first result stands; later calls return 0 and change
// nothing.
int DialogEnd(Window dialog, intptr_t result) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) return -1;
    if (!d->ended) {
        d->ended = true;
        d->result = result;
        if (!responder && backend && backend->end) backend->end(dialog);
    }
    return 0;
}

// An up-down's id gives its own window here, not its edit's.
Window DialogGetItem(Window dialog, int32_t id) {
    Control* c = FindControl(FindDialog(dialog), id);
    return c ? c->window.get() : nullptr;
}

// Searches every running dialog, since a control's window does not record which one it belongs to.
int32_t ControlGetId(Window control) {
    if (control == nullptr) return -1;
    for (Dialog* d : running)
        for (Control& c : d->controls)
            if (c.window.get() == control) return c.id;
    return -1;
}

Window ControlGetDialog(Window control) {
    if (control == nullptr) return nullptr;
    for (Dialog* d : running)
        for (Control& c : d->controls)
            if (c.window.get() == control) return d->window.get();
    return nullptr;
}

// Works on exactly this id: an up-down and its edit are enabled separately, and the spin functions
// look at the edit's state.
int DialogEnableItem(Window dialog, int32_t id, int enable) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr) return -1;
    c->enabled = enable != 0;
    Refresh(dialog, id);
    return 0;
}

// The answer is 1 or 0, and -1 for an unknown control, so do not test it as a plain true or false.
int DialogIsItemEnabled(Window dialog, int32_t id) {
    Control* c = FindControl(FindDialog(dialog), id);
    return c ? (c->enabled ? 1 : 0) : -1;
}

int DialogShowItem(Window dialog, int32_t id, int visible) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr) return -1;
    c->visible = visible != 0;
    Refresh(dialog, id);
    return 0;
}

int DialogIsItemVisible(Window dialog, int32_t id) {
    Control* c = FindControl(FindDialog(dialog), id);
    return c ? (c->visible ? 1 : 0) : -1;
}

// Sends no NOTIFY_EDIT_CHANGE, unlike DialogType, so a procedure can set text without being called
// back.
int DialogSetItemText(Window dialog, int32_t id, const char* text) {
    Control* c = StateOf(dialog, id);
    if (c == nullptr || text == nullptr) return -1;
    c->text = text;
    // For a spin edit a whole number also becomes the position; other text leaves the last one in
    // place for the arrows to start from.
    if (c->spin) {
        char* end = nullptr;
        long v = strtol(text, &end, 10);
        if (end != text && *end == '\0') c->position = (int32_t)v;
    }
    Refresh(dialog, c->id);
    return 0;
}

// Returns the number of bytes copied, which is less than the full length when the buffer was too
// small.
int DialogGetItemText(Window dialog, int32_t id, char* text, size_t size) {
    Control* c = StateOf(dialog, id);
    if (c == nullptr || text == nullptr || size == 0) return -1;
    return CopyText(text, size, c->text);
}

// Other radio buttons of the group keep their state; DialogCheckRadioButton and DialogClick are
// the ones that clear them.
int DialogCheckButton(Window dialog, int32_t id, int checked) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || (c->kind != CONTROL_CHECKBOX && c->kind != CONTROL_RADIO)) return -1;
    c->checked = checked != 0;
    Refresh(dialog, id);
    return 0;
}

int DialogIsButtonChecked(Window dialog, int32_t id) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || (c->kind != CONTROL_CHECKBOX && c->kind != CONTROL_RADIO)) return -1;
    return c->checked ? 1 : 0;
}

// The range is one of id values, not of places in the template, and ignores the radio groups. With
// ids 10 to 12 and checkedId 11, 10 and 12 are cleared; a checkedId outside the range clears them
// all.
int DialogCheckRadioButton(Window dialog, int32_t firstId, int32_t lastId, int32_t checkedId) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr || lastId < firstId) return -1;
    for (Control& c : d->controls) {
        if (c.id < firstId || c.id > lastId) continue;
        if (c.kind != CONTROL_CHECKBOX && c.kind != CONTROL_RADIO) continue;
        c.checked = c.id == checkedId;
        Refresh(dialog, c.id);
    }
    return 0;
}

int ComboInsert(Window dialog, int32_t id, int32_t position, const char* text) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || c->kind != CONTROL_COMBO || text == nullptr) return -1;
    int32_t count = (int32_t)c->items.size();
    // A negative position, or one past the end, appends; the return value tells where the item
    // went.
    if (position < 0 || position > count) position = count;
    c->items.insert(c->items.begin() + position, text);
    // Keeps the same item chosen: with selection 2, inserting at 1 makes it 3, while inserting at
    // 3 leaves it. No selection (-1) is never moved, as position is at least 0 here.
    if (c->selection >= position) c->selection++;
    Refresh(dialog, id);
    return position;
}

int ComboCount(Window dialog, int32_t id) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || c->kind != CONTROL_COMBO) return -1;
    return (int)c->items.size();
}

// The program's side of a choice: -1 clears it, and no NOTIFY_SELCHANGE is sent, unlike
// DialogChoose.
int ComboSetSelection(Window dialog, int32_t id, int32_t position) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || c->kind != CONTROL_COMBO) return -1;
    if (position < -1 || position >= (int32_t)c->items.size()) return -1;
    c->selection = position;
    Refresh(dialog, id);
    return 0;
}

int ComboGetSelection(Window dialog, int32_t id) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || c->kind != CONTROL_COMBO) return -1;
    return c->selection;
}

int ComboGetText(Window dialog, int32_t id, int32_t position, char* text, size_t size) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || c->kind != CONTROL_COMBO || text == nullptr || size == 0) return -1;
    if (position < 0 || position >= (int32_t)c->items.size()) return -1;
    return CopyText(text, size, c->items[position]);
}

// The position and the text stay as they are; the position is brought into the new range at its
// next use.
int SpinSetRange(Window dialog, int32_t id, int32_t lower, int32_t upper) {
    Control* c = StateOf(dialog, id);
    if (c == nullptr || !c->spin) return -1;
    c->lower = lower;
    c->upper = upper;
    Refresh(dialog, c->id);
    return 0;
}

// Setting the number already shown sends no command, so a procedure that answers a change by
// setting the same position does not call itself without end.
int SpinSetPosition(Window dialog, int32_t id, int32_t position) {
    Control* c = StateOf(dialog, id);
    if (c == nullptr || !c->spin) return -1;
    c->position = position;
    Clamp(c);
    // Cleared before the command goes out, so that DialogEditTyped gives the right answer inside
    // the procedure.
    c->typed = false;
    // As the user's typing would: the dialog's rules see every change of the shown text.
    if (ShowPosition(dialog, c)) Command(dialog, c, NOTIFY_EDIT_CHANGE);
    return 0;
}

// Reads the shown text and not the stored position, since typing changes only the text. The result
// is clamped but the text stays: in a range of 0 to 100, "250" gives 100 and still shows 250. Text
// that is no number gives -1.
int SpinGetPosition(Window dialog, int32_t id, int32_t* position) {
    Control* c = StateOf(dialog, id);
    if (c == nullptr || !c->spin || position == nullptr) return -1;
    int32_t v = 0;
    if (!ParsePosition(c->text, &v)) return -1;
    c->position = v;
    Clamp(c);
    *position = c->position;
    return 0;
}

int DialogEditTyped(Window dialog, int32_t id) {
    Control* c = StateOf(dialog, id);
    if (c == nullptr || c->kind != CONTROL_EDIT) return -1;
    return c->typed ? 1 : 0;
}

// Returns the surface shown before. That may be the template's own picture, which the dialog
// frees, so the caller may free only surfaces it supplied itself. Null means either that nothing
// was shown or that the call failed.
Surface DialogSetItemPicture(Window dialog, int32_t id, Surface picture) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || c->kind != CONTROL_PICTURE) return nullptr;
    Surface before = c->shown;
    c->shown = picture;
    Refresh(dialog, id);
    return before;
}

Surface DialogGetItemPicture(Window dialog, int32_t id) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || c->kind != CONTROL_PICTURE) return nullptr;
    return c->shown;
}

// Acts as a user's click: the checked state changes first and the command follows, so the
// procedure already reads the new state.
int DialogClick(Window dialog, int32_t id) {
    Dialog* d = FindDialog(dialog);
    Control* c = FindControl(d, id);
    if (!Usable(c)) return -1;
    if (c->kind == CONTROL_CHECKBOX) {
        c->checked = !c->checked;
        Refresh(dialog, id);
    } else if (c->kind == CONTROL_RADIO) {
        for (Control& other : d->controls) {
            // Only the clicked button's own run in the template is affected, whatever the ids are.
            if (other.kind != CONTROL_RADIO || other.group != c->group) continue;
            other.checked = other.id == id;
            Refresh(dialog, other.id);
        }
    } else if (c->kind == CONTROL_PICTURE) {
        // A picture without CONTROL_NOTIFY does not take clicks.
        if ((c->style & CONTROL_NOTIFY) == 0) return -1;
    } else if (c->kind != CONTROL_BUTTON && c->kind != CONTROL_DEFAULT_BUTTON) {
        return -1;
    }
    Window w = c->window.get();
    WindowSend(dialog, WM_COMMAND, MakeCommandParam(id, NOTIFY_CLICKED), (LParam)w);
    return 0;
}

// The command is sent even when the item was already chosen.
int DialogChoose(Window dialog, int32_t id, int32_t position) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (!Usable(c) || c->kind != CONTROL_COMBO) return -1;
    if (position < 0 || position >= (int32_t)c->items.size()) return -1;
    c->selection = position;
    Refresh(dialog, id);
    Command(dialog, c, NOTIFY_SELCHANGE);
    return 0;
}

// The text is taken as it is, even for a spin edit: a half-typed "-" must be allowed, so the
// position is worked out only when it is read or stepped.
int DialogType(Window dialog, int32_t id, const char* text) {
    Control* c = StateOf(dialog, id);
    if (!Usable(c) || c->kind != CONTROL_EDIT || text == nullptr) return -1;
    c->text = text;
    c->typed = true;
    Refresh(dialog, c->id);
    Command(dialog, c, NOTIFY_EDIT_CHANGE);
    return 0;
}

int DialogSpin(Window dialog, int32_t id, int32_t steps) {
    Control* c = StateOf(dialog, id);
    if (!Usable(c) || !c->spin) return -1;
    // The arrows start from the shown number (its last valid value when the text is none).
    int32_t start = 0;
    // Typed text that was never read is picked up here: after typing "7", one step up goes to 8.
    if (ParsePosition(c->text, &start)) c->position = start;
    Clamp(c);
    int32_t step = steps < 0 ? -1 : 1;
    // Counted in 64 bits, because the negative of INT32_MIN does not fit in 32.
    for (int64_t n = steps < 0 ? -(int64_t)steps : steps; n > 0; n--) {
        // Read again on each step, as the procedure may have changed the range in the last
        // command.
        int32_t lo = Lowest(c), hi = Highest(c);
        if (step > 0 && c->position >= hi) {
            if (!c->wrap) break;
            // The jump to the other end uses up a whole step: in a range of 0 to 3 with wrapping,
            // two steps up from 2 show 3 and then 0, with a command for each.
            c->position = lo;
        } else if (step < 0 && c->position <= lo) {
            if (!c->wrap) break;
            c->position = hi;
        } else {
            c->position += step;
        }
        c->typed = false;
        if (ShowPosition(dialog, c)) Command(dialog, c, NOTIFY_EDIT_CHANGE);
        c = StateOf(dialog, id); // the procedure may have ended the dialog
        if (!Usable(c) || !c->spin) break;
    }
    return 0;
}

// The user's counterpart of SpinSetPosition: it refuses a disabled or hidden edit and a dialog
// that has ended.
int DialogSpinTo(Window dialog, int32_t id, int32_t position) {
    Control* c = StateOf(dialog, id);
    Dialog* d = FindDialog(dialog);
    if (!Usable(c) || !c->spin || d == nullptr || d->ended) return -1;
    c->position = position;
    Clamp(c);
    c->typed = false;
    if (ShowPosition(dialog, c)) Command(dialog, c, NOTIFY_EDIT_CHANGE);
    return 0;
}

int DialogEditFocus(Window dialog, int32_t id) {
    Dialog* d = FindDialog(dialog);
    Control* c = StateOf(dialog, id);
    if (!Usable(c) || c->kind != CONTROL_EDIT || d == nullptr || d->ended) return -1;
    // An up-down's id has become its edit's id here, and the focus is set before the procedure
    // hears of it.
    d->focus = c->id;
    Command(dialog, c, NOTIFY_EDIT_FOCUS);
    return 0;
}

int DialogEditDone(Window dialog, int32_t id) {
    Dialog* d = FindDialog(dialog);
    Control* c = StateOf(dialog, id);
    // A dialog that has ended takes no more input: its widgets may still lose their focus.
    if (!Usable(c) || c->kind != CONTROL_EDIT || d == nullptr || d->ended) return -1;
    // The focus id is left alone; only DialogSetFocus or another DialogEditFocus moves it.
    Command(dialog, c, NOTIFY_EDIT_DONE);
    return 0;
}

// A key goes to the focused control first. If that passes it on, Escape becomes a cancel command
// and Enter a click on a button. Returns 0 when the key was dealt with and -1 when it was not or
// the dialog is unknown.
int DialogKey(Window dialog, uint32_t key) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) return -1;
    // The focused control's procedure sees the key first; a substitute procedure may take it.
    Control* first = FindControl(d, d->focus);
    if (Usable(first)) {
        Window w = first->window.get();
        // Both halves of the key press are delivered, but only the answer to WM_KEYDOWN decides
        // whether the dialog may act on it.
        int passDown = ControlDeliver(w, WM_KEYDOWN, (WParam)key, 0);
        ControlDeliver(w, WM_KEYUP, (WParam)key, 0);
        if (!passDown) return 0;
        d = FindDialog(dialog); // the procedure may have ended the dialog
        if (d == nullptr) return 0;
        // With a usable focused control, other keys count as dealt with; without one they reach
        // the -1 below.
        if (key != VK_ESCAPE && key != VK_RETURN) return 0;
    }
    if (key == VK_ESCAPE) {
        // The command is sent even when the template has no cancel button or it is disabled; the
        // control's window is then null or the disabled button's.
        Control* cancel = FindControl(d, ID_CANCEL);
        WindowSend(dialog, WM_COMMAND, MakeCommandParam(ID_CANCEL, NOTIFY_CLICKED),
                   (LParam)(cancel ? cancel->window.get() : nullptr));
        return 0;
    }
    if (key != VK_RETURN) return -1;
    // A push button with the focus answers Enter itself, as the system's dialogs do; on any
    // other control Enter is the default button's.
    Control* focused = FindControl(d, d->focus);
    if (Usable(focused) &&
        (focused->kind == CONTROL_BUTTON || focused->kind == CONTROL_DEFAULT_BUTTON)) {
        Command(dialog, focused, NOTIFY_CLICKED);
        return 0;
    }
    // The first default button in template order decides; a later one is not tried when it is
    // disabled or hidden.
    for (Control& c : d->controls) {
        if (c.kind == CONTROL_DEFAULT_BUTTON) {
            if (!Usable(&c)) return 0; // a disabled default button ignores Enter
            Command(dialog, &c, NOTIFY_CLICKED);
            return 0;
        }
    }
    // With no default button at all, Enter still means ID_OK, with no control named as the sender.
    WindowSend(dialog, WM_COMMAND, MakeCommandParam(ID_OK, NOTIFY_CLICKED), 0);
    return 0;
}

int DialogDoubleClick(Window dialog, int32_t id) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (!Usable(c)) return -1;
    // The point is the control's centre in its own coordinates: edges at 40 and 100 give x = 30.
    int32_t x = (c->rect.right - c->rect.left) / 2, y = (c->rect.bottom - c->rect.top) / 2;
    ControlDeliver(c->window.get(), WM_LBUTTONDBLCLK, MK_LBUTTON, MakePointParam(x, y));
    return 0;
}

int DialogSetFocus(Window dialog, int32_t id) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) return -1;
    // An id of 0 takes the focus away from every control.
    if (id != 0) {
        Control* c = FindControl(d, id);
        // Static texts, group frames and pictures cannot hold the focus, so the old one stays.
        if (!Usable(c) || c->kind == CONTROL_STATIC || c->kind == CONTROL_GROUP ||
            c->kind == CONTROL_PICTURE)
            return -1;
        if (c->kind == CONTROL_UPDOWN) id = c->buddy; // one spin box with its edit
    }
    d->focus = id;
    return 0;
}

int DialogCloseBox(Window dialog) {
    if (FindDialog(dialog) == nullptr) return -1;
    // DialogWindowProc turns this into a cancel command when the dialog procedure returns 0 for
    // it.
    WindowSend(dialog, WM_CLOSE, 0, 0);
    return 0;
}

// DialogRun and DialogEnd each test the responder as they go, so change it between dialogs and not
// while one runs. Null goes back to the layer.
void DialogSetResponder(DialogResponder r, void* context) {
    responder = r;
    responderContext = context;
}

void DialogSetBackend(const DialogBackend* b) {
    // Only the pointer is kept, so the table must outlive its use.
    backend = b;
}

int DialogControlCount(Window dialog) {
    Dialog* d = FindDialog(dialog);
    return d ? (int)d->controls.size() : -1;
}

namespace {
void Fill(const Control& c, ControlView* view) {
    view->id = c.id;
    view->kind = c.kind;
    // Borrowed from the control: the pointer is good only until the text changes or the dialog is
    // gone, so the layer must copy what it wants to keep.
    view->text = c.text.c_str();
    view->checked = c.checked;
    view->enabled = c.enabled;
    view->visible = c.visible;
    view->selection = c.selection;
    view->itemCount = (int32_t)c.items.size();
    view->lower = c.lower;
    view->upper = c.upper;
    view->spin = c.spin;
    // The wrap flag is stored on the edit, so an up-down's own view takes it from its style bits;
    // both then report the same.
    view->wrap = c.wrap || (c.kind == CONTROL_UPDOWN && (c.style & CONTROL_WRAP) != 0);
    view->style = c.style;
    view->picture = c.shown;
    view->rect = c.rect;
}
} // namespace

// Indexes run from 0 to DialogControlCount - 1 in template order.
int DialogControlAt(Window dialog, int index, ControlView* view) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr || view == nullptr || index < 0 || index >= (int)d->controls.size()) return -1;
    Fill(d->controls[index], view);
    return 0;
}

// Gives the control itself, so an up-down's view does not hold the range or text of its edit.
int DialogControlById(Window dialog, int32_t id, ControlView* view) {
    Control* c = FindControl(FindDialog(dialog), id);
    if (c == nullptr || view == nullptr) return -1;
    Fill(*c, view);
    return 0;
}

int ControlDeliver(Window control, uint32_t message, WParam wParam, LParam lParam) {
    // A missing control or procedure takes nothing, so the message is passed on.
    if (control == nullptr || control->proc == nullptr) return 1;
    // A procedure may deliver another message while it handles this one. Saving and restoring the
    // flag keeps the inner answer out of the outer one.
    bool saved = defaultRan;
    defaultRan = false;
    WindowSend(control, message, wParam, lParam);
    // 1 means the default procedure was reached and the caller should act on the message itself; 0
    // means a substitute procedure took it.
    int passOn = defaultRan ? 1 : 0;
    defaultRan = saved;
    return passOn;
}

// A substitute procedure calls this for messages it does not want; leaving the call out is how it
// takes one.
LResult ControlDefaultProc(Window control, uint32_t message, WParam wParam, LParam lParam) {
    defaultRan = true;
    return 0;
}
