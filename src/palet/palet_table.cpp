// The keyboard table: 32 fixed slots, slot k holding id k + 1, ids from a pool that hands freed
// ids back last-freed-first. The slot order is the stacking order in play mode (lower slot on
// top, first in hit tests, drawing and saving).
#include <cstdio>
#include <cstring>
#include <utility>

#include "palet/palet.h"
#include "system/system_state.h"
#include "util/debug_out.h"

// Shared with the note grid (note_grid.cpp), not part of the public interface.
SoundPalet* PaletSlot(int32_t id);
void PaletSetOffsetRange(SoundPalet* p);

namespace {

const char kModule[] = "splt";

// Ids 1..32: fresh ids in rising order, freed ids on a stack.
struct IdPool {
    int32_t nextFresh;        // lowest id never handed out since the last reset
    int32_t stack[PALET_MAX]; // freed ids, top at depth - 1
    int32_t depth;            // ids on the stack
    int32_t inUse;            // ids handed out and not given back
};

IdPool pool = {1, {}, 0, 0};
SoundPalet table[PALET_MAX];

// The keyboards not in use while a layout file is read into a table of its own: the table in
// use, or the one read, whichever PaletSwapTables put aside. Its PLTNUM is kept here, since
// SystemState holds only the count of the table in use.
struct SpareTable {
    SoundPalet slots[PALET_MAX];
    IdPool pool;
    int32_t count;
};
SpareTable spare = {{}, {1, {}, 0, 0}, 0};

// Part of every generated name; never reset within a run, so names and the window class names
// made from them never repeat.
int32_t nameCounter = 0;

// Every new slot starts from this record.
const SoundPalet kTemplate = {
    0,  // id
    0,  // PLTOPT: set at creation
    {}, // name
    // SX SY WIDTH HEIGHT WCNT HCNT cellW cellH innerW innerH inset ORDER nCols nRows nW nH BK TL
    {0, 0, 0, 0, 8, 16, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0x000000, 0x408080},
    // CHANNEL TIMBRE MSB LSB RELTIME EFONOFF PITCHB REVERB CHORUS PORTAMENTO PANPOT MIN MAX
    {0, 0, 0, 0, 400, 0, 2, 40, 0, 0, 64, 0, 16383},
    {0, 127, 127},                                      // BASENOTE topNote cellCount
    {0, 0, 0},                                          // offsetRange
    {30, 127, 0, 1},                                    // BASEVOL MAXVOL volumeSpan pressureMax
    {8, 16, 4, 2, PLTOPT_AUTO_GRID, PLTOPT_MAP_VOLUME}, // arrangement memory
};

// 0 when exhausted.
int32_t IdPoolTake() {
    int32_t id = pool.depth > 0 ? pool.stack[pool.depth - 1] : pool.nextFresh;
    if (id > PALET_MAX || id < 1) return 0;
    if (pool.depth > 0)
        pool.depth--;
    else
        pool.nextFresh++;
    pool.inUse++;
    return id;
}

// Pushes a freed id; the pool starts afresh once no id is in use, so the next id is 1 again.
int IdPoolGiveBack(int32_t id) {
    if (id < 1 || id > PALET_MAX || pool.depth >= PALET_MAX) return -1;
    pool.stack[pool.depth++] = id;
    if (pool.inUse > 0) pool.inUse--;
    if (pool.inUse == 0) IdPoolReset();
    return 0;
}

// Right after a reset: ids 1..n in use, next fresh id n + 1.
int IdPoolReserve(int32_t n) {
    if (n < 0 || n > PALET_MAX) return -1;
    pool.nextFresh = n + 1;
    pool.depth = 0;
    pool.inUse = n;
    return 0;
}

bool SlotInUse(int k) {
    return table[k].id == k + 1;
}

} // namespace

// Internal to the keyboards module (note grid): record of an id in use, or null.
SoundPalet* PaletSlot(int32_t id) {
    if (id < 1 || id > PALET_MAX || !SlotInUse(id - 1)) return nullptr;
    return &table[id - 1];
}

// Resets the id pool: stack empty, next id 1, none in use.
void IdPoolReset() {
    pool.nextFresh = 1;
    pool.depth = 0;
    pool.inUse = 0;
}

// Back to the state of a new process (tests).
void PaletResetAll() {
    std::memset(table, 0, sizeof table);
    std::memset(spare.slots, 0, sizeof spare.slots);
    spare.pool = IdPool{1, {}, 0, 0};
    spare.count = 0;
    IdPoolReset();
    nameCounter = 0;
    ResetPaletCount();
}

// Takes an id, fills its slot from the template and names it.
SoundPalet* PaletAllocate() {
    int32_t id = IdPoolTake();
    if (id == 0) {
        DebugOut(__LINE__, kModule, "no keyboard id is free (32 keyboards at most)");
        return nullptr;
    }
    SoundPalet* p = &table[id - 1];
    *p = kTemplate;
    p->id = id;
    std::snprintf(p->name, sizeof p->name, "spalet%d_%d", (int)nameCounter, (int)id);
    nameCounter++;
    IncPaletCount();
    return p;
}

int32_t PaletCreate(int32_t left, int32_t top, int32_t width, int32_t height, char* nameOut) {
    SoundPalet* p = PaletAllocate();
    if (!p) return 0;
    int32_t id = p->id;
    if (nameOut) std::memcpy(nameOut, p->name, PALET_NAME_SIZE);
    // Only channels 0..15 exist: keyboards 17..32 wrap round onto 0..15 in id order, so every
    // channel gets a second keyboard before any gets a third.
    p->midiInfo.CHANNEL = (uint32_t)(id - 1) % PALET_CHANNELS;
    if (PaletSetVolumeRange(id, p->volumeRange.BASEVOL, p->volumeRange.MAXVOL) != 0) {
        DebugOut(__LINE__, kModule, "cannot set the volume range of the new keyboard");
        PaletDelete(id);
        return 0;
    }
    if (TestFlags(MOUSE_PLAY)) {
        // Without pen pressure the velocity has to come from the position.
        p->PLTOPT = p->arrangement.volumeOptions;
        p->geometry.ORDER = p->arrangement.volumeOrder;
        p->geometry.WCNT = p->noteRange.topNote - p->noteRange.BASENOTE + 1;
        p->geometry.HCNT = p->volumeRange.MAXVOL - p->volumeRange.BASEVOL + 1;
    } else {
        p->PLTOPT = p->arrangement.noteOptions;
        p->geometry.ORDER = p->arrangement.noteOrder;
    }
    PaletGeometry* g = &p->geometry;
    p->noteRange.cellCount = GridArrange(g, (int16_t)left, (int16_t)top, width, height, g->WCNT,
                                         g->HCNT, (p->PLTOPT & PLTOPT_AUTO_GRID) != 0);
    PaletSetOffsetRange(p);
    MarkModified();
    return id;
}

// Zeroes the slot and gives the id back; the handles were taken by their owners before.
int PaletDelete(int32_t id) {
    SoundPalet* p = PaletSlot(id);
    if (!p) {
        DebugOut(__LINE__, kModule, "cannot delete a keyboard that does not exist");
        return -1;
    }
    MarkModified();
    std::memset(p, 0, sizeof *p);
    IdPoolGiveBack(id);
    DecPaletCount();
    return 0;
}

int PaletClearAll() {
    for (int k = 0; k < PALET_MAX; k++) {
        if (table[k].id != 0) IdPoolGiveBack(table[k].id);
    }
    std::memset(table, 0, sizeof table);
    // Whatever the slots held, an empty table starts the ids at 1 again.
    IdPoolReset();
    ResetPaletCount();
    return 0;
}

SoundPalet* PaletGet(int32_t id) {
    return PaletSlot(id);
}

int32_t PaletIdByName(const char* name) {
    if (!name) return 0;
    for (int k = 0; k < PALET_MAX; k++) {
        if (SlotInUse(k) && std::strncmp(table[k].name, name, PALET_NAME_SIZE) == 0) return k + 1;
    }
    return 0;
}

// Linear scan from the top slot; both edges count, so a keyboard answers one pixel beyond its
// last column and row. Stops at the first free slot (the table is compact in play mode).
int32_t PaletHitTest(int16_t x, int16_t y) {
    for (int k = 0; k < PALET_MAX; k++) {
        if (!SlotInUse(k)) return 0;
        const PaletGeometry& g = table[k].geometry;
        // 64-bit sums: WIDTH and HEIGHT may come unchecked from a file.
        if (g.SX <= x && (int64_t)x <= (int64_t)g.SX + g.WIDTH && g.SY <= y &&
            (int64_t)y <= (int64_t)g.SY + g.HEIGHT)
            return k + 1;
    }
    return 0;
}

int32_t PaletListIds(int32_t* buf, int32_t max) {
    if (!buf || max <= 0) return 0;
    std::memset(buf, 0, sizeof(int32_t) * (size_t)max);
    int32_t n = 0;
    for (int k = 0; k < PALET_MAX && n < max; k++) {
        if (SlotInUse(k)) buf[n++] = k + 1;
    }
    return n;
}

// Checks the whole order first, so that a refused one changes nothing.
int PaletRenumber(const int32_t* order, int32_t count) {
    if (count < 0 || count > PALET_MAX || (count > 0 && order == nullptr)) {
        DebugOut(__LINE__, kModule, "cannot renumber the keyboards: the order has no valid length");
        return -1;
    }
    bool listed[PALET_MAX] = {};
    for (int32_t i = 0; i < count; i++) {
        if (PaletSlot(order[i]) == nullptr || listed[order[i] - 1]) {
            DebugOut(__LINE__, kModule,
                     "cannot renumber the keyboards: an id is not in use or listed twice");
            return -1;
        }
        listed[order[i] - 1] = true;
    }
    SoundPalet kept[PALET_MAX] = {};
    for (int32_t i = 0; i < count; i++) {
        kept[i] = table[order[i] - 1];
        kept[i].id = i + 1;
    }
    std::memcpy(table, kept, sizeof table);
    IdPoolReset();
    if (IdPoolReserve(count) != 0) {
        DebugOut(__LINE__, kModule, "cannot reserve the ids of the renumbered keyboards");
        return -1;
    }
    ResetPaletCount();
    for (int32_t k = 0; k < count; k++)
        IncPaletCount();
    return 0;
}

void PaletSwapTables() {
    std::swap(table, spare.slots);
    std::swap(pool, spare.pool);
    int32_t count = GetPaletCount();
    ResetPaletCount();
    for (int32_t k = 0; k < spare.count; k++)
        IncPaletCount();
    spare.count = count;
}

// ---- Fields ----

int PaletSetOptions(int32_t id, uint32_t mask) {
    SoundPalet* p = PaletSlot(id);
    if (!p) return -1;
    p->PLTOPT |= mask;
    return 0;
}

int PaletClearOptions(int32_t id, uint32_t mask) {
    SoundPalet* p = PaletSlot(id);
    if (!p) return -1;
    p->PLTOPT &= ~mask;
    return 0;
}

int32_t PaletTestOptions(int32_t id, uint32_t mask) {
    SoundPalet* p = PaletSlot(id);
    if (!p) return -1;
    return (int32_t)(p->PLTOPT & mask);
}

int PaletMove(int32_t id, int16_t x, int16_t y) {
    SoundPalet* p = PaletSlot(id);
    if (!p) return -1;
    if (p->geometry.SX != x || p->geometry.SY != y) {
        p->geometry.SX = x;
        p->geometry.SY = y;
        MarkModified();
    }
    return 0;
}

int PaletSetColours(int32_t id, uint32_t tile, uint32_t back) {
    SoundPalet* p = PaletSlot(id);
    if (!p) return -1;
    p->geometry.TLCOL = tile;
    p->geometry.BKCOL = back;
    MarkModified();
    return 0;
}

// One MIDI channel has one program, bank and set of effect depths: the keyboards sharing the
// channel are brought in line. Only values that pass their own range check are copied, so a
// refused value never reaches another keyboard either.
int PaletSetMidiInfo(int32_t id, const PaletMidiInfo* info) {
    SoundPalet* self = PaletSlot(id);
    if (!self || !info) {
        DebugOut(__LINE__, kModule,
                 "cannot set the MIDI settings: no such keyboard, or none given");
        return -1;
    }
    int result = 0;
    const bool gm = GetSoundSource() == SRC_GM;
    struct Effect {
        uint32_t bit;
        uint32_t PaletMidiInfo::*value;
    };
    static const Effect kEffects[] = {{EF_REVERB, &PaletMidiInfo::REVERB},
                                      {EF_CHORUS, &PaletMidiInfo::CHORUS},
                                      {EF_PORTAMENTO, &PaletMidiInfo::PORTAMENTO},
                                      {EF_PANPOT, &PaletMidiInfo::PANPOT}};
    for (int k = 0; k < PALET_MAX; k++) {
        if (!SlotInUse(k) || &table[k] == self) continue;
        PaletMidiInfo& o = table[k].midiInfo;
        if (o.CHANNEL != info->CHANNEL) continue;
        if (info->TIMBRE < 128 && o.TIMBRE != info->TIMBRE) {
            o.TIMBRE = info->TIMBRE;
            result = -2;
        }
        if (!gm && info->BANKSMSB < 128 && info->BANKSLSB < 128 &&
            (o.BANKSMSB != info->BANKSMSB || o.BANKSLSB != info->BANKSLSB)) {
            o.BANKSMSB = info->BANKSMSB;
            o.BANKSLSB = info->BANKSLSB;
            result = -2;
        }
        if ((info->EFONOFF & EF_PITCH_BEND) && (o.EFONOFF & EF_PITCH_BEND)) {
            if ((o.EFONOFF ^ info->EFONOFF) & EF_BEND_SENS) {
                o.EFONOFF ^= EF_BEND_SENS;
                result = -2;
            }
            if ((info->EFONOFF & EF_BEND_SENS) && info->PITCHB <= 24 && o.PITCHB != info->PITCHB) {
                o.PITCHB = info->PITCHB;
                result = -2;
            }
        }
        for (const Effect& e : kEffects) {
            if ((o.EFONOFF ^ info->EFONOFF) & e.bit) {
                o.EFONOFF ^= e.bit;
                result = -2;
            }
            if ((info->EFONOFF & e.bit) && info->*e.value <= 127 && o.*e.value != info->*e.value) {
                o.*e.value = info->*e.value;
                result = -2;
            }
        }
    }
    PaletMidiInfo& s = self->midiInfo;
    if (info->CHANNEL < PALET_CHANNELS) s.CHANNEL = info->CHANNEL;
    if (info->TIMBRE < 128) s.TIMBRE = info->TIMBRE;
    if (info->BANKSMSB < 128) s.BANKSMSB = info->BANKSMSB;
    if (info->BANKSLSB < 128) s.BANKSLSB = info->BANKSLSB;
    s.RELTIME = info->RELTIME;
    s.EFONOFF = info->EFONOFF;
    if (info->PITCHB <= 24) s.PITCHB = info->PITCHB;
    if (info->PITCHBMIN <= info->PITCHBMAX && info->PITCHBMAX <= 16383) {
        s.PITCHBMIN = info->PITCHBMIN;
        s.PITCHBMAX = info->PITCHBMAX;
    }
    if (info->PORTAMENTO <= 127) s.PORTAMENTO = info->PORTAMENTO;
    if (info->REVERB <= 127) s.REVERB = info->REVERB;
    if (info->CHORUS <= 127) s.CHORUS = info->CHORUS;
    if (info->PANPOT <= 127) s.PANPOT = info->PANPOT;
    MarkModified();
    return result;
}

int PaletGetMidiInfo(int32_t id, PaletMidiInfo* out) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !out) return -1;
    *out = p->midiInfo;
    return 0;
}

int PaletGetGeometry(int32_t id, PaletGeometry* out) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !out) return -1;
    *out = p->geometry;
    return 0;
}

int PaletGetNoteRange(int32_t id, PaletNoteRange* out) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !out) return -1;
    *out = p->noteRange;
    return 0;
}

int PaletGetVolumeRange(int32_t id, PaletVolumeRange* out) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !out) return -1;
    *out = p->volumeRange;
    return 0;
}

int PaletGetArrangementMemory(int32_t id, PaletArrangementMemory* out) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !out) return -1;
    *out = p->arrangement;
    return 0;
}

uint32_t PaletGetOrder(int32_t id) {
    SoundPalet* p = PaletSlot(id);
    return p ? p->geometry.ORDER : 0;
}

int PaletGetName(int32_t id, char* buf, size_t len) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !buf) return -1;
    std::strncpy(buf, p->name, len < (size_t)PALET_NAME_SIZE ? len : (size_t)PALET_NAME_SIZE);
    return 0;
}
