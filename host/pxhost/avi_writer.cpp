/*
 * Computes the bytes of an AVI file of equally sized frames from its plan alone, so any stretch
 * can be asked for in any order and nothing is remembered between calls. PlanAvi comes first and
 * fixes the geometry: header size, frames per part, super index entries. Offsets then follow by
 * arithmetic, and RenderAviBytes fills a window with headers, index entries and padding, leaving
 * the bytes of the frames' rows untouched. The size formulas and the Put functions describe one
 * layout twice, so a change to either needs the same change in the other.
 */
#include "avi_writer.h"

#include <string.h>

#include "byte_order.h"

namespace {

const uint64_t kAvihBytes = 8 + 56, kStrhBytes = 8 + 56;
const uint64_t kDmlhBytes = 248;
const uint64_t kOdmlListBytes = 12 + 8 + kDmlhBytes;
const uint64_t kIndexHeaderBytes = 8 + 24;  // ix00 and indx alike
const uint64_t kLaterPartHeaderBytes = 24;  // RIFF AVIX, LIST movi
const uint32_t kAvifHasIndex = 0x10, kAvifIsInterleaved = 0x100, kAviifKeyframe = 0x10;

// RIFF chunks start at even offsets, so an odd frame is followed by a filler byte that the chunk's
// size field does not count: 1001 bytes of rows take 8 + 1001 + 1 = 1010.
uint64_t ChunkBytes(const AviPlan& p) { return 8 + p.stream.frameBytes + (p.stream.frameBytes & 1); }
uint64_t StrfBytes(const AviPlan& p) { return p.stream.format.size() + (p.stream.format.size() & 1); }

// Per frame, what its part holds besides the frame data: its chunk
// header and its entries in ix00 and (first part) idx1.
uint64_t FirstPartPerFrame(const AviPlan& p) { return ChunkBytes(p) + 16 + (p.openDml ? 8 : 0); }
uint64_t LaterPartPerFrame(const AviPlan& p) { return ChunkBytes(p) + 8; }

// The super index is sized by the parts reserved, not the parts in use, so the header keeps its
// length when the number of frames changes.
uint64_t StrlBytes(const AviPlan& p) {
    return 12 + kStrhBytes + 8 + StrfBytes(p) + (p.openDml ? kIndexHeaderBytes + 16ull * p.reservedParts : 0);
}
uint64_t HdrlBytes(const AviPlan& p) { return 12 + kAvihBytes + StrlBytes(p) + (p.openDml ? kOdmlListBytes : 0); }

// Rounds up: with 10 frames in the first part and 12 in later ones, 23 frames give 1 + (13 + 11) /
// 12 = 3 parts. The test for 0 keeps a plan without OpenDML at one part and guards the division.
uint32_t PartsFor(const AviPlan& p, uint64_t frames) {
    if (frames <= p.firstPartFrames || p.laterPartFrames == 0) return 1;
    return static_cast<uint32_t>(1 + (frames - p.firstPartFrames + p.laterPartFrames - 1) / p.laterPartFrames);
}

// Parts are filled in order, so 23 frames at 10 and then 12 a part are split 10, 12, 1; a part
// past the end holds 0.
uint32_t FramesInPart(const AviPlan& p, uint32_t part) {
    if (part == 0) return p.frames < p.firstPartFrames ? p.frames : p.firstPartFrames;
    uint64_t before = p.firstPartFrames + static_cast<uint64_t>(part - 1) * p.laterPartFrames;
    if (p.frames <= before) return 0;
    uint64_t left = p.frames - before;
    return static_cast<uint32_t>(left < p.laterPartFrames ? left : p.laterPartFrames);
}

// The last 8 bytes are the header of idx1; its entries are already counted per frame.
uint64_t FirstPartBytes(const AviPlan& p, uint64_t frames) {
    return p.headerBytes + frames * FirstPartPerFrame(p) + (p.openDml ? kIndexHeaderBytes : 0) + 8;
}
uint64_t LaterPartBytes(const AviPlan& p, uint64_t frames) {
    return kLaterPartHeaderBytes + frames * LaterPartPerFrame(p) + kIndexHeaderBytes;
}
// Takes the parts before this one as full, whatever p.frames says, so a part's start does not move
// with the number of frames. Part 0 returns first because part - 1 would wrap.
uint64_t PartStart(const AviPlan& p, uint32_t part) {
    if (part == 0) return 0;
    return FirstPartBytes(p, p.firstPartFrames) + (part - 1) * LaterPartBytes(p, p.laterPartFrames);
}
uint64_t PartFramesStart(const AviPlan& p, uint32_t part) {
    return part == 0 ? p.headerBytes : PartStart(p, part) + kLaterPartHeaderBytes;
}

// The part of the file that the caller asked for.
struct Window {
    uint64_t start;
    uint8_t* out;
    size_t bytes;
    uint64_t End() const { return start + bytes; }
};

// Copies the overlap of the data with the window, so callers may put a record that the window
// cuts. With a window from 100 to 200, 8 bytes at 96 copy their last 4 to the start of `out`.
void Put(const Window& w, uint64_t at, const void* data, size_t bytes) {
    uint64_t from = at > w.start ? at : w.start;
    uint64_t to = at + bytes < w.End() ? at + bytes : w.End();
    if (from >= to) return;
    memcpy(w.out + (from - w.start), static_cast<const uint8_t*>(data) + (from - at), static_cast<size_t>(to - from));
}

// The records of a table of `count` records of `size` bytes at `base` that
// the window touches: [*first, *last).
void RecordsIn(const Window& w, uint64_t base, uint64_t size, uint64_t count, uint64_t* first, uint64_t* last) {
    *first = w.start > base ? (w.start - base) / size : 0;
    *last = w.End() > base ? (w.End() - base + size - 1) / size : 0;
    if (*last > count) *last = count;
    // A window that starts beyond the table leaves *first above the clamped *last; this makes the
    // range empty.
    if (*first > *last) *first = *last;
}

void PutChunkHeader(const Window& w, uint64_t at, const char* id, uint64_t size) {
    uint8_t h[8];
    memcpy(h, id, 4);
    WriteLe32(h + 4, static_cast<uint32_t>(size));
    Put(w, at, h, 8);
}

void PutList(const Window& w, uint64_t at, const char* list, uint64_t size, const char* type) {
    PutChunkHeader(w, at, list, size);
    Put(w, at + 8, type, 4);
}

void WriteLe64(uint8_t* p, uint64_t v) {
    WriteLe32(p, static_cast<uint32_t>(v));
    WriteLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Saturates, so that a value too large for a 32-bit header field does not wrap to a small one.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

uint64_t IndexOffset(const AviPlan& p, uint32_t part) {
    return PartFramesStart(p, part) + static_cast<uint64_t>(FramesInPart(p, part)) * ChunkBytes(p);
}

// RIFF AVI, hdrl and the LIST movi header: everything before frame 0.
void PutHeader(const AviPlan& p, const Window& w) {
    // The header is built whole and then clipped by the last Put, so fields can be written at
    // fixed places without regard to the window. Fields not set below, and unused super index
    // entries, stay zero.
    std::vector<uint8_t> h(static_cast<size_t>(p.headerBytes), 0);
    const std::vector<uint8_t>& format = p.stream.format;
    int32_t width = static_cast<int32_t>(ReadLe32(format.data() + 4));
    int32_t height = static_cast<int32_t>(ReadLe32(format.data() + 8));
    if (height < 0) height = -height;
    uint32_t firstFrames = FramesInPart(p, 0);
    uint32_t parts = PartsFor(p, p.frames);
    Window all = {0, h.data(), h.size()};

    PutList(all, 0, "RIFF", FirstPartBytes(p, firstFrames) - 8, "AVI ");
    PutList(all, 12, "LIST", HdrlBytes(p) - 8, "hdrl");
    uint64_t at = 24;
    PutChunkHeader(all, at, "avih", 56);
    uint8_t* avih = h.data() + at + 8;
    // Microseconds per frame, rounded to nearest: rate 30000 and scale 1001 give 1001015000 /
    // 30000 = 33367.
    WriteLe32(avih + 0, Clamp32((1000000ull * p.stream.scale + p.stream.rate / 2) / p.stream.rate));
    WriteLe32(avih + 4, Clamp32(ChunkBytes(p) * p.stream.rate / p.stream.scale));
    WriteLe32(avih + 12, kAvifHasIndex | kAvifIsInterleaved);
    WriteLe32(avih + 16, firstFrames);  // what a reader of AVI 1.0 finds
    WriteLe32(avih + 24, 1);
    WriteLe32(avih + 28, Clamp32(ChunkBytes(p)));
    WriteLe32(avih + 32, static_cast<uint32_t>(width));
    WriteLe32(avih + 36, static_cast<uint32_t>(height));
    at += kAvihBytes;

    PutList(all, at, "LIST", StrlBytes(p) - 8, "strl");
    at += 12;
    PutChunkHeader(all, at, "strh", 56);
    uint8_t* strh = h.data() + at + 8;
    memcpy(strh, "vids", 4);
    WriteLe32(strh + 20, p.stream.scale);
    WriteLe32(strh + 24, p.stream.rate);
    WriteLe32(strh + 32, firstFrames);  // the real length is in dmlh and the indexes
    WriteLe32(strh + 36, p.stream.frameBytes);
    WriteLe32(strh + 40, 0xFFFFFFFFu);
    WriteLe16(strh + 52, static_cast<uint16_t>(width));
    WriteLe16(strh + 54, static_cast<uint16_t>(height));
    at += kStrhBytes;
    PutChunkHeader(all, at, "strf", format.size());
    memcpy(h.data() + at + 8, format.data(), format.size());
    at += 8 + StrfBytes(p);
    // `at` must advance here by the same sums as HdrlBytes, or the movi list would not end where
    // frame 0 begins.
    if (p.openDml) {
        PutChunkHeader(all, at, "indx", 24 + 16ull * p.reservedParts);
        uint8_t* indx = h.data() + at + 8;
        WriteLe16(indx, 4);  // longs per entry; sub-type 0, type 0: an index of indexes
        WriteLe32(indx + 4, parts);
        memcpy(indx + 8, "00db", 4);
        // `parts` must not exceed reservedParts, or the entries would run past the room made for
        // them; a frame count within AviCapacity keeps to this.
        for (uint32_t k = 0; k < parts; ++k) {
            uint8_t* e = indx + 24 + 16 * k;
            WriteLe64(e, IndexOffset(p, k));
            WriteLe32(e + 8, static_cast<uint32_t>(kIndexHeaderBytes + 8ull * FramesInPart(p, k)));
            WriteLe32(e + 12, FramesInPart(p, k));
        }
        at += kIndexHeaderBytes + 16ull * p.reservedParts;
        PutList(all, at, "LIST", kOdmlListBytes - 8, "odml");
        PutChunkHeader(all, at + 12, "dmlh", kDmlhBytes);
        // The count over all parts, where avih and strh give the first part's.
        WriteLe32(h.data() + at + 20, p.frames);
        at += kOdmlListBytes;
    }
    // A list's size starts at its type, hence the 4. ix00 lies inside the list, idx1 after it.
    uint64_t moviBytes = 4 + firstFrames * ChunkBytes(p) + (p.openDml ? kIndexHeaderBytes + 8ull * firstFrames : 0);
    PutList(all, at, "LIST", moviBytes, "movi");
    Put(w, 0, h.data(), h.size());
}

void PutPart(const AviPlan& p, uint32_t part, const Window& w) {
    uint32_t frames = FramesInPart(p, part);
    uint64_t start = PartStart(p, part), framesStart = PartFramesStart(p, part);
    if (part == 0) {
        if (w.start < p.headerBytes) PutHeader(p, w);
    } else {
        PutList(w, start, "RIFF", LaterPartBytes(p, frames) - 8, "AVIX");
        PutList(w, start + 12, "LIST", 4 + frames * LaterPartPerFrame(p) + kIndexHeaderBytes, "movi");
    }
    uint64_t chunk = ChunkBytes(p), first, last;
    RecordsIn(w, framesStart, chunk, frames, &first, &last);
    static const uint8_t zero = 0;
    // Visits just the chunks the window touches, so the cost of a small window does not grow with
    // the length of the movie.
    for (uint64_t k = first; k < last; ++k) {
        uint64_t at = framesStart + k * chunk;
        PutChunkHeader(w, at, "00db", p.stream.frameBytes);
        if (p.stream.frameBytes & 1) Put(w, at + chunk - 1, &zero, 1);
    }
    uint64_t at = framesStart + frames * chunk;
    if (p.openDml) {
        uint8_t h[kIndexHeaderBytes] = {};
        memcpy(h, "ix00", 4);
        WriteLe32(h + 4, static_cast<uint32_t>(24 + 8ull * frames));
        WriteLe16(h + 8, 2);  // longs per entry
        h[11] = 1;            // an index of chunks
        WriteLe32(h + 12, frames);
        memcpy(h + 16, "00db", 4);
        // The base for the entries below: they count from the start of their own part, which lets
        // 32-bit offsets serve a file of any length.
        WriteLe64(h + 20, start);
        Put(w, at, h, sizeof h);
        at += kIndexHeaderBytes;
        RecordsIn(w, at, 8, frames, &first, &last);
        for (uint64_t k = first; k < last; ++k) {
            uint8_t e[8];
            // Points at the rows, past the chunk header: frame 0 of a later part gets 24 + 8 = 32.
            WriteLe32(e, static_cast<uint32_t>(framesStart + k * chunk + 8 - start));
            WriteLe32(e + 4, p.stream.frameBytes);  // the top bit clear: a key frame
            Put(w, at + 8 * k, e, 8);
        }
        at += 8ull * frames;
    }
    // Later parts have no idx1, and LaterPartPerFrame counts no room for one.
    if (part != 0) return;
    PutChunkHeader(w, at, "idx1", 16ull * frames);
    at += 8;
    RecordsIn(w, at, 16, frames, &first, &last);
    uint64_t movi = p.headerBytes - 4;  // idx1 counts from the 'movi' of the list
    for (uint64_t k = first; k < last; ++k) {
        uint8_t e[16];
        memcpy(e, "00db", 4);
        WriteLe32(e + 4, kAviifKeyframe);
        // Unlike ix00, this points at the chunk header, so frame 0 gets 4.
        WriteLe32(e + 8, static_cast<uint32_t>(framesStart + k * chunk - movi));
        WriteLe32(e + 12, p.stream.frameBytes);
        Put(w, at + 16 * k, e, 16);
    }
}

// Fills in the frame capacities and header size for the mode and parts.
void Measure(AviPlan* p) {
    p->headerBytes = 12 + HdrlBytes(*p) + 12;
    uint64_t fixed = p->headerBytes + (p->openDml ? kIndexHeaderBytes : 0) + 8;
    // A limit at or below the fixed bytes must not reach the subtraction, which is unsigned and
    // would wrap to a huge capacity.
    uint64_t first = p->partLimit > fixed ? (p->partLimit - fixed) / FirstPartPerFrame(*p) : 0;
    uint64_t laterFixed = kLaterPartHeaderBytes + kIndexHeaderBytes;
    uint64_t later = p->partLimit > laterFixed ? (p->partLimit - laterFixed) / LaterPartPerFrame(*p) : 0;
    // A frame larger than a part still gets a part of its own.
    if (first < 1) first = 1;
    if (later < 1) later = 1;
    p->firstPartFrames = Clamp32(first);
    p->laterPartFrames = p->openDml ? Clamp32(later) : 0;
}

}  // namespace

bool PlanAvi(const AviStreamFormat& stream, uint32_t frames, uint64_t partLimit, AviPlan* plan,
             std::string* problem) {
    *plan = AviPlan();
    plan->stream = stream;
    plan->partLimit = partLimit;
    plan->frames = frames;
    // PutHeader reads the width and height out of the first 40 bytes of the format and divides by
    // both rate and scale.
    if (stream.format.size() < 40 || stream.rate == 0 || stream.scale == 0) {
        *problem = "no AVI stream can have this format";
        return false;
    }
    // Sizes in a part are 32 bits: a part of one frame must fit them.
    if (stream.frameBytes > 0xFFFFFFFFull - (1u << 20) - stream.format.size()) {
        *problem = "a frame of " + std::to_string(stream.frameBytes) + " bytes is larger than an AVI chunk can be";
        return false;
    }
    // Tried first as a single part without OpenDML; frames that fit need no super index.
    Measure(plan);
    if (frames <= plan->firstPartFrames) return true;
    plan->openDml = true;
    // The super index grows the header, which takes room from the first
    // part: repeat until the parts fit the entries reserved for them.
    for (;;) {
        // Must run again after each change of reservedParts, since the capacities depend on it.
        // The loop leaves only right after a measurement that matches the final reservation, and
        // the reservation only grows.
        Measure(plan);
        uint32_t parts = PartsFor(*plan, frames);
        if (parts <= plan->reservedParts) break;
        plan->reservedParts = parts;
    }
    return true;
}

// The most frames the reserved entries can index: 10 in the first part, 12 in later ones and 3
// parts reserved give 10 + 2 * 12 = 34.
uint64_t AviCapacity(const AviPlan& plan) {
    if (!plan.openDml) return plan.firstPartFrames;
    uint64_t total = plan.firstPartFrames + static_cast<uint64_t>(plan.reservedParts - 1) * plan.laterPartFrames;
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total;
}

// Keeps the header size, capacities and reserved parts, so frames already written stay at their
// offsets and the headers can be rewritten in place. `frames` must not exceed AviCapacity.
AviPlan AviPlanFor(const AviPlan& plan, uint32_t frames) {
    AviPlan other = plan;
    other.frames = frames;
    return other;
}

// Does not look at plan.frames, so it also serves frames past the announced number. With 10 and
// then 12 frames a part, index 23 gives later = 13: part 2, second frame.
uint64_t AviFrameChunkOffset(const AviPlan& plan, uint32_t index) {
    if (index < plan.firstPartFrames || !plan.openDml) return plan.headerBytes + index * ChunkBytes(plan);
    uint64_t later = index - plan.firstPartFrames;
    uint32_t part = static_cast<uint32_t>(1 + later / plan.laterPartFrames);
    return PartFramesStart(plan, part) + (later % plan.laterPartFrames) * ChunkBytes(plan);
}

uint64_t AviFileBytes(const AviPlan& plan) {
    uint32_t parts = PartsFor(plan, plan.frames);
    uint32_t last = parts - 1;
    // Only the last part can be short, so its own frame count sets where the file ends.
    return PartStart(plan, last) +
           (last == 0 ? FirstPartBytes(plan, FramesInPart(plan, 0)) : LaterPartBytes(plan, FramesInPart(plan, last)));
}

void RenderAviBytes(const AviPlan& plan, uint64_t offset, uint8_t* out, size_t bytes) {
    Window w = {offset, out, bytes};
    uint32_t parts = PartsFor(plan, plan.frames);
    uint32_t part = 0;
    // Jumps to the part holding `offset` by division, as full later parts are equally long. An
    // offset past the last part gives a part number that ends the loop at once.
    if (plan.openDml && offset >= PartStart(plan, 1)) {
        uint64_t later = (offset - PartStart(plan, 1)) / LaterPartBytes(plan, plan.laterPartFrames);
        part = static_cast<uint32_t>(1 + (later < parts ? later : parts));
    }
    for (; part < parts && PartStart(plan, part) < w.End(); ++part) PutPart(plan, part, w);
}

uint32_t AviPartCount(const AviPlan& plan) { return PartsFor(plan, plan.frames); }
uint64_t AviPartStart(const AviPlan& plan, uint32_t part) { return PartStart(plan, part); }
// The bytes ahead of a part's first frame, which hold its sizes and counts; these must be rendered
// again when the number of frames changes.
uint64_t AviPartHeaderBytes(const AviPlan& plan, uint32_t part) {
    return part == 0 ? plan.headerBytes : kLaterPartHeaderBytes;
}
