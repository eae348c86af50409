// A frame of the new movie as a rawvideo packet for ffmpeg: rows from the
// top, unpadded, in the pixel format that holds the DIB's pixels as they
// are -- 24 bits as bgr24, 32 bits as bgr0, 16 bits as rgb555le or
// rgb565le by its masks, 1, 4 and 8 bits as pal8 with the DIB's colour
// table (a pal8 packet ends with its 256-entry palette, as ffmpeg's own
// pal8 packets in NUT do). Pure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "served_channel.h"

enum PacketPixels { PACKET_BGR24, PACKET_BGR0, PACKET_RGB555LE, PACKET_RGB565LE, PACKET_PAL8 };

enum : uint32_t { PACKET_PALETTE_BYTES = 1024 };

struct PacketFormat {
    PacketPixels pixels = PACKET_BGR24;
    const char* name = "bgr24";  // ffmpeg's name of the pixel format
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bitCount = 24;      // the DIB's
    uint64_t stride = 0;         // of a DIB row
    uint64_t rowBytes = 0;       // of a packet row
    uint64_t packetBytes = 0;    // rows, and the palette of pal8
    // pal8: 0xAARRGGBB, opaque; entries the DIB's table lacks are black.
    uint32_t palette[256] = {};
};

// The packet format for the new movie's format; false with one line for
// masks no packed format of ffmpeg's holds as they are.
bool PacketFormatFor(const ServedFormat& format, PacketFormat* packet, std::string* problem);

// One frame's DIB rows (bottom row first, padded) into a packet of
// packetBytes.
void PacketFromRows(const PacketFormat& packet, const uint8_t* rows, uint8_t* out);
