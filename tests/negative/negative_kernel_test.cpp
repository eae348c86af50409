// The negative's row kernel natively, under the sanitizers: exact
// complements, the row filler neither read nor written, every length of the
// vector blocks' tail.
#include <gtest/gtest.h>

#include <vector>

#include "guarded_memory.h"
#include "negative_kernel.h"

namespace {

TEST(InvertRows, ComplementsThePixelBytesAndLeavesTheFiller) {
    for (size_t width : {1u, 2u, 5u, 21u, 22u, 64u, 85u, 640u}) {
        size_t rowBytes = 3 * width;
        size_t stride = (rowBytes + 3) / 4 * 4;
        size_t rows = 3;
        std::vector<uint8_t> src(stride * rows), dst(stride * rows, 0xCD);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
        InvertRows(src.data(), dst.data(), stride, rowBytes, rows);
        for (size_t r = 0; r < rows; ++r) {
            for (size_t i = 0; i < stride; ++i) {
                uint8_t expected = i < rowBytes ? static_cast<uint8_t>(255 - src[r * stride + i]) : 0xCD;
                ASSERT_EQ(dst[r * stride + i], expected) << "width " << width << " row " << r << " byte " << i;
            }
        }
    }
}

TEST(InvertRows, ReadsNothingBeyondTheLastPixelOfTheLastRow) {
    // The last row's filler lies beyond the guard: a kernel that touches it faults.
    size_t rowBytes = 99, stride = 100, rows = 4;  // 33 pixels a row
    size_t bytes = stride * (rows - 1) + rowBytes;
    std::vector<uint8_t> pattern(bytes, 0x5A);
    GuardedBlock src = MakeGuarded(pattern.data(), bytes);
    GuardedBlock dst = MakeGuarded(pattern.data(), bytes);
    InvertRows(src.data, dst.data, stride, rowBytes, rows);
    EXPECT_EQ(dst.data[bytes - 1], 0xA5);
    FreeGuarded(&src);
    FreeGuarded(&dst);
}

}  // namespace
