// Frame images as the host and the plug-ins exchange them.
//
// A PackedDib is one contiguous little-endian block: a 40-byte
// BITMAPINFOHEADER, then the colour table (4-byte entries blue, green, red, 0)
// or three 32-bit colour masks, then the pixel rows. Rows are stored BOTTOM
// ROW FIRST and each is padded to a multiple of 4 bytes. A 24-bit pixel is the
// bytes blue, green, red. In 1- and 4-bit rows the leftmost pixel of a byte is
// in its most significant bits.
//
// Picture coordinates elsewhere count rows from the TOP of the picture as seen;
// DibStoredRow() is the one place that turns them into stored rows, and
// DibRowOffset() and DibRowFromTop() the one place that finds them in memory.
//
// This header is pure but for DibTableReadable (frame_memory.cpp, with the
// memory probes): it builds natively as well as for Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct PackedDib {
    uint32_t biSize;          // not read: the header is always taken as 40 bytes
    int32_t  biWidth;         // pixels per row
    int32_t  biHeight;        // rows, stored bottom row first
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;   // DIB_BI_RGB, or DIB_BI_BITFIELDS (three masks follow)
    uint32_t biSizeImage;
    int32_t  biXPelsPerMeter;
    int32_t  biYPelsPerMeter;
    uint32_t biClrUsed;       // 0: as many entries as the depth allows
    uint32_t biClrImportant;
};

static_assert(sizeof(PackedDib) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(offsetof(PackedDib, biWidth) == 4, "layout");
static_assert(offsetof(PackedDib, biHeight) == 8, "layout");
static_assert(offsetof(PackedDib, biPlanes) == 12, "layout");
static_assert(offsetof(PackedDib, biBitCount) == 14, "layout");
static_assert(offsetof(PackedDib, biCompression) == 16, "layout");
static_assert(offsetof(PackedDib, biSizeImage) == 20, "layout");
static_assert(offsetof(PackedDib, biXPelsPerMeter) == 24, "layout");
static_assert(offsetof(PackedDib, biYPelsPerMeter) == 28, "layout");
static_assert(offsetof(PackedDib, biClrUsed) == 32, "layout");
static_assert(offsetof(PackedDib, biClrImportant) == 36, "layout");

enum : uint32_t {
    DIB_HEADER_BYTES = 40,
    DIB_BI_RGB = 0,
    DIB_BI_BITFIELDS = 3,
    DIB_BITFIELDS_BYTES = 12,  // the three masks of a BI_BITFIELDS frame
};

// Bytes of one stored pixel row: width x bitCount + 31, low five bits
// cleared, divided by 8. Computed in 64 bits so that no width wraps it;
// for the sizes a frame can have the value is that of the 32-bit rule.
int64_t DibStride(int32_t width, int32_t bitCount);

// Bytes of the colour table or masks behind the header, in this order:
// 12 for BI_BITFIELDS, else 4 x biClrUsed when nonzero, else
// 4 x 2^biBitCount for 8 bits or less, else 0.
int64_t DibColorTableBytes(const PackedDib* header);

// First byte of the pixel rows: the block + 40 + DibColorTableBytes.
const uint8_t* DibPixels(const PackedDib* dib);
uint8_t* DibPixels(PackedDib* dib);

// Stored row number of a picture row counted from the top.
inline int32_t DibStoredRow(int32_t rowFromTop, int32_t height) {
    return height - 1 - rowFromTop;
}

// Bytes from the first stored row to the picture row counted from the top,
// in 64 bits: stride x DibStoredRow. For 0 <= rowFromTop < height.
inline int64_t DibRowOffset(int32_t rowFromTop, int32_t height, int64_t stride) {
    return static_cast<int64_t>(DibStoredRow(rowFromTop, height)) * stride;
}

// The first byte of the picture row counted from the top, in the pixel rows
// starting at `rows` (DibPixels, or any block of stored rows).
inline const uint8_t* DibRowFromTop(const uint8_t* rows, int64_t stride, int32_t height,
                                    int32_t rowFromTop) {
    return rows + DibRowOffset(rowFromTop, height, stride);
}
inline uint8_t* DibRowFromTop(uint8_t* rows, int64_t stride, int32_t height, int32_t rowFromTop) {
    return rows + DibRowOffset(rowFromTop, height, stride);
}

// The block sizes of the three ways of building an output buffer. Each
// returns false when the size cannot be represented in a signed 32-bit
// count (the buffer is then refused as an allocation failure), or when the
// source has a width or height of 0 or less, which no effect processes.
// The resized copy also takes a new width or height of 0 (a header and no
// pixels: the extraction then refuses the empty rectangle), not below.
//   header copy:  40 + DibColorTableBytes of the new header + stride x height
//                 of the source (the new header has biClrUsed 0)
//   resized copy: 40 + DibColorTableBytes of the source + stride of the new
//                 width x new height
//   whole copy:   40 + DibColorTableBytes + stride x height of the source
bool DibHeaderCopyBytes(const PackedDib* source, uint32_t* bytes);
bool DibResizedCopyBytes(const PackedDib* source, int32_t newWidth, int32_t newHeight,
                         uint32_t* bytes);
bool DibWholeCopyBytes(const PackedDib* source, uint32_t* bytes);

// Bytes of the source's pixel rows (stride x height); false as above.
bool DibImageBytes(const PackedDib* dib, uint32_t* bytes);

// Whether the frame fits a block: its header, its colour table or masks
// and its rows (those of a positive size small enough to count, DibImageBytes)
// end below 2 GiB from its first byte. The table places the rows; a table
// that puts them 2 GiB or more away describes no frame a host can hold,
// and the address of its rows would wrap. Only the header is read.
bool DibFitsBlock(const PackedDib* frame);

// Writes the header of a header-copy buffer: the source's 40 bytes with
// biClrUsed and biClrImportant set to 0. No colour table is copied; a
// BI_BITFIELDS source's three masks are, since the new header still
// claims them and the buffer's own bytes there are not cleared.
void DibWriteHeaderCopy(PackedDib* buffer, const PackedDib* source);

// Writes the header and colour table of a resized-copy buffer: the source's
// 40 + DibColorTableBytes bytes, then biWidth and biHeight set to the new
// size and biSizeImage to stride x new height. biClrUsed stays. Without
// copyTable the colour table or masks are left zero rather than read, for
// a frame whose block does not hold them (DibTableReadable).
void DibWriteResizedHeader(PackedDib* buffer, const PackedDib* source, int32_t newWidth,
                           int32_t newHeight, bool copyTable);

// Whether the frame's memory holds its header and the colour table or
// masks the header claims (DibColorTableBytes). A host may hand over a
// frame whose block is shorter: the extraction refuses it, and nothing
// should read its table before.
bool DibTableReadable(const PackedDib* frame);

// True when the picture has a positive width and height.
inline bool DibHasPositiveSize(const PackedDib* dib) {
    return dib->biWidth > 0 && dib->biHeight > 0;
}
