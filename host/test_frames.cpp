/*
 * Builds packed bottom-up DIBs in memory from a DibSpec and reads or writes them one pixel at a
 * time. MakeDib writes the 40-byte header first, because the table size, the pixel offset and the
 * row addresses are worked out from the header's bytes, not from the spec. GetPixel and SetPixel
 * both find their row through RowFromTop, which alone turns rows counted from the top into stored
 * rows. Neither checks coordinates, so the caller keeps them inside the picture.
 */
#include "test_frames.h"

#include <string.h>

namespace {

// memcpy rather than a cast, so that a field at any alignment can be read.
uint32_t Read32(const uint8_t* p) { uint32_t v; memcpy(&v, p, 4); return v; }
uint16_t Read16(const uint8_t* p) { uint16_t v; memcpy(&v, p, 2); return v; }
void Write32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void Write16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

// A small deterministic generator (xorshift), so that frames are the same
// on every run and every platform.
uint32_t NextRandom(uint32_t* state) {
    // A state of 0 would stay 0, since each step only xors in shifted copies of it.
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *state = x;
}

uint8_t* RowFromTop(const uint8_t* dib, int32_t rowFromTop) {
    int32_t height = DibHeightOf(dib);
    int64_t stride = TestStride(DibWidthOf(dib), DibBitsOf(dib));
    // The bottom row is stored first. In a 4x3 24-bit picture the stride is 12, so the top row
    // starts at 40 + 2 * 12 = 64.
    return const_cast<uint8_t*>(dib) + TestPixelOffset(dib) + (height - 1 - rowFromTop) * stride;
}

}  // namespace

int32_t DibWidthOf(const uint8_t* dib) { return static_cast<int32_t>(Read32(dib + 4)); }
int32_t DibHeightOf(const uint8_t* dib) { return static_cast<int32_t>(Read32(dib + 8)); }
int32_t DibBitsOf(const uint8_t* dib) { return Read16(dib + 14); }

int64_t TestStride(int32_t width, int32_t bitCount) {
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, 16 bytes.
    return (static_cast<int64_t>(width) * bitCount + 31) / 32 * 4;
}

int64_t TestTableBytes(const uint8_t* dib) {
    uint32_t compression = Read32(dib + 16);
    uint32_t clrUsed = Read32(dib + 32);
    int32_t bits = DibBitsOf(dib);
    // Three 32-bit masks take the table's place, whatever clrUsed says, so this test comes first.
    if (compression == 3) return 12;
    // Counts at every depth: a 24-bit picture with clrUsed set has a table before its pixels too.
    if (clrUsed) return 4 * static_cast<int64_t>(clrUsed);
    if (bits <= 8) return 4 << bits;
    return 0;
}

int64_t TestPixelOffset(const uint8_t* dib) { return 40 + TestTableBytes(dib); }

int64_t TestDibBytes(const uint8_t* dib) {
    int32_t width = DibWidthOf(dib), height = DibHeightOf(dib);
    // Tested before the product, where two negative sizes would give a positive byte count.
    if (width < 0 || height < 0) return -1;
    return TestPixelOffset(dib) + TestStride(width, DibBitsOf(dib)) * height;
}

std::vector<uint8_t> MakeDib(const DibSpec& spec) {
    uint8_t header[40] = {};
    Write32(header + 0, 40);
    Write32(header + 4, static_cast<uint32_t>(spec.width));
    Write32(header + 8, static_cast<uint32_t>(spec.height));
    Write16(header + 12, spec.planes);
    Write16(header + 14, spec.bitCount);
    Write32(header + 16, spec.compression);
    Write32(header + 24, 2835);  // 72 dpi
    Write32(header + 28, 2835);
    Write32(header + 32, spec.clrUsed);
    int64_t rows = spec.width > 0 && spec.height > 0
                       ? TestStride(spec.width, spec.bitCount) * spec.height : 0;
    if (!spec.sizeImageZero) Write32(header + 20, static_cast<uint32_t>(rows));

    // Reads bitCount, compression and clrUsed back from the header, so those must be written by
    // now.
    int64_t table = TestTableBytes(header);
    std::vector<uint8_t> dib(static_cast<size_t>(40 + table + rows), 0);
    memcpy(dib.data(), header, 40);
    uint8_t* entries = dib.data() + 40;
    if (spec.compression == 3) {
        uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F};
        uint32_t masks32[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        for (int i = 0; i < 3; ++i) Write32(entries + 4 * i, spec.bitCount == 16 ? masks16[i] : masks32[i]);
    } else {
        for (int64_t i = 0; i < table / 4; ++i) {
            // distinct colours: blue, green, red from the index, reserved 0
            entries[4 * i + 0] = static_cast<uint8_t>(i * 37);
            entries[4 * i + 1] = static_cast<uint8_t>(i * 11 + 5);
            entries[4 * i + 2] = static_cast<uint8_t>(255 - i);
            entries[4 * i + 3] = 0;
        }
    }
    if (rows == 0 || spec.seed == 0) return dib;

    // The product wraps at 32 bits, which spreads neighbouring seeds: 1 gives 2654435762, 2 gives
    // 1013904227.
    uint32_t state = spec.seed * 2654435761u + 1;
    // Keeps palette indices inside the table: 8 bits with clrUsed 16 gives indices 0 to 15. At 0
    // the random value goes to SetPixel whole, which cuts it to the pixel's size.
    uint32_t colours = spec.bitCount <= 8 ? (spec.clrUsed ? spec.clrUsed : 1u << spec.bitCount) : 0;
    for (int32_t y = 0; y < spec.height; ++y) {
        for (int32_t x = 0; x < spec.width; ++x) {
            uint32_t v = NextRandom(&state);
            if (colours) v %= colours;
            SetPixel(dib.data(), x, y, v);
        }
    }
    return dib;
}

uint32_t GetPixel(const uint8_t* dib, int32_t x, int32_t rowFromTop) {
    const uint8_t* row = RowFromTop(dib, rowFromTop);
    switch (DibBitsOf(dib)) {
    // The leftmost pixel is the highest bit: x = 9 is bit 6 of byte 1.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 16: return Read16(row + 2 * x);
    case 24: return row[3 * x] | row[3 * x + 1] << 8 | static_cast<uint32_t>(row[3 * x + 2]) << 16;
    case 32: return Read32(row + 4 * x);
    }
    return 0;
}

void SetPixel(uint8_t* dib, int32_t x, int32_t rowFromTop, uint32_t value) {
    uint8_t* row = RowFromTop(dib, rowFromTop);
    switch (DibBitsOf(dib)) {
    case 1: {
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        // Clears and sets this pixel's bit alone; the other seven belong to its neighbours.
        row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~bit) | ((value & 1) ? bit : 0));
        break;
    }
    case 4: {
        int shift = x % 2 ? 0 : 4;
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0xF << shift)) | ((value & 0xF) << shift));
        break;
    }
    case 8: row[x] = static_cast<uint8_t>(value); break;
    case 16: Write16(row + 2 * x, static_cast<uint16_t>(value)); break;
    case 24:
        row[3 * x] = static_cast<uint8_t>(value);
        row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
        break;
    case 32: Write32(row + 4 * x, value); break;
    }
}
