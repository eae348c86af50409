// The frame server against the ffmpeg command: every frame it serves, in
// every order it is asked, is the command's bgr24 frame of that number
// (as DIB rows); what it says of a movie is what ffprobe says; what it
// cannot serve it refuses in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame_server.h"
#include "packed_dib.h"
#include "server_movies.h"

namespace {

// Compares the frames and facts that the frame server gives with those of the ffmpeg and ffprobe
// commands, and checks how it refuses what it cannot serve. MovieOf makes each movie and its
// reference frames once, and the tests share them. A test then opens a server through Open, gives
// it memory through Opened::Attach, and acquires, compares and releases one frame after another.
// The order matters: no frame can be acquired before a store is attached, and the slots must
// outlive the server.
struct Movie {
    std::string path;  // empty when it could not be made
    std::string skip;  // why, when its encoder is missing
    Reference reference;
};

// The table's movies, made once for the whole program.
const Movie& MovieOf(const MovieRecipe& recipe) {
    // References to elements of a std::map stay valid when others are inserted, so a test may keep
    // the Movie it got while more are made.
    static std::map<std::string, Movie> movies;
    static std::string folder = FreshFolder("exact");
    auto found = movies.find(recipe.name);
    if (found != movies.end()) return found->second;
    // The entry is made before anything can go wrong, so a missing encoder or a failed attempt is
    // remembered too and not tried again by the next test.
    Movie& movie = movies[recipe.name];
    if (!HasEncoder(recipe.encoder)) {
        movie.skip = std::string("this ffmpeg has no ") + recipe.encoder + " encoder";
        return movie;
    }
    std::string problem;
    movie.path = MakeMovie(recipe, folder, &problem);
    if (movie.path.empty()) {
        // This records the failure but does not end the test. The caller sees the empty path and
        // stops there.
        ADD_FAILURE() << problem;
        return movie;
    }
    movie.reference = ReferenceFrames(movie.path);
    return movie;
}

// The store points into pointers, which points into memory. A copied Slots would still point at
// the buffers of the first, so Opened holds it by pointer and hands out only its store.
struct Slots {
    std::vector<std::vector<uint8_t>> memory;
    std::vector<uint8_t*> pointers;
    FrameStore store;
    // The fill of 0xAB makes a row that was never written differ from a black one, which zeroed
    // memory would hide.
    Slots(int count, size_t bytes) : memory(count, std::vector<uint8_t>(bytes, 0xAB)) {
        for (std::vector<uint8_t>& m : memory) pointers.push_back(m.data());
        store.slots = pointers.data();
        store.count = count;
        store.slotBytes = bytes;
    }
};

// A server and the slots it decodes into, which outlive it.
struct Opened {
    std::unique_ptr<Slots> slots;
    FrameServer* server = nullptr;
    ServedFacts facts;
    ServeResult result = SERVE_UNREADABLE;
    std::string problem;
    // The body of a destructor runs before the members go, so the server is closed while the slots
    // it decodes into still exist. After a refusal the call is made with a null server.
    ~Opened() { CloseFrameServer(server); }
    bool Attach(int count, size_t bytes, std::string* why) {
        // Meant for one call on each Opened: a second would free the earlier slots while the
        // server may still use them.
        slots.reset(new Slots(count, bytes));
        return AttachFrameStore(server, slots->store, why);
    }
};

// Leaves the result in opened for the caller to check, so that the refusal tests can use it as
// well as those that need a server.
void Open(const std::string& path, const std::string& cache, Opened* opened) {
    ServeOptions options;
    options.cacheFolder = cache;
    opened->result = OpenFrameServer(path, options, &opened->server, &opened->facts, &opened->problem);
}

// An order of asking: the frame numbers, given the movie's frame count.
struct Order {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    std::vector<int32_t> (*frames)(int32_t count);
};

const Order kOrders[] = {
    {"forward",
     [](int32_t count) {
         std::vector<int32_t> f(count);
         for (int32_t n = 0; n < count; ++n) f[n] = n;
         return f;
     }},
    {"backward",
     [](int32_t count) {
         std::vector<int32_t> f;
         for (int32_t n = count - 1; n >= 0; --n) f.push_back(n);
         return f;
     }},
    {"every 7th, then from 3",
     [](int32_t count) {
         std::vector<int32_t> f;
         // For 50 frames this asks 0, 7, ... 49 and then 3, 10, ... 45: steps that skip frames,
         // with one long jump back between the two runs.
         for (int32_t start : {0, 3})
             for (int32_t n = start; n < count; n += 7) f.push_back(n);
         return f;
     }},
    {"random jumps",
     [](int32_t count) {
         // The seed is fixed and the output of mt19937 is set by the standard, so a failing order
         // comes back on each run. Numbers may repeat.
         std::mt19937 random(20240611);
         std::vector<int32_t> f;
         for (int i = 0; i < 30; ++i) f.push_back(static_cast<int32_t>(random() % count));
         return f;
     }},
    {"the last frame and one past it", [](int32_t count) { return std::vector<int32_t>{count - 1, count}; }},
    {"the same frame twice",
     [](int32_t count) { return std::vector<int32_t>{count / 2, count / 2, 1, 1, count - 1, count - 1}; }},
};

class Exactness : public ::testing::TestWithParam<MovieRecipe> {};

TEST_P(Exactness, EveryOrderGivesTheCommandsFrames) {
    const Movie& movie = MovieOf(GetParam());
    if (!movie.skip.empty()) GTEST_SKIP() << movie.skip;
    ASSERT_FALSE(movie.path.empty());
    const Reference& ref = movie.reference;
    ASSERT_TRUE(ref.decoded && ref.Count() > 0) << "ffmpeg decodes no frame of " << movie.path;
    // A cut-off recording ends in a packet cut short: the ffmpeg command's
    // concealment of it differs with its thread count, and the server
    // refuses such a frame rather than guess.
    const bool cutOff = GetParam().keepFraction < 1.0;
    // The orders share one cache folder but open a server each. The first starts with an empty
    // folder, and the later ones can meet the index that it left.
    const std::string cache = FreshFolder("exact-cache");

    for (const Order& order : kOrders) {
        SCOPED_TRACE(order.name);
        Opened opened;
        Open(movie.path, cache, &opened);
        ASSERT_EQ(opened.result, SERVE_OK) << opened.problem;
        const ServedFacts& facts = opened.facts;
        ASSERT_EQ(facts.frameCount, ref.Count());
        ASSERT_EQ(facts.width, ref.width);
        ASSERT_EQ(facts.height, ref.height);
        // DIB rows are padded to a multiple of 4 bytes, so the size comes from the stride and not
        // from width * 3: 162 pixels take 486 bytes, padded to 488.
        const size_t frameBytes = static_cast<size_t>(DibStride(facts.width, 24) * facts.height);
        std::string problem;
        ASSERT_TRUE(opened.Attach(4, frameBytes, &problem)) << problem;
        const Slots& slots = *opened.slots;

        // A set, so a damaged frame asked twice counts once. It starts empty for each order.
        std::set<int32_t> refused;
        int lastSlot = -1;
        int32_t lastFrame = -1;
        for (int32_t n : order.frames(facts.frameCount)) {
            SCOPED_TRACE("frame " + std::to_string(n));
            int slot = AcquireFrame(opened.server, n, &problem);
            // Only the order that goes one past the end comes here. The refusal must name the
            // frame, and the server must remain usable for later asks.
            if (n >= facts.frameCount) {
                EXPECT_EQ(slot, -1);
                EXPECT_NE(problem.find("frame " + std::to_string(n)), std::string::npos) << problem;
                EXPECT_EQ(CountLines(problem), 1) << problem;
                continue;
            }
            // A refusal is accepted only for a recipe that cuts the file short, and only when the
            // line says that the frame is damaged. Any other negative slot fails at the check
            // below.
            if (slot < 0 && cutOff && problem.find("is damaged") != std::string::npos) {
                refused.insert(n);
                EXPECT_EQ(CountLines(problem), 1) << problem;
                continue;
            }
            ASSERT_GE(slot, 0) << problem;
            ASSERT_LT(slot, 4);
            EXPECT_EQ(FirstDifferentRow(slots.pointers[slot], ref.Frame(n), facts.width, facts.height), -1);
            // A frame asked again is the one still in its slot.
            if (n == lastFrame) {
                // Releasing a slot must not drop its picture: the second of two equal asks in a
                // row has to find the frame where the first left it.
                EXPECT_EQ(slot, lastSlot);
            }
            // Released only after the comparison, since a free slot may be decoded into again.
            // Without the release, four different frames would use up the store.
            ReleaseFrame(opened.server, slot);
            lastFrame = n;
            lastSlot = slot;
        }
        // Bounds the allowance for cut-off movies, so that a server which called many frames
        // damaged would not pass.
        EXPECT_LE(refused.size(), 2u);
    }
}

TEST_P(Exactness, FactsAreTheStreamsAsFfprobeGivesThem) {
    const MovieRecipe& recipe = GetParam();
    const Movie& movie = MovieOf(recipe);
    if (!movie.skip.empty()) GTEST_SKIP() << movie.skip;
    ASSERT_FALSE(movie.path.empty());
    Opened opened;
    Open(movie.path, FreshFolder("facts-cache"), &opened);
    ASSERT_EQ(opened.result, SERVE_OK) << opened.problem;
    const ServedFacts& f = opened.facts;
    // Frame n is the n-th in presentation order: its time is ffprobe's
    // best-effort timestamp of the n-th frame decoded.
    const std::vector<int64_t> times = ProbeFrameTimes(movie.path);
    EXPECT_EQ(f.frameTimes, times);
    // With a single frame the loop below does not run, and longest - shortest is then negative,
    // which counts as a constant rate.
    int64_t shortest = INT64_MAX, longest = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        shortest = std::min(shortest, times[i] - times[i - 1]);
        longest = std::max(longest, times[i] - times[i - 1]);
    }
    EXPECT_EQ(f.frameCount, static_cast<int32_t>(f.frameTimes.size()));
    EXPECT_EQ(std::to_string(f.rateNum) + "/" + std::to_string(f.rateDen), ProbeStreamField(movie.path, "r_frame_rate"));
    EXPECT_EQ(f.pixelFormat, ProbeStreamField(movie.path, "pix_fmt"));
    EXPECT_EQ(f.codec, ProbeStreamField(movie.path, "codec_name"));
    EXPECT_EQ(f.rotation, recipe.turn);
    // Steps one tick apart are one rate rounded to the time base.
    EXPECT_EQ(f.variableRate, longest - shortest > 1);
    // Names the one movie that must vary. The check above would also pass if the recipe had come
    // out with a constant rate and the server agreed.
    if (std::string(recipe.name) == "variable_rate.mp4") {
        EXPECT_TRUE(f.variableRate);
    }
    EXPECT_GT(f.endTime, f.frameTimes.back());
    EXPECT_GT(f.averageRateNum, 0);
    EXPECT_GT(f.averageRateDen, 0);
    // Both sides are multiplied out to stay in whole numbers. At 25/1 with a time base of 1/12800,
    // 50 frames span 25600 ticks: 25600 * 1 * 25 equals 50 * 12800 * 1.
    if (!f.variableRate) {
        // A constant rate: the frames span exactly the frame count over the rate.
        EXPECT_EQ((f.endTime - f.frameTimes.front()) * f.timeBaseNum * f.rateNum,
                  static_cast<int64_t>(f.frameCount) * f.timeBaseDen * f.rateDen);
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, Exactness, ::testing::ValuesIn(ExactnessRecipes()),
                         [](const ::testing::TestParamInfo<MovieRecipe>& info) {
                             // GoogleTest takes only letters, digits and underscores here, so
                             // variable_rate.mp4 becomes variable_rate_mp4. Names that differ only
                             // in punctuation would collide.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Slots: as few as one, and a caller that holds them all.
TEST(FrameStore, OneSlotStillServesEveryOrderAndAFullStoreIsSaidSo) {
    const Movie& movie = MovieOf(ExactnessRecipes()[0]);
    if (!movie.skip.empty()) GTEST_SKIP() << movie.skip;
    ASSERT_FALSE(movie.path.empty());
    Opened opened;
    Open(movie.path, FreshFolder("slots-cache"), &opened);
    ASSERT_EQ(opened.result, SERVE_OK) << opened.problem;
    const size_t frameBytes = static_cast<size_t>(DibStride(opened.facts.width, 24) * opened.facts.height);
    std::string problem;
    // No store is attached yet, so even a valid frame has to be refused, in one line.
    ASSERT_EQ(AcquireFrame(opened.server, 0, &problem), -1);
    EXPECT_EQ(CountLines(problem), 1);
    // One byte short of a frame. The refused attach must leave the server ready for the right
    // store that follows.
    Slots tooSmall(1, frameBytes - 1);
    EXPECT_FALSE(AttachFrameStore(opened.server, tooSmall.store, &problem));
    EXPECT_EQ(CountLines(problem), 1);
    ASSERT_TRUE(opened.Attach(1, frameBytes, &problem)) << problem;
    const Slots& one = *opened.slots;
    // Goes one back, far ahead, one on, the same again, and to the start, all through one slot.
    // The movie needs more than 42 frames, or the ask for 42 below would fail for another reason.
    for (int32_t n : {5, 4, 40, 41, 41, 0}) {
        int slot = AcquireFrame(opened.server, n, &problem);
        ASSERT_EQ(slot, 0) << problem;
        EXPECT_EQ(FirstDifferentRow(one.pointers[0], movie.reference.Frame(n), opened.facts.width,
                                    opened.facts.height),
                  -1)
            << "frame " << n;
        if (n == 41) {
            // Held: nothing may be decoded into it, so another frame waits for no one.
            EXPECT_EQ(AcquireFrame(opened.server, 42, &problem), -1);
            EXPECT_NE(problem.find("release"), std::string::npos) << problem;
        }
        // With one slot, the next frame in the list can be served only after this release.
        ReleaseFrame(opened.server, slot);
    }
}

// What cannot be served is refused in one line, each as what it is.
struct Refusal {
    const char* name;
    ServeResult expected;
    const char* says;  // a part of the line
    // Makes the input and returns its path. An empty path means that it could not be made, which
    // fails the test rather than counting as a refusal.
    std::string (*make)(const std::string& folder);
};

// The output path goes last, after the caller's arguments, and its extension picks the format
// unless they name one with -f.
std::string Ffmpeg(const std::string& folder, const std::string& name, std::vector<std::string> args) {
    std::string path = folder + "/" + name;
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    ProgramRun run = RunProgram(argv, 60);
    return run.exitCode == 0 ? path : std::string();
}

// Encodes an ordinary movie first and then has TurnMp4 change that file, so the turn or the
// mirroring is what sets it apart from a movie that can be served.
std::string TurnedCopy(const std::string& folder, const std::string& name, int degrees, bool mirrored) {
    std::string path = Ffmpeg(folder, name, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                                             "-c:v", "libx264", "-preset", "veryfast"});
    if (path.empty() || !TurnMp4(path, degrees, mirrored)) return std::string();
    return path;
}

const Refusal kRefusals[] = {
    {"an elementary stream without timestamps", SERVE_REFUSED, "timestamps",
     [](const std::string& folder) {
         return Ffmpeg(folder, "raw.h264", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v",
                                            "libx264", "-bf", "2", "-f", "h264"});
     }},
    {"a GIF, whose frames draw on the one before", SERVE_REFUSED, "gif",
     [](const std::string& folder) {
         return Ffmpeg(folder, "moving.gif", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1"});
     }},
    {"a picture turned by 45 degrees", SERVE_REFUSED, "45 degrees",
     [](const std::string& folder) { return TurnedCopy(folder, "odd.mp4", 45, false); }},
    {"a mirrored picture", SERVE_REFUSED, "mirrors",
     [](const std::string& folder) { return TurnedCopy(folder, "mirrored.mp4", 0, true); }},
    {"sound alone", SERVE_UNREADABLE, "no video",
     [](const std::string& folder) { return Ffmpeg(folder, "tone.wav", {"-f", "lavfi", "-i", "sine=duration=1"}); }},
    {"text", SERVE_UNREADABLE, "words.txt",
     [](const std::string& folder) {
         std::string path = folder + "/words.txt";
         const char text[] = "not a movie at all\n";
         // The - 1 leaves out the zero that ends the string, so the file holds text alone.
         WriteBytes(path, std::vector<uint8_t>(text, text + sizeof(text) - 1));
         return path;
     }},
    {"an empty file", SERVE_UNREADABLE, "empty.mp4",
     [](const std::string& folder) {
         std::string path = folder + "/empty.mp4";
         WriteBytes(path, {});
         return path;
     }},
    {"no file", SERVE_UNREADABLE, "missing.mp4", [](const std::string& folder) { return folder + "/missing.mp4"; }},
};

TEST(Refusals, EachInOneLineAsWhatItIs) {
    const std::string folder = FreshFolder("refusals");
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.name);
        std::string path = r.make(folder);
        ASSERT_FALSE(path.empty());
        Opened opened;
        Open(path, folder + "/cache", &opened);
        EXPECT_EQ(opened.result, r.expected) << opened.problem;
        // A refused open must hand back no server, whichever of the two refusing results it gives.
        EXPECT_EQ(opened.server, nullptr);
        EXPECT_EQ(CountLines(opened.problem), 1) << opened.problem;
        EXPECT_NE(opened.problem.find(r.says), std::string::npos) << opened.problem;
    }
}

}  // namespace
