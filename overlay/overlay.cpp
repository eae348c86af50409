/*
 * Lays one 24-bit packed DIB over another at a signed position, changing the base picture in
 * place. Superimpose first probes both headers, then validates each picture, then clips, and only
 * then forms pixel pointers, each step relying on those before it. ClipOverlay leaves its results
 * in the OverlayGeometry, from which the row copiers get their sizes, strides and starting points.
 */
#include "overlay.h"

#include <string.h>

#include "memory_probe.h"

namespace {

const uint64_t PIXELS_AT_24_BIT = 40;
// The 8-bit layout is taken to have a full table of 256 four-byte entries, so its pixels start at
// 1064; the header's own colour count is not consulted.
const uint64_t PIXELS_AT_8_BIT = 40 + 256 * 4;

}  // namespace

bool ValidateOverlayDib(const PackedDib* dib, int32_t* width, int32_t* height,
                        uint16_t* bytesPerPixel) {
    // A copy, so that a header at any alignment reads alike.
    PackedDib header;
    // Reads the header unprobed, so the caller must already have checked that it is readable, as
    // Superimpose does.
    memcpy(&header, dib, sizeof header);
    if (header.biSize != 40 || header.biPlanes != 1) return false;
    uint64_t pixelsAt;
    uint16_t pixelBytes;
    if (header.biBitCount == 24) {
        pixelBytes = 3;
        pixelsAt = PIXELS_AT_24_BIT;
    } else if (header.biBitCount == 8) {
        pixelBytes = 1;
        pixelsAt = PIXELS_AT_8_BIT;
    } else {
        return false;
    }
    if (header.biCompression != DIB_BI_RGB) return false;
    // Top-down pictures are not computed with.
    if (header.biWidth < 0 || header.biHeight < 0) return false;
    // In 64 bits: a size that does not fit in biSizeImage cannot equal it,
    // and the extent below is then refused by the probe, never wrapped.
    uint64_t imageBytes = static_cast<uint64_t>(header.biHeight) *
                          static_cast<uint64_t>(DibStride(header.biWidth, 8 * pixelBytes));
    // A stated size must match exactly; 0 is accepted as left unstated.
    if (header.biSizeImage != 0 && header.biSizeImage != imageBytes) return false;
    // Probes header, table and rows as one extent, for writing as well, even for the overlay. The
    // outputs are set only after this last check, so a refusal leaves them as they were.
    if (!MemoryAllows(dib, pixelsAt + imageBytes, MEMORY_READ_WRITE)) return false;
    *width = header.biWidth;
    *height = header.biHeight;
    *bytesPerPixel = pixelBytes;
    return true;
}

bool ClipOverlay(OverlayGeometry* g) {
    // 64 bits: x + overlay width may pass the 32-bit range.
    int64_t x0 = g->x > 0 ? g->x : 0;
    int64_t y0 = g->y > 0 ? g->y : 0;
    int64_t xEnd = static_cast<int64_t>(g->x) + g->overlayWidth;
    int64_t yEnd = static_cast<int64_t>(g->y) + g->overlayHeight;
    if (xEnd > g->baseWidth) xEnd = g->baseWidth;
    if (yEnd > g->baseHeight) yEnd = g->baseHeight;
    // Also catches pictures of zero width or height and ones that merely touch at an edge.
    if (x0 >= xEnd || y0 >= yEnd) return false;

    // Every value below lies inside one of the two pictures.
    int64_t w = xEnd - x0, h = yEnd - y0;
    g->baseStartColumn = static_cast<int32_t>(x0);
    g->baseStartRow = static_cast<int32_t>(y0);
    // Nonzero only when the overlay begins left of the base: x = -30 with a 100-pixel overlay on a
    // 320-pixel base gives base column 0, overlay column 30 and an overlap of 70.
    g->overlayStartColumn = static_cast<int32_t>(x0 - g->x);
    g->overlayStartRow = static_cast<int32_t>(y0 - g->y);
    g->overlapWidth = static_cast<int32_t>(w);
    g->overlapHeight = static_cast<int32_t>(h);
    g->baseStride = DibStride(g->baseWidth, 8 * g->bytesPerPixel);
    g->overlayStride = DibStride(g->overlayWidth, 8 * g->bytesPerPixel);
    // The copy starts at the overlap's bottom row, its last from the top.
    int32_t lastRow = static_cast<int32_t>(h - 1);
    // Uses the 24-bit pixel offset whatever bytesPerPixel holds, so only 24-bit pictures may reach
    // this point.
    g->baseOffset = static_cast<int64_t>(PIXELS_AT_24_BIT) +
                    DibRowOffset(g->baseStartRow + lastRow, g->baseHeight, g->baseStride) +
                    g->bytesPerPixel * x0;
    g->overlayOffset = static_cast<int64_t>(PIXELS_AT_24_BIT) +
                       DibRowOffset(g->overlayStartRow + lastRow, g->overlayHeight, g->overlayStride) +
                       static_cast<int64_t>(g->bytesPerPixel) * g->overlayStartColumn;
    return true;
}

int Superimpose(SuperimposeArgs args) {
    if (!args.base || !args.overlay) return SUPERIMPOSE_BAD_ARGUMENTS;
    if (!MemoryAllows(args.base, DIB_HEADER_BYTES, MEMORY_READ)) return SUPERIMPOSE_BAD_ARGUMENTS;
    if (!MemoryAllows(args.overlay, DIB_HEADER_BYTES, MEMORY_READ)) return SUPERIMPOSE_BAD_ARGUMENTS;
    if (args.useKey1 > 1 || args.useKey2 > 1) return SUPERIMPOSE_BAD_ARGUMENTS;
    if (args.key1.reserved != 0 || args.key2.reserved != 0) return SUPERIMPOSE_BAD_ARGUMENTS;

    OverlayGeometry g = {};
    uint16_t baseBytes, overlayBytes;
    if (!ValidateOverlayDib(args.base, &g.baseWidth, &g.baseHeight, &baseBytes))
        return SUPERIMPOSE_BAD_BASE;
    // An 8-bit picture passes validation and is told apart here. This comes before the overlay is
    // looked at, so the base's fault is the one reported when both have one.
    if (baseBytes != 3) return SUPERIMPOSE_NOT_24_BIT;
    if (!ValidateOverlayDib(args.overlay, &g.overlayWidth, &g.overlayHeight, &overlayBytes))
        return SUPERIMPOSE_BAD_OVERLAY;
    if (overlayBytes != 3) return SUPERIMPOSE_NOT_24_BIT;
    g.x = args.x;
    g.y = args.y;
    g.bytesPerPixel = 3;
    // Up to here no pixel has been written, so each refusal leaves the base unchanged.
    if (!ClipOverlay(&g)) return SUPERIMPOSE_NO_OVERLAP;

    uint8_t* base = reinterpret_cast<uint8_t*>(args.base) + g.baseOffset;
    const uint8_t* overlay = reinterpret_cast<const uint8_t*>(args.overlay) + g.overlayOffset;
    // The keyed copy is needed as soon as either key is in use; the plain one takes no keys at
    // all.
    if (args.useKey1 == 0 && args.useKey2 == 0) {
        CopyRowsPlain(base, overlay, g.overlapWidth, g.overlapHeight, g.baseStride, g.overlayStride);
    } else {
        CopyRowsKeyed(base, overlay, g.overlapWidth, g.overlapHeight, g.baseStride, g.overlayStride,
                      args.useKey1, args.useKey2, args.key1, args.key2);
    }
    return SUPERIMPOSE_DONE;
}
