// What the move and crop effects make of a frame, written from their
// description one pixel at a time (test_frames.h), apart from the
// rectangle extraction they use: the frame's header and colour table or
// masks with the rectangle's size, then every pixel (x, y) of the
// rectangle the frame's pixel (left + x, top + y) where that lies in the
// frame, else the fill cut to the pixel's width. Rows count from the top.
// Pure: builds natively as well as for Windows.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "test_frames.h"

// Inclusive on all four sides.
struct CutRect {
    int32_t left, top, right, bottom;
};

// "" when `made` is the cut of `frame`: its size, its header and colour
// table or masks, its pixels (row padding is not compared); else the first
// differences, one per line.
std::string CutDifferences(const std::vector<uint8_t>& made, const std::vector<uint8_t>& frame, CutRect rect,
                           uint32_t fill);

// The fill a pixel of this depth keeps: 1 bit, 4, 8, 16, 24 or all 32.
uint32_t FillMaskOf(int32_t bitCount);

// Every format the rectangle extraction takes, width x height: 1, 4 and 8
// bits with the depth's table and with fewer colours listed, 16 and 32 bits
// plain and with masks, 24 bits plain and with a table.
struct NamedSpec {
    const char* name;
    DibSpec spec;
};
std::vector<NamedSpec> EveryCutFormat(int32_t width, int32_t height);
