/*
 * Works out from a header where a frame's rows start and how many bytes a frame or an output
 * buffer takes, and writes the headers of such buffers. Sizes are formed in 64 bits and leave as
 * 32-bit counts only through FitBlock. The two writers check no sizes, so the buffer must already
 * have the length that the matching size function gave.
 */
#include "packed_dib.h"

#include <string.h>

int64_t DibStride(int32_t width, int32_t bitCount) {
    // Width 5 at 24 bits: 120 + 31 = 151, cleared to 128, so 16 bytes hold the 15 of the pixels.
    int64_t bits = static_cast<int64_t>(width) * bitCount + 31;
    // Clearing the low five bits of a negative value, then truncating toward
    // zero, as the 32-bit rule does; only positive widths reach real use.
    bits &= ~static_cast<int64_t>(31);
    return bits / 8;
}

int64_t DibColorTableBytes(const PackedDib* header) {
    if (header->biCompression == DIB_BI_BITFIELDS) return DIB_BITFIELDS_BYTES;
    // Counts at any depth: a 24-bit frame with biClrUsed 16 has its rows at 40 + 64 = 104. Without
    // the widening, 0x40000000 entries would wrap to 0 bytes.
    if (header->biClrUsed != 0) return 4 * static_cast<int64_t>(header->biClrUsed);
    if (header->biBitCount <= 8) return 4 * (static_cast<int64_t>(1) << header->biBitCount);
    return 0;
}

const uint8_t* DibPixels(const PackedDib* dib) {
    return reinterpret_cast<const uint8_t*>(dib) + DIB_HEADER_BYTES + DibColorTableBytes(dib);
}

uint8_t* DibPixels(PackedDib* dib) {
    return reinterpret_cast<uint8_t*>(dib) + DIB_HEADER_BYTES + DibColorTableBytes(dib);
}

namespace {

// The largest block we hand out: a size must fit a signed 32-bit count so
// that no later offset computation on it can wrap.
const int64_t kMaxBlockBytes = 0x7FFFFFFF;

bool FitBlock(int64_t bytes, uint32_t* out) {
    if (bytes < 0 || bytes > kMaxBlockBytes) return false;
    *out = static_cast<uint32_t>(bytes);
    return true;
}

// Stride x height for a picture of zero or more columns and rows.
bool ImageBytes64(int32_t width, int32_t height, int32_t bitCount, int64_t* out) {
    if (width < 0 || height < 0) return false;
    int64_t stride = DibStride(width, bitCount);
    // Dividing the limit avoids a product that could overflow even 64 bits; height 0 must skip the
    // division.
    if (height != 0 && stride > kMaxBlockBytes / height) return false;
    *out = stride * height;
    return true;
}

// Refuses a zero width or height, which ImageBytes64 accepts; DibResizedCopyBytes calls that one
// directly for its new size.
bool SourceImageBytes64(const PackedDib* dib, int64_t* out) {
    if (!DibHasPositiveSize(dib)) return false;
    return ImageBytes64(dib->biWidth, dib->biHeight, dib->biBitCount, out);
}

}  // namespace

bool DibImageBytes(const PackedDib* dib, uint32_t* bytes) {
    int64_t image;
    if (!SourceImageBytes64(dib, &image)) return false;
    return FitBlock(image, bytes);
}

bool DibFitsBlock(const PackedDib* frame) {
    int64_t extent = DIB_HEADER_BYTES + DibColorTableBytes(frame);
    uint32_t image = 0;
    // Rows that DibImageBytes refuses add nothing, so such a frame is judged by header and table
    // alone.
    if (DibImageBytes(frame, &image)) extent += image;
    return extent <= kMaxBlockBytes;
}

bool DibHeaderCopyBytes(const PackedDib* source, uint32_t* bytes) {
    int64_t image;
    if (!SourceImageBytes64(source, &image)) return false;
    // The table must be measured on the header that DibWriteHeaderCopy will write: with biClrUsed
    // 16, a 24-bit source needs no table there, but an 8-bit one needs all 256 entries, 1024
    // bytes.
    PackedDib newHeader = *source;
    newHeader.biClrUsed = 0;
    newHeader.biClrImportant = 0;
    return FitBlock(DIB_HEADER_BYTES + DibColorTableBytes(&newHeader) + image, bytes);
}

bool DibResizedCopyBytes(const PackedDib* source, int32_t newWidth, int32_t newHeight,
                         uint32_t* bytes) {
    int64_t image;
    if (!ImageBytes64(newWidth, newHeight, source->biBitCount, &image)) return false;
    return FitBlock(DIB_HEADER_BYTES + DibColorTableBytes(source) + image, bytes);
}

bool DibWholeCopyBytes(const PackedDib* source, uint32_t* bytes) {
    int64_t image;
    if (!SourceImageBytes64(source, &image)) return false;
    return FitBlock(DIB_HEADER_BYTES + DibColorTableBytes(source) + image, bytes);
}

void DibWriteHeaderCopy(PackedDib* buffer, const PackedDib* source) {
    memcpy(buffer, source, DIB_HEADER_BYTES);
    buffer->biClrUsed = 0;
    buffer->biClrImportant = 0;
    if (buffer->biCompression == DIB_BI_BITFIELDS) {
        memcpy(reinterpret_cast<uint8_t*>(buffer) + DIB_HEADER_BYTES,
               reinterpret_cast<const uint8_t*>(source) + DIB_HEADER_BYTES, DIB_BITFIELDS_BYTES);
    }
}

void DibWriteResizedHeader(PackedDib* buffer, const PackedDib* source, int32_t newWidth,
                           int32_t newHeight, bool copyTable) {
    // The buffer keeps the source's biClrUsed, compression and depth, so this length also places
    // its rows.
    size_t tableBytes = static_cast<size_t>(DibColorTableBytes(source));
    uint8_t* table = reinterpret_cast<uint8_t*>(buffer) + DIB_HEADER_BYTES;
    memcpy(buffer, source, DIB_HEADER_BYTES);
    if (copyTable) {
        memcpy(table, reinterpret_cast<const uint8_t*>(source) + DIB_HEADER_BYTES, tableBytes);
    } else {
        memset(table, 0, tableBytes);
    }
    buffer->biWidth = newWidth;
    buffer->biHeight = newHeight;
    buffer->biSizeImage =
        static_cast<uint32_t>(DibStride(newWidth, source->biBitCount) * newHeight);
}
