// A frame provider of known frames for the channel's tests and benchmarks:
// frame n's pixels are computed from n and their place, so that whoever
// gets a frame can tell which frame it is and check every byte of what a
// plug-in made of it. It serves through the calls of frame_server.h as the
// frame server does (frame_channel.h's FrameProvider), into the slots it
// is given, and counts what it hands out. Native.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "frame_channel.h"

// Frame n's pixel at column x, row y counted from the top: 0xRRGGBB.
uint32_t SyntheticPixel(int32_t n, int32_t x, int32_t y);

// Frame n as 24-bit DIB rows (bottom row first, padded, filler 0).
void DrawSyntheticFrame(int32_t n, int32_t width, int32_t height, uint8_t* rows);

struct SyntheticProvider {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameCount = 0;
    int32_t failAt = -1;   // this frame cannot be had: -1 with a line naming it
    int32_t holdAt = -1;   // asking for this frame waits until Unhold
    // For benchmarks, frames whose cost is not the drawing's. K > 0: K
    // frames drawn once, frame n a copy of frame n % K into its slot (a
    // server that decodes at once when asked). `ready`: every slot holds a
    // frame drawn once, served as it is, whichever frame is asked (a
    // server whose decoding ahead kept up). Otherwise frame n is drawn
    // when asked.
    int32_t patterns = 0;
    bool ready = false;

    // Under `lock`:
    std::mutex lock;
    std::condition_variable changed;
    FrameStore store;
    std::vector<bool> held;          // slots acquired and not released
    std::vector<int32_t> asked;      // the frames asked, in order
    int acquired = 0, released = 0;  // calls that gave a slot, calls that gave one back
    int strayReleases = 0;           // releases of a slot not held
    bool holding = false;            // a call waits at holdAt
    bool unheld = false;

    std::vector<std::vector<uint8_t>> drawn;  // the patterns
};

extern const FrameProvider kSyntheticProvider;

// Lets a call waiting at holdAt go on (it then fails: the frame was held).
void Unhold(SyntheticProvider* provider);
// Waits until a call waits at holdAt; false if none does within `seconds`
// (a test that would otherwise hang fails instead).
bool WaitUntilHolding(SyntheticProvider* provider, int seconds);
