// frame_server_tool: the frame server from the command line, for tests and
// benchmarks.
//
//   frame_server_tool FILE [--frames LIST] [--out FILE] [--layout dib|raw]
//                     [--slots N] [--cache DIR] [--threads N] [--facts] [--timings]
//
// Serves the frames of LIST in its order (numbers and ranges A-B, commas
// between, "all" for every frame; default none) and writes them one after
// another to --out: as the server gives them (dib: bottom row first, rows
// padded to 4 bytes) or as ffmpeg's rawvideo bgr24 lays them out (raw: top
// row first, no padding); a frame the server refuses is left out, and its
// line goes to standard error as "frame N: PROBLEM". --facts prints what
// the server says of the movie. Timings go to standard error: the open and
// the whole, and with --timings each frame. Exit codes: 0 served,
// 1 unreadable, 2 usage, 3 refused, 4 a frame refused.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "frame_server.h"
#include "packed_dib.h"

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool ParseFrames(const std::string& text, int32_t count, std::vector<int32_t>* frames) {
    if (text == "all") {
        for (int32_t n = 0; n < count; ++n) frames->push_back(n);
        return true;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        long first = strtol(part.c_str(), &end, 10);
        long last = first;
        if (end == part.c_str()) return false;
        if (*end == '-') {
            const char* rest = end + 1;
            last = strtol(rest, &end, 10);
            if (end == rest) return false;
        }
        if (*end != '\0' || first < INT32_MIN || last > INT32_MAX) return false;
        if (last >= first)
            for (long n = first; n <= last; ++n) frames->push_back(static_cast<int32_t>(n));
        else
            for (long n = first; n >= last; --n) frames->push_back(static_cast<int32_t>(n));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

void PrintFacts(const ServedFacts& f) {
    printf("width=%d\nheight=%d\nframes=%d\nrate=%lld/%lld\naverage_rate=%lld/%lld\naspect=%d/%d\n"
           "rotation=%d\nvariable_rate=%d\ntime_base=%lld/%lld\nfirst_time=%lld\nend_time=%lld\n"
           "codec=%s\npixel_format=%s\nstream=%d\n",
           f.width, f.height, f.frameCount, static_cast<long long>(f.rateNum), static_cast<long long>(f.rateDen),
           static_cast<long long>(f.averageRateNum), static_cast<long long>(f.averageRateDen), f.aspectNum,
           f.aspectDen, f.rotation, f.variableRate ? 1 : 0, static_cast<long long>(f.timeBaseNum),
           static_cast<long long>(f.timeBaseDen), static_cast<long long>(f.frameTimes.empty() ? 0 : f.frameTimes[0]),
           static_cast<long long>(f.endTime), f.codec.c_str(), f.pixelFormat.c_str(), f.streamIndex);
}

int Usage() {
    fprintf(stderr,
            "usage: frame_server_tool FILE [--frames LIST] [--out FILE] [--layout dib|raw] [--slots N]\n"
            "                         [--cache DIR] [--threads N] [--facts] [--timings]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string path = argv[1], framesText, outPath, layout = "dib";
    int slotCount = 6;
    bool showFacts = false, timings = false;
    ServeOptions options;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--frames" && more) framesText = argv[++i];
        else if (a == "--out" && more) outPath = argv[++i];
        else if (a == "--layout" && more) layout = argv[++i];
        else if (a == "--slots" && more) slotCount = atoi(argv[++i]);
        else if (a == "--cache" && more) options.cacheFolder = argv[++i];
        else if (a == "--threads" && more) options.decoderThreads = atoi(argv[++i]);
        else if (a == "--facts") showFacts = true;
        else if (a == "--timings") timings = true;
        else return Usage();
    }
    if ((layout != "dib" && layout != "raw") || slotCount < 1 || slotCount > 64) return Usage();

    auto opening = std::chrono::steady_clock::now();
    FrameServer* server = nullptr;
    ServedFacts facts;
    std::string problem;
    ServeResult opened = OpenFrameServer(path, options, &server, &facts, &problem);
    if (opened != SERVE_OK) {
        fprintf(stderr, "%s\n", problem.c_str());
        return opened == SERVE_REFUSED ? 3 : 1;
    }
    fprintf(stderr, "open: %.1f ms (%d frames of %dx%d)\n", Since(opening), facts.frameCount, facts.width,
            facts.height);
    if (showFacts) PrintFacts(facts);

    std::vector<int32_t> frames;
    if (!ParseFrames(framesText, facts.frameCount, &frames)) {
        CloseFrameServer(server);
        return Usage();
    }
    const int64_t stride = DibStride(facts.width, 24);
    const size_t frameBytes = static_cast<size_t>(stride * facts.height);
    std::vector<std::vector<uint8_t>> memory(slotCount, std::vector<uint8_t>(frameBytes));
    std::vector<uint8_t*> slots;
    for (std::vector<uint8_t>& m : memory) slots.push_back(m.data());
    FrameStore store;
    store.slots = slots.data();
    store.count = slotCount;
    store.slotBytes = frameBytes;
    if (!AttachFrameStore(server, store, &problem)) {
        fprintf(stderr, "%s\n", problem.c_str());
        CloseFrameServer(server);
        return 1;
    }
    FILE* out = nullptr;
    if (!outPath.empty() && !(out = fopen(outPath.c_str(), "wb"))) {
        fprintf(stderr, "%s: cannot be written\n", outPath.c_str());
        CloseFrameServer(server);
        return 1;
    }
    int result = 0;
    auto serving = std::chrono::steady_clock::now();
    for (int32_t n : frames) {
        auto asked = std::chrono::steady_clock::now();
        int slot = AcquireFrame(server, n, &problem);
        double ms = Since(asked);
        if (slot < 0) {
            fprintf(stderr, "frame %d: %s\n", n, problem.c_str());
            result = 4;
            continue;
        }
        if (timings) fprintf(stderr, "frame %d: %.2f ms\n", n, ms);
        if (out) {
            const uint8_t* rows = slots[slot];
            if (layout == "dib") {
                fwrite(rows, 1, frameBytes, out);
            } else {
                for (int32_t y = 0; y < facts.height; ++y)
                    fwrite(DibRowFromTop(rows, stride, facts.height, y), 1, static_cast<size_t>(facts.width) * 3, out);
            }
        }
        ReleaseFrame(server, slot);
    }
    double total = Since(serving);
    if (!frames.empty())
        fprintf(stderr, "served %zu frames in %.1f ms (%.1f frames/s)\n", frames.size(), total,
                frames.size() * 1000.0 / (total > 0 ? total : 1));
    if (out && fclose(out) != 0) result = 1;
    CloseFrameServer(server);
    return result;
}
