/*
 * Works out the expected picture of one frame laid on another by visiting each base pixel and
 * looking up the overlay pixel that covers it, if there is one.
 */
#include "laid_on.h"

#include "test_frames.h"

std::vector<uint8_t> LaidOn(const std::vector<uint8_t>& base, const std::vector<uint8_t>& overlay, int64_t x,
                            int64_t y, const uint32_t* transparentBgr) {
    std::vector<uint8_t> out = base;
    int32_t overlayWidth = DibWidthOf(overlay.data()), overlayHeight = DibHeightOf(overlay.data());
    for (int32_t row = 0; row < DibHeightOf(base.data()); ++row) {
        for (int32_t column = 0; column < DibWidthOf(base.data()); ++column) {
            // With x = -2, base column 0 reads overlay column 2; the subtraction is done in 64
            // bits because x and y are.
            int64_t u = column - x, v = row - y;
            if (u < 0 || v < 0 || u >= overlayWidth || v >= overlayHeight) continue;
            uint32_t bgr = GetPixel(overlay.data(), static_cast<int32_t>(u), static_cast<int32_t>(v));
            if (transparentBgr && bgr == *transparentBgr) continue;
            SetPixel(out.data(), column, row, bgr);
        }
    }
    return out;
}
