/*
 * Walks the base pixel by pixel, maps each position back into the overlay and writes the overlay's
 * three colour bytes into a copy of the base. Both pictures are addressed through the same offset
 * calculation, driven by the width and height in their own headers. Colours travel as one packed
 * number, so pixels and keys compare directly.
 */
#include "superimpose_reference.h"

#include <string.h>

namespace {

int32_t Field32(const uint8_t* picture, int offset) {
    int32_t v;
    // Copied bytewise because the picture pointer need not be aligned for a 32-bit read.
    memcpy(&v, picture + offset, 4);
    return v;
}

size_t PixelOffset(const uint8_t* picture, int32_t column, int32_t rowFromTop) {
    int64_t width = Field32(picture, 4), height = Field32(picture, 8);
    // Rows are padded to whole 4-byte units: width 3 gives (72 + 31) / 32 * 4 = 12 bytes for 9
    // bytes of pixels.
    int64_t stride = (width * 24 + 31) / 32 * 4;
    int64_t storedRow = height - 1 - rowFromTop;
    return static_cast<size_t>(40 + storedRow * stride + 3 * static_cast<int64_t>(column));
}

uint32_t ColourOf(KeyColour key) {
    return key.blue | key.green << 8 | static_cast<uint32_t>(key.red) << 16;
}

}  // namespace

uint32_t ReferencePixel(const uint8_t* picture, int32_t column, int32_t rowFromTop) {
    const uint8_t* p = picture + PixelOffset(picture, column, rowFromTop);
    return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16;
}

bool ReferenceTransparent(uint32_t bgr, uint16_t useKey1, uint16_t useKey2, KeyColour key1,
                          KeyColour key2) {
    // A key1 match settles it even with useKey1 off, so when both keys are equal useKey2 has no
    // effect.
    if (bgr == ColourOf(key1)) return useKey1 == 1;
    if (bgr == ColourOf(key2)) return useKey2 == 1;
    return false;
}

std::vector<uint8_t> ReferenceSuperimpose(const uint8_t* base, size_t baseBytes, const uint8_t* overlay,
                                          int64_t x, int64_t y, uint16_t useKey1, uint16_t useKey2,
                                          KeyColour key1, KeyColour key2) {
    std::vector<uint8_t> result(base, base + baseBytes);
    int32_t baseWidth = Field32(base, 4), baseHeight = Field32(base, 8);
    int64_t overlayWidth = Field32(overlay, 4), overlayHeight = Field32(overlay, 8);
    for (int32_t row = 0; row < baseHeight; ++row) {
        // With y = -2, base row 0 takes overlay row 2. The range check must precede the narrowing
        // to 32 bits below.
        int64_t overlayRow = static_cast<int64_t>(row) - y;
        if (overlayRow < 0 || overlayRow >= overlayHeight) continue;
        for (int32_t column = 0; column < baseWidth; ++column) {
            int64_t overlayColumn = static_cast<int64_t>(column) - x;
            if (overlayColumn < 0 || overlayColumn >= overlayWidth) continue;
            uint32_t bgr = ReferencePixel(overlay, static_cast<int32_t>(overlayColumn),
                                          static_cast<int32_t>(overlayRow));
            if (ReferenceTransparent(bgr, useKey1, useKey2, key1, key2)) continue;
            uint8_t* p = result.data() + PixelOffset(base, column, row);
            p[0] = static_cast<uint8_t>(bgr);
            p[1] = static_cast<uint8_t>(bgr >> 8);
            p[2] = static_cast<uint8_t>(bgr >> 16);
        }
    }
    return result;
}

std::vector<uint8_t> LaidOn(const std::vector<uint8_t>& base, const std::vector<uint8_t>& overlay, int64_t x,
                            int64_t y, const uint32_t* transparentBgr) {
    KeyColour key = {};
    if (transparentBgr) {
        key.blue = static_cast<uint8_t>(*transparentBgr);
        key.green = static_cast<uint8_t>(*transparentBgr >> 8);
        key.red = static_cast<uint8_t>(*transparentBgr >> 16);
    }
    // Without a colour the key stays black, but both switches are 0, so black overlay pixels are
    // still copied.
    uint16_t useKey = transparentBgr ? 1 : 0;
    return ReferenceSuperimpose(base.data(), base.size(), overlay.data(), x, y, useKey, 0, key, key);
}
