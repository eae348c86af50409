/*
 * Copies 24-bit pictures between top-down unpadded rows and the rows of a DIB, with DibRowFromTop
 * finding the stored row for each y so that the flip happens in one place.
 */
#include "raw_frames.h"

#include <string.h>

#include "packed_dib.h"

void DibRowsFromRaw(const uint8_t* raw, int32_t width, int32_t height, uint8_t* dibPixels) {
    size_t rowBytes = static_cast<size_t>(width) * 3;
    int64_t stride = DibStride(width, 24);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = DibRowFromTop(dibPixels, stride, height, y);
        memcpy(row, raw + rowBytes * static_cast<size_t>(y), rowBytes);
        // A width of 5 gives 15 pixel bytes in a stride of 16, so one byte is zeroed; a width of 4
        // leaves none.
        memset(row + rowBytes, 0, static_cast<size_t>(stride) - rowBytes);
    }
}

void RawFromDibRows(const uint8_t* dibPixels, int32_t width, int32_t height, uint8_t* raw) {
    size_t rowBytes = static_cast<size_t>(width) * 3;
    int64_t stride = DibStride(width, 24);
    for (int32_t y = 0; y < height; ++y)
        memcpy(raw + rowBytes * static_cast<size_t>(y),
               DibRowFromTop(dibPixels, stride, height, y), rowBytes);
}
