#include "frame_server.h"

#include <stdio.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "bgr_conversion.h"
#include "index_cache.h"
#include "movie_decoder.h"
#include "movie_index.h"
#include "packed_dib.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Keyframes tried before a frame's own when it does not come out of a run
// from there (an open GOP, a keyframe that starts no clean decode).
const int kEarlierKeyframes = 3;
// A frame this many packets or fewer past the packet being fed is reached
// by decoding on rather than by a seek.
const int32_t kDecodeOnPackets = 16;
// Runs started for one frame before it is given up: each attempt starts
// one, and one more checked when the decoder reports damage.
const int kRunsPerFrame = 2 * (kEarlierKeyframes + 2);
// Threads that convert decoded pictures into slots while the run decodes
// on, each converting one picture with one libswscale thread (its slice
// threads cost more than they give beside the decoder's), and the pictures
// that may wait for them.
const int kConverters = 2;
const size_t kWaitingPictures = 2 * kConverters;

struct Slot {
    int32_t frame = -1;  // the frame it holds or is being filled with; -1: none
    bool ready = false;
    int acquired = 0;
    uint64_t lastUse = 0;
};

std::string FrameText(int32_t n) {
    char text[32];
    snprintf(text, sizeof(text), "frame %d", n);
    return text;
}

}  // namespace

struct FrameServer {
    std::string path;
    MovieIndex index;
    MovieDecoder* decoder = nullptr;
    int64_t frameBytes = 0;

    std::mutex lock;
    std::condition_variable wakeWorker;
    std::condition_variable frameDone;
    std::thread worker;
    bool stopping = false;
    struct Conversion {
        AVFrame* picture;
        int slot;
        int32_t frame;
    };
    std::deque<Conversion> conversions;
    std::condition_variable conversionWaiting, conversionRoom;
    std::vector<std::thread> converters;
    std::vector<uint8_t*> memory;
    size_t slotBytes = 0;
    std::vector<Slot> slots;
    int32_t wanted = -1;     // the frame a caller waits for
    int32_t lastAsked = -1;  // decoding ahead follows it
    bool backward = false;   // the last ask was for an earlier frame than the one before: ahead is before
    uint64_t clock = 0;
    std::map<int32_t, std::string> failures;  // frames that do not decode, and why
    std::set<int32_t> skipAhead;              // frames a run ahead missed: decoded only when asked
    std::set<int32_t> damaged;                // frames a run found damaged
    int32_t misnumberedFrom = INT32_MAX;      // frames from here on are numbered otherwise by the command
    std::string misnumbering;                 // why

    // The worker's own.
    std::set<int32_t> checkedOrigins;  // keyframes whose runs saw damage: run checked from them
    int32_t attemptTarget = -1;
    int attempts = 0;
    int runsStarted = 0;
};

namespace {

int HeldSlot(const FrameServer* s, int32_t n) {
    for (size_t i = 0; i < s->slots.size(); ++i)
        if (s->slots[i].frame == n) return static_cast<int>(i);
    return -1;
}

int32_t KeepBehind(const FrameServer* s) { return static_cast<int32_t>(s->slots.size() / 4); }
int32_t AheadCount(const FrameServer* s) {
    return std::max<int32_t>(0, static_cast<int32_t>(s->slots.size()) - 1 - KeepBehind(s));
}

// The frames about the one last asked for that a run keeps: those after
// it when asked in order, those before it when asked backwards.
int32_t AheadFirst(const FrameServer* s) {
    return s->backward ? s->lastAsked - AheadCount(s) : s->lastAsked + 1;
}
int32_t AheadLast(const FrameServer* s) {
    return s->backward ? s->lastAsked - 1 : s->lastAsked + AheadCount(s);
}

bool InAheadWindow(const FrameServer* s, int32_t n) {
    return s->lastAsked >= 0 && n != s->lastAsked && n >= AheadFirst(s) && n <= AheadLast(s);
}

// Kept from being displaced by frames decoded ahead: the window ahead, the
// frame last asked for and a few behind it.
bool Protected(const FrameServer* s, int32_t n) {
    if (s->lastAsked < 0) return false;
    int32_t first = std::min(AheadFirst(s), s->lastAsked - (s->backward ? 0 : KeepBehind(s)));
    int32_t last = std::max(AheadLast(s), s->lastAsked + (s->backward ? KeepBehind(s) : 0));
    return n >= first && n <= last;
}

// The slot a frame may be put into: a free one, else the least recently
// used of those nobody holds. A frame decoded ahead does not displace the
// frames about the one last asked for.
int ChooseSlot(const FrameServer* s, bool forCaller) {
    int best = -1;
    for (size_t i = 0; i < s->slots.size(); ++i) {
        const Slot& slot = s->slots[i];
        if (slot.frame < 0) return static_cast<int>(i);
        if (!slot.ready || slot.acquired > 0 || slot.frame == s->wanted) continue;
        if (!forCaller && Protected(s, slot.frame)) continue;
        if (best < 0 || slot.lastUse < s->slots[best].lastUse) best = static_cast<int>(i);
    }
    return best;
}

// The next frame to decode ahead: the nearest one of the window not held.
int32_t NextAhead(const FrameServer* s) {
    if (s->lastAsked < 0) return -1;
    const int32_t first = std::max(0, AheadFirst(s));
    const int32_t last = std::min(AheadLast(s), s->index.facts.frameCount - 1);
    const int32_t step = s->backward ? -1 : 1;
    for (int32_t n = s->backward ? last : first; n >= first && n <= last; n += step) {
        if (HeldSlot(s, n) >= 0 || s->failures.count(n) || s->skipAhead.count(n) || n >= s->misnumberedFrom) continue;
        return ChooseSlot(s, false) >= 0 ? n : -1;
    }
    return -1;
}

// Called by the run for each frame that comes out: kept when asked for
// or ahead of the last one asked.
void TakeFrame(void* context, int32_t n, const AVFrame* picture) {
    FrameServer* s = static_cast<FrameServer*>(context);
    int slot;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        if (HeldSlot(s, n) >= 0 || n >= s->misnumberedFrom) return;
        bool forCaller = n == s->wanted;
        if (!picture) {
            // The run cannot give it; an earlier start may.
            s->damaged.insert(n);
            return;
        }
        if (!forCaller && !InAheadWindow(s, n)) return;
        slot = ChooseSlot(s, forCaller);
        if (slot < 0) return;
        s->slots[slot] = Slot();
        s->slots[slot].frame = n;
    }
    // Converted while the run decodes on.
    AVFrame* copy = av_frame_clone(picture);
    std::unique_lock<std::mutex> hold(s->lock);
    if (!copy) {
        s->slots[slot] = Slot();
        s->failures[n] = s->path + ": " + FrameText(n) + ": out of memory";
        s->frameDone.notify_all();
        return;
    }
    s->conversionRoom.wait(hold, [s] { return s->conversions.size() < kWaitingPictures || s->stopping; });
    s->conversions.push_back({copy, slot, n});
    s->conversionWaiting.notify_one();
}

// A converter: pictures into their slots, the slot ready when done.
void Convert(FrameServer* s) {
    BgrConverter* converter =
        CreateBgrConverter(s->index.decodedWidth, s->index.decodedHeight, s->index.facts.rotation, 1);
    std::unique_lock<std::mutex> hold(s->lock);
    for (;;) {
        s->conversionWaiting.wait(hold, [s] { return !s->conversions.empty() || s->stopping; });
        if (s->conversions.empty()) break;
        FrameServer::Conversion job = s->conversions.front();
        s->conversions.pop_front();
        s->conversionRoom.notify_one();
        hold.unlock();
        std::string problem;
        bool converted = ConvertToDib(converter, job.picture, s->memory[job.slot], s->slotBytes, &problem);
        av_frame_free(&job.picture);
        hold.lock();
        if (converted) {
            s->slots[job.slot].ready = true;
            s->slots[job.slot].lastUse = ++s->clock;
        } else {
            s->slots[job.slot] = Slot();
            s->failures[job.frame] = s->path + ": " + FrameText(job.frame) + ": " + problem;
        }
        s->frameDone.notify_all();
        s->wakeWorker.notify_one();
    }
    hold.unlock();
    DestroyBgrConverter(converter);
}

// One step towards frame `target`: a run started where it can come from,
// or one more packet of the run under way.
void Advance(FrameServer* s, int32_t target, bool forCaller) {
    if (target != s->attemptTarget) {
        s->attemptTarget = target;
        s->attempts = 0;
        s->runsStarted = 0;
    }
    const MovieIndex& index = s->index;
    const int32_t own = KeyframeFor(index, index.facts.frameTimes[target]);
    const int32_t origin = own - s->attempts < 0 ? -1 : own - s->attempts;
    const RunPosition& run = CurrentRun(s->decoder);
    // The run under way gives the frame when it started where this
    // attempt starts, or before it and has about reached that keyframe.
    bool reachable = run.active && run.lastFrame < target &&
                     (run.origin == origin ||
                      (run.origin < origin && index.keyframes[origin].ordinal <= run.nextOrdinal + kDecodeOnPackets));
    std::string problem;
    auto failAttempt = [&](const std::string& why) {
        StopRun(s->decoder);
        bool lastTry = origin < 0 || s->attempts >= kEarlierKeyframes;
        ++s->attempts;
        if (!forCaller || lastTry) {
            std::lock_guard<std::mutex> hold(s->lock);
            if (forCaller && s->damaged.count(target))
                s->failures[target] = s->path + ": " + FrameText(target) +
                                      " is damaged: the decoder conceals errors in it, which comes out differently"
                                      " with each layout of decoder threads";
            else if (forCaller)
                s->failures[target] = why.empty() ? s->path + ": " + FrameText(target) + " does not decode" : why;
            else
                s->skipAhead.insert(target);
            s->frameDone.notify_all();
        }
    };
    if (!reachable && ++s->runsStarted > kRunsPerFrame) {
        // A guard: every attempt has a bounded number of runs.
        s->attempts = kEarlierKeyframes;
        failAttempt(s->path + ": " + FrameText(target) + " cannot be reached");
        return;
    }
    if (!reachable && !StartRun(s->decoder, index, origin, s->checkedOrigins.count(origin) > 0, &problem)) {
        failAttempt(problem);
        return;
    }
    const int32_t runOrigin = CurrentRun(s->decoder).origin;
    bool going = StepRun(s->decoder, index, TakeFrame, s, &problem);
    const int32_t missing = CurrentRun(s->decoder).firstMissing;
    if (missing < INT32_MAX) {
        std::lock_guard<std::mutex> hold(s->lock);
        if (missing < s->misnumberedFrom) {
            s->misnumberedFrom = missing;
            s->misnumbering = FrameText(missing) + " does not decode, and the ffmpeg command numbers every frame after it"
                                                   " one less";
            // Frames decoded ahead past it are not the command's frames of their numbers.
            for (Slot& slot : s->slots)
                if (slot.frame >= missing && slot.ready && slot.acquired == 0) slot = Slot();
            s->frameDone.notify_all();
        }
    }
    if (CurrentRun(s->decoder).damageSeen) {
        // Made again, checked, from where it started.
        s->checkedOrigins.insert(runOrigin);
        StopRun(s->decoder);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(s->lock);
        if (HeldSlot(s, target) >= 0 || s->failures.count(target)) return;
    }
    if (!going || CurrentRun(s->decoder).lastFrame >= target) failAttempt(problem);
}

void Work(FrameServer* s) {
    std::unique_lock<std::mutex> hold(s->lock);
    while (!s->stopping) {
        int32_t target = -1;
        bool forCaller = false;
        if (s->wanted >= 0 && HeldSlot(s, s->wanted) < 0 && !s->failures.count(s->wanted) &&
            s->wanted < s->misnumberedFrom) {
            target = s->wanted;
            forCaller = true;
        } else {
            target = NextAhead(s);
        }
        if (target < 0) {
            s->wakeWorker.wait(hold);
            continue;
        }
        hold.unlock();
        Advance(s, target, forCaller);
        hold.lock();
    }
}

}  // namespace

ServeResult OpenFrameServer(const std::string& path, const ServeOptions& options, FrameServer** server,
                            ServedFacts* facts, std::string* problem) {
    IndexKey key;
    if (!IndexKeyOf(path, LibraryVersions(), &key, problem)) return SERVE_UNREADABLE;
    MovieDecoder* decoder = nullptr;
    ServeResult opened = OpenMovieDecoder(path, options.decoderThreads, &decoder, problem);
    if (opened != SERVE_OK) return opened;

    MovieIndex index;
    const std::string folder = IndexCacheFolder(options.cacheFolder);
    std::string why;
    if (!LoadCachedIndex(folder, key, &index, &why) || !IndexFitsMovie(decoder, index, &why)) {
        ServeResult indexed = IndexMovie(decoder, options.indexProgress, options.progressContext, &index, problem);
        if (indexed != SERVE_OK) {
            CloseMovieDecoder(decoder);
            return indexed;
        }
        index.key = key;
        // A folder that cannot be written costs only the next command an index pass.
        StoreCachedIndex(folder, index, &why);
    }

    FrameServer* s = new FrameServer;
    s->path = path;
    s->index = std::move(index);
    s->decoder = decoder;
    // Known before any frame is given: a jump must not give a frame under
    // a number the command gives another.
    const int32_t outOfOrder = DecoderReorders(decoder) ? INT32_MAX : FirstFrameOutOfDecodeOrder(s->index);
    if (outOfOrder < INT32_MAX) {
        s->misnumberedFrom = outOfOrder;
        s->misnumbering = "the timestamps of the frames from " + FrameText(outOfOrder) +
                          " on go back in the file, and the ffmpeg command numbers them as they decode";
    }
    s->frameBytes = DibStride(s->index.facts.width, 24) * s->index.facts.height;
    *facts = s->index.facts;
    *server = s;
    return SERVE_OK;
}

bool AttachFrameStore(FrameServer* s, const FrameStore& store, std::string* problem) {
    std::lock_guard<std::mutex> hold(s->lock);
    if (!s->slots.empty()) {
        *problem = "the frame store is attached already";
        return false;
    }
    if (store.count <= 0 || !store.slots) {
        *problem = "a frame store of no slots";
        return false;
    }
    if (static_cast<int64_t>(store.slotBytes) < s->frameBytes) {
        char text[160];
        snprintf(text, sizeof(text), "a slot of %zu bytes cannot hold a frame of %lld bytes", store.slotBytes,
                 static_cast<long long>(s->frameBytes));
        *problem = text;
        return false;
    }
    for (int i = 0; i < store.count; ++i)
        if (!store.slots[i]) {
            *problem = "a frame store slot without memory";
            return false;
        }
    s->memory.assign(store.slots, store.slots + store.count);
    s->slotBytes = store.slotBytes;
    s->slots.assign(static_cast<size_t>(store.count), Slot());
    s->worker = std::thread(Work, s);
    for (int i = 0; i < kConverters; ++i) s->converters.emplace_back(Convert, s);
    return true;
}

int AcquireFrame(FrameServer* s, int32_t n, std::string* problem) {
    if (n < 0 || n >= s->index.facts.frameCount) {
        char text[96];
        snprintf(text, sizeof(text), ": frame %d is past the end (the movie has %d frames)", n,
                 s->index.facts.frameCount);
        *problem = s->path + text;
        return -1;
    }
    std::unique_lock<std::mutex> hold(s->lock);
    if (s->slots.empty()) {
        *problem = "no frame store is attached";
        return -1;
    }
    s->backward = s->lastAsked >= 0 && n < s->lastAsked;
    s->lastAsked = n;
    for (;;) {
        if (n >= s->misnumberedFrom) {
            *problem = s->path + ": " + FrameText(n) + " cannot be given: " + s->misnumbering;
            if (s->wanted == n) s->wanted = -1;
            return -1;
        }
        int slot = HeldSlot(s, n);
        if (slot >= 0 && s->slots[slot].ready) {
            ++s->slots[slot].acquired;
            s->slots[slot].lastUse = ++s->clock;
            if (s->wanted == n) s->wanted = -1;
            s->wakeWorker.notify_one();
            return slot;
        }
        auto failed = s->failures.find(n);
        if (failed != s->failures.end()) {
            *problem = failed->second;
            if (s->wanted == n) s->wanted = -1;
            return -1;
        }
        if (slot < 0) {
            bool room = false;
            for (const Slot& each : s->slots) room = room || each.acquired == 0;
            if (!room) {
                *problem = "every slot is held: release a frame before asking for " + FrameText(n);
                return -1;
            }
        }
        if (s->wanted != n) {
            s->wanted = n;
            s->wakeWorker.notify_one();
        }
        s->frameDone.wait(hold);
    }
}

void ReleaseFrame(FrameServer* s, int slot) {
    std::lock_guard<std::mutex> hold(s->lock);
    if (slot < 0 || slot >= static_cast<int>(s->slots.size()) || s->slots[slot].acquired == 0) return;
    --s->slots[slot].acquired;
    s->wakeWorker.notify_one();
}

void CloseFrameServer(FrameServer* s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->stopping = true;
        s->wakeWorker.notify_all();
    }
    s->conversionWaiting.notify_all();
    s->conversionRoom.notify_all();
    if (s->worker.joinable()) s->worker.join();
    {
        std::lock_guard<std::mutex> hold(s->lock);
        for (FrameServer::Conversion& job : s->conversions) av_frame_free(&job.picture);
        s->conversions.clear();
        s->conversionWaiting.notify_all();
    }
    for (std::thread& t : s->converters) t.join();
    CloseMovieDecoder(s->decoder);
    delete s;
}
