#include "dissolve_kernel.h"

#include <emmintrin.h>
#include <immintrin.h>

#include "processor_features.h"

// The vector paths rest on three exact identities for one frame, with
// D = weightA + weightB, t = |a - b|, rB = weightB / D and X = floor(t x rB):
//
//  1. out = min(a, b) + floor(t x rB) where b >= a, min(a, b) + floor(t x rA)
//     where a > b (rA = 1 - rB): the staircase of either share, each one
//     16-bit multiplier (FindStaircaseMultiplier).
//  2. Where a > b, floor(t x rA) = t - 1 - X + [t x rB is whole], so out =
//     a + X where b >= a and a - 1 - X (+1 where t x rB is whole) where a > b:
//     one multiplier. With rB = p / q in lowest terms, t x rB is whole for
//     t from 1 to 255 only at multiples of q: none when q > 255, t = q alone
//     when q > 128 (used there; smaller q take identity 3 or 1).
//  3. When q <= 128 the weights reduce to bytes below 128 and the weighted
//     sum u = a x wA + b x wB stays below 32768: out = u / q, exactly
//     (u x M) >> (16 + s) with M = ceil(2^(16 + s) / q), 2^s < q <= 2^(s+1),
//     since 255 x q x q < 2^(16 + s) for every such q.

namespace {

const int64_t MULTIPLIER_ONE = 65536;  // the fixed point of pmulhuw
const int32_t LARGEST_DISTANCE = 255;
const uint32_t SMALL_DIVISOR_LIMIT = 128;

enum FrameMethod {
    METHOD_PLAIN,           // a whole share, or no multiplier found
    METHOD_ONE_STAIRCASE,   // identity 2
    METHOD_SMALL_DIVISOR,   // identity 3 (needs SSSE3's pmaddubsw: AVX2 path only)
    METHOD_TWO_STAIRCASES,  // identity 1 (SSE2 path, q <= 128)
};

// How one frame is blended, worked out once per frame.
struct FramePlan {
    FrameMethod method;
    uint16_t towardA;      // staircase multiplier of A's share
    uint16_t towardB;      // of B's share
    uint8_t wholeAt;       // identity 2's t with t x rB whole, 0 for none
    uint8_t reducedA;      // identity 3: the weights in lowest terms
    uint8_t reducedB;
    uint16_t divisorMagic; // identity 3's M
    int32_t divisorShift;  // identity 3's s
};

uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b) {
    while (b != 0) {
        uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

FramePlan PlanFrame(BlendPath path, int32_t weightA, int32_t weightB) {
    FramePlan plan = {};
    plan.method = METHOD_PLAIN;
    if (path == BLEND_PLAIN || weightA <= 0 || weightB <= 0) return plan;
    uint32_t total = static_cast<uint32_t>(weightA) + static_cast<uint32_t>(weightB);
    uint32_t common = GreatestCommonDivisor(static_cast<uint32_t>(weightB), total);
    uint32_t q = total / common;
    if (q <= SMALL_DIVISOR_LIMIT && path == BLEND_AVX2) {
        plan.method = METHOD_SMALL_DIVISOR;
        plan.reducedA = static_cast<uint8_t>(static_cast<uint32_t>(weightA) / common);
        plan.reducedB = static_cast<uint8_t>(static_cast<uint32_t>(weightB) / common);
        int32_t s = 0;
        while ((2u << s) < q) ++s;
        plan.divisorShift = s;
        plan.divisorMagic = static_cast<uint16_t>(((uint32_t{1} << (16 + s)) + q - 1) / q);
        return plan;
    }
    bool found = FindStaircaseMultiplier(weightA, total, &plan.towardA) &&
                 FindStaircaseMultiplier(weightB, total, &plan.towardB);
    if (!found) return plan;
    if (q > SMALL_DIVISOR_LIMIT) {
        plan.method = METHOD_ONE_STAIRCASE;
        plan.wholeAt = q <= static_cast<uint32_t>(LARGEST_DISTANCE) ? static_cast<uint8_t>(q) : 0;
    } else {
        plan.method = METHOD_TWO_STAIRCASES;
    }
    return plan;
}

void BlendPlain(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, int64_t weightA,
                int64_t weightB) {
    int64_t total = weightA + weightB;
    for (size_t k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>((a[k] * weightA + b[k] * weightB) / total);
}

// --- SSE2, 16 bytes at a time ------------------------------------------

// floor(t x M / 65536) for each byte t.
inline __m128i Staircase16(__m128i t, __m128i multiplier) {
    const __m128i zero = _mm_setzero_si128();
    __m128i low = _mm_mulhi_epu16(_mm_unpacklo_epi8(t, zero), multiplier);
    __m128i high = _mm_mulhi_epu16(_mm_unpackhi_epi8(t, zero), multiplier);
    return _mm_packus_epi16(low, high);
}

// HasWholeAt: the share's denominator is 255 or less, so one distance
// needs the correction of identity 2.
template <bool HasWholeAt>
size_t OneStaircaseSse2(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, const FramePlan& plan) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i allOnes = _mm_set1_epi8(-1);
    const __m128i towardB = _mm_set1_epi16(static_cast<short>(plan.towardB));
    const __m128i wholeAt = _mm_set1_epi8(static_cast<char>(plan.wholeAt));
    size_t k = 0;
    for (; k + 16 <= bytes; k += 16) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        __m128i aOver = _mm_subs_epu8(va, vb);
        __m128i t = _mm_or_si128(aOver, _mm_subs_epu8(vb, va));
        __m128i bIsHigh = _mm_cmpeq_epi8(aOver, zero);
        __m128i x = Staircase16(t, towardB);
        // (a - 1) - ~X = a + X where b >= a; (a - 1) - X where a > b, and
        // one more where t x rB is whole (the mask is -1 there).
        __m128i blended = _mm_sub_epi8(_mm_add_epi8(va, allOnes), _mm_xor_si128(x, bIsHigh));
        if (HasWholeAt) blended = _mm_sub_epi8(blended, _mm_andnot_si128(bIsHigh, _mm_cmpeq_epi8(t, wholeAt)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), blended);
    }
    return k;
}

size_t TwoStaircasesSse2(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, const FramePlan& plan) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i towardA = _mm_set1_epi16(static_cast<short>(plan.towardA));
    const __m128i differ = _mm_set1_epi16(static_cast<short>(plan.towardA ^ plan.towardB));
    size_t k = 0;
    for (; k + 16 <= bytes; k += 16) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        __m128i low = _mm_min_epu8(va, vb);
        __m128i high = _mm_max_epu8(va, vb);
        __m128i t = _mm_sub_epi8(high, low);
        __m128i bIsHigh = _mm_cmpeq_epi8(high, vb);
        // Per 16-bit lane, B's multiplier where b is the larger byte.
        __m128i pickLo = _mm_unpacklo_epi8(bIsHigh, bIsHigh);
        __m128i pickHi = _mm_unpackhi_epi8(bIsHigh, bIsHigh);
        __m128i mulLo = _mm_xor_si128(towardA, _mm_and_si128(pickLo, differ));
        __m128i mulHi = _mm_xor_si128(towardA, _mm_and_si128(pickHi, differ));
        __m128i stepLo = _mm_mulhi_epu16(_mm_unpacklo_epi8(t, zero), mulLo);
        __m128i stepHi = _mm_mulhi_epu16(_mm_unpackhi_epi8(t, zero), mulHi);
        __m128i blended = _mm_add_epi8(low, _mm_packus_epi16(stepLo, stepHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), blended);
    }
    return k;
}

size_t BlendSse2(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, const FramePlan& plan) {
    if (plan.method == METHOD_ONE_STAIRCASE) {
        return plan.wholeAt ? OneStaircaseSse2<true>(a, b, out, bytes, plan)
                            : OneStaircaseSse2<false>(a, b, out, bytes, plan);
    }
    if (plan.method == METHOD_TWO_STAIRCASES) return TwoStaircasesSse2(a, b, out, bytes, plan);
    return 0;
}

// --- AVX2, 32 bytes at a time ------------------------------------------
// The unpacks and packs work within each 128-bit half alike, so every byte
// comes back to its own place.

template <bool HasWholeAt>
__attribute__((target("avx2"))) size_t OneStaircaseAvx2(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                                        size_t bytes, const FramePlan& plan) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i allOnes = _mm256_set1_epi8(-1);
    const __m256i towardB = _mm256_set1_epi16(static_cast<short>(plan.towardB));
    const __m256i wholeAt = _mm256_set1_epi8(static_cast<char>(plan.wholeAt));
    size_t k = 0;
    for (; k + 32 <= bytes; k += 32) {
        __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
        __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
        __m256i aOver = _mm256_subs_epu8(va, vb);
        __m256i t = _mm256_or_si256(aOver, _mm256_subs_epu8(vb, va));
        __m256i bIsHigh = _mm256_cmpeq_epi8(aOver, zero);
        __m256i xLo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(t, zero), towardB);
        __m256i xHi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(t, zero), towardB);
        __m256i x = _mm256_packus_epi16(xLo, xHi);
        __m256i blended = _mm256_sub_epi8(_mm256_add_epi8(va, allOnes), _mm256_xor_si256(x, bIsHigh));
        if (HasWholeAt)
            blended = _mm256_sub_epi8(blended, _mm256_andnot_si256(bIsHigh, _mm256_cmpeq_epi8(t, wholeAt)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), blended);
    }
    return k;
}

__attribute__((target("avx2"))) size_t SmallDivisorAvx2(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                                        size_t bytes, const FramePlan& plan) {
    // Pairs (a, b) of bytes times (wA, wB): pmaddubsw forms a x wA + b x wB.
    const __m256i weights = _mm256_set1_epi16(static_cast<short>(plan.reducedA | plan.reducedB << 8));
    const __m256i magic = _mm256_set1_epi16(static_cast<short>(plan.divisorMagic));
    const __m128i shift = _mm_cvtsi32_si128(plan.divisorShift);
    size_t k = 0;
    for (; k + 32 <= bytes; k += 32) {
        __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
        __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
        __m256i sumLo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), weights);
        __m256i sumHi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), weights);
        __m256i quotientLo = _mm256_srl_epi16(_mm256_mulhi_epu16(sumLo, magic), shift);
        __m256i quotientHi = _mm256_srl_epi16(_mm256_mulhi_epu16(sumHi, magic), shift);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_packus_epi16(quotientLo, quotientHi));
    }
    return k;
}

size_t BlendAvx2(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, const FramePlan& plan) {
    if (plan.method == METHOD_ONE_STAIRCASE) {
        return plan.wholeAt ? OneStaircaseAvx2<true>(a, b, out, bytes, plan)
                            : OneStaircaseAvx2<false>(a, b, out, bytes, plan);
    }
    if (plan.method == METHOD_SMALL_DIVISOR) return SmallDivisorAvx2(a, b, out, bytes, plan);
    return 0;
}

}  // namespace

bool FindStaircaseMultiplier(int64_t weight, int64_t total, uint16_t* multiplier) {
    if (weight < 0 || total <= 0 || weight >= total) return false;
    // floor(t x M / 65536) == F(t) = floor(t x weight / total) for every t
    // holds exactly for M / 65536 from the largest fraction with a
    // denominator of 255 or less that is not above the share, F(t) / t at
    // its best t, up to the next such fraction; their distance is above
    // 1 / 65536, so M = ceil(65536 x F(t) / t) fits below 65536. F(t) is
    // stepped without dividing; the candidate is then checked for every t.
    int64_t bestF = 0, bestT = 1, f = 0, remainder = 0;
    for (int64_t t = 1; t <= LARGEST_DISTANCE; ++t) {
        remainder += weight;
        if (remainder >= total) {
            remainder -= total;
            ++f;
        }
        if (f * bestT > bestF * t) bestF = f, bestT = t;
    }
    int64_t m = (bestF * MULTIPLIER_ONE + bestT - 1) / bestT;
    if (m >= MULTIPLIER_ONE) return false;
    f = 0, remainder = 0;
    for (int64_t t = 1; t <= LARGEST_DISTANCE; ++t) {
        remainder += weight;
        if (remainder >= total) {
            remainder -= total;
            ++f;
        }
        if ((t * m) >> 16 != f) return false;
    }
    *multiplier = static_cast<uint16_t>(m);
    return true;
}

BlendPath FastestBlendPath(void) {
    static const BlendPath fastest = ProcessorHas(PROCESSOR_AVX2) ? BLEND_AVX2 : BLEND_SSE2;
    return fastest;
}

void BlendBytesUsing(BlendPath path, const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes,
                     int32_t weightA, int32_t weightB) {
    if (path == BLEND_AVX2 && FastestBlendPath() != BLEND_AVX2) path = BLEND_SSE2;
    FramePlan plan = PlanFrame(path, weightA, weightB);
    size_t done = 0;
    if (path == BLEND_AVX2) done = BlendAvx2(a, b, out, bytes, plan);
    // The SSE2 kernels take what is left: the AVX2 tail, or everything.
    if (path != BLEND_PLAIN && plan.method != METHOD_SMALL_DIVISOR)
        done += BlendSse2(a + done, b + done, out + done, bytes - done, plan);
    BlendPlain(a + done, b + done, out + done, bytes - done, weightA, weightB);
}

void BlendBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, int32_t weightA,
                int32_t weightB) {
    BlendBytesUsing(FastestBlendPath(), a, b, out, bytes, weightA, weightB);
}
