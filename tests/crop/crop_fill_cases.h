// The crop's background colour as a fill value, case by case: a frame's
// format and the whole colour table it carries, the colour chosen, and the
// fill value the rule of crop_fill.h gives, written out. One table, held
// natively to CropFillValue (crop_fill_test) and through the real
// PXCRP.PXE to the pixels it fills outside the frame (crop_test).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// A COLORREF: red in the low byte, then green, then blue.
uint32_t ColorRef(uint8_t red, uint8_t green, uint8_t blue);

struct TableEntry {
    uint8_t red, green, blue;
};

// `count` entries of one grey.
std::vector<TableEntry> Grey(size_t count, uint8_t level);

struct CropFillCase {
    std::string name;
    uint16_t bits;
    uint32_t compression;              // DIB_BI_RGB or DIB_BI_BITFIELDS
    uint32_t clrUsed;
    std::vector<TableEntry> entries;   // every entry of the frame's table (biClrUsed, or 2^bits when 0)
    uint32_t background;               // a COLORREF
    uint32_t fill;                     // CropFillValue's answer; a pixel of the frame holds its low bits
};

std::vector<CropFillCase> CropFillCases();
