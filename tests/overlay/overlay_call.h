// One Superimpose call with both pictures in guarded blocks, so that a read
// or write one byte past a block faults (in the Windows build too, where no
// sanitizer watches), and the bytes of both blocks after the call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <gtest/gtest.h>

#include <vector>

#include "overlay.h"

struct OverlayCall {
    std::vector<uint8_t> base;
    std::vector<uint8_t> overlay;
    // Bytes of each picture placed in its block, from the start; SIZE_MAX:
    // all of them.
    size_t baseBlockBytes = SIZE_MAX;
    size_t overlayBlockBytes = SIZE_MAX;
    bool baseNull = false;
    bool overlayNull = false;
    bool baseReadOnly = false;
    bool overlayReadOnly = false;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t useKey1 = 0;
    uint16_t useKey2 = 0;
    KeyColour key1 = {};
    KeyColour key2 = {};
};

struct OverlayOutcome {
    int result;
    std::vector<uint8_t> base;     // the base block's bytes after the call
    std::vector<uint8_t> overlay;  // the overlay block's
};

OverlayOutcome RunSuperimpose(const OverlayCall& call);

// A picture of pseudo-random pixels (a full colour table for 8 bits unless
// clrUsed says otherwise), filler bytes 0.
std::vector<uint8_t> Picture(int32_t width, int32_t height, uint16_t bitCount, uint32_t seed, uint32_t clrUsed);
std::vector<uint8_t> Picture24(int32_t width, int32_t height, uint32_t seed);

KeyColour KeyOf(uint32_t bgr);

void SetField32(std::vector<uint8_t>* picture, int offset, uint32_t value);
void SetField16(std::vector<uint8_t>* picture, int offset, uint16_t value);

// Equal bytes, or where the first difference lies.
::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual,
                                     const std::vector<uint8_t>& expected);
