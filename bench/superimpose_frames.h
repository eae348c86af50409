// The pictures of the superimpose benchmarks: 24-bit frames as the host
// hands them (a 40-byte header, then bottom-up rows), filled with
// pseudo-random colours, with a share of the pixels scattered at random in
// the key colour where asked, or a patch of it. Shared by the native and the
// Windows benchmark.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "overlay.h"

const KeyColour BENCH_KEY = {0x10, 0xF0, 0x20, 0};

inline size_t BenchStride(int32_t width) { return (3 * static_cast<size_t>(width) + 3) / 4 * 4; }

inline std::vector<uint8_t> BenchFrame(int32_t width, int32_t height, uint32_t seed, int keyPercent) {
    size_t stride = BenchStride(width);
    std::vector<uint8_t> frame(40 + stride * height, 0);
    PackedDib header = {};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biSizeImage = static_cast<uint32_t>(stride * height);
    memcpy(frame.data(), &header, 40);
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = frame.data() + 40 + y * stride;
        for (int32_t x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            bool key = keyPercent > 0 && state % 100 < static_cast<uint32_t>(keyPercent);
            // Other pixels never take the key colour: its green is 0xF0.
            row[3 * x + 0] = key ? BENCH_KEY.blue : static_cast<uint8_t>(state >> 8);
            row[3 * x + 1] = key ? BENCH_KEY.green : static_cast<uint8_t>((state >> 16) & 0x7F);
            row[3 * x + 2] = key ? BENCH_KEY.red : static_cast<uint8_t>(state >> 24);
        }
    }
    return frame;
}

// A rectangle of the key colour: 192 x 108 is 1% of a 1080p frame.
inline void AddKeyPatch(std::vector<uint8_t>* frame, int32_t left, int32_t top, int32_t width, int32_t height) {
    int32_t frameWidth, frameHeight;
    memcpy(&frameWidth, frame->data() + 4, 4);
    memcpy(&frameHeight, frame->data() + 8, 4);
    size_t stride = BenchStride(frameWidth);
    for (int32_t y = top; y < top + height; ++y) {
        uint8_t* row = frame->data() + 40 + (frameHeight - 1 - y) * stride;
        for (int32_t x = left; x < left + width; ++x) {
            row[3 * x + 0] = BENCH_KEY.blue;
            row[3 * x + 1] = BENCH_KEY.green;
            row[3 * x + 2] = BENCH_KEY.red;
        }
    }
}

inline SuperimposeArgs BenchArgs(std::vector<uint8_t>* base, const std::vector<uint8_t>& overlay, int32_t x,
                                 int32_t y, uint16_t useKey) {
    SuperimposeArgs args = {};
    args.base = reinterpret_cast<PackedDib*>(base->data());
    args.overlay = reinterpret_cast<const PackedDib*>(overlay.data());
    args.x = x;
    args.y = y;
    args.useKey1 = useKey;
    args.key1 = BENCH_KEY;
    return args;
}
