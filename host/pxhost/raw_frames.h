// Raw bgr24 frames as ffmpeg's rawvideo muxer reads and writes them
// ('-f rawvideo -pix_fmt bgr24'): rows from the top of the picture, three
// bytes blue, green, red per pixel, no padding. A packed DIB stores the
// same pixels bottom row first with rows padded to 4 bytes. Pure.
#pragma once

#include <stdint.h>

// Bytes of one raw frame, in 64 bits.
inline uint64_t RawFrameBytes(int32_t width, int32_t height) {
    return 3ull * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

// Raw rows into the pixel rows of a 24-bit DIB of the same size; the
// filler bytes of each stored row are set to 0.
void DibRowsFromRaw(const uint8_t* raw, int32_t width, int32_t height, uint8_t* dibPixels);

// The pixel rows of a 24-bit DIB into raw rows.
void RawFromDibRows(const uint8_t* dibPixels, int32_t width, int32_t height, uint8_t* raw);
