// The dissolve blend natively, under the sanitizers: every pair of bytes
// against the plain 64-bit formula, on every path this processor runs, and
// no byte read or written beyond the ends.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dissolve_kernel.h"
#include "guarded_memory.h"

namespace {

// The blend of frame i of N as the effect defines it.
uint8_t ExpectedBlend(uint8_t a, uint8_t b, int64_t frames, int64_t i) {
    return static_cast<uint8_t>((a * (frames - i) + b * (i + 1)) / (frames + 1));
}

std::vector<BlendPath> PathsHere() {
    std::vector<BlendPath> paths = {BLEND_PLAIN, BLEND_SSE2};
    if (FastestBlendPath() == BLEND_AVX2) paths.push_back(BLEND_AVX2);
    return paths;
}

const char* PathName(BlendPath path) {
    switch (path) {
    case BLEND_PLAIN: return "plain";
    case BLEND_SSE2: return "SSE2";
    case BLEND_AVX2: return "AVX2";
    }
    return "?";
}

struct FrameOfDissolve {
    int64_t frames;  // N
    int64_t i;       // 0 to N - 1
};

// Every (a, b) pair once: a in the high byte of the position, b in the low.
void ExpectExactForAllPairs(const FrameOfDissolve& c) {
    std::vector<uint8_t> a(65536), b(65536), out(65536);
    for (size_t k = 0; k < 65536; ++k) {
        a[k] = static_cast<uint8_t>(k >> 8);
        b[k] = static_cast<uint8_t>(k);
    }
    int32_t weightA = static_cast<int32_t>(c.frames - c.i), weightB = static_cast<int32_t>(c.i + 1);
    for (BlendPath path : PathsHere()) {
        std::fill(out.begin(), out.end(), 0xCD);
        BlendBytesUsing(path, a.data(), b.data(), out.data(), out.size(), weightA, weightB);
        int wrong = 0;
        for (size_t k = 0; k < 65536 && wrong < 5; ++k) {
            uint8_t expected = ExpectedBlend(a[k], b[k], c.frames, c.i);
            if (out[k] != expected) {
                ++wrong;
                ADD_FAILURE() << PathName(path) << " N " << c.frames << " i " << c.i << ": a " << int(a[k])
                              << " b " << int(b[k]) << " gives " << int(out[k]) << ", expected " << int(expected);
            }
        }
    }
}

TEST(BlendBytes, IsExactForEveryPairOfBytes) {
    const int64_t MOST = 9999999;
    const FrameOfDissolve cases[] = {
        {1, 0},                                  // (a + b) / 2
        {2, 0}, {2, 1},
        {3, 0}, {3, 1}, {3, 2},
        {7, 3}, {254, 100}, {255, 0}, {256, 128}, {257, 256},
        {65535, 1}, {65536, 32767}, {65537, 65536},
        {8421503, 4210751}, {8421504, 0}, {8421504, 8421503},  // the weighted sum leaves 32 bits
        {MOST, 0}, {MOST, 1}, {MOST, 4999999}, {MOST, 5000000}, {MOST, MOST - 2}, {MOST, MOST - 1},
    };
    for (const FrameOfDissolve& c : cases) ExpectExactForAllPairs(c);

    // Every share with a denominator up to 254 in lowest terms; frame 0 of
    // N gives the share 1 / (N + 1), whose weighted sums a x N + b take
    // every value up to 255 x (N + 1).
    for (int64_t frames = 1; frames <= 254; ++frames)
        for (int64_t i : {int64_t{0}, frames / 2, frames - 1}) ExpectExactForAllPairs({frames, i});

    std::mt19937 random(20260);
    for (int n = 0; n < 24; ++n) {
        int64_t frames = std::uniform_int_distribution<int64_t>(1, MOST)(random);
        int64_t i = std::uniform_int_distribution<int64_t>(0, frames - 1)(random);
        ExpectExactForAllPairs({frames, i});
    }
}

// Every share k / d has its multiplier, so the fast paths never fall back
// to the plain one in a dissolve.
TEST(FindStaircaseMultiplier, ExistsForEveryShareBelowOne) {
    for (int64_t total = 1; total <= 300; ++total) {
        for (int64_t weight = 0; weight < total; ++weight) {
            uint16_t m = 0;
            ASSERT_TRUE(FindStaircaseMultiplier(weight, total, &m)) << weight << "/" << total;
            for (int64_t t = 0; t <= 255; ++t)
                ASSERT_EQ((t * m) >> 16, t * weight / total) << weight << "/" << total << " t " << t;
        }
    }
    const int64_t large[][2] = {{1, 10000000}, {4999999, 10000000}, {9999999, 10000000}, {2147483646, 2147483647}};
    for (const auto& share : large) {
        uint16_t m = 0;
        EXPECT_TRUE(FindStaircaseMultiplier(share[0], share[1], &m)) << share[0] << "/" << share[1];
    }
    uint16_t m = 0;
    EXPECT_FALSE(FindStaircaseMultiplier(5, 5, &m)) << "a share of one needs 65536";
    EXPECT_FALSE(FindStaircaseMultiplier(-1, 5, &m));
    EXPECT_FALSE(FindStaircaseMultiplier(0, 0, &m));
}

TEST(BlendBytes, TakesAWholeShareOnThePlainPath) {
    const uint8_t a[] = {0, 10, 200, 255}, b[] = {255, 21, 100, 0};
    uint8_t out[4];
    for (BlendPath path : PathsHere()) {
        BlendBytesUsing(path, a, b, out, 4, 0, 7);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(b, b + 4)) << PathName(path);
        BlendBytesUsing(path, a, b, out, 4, 7, 0);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(a, a + 4)) << PathName(path);
    }
}

// Each block ends right before an inaccessible page: a path that reads or
// writes one byte too many faults. Lengths cover every tail of the 16- and
// 32-byte blocks.
TEST(BlendBytes, TouchesNothingBeyondTheLastByte) {
    for (size_t bytes = 0; bytes <= 100; ++bytes) {
        std::vector<uint8_t> pa(bytes), pb(bytes);
        for (size_t k = 0; k < bytes; ++k) {
            pa[k] = static_cast<uint8_t>(k * 37 + 11);
            pb[k] = static_cast<uint8_t>(k * 101 + 7);
        }
        for (BlendPath path : PathsHere()) {
            GuardedBlock a = MakeGuarded(pa.data(), bytes), b = MakeGuarded(pb.data(), bytes);
            GuardedBlock out = MakeGuarded(pa.data(), bytes);
            BlendBytesUsing(path, a.data, b.data, out.data, bytes, 3, 2);
            for (size_t k = 0; k < bytes; ++k)
                ASSERT_EQ(out.data[k], ExpectedBlend(pa[k], pb[k], 4, 1)) << PathName(path) << " " << bytes << " " << k;
            FreeGuarded(&a);
            FreeGuarded(&b);
            FreeGuarded(&out);
        }
    }
}

}  // namespace
