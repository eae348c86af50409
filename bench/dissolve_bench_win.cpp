// The dissolve's per-frame work in the Windows build (run under Wine): the
// blend of one 24-bit output frame turn about with memcpy of one frame, and
// out = a | b, which moves the blend's bytes (two frames read, one
// written) with no arithmetic: its floor when the three frames do not all
// stay in the cache that memcpy's two do.
#include <string.h>

#include <string>
#include <vector>

#include "dissolve_kernel.h"
#include "side_by_side.h"

namespace {

// Through restrict pointers, so that the compiler vectorises it.
void OrBytes(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) out[k] = a[k] | b[k];
}

}  // namespace

int main() {
    struct { int width, height; } sizes[] = {{1920, 1080}, {640, 480}};
    struct { int32_t frames, i; } cases[] = {{1, 0}, {3, 1}, {200, 0}, {9999999, 0}, {9999999, 4999999}};
    std::vector<BlendPath> paths = {FastestBlendPath()};
    if (paths[0] != BLEND_SSE2) paths.push_back(BLEND_SSE2);
    PrintHeading("PXDSV blend of one 24-bit frame, 32-bit Windows build");
    for (const auto& s : sizes) {
        size_t bytes = static_cast<size_t>((3 * s.width + 3) / 4 * 4) * s.height;
        std::vector<uint8_t> a(bytes), b(bytes), out(bytes);
        for (size_t k = 0; k < bytes; ++k) {
            a[k] = static_cast<uint8_t>(k * 7 + k / 5760);
            b[k] = static_cast<uint8_t>(255 - k * 3);
        }
        int reps = s.width > 1000 ? 300 : 2000;
        std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        // Each row's memcpy copies frame A into the blend's own output, turn
        // about with the row's operation.
        auto copy = [&] {
            memcpy(out.data(), a.data(), bytes);
            KeepAlive(out.data());
        };
        PrintRow(("a|b " + size).c_str(), TimeSideBySide([&] {
            OrBytes(a.data(), b.data(), out.data(), bytes);
            KeepAlive(out.data());
        }, copy, reps));
        for (BlendPath path : paths) {
            for (const auto& c : cases) {
                std::string name = "blend " + size + (path == BLEND_AVX2 ? " AVX2" : " SSE2") +
                                   " N=" + std::to_string(c.frames) + " i=" + std::to_string(c.i);
                PrintRow(name.c_str(), TimeSideBySide([&] {
                    BlendBytesUsing(path, a.data(), b.data(), out.data(), bytes, c.frames - c.i, c.i + 1);
                    KeepAlive(out.data());
                }, copy, reps));
            }
        }
    }
    return 0;
}
