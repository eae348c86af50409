// The dissolve's per-frame work in the Windows build (run under Wine): the
// blend of one 1920x1080 24-bit output frame beside memcpy of one frame.
#include <string.h>

#include <string>
#include <vector>

#include "dissolve_kernel.h"
#include "side_by_side.h"

int main() {
    const size_t bytes = 5760 * 1080;
    std::vector<uint8_t> a(bytes), b(bytes), out(bytes);
    for (size_t k = 0; k < bytes; ++k) {
        a[k] = static_cast<uint8_t>(k * 7 + k / 5760);
        b[k] = static_cast<uint8_t>(255 - k * 3);
    }
    const int reps = 300;
    PrintHeading("PXDSV blend of one 1920x1080 24-bit frame, 32-bit Windows build");
    double copy = MedianMilliseconds([&] { memcpy(out.data(), a.data(), bytes); KeepAlive(out.data()); }, reps);
    struct { int32_t frames, i; } cases[] = {{1, 0}, {3, 1}, {9999999, 0}, {9999999, 4999999}};
    BlendPath paths[] = {FastestBlendPath(), BLEND_SSE2};
    for (BlendPath path : paths) {
        for (const auto& c : cases) {
            double ms = MedianMilliseconds([&] {
                BlendBytesUsing(path, a.data(), b.data(), out.data(), bytes, c.frames - c.i, c.i + 1);
                KeepAlive(out.data());
            }, reps);
            std::string name = std::string("blend ") + (path == BLEND_AVX2 ? "AVX2" : "SSE2") +
                               " N=" + std::to_string(c.frames) + " i=" + std::to_string(c.i);
            PrintRow(name.c_str(), ms, copy);
        }
        if (path == BLEND_SSE2) break;
    }
    return 0;
}
