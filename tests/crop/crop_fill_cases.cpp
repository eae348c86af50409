/*
 * Builds the table of cases that the native test and the DLL test both run through. Each case
 * joins a frame format and its colour table to a background and a fill written out by hand, so the
 * expected values don't come from the code under test. Palette cases are listed singly and expect
 * an index; direct-colour cases are added after them by crossing every format with every colour.
 */
#include "crop_fill_cases.h"

#include "packed_dib.h"

// The bytes widen to int before the shifts, so no component is cut: 10, 200, 30 gives 0x1EC80A.
uint32_t ColorRef(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint32_t>(red | green << 8 | blue << 16);
}

std::vector<TableEntry> Grey(size_t count, uint8_t level) {
    return std::vector<TableEntry>(count, TableEntry{level, level, level});
}

std::vector<CropFillCase> CropFillCases() {
    std::vector<TableEntry> exactAt200 = Grey(256, 0);
    // Entries 200 and 201 must be set after this loop, which would overwrite them with blue.
    for (size_t k = 128; k < 256; ++k) exactAt200[k] = {0, 0, 255};
    exactAt200[200] = {10, 200, 30};
    // Only 1 away from the background, so a search that lets a near entry replace the exact one
    // answers 201.
    exactAt200[201] = {10, 200, 31};
    std::vector<TableEntry> tie = Grey(16, 0);
    tie[5] = {100, 100, 102};   // 4 away
    tie[9] = {100, 102, 100};   // 4 away too
    // With red weighed above green, entry 9 would win here instead of 5.
    std::vector<TableEntry> tieOnRed = Grey(16, 0);
    tieOnRed[5] = {102, 100, 100};
    tieOnRed[9] = {100, 102, 100};
    std::vector<TableEntry> oneCloser = Grey(16, 0);
    // That is 194566 against 195075 for the black entries.
    oneCloser[7] = {1, 0, 0};   // 254^2 + 255^2 + 255^2: just below the largest distance
    const std::vector<TableEntry> blackWhite = {{0, 0, 0}, {255, 255, 255}};
    const uint32_t PLAIN = DIB_BI_RGB, MASKS = DIB_BI_BITFIELDS;
    // The number of entries must match clrUsed, or 2^bits when it is 0; crop_test asserts this
    // before it fills the frame's table.
    std::vector<CropFillCase> cases = {
        {"8-bit, the exact colour at 200", 8, PLAIN, 0, exactAt200, ColorRef(10, 200, 30), 200},
        {"4-bit, two equally near: the lower", 4, PLAIN, 16, tie, ColorRef(100, 100, 100), 5},
        {"4-bit, two equally near, one by its red: the lower", 4, PLAIN, 16, tieOnRed, ColorRef(100, 100, 100), 5},
        {"4-bit, all at the largest distance: 0", 4, PLAIN, 0, Grey(16, 0), ColorRef(255, 255, 255), 0},
        {"4-bit, one entry just closer than that", 4, PLAIN, 0, oneCloser, ColorRef(255, 255, 255), 7},
        {"1-bit, white of black and white", 1, PLAIN, 0, blackWhite, ColorRef(250, 250, 250), 1},
        {"1-bit, near white", 1, PLAIN, 0, blackWhite, ColorRef(250, 240, 255), 1},
        {"1-bit, near black", 1, PLAIN, 0, blackWhite, ColorRef(20, 0, 60), 0},
        {"1-bit listing one entry: only that one is read", 1, PLAIN, 1, {{0, 0, 0}}, ColorRef(255, 255, 250), 0},
        {"8-bit listing 3 entries", 8, PLAIN, 3, {{0, 0, 0}, {9, 9, 9}, {60, 60, 60}}, ColorRef(50, 50, 50), 2},
    };
    // Direct colours, each in every direct format: a 5-5-5 pixel of the
    // top five bits of each component at 16 bits, with masks or without;
    // the bytes blue, green, red, 0xFF at 24 and 32 bits.
    struct Direct { const char* colour; uint32_t background, fill16, fillWider; } colours[] = {
        {"black", ColorRef(0, 0, 0), 0x0000, 0xFF000000},
        {"white", ColorRef(255, 255, 255), 0x7FFF, 0xFFFFFFFF},
        {"red", ColorRef(255, 0, 0), 0x7C00, 0xFFFF0000},
        {"green", ColorRef(0, 255, 0), 0x03E0, 0xFF00FF00},
        {"blue", ColorRef(0, 0, 255), 0x001F, 0xFF0000FF},
        {"87 0F 10, each component cut", ColorRef(0x87, 0x0F, 0x10), 0x4022, 0xFF870F10},
        {"11 22 33", ColorRef(0x11, 0x22, 0x33), 0x0886, 0xFF112233},
        {"01 02 03, below 5 bits", ColorRef(1, 2, 3), 0x0000, 0xFF010203},
    };
    struct Format { const char* name; uint16_t bits; uint32_t compression; } formats[] = {
        {"16-bit", 16, PLAIN}, {"16-bit with masks", 16, MASKS}, {"24-bit", 24, PLAIN},
        {"32-bit", 32, PLAIN}, {"32-bit with masks", 32, MASKS},
    };
    // At 16 bits, 87 0F 10 keeps 16, 1 and 2, so 16 << 10 | 1 << 5 | 2 = 0x4022. The 24-bit fill
    // keeps its 0xFF top byte, which crop_test masks off before comparing pixels.
    for (const Format& f : formats)
        for (const Direct& c : colours)
            cases.push_back({std::string(f.name) + ", " + c.colour, f.bits, f.compression, 0, {}, c.background,
                             f.bits == 16 ? c.fill16 : c.fillWider});
    return cases;
}
