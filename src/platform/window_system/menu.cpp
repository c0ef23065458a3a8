// Popup menus: the item list lives here; showing it goes through the modal route to a test's
// responder or the user-interface layer.
#include "platform/menu.h"

#include <cstring>
#include <new>
#include <unordered_set>

#include "platform/test_hooks.h"
#include "platform/window_system/modal_route.h"

namespace {
// An id of 0 marks an item that no lookup can find, so several items may share it. The text holds
// at most 127 bytes and its terminator.
struct MenuItem {
    int32_t id;
    uint32_t state;
    char text[128];
};
} // namespace

struct PlatformMenu {
    MenuItem items[32];
    int count;
};

namespace {
// Each handle is looked up here before it is dereferenced, so null or a menu already destroyed is
// refused without reading its memory.
std::unordered_set<const void*> menus;
ModalRoute<MenuHandler> route;

bool Live(Menu m) {
    return m != nullptr && menus.count(m) != 0;
}

// Null for a dead menu, an unknown id or id 0. The pointer goes into the menu itself and lasts
// only until MenuDestroy.
MenuItem* Item(Menu m, int32_t id) {
    if (!Live(m)) return nullptr;
    for (int i = 0; i < m->count; i++)
        if (m->items[i].id == id && id != 0) return &m->items[i];
    return nullptr;
}

// Copies UTF-8 text into size bytes, cut on a character boundary.
void CopyText(char* to, size_t size, const char* from) {
    if (size == 0) return;
    size_t n = from ? strlen(from) : 0;
    if (n >= size) {
        n = size - 1;
        // Steps back while the first byte left out is a UTF-8 continuation byte. With size 4 and
        // the bytes 61 62 C3 A9, n goes from 3 to 2, and only "ab" is copied.
        while (n > 0 && ((unsigned char)from[n] & 0xC0) == 0x80)
            n--;
    }
    if (n) memcpy(to, from, n);
    to[n] = '\0';
}
} // namespace

Menu MenuCreate() {
    PlatformMenu* m = new (std::nothrow) PlatformMenu;
    if (m == nullptr) return nullptr;
    m->count = 0;
    menus.insert(m);
    return m;
}

int MenuDestroy(Menu menu) {
    if (!Live(menu)) return -1;
    menus.erase(menu);
    delete menu;
    return 0;
}

int MenuAppend(Menu menu, int32_t id, const char* text, uint32_t state) {
    if (!Live(menu) || menu->count >= 32) return -1;
    // Non-zero ids stay unique within a menu, so Item has one match at most.
    if (id != 0 && Item(menu, id) != nullptr) return -1;
    if (id != 0 && text == nullptr) return -1;
    MenuItem& item = menu->items[menu->count++];
    item.id = id;
    item.state = state;
    CopyText(item.text, sizeof(item.text), text);
    return 0;
}

int MenuGetState(Menu menu, int32_t id, uint32_t* state) {
    MenuItem* item = Item(menu, id);
    if (item == nullptr || state == nullptr) return -1;
    *state = item->state;
    return 0;
}

// Replaces the whole state; to change one flag, start from what MenuGetState gives.
int MenuSetState(Menu menu, int32_t id, uint32_t state) {
    MenuItem* item = Item(menu, id);
    if (item == nullptr) return -1;
    item->state = state;
    return 0;
}

int MenuSetText(Menu menu, int32_t id, const char* text) {
    MenuItem* item = Item(menu, id);
    if (item == nullptr || text == nullptr) return -1;
    CopyText(item->text, sizeof(item->text), text);
    return 0;
}

int MenuGetText(Menu menu, int32_t id, char* text, size_t size) {
    MenuItem* item = Item(menu, id);
    if (item == nullptr || text == nullptr || size == 0) return -1;
    CopyText(text, size, item->text);
    // The length of what fitted, which may be shorter than the item's text.
    return (int)strlen(text);
}

int MenuCount(Menu menu) {
    return Live(menu) ? menu->count : -1;
}

int32_t MenuIdAt(Menu menu, int position) {
    if (!Live(menu) || position < 0 || position >= menu->count) return -1;
    return menu->items[position].id;
}

int32_t MenuTrack(Menu menu, Window owner, int32_t screenX, int32_t screenY, int notify) {
    if (!Live(menu)) return -1;
    // Comes before the request, so that the owner can still update the items before they are
    // shown.
    if (owner) WindowSend(owner, WM_INITMENUPOPUP, 0, 0);
    MenuTrackRequest request{menu, owner, screenX, screenY};
    int32_t chosen = route.Ask(-1, &request);
    if (chosen < 0) return -1;
    // Only an item that can be chosen counts (the menu may have been destroyed meanwhile).
    MenuItem* item = Item(menu, chosen);
    // The state is read after the answer, so changes made while the menu was up count. An answer
    // of 0 also ends here, since Item never matches it.
    if (item == nullptr || (item->state & (MENU_GRAYED | MENU_DISABLED))) return 0;
    if (notify && owner) WindowPost(owner, WM_COMMAND, (WParam)chosen, 0);
    return chosen;
}

void MenuSetImplementation(MenuHandler handler, void* context) {
    route.SetImplementation(handler, context);
}

void MenuSetResponder(MenuHandler handler, void* context) {
    route.SetResponder(handler, context);
}
