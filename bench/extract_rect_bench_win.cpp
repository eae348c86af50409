// The extraction's per-frame work in the Windows build (run under Wine),
// each case turn about with memcpy of the same output bytes.
#include <stdlib.h>

#include <string>

#include "extract_rect_frames.h"
#include "side_by_side.h"

int main() {
    PrintHeading("ExtractRect per frame, 32-bit Windows build");
    for (int which = 0; which < kBenchCases; ++which) {
        ExtractCase c = MakeBenchCase(which);
        std::string name = std::string(c.name) + (c.sources.size() > 1 ? ", memory" : ", cache");
        int reps = c.outputBytes > (1u << 20) ? 400 : 4000;
        auto copy = [&] {
            c.Copy();
            KeepAlive(c.dest.data());
            c.Advance();
        };
        PrintRow(name.c_str(), TimeSideBySide([&] {
            if (c.Extract() != EXTRACT_OK) abort();
            KeepAlive(c.dest.data());
            c.Advance();
        }, copy, reps));
        PrintRow("  (floor: the window's rows by memcpy)", TimeSideBySide([&] {
            c.CopyWindowRows();
            KeepAlive(c.dest.data());
            c.Advance();
        }, copy, reps));
    }
    return 0;
}
