/*
 * Chooses the rawvideo layout that matches a DIB's pixels and repacks frames into it.
 * PacketFormatFor runs once per format and works out the sizes, and for pal8 the palette;
 * PacketFromRows then uses that result for each frame, so its output buffer must hold packetBytes.
 * Pixel values are never converted: rows are reordered and stripped of padding, and 1- and 4-bit
 * indexes are spread to a byte each.
 */
#include "raw_packet.h"

#include <stdio.h>
#include <string.h>

#include "byte_order.h"
#include "packed_dib.h"

namespace {

struct Masks {
    uint32_t red, green, blue;
};

bool MasksAre(const Masks& m, uint32_t red, uint32_t green, uint32_t blue) {
    return m.red == red && m.green == green && m.blue == blue;
}

std::string MasksText(const Masks& m) {
    char text[64];
    snprintf(text, sizeof text, "%08X/%08X/%08X", static_cast<unsigned>(m.red), static_cast<unsigned>(m.green),
             static_cast<unsigned>(m.blue));
    return text;
}

}  // namespace

// *packet is written only on success; a refusal leaves it as it was.
bool PacketFormatFor(const ServedFormat& format, PacketFormat* packet, std::string* problem) {
    PacketFormat p;
    p.width = format.width;
    p.height = format.height;
    p.bitCount = format.bitCount;
    p.stride = format.layout.stride;
    Masks masks = {0, 0, 0};
    if (format.compression == DIB_BI_BITFIELDS) {
        // The three masks follow the 40-byte BITMAPINFOHEADER, in the order red, green, blue.
        const uint8_t* m = format.format.data() + 40;
        masks = {ReadLe32(m), ReadLe32(m + 4), ReadLe32(m + 8)};
    }
    bool bitfields = format.compression == DIB_BI_BITFIELDS;
    switch (format.bitCount) {
    case 24:
        p.pixels = PACKET_BGR24, p.name = "bgr24", p.rowBytes = 3ull * static_cast<uint64_t>(format.width);
        break;
    case 32:
        if (bitfields && !MasksAre(masks, 0xFF0000, 0xFF00, 0xFF)) {
            *problem = "32-bit frames with the masks " + MasksText(masks) +
                       " cannot be encoded (only 00FF0000/0000FF00/000000FF)";
            return false;
        }
        p.pixels = PACKET_BGR0, p.name = "bgr0", p.rowBytes = 4ull * static_cast<uint64_t>(format.width);
        break;
    case 16:
        // Without BI_BITFIELDS a 16-bit DIB is 5-5-5 by definition, so the masks count only when
        // the format carries them.
        if (!bitfields || MasksAre(masks, 0x7C00, 0x3E0, 0x1F)) {
            p.pixels = PACKET_RGB555LE, p.name = "rgb555le";
        } else if (MasksAre(masks, 0xF800, 0x7E0, 0x1F)) {
            p.pixels = PACKET_RGB565LE, p.name = "rgb565le";
        } else {
            *problem = "16-bit frames with the masks " + MasksText(masks) + " cannot be encoded (only 5-5-5 and 5-6-5)";
            return false;
        }
        p.rowBytes = 2ull * static_cast<uint64_t>(format.width);
        break;
    default: {  // 1, 4 or 8 bits: a palette
        // One byte a pixel whatever the DIB's depth, so a row is as long as the picture is wide.
        p.pixels = PACKET_PAL8, p.name = "pal8", p.rowBytes = static_cast<uint64_t>(format.width);
        uint64_t entries = format.layout.tableBytes / 4;
        for (uint64_t i = 0; i < 256; ++i) {
            const uint8_t* e = format.format.data() + 40 + 4 * i;
            // A table entry is stored blue, green, red, reserved: bytes 10 20 30 00 become
            // FF302010. The reserved byte is dropped and alpha set to FF.
            p.palette[i] = i < entries ? 0xFF000000u | e[2] << 16 | e[1] << 8 | e[0] : 0xFF000000u;
        }
        break;
    }
    }
    // A 4-bit picture of 10x2 takes 20 bytes of indexes and 1024 of palette, 1044 in all.
    p.packetBytes = p.rowBytes * static_cast<uint64_t>(format.height);
    if (p.pixels == PACKET_PAL8) p.packetBytes += PACKET_PALETTE_BYTES;
    *packet = p;
    return true;
}

void PacketFromRows(const PacketFormat& p, const uint8_t* rows, uint8_t* out) {
    int64_t stride = static_cast<int64_t>(p.stride);
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = DibRowFromTop(rows, stride, p.height, y);
        uint8_t* to = out + p.rowBytes * static_cast<uint64_t>(y);
        if (p.pixels != PACKET_PAL8 || p.bitCount == 8) {
            // Copies rowBytes, not the stride, which drops the padding: 15 of 16 bytes for a
            // 24-bit row 5 pixels wide.
            memcpy(to, row, static_cast<size_t>(p.rowBytes));
            continue;
        }
        // The leftmost pixel is in a byte's most significant bits.
        int shift = p.bitCount == 4 ? 4 : 7;
        uint32_t mask = p.bitCount == 4 ? 0xF : 0x1;
        int perByte = 8 / static_cast<int>(p.bitCount);
        for (int32_t x = 0; x < p.width; ++x) {
            int within = x % perByte;
            // At 4 bits, x = 3 takes byte 1 shifted by 4 - 4 = 0, its low half; at 1 bit, x = 10
            // takes byte 1 shifted by 7 - 2 = 5.
            to[x] = static_cast<uint8_t>(row[x / perByte] >> (shift - within * static_cast<int>(p.bitCount)) & mask);
        }
    }
    // The palette goes after the last row, little-endian, so each entry lies in memory as blue,
    // green, red, alpha.
    if (p.pixels == PACKET_PAL8) {
        uint8_t* palette = out + p.rowBytes * static_cast<uint64_t>(p.height);
        for (int i = 0; i < 256; ++i) WriteLe32(palette + 4 * i, p.palette[i]);
    }
}
