// The negative's per-frame work in the Windows build (run under Wine),
// turn about with memcpy of the same frame between the same two buffers.
#include <string.h>

#include <vector>

#include "negative_kernel.h"
#include "side_by_side.h"

int main() {
    PrintHeading("PXINV per-frame kernel, 32-bit Windows build");
    struct { int width, height; const char* name; } sizes[] = {
        {1920, 1080, "InvertRows 1920x1080 24-bit"}, {640, 480, "InvertRows 640x480 24-bit"}};
    for (const auto& s : sizes) {
        size_t stride = (3 * static_cast<size_t>(s.width) + 3) / 4 * 4;
        size_t bytes = stride * s.height;
        std::vector<uint8_t> src(bytes, 0x3C), dst(bytes);
        int reps = s.width > 1000 ? 300 : 2000;
        SideBySide pairs = TimeSideBySide([&] {
            InvertRows(src.data(), dst.data(), stride, 3 * static_cast<size_t>(s.width), s.height);
            KeepAlive(dst.data());
        }, [&] {
            memcpy(dst.data(), src.data(), bytes);
            KeepAlive(dst.data());
        }, reps);
        PrintRow(s.name, pairs);
    }
    return 0;
}
