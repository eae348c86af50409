// pxhost's own cost per frame for 1920x1080 24-bit AVI, beside memcpy of
// one frame in the same run: GetFrame (reading the frame from the input
// AVI into the block handed to the plug-in), AddFrame (taking the plug-in's
// frame and writing it to the output AVI), and both, as one pass of a
// plug-in that fetches a frame and adds one costs the host. The files lie
// in the temporary folder; the system's file cache is warm after the first
// pass, as it is for a movie read more than once. The first argument puts
// the files in another folder (e.g. Z:\\dev\\shm, memory rather than disk).
#include <windows.h>

#include <vfw.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "file_host.h"
#include "input_movies.h"
#include "output_movie.h"
#include "sample_movie.h"
#include "side_by_side.h"

namespace {

const int32_t kWidth = 1920, kHeight = 1080, kFrames = 24, kReps = 60;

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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_folder = std::string(argv[1]) + "\\";
    AVIFileInit();
    std::string inPath = TempPath("pxhost_bench_in.avi"), outPath = TempPath("pxhost_bench_out.avi");
    if (!WriteInput(inPath)) return 1;

    std::vector<InputMovie> movies(1);
    InputOptions in;
    in.path = inPath;
    std::string problem;
    OutputMovie out;
    DeleteFileA(outPath.c_str());
    if (!OpenInputMovie(in, &movies[0], &problem) || !PrepareOutput(outPath, OUTPUT_AVI, true, &out, &problem)) {
        fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    StartFileHost(&movies, &out, "bench");
    const HostServices* host = FileHostServices();
    // 3 x (reps + 1) frames of 6.2 MB stay below the 2 GB of an AVI file.
    NewMovieHandle made = host->CreateMovie(outPath.c_str(), host->GetFrame(1, 0), 3 * (kReps + 1));
    if (!made) return 1;

    size_t frameBytes = static_cast<size_t>(movies[0].frameBytes);
    std::vector<uint8_t> plugin(movies[0].format.size() + frameBytes), a(frameBytes, 1), b(frameBytes);
    memcpy(plugin.data(), host->GetFrame(1, 0), plugin.size());
    // memcpy from main memory: a source cycling through 200 MB of frames.
    const size_t kCycle = 32;
    std::vector<uint8_t> big(kCycle * frameBytes, 2);
    size_t cycle = 0;
    int32_t next = 0;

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

    double get = MedianMilliseconds([&] { KeepAlive(host->GetFrame(1, next++ % kFrames)); }, kReps);
    double add = MedianMilliseconds([&] { host->AddFrame(made, reinterpret_cast<const PackedDib*>(plugin.data())); },
                                    kReps);
    double both = MedianMilliseconds([&] {
        const PackedDib* frame = host->GetFrame(1, next++ % kFrames);
        KeepAlive(frame);
        host->AddFrame(made, reinterpret_cast<const PackedDib*>(plugin.data()));
    }, kReps);
    host->CloseMovie(made);

    printf("pxhost per 1920x1080 24-bit frame (%zu bytes), AVI in and out, median of %d\n", frameBytes, kReps);
    PrintHeading("against memcpy of one frame, cached pair");
    PrintRow("GetFrame: read from the input AVI", get, copyCached);
    PrintRow("AddFrame: copy out to the output AVI", add, copyCached);
    PrintRow("GetFrame + AddFrame: the host's cost per frame", both, copyCached);
    PrintHeading("against memcpy of one frame from main memory");
    PrintRow("GetFrame + AddFrame: the host's cost per frame", both, copyMemory);
    PrintHeading("against the system's own file reading and writing of one frame");
    PrintRow("ReadFile of one frame (the system alone)", readFile, copyCached);
    PrintRow("WriteFile of one frame (the system alone)", writeFile, copyCached);
    PrintRow("GetFrame against ReadFile", get, readFile);
    PrintRow("AddFrame against WriteFile", add, writeFile);
    PrintRow("GetFrame + AddFrame against ReadFile + WriteFile", both, readFile + writeFile);

    std::string ignored;
    FinishOutput(&out, false, &ignored);
    CloseInputMovie(&movies[0]);
    DeleteFileA(inPath.c_str());
    AVIFileExit();
    return 0;
}
