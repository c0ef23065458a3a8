// The program's own pictures, drawn by code: the title (456 x 66) and the icon (64 x 64). The
// title spells the name in keyboard cells, shaded the way the keyboards are. The pictures of the
// arrangement orders (order_pictures.cpp) are registered here with them.
#include "render/render.h"

#include <utility>

namespace {
// 5 x 7 glyphs, one row per byte, bit 4 the leftmost column.
const uint8_t kGlyphs[7][7] = {
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, // S
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, // O
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, // R
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, // V
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // A
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}, // N
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, // E
};
const int kCell = 8;  // pixels per glyph dot
const int kInset = 1; // gap around each drawn dot

int DrawTitle(Surface s, int32_t width, int32_t height) {
    Rect all{0, 0, width, height};
    if (SurfaceFillRect(s, &all, 0x000000) != 0) return -1;
    // A thin frame of two keyboard rows above and below the letters.
    ShadeStepper band;
    ShadeStart(&band, 0x804020, 0);
    for (int32_t x = 2; x + 10 <= width - 2; x += 12) {
        uint32_t c = ShadeNext(&band);
        Rect top{x, 1, x + 10, 4};
        Rect bottom{x, height - 4, x + 10, height - 1};
        SurfaceFillRect(s, &top, c);
        SurfaceFillRect(s, &bottom, c);
    }
    const int letters = 7;
    int32_t textWidth = (letters * 6 - 1) * kCell;
    int32_t left = (width - textWidth) / 2, top = (height - 7 * kCell) / 2;
    ShadeStepper shade;
    ShadeStart(&shade, 0xF0B040, 0);
    for (int letter = 0; letter < letters; letter++) {
        for (int row = 0; row < 7; row++) {
            for (int col = 0; col < 5; col++) {
                if ((kGlyphs[letter][row] & (0x10 >> col)) == 0) continue;
                int32_t x = left + (letter * 6 + col) * kCell + kInset;
                int32_t y = top + row * kCell + kInset;
                Rect dot{x, y, x + kCell - 2 * kInset, y + kCell - 2 * kInset};
                if (SurfaceFillRect(s, &dot, ShadeNext(&shade)) != 0) return -1;
            }
        }
    }
    return 0;
}

int DrawIcon(Surface s, int32_t width, int32_t height) {
    Rect all{0, 0, width, height};
    if (SurfaceFillRect(s, &all, 0x000000) != 0) return -1;
    ShadeStepper shade;
    ShadeStart(&shade, 0xE09030, 0);
    int32_t cell = width / 4;
    for (int i = 0; i < 16; i++) {
        int32_t col = i % 4, row = 3 - i / 4; // lowest note bottom left
        uint32_t c = ShadeNext(&shade);
        if (i == 9) c = HighlightColour(c);
        Rect r{col * cell + 2, row * cell + 2, (col + 1) * cell - 2, (row + 1) * cell - 2};
        if (SurfaceFillRect(s, &r, c) != 0) return -1;
    }
    return 0;
}

// The platform's picture table calls a drawing function with the size alone, so each order
// picture gets one of its own.
template <int32_t Resource> int DrawOrder(Surface s, int32_t, int32_t) {
    return DrawOrderPicture(s, Resource);
}
template <int32_t... Offsets>
void RegisterOrderPictures(std::integer_sequence<int32_t, Offsets...>) {
    (ResourceRegisterPicture(ORDER_PICTURE_FIRST + Offsets, ORDER_PICTURE_SIZE, ORDER_PICTURE_SIZE,
                             DrawOrder<ORDER_PICTURE_FIRST + Offsets>),
     ...);
}
} // namespace

// Registers the title picture, the icon and the order pictures with the platform's picture table.
void RenderRegisterPictures() {
    ResourceRegisterPicture(TITLE_IMAGE_ID, TITLE_IMAGE_WIDTH, TITLE_IMAGE_HEIGHT, DrawTitle);
    ResourceRegisterPicture(ICON_PICTURE, ICON_SIZE, ICON_SIZE, DrawIcon);
    RegisterOrderPictures(
        std::make_integer_sequence<int32_t, ORDER_PICTURE_LAST - ORDER_PICTURE_FIRST + 1>());
}
