// The steps of ExtractRect, open to the library's own tests. Nothing
// outside the library calls them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "extract_rect.h"

// A picture's format: packed formats carry their bits per pixel in the high
// byte (0x0100, 0x0400), byte formats their bytes per pixel (1 to 4), so a
// code below 5 means a byte format.
enum : uint16_t {
    PIXEL_1BIT = 0x0100,
    PIXEL_4BIT = 0x0400,
    PIXEL_8BIT = 1,
    PIXEL_16BIT = 2,
    PIXEL_24BIT = 3,
    PIXEL_32BIT = 4,
};

inline bool IsPackedFormat(uint16_t pixelCode) { return pixelCode >= 5; }
inline uint32_t BitsPerPixel(uint16_t pixelCode) {
    return IsPackedFormat(pixelCode) ? pixelCode >> 8 : 8u * pixelCode;
}

// The largest picture, header to last row, in bytes: every offset into it
// then fits the signed 32-bit fields of RowCopyPlan.
const uint32_t MAX_PICTURE_BYTES = 0x7FFFFFFF;

// What ValidateDib reports of an acceptable picture.
struct DibGeometry {
    int32_t width;
    int32_t height;
    uint16_t pixelCode;
    uint32_t bitsOffset;   // 40 plus the colour table or masks
    uint32_t stride;       // bytes per stored row
    uint32_t fillMasked;   // the fill cut to the pixel's width
};

// Results of ValidateDib (ExtractRect turns every nonzero one into 1 or 2).
enum : int {
    DIB_VALID = 0,
    DIB_NULL = 1,
    DIB_BAD_HEADER = 2,       // unsupported, inconsistent, sizes of 0 or less, too large
    DIB_NOT_ACCESSIBLE = 3,   // its extent cannot be read and written
};

// Checks the header alone (no memory probe).
int CheckDibHeader(const PackedDib* header, uint32_t fill, DibGeometry* geometry);

// The whole check of a picture in memory: header, then its extent readable
// and writable. `geometry` may be null.
int ValidateDib(const PackedDib* dib, uint32_t fill, DibGeometry* geometry);

// Where the rectangle lies on the source. Sizes and destination positions
// are 64-bit: a rectangle from INT32_MIN to INT32_MAX is 2^32 wide.
struct Placement {
    int64_t rectWidth;     // the destination's size
    int64_t rectHeight;
    bool noOverlap;        // then nothing below is set
    int32_t clipLeft;      // first source column and row copied (rows from the top)
    int32_t clipTop;
    int32_t clipCols;      // columns and rows copied
    int32_t clipRows;
    int64_t destX;         // where the first copied pixel lands (rows from the top)
    int64_t destY;
};

void ClipRect(InclusiveRect rect, int32_t sourceWidth, int32_t sourceHeight, Placement* place);

// Sets every pixel of every row to the fill and the row padding to 0.
void FillPixels(uint8_t* rows, const DibGeometry& dest);

// The same result as FillPixels where the copy will not write: the rows
// outside the copied ones, and the bytes left and right of the copied span
// in the others. A packed format's bytes shared by fill and copied pixels
// are left to CopyPackedRow, which merges them.
void FillOutsideCopy(uint8_t* rows, const DibGeometry& dest, const Placement& place);

// The per-row copy: offsets are from the first pixel row, of the lowest
// stored copied row; fields a format does not need are 0.
struct RowCopyPlan {
    int32_t srcOffset;
    uint32_t srcBytes;     // bytes read from each source row
    uint16_t shift;        // 0 to 7: bits the bytes read move towards the row's end
    uint16_t skip;         // 0 or 1: bytes passed over at the start of the shifted bytes
    uint16_t leadBits;     // bits of the first written byte before the copied pixels
    uint16_t trailBits;    // bits of the last written byte after the copied pixels
    uint16_t padBits;      // row padding in the last byte, when the copy reaches it
    int32_t dstOffset;
    uint32_t dstBytes;     // bytes written to each destination row
};

// Both pictures validated and overlapping: every value fits its field.
void PlanRowCopy(const Placement& place, const DibGeometry& source, const DibGeometry& dest,
                 RowCopyPlan* plan);

// One row of a 1- or 4-bit picture. `scratch` holds plan.srcBytes + 1
// bytes; its content on entry does not matter.
void CopyPackedRow(const uint8_t* srcRow, uint8_t* dstRow, uint8_t* scratch, uint8_t fillByte,
                   const RowCopyPlan& plan);

// Moves the bits of buffer[0..n) s places towards the end, as one bit
// string with each byte's most significant bit first: the bits pushed out
// of byte n-1 are ORed into the top of byte n (whose other bits stay), and
// the top s bits of byte 0 become 0. Refused (1, nothing changed) when n is
// 0, s is 0 or above 7, or the n + 1 bytes cannot be read and written.
int ShiftBitsRight(uint8_t* buffer, uint32_t n, uint16_t s);

// The same without the checks, for a buffer known to hold n + 1 bytes
// (n >= 1, 1 <= s <= 7).
void ShiftBitsInPlace(uint8_t* buffer, size_t n, unsigned s);

// The shift of ShiftBitsRight from `in` into `out` (out[n] is ORed into);
// in and out may be the same buffer. One version per instruction set, the
// best the processor has being taken; all of them are listed for the tests,
// those the processor lacks with a null function.
typedef void (*ShiftBytesFn)(const uint8_t* in, uint8_t* out, size_t n, unsigned s);
struct ShiftBytesVersion {
    const char* name;
    ShiftBytesFn shift;
};
const int SHIFT_BYTES_VERSIONS = 3;
void ListShiftBytesVersions(ShiftBytesVersion versions[SHIFT_BYTES_VERSIONS]);
