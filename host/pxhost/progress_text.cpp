/*
 * Turns one ProgressFacts snapshot into text, either a fixed-width bar or a log line. Both take
 * the percentage through Clamped, add frame counts and a rate only once framesTotal is above 0,
 * and end with the estimate of SecondsLeft as worded by DurationText. Nothing is kept between
 * calls, so each text depends on its arguments alone.
 */
#include "progress_text.h"

#include <stdio.h>

namespace {

int32_t Clamped(int32_t percent) { return percent < 0 ? 0 : percent > 100 ? 100 : percent; }

// Seconds left: from the frames' rate once frames are counted (since the
// first frame, once two are), else from the share of the work done; -1
// while neither says anything.
int64_t SecondsLeft(const ProgressFacts& f) {
    // The first frame marks the start of the clock, so framesDone frames span framesDone - 1
    // intervals, hence the minimum of two. With 225 of 500 done, the first at 1000 ms and now 3240
    // ms: 275 * 2240 / 224 = 2750 ms, which the + 999 rounds up to 3 s.
    if (f.framesTotal > 0 && f.framesDone >= 2 && f.firstFrameMs >= 0 &&
        f.elapsedMs > static_cast<uint64_t>(f.firstFrameMs)) {
        int64_t left = static_cast<int64_t>(f.framesTotal) - f.framesDone;
        // More frames than announced would make this negative, and the cast to uint64_t below
        // would turn it into a huge time.
        if (left < 0) left = 0;
        uint64_t since = f.elapsedMs - static_cast<uint64_t>(f.firstFrameMs);
        return static_cast<int64_t>((static_cast<uint64_t>(left) * since / (f.framesDone - 1) + 999) / 1000);
    }
    if (f.framesTotal > 0 && f.framesDone > 0 && f.elapsedMs > 0) {
        int64_t left = static_cast<int64_t>(f.framesTotal) - f.framesDone;
        if (left < 0) left = 0;
        return static_cast<int64_t>((static_cast<uint64_t>(left) * f.elapsedMs / f.framesDone + 999) / 1000);
    }
    // At 25% after 10000 ms the remaining 75 parts take 10000 * 75 / 25 = 30000 ms, so 30 s. Zero
    // percent is kept from the division and gives -1, shown as "?".
    int32_t p = Clamped(f.percent);
    if (p > 0 && f.elapsedMs > 0)
        return static_cast<int64_t>((f.elapsedMs * static_cast<uint64_t>(100 - p) / p + 999) / 1000);
    return -1;
}

std::string Rate(const ProgressFacts& f) {
    char text[32];
    double perSecond = f.elapsedMs ? f.framesDone * 1000.0 / static_cast<double>(f.elapsedMs) : 0.0;
    snprintf(text, sizeof text, perSecond < 10 ? "%.2f" : perSecond < 100 ? "%.1f" : "%.0f", perSecond);
    return text;
}

std::string Frames(const ProgressFacts& f) {
    return std::to_string(f.framesDone) + "/" + std::to_string(f.framesTotal) + " frames";
}

}  // namespace

std::string DurationText(int64_t seconds) {
    if (seconds < 0) return "?";
    char text[32];
    if (seconds >= 3600)
        snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                 static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                 static_cast<long long>(seconds % 60));
    return text;
}

std::string ProgressBarText(const std::string& label, const ProgressFacts& f) {
    const int kWidth = 30;
    int32_t p = Clamped(f.percent);
    // Rounds down, so 45% fills 13 of 30 cells and 99% fills 29; only 100% fills the bar. The
    // clamp keeps both string lengths below from going negative.
    int filled = p * kWidth / 100;
    char percent[8];
    snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(p));
    std::string text = label + " [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kWidth - filled), ' ') + "] " + percent;
    if (f.framesTotal > 0) text += "  " + Frames(f) + "  " + Rate(f) + " fps";
    return text + "  " + DurationText(SecondsLeft(f)) + " left";
}

std::string ProgressLineText(const ProgressFacts& f) {
    std::string text = "progress " + std::to_string(Clamped(f.percent)) + "%:";
    if (f.framesTotal > 0) text += " " + Frames(f) + ", " + Rate(f) + " frames/s,";
    return text + " " + DurationText(SecondsLeft(f)) + " left";
}
