// pxhost's own cost per frame for 1920x1080 24-bit AVI, each figure turn
// about with its baseline in the same loop. A plug-in of the benchmark's
// own runs through the host's services as a real one would, one pass per
// frame: GetFrame of the next input frame, its work (a copy of the frame
// into its output buffer, then computing for a while), AddFrame of the
// buffer.
//
// Two figures. The host's cost on the plug-in's thread (the time spent in
// GetFrame and AddFrame) while the plug-in works long enough per frame for
// the reader and writer threads to keep up, beside memcpy of the same
// frame into the same output buffer timed in the same pass, right after
// the plug-in's own copy of it (so from the cache: the fastest a frame
// can be handed over). And the whole run when the plug-in only copies,
// from the first GetFrame to the closed file, in rounds turn about with
// the system's own ReadFile and WriteFile of the same frames' bytes from
// the same input file into a file in the same folder. The files lie in
// the temporary folder, or in the folder of the first argument (e.g.
// Z:\dev\shm, in memory rather than on disk).
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "file_host.h"
#include "input_movies.h"
#include "output_movie.h"
#include "sample_movie.h"
#include "side_by_side.h"

namespace {

const int32_t kWidth = 1920, kHeight = 1080, kFrames = 48, kReps = 60, kRunFrames = 120, kRounds = 5;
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

struct Passes {
    SideBySide get, add, host;  // on the plug-in's thread, each beside the pass's memcpy
    double wholeMs = 0;         // the whole run, first GetFrame to the closed file
};

// One run of `count` passes through the host's services.
bool RunPasses(const std::string& inPath, const std::string& outPath, int count, double workMs, Passes* result) {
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
    double start = Now();
    const PackedDib* first = host->GetFrame(1, 0);
    NewMovieHandle made = host->CreateMovie(outPath.c_str(), first, count);
    bool ok = made != 0;
    for (int k = 0; ok && k < count; ++k) {
        double t0 = Now();
        const PackedDib* frame = host->GetFrame(1, k % kFrames);
        double t1 = Now();
        ok = frame != nullptr;
        if (!ok) break;
        memcpy(buffer.data(), frame, bytes);  // the plug-in's own copy
        double c0 = Now();
        memcpy(buffer.data(), frame, bytes);  // the baseline: the same bytes again
        KeepAlive(buffer.data());
        double c1 = Now();
        WorkUntil(t1 + workMs);
        double t2 = Now();
        ok = host->AddFrame(made, reinterpret_cast<const PackedDib*>(buffer.data())) != 0;
        double t3 = Now();
        result->get.Add(t1 - t0, c1 - c0);
        result->add.Add(t3 - t2, c1 - c0);
        result->host.Add(t1 - t0 + t3 - t2, c1 - c0);
    }
    if (made) ok = host->CloseMovie(made) && ok;
    double end = Now();
    FinishOutput(&out, false, &problem);
    CloseInputMovie(&movies[0]);
    if (!ok) {
        fprintf(stderr, "the benchmark's run failed\n");
        return false;
    }
    result->wholeMs = (end - start) / count;
    return true;
}

// The system's own part of a run: the frames' bytes read from the input
// file with ReadFile and appended to a new file with WriteFile, one call
// each per frame, with nothing of pxhost around them. Per frame.
double SystemCopyMs(const std::string& inPath, const std::string& scratchPath, int count, size_t frameBytes,
                    uint8_t* buffer) {
    double start = Now();
    HANDLE input = CreateFileA(inPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE scratch = CreateFileA(scratchPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    for (int k = 0; k < count; ++k) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(4096 + (k % kFrames) * (frameBytes + 8));
        DWORD got = 0, done = 0;
        SetFilePointerEx(input, at, nullptr, FILE_BEGIN);
        ReadFile(input, buffer, static_cast<DWORD>(frameBytes), &got, nullptr);
        WriteFile(scratch, buffer, static_cast<DWORD>(frameBytes), &done, nullptr);
    }
    CloseHandle(scratch);
    CloseHandle(input);
    double end = Now();
    DeleteFileA(scratchPath.c_str());
    return (end - start) / count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_folder = std::string(argv[1]) + "\\";
    std::string inPath = TempPath("pxhost_bench_in.avi"), outPath = TempPath("pxhost_bench_out.avi");
    if (!WriteInput(inPath)) return 1;
    size_t frameBytes = static_cast<size_t>(3 * kWidth * kHeight);
    std::vector<uint8_t> buffer(frameBytes);
    std::string scratchPath = TempPath("pxhost_bench_scratch.bin");

    Passes working;
    if (!RunPasses(inPath, outPath, kReps, kWorkMs, &working)) return 1;
    // The whole run and the system's own copy of the same frames, round
    // after round in turn.
    SideBySide whole;
    for (int round = 0; round < kRounds; ++round) {
        Passes copying;
        if (!RunPasses(inPath, outPath, kRunFrames, 0, &copying)) return 1;
        whole.Add(copying.wholeMs, SystemCopyMs(inPath, scratchPath, kRunFrames, frameBytes, buffer.data()));
    }
    DeleteFileA(outPath.c_str());

    printf("pxhost per 1920x1080 24-bit frame (%zu bytes), AVI in and out, in %s\n", frameBytes, g_folder.c_str());
    char title[200];
    snprintf(title, sizeof title, "the host's cost on the plug-in's thread, the plug-in working %.0f ms a frame "
             "(%d passes),\nbeside memcpy of the same frame into the same buffer in each pass", kWorkMs, kReps);
    PrintHeading(title);
    PrintRow("GetFrame: the frame read ahead, handed over", working.get);
    PrintRow("AddFrame: the frame copied for the writer", working.add);
    PrintRow("GetFrame + AddFrame", working.host);
    snprintf(title, sizeof title, "the whole run per frame, the plug-in only copying (%d frames, file closed; "
             "%d rounds),\nbeside ReadFile + WriteFile of the same frames, in turn", kRunFrames, kRounds);
    PrintHeading(title, "system");
    PrintRow("per frame, from the first GetFrame to the closed file", whole);
    printf("%-58s %10.1f %12.1f\n", "frames per second", 1000.0 / whole.OpMs(), 1000.0 / whole.BaselineMs());

    DeleteFileA(inPath.c_str());
    return 0;
}
