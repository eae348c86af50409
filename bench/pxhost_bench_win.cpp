// pxhost's own cost per frame for 1920x1080 24-bit AVI, beside memcpy of
// one frame in the same run. A plug-in of the benchmark's own runs through
// the host's services as a real one would, one pass per frame: GetFrame of
// the next input frame, its work (a copy of the frame into its output
// buffer, then computing for a while), AddFrame of the buffer.
//
// Two figures: the host's cost on the plug-in's thread (the time spent in
// GetFrame and AddFrame) while the plug-in works long enough per frame
// for the reader and writer threads to keep up; and the throughput of the
// whole run when the plug-in only copies, from the first GetFrame to the
// closed file. Beside them the system's own ReadFile and WriteFile of one
// frame's bytes. The files lie in the temporary folder, or in the folder
// of the first argument (e.g. Z:\dev\shm, in memory rather than on disk).
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "file_host.h"
#include "input_movies.h"
#include "output_movie.h"
#include "sample_movie.h"
#include "side_by_side.h"

namespace {

const int32_t kWidth = 1920, kHeight = 1080, kFrames = 48, kReps = 60;
const double kWorkMs = 25;  // the plug-in's own work per frame in the first figure

std::string g_folder;  // where the files go: the first argument, else the temporary folder

std::string TempPath(const char* name) {
    if (g_folder.empty()) {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        g_folder = folder;
    }
    return g_folder + name;
}

bool WriteInput(const std::string& path) {
    SampleOptions sample;
    sample.width = kWidth;
    sample.height = kHeight;
    sample.frames = kFrames;
    OutputMovie out;
    std::string problem;
    std::vector<uint8_t> format = SampleFormat(sample), frame;
    bool ok = PrepareOutput(path, OUTPUT_AVI, true, &out, &problem) &&
              CreateOutput(&out, format.data(), kFrames, &problem);
    for (int32_t k = 0; ok && k < kFrames; ++k) {
        DrawSampleFrame(sample, k, &frame);
        ok = WriteOutputFrame(&out, frame.data(), &problem);
    }
    ok = ok && FinishOutput(&out, true, &problem);
    if (!ok) fprintf(stderr, "%s\n", problem.c_str());
    return ok;
}

double Now() {
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The plug-in computing, on its own thread, until `until`.
void WorkUntil(double until) {
    while (Now() < until) {
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Passes {
    double getMs = 0, addMs = 0, hostMs = 0;  // medians per pass, on the plug-in's thread
    double copyMs = 0;                       // memcpy of one frame (cached pair), timed in each pass
    double ratio = 0;                        // median of each pass's host time / its memcpy
    double wholeMs = 0;                      // the whole run per frame, file closed
};

// One run of `count` passes through the host's services. Each pass also
// times a memcpy of one frame between the same two buffers, so that the
// host's cost is set against a memcpy made under the same load.
bool RunPasses(const std::string& inPath, const std::string& outPath, int count, double workMs, uint8_t* copyTo,
               const uint8_t* copyFrom, size_t frameBytes, Passes* result) {
    std::vector<InputMovie> movies(1);
    InputOptions in;
    in.path = inPath;
    std::string problem;
    OutputMovie out;
    if (!OpenInputMovie(in, "", &movies[0], &problem) || !PrepareOutput(outPath, OUTPUT_AVI, true, &out, &problem)) {
        fprintf(stderr, "%s\n", problem.c_str());
        return false;
    }
    StartFileHost(&movies, &out, "bench");
    const HostServices* host = FileHostServices();
    size_t bytes = movies[0].format.size() + static_cast<size_t>(movies[0].frameBytes);
    std::vector<uint8_t> buffer(bytes);
    std::vector<double> gets, adds, both, copies, ratios;
    double start = Now();
    const PackedDib* first = host->GetFrame(1, 0);
    NewMovieHandle made = host->CreateMovie(outPath.c_str(), first, count);
    bool ok = made != 0;
    for (int k = 0; ok && k < count; ++k) {
        double c0 = Now();
        memcpy(copyTo, copyFrom, frameBytes);
        KeepAlive(copyTo);
        double t0 = Now();
        const PackedDib* frame = host->GetFrame(1, k % kFrames);
        double t1 = Now();
        ok = frame != nullptr;
        if (!ok) break;
        memcpy(buffer.data(), frame, bytes);
        WorkUntil(t1 + workMs);
        double t2 = Now();
        ok = host->AddFrame(made, reinterpret_cast<const PackedDib*>(buffer.data())) != 0;
        double t3 = Now();
        gets.push_back(t1 - t0);
        adds.push_back(t3 - t2);
        both.push_back(t1 - t0 + t3 - t2);
        copies.push_back(t0 - c0);
        ratios.push_back((t1 - t0 + t3 - t2) / (t0 - c0));
    }
    if (made) ok = host->CloseMovie(made) && ok;
    double end = Now();
    FinishOutput(&out, false, &problem);
    CloseInputMovie(&movies[0]);
    if (!ok) {
        fprintf(stderr, "the benchmark's run failed\n");
        return false;
    }
    result->getMs = Median(gets);
    result->addMs = Median(adds);
    result->hostMs = Median(both);
    result->copyMs = Median(copies);
    result->ratio = Median(ratios);
    result->wholeMs = (end - start) / count;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_folder = std::string(argv[1]) + "\\";
    std::string inPath = TempPath("pxhost_bench_in.avi"), outPath = TempPath("pxhost_bench_out.avi");
    if (!WriteInput(inPath)) return 1;
    size_t frameBytes = static_cast<size_t>(3 * kWidth * kHeight);

    // memcpy of one frame: the same pair (cached), and from main memory (a
    // source cycling through 200 MB of frames).
    std::vector<uint8_t> a(frameBytes, 1), b(frameBytes);
    const size_t kCycle = 32;
    std::vector<uint8_t> big(kCycle * frameBytes, 2);
    size_t cycle = 0;
    double copyCached = MedianMilliseconds([&] { memcpy(b.data(), a.data(), frameBytes); KeepAlive(b.data()); }, kReps);
    double copyMemory = MedianMilliseconds([&] {
        memcpy(b.data(), big.data() + (cycle++ % kCycle) * frameBytes, frameBytes);
        KeepAlive(b.data());
    }, kReps);

    // The system's own part: reading a frame's bytes from the input file
    // and appending as many to a file, with nothing of pxhost around them.
    HANDLE input = CreateFileA(inPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string scratchPath = TempPath("pxhost_bench_scratch.bin");
    HANDLE scratch = CreateFileA(scratchPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    int32_t next = 0;
    double readFile = MedianMilliseconds([&] {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(4096 + (next++ % kFrames) * (frameBytes + 8));
        DWORD got = 0;
        SetFilePointerEx(input, at, nullptr, FILE_BEGIN);
        ReadFile(input, b.data(), static_cast<DWORD>(frameBytes), &got, nullptr);
    }, kReps);
    double writeFile = MedianMilliseconds([&] {
        DWORD done = 0;
        WriteFile(scratch, a.data(), static_cast<DWORD>(frameBytes), &done, nullptr);
    }, kReps);
    CloseHandle(scratch);
    CloseHandle(input);
    DeleteFileA(scratchPath.c_str());

    Passes working, copying;
    if (!RunPasses(inPath, outPath, kReps, kWorkMs, b.data(), a.data(), frameBytes, &working) ||
        !RunPasses(inPath, outPath, 2 * kReps, 0, b.data(), a.data(), frameBytes, &copying))
        return 1;

    printf("pxhost per 1920x1080 24-bit frame (%zu bytes), AVI in and out, in %s\n", frameBytes, g_folder.c_str());
    printf("memcpy of one frame before the runs: %.4f ms cached pair, %.4f ms from main memory\n", copyCached,
           copyMemory);
    printf("memcpy of one frame timed in each pass of the runs: %.4f ms (the pass's other work has pushed its\n"
           "buffers out of the cache)\n", working.copyMs);
    char title[160];
    snprintf(title, sizeof title, "the host's cost on the plug-in's thread, the plug-in working %.0f ms a frame "
             "(median of %d passes)", kWorkMs, kReps);
    PrintHeading(title);
    PrintRow("GetFrame: the frame read ahead, handed over", working.getMs, copyCached);
    PrintRow("AddFrame: the frame copied for the writer", working.addMs, copyCached);
    PrintRow("GetFrame + AddFrame", working.hostMs, copyCached);
    PrintRow("GetFrame + AddFrame against memcpy from main memory", working.hostMs, copyMemory);
    printf("%-56s %10s %10.4f %7.2fx\n", "GetFrame + AddFrame against memcpy in the same pass", "", working.copyMs,
           working.ratio);
    snprintf(title, sizeof title, "the whole run per frame, the plug-in only copying (%d frames, file closed)",
             2 * kReps);
    PrintHeading(title);
    PrintRow("per frame, from the first GetFrame to the closed file", copying.wholeMs, copyCached);
    PrintRow("of it on the plug-in's thread in GetFrame + AddFrame", copying.hostMs, copyCached);
    printf("%-56s %10.1f\n", "frames per second", 1000.0 / copying.wholeMs);
    PrintHeading("the system's own file reading and writing of one frame, with nothing of pxhost around it");
    PrintRow("ReadFile of one frame", readFile, copyCached);
    PrintRow("WriteFile of one frame", writeFile, copyCached);
    printf("%-56s %10.4f %10s %7.2fx\n", "the whole run per frame against ReadFile + WriteFile", copying.wholeMs, "",
           copying.wholeMs / (readFile + writeFile));

    DeleteFileA(inPath.c_str());
    return 0;
}
