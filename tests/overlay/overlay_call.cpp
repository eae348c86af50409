/*
 * Runs one superimposing call on copies of two pictures held in guarded memory and hands back its
 * result with the bytes both blocks hold afterwards. The remaining helpers build the input
 * pictures and key colours, patch single header fields to make unusual input, and compare the
 * resulting bytes with expected ones.
 */
#include "overlay_call.h"

#include <string.h>

#include <algorithm>

#include "guarded_memory.h"
#include "test_frames.h"

namespace {

// The smaller of the two sizes is taken, so SIZE_MAX places the whole picture and a smaller value
// cuts off its end. Write protection comes last, once the block holds its bytes.
GuardedBlock Place(const std::vector<uint8_t>& picture, size_t blockBytes, bool readOnly) {
    GuardedBlock block = MakeGuarded(picture.data(), std::min(blockBytes, picture.size()));
    if (readOnly) MakeGuardedReadOnly(&block);
    return block;
}

}  // namespace

OverlayOutcome RunSuperimpose(const OverlayCall& call) {
    GuardedBlock base = Place(call.base, call.baseBlockBytes, call.baseReadOnly);
    GuardedBlock overlay = Place(call.overlay, call.overlayBlockBytes, call.overlayReadOnly);
    SuperimposeArgs args;
    // The null flag changes only the argument; the block still exists, and its bytes are still
    // reported.
    args.base = call.baseNull ? nullptr : reinterpret_cast<PackedDib*>(base.data);
    args.overlay = call.overlayNull ? nullptr : reinterpret_cast<const PackedDib*>(overlay.data);
    args.x = call.x;
    args.y = call.y;
    args.useKey1 = call.useKey1;
    args.useKey2 = call.useKey2;
    args.key1 = call.key1;
    args.key2 = call.key2;
    OverlayOutcome outcome;
    outcome.result = Superimpose(args);
    // The bytes must be copied out before the blocks are freed.
    outcome.base.assign(base.data, base.data + base.bytes);
    outcome.overlay.assign(overlay.data, overlay.data + overlay.bytes);
    FreeGuarded(&base);
    FreeGuarded(&overlay);
    return outcome;
}

std::vector<uint8_t> Picture(int32_t width, int32_t height, uint16_t bitCount, uint32_t seed, uint32_t clrUsed) {
    return MakeDib(DibSpec{width, height, bitCount, DIB_BI_RGB, clrUsed, seed});
}

std::vector<uint8_t> Picture24(int32_t width, int32_t height, uint32_t seed) {
    return Picture(width, height, 24, seed, 0);
}

// The lowest byte goes first and the top one is dropped: 0x112233 becomes 0x33, 0x22, 0x11, 0.
KeyColour KeyOf(uint32_t bgr) {
    KeyColour key = {static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8),
                     static_cast<uint8_t>(bgr >> 16), 0};
    return key;
}

// The offset counts bytes from the start of the picture and is not checked: offset + 4 must not
// exceed its size. memcpy allows an unaligned offset.
void SetField32(std::vector<uint8_t>* picture, int offset, uint32_t value) {
    memcpy(picture->data() + offset, &value, 4);
}

void SetField16(std::vector<uint8_t>* picture, int offset, uint16_t value) {
    memcpy(picture->data() + offset, &value, 2);
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual,
                                     const std::vector<uint8_t>& expected) {
    // Equal sizes are settled first, so the loop can index both vectors.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            // Without the int casts the bytes would print as characters.
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(actual[i]) << ", expected "
                                                 << int(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}
