// The AVI files pxhost writes, read back by Windows' own AVIFile functions
// (the reader the host's users have): every depth frame for frame, the
// first part of an OpenDML file as a reader of AVI 1.0 sees it, a movie
// that ends with fewer frames than announced, and what an unfinished run
// leaves. In the test's own process: the slot queue between two threads,
// and an output that ends its thread and closes its files on every path.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>
#include <vfw.h>

#include <string.h>

#include "movie_files.h"
#include "output_movie.h"
#include "test_frames.h"
#include "worker.h"

namespace {

const char* const kCopy = "PXCPY.PXE";

// A movie read through AVIFile: the stream's format, its length, and
// each frame's bytes as AVIStreamRead gives them.
bool ReadAviWithAviFile(const std::string& path, TestMovie* movie, LONG* length) {
    *movie = TestMovie();
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    bool ok = AVIFileOpenA(&file, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr) == 0 &&
              AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == 0;
    LONG formatBytes = 0;
    if (ok) ok = AVIStreamReadFormat(stream, 0, nullptr, &formatBytes) == 0 && formatBytes >= 40;
    if (ok) {
        movie->format.resize(static_cast<size_t>(formatBytes));
        ok = AVIStreamReadFormat(stream, 0, movie->format.data(), &formatBytes) == 0;
    }
    if (ok) {
        AVISTREAMINFOA info;
        AVIStreamInfoA(stream, &info, sizeof info);
        movie->rate = info.dwRate;
        movie->scale = info.dwScale;
        *length = AVIStreamLength(stream);
        for (LONG k = AVIStreamStart(stream); ok && k < AVIStreamStart(stream) + *length; ++k) {
            LONG bytes = 0;
            ok = AVIStreamRead(stream, k, 1, nullptr, 0, &bytes, nullptr) == 0 && bytes > 0;
            std::vector<uint8_t> rows(static_cast<size_t>(bytes));
            if (ok) ok = AVIStreamRead(stream, k, 1, rows.data(), bytes, nullptr, nullptr) == 0;
            movie->rows.push_back(rows);
        }
    }
    if (stream) AVIStreamRelease(stream);
    if (file) AVIFileRelease(file);
    AVIFileExit();
    return ok;
}

uint32_t Field32(const std::vector<uint8_t>& header, size_t at) {
    uint32_t v;
    memcpy(&v, header.data() + at, 4);
    return v;
}

// The picture fields of the source, biSizeImage the rows' size, and the
// colour table or masks.
void ExpectFormat(const TestMovie& source, const TestMovie& got, const std::string& what) {
    ASSERT_GE(got.format.size(), 40u) << what;
    EXPECT_EQ(memcmp(got.format.data() + 4, source.format.data() + 4, 12), 0) << what << ": size, planes, depth";
    EXPECT_EQ(Field32(got.format, 16), Field32(source.format, 16)) << what << ": compression";
    EXPECT_EQ(Field32(got.format, 20), source.rows[0].size()) << what << ": biSizeImage";
    EXPECT_EQ(std::vector<uint8_t>(got.format.begin() + 40, got.format.end()),
              std::vector<uint8_t>(source.format.begin() + 40, source.format.end()))
        << what << ": colour table or masks";
}

void ExpectFrames(const TestMovie& source, size_t frames, const TestMovie& got, const std::string& what) {
    ExpectFormat(source, got, what);
    ASSERT_EQ(got.rows.size(), frames) << what;
    for (size_t k = 0; k < frames; ++k) EXPECT_EQ(got.rows[k], source.rows[k]) << what << ": frame " << k;
}

ProgramRun RunWithEnvironment(const std::vector<std::pair<const char*, const char*>>& settings,
                              const std::vector<std::string>& args) {
    for (const auto& s : settings) SetEnvironmentVariableA(s.first, s.second);
    ProgramRun run = RunPxhost(args);
    for (const auto& s : settings) SetEnvironmentVariableA(s.first, nullptr);
    return run;
}

struct DepthCase {
    uint16_t bits;
    uint32_t compression;
};

TEST(PxhostWriter, AviFileReadsEveryDepthBackFrameForFrame) {
    const DepthCase depths[] = {{1, 0}, {4, 0}, {8, 0}, {16, 0}, {16, 3}, {24, 0}, {32, 0}, {32, 3}};
    for (const DepthCase& d : depths) {
        std::string what = std::to_string(d.bits) + (d.compression == 3 ? " bits with masks" : " bits");
        std::string dir = FreshFolder("depth");
        // 7 pixels wide: every depth has filler at the row ends.
        TestMovie source = MakeTestMovie(7, 5, d.bits, d.compression, 6);
        source.rate = 30000;
        source.scale = 1001;
        WriteBmpFolder(dir + "\\in", source);
        ProgramRun run = RunPxhost({"-p", PluginPath(kCopy), "-i", dir + "\\in", "--rate", "30000/1001", "-o",
                                    dir + "\\out.avi"});
        ASSERT_EQ(run.exitCode, 0u) << what << "\n" << run.err;
        TestMovie got;
        LONG length = 0;
        ASSERT_TRUE(ReadAviWithAviFile(dir + "\\out.avi", &got, &length)) << what;
        EXPECT_EQ(length, 6) << what;
        EXPECT_EQ(got.rate * 1001, got.scale * 30000) << what << ": " << got.rate << "/" << got.scale;
        ExpectFrames(source, 6, got, what);
    }
}

TEST(PxhostWriter, BeyondThePartLimitAReaderOfAvi10FindsTheFirstPartWhole) {
    // Parts of 20 KB hold four frames of 40x30 at 24 bits: 18 frames make
    // five parts. AVIFile reads no OpenDML: it must see the frames of the
    // first part, through its idx1, and nothing wrong.
    std::string dir = FreshFolder("parts");
    TestMovie source = MakeTestMovie(40, 30, 24, 0, 18);
    WriteBmpFolder(dir + "\\in", source);
    ProgramRun run = RunWithEnvironment({{"PXHOST_AVI_PART_BYTES", "20000"}},
                                        {"-p", PluginPath(kCopy), "-i", dir + "\\in", "-o", dir + "\\out.avi"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    TestMovie got;
    LONG length = 0;
    ASSERT_TRUE(ReadAviWithAviFile(dir + "\\out.avi", &got, &length));
    ASSERT_GE(got.rows.size(), 1u);
    ASSERT_LT(got.rows.size(), 18u) << "the limit made no second part";
    ExpectFrames(source, got.rows.size(), got, "first part");
}

TEST(PxhostWriter, AMovieEndedBeforeItsAnnouncedLengthIsCompletedForItsFrames) {
    // PXCPY announces 40 frames and adds the input's 9: a file on a disk
    // is completed for the 9, in AVI 1.0 and across OpenDML parts.
    for (const char* limit : {"", "20000"}) {
        std::string dir = FreshFolder("fewer");
        TestMovie source = MakeTestMovie(40, 30, 24, 0, 9);
        WriteBmpFolder(dir + "\\in", source);
        ProgramRun run =
            RunWithEnvironment({{"PXCPY_ANNOUNCE", "40"}, {"PXHOST_AVI_PART_BYTES", *limit ? limit : nullptr}},
                               {"-p", PluginPath(kCopy), "-i", dir + "\\in", "-o", dir + "\\out.avi"});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        TestMovie got;
        LONG length = 0;
        ASSERT_TRUE(ReadAviWithAviFile(dir + "\\out.avi", &got, &length));
        if (!*limit) {
            EXPECT_EQ(length, 9);
            ExpectFrames(source, 9, got, "AVI 1.0");
        } else {
            ExpectFrames(source, got.rows.size(), got, "first part");
        }
    }
}

TEST(PxhostWriter, AStalePartialOutputIsNamedWhenItIsRemoved) {
    std::string dir = FreshFolder("stale");
    WriteBmpFolder(dir + "\\in", MakeTestMovie(4, 4, 24, 0, 2));
    WriteBytes(dir + "\\out.avi.pxhost-partial", std::vector<uint8_t>(1000, 7));
    ProgramRun run = RunPxhost({"-p", PluginPath(kCopy), "-i", dir + "\\in", "-o", dir + "\\out.avi"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(Contains(run.err, "note: removed " + dir + "\\out.avi.pxhost-partial, the unfinished output of an "
                                                           "earlier run"))
        << run.err;
    EXPECT_FALSE(FileExists(dir + "\\out.avi.pxhost-partial"));
    TestMovie got;
    LONG length = 0;
    EXPECT_TRUE(ReadAviWithAviFile(dir + "\\out.avi", &got, &length));
    EXPECT_EQ(length, 2);
}

// --- in this process ---------------------------------------------------------

struct Consumer {
    SlotQueue queue;
    std::vector<int32_t> seen;
    size_t breakAfter = 0;  // 0: never
};

DWORD WINAPI Consume(void* context) {
    Consumer* c = static_cast<Consumer*>(context);
    for (;;) {
        Slot* slot = WaitForFullSlot(&c->queue);
        if (!slot) break;
        c->seen.push_back(slot->index);
        if (c->seen.size() == c->breakAfter) {
            BreakSlots(&c->queue);
            break;
        }
        HandBackSlot(&c->queue);
    }
    return 0;
}

TEST(PxhostSlotQueue, KeepsTheOrderDrainsOnStopAndABreakFreesTheProducer) {
    {  // 100 frames through 4 slots, in order; a stop lets the last be taken
        Consumer c;
        SetUpSlots(&c.queue, 16, 1 << 20);
        ASSERT_EQ(c.queue.count, MAX_SLOTS);
        ASSERT_TRUE(StartWorker(&c.queue.worker, Consume, &c));
        for (int32_t k = 0; k < 100; ++k) {
            Slot* slot = WaitForEmptySlot(&c.queue);
            ASSERT_NE(slot, nullptr) << k;
            slot->index = k;
            HandOverSlot(&c.queue);
        }
        StopWorker(&c.queue.worker);
        ASSERT_EQ(c.seen.size(), 100u);
        for (int32_t k = 0; k < 100; ++k) EXPECT_EQ(c.seen[k], k);
    }
    {  // the consumer gives up at the 10th: the producer is not kept waiting
        Consumer c;
        c.breakAfter = 10;
        SetUpSlots(&c.queue, 16, 1 << 20);
        ASSERT_TRUE(StartWorker(&c.queue.worker, Consume, &c));
        int32_t handed = 0;
        while (Slot* slot = WaitForEmptySlot(&c.queue)) {
            slot->index = handed++;
            HandOverSlot(&c.queue);
            ASSERT_LE(handed, 10 + MAX_SLOTS) << "the producer was never told";
        }
        StopWorker(&c.queue.worker);
        EXPECT_EQ(c.seen.size(), 10u);
    }
    {  // a budget for fewer slots than four, and at least one
        SlotQueue q;
        SetUpSlots(&q, 1000, 2500);
        EXPECT_EQ(q.count, 2);
        SetUpSlots(&q, 1000, 10);
        EXPECT_EQ(q.count, 1);
    }
}

// By request: each slot filled with its frame number, frame 3 unreadable.
DWORD WINAPI FillByNumber(void* context) {
    SlotQueue* q = static_cast<SlotQueue*>(context);
    while (Slot* slot = WaitForWantedSlot(q)) {
        memcpy(slot->bytes.get(), &slot->index, sizeof slot->index);
        FinishSlot(q, slot, slot->index != 3, slot->index == 3 ? "frame 3 is damaged" : "");
    }
    return 0;
}

// Waits until every frame asked for ahead is read.
void WaitUntilRead(SlotQueue* q) {
    for (;;) {
        Lock(&q->worker);
        bool busy = false;
        for (int i = 0; i < q->count; ++i) busy |= q->slots[i].state == SLOT_WANTED || q->slots[i].state == SLOT_FILLING;
        Unlock(&q->worker);
        if (!busy) return;
        Sleep(1);
    }
}

int32_t FrameIn(const Slot* slot) {
    int32_t n;
    memcpy(&n, slot->bytes.get(), sizeof n);
    return n;
}

TEST(PxhostSlotQueue, ByRequestHandsOverTheFrameAskedForAndKeepsItUntilTheNext) {
    SlotQueue q;
    SetUpSlots(&q, 16, 1 << 20);
    ASSERT_EQ(q.count, MAX_SLOTS);
    ASSERT_TRUE(StartWorker(&q.worker, FillByNumber, &q));
    // Forwards, then backwards, then a jump back onto a frame read ahead
    // while other frames are wanted in its place: each request gets its
    // own frame, and the one taken stays as it is while the others are read.
    struct Request {
        int32_t frame;
        std::vector<int32_t> ahead;
    };
    const Request requests[] = {{10, {11, 12, 13}}, {11, {12, 13, 14}}, {10, {9, 8, 7}},
                                {9, {8, 7, 6}},     {7, {8, 9, 10}},    {20, {}}};
    for (const Request& r : requests) {
        std::string problem;
        Slot* slot = RequestSlot(&q, r.frame, r.ahead.data(), static_cast<int>(r.ahead.size()), &problem);
        ASSERT_NE(slot, nullptr) << r.frame << ": " << problem;
        EXPECT_EQ(FrameIn(slot), r.frame);
        WaitUntilRead(&q);
        EXPECT_EQ(FrameIn(slot), r.frame) << "the frame taken was overwritten";
        EXPECT_EQ(slot->state, SLOT_TAKEN);
    }
    {  // a frame that cannot be read says why, and is read again when asked again
        std::string problem;
        EXPECT_EQ(RequestSlot(&q, 3, nullptr, 0, &problem), nullptr);
        EXPECT_EQ(problem, "frame 3 is damaged");
        EXPECT_EQ(RequestSlot(&q, 3, nullptr, 0, &problem), nullptr);
        Slot* slot = RequestSlot(&q, 4, nullptr, 0, &problem);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(FrameIn(slot), 4);
    }
    StopWorker(&q.worker);
}

int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

// No handle is open on the file: it can be opened for no sharing at all.
bool OpenByNoOne(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

TEST(PxhostOutputMovie, EndsItsThreadAndClosesItsFilesOnEveryPath) {
    std::vector<uint8_t> frame = MakeDib([] {
        DibSpec spec;
        spec.width = 8;
        spec.height = 6;
        return spec;
    }());
    std::vector<uint8_t> grey = MakeDib([] {
        DibSpec spec;
        spec.bitCount = 8;
        return spec;
    }());
    int threads = ThreadsOfThisProcess();
    enum Path { COMPLETED, REFUSED_AT_CREATION, LEFT_WITHOUT_FINISHING, REMOVED };
    for (Path path : {COMPLETED, REFUSED_AT_CREATION, LEFT_WITHOUT_FINISHING, REMOVED}) {
        std::string what = "path " + std::to_string(path);
        std::string dir = FreshFolder("release");
        std::string name = dir + (path == REFUSED_AT_CREATION ? "\\out.raw" : "\\out.avi");
        {
            OutputMovie out;
            std::string problem;
            ASSERT_TRUE(PrepareOutput(name, OUTPUT_BY_NAME, false, &out, &problem)) << problem;
            if (path == REFUSED_AT_CREATION) {
                EXPECT_FALSE(CreateOutput(&out, grey.data(), 3, &problem));  // raw takes 24 bits only
                EXPECT_TRUE(FinishOutput(&out, false, &problem));
                EXPECT_FALSE(FileExists(name + ".pxhost-partial")) << what;
                continue;
            }
            ASSERT_TRUE(CreateOutput(&out, frame.data(), 3, &problem)) << problem;
            EXPECT_EQ(ThreadsOfThisProcess(), threads + 1) << what;
            for (int k = 0; k < (path == COMPLETED ? 3 : 2); ++k)
                ASSERT_TRUE(WriteOutputFrame(&out, frame.data(), &problem)) << problem;
            if (path == COMPLETED) {
                EXPECT_TRUE(FinishOutput(&out, true, &problem)) << problem;
                EXPECT_TRUE(OpenByNoOne(name)) << what;
            } else if (path == REMOVED) {
                EXPECT_TRUE(FinishOutput(&out, false, &problem)) << problem;
                EXPECT_FALSE(FileExists(name + ".pxhost-partial")) << what;
            }
        }
        EXPECT_EQ(ThreadsOfThisProcess(), threads) << what;
        if (path == LEFT_WITHOUT_FINISHING) {
            EXPECT_TRUE(OpenByNoOne(name + ".pxhost-partial")) << what;
        }
    }
}

}  // namespace
