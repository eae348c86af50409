#include "extract_rect.h"

#include <string.h>

#include "extract_steps.h"
#include "scratch_row.h"
#include "memory_probe.h"

namespace {

// Bytes of one row that hold pixels; a partly used last byte counts whole.
size_t PixelBytesOf(const DibGeometry& picture) {
    return static_cast<size_t>((BitsPerPixel(picture.pixelCode) * static_cast<uint64_t>(picture.width) + 7) / 8);
}

uint64_t ExtentOf(const DibGeometry& picture) {
    return picture.bitsOffset + static_cast<uint64_t>(picture.stride) * static_cast<uint64_t>(picture.height);
}

// Format, fill mask and colour table or masks by bit count and
// compression; false for everything we do not take.
bool FormatOf(const PackedDib* h, uint16_t* pixelCode, uint32_t* fillMask, uint64_t* tableBytes) {
    uint32_t used = h->biClrUsed;
    bool rgb = h->biCompression == DIB_BI_RGB;
    bool bitfields = h->biCompression == DIB_BI_BITFIELDS;
    // Palette depths: up to 2^bits entries, 0 meaning all of them.
    auto palette = [&](uint16_t code, uint32_t mask, uint32_t entries) {
        if (!rgb || used > entries) return false;
        *pixelCode = code;
        *fillMask = mask;
        *tableBytes = 4ull * (used ? used : entries);
        return true;
    };
    // Direct-colour depths: an optional table, or three masks.
    auto direct = [&](uint16_t code, uint32_t mask, uint32_t maxUsed, bool masksAllowed) {
        if (bitfields && masksAllowed) {
            *tableBytes = 12;
        } else if (rgb && used <= maxUsed) {
            *tableBytes = 4ull * used;
        } else {
            return false;
        }
        *pixelCode = code;
        *fillMask = mask;
        return true;
    };
    switch (h->biBitCount) {
    case 1: return palette(PIXEL_1BIT, 0x1, 2);
    case 4: return palette(PIXEL_4BIT, 0xF, 16);
    case 8: return palette(PIXEL_8BIT, 0xFF, 256);
    case 16: return direct(PIXEL_16BIT, 0xFFFF, 0x10000, true);
    case 24: return direct(PIXEL_24BIT, 0xFFFFFF, 0x1000000, false);
    case 32: return direct(PIXEL_32BIT, 0xFFFFFFFF, 0x40000000, true);
    }
    return false;
}

// 48 bytes of fill pixels, a whole number of pixels of every byte format,
// so that a run starting at a pixel boundary is copied from it in blocks.
struct FillBlock {
    uint8_t bytes[48];
};

uint8_t PackedFillByte(uint16_t pixelCode, uint32_t fillMasked) {
    if (pixelCode == PIXEL_1BIT) return fillMasked ? 0xFF : 0x00;
    return static_cast<uint8_t>(fillMasked * 0x11);  // the index in both halves
}

FillBlock MakeFillBlock(uint16_t pixelCode, uint32_t fillMasked) {
    FillBlock block;
    if (IsPackedFormat(pixelCode)) {
        memset(block.bytes, PackedFillByte(pixelCode, fillMasked), sizeof block.bytes);
        return block;
    }
    // The fill's lowest byte first: blue, green, red for 24 bits.
    for (size_t i = 0; i < sizeof block.bytes; ++i)
        block.bytes[i] = static_cast<uint8_t>(fillMasked >> (8 * (i % pixelCode)));
    return block;
}

void FillSpan(uint8_t* p, size_t bytes, const FillBlock& block) {
    // Most rows of a rectangle inside the source have no fill at all.
    if (bytes == 0) return;
    for (; bytes >= sizeof block.bytes; bytes -= sizeof block.bytes, p += sizeof block.bytes)
        memcpy(p, block.bytes, sizeof block.bytes);
    memcpy(p, block.bytes, bytes);
}

void ClearPadding(uint8_t* row, size_t pixelBytes, size_t stride) {
    if (stride > pixelBytes) memset(row + pixelBytes, 0, stride - pixelBytes);
}

void FillWholeRows(uint8_t* rows, const DibGeometry& dest, const FillBlock& block, int64_t first,
                   int64_t end) {
    size_t pixelBytes = PixelBytesOf(dest);
    for (int64_t r = first; r < end; ++r) {
        uint8_t* row = rows + static_cast<size_t>(r) * dest.stride;
        FillSpan(row, pixelBytes, block);
        ClearPadding(row, pixelBytes, dest.stride);
    }
}

}  // namespace

int CheckDibHeader(const PackedDib* h, uint32_t fill, DibGeometry* geometry) {
    if (h->biSize != DIB_HEADER_BYTES || h->biPlanes != 1) return DIB_BAD_HEADER;
    uint16_t pixelCode;
    uint32_t fillMask;
    uint64_t tableBytes;
    if (!FormatOf(h, &pixelCode, &fillMask, &tableBytes)) return DIB_BAD_HEADER;
    // Top-down pictures (negative height) and empty ones have no place in
    // the row arithmetic: refused before any size is computed from them.
    if (h->biWidth <= 0 || h->biHeight <= 0) return DIB_BAD_HEADER;
    uint64_t bitsOffset = DIB_HEADER_BYTES + tableBytes;
    uint64_t stride = static_cast<uint64_t>(DibStride(h->biWidth, static_cast<int32_t>(BitsPerPixel(pixelCode))));
    if (bitsOffset > MAX_PICTURE_BYTES) return DIB_BAD_HEADER;
    if (stride > (MAX_PICTURE_BYTES - bitsOffset) / static_cast<uint64_t>(h->biHeight)) return DIB_BAD_HEADER;
    uint64_t imageBytes = stride * static_cast<uint64_t>(h->biHeight);
    if (h->biSizeImage != 0 && h->biSizeImage != imageBytes) return DIB_BAD_HEADER;
    if (geometry) {
        geometry->width = h->biWidth;
        geometry->height = h->biHeight;
        geometry->pixelCode = pixelCode;
        geometry->bitsOffset = static_cast<uint32_t>(bitsOffset);
        geometry->stride = static_cast<uint32_t>(stride);
        geometry->fillMasked = fill & fillMask;
    }
    return DIB_VALID;
}

int ValidateDib(const PackedDib* dib, uint32_t fill, DibGeometry* geometry) {
    if (!dib) return DIB_NULL;
    // The header is read before its extent is known: it is probed first.
    if (!MemoryAllows(dib, DIB_HEADER_BYTES, MEMORY_READ_WRITE)) return DIB_NOT_ACCESSIBLE;
    // Pictures need not be aligned: the header is read as bytes.
    PackedDib header;
    memcpy(&header, dib, DIB_HEADER_BYTES);
    DibGeometry checked;
    int result = CheckDibHeader(&header, fill, &checked);
    if (result != DIB_VALID) return result;
    if (!MemoryAllows(dib, ExtentOf(checked), MEMORY_READ_WRITE)) return DIB_NOT_ACCESSIBLE;
    if (geometry) *geometry = checked;
    return DIB_VALID;
}

void ClipRect(InclusiveRect rect, int32_t sourceWidth, int32_t sourceHeight, Placement* place) {
    *place = Placement();
    place->rectWidth = static_cast<int64_t>(rect.right) - rect.left + 1;
    place->rectHeight = static_cast<int64_t>(rect.bottom) - rect.top + 1;
    place->noOverlap = rect.left >= sourceWidth || rect.top >= sourceHeight || rect.right < 0 || rect.bottom < 0;
    if (place->noOverlap) return;
    place->clipLeft = rect.left > 0 ? rect.left : 0;
    place->clipTop = rect.top > 0 ? rect.top : 0;
    place->clipCols = rect.right < sourceWidth ? rect.right - place->clipLeft + 1 : sourceWidth - place->clipLeft;
    place->clipRows = rect.bottom < sourceHeight ? rect.bottom - place->clipTop + 1 : sourceHeight - place->clipTop;
    place->destX = rect.left < 0 ? -static_cast<int64_t>(rect.left) : 0;
    place->destY = rect.top < 0 ? -static_cast<int64_t>(rect.top) : 0;
}

void PlanRowCopy(const Placement& place, const DibGeometry& source, const DibGeometry& dest,
                 RowCopyPlan* plan) {
    *plan = RowCopyPlan();
    // The lowest stored copied row on each side: the last copied row from the top.
    int64_t srcRow = DibRowOffset(place.clipTop + place.clipRows - 1, source.height, source.stride);
    int64_t dstRow = DibRowOffset(static_cast<int32_t>(place.destY) + place.clipRows - 1, dest.height, dest.stride);
    uint16_t code = source.pixelCode;
    if (!IsPackedFormat(code)) {
        plan->srcOffset = static_cast<int32_t>(srcRow + static_cast<int64_t>(code) * place.clipLeft);
        plan->dstOffset = static_cast<int32_t>(dstRow + code * place.destX);
        plan->srcBytes = plan->dstBytes = static_cast<uint32_t>(code) * place.clipCols;
        return;
    }
    int64_t bits = BitsPerPixel(code);
    int64_t sp = bits * place.clipLeft, dp = bits * place.destX, span = bits * place.clipCols;
    int64_t sBit = sp % 8, dBit = dp % 8, dEnd = (dp + span) % 8;
    plan->srcOffset = static_cast<int32_t>(srcRow + sp / 8);
    plan->dstOffset = static_cast<int32_t>(dstRow + dp / 8);
    plan->srcBytes = static_cast<uint32_t>((sBit + span + 7) / 8);
    plan->dstBytes = static_cast<uint32_t>((dBit + span + 7) / 8);
    plan->leadBits = static_cast<uint16_t>(dBit);
    plan->trailBits = static_cast<uint16_t>(dEnd ? 8 - dEnd : 0);
    if (dBit > sBit) {
        plan->shift = static_cast<uint16_t>(dBit - sBit);
    } else if (dBit < sBit) {
        plan->shift = static_cast<uint16_t>(dBit - sBit + 8);
        plan->skip = 1;
    }
    int64_t rowBits = bits * dest.width;
    if ((dp + span + 7) / 8 == (rowBits + 7) / 8) plan->padBits = static_cast<uint16_t>((8 - rowBits % 8) % 8);
}

void FillPixels(uint8_t* rows, const DibGeometry& dest) {
    FillWholeRows(rows, dest, MakeFillBlock(dest.pixelCode, dest.fillMasked), 0, dest.height);
}

void FillOutsideCopy(uint8_t* rows, const DibGeometry& dest, const Placement& place) {
    FillBlock block = MakeFillBlock(dest.pixelCode, dest.fillMasked);
    int64_t firstCopied = DibStoredRow(static_cast<int32_t>(place.destY) + place.clipRows - 1, dest.height);
    int64_t endCopied = firstCopied + place.clipRows;
    FillWholeRows(rows, dest, block, 0, firstCopied);
    FillWholeRows(rows, dest, block, endCopied, dest.height);

    uint64_t bits = BitsPerPixel(dest.pixelCode);
    size_t spanStart = static_cast<size_t>(bits * place.destX / 8);
    size_t spanEnd = static_cast<size_t>((bits * (place.destX + place.clipCols) + 7) / 8);
    size_t pixelBytes = PixelBytesOf(dest);
    for (int64_t r = firstCopied; r < endCopied; ++r) {
        uint8_t* row = rows + static_cast<size_t>(r) * dest.stride;
        FillSpan(row, spanStart, block);
        FillSpan(row + spanEnd, pixelBytes - spanEnd, block);
        ClearPadding(row, pixelBytes, dest.stride);
    }
}

int ExtractRect(const PackedDib* source, PackedDib* destination, InclusiveRect rect, uint32_t fill) {
    return ExtractRectInto(source, destination, UINT32_MAX, rect, fill);
}

int ExtractRectInto(const PackedDib* source, PackedDib* destination, uint32_t destinationBytes,
                    InclusiveRect rect, uint32_t fill) {
    // An inverted rectangle is refused before anything is looked at.
    if (rect.left > rect.right || rect.top > rect.bottom) return EXTRACT_BAD_RECT;

    DibGeometry src;
    if (ValidateDib(source, fill, &src) != DIB_VALID) return EXTRACT_BAD_SOURCE;
    Placement place;
    ClipRect(rect, src.width, src.height, &place);

    // The destination's header is the source's with the rectangle's size.
    // It is checked here, before the destination is touched, so that a
    // rectangle too large to represent or to fit the caller's block, or an
    // unusable buffer, is refused without a write.
    if (place.rectWidth > INT32_MAX || place.rectHeight > INT32_MAX) return EXTRACT_BAD_DEST;
    PackedDib header;
    memcpy(&header, source, DIB_HEADER_BYTES);
    header.biWidth = static_cast<int32_t>(place.rectWidth);
    header.biHeight = static_cast<int32_t>(place.rectHeight);
    header.biSizeImage = 0;
    DibGeometry dst;
    if (CheckDibHeader(&header, fill, &dst) != DIB_VALID) return EXTRACT_BAD_DEST;
    header.biSizeImage = dst.stride * static_cast<uint32_t>(dst.height);
    if (ExtentOf(dst) > destinationBytes) return EXTRACT_BAD_DEST;
    if (!MemoryAllows(destination, ExtentOf(dst), MEMORY_READ_WRITE)) return EXTRACT_BAD_DEST;

    memcpy(destination, source, src.bitsOffset);
    memcpy(destination, &header, DIB_HEADER_BYTES);
    const uint8_t* srcRows = reinterpret_cast<const uint8_t*>(source) + src.bitsOffset;
    uint8_t* dstRows = reinterpret_cast<uint8_t*>(destination) + dst.bitsOffset;

    if (place.noOverlap) {
        FillPixels(dstRows, dst);
        return EXTRACT_OK;
    }
    RowCopyPlan plan;
    PlanRowCopy(place, src, dst, &plan);
    const uint8_t* srcAt = srcRows + plan.srcOffset;
    uint8_t* dstAt = dstRows + plan.dstOffset;

    if (!IsPackedFormat(src.pixelCode)) {
        FillOutsideCopy(dstRows, dst, place);
        for (int32_t r = 0; r < place.clipRows; ++r, srcAt += src.stride, dstAt += dst.stride)
            memcpy(dstAt, srcAt, plan.srcBytes);
        return EXTRACT_OK;
    }

    // One scratch row for the whole call: the shifted row needs a byte more
    // than it reads.
    size_t scratchBytes = static_cast<size_t>(plan.srcBytes) + 1;
    uint8_t* scratch = AllocScratchRow(scratchBytes);
    if (!scratch) {
        FillPixels(dstRows, dst);
        return EXTRACT_NO_MEMORY;
    }
    FillOutsideCopy(dstRows, dst, place);
    uint8_t fillByte = PackedFillByte(dst.pixelCode, dst.fillMasked);
    for (int32_t r = 0; r < place.clipRows; ++r, srcAt += src.stride, dstAt += dst.stride)
        CopyPackedRow(srcAt, dstAt, scratch, fillByte, plan);
    FreeScratchRow(scratch, scratchBytes);
    return EXTRACT_OK;
}
