/*
 * Works out pixel by pixel what a rectangle cut from a DIB frame should hold and compares a
 * finished cut with it. CutDifferences settles the size first, then the header and table, then the
 * pixels, since the later steps index into the cut. FillMaskOf narrows the fill for pixels outside
 * the frame, and EveryCutFormat supplies the frame formats to try.
 */
#include "cut_reference.h"

#include <string.h>

#include "test_frames.h"

uint32_t FillMaskOf(int32_t bitCount) {
    // Shifting a 32-bit value by 32 is undefined, so that depth is answered apart. A depth of 4
    // gives 15.
    return bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1;
}

std::string CutDifferences(const std::vector<uint8_t>& made, const std::vector<uint8_t>& frame, CutRect rect,
                           uint32_t fill) {
    // Both edges are inclusive, hence the 1: left -2 and right 3 make 6 columns. 64 bits keep the
    // subtraction from overflowing.
    int64_t width = static_cast<int64_t>(rect.right) - rect.left + 1;
    int64_t height = static_cast<int64_t>(rect.bottom) - rect.top + 1;
    int32_t bits = DibBitsOf(frame.data());
    int64_t table = TestTableBytes(frame.data());
    int64_t expectedBytes = 40 + table + TestStride(static_cast<int32_t>(width), bits) * height;
    if (static_cast<int64_t>(made.size()) != expectedBytes)
        return "size " + std::to_string(made.size()) + ", expected " + std::to_string(expectedBytes) + "\n";

    std::string problems;
    // The expected header is the frame's own with just width, height and image size replaced, at
    // offsets 4, 8 and 20.
    std::vector<uint8_t> header(frame.begin(), frame.begin() + 40 + table);
    int32_t w32 = static_cast<int32_t>(width), h32 = static_cast<int32_t>(height);
    uint32_t image = static_cast<uint32_t>(TestStride(w32, bits) * height);
    memcpy(header.data() + 4, &w32, 4);
    memcpy(header.data() + 8, &h32, 4);
    memcpy(header.data() + 20, &image, 4);
    for (size_t i = 0; i < header.size(); ++i)
        if (made[i] != header[i]) {
            problems += "header byte " + std::to_string(i) + " is " + std::to_string(made[i]) + ", expected " +
                        std::to_string(header[i]) + "\n";
            // One wrong header byte is enough; the pixels are still compared.
            break;
        }

    int32_t frameWidth = DibWidthOf(frame.data()), frameHeight = DibHeightOf(frame.data());
    uint32_t mask = FillMaskOf(bits);
    int shown = 0;
    // Both loops stop after five differing pixels to keep the report short.
    for (int32_t y = 0; y < h32 && shown < 5; ++y) {
        for (int32_t x = 0; x < w32 && shown < 5; ++x) {
            int64_t sx = static_cast<int64_t>(rect.left) + x, sy = static_cast<int64_t>(rect.top) + y;
            bool inside = sx >= 0 && sy >= 0 && sx < frameWidth && sy < frameHeight;
            uint32_t expected = inside ? GetPixel(frame.data(), static_cast<int32_t>(sx), static_cast<int32_t>(sy))
                                       : fill & mask;
            uint32_t actual = GetPixel(made.data(), x, y);
            if (actual != expected) {
                problems += "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            std::to_string(actual) + ", expected " + std::to_string(expected) +
                            (inside ? " from the frame\n" : " (fill)\n");
                ++shown;
            }
        }
    }
    return problems;
}

std::vector<NamedSpec> EveryCutFormat(int32_t width, int32_t height) {
    const uint32_t masks = 3;  // BI_BITFIELDS
    struct Row { const char* name; uint16_t bits; uint32_t compression, clrUsed; } rows[] = {
        {"1-bit", 1, 0, 0},       {"1-bit, 2 colours listed", 1, 0, 2}, {"4-bit", 4, 0, 0},
        {"4-bit, 5 colours listed", 4, 0, 5}, {"8-bit", 8, 0, 0}, {"8-bit, 16 colours listed", 8, 0, 16},
        {"16-bit", 16, 0, 0},     {"16-bit with masks", 16, masks, 0}, {"24-bit", 24, 0, 0},
        {"24-bit with a table of 3", 24, 0, 3}, {"32-bit", 32, 0, 0}, {"32-bit with masks", 32, masks, 0},
    };
    std::vector<NamedSpec> formats;
    for (const Row& r : rows) {
        DibSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitCount = r.bits;
        spec.compression = r.compression;
        spec.clrUsed = r.clrUsed;
        // The seed follows depth and listed colours: 8 bits with 16 colours gives 24 + 16 + 1 =
        // 41. Plain and masked 16-bit frames share 49.
        spec.seed = r.bits * 3u + r.clrUsed + 1;
        formats.push_back({r.name, spec});
    }
    return formats;
}
