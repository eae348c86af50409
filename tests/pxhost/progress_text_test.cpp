// The words of the progress bar and lines: frames, rate and time left
// from what is known at a report, and nothing made up before it is known.
#include <gtest/gtest.h>

#include "progress_text.h"

namespace {

ProgressFacts Facts(int32_t percent, int32_t done, int32_t total, uint64_t elapsedMs) {
    ProgressFacts f;
    f.percent = percent;
    f.framesDone = done;
    f.framesTotal = total;
    f.elapsedMs = elapsedMs;
    return f;
}

TEST(ProgressText, LinesTellFramesRateAndTimeLeft) {
    struct Case {
        ProgressFacts facts;
        const char* line;
    } cases[] = {
        // 250 of 500 frames in 10 s: 25 a second, 10 s to go.
        {Facts(50, 250, 500, 10000), "progress 50%: 250/500 frames, 25.0 frames/s, 0:10 left"},
        // The time left is rounded up: 1 frame in 1.5 s, 1 more to go.
        {Facts(50, 1, 2, 1500), "progress 50%: 1/2 frames, 0.67 frames/s, 0:02 left"},
        {Facts(100, 500, 500, 4000), "progress 100%: 500/500 frames, 125 frames/s, 0:00 left"},
        // Before the first frame nothing is known of the time left.
        {Facts(0, 0, 500, 0), "progress 0%: 0/500 frames, 0.00 frames/s, ? left"},
        // Before the new movie is announced: the share of the work only.
        {Facts(25, 0, 0, 3000), "progress 25%: 0:09 left"},
        // Hours, and percents a plug-in reports out of range.
        {Facts(10, 100, 100000, 60000), "progress 10%: 100/100000 frames, 1.67 frames/s, 16:39:00 left"},
        {Facts(-5, 0, 0, 1000), "progress 0%: ? left"},
        {Facts(140, 0, 0, 1000), "progress 100%: 0:00 left"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressLineText(c.facts), c.line);
}

TEST(ProgressText, TheTimeLeftComesFromTheFramesRateSinceTheFirstFrame) {
    // A movie that took 5 s to start (a decoder warming up), then 10 frames
    // in 0.1 s: 90 more frames take about 1 s, not the 50 s the average says.
    ProgressFacts f = Facts(10, 11, 101, 5100);
    f.firstFrameMs = 5000;
    EXPECT_EQ(ProgressLineText(f), "progress 10%: 11/101 frames, 2.16 frames/s, 0:01 left");
    // With one frame only, the rate since it says nothing yet.
    f = Facts(1, 1, 101, 5000);
    f.firstFrameMs = 5000;
    EXPECT_EQ(ProgressLineText(f), "progress 1%: 1/101 frames, 0.20 frames/s, 8:20 left");
}

TEST(ProgressText, TheBarFillsWithThePercent) {
    EXPECT_EQ(ProgressBarText("PXCPY", Facts(50, 3, 6, 1000)),
              "PXCPY [###############               ]  50%  3/6 frames  3.00 fps  0:01 left");
    EXPECT_EQ(ProgressBarText("PXCPY", Facts(0, 0, 0, 0)), "PXCPY [                              ]   0%  ? left");
    EXPECT_EQ(ProgressBarText("PXCPY", Facts(100, 6, 6, 2000)),
              "PXCPY [##############################] 100%  6/6 frames  3.00 fps  0:00 left");
}

TEST(ProgressText, Durations) {
    EXPECT_EQ(DurationText(-1), "?");
    EXPECT_EQ(DurationText(0), "0:00");
    EXPECT_EQ(DurationText(59), "0:59");
    EXPECT_EQ(DurationText(3599), "59:59");
    EXPECT_EQ(DurationText(3600), "1:00:00");
    EXPECT_EQ(DurationText(int64_t{1} << 40), "305419896:36:16");
}

}  // namespace
