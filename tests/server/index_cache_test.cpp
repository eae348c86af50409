// The index cache as commands meet it: a second command does not index
// again, a changed movie is indexed again, a damaged or foreign index file
// is ignored and replaced, a folder that cannot be written costs only an
// index pass, and eight commands at once on one new movie all give exact
// frames.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame_server.h"
#include "packed_dib.h"
#include "server_movies.h"

#ifndef FRAME_SERVER_TOOL
#error "FRAME_SERVER_TOOL: the path of frame_server_tool"
#endif

namespace {

// Checks when the index of a movie is taken from the cache folder and when it is made anew. Serve
// opens a movie, records the progress callbacks, compares three frames with the reference and
// closes the server; Indexed then reads the callbacks as the sign of an index pass. The tests open
// a movie, disturb the movie, its index or the folder, and open it again, with IndexFiles and
// StampOf showing what lies on disk. The last test runs the tool in eight processes at once.
struct Sample {
    std::string path;
    Reference reference;
};

// Two small movies of their own folder, made once.
const Sample& SampleMovie(int which) {
    static Sample samples[2];
    static std::string folder = FreshFolder("cache-movies");
    Sample& s = samples[which];
    // A path that is set marks the sample as made. It is set before ffmpeg runs, so a failed
    // attempt is not repeated.
    if (!s.path.empty()) return s;
    // The two differ in picture and length, 50 frames against 30, so an index used for the wrong
    // movie shows in the frame count as well as in the pixels.
    s.path = folder + (which == 0 ? "/first.mp4" : "/second.mp4");
    ProgramRun made = RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  which == 0 ? "testsrc2=size=160x120:rate=25:duration=2"
                                             : "testsrc=size=160x120:rate=30:duration=1",
                                  "-c:v", "libx264", "-preset", "veryfast", "-g", "10", "-bf", "2", s.path},
                                 60);
    // ASSERT_EQ returns without a value and cannot be used in a function that returns one, so a
    // failure is noted here and the caller goes on.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    s.reference = ReferenceFrames(s.path);
    return s;
}

struct Progress {
    std::vector<int> heard;
    // Static, so that it fits a plain callback. The context must be the Progress that collects the
    // numbers.
    static void Hear(void* context, int percent) { static_cast<Progress*>(context)->heard.push_back(percent); }
};

struct Served {
    ServeResult result = SERVE_UNREADABLE;
    std::string problem;
    ServedFacts facts;
    Progress progress;
    // Stays false when the open is refused, so a test may check it without looking at the result
    // first.
    bool framesExact = false;
};

// Opens the movie with this cache folder, notes whether it was indexed
// (the progress is heard only while indexing), and checks a few frames.
Served Serve(const Sample& sample, const std::string& cache) {
    Served served;
    ServeOptions options;
    options.cacheFolder = cache;
    options.indexProgress = Progress::Hear;
    // The server holds the address of a member of served, which stays in place until the server is
    // closed below.
    options.progressContext = &served.progress;
    FrameServer* server = nullptr;
    served.result = OpenFrameServer(sample.path, options, &server, &served.facts, &served.problem);
    if (served.result != SERVE_OK) return served;
    const size_t bytes = static_cast<size_t>(DibStride(served.facts.width, 24) * served.facts.height);
    // One block holds both slots, the second right after the first. It must live until
    // CloseFrameServer.
    std::vector<uint8_t> memory(bytes * 2);
    uint8_t* slots[2] = {memory.data(), memory.data() + bytes};
    FrameStore store{slots, 2, bytes};
    std::string problem;
    // A failed attach or another frame count leaves this false, and then no frame is asked. That
    // also keeps the numbers below within the reference.
    served.framesExact = AttachFrameStore(server, store, &problem) &&
                         served.facts.frameCount == sample.reference.Count();
    // Last, first, middle: 49, 0 and 25 of 50 frames, so the server has to jump both ways.
    for (int32_t n : {served.facts.frameCount - 1, 0, served.facts.frameCount / 2}) {
        // Stops at the first mismatch, as the assignment below would otherwise let a later good
        // frame hide it.
        if (!served.framesExact) break;
        int slot = AcquireFrame(server, n, &problem);
        // The slot is tested first, because a refused frame gives a negative number that must not
        // index slots.
        served.framesExact = slot >= 0 && FirstDifferentRow(slots[slot], sample.reference.Frame(n), served.facts.width,
                                                            served.facts.height) == -1;
        if (slot >= 0) ReleaseFrame(server, slot);
    }
    CloseFrameServer(server);
    return served;
}

bool Indexed(const Served& served) { return !served.progress.heard.empty(); }

// The index files in a folder, by name.
std::vector<std::string> IndexFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that does not exist gives an empty list, the same as one without an index.
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Compares the last six characters. A name that is only the ending does not count, and a
        // directory with the ending does.
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".index") == 0) names.push_back(folder + "/" + name);
    }
    closedir(dir);
    return names;
}

// Two signs of a rewrite: a new file renamed into place normally has another inode, and one
// written over in place keeps its inode but gets a new time.
struct FileStamp {
    ino_t inode = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp& o) const { return inode == o.inode && modifiedNs == o.modifiedNs; }
};

FileStamp StampOf(const std::string& path) {
    struct stat st;
    FileStamp stamp;
    if (stat(path.c_str(), &st) == 0) {
        stamp.inode = st.st_ino;
        // The seconds are widened before the multiplication, since the product needs 64 bits. A
        // missing file leaves the stamp all zero.
        stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

// Gives a test a file of its own to change, so that the shared sample stays as it was made.
std::string CopyOf(const std::string& path, const std::string& folder, const std::string& name) {
    std::string copy = folder + "/" + name;
    WriteBytes(copy, ReadBytes(path));
    return copy;
}

TEST(IndexCache, ASecondOpenDoesNotIndexAgain) {
    const std::string cache = FreshFolder("cache");
    Sample sample = SampleMovie(0);
    Served first = Serve(sample, cache);
    ASSERT_EQ(first.result, SERVE_OK) << first.problem;
    EXPECT_TRUE(first.framesExact);
    // An assertion that ends the test, because back() below may not be called on an empty list.
    ASSERT_TRUE(Indexed(first));
    // The progress of the pass: rising to the whole file.
    for (size_t i = 1; i < first.progress.heard.size(); ++i)
        EXPECT_GE(first.progress.heard[i], first.progress.heard[i - 1]);
    EXPECT_EQ(first.progress.heard.back(), 100);
    std::vector<std::string> files = IndexFiles(cache);
    ASSERT_EQ(files.size(), 1u);
    const FileStamp written = StampOf(files[0]);

    Served second = Serve(sample, cache);
    ASSERT_EQ(second.result, SERVE_OK) << second.problem;
    EXPECT_TRUE(second.framesExact);
    EXPECT_FALSE(Indexed(second));
    // Same inode and time: the second open has only read the index and not written it again.
    EXPECT_TRUE(StampOf(files[0]) == written);
    EXPECT_EQ(second.facts.frameTimes, first.facts.frameTimes);
}

TEST(IndexCache, AChangedMovieIsIndexedAgain) {
    struct Change {
        const char* what;
        void (*apply)(const std::string& path);
        int becomes;  // the sample movie it then is
    } changes[] = {
        {"touched a nanosecond later",
         [](const std::string& path) {
             struct stat st;
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             // The access time is kept and the modification time moves by the smallest step. The
             // bytes and the size stay equal, so only the time tells that the file was touched.
             timespec times[2] = {st.st_atim, st.st_mtim};
             // Carries into the seconds: 999999999 + 1 is no valid nanosecond count, so it becomes
             // 0 in the next second.
             if (++times[1].tv_nsec >= 1000000000) {
                 times[1].tv_nsec = 0;
                 ++times[1].tv_sec;
             }
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         0},
        {"replaced by another movie",
         [](const std::string& path) { WriteBytes(path, ReadBytes(SampleMovie(1).path)); }, 1},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const std::string folder = FreshFolder("changed");
        Sample sample = SampleMovie(0);
        // Only this local Sample is pointed at the copy. The static one keeps its path for the
        // other tests.
        sample.path = CopyOf(sample.path, folder, "movie.mp4");
        ASSERT_TRUE(Indexed(Serve(sample, folder + "/cache")));
        // at() throws on an empty list, so a missing index fails the test instead of reading past
        // the end.
        const FileStamp before = StampOf(IndexFiles(folder + "/cache").at(0));
        c.apply(sample.path);
        // After the replacement the same path holds the other movie, so its frames are what the
        // server must now give.
        sample.reference = SampleMovie(c.becomes).reference;
        Served again = Serve(sample, folder + "/cache");
        ASSERT_EQ(again.result, SERVE_OK) << again.problem;
        EXPECT_TRUE(Indexed(again));
        EXPECT_TRUE(again.framesExact);
        std::vector<std::string> files = IndexFiles(folder + "/cache");
        // The new index has taken the place of the old one, and a movie that changes often does
        // not fill the folder.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_FALSE(StampOf(files[0]) == before);
        // The rewritten index must also be good: a third open finds it and makes no pass.
        EXPECT_FALSE(Indexed(Serve(sample, folder + "/cache")));
    }
}

TEST(IndexCache, ADamagedOrForeignIndexIsIgnoredAndReplaced) {
    struct Damage {
        const char* what;
        void (*apply)(const std::string& index, const std::string& foreign);
    } damages[] = {
        {"emptied", [](const std::string& index, const std::string&) { WriteBytes(index, {}); }},
        {"cut in half",
         [](const std::string& index, const std::string&) {
             std::vector<uint8_t> bytes = ReadBytes(index);
             bytes.resize(bytes.size() / 2);
             WriteBytes(index, bytes);
         }},
        {"one byte changed",
         [](const std::string& index, const std::string&) {
             std::vector<uint8_t> bytes = ReadBytes(index);
             // Flipping a bit changes the byte whatever it was, where writing a fixed value might
             // leave it the same.
             bytes[bytes.size() / 3] ^= 0x01;
             WriteBytes(index, bytes);
         }},
        {"noise",
         [](const std::string& index, const std::string&) {
             std::mt19937 random(5);
             std::vector<uint8_t> bytes(4096);
             for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
             WriteBytes(index, bytes);
         }},
        {"another movie's index",
         [](const std::string& index, const std::string& foreign) { WriteBytes(index, ReadBytes(foreign)); }},
        {"a folder in its place",
         [](const std::string& index, const std::string&) {
             // A file cannot be renamed over a directory, so this index can be neither read nor
             // replaced.
             ASSERT_EQ(unlink(index.c_str()), 0);
             ASSERT_EQ(mkdir(index.c_str(), 0755), 0);
         }},
    };
    const std::string other = FreshFolder("other");
    ASSERT_TRUE(Indexed(Serve(SampleMovie(1), other)));
    // A whole and valid index, but of the second movie: it can be told from the right one only by
    // what it says of its movie.
    const std::string foreign = IndexFiles(other).at(0);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const std::string cache = FreshFolder("damaged");
        ASSERT_TRUE(Indexed(Serve(SampleMovie(0), cache)));
        const std::string index = IndexFiles(cache).at(0);
        d.apply(index, foreign);
        Served again = Serve(SampleMovie(0), cache);
        ASSERT_EQ(again.result, SERVE_OK) << again.problem;
        EXPECT_TRUE(Indexed(again));
        EXPECT_TRUE(again.framesExact);
        // The directory still blocks the place after the pass, so only the other cases can expect
        // the next open to find an index.
        if (std::string(d.what) != "a folder in its place") {
            EXPECT_FALSE(Indexed(Serve(SampleMovie(0), cache)));
        }
    }
}

TEST(IndexCache, AFolderThatCannotBeWrittenCostsOnlyAnIndexPass) {
    const std::string folder = FreshFolder("unwritable");
    const std::string file = folder + "/a-file";
    WriteBytes(file, {1, 2, 3});
    // Once the folder would lie below a regular file, and once it is that file. Both fail even for
    // a user whom permission bits do not stop.
    for (const std::string& cache : {file + "/pxhost", file}) {
        SCOPED_TRACE(cache);
        Served first = Serve(SampleMovie(0), cache);
        ASSERT_EQ(first.result, SERVE_OK) << first.problem;
        EXPECT_TRUE(first.framesExact);
        // Nothing could be stored, so the second open has to index again.
        EXPECT_TRUE(Indexed(Serve(SampleMovie(0), cache)));
    }
    // The file that stood in the way must keep its three bytes.
    EXPECT_EQ(ReadBytes(file), (std::vector<uint8_t>{1, 2, 3}));
}

// Restores one variable of the environment when it goes.
struct SavedVariable {
    std::string name, value;
    // Tells a variable that was not set from one set to an empty string, so that the first is
    // unset again.
    bool was;
    explicit SavedVariable(const char* n) : name(n) {
        const char* v = getenv(n);
        was = v != nullptr;
        // Copied at once, as a later setenv may invalidate the pointer that getenv gave.
        if (v) value = v;
    }
    ~SavedVariable() {
        if (was)
            setenv(name.c_str(), value.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(IndexCache, TheFolderIsXdgCacheHomeElseTheHomeCache) {
    // Restored by the destructors, so the environment comes back even when an assertion leaves the
    // test early.
    SavedVariable xdg("XDG_CACHE_HOME"), home("HOME");
    const std::string folder = FreshFolder("default");
    setenv("XDG_CACHE_HOME", (folder + "/xdg").c_str(), 1);
    setenv("HOME", (folder + "/home").c_str(), 1);
    // An empty cache folder in the options leaves the choice to the environment.
    ASSERT_EQ(Serve(SampleMovie(0), "").result, SERVE_OK);
    EXPECT_EQ(IndexFiles(folder + "/xdg/pxhost").size(), 1u);
    // Not an absolute path: not a cache folder to use.
    setenv("XDG_CACHE_HOME", "relative", 1);
    ASSERT_EQ(Serve(SampleMovie(0), "").result, SERVE_OK);
    unsetenv("XDG_CACHE_HOME");
    ASSERT_EQ(Serve(SampleMovie(0), "").result, SERVE_OK);
    EXPECT_EQ(IndexFiles(folder + "/home/.cache/pxhost").size(), 1u);
    // The index below HOME is not only written there but also looked for there.
    EXPECT_FALSE(Indexed(Serve(SampleMovie(0), "")));
}

// Commands started together on a movie nobody indexed yet: each indexes
// it, each writes its index under a name of its own and renames it into
// place, and every one serves the command's frames.
TEST(IndexCache, EightCommandsAtOnceOnANewMovieAllGiveExactFrames) {
    const std::string folder = FreshFolder("eight");
    Sample sample = SampleMovie(0);
    sample.path = CopyOf(sample.path, folder, "new.mp4");
    const std::string cache = folder + "/cache";
    const int32_t count = sample.reference.Count();
    ASSERT_GT(count, 0);
    // Both lists have their full size before a thread starts. Each thread writes only its own
    // element of runs, so no lock is needed.
    std::vector<std::vector<int32_t>> orders(8);
    std::vector<ProgramRun> runs(8);
    std::vector<std::thread> commands;
    for (int i = 0; i < 8; ++i) {
        // A seed for each command, so that they ask for different frames and a failure can be
        // repeated.
        std::mt19937 random(100 + i);
        for (int k = 0; k < 12; ++k) orders[i].push_back(static_cast<int32_t>(random() % count));
        std::string list;
        for (int32_t n : orders[i]) list += (list.empty() ? "" : ",") + std::to_string(n);
        // i and list are copied because the loop changes them while the thread runs. The rest is
        // taken by reference and outlives the join below.
        commands.emplace_back([&, i, list] {
            runs[i] = RunProgram({FRAME_SERVER_TOOL, sample.path, "--cache", cache, "--frames", list, "--out",
                                  "/dev/stdout", "--layout", "raw"},
                                 120);
        });
    }
    for (std::thread& t : commands) t.join();
    const int64_t frameBytes = sample.reference.FrameBytes();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        ASSERT_FALSE(runs[i].timedOut);
        ASSERT_EQ(runs[i].exitCode, 0) << runs[i].err;
        // The raw frames follow one another on standard output, 12 to a command. This check keeps
        // the offsets below within the output.
        ASSERT_EQ(static_cast<int64_t>(runs[i].out.size()), frameBytes * 12);
        for (size_t k = 0; k < orders[i].size(); ++k)
            EXPECT_EQ(memcmp(runs[i].out.data() + k * frameBytes, sample.reference.Frame(orders[i][k]), frameBytes), 0)
                << "frame " << orders[i][k];
    }
    // One index file, whole, and no temporary one left behind.
    DIR* dir = opendir(cache.c_str());
    ASSERT_NE(dir, nullptr);
    // Names that begin with a dot are left out, which takes care of the entries for the folder
    // itself and its parent.
    int entries = 0;
    while (dirent* entry = readdir(dir)) entries += entry->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(entries, 1);
    // Whichever command renamed last, the index that remains must be one that a later open
    // accepts.
    EXPECT_FALSE(Indexed(Serve(sample, cache)));
}

}  // namespace
