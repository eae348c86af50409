/*
 * Draws frames whose pixels follow from the frame number and position alone, and serves them
 * through a table of three calls. Attach has to come first: it checks and keeps the slots and
 * draws whatever is prepared ahead. Acquire then marks a free slot held and fills it, and Release
 * frees it again. One mutex guards the bookkeeping, and one condition variable serves both the
 * wait at holdAt and the wait for that wait.
 */
#include "synthetic_frames.h"

#include <string.h>

#include <chrono>

#include "packed_dib.h"

uint32_t SyntheticPixel(int32_t n, int32_t x, int32_t y) {
    // Blue and green follow the place, each frame shifting them its own
    // way; red carries the frame number (and its high bits, row by row).
    uint32_t blue = static_cast<uint32_t>(x * 3 + n) & 0xFF;
    uint32_t green = static_cast<uint32_t>(y * 5 + n * 7) & 0xFF;
    // At x = 0, frame 300 (0x12C) gives 44 on even rows and 1 on odd ones, so it differs from
    // frame 44, which gives 44 and 0.
    uint32_t red = static_cast<uint32_t>((y & 1 ? n >> 8 : n) + x / 16) & 0xFF;
    return red << 16 | green << 8 | blue;
}

void DrawSyntheticFrame(int32_t n, int32_t width, int32_t height, uint8_t* rows) {
    int64_t stride = DibStride(width, 24);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = DibRowFromTop(rows, stride, height, y);
        // Clears the padding too: at width 3, 9 pixel bytes sit in a 12-byte row.
        memset(row, 0, static_cast<size_t>(stride));
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = SyntheticPixel(n, x, y);
            row[3 * x] = static_cast<uint8_t>(p);
            row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
        }
    }
}

namespace {

bool Attach(void* state, const FrameStore& store, std::string* problem) {
    SyntheticProvider* p = static_cast<SyntheticProvider*>(state);
    uint64_t frameBytes = static_cast<uint64_t>(DibStride(p->width, 24)) * static_cast<uint64_t>(p->height);
    if (store.count < 1 || store.slotBytes < frameBytes) {
        *problem = "the store's " + std::to_string(store.count) + " slots of " + std::to_string(store.slotBytes) +
                   " bytes cannot hold frames of " + std::to_string(frameBytes);
        return false;
    }
    std::lock_guard<std::mutex> hold(p->lock);
    p->store = store;
    p->held.assign(static_cast<size_t>(store.count), false);
    p->drawn.clear();
    for (int32_t k = 0; k < p->patterns; ++k) {
        p->drawn.emplace_back(static_cast<size_t>(frameBytes));
        DrawSyntheticFrame(k, p->width, p->height, p->drawn.back().data());
    }
    if (p->ready)
        for (int slot = 0; slot < store.count; ++slot) DrawSyntheticFrame(slot, p->width, p->height, store.slots[slot]);
    return true;
}

int Acquire(void* state, int32_t n, std::string* problem) {
    SyntheticProvider* p = static_cast<SyntheticProvider*>(state);
    std::unique_lock<std::mutex> hold(p->lock);
    p->asked.push_back(n);
    // Tested before failAt and the range, so this frame fails even when it is valid. The wait
    // gives up the lock, which lets Unhold and Release in.
    if (n == p->holdAt) {
        p->holding = true;
        p->changed.notify_all();
        p->changed.wait(hold, [p] { return p->unheld; });
        *problem = "frame " + std::to_string(n) + " was held back";
        return -1;
    }
    if (n == p->failAt || n < 0 || n >= p->frameCount) {
        *problem = "frame " + std::to_string(n) + " does not decode (a synthetic failure)";
        return -1;
    }
    int slot = 0;
    while (slot < p->store.count && p->held[static_cast<size_t>(slot)]) ++slot;
    if (slot == p->store.count) {
        *problem = "frame " + std::to_string(n) + ": every slot is held";
        return -1;
    }
    p->held[static_cast<size_t>(slot)] = true;
    p->acquired++;
    // The slot is already marked held, so other Acquire calls pass over it while its pixels are
    // written without the lock.
    hold.unlock();
    uint8_t* rows = p->store.slots[slot];
    if (p->ready) {
        // As it is.
    } else if (p->patterns > 0) {
        // With 4 patterns, frame 10 copies pattern 2; the range check above keeps the index from
        // being negative.
        const std::vector<uint8_t>& pattern = p->drawn[static_cast<size_t>(n % p->patterns)];
        memcpy(rows, pattern.data(), pattern.size());
    } else {
        DrawSyntheticFrame(n, p->width, p->height, rows);
    }
    return slot;
}

void Release(void* state, int slot) {
    SyntheticProvider* p = static_cast<SyntheticProvider*>(state);
    std::lock_guard<std::mutex> hold(p->lock);
    // The range test comes first because it guards the index into held; a second release of a slot
    // counts as stray.
    if (slot < 0 || slot >= p->store.count || !p->held[static_cast<size_t>(slot)]) {
        p->strayReleases++;
        return;
    }
    p->held[static_cast<size_t>(slot)] = false;
    p->released++;
}

}  // namespace

const FrameProvider kSyntheticProvider = {Attach, Acquire, Release};

void Unhold(SyntheticProvider* p) {
    std::lock_guard<std::mutex> hold(p->lock);
    // Stays set, so a later request for holdAt fails without waiting.
    p->unheld = true;
    p->changed.notify_all();
}

bool WaitUntilHolding(SyntheticProvider* p, int seconds) {
    std::unique_lock<std::mutex> hold(p->lock);
    // Returns the flag's value at the end, so a call already holding gives true at once.
    return p->changed.wait_for(hold, std::chrono::seconds(seconds), [p] { return p->holding; });
}
