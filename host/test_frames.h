// Synthetic frame images for the hosts and the tests, and a plain
// pixel-by-pixel view of them. Written apart from the plug-ins' own frame
// rules so that tests built on it check those rules rather than repeat them.
// Pure: builds natively as well as for Windows.
#pragma once

#include <stdint.h>

#include <vector>

struct DibSpec {
    int32_t width = 4;
    int32_t height = 3;
    uint16_t bitCount = 24;
    uint32_t compression = 0;     // 0 BI_RGB, 3 BI_BITFIELDS (masks 5-6-5 or 8-8-8)
    uint32_t clrUsed = 0;         // colour-table entries; 0 = the depth's full table
    uint32_t seed = 1;            // pixel pattern; 0 = all pixels 0
    bool sizeImageZero = false;   // biSizeImage 0 rather than the image size
    uint16_t planes = 1;
};

// A whole packed DIB: header, colour table or masks, rows (filler bytes 0).
// Pixels are pseudo-random from the seed; colour tables hold distinct
// colours. Sizes of 0 or less give a header and colour table only.
std::vector<uint8_t> MakeDib(const DibSpec& spec);

// Layout of a packed DIB by the textbook rules, from its header.
int64_t TestStride(int32_t width, int32_t bitCount);
int64_t TestTableBytes(const uint8_t* dib);        // colour table or masks
int64_t TestPixelOffset(const uint8_t* dib);       // 40 + TestTableBytes
int64_t TestDibBytes(const uint8_t* dib);          // offset + stride x height; -1 if sizes < 0

int32_t DibWidthOf(const uint8_t* dib);
int32_t DibHeightOf(const uint8_t* dib);
int32_t DibBitsOf(const uint8_t* dib);

// One pixel, rows counted from the top of the picture: a palette index, the
// 16-bit value, or the pixel's bytes as a little-endian number.
uint32_t GetPixel(const uint8_t* dib, int32_t x, int32_t rowFromTop);
void SetPixel(uint8_t* dib, int32_t x, int32_t rowFromTop, uint32_t value);

// Sets every pixel of a 24-bit picture from a function of its position.
template <typename F>
void FillPixels24(std::vector<uint8_t>* dib, F bgrAt) {
    for (int32_t y = 0; y < DibHeightOf(dib->data()); ++y)
        for (int32_t x = 0; x < DibWidthOf(dib->data()); ++x) SetPixel(dib->data(), x, y, bgrAt(x, y));
}
