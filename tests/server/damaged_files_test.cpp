// Damaged movie files: a seeded set of truncations, changed bytes, cut
// boxes and wrong counts of the small inputs, each served by the real
// frame_server_tool in a process of its own with a time limit. Each must
// end with a refusal in one line, or with frames that equal the ffmpeg
// command's frames of the damaged file (a frame it cannot vouch for
// refused in one line): never a hang, a crash or a wrong frame. A frame
// the command itself gives differently with one decoder thread and with
// its own number of them has no one right value and is held to none.
//
// The CI form tries 100 files; PX_SERVER_DAMAGE_CASES=N tries N, and
// PX_SERVER_DAMAGE_KEEP=FOLDER keeps a copy of each file that fails there.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server_movies.h"

#ifndef FRAME_SERVER_TOOL
#error "FRAME_SERVER_TOOL: the path of frame_server_tool"
#endif

namespace {

const int kSecondsPerServe = 60;

// Box types of mp4 and mov files whose sizes and counts are worth breaking.
const char* const kBoxes[] = {"moov", "trak", "mdia", "minf", "stbl", "stts", "ctts", "stss", "stsz",
                              "stsc", "stco", "co64", "elst", "mdat", "moof", "traf", "trun", "tfhd"};

struct Mutation {
    std::string what;
    std::vector<uint8_t> bytes;
};

void PutBigEndian(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4 && at + i < bytes->size(); ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

Mutation Mutate(const std::vector<uint8_t>& original, std::mt19937* random) {
    Mutation m;
    m.bytes = original;
    std::vector<uint8_t>& b = m.bytes;
    auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>((*random)() % n); };
    std::ostringstream what;
    switch ((*random)() % 6) {
    case 0: {
        size_t keep = pick(b.size());
        b.resize(keep);
        what << "cut to " << keep << " bytes";
        break;
    }
    case 1: {
        int count = 1 + static_cast<int>(pick(8));
        what << count << " bytes changed at";
        for (int i = 0; i < count; ++i) {
            size_t at = pick(b.size());
            b[at] = static_cast<uint8_t>((*random)());
            what << " " << at;
        }
        break;
    }
    case 2: {
        size_t run = 16 + pick(496), at = pick(b.size());
        for (size_t i = at; i < at + run && i < b.size(); ++i) b[i] = static_cast<uint8_t>((*random)());
        what << run << " bytes of noise at " << at;
        break;
    }
    case 3: {
        size_t run = 16 + pick(4096), at = pick(b.size());
        for (size_t i = at; i < at + run && i < b.size(); ++i) b[i] = 0;
        what << run << " bytes zeroed at " << at;
        break;
    }
    case 4: {
        // A box's size, or the entry count after its version and flags.
        std::vector<size_t> found;
        for (const char* box : kBoxes)
            for (size_t i = 4; i + 4 <= b.size(); ++i)
                if (memcmp(&b[i], box, 4) == 0) found.push_back(i);
        if (found.empty()) {
            size_t at = pick(b.size());
            b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + 188)));
            what << "188 bytes taken out at " << at;
            break;
        }
        size_t box = found[pick(found.size())];
        const uint32_t values[] = {0, 1, 7, 0x7fffffff, 0xffffffff, static_cast<uint32_t>((*random)() % 100000)};
        uint32_t value = values[pick(6)];
        bool count = (*random)() % 2;
        PutBigEndian(&b, count ? box + 8 : box - 4, value);
        what << (count ? "the count of the box at " : "the size of the box at ") << box << " set to " << value;
        break;
    }
    default: {
        size_t at = pick(b.size()), run = 64 + pick(2048);
        size_t to = pick(b.size());
        std::vector<uint8_t> chunk(b.begin() + static_cast<long>(at),
                                   b.begin() + static_cast<long>(std::min(b.size(), at + run)));
        b.insert(b.begin() + static_cast<long>(to), chunk.begin(), chunk.end());
        what << chunk.size() << " bytes from " << at << " repeated at " << to;
        break;
    }
    }
    m.what = what.str();
    return m;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool SanitizerSpoke(const std::string& err) {
    return err.find("AddressSanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos ||
           err.find("LeakSanitizer") != std::string::npos;
}

// "frame N: 1.25 ms", the tool's line for a frame it served.
bool IsServedLine(const std::string& line) {
    size_t at = line.find(": ");
    if (at == std::string::npos) return false;
    const std::string rest = line.substr(at + 2);
    size_t digits = rest.find_first_not_of("0123456789.");
    return digits != std::string::npos && digits > 0 && rest.substr(digits) == " ms";
}

// One damaged file: the checks, as lines of failure (none when it passed).
std::vector<std::string> CheckOne(const std::string& path, const std::string& cache, uint32_t seed) {
    std::vector<std::string> failures;
    ProgramRun facts = RunProgram({FRAME_SERVER_TOOL, path, "--cache", cache, "--facts"}, kSecondsPerServe);
    if (facts.timedOut) return {"the server hung while opening it"};
    if (SanitizerSpoke(facts.err)) return {"a sanitizer spoke: " + facts.err};
    if (facts.exitCode == 1 || facts.exitCode == 3) {
        if (Lines(facts.err).size() != 1) failures.push_back("a refusal of more than one line: " + facts.err);
        return failures;
    }
    if (facts.exitCode != 0) return {"exit code " + std::to_string(facts.exitCode) + ": " + facts.err};
    int32_t count = 0;
    for (const std::string& line : Lines(facts.out))
        if (line.rfind("frames=", 0) == 0) count = atoi(line.c_str() + 7);
    if (count <= 0) return {"served, with no frames"};

    // Some jumps first, then every frame in order.
    std::vector<int32_t> order;
    std::mt19937 random(seed);
    for (int i = 0; i < 12; ++i) order.push_back(static_cast<int32_t>(random() % count));
    for (int32_t n = 0; n < count; ++n) order.push_back(n);
    std::string list;
    for (int32_t n : order) list += (list.empty() ? "" : ",") + std::to_string(n);
    const std::string out = path + ".frames";
    ProgramRun served = RunProgram({FRAME_SERVER_TOOL, path, "--cache", cache, "--frames", list, "--out", out,
                                    "--layout", "raw", "--timings"},
                                   kSecondsPerServe);
    if (served.timedOut) return {"the server hung while serving it"};
    if (SanitizerSpoke(served.err)) return {"a sanitizer spoke: " + served.err};
    if (served.exitCode != 0 && served.exitCode != 4)
        return {"exit code " + std::to_string(served.exitCode) + ": " + served.err};
    // One line for each ask, in order: its time when it was served, its
    // problem when it was refused. A frame asked twice may be served once
    // and refused once, after the server learnt more of the file.
    std::vector<bool> given;
    for (const std::string& line : Lines(served.err)) {
        int32_t n = -1;
        if (sscanf(line.c_str(), "frame %d:", &n) != 1) continue;
        if (given.size() >= order.size() || n != order[given.size()])
            return {"the server's lines do not follow the frames asked: " + line};
        given.push_back(IsServedLine(line));
    }
    if (given.size() != order.size()) return {"the server said nothing of some frames asked"};
    const Reference ref = ReferenceFrames(path, 120);
    // Damage the decoder does not report can come out differently with
    // each number of decoder threads: such a frame has no one value that
    // the ffmpeg command gives, and is held to none.
    const Reference oneThread = ReferenceFrames(path, 120, 1);
    auto defined = [&](int32_t n) {
        return n < oneThread.Count() && memcmp(ref.Frame(n), oneThread.Frame(n), ref.FrameBytes()) == 0;
    };
    const std::vector<uint8_t> frames = ReadBytes(out);
    remove(out.c_str());
    size_t at = 0;
    int wrong = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t n = order[k];
        if (!given[k]) continue;
        const int64_t bytes = ref.FrameBytes();
        if (n >= ref.Count()) {
            failures.push_back("frame " + std::to_string(n) + " is served, and the ffmpeg command gives " +
                               std::to_string(ref.Count()) + " frames");
            return failures;
        }
        if (at + bytes > frames.size()) return {"fewer frames written than served"};
        if (defined(n) && memcmp(frames.data() + at, ref.Frame(n), bytes) != 0 && ++wrong <= 3)
            failures.push_back("frame " + std::to_string(n) + " differs from the ffmpeg command's");
        at += bytes;
    }
    return failures;
}

TEST(DamagedFiles, EachIsRefusedOrServedExactly) {
    const char* cases = getenv("PX_SERVER_DAMAGE_CASES");
    const int total = cases && atoi(cases) > 0 ? atoi(cases) : 100;
    const std::string folder = FreshFolder("damaged");
    std::vector<std::vector<uint8_t>> originals;
    std::vector<std::string> names;
    for (const MovieRecipe& recipe : DamageRecipes()) {
        if (!HasEncoder(recipe.encoder)) {
            printf("[  SKIPPED ] %s: this ffmpeg has no %s encoder\n", recipe.name, recipe.encoder);
            continue;
        }
        std::string problem;
        std::string path = MakeMovie(recipe, folder, &problem);
        ASSERT_FALSE(path.empty()) << problem;
        originals.push_back(ReadBytes(path));
        names.push_back(recipe.name);
    }
    ASSERT_FALSE(originals.empty());

    std::atomic<int> next{0};
    std::mutex lock;
    std::vector<std::string> report;
    auto work = [&] {
        for (int i; (i = next++) < total;) {
            const size_t which = static_cast<size_t>(i) % originals.size();
            std::mt19937 random(7919u * static_cast<uint32_t>(i) + 17);
            Mutation m = Mutate(originals[which], &random);
            const std::string path = folder + "/case" + std::to_string(i) + "-" + names[which];
            WriteBytes(path, m.bytes);
            std::vector<std::string> failures = CheckOne(path, folder + "/cache" + std::to_string(i), random());
            std::lock_guard<std::mutex> hold(lock);
            for (const std::string& f : failures)
                report.push_back("case " + std::to_string(i) + " (" + names[which] + ", " + m.what + "): " + f);
            const char* keep = getenv("PX_SERVER_DAMAGE_KEEP");
            if (!failures.empty() && keep && *keep)
                WriteBytes(std::string(keep) + "/case" + std::to_string(i) + "-" + names[which], m.bytes);
            remove(path.c_str());
        }
    };
    const unsigned workers = std::max(2u, std::min(6u, std::thread::hardware_concurrency() / 2));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    for (const std::string& line : report) ADD_FAILURE() << line;
}

}  // namespace
