/*
 * Makes frames and headers that stray from a reference or claim extreme sizes, and checks runs
 * that the host cuts short. Both run checks reset the host, let the plug-in set up and then script
 * the host's answer, in that order, before playing the steps. ExpectTwoBuffersReleasedInOrder runs
 * nothing and reads the events an earlier run has left.
 */
#include "frame_cases.h"

#include <string.h>

DibSpec ReferenceFrameSpec() {
    DibSpec spec;
    spec.width = 8;
    spec.height = 6;
    return spec;
}

std::vector<UnlikeFrame> FramesUnlikeTheReference() {
    const char* const size = "映像のｲﾒｰｼﾞを取得できません";
    const char* const depth = "色数が不正です";
    struct { const char* what; int32_t width, height; uint16_t bits; const char* text; } table[] = {
        {"narrower", 7, 6, 24, size}, {"lower", 8, 5, 24, size},   {"wider", 9, 6, 24, size},
        {"higher", 8, 7, 24, size},   {"8-bit", 8, 6, 8, depth},   {"16-bit", 8, 6, 16, depth},
        {"32-bit", 8, 6, 32, depth},  {"width 0", 0, 6, 24, size}, {"height -1", 8, -1, 24, size},
    };
    std::vector<UnlikeFrame> frames;
    for (const auto& row : table) {
        // Each row changes one property of the reference, so a refusal has a single cause.
        DibSpec spec = ReferenceFrameSpec();
        spec.width = row.width, spec.height = row.height, spec.bitCount = row.bits;
        frames.push_back({row.what, spec, row.text});
    }
    return frames;
}

// For INT32_MAX x 1, width x 24 + 31 wraps to 7 in 32 bits, which makes a stride of 0.
std::vector<FrameSize> SizesTooLargeToBuffer() {
    return {
        {40000, 40000},
        {65536, 65536},      // the image is 3 x 2^32 bytes: 0 in 32 bits
        {178956971, 4},      // width x 24 + 31 is 2^32 + 39: a stride of 4 in 32 bits
        {INT32_MAX, 1},
        {1, INT32_MAX},
    };
}

std::vector<uint8_t> HeaderClaimingSize(const DibSpec& spec, int32_t width, int32_t height) {
    // Built at the spec's own size and patched afterwards, so the claimed size is never allocated
    // here.
    std::vector<uint8_t> header = MakeDib(spec);
    memcpy(header.data() + 4, &width, 4);
    memcpy(header.data() + 8, &height, 4);
    header.resize(40);
    return header;
}

void ExpectStopAtTheThirdProgressReport(const DialogRun& plugin, const std::vector<DialogStep>& steps) {
    ResetHost();
    plugin.setUp();
    Script().failAt[POINT_REPORT_PROGRESS] = 3;
    EXPECT_EQ(plugin.run(steps, nullptr), 0);
    EXPECT_TRUE(Messages().empty());
    // ASSERT, because the lines below index the first movie.
    ASSERT_EQ(Created().size(), 1u);
    EXPECT_EQ(Created()[0].frames.size(), 2u);
    EXPECT_EQ(Created()[0].closeCount, 1);
}

void ExpectTwoBuffersReleasedInOrder(int32_t bytes) {
    std::vector<HostEvent> allocs = EventsOf(POINT_GLOBAL_ALLOC), frees = EventsOf(POINT_GLOBAL_FREE);
    ASSERT_EQ(allocs.size(), 2u);
    for (const HostEvent& e : allocs) {
        EXPECT_EQ(e.args[0], GMEM_FIXED);
        EXPECT_EQ(e.args[1], bytes);
    }
    // At least two, leaving room for later releases; the first two must be the buffers.
    ASSERT_GE(frees.size(), 2u);
    EXPECT_EQ(frees[0].pointer, allocs[0].pointer);
    EXPECT_EQ(frees[1].pointer, allocs[1].pointer);
}

void ExpectCancelledNameStopsBeforeFrameB(const DialogRun& plugin, const std::vector<DialogStep>& steps) {
    for (int answer : {0, -3}) {
        SCOPED_TRACE(answer);
        ResetHost();
        plugin.setUp();
        Script().nameAnswer = answer;
        EXPECT_EQ(plugin.run(steps, nullptr), 0);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0);
        // Only frame 0, the pair's first, has been fetched by then.
        EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0}) << "B is not fetched";
    }
}
