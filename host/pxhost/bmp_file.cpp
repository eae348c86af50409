/*
 * Converts between the bytes of a .bmp file and a packed DIB without touching the disk or keeping
 * any state between calls. ReadBmpInfo checks the headers and works out where masks, colour table
 * and rows lie; both DibFromBmpFile functions rely on those offsets and copy without further
 * bounds checks on the source. DibLayoutOf does the size arithmetic for both directions. Going
 * back, BmpFileHeaderOf needs only the DIB's header, so a caller can write the 14 bytes in front
 * of a DIB it copies itself.
 */
#include "bmp_file.h"

#include <string.h>

#include "byte_order.h"
#include "packed_dib.h"

namespace {

const uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

bool KnownDepth(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

const char* CompressionName(uint32_t c) {
    switch (c) {
    case kBiRle8: return "RLE8";
    case kBiRle4: return "RLE4";
    case 4: return "JPEG";
    case 5: return "PNG";
    case 6: return "alpha bit fields";
    default: return "unknown";
    }
}

}  // namespace

// Reads 40 bytes at `h`. A bad size or depth returns before `layout` is touched, while a block
// that is merely too large returns false with `layout` filled in. A 3 x 2 picture of 24 bits
// without a colour table has rows of 12 bytes (9 padded to a multiple of 4), 24 pixel bytes and 64
// in all.
bool DibLayoutOf(const uint8_t* h, DibLayout* layout) {
    int32_t width = static_cast<int32_t>(ReadLe32(h + 4));
    int32_t height = static_cast<int32_t>(ReadLe32(h + 8));
    uint32_t bits = ReadLe16(h + 14);
    if (width <= 0 || height <= 0 || !KnownDepth(bits)) return false;
    PackedDib header;
    memcpy(&header, h, sizeof header);  // the bytes may lie anywhere
    layout->tableBytes = static_cast<uint64_t>(DibColorTableBytes(&header));
    layout->stride = static_cast<uint64_t>(DibStride(width, static_cast<int32_t>(bits)));
    layout->pixelBytes = layout->stride * static_cast<uint64_t>(height);
    layout->totalBytes = 40 + layout->tableBytes + layout->pixelBytes;
    return layout->totalBytes <= MAX_FRAME_BYTES;
}

bool ReadBmpInfo(const uint8_t* file, size_t startBytes, uint64_t fileBytes, BmpInfo* out, std::string* problem) {
    // The length test comes first, so the two signature bytes are read only when they exist; an
    // empty file ends here too.
    if (startBytes < 14 + 40 || file[0] != 'B' || file[1] != 'M') {
        *problem = startBytes >= 2 && file[0] == 'B' && file[1] == 'M' ? "truncated: the file ends inside its header"
                                                                        : "not a BMP file";
        return false;
    }
    uint32_t pixelOffset = ReadLe32(file + 10);
    const uint8_t* info = file + 14;
    uint32_t infoBytes = ReadLe32(info);
    if (infoBytes != 40 && infoBytes != 52 && infoBytes != 56 && infoBytes != 108 && infoBytes != 124) {
        *problem = "a BMP info header of " + std::to_string(infoBytes) + " bytes is not supported";
        return false;
    }
    // A larger header must lie whole in the start bytes, not just its first 40 bytes.
    if (14ull + infoBytes > startBytes) {
        *problem = "truncated: the file ends inside its header";
        return false;
    }
    int32_t width = static_cast<int32_t>(ReadLe32(info + 4));
    int32_t height = static_cast<int32_t>(ReadLe32(info + 8));
    uint32_t bits = ReadLe16(info + 14);
    uint32_t compression = ReadLe32(info + 16);
    if (!KnownDepth(bits)) {
        *problem = std::to_string(bits) + " bits per pixel is not a depth of this interface";
        return false;
    }
    if (compression != kBiRgb && !(compression == kBiBitfields && (bits == 16 || bits == 32))) {
        *problem = std::string("compressed (") + CompressionName(compression) + ") BMP files are not supported";
        return false;
    }
    // INT32_MIN is refused because it has no positive counterpart, and the height is negated
    // below.
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        *problem = "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels has no rows";
        return false;
    }
    out->topDown = height < 0;
    int32_t rows = out->topDown ? -height : height;

    // The 40-byte header of the packed DIB, always bottom-up.
    memcpy(out->header, info, 40);
    WriteLe32(out->header, 40);
    // The height must be positive before DibLayoutOf sees it, since that refuses negative ones. It
    // also makes the headers of top-down and bottom-up files of one size compare equal.
    WriteLe32(out->header + 8, static_cast<uint32_t>(rows));
    if (!DibLayoutOf(out->header, &out->layout)) {
        *problem = "a frame of " + std::to_string(width) + " x " + std::to_string(rows) + " pixels is too large";
        return false;
    }
    WriteLe32(out->header + 20, static_cast<uint32_t>(out->layout.pixelBytes));

    // Masks sit inside the larger headers, or right after a 40-byte one;
    // a colour table follows the header (and such masks).
    uint64_t after = 14ull + infoBytes;
    // Zero can mean "no masks" because real masks never start before byte 54.
    out->masksAt = 0;
    if (compression == kBiBitfields) {
        // Both cases give 54. What differs is what follows: after a 40-byte header the masks push
        // the colour table on to 66, while a larger header already counts them in its own length.
        out->masksAt = infoBytes >= 52 ? 14 + 40 : after;
        if (infoBytes < 52) after += 12;
    }
    out->tableAt = after;
    // With bit fields the layout's table bytes stand for the masks, which are already accounted
    // for, so they are not added again.
    uint64_t paletteBytes = compression == kBiBitfields ? 0 : out->layout.tableBytes;
    if (after + paletteBytes > fileBytes || (out->masksAt && out->masksAt + 12 > startBytes)) {
        *problem = "truncated: the file ends inside its colour table";
        return false;
    }
    // A gap before the pixels is accepted, an overlap is not: with 256 colours after a 40-byte
    // header, the pixels start at 54 + 1024 = 1078 or later.
    if (pixelOffset < after + paletteBytes) {
        *problem = "its pixels start inside its header or colour table";
        return false;
    }
    out->pixelsAt = pixelOffset;
    if (out->pixelsAt + out->layout.pixelBytes > fileBytes) {
        *problem = "truncated: the file has " + std::to_string(fileBytes) + " bytes, its pixels need " +
                   std::to_string(out->pixelsAt + out->layout.pixelBytes);
        return false;
    }
    return true;
}

bool DibFromBmpFileInto(const uint8_t* file, size_t fileBytes, uint8_t* out, size_t outBytes, std::string* problem) {
    BmpInfo info;
    if (!ReadBmpInfo(file, fileBytes, fileBytes, &info, problem)) return false;
    const DibLayout& layout = info.layout;
    if (layout.totalBytes > outBytes) {
        *problem = "its frame does not have the layout of the movie's first frame";
        return false;
    }
    memcpy(out, info.header, 40);
    if (info.masksAt) memcpy(out + 40, file + info.masksAt, 12);
    else memcpy(out + 40, file + info.tableAt, static_cast<size_t>(layout.tableBytes));
    uint8_t* pixels = out + 40 + layout.tableBytes;
    const uint8_t* source = file + info.pixelsAt;
    int64_t stride = static_cast<int64_t>(layout.stride);
    // The division is exact, as pixelBytes was made as stride times height, and the stride is not
    // zero for a width of at least 1.
    int32_t height = static_cast<int32_t>(layout.pixelBytes / layout.stride);
    if (!info.topDown) {
        memcpy(pixels, source, static_cast<size_t>(layout.pixelBytes));
    } else {
        // Row r of the file is row r from the top, so in a picture of three rows the file's first
        // row lands two strides into the block.
        for (int32_t r = 0; r < height; ++r)
            memcpy(DibRowFromTop(pixels, stride, height, r), source + stride * r, static_cast<size_t>(stride));
    }
    return true;
}

bool DibFromBmpFile(const uint8_t* file, size_t fileBytes, std::vector<uint8_t>* dib, std::string* problem) {
    // The headers are parsed here for the size alone, then again by DibFromBmpFileInto. A file
    // refused at this first parse leaves `dib` as it was.
    BmpInfo info;
    if (!ReadBmpInfo(file, fileBytes, fileBytes, &info, problem)) return false;
    dib->resize(static_cast<size_t>(info.layout.totalBytes));
    return DibFromBmpFileInto(file, fileBytes, dib->data(), dib->size(), problem);
}

// Reads the DIB's 40-byte header, so that much must be there. The pixel offset includes the table
// or masks, 1078 for 256 colours, and falls back to 54 when DibLayoutOf refuses the header.
void BmpFileHeaderOf(const uint8_t* dib, size_t dibBytes, uint8_t* f) {
    DibLayout layout;
    uint64_t pixelsAt = DibLayoutOf(dib, &layout) ? 40 + layout.tableBytes : 40;
    f[0] = 'B';
    f[1] = 'M';
    WriteLe32(f + 2, static_cast<uint32_t>(14 + dibBytes));
    WriteLe32(f + 6, 0);
    WriteLe32(f + 10, static_cast<uint32_t>(14 + pixelsAt));
}

// `dib` must not point into `file`, whose storage may move in the resize.
void BmpFileFromDib(const uint8_t* dib, size_t dibBytes, std::vector<uint8_t>* file) {
    file->resize(14 + dibBytes);
    BmpFileHeaderOf(dib, dibBytes, file->data());
    memcpy(file->data() + 14, dib, dibBytes);
}
