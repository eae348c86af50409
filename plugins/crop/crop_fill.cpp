#include "crop_fill.h"

#include <string.h>

#include "memory_probe.h"

namespace {

// Larger than every distance but the largest: an entry must come closer.
const int32_t kFarthest = 3 * 255 * 255;

uint32_t NearestEntry(const uint8_t* table, uint32_t entries, int32_t red, int32_t green, int32_t blue) {
    uint32_t nearest = 0;
    int32_t best = kFarthest;
    for (uint32_t k = 0; k < entries; ++k) {
        const uint8_t* entry = table + 4 * k;  // blue, green, red, reserved
        int32_t db = entry[0] - blue, dg = entry[1] - green, dr = entry[2] - red;
        int32_t distance = dg * dg + db * db + dr * dr;
        if (distance < best) {
            best = distance;
            nearest = k;
        }
    }
    return nearest;
}

}  // namespace

uint32_t CropFillValue(const PackedDib* frame, uint32_t background) {
    PackedDib header;
    memcpy(&header, frame, DIB_HEADER_BYTES);
    uint32_t red = background & 0xFF, green = (background >> 8) & 0xFF, blue = (background >> 16) & 0xFF;
    if (header.biBitCount <= 8) {
        uint32_t most = 1u << header.biBitCount;
        uint32_t entries = header.biClrUsed != 0 && header.biClrUsed < most ? header.biClrUsed : most;
        int64_t carried = DibColorTableBytes(&header) / 4;
        if (entries > carried) entries = static_cast<uint32_t>(carried);
        // A table the host's block does not hold is not read: the
        // extraction refuses that frame in the same pass.
        if (!MemoryAllows(frame, DIB_HEADER_BYTES + 4ull * entries, MEMORY_READ)) return 0;
        const uint8_t* table = reinterpret_cast<const uint8_t*>(frame) + DIB_HEADER_BYTES;
        return NearestEntry(table, entries, static_cast<int32_t>(red), static_cast<int32_t>(green),
                            static_cast<int32_t>(blue));
    }
    if (header.biBitCount == 16) return (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
    return blue | green << 8 | red << 16 | 0xFFu << 24;
}
