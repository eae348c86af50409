/*
 * Turns a movie's index into bytes and back, and answers questions of time on the index in memory.
 * EncodeMovieIndex and DecodeMovieIndex walk the same fields in the same order, so a change to one
 * needs the same change in the other. Decoding checks the envelope (magic, version, length,
 * checksum) first, then the key and facts, then the tables, and hands over the index only when
 * everything holds. The lookups by packet time search two sorted arrays that are not stored but
 * built by PrepareIndexLookups, which must run again whenever the packets change. The searches
 * rely on the sorted order that the decoding checks enforce.
 */
#include "movie_index.h"

#include <string.h>

#include <algorithm>
#include <numeric>

namespace {

const char kMagic[8] = {'P', 'X', 'F', 'R', 'I', 'D', 'X', '\n'};
// Changes whenever the layout or the meaning of a field does.
const uint32_t kIndexVersion = 1;
// The payload length counts neither this header nor the checksum: a file is 20 bytes of header,
// the payload, then 8 bytes of checksum.
const size_t kHeaderBytes = sizeof(kMagic) + 4 + 8;  // magic, version, payload length
const size_t kChecksumBytes = 8;
// The reader refuses a longer text before it allocates anything for it.
const uint32_t kLongestText = 4096;
const int32_t kLargestSide = 65536;

// The 64-bit FNV-1a hash. The multiplication is meant to wrap modulo 2^64, which unsigned
// arithmetic guarantees; no bytes at all give the starting value.
uint64_t Fnv1a(const uint8_t* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Appends fields to a byte string in a fixed byte order, so the file reads the same whatever the
// machine's own order is. There is no padding or field tag: only the order of the calls says what
// a byte means.
struct Writer {
    std::string bytes;
    void Raw(const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); }
    // `size` bytes of v, least significant first.
    void Le(uint64_t v, size_t size) {
        uint8_t b[8];
        // For example, 0x0102 in 4 bytes becomes 02 01 00 00.
        for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        Raw(b, size);
    }
    void U64(uint64_t v) { Le(v, 8); }
    void U32(uint32_t v) { Le(v, 4); }
    void U8(uint8_t v) { Raw(&v, 1); }
    // Signed values go through the unsigned type of the same width, which keeps their bits: -1 is
    // written as eight FF bytes, and the reader casts it back to -1.
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // The length goes first, as 4 bytes, so a text may hold any byte, zero included.
    void Text(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        Raw(s.data(), s.size());
    }
};

// Reads within [at, end); every read says whether the bytes were there.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    size_t Left() const { return static_cast<size_t>(end - at); }
    // `size` bytes, least significant first.
    bool Le(uint64_t* v, size_t size) {
        // Checked before any byte is touched; a failed read leaves both the position and *v as
        // they were.
        if (Left() < size) return false;
        uint64_t r = 0;
        for (size_t i = 0; i < size; ++i) r |= static_cast<uint64_t>(at[i]) << (8 * i);
        at += size;
        *v = r;
        return true;
    }
    bool U64(uint64_t* v) { return Le(v, 8); }
    bool U32(uint32_t* v) {
        uint64_t r;
        if (!Le(&r, 4)) return false;
        *v = static_cast<uint32_t>(r);
        return true;
    }
    bool U8(uint8_t* v) {
        if (Left() < 1) return false;
        *v = *at++;
        return true;
    }
    bool I64(int64_t* v) {
        uint64_t u;
        if (!U64(&u)) return false;
        *v = static_cast<int64_t>(u);
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool Text(std::string* s) {
        uint32_t size;
        // When the length is refused, its own 4 bytes have already been consumed, so a failed Text
        // ends the parse rather than being retried. The checks run left to right: size is read
        // only once U32 has set it.
        if (!U32(&size) || size > kLongestText || Left() < size) return false;
        s->assign(reinterpret_cast<const char*>(at), size);
        at += size;
        return true;
    }
};

// Completes the sentence "the index file ..." and returns false, so that a check can report and
// leave in one statement. A null problem drops the message.
bool Fail(std::string* problem, const char* what) {
    if (problem) *problem = std::string("the index file ") + what;
    return false;
}

// Checks the single values, before the tables are read. It needs only the decoded sizes and the
// facts, not the lookup arrays.
bool SaneFacts(const MovieIndex& index, std::string* problem) {
    const ServedFacts& f = index.facts;
    if (index.decodedWidth < 1 || index.decodedWidth > kLargestSide || index.decodedHeight < 1 ||
        index.decodedHeight > kLargestSide)
        return Fail(problem, "gives an impossible picture size");
    if (f.rotation != 0 && f.rotation != 90 && f.rotation != 180 && f.rotation != 270)
        return Fail(problem, "gives an impossible rotation");
    // A quarter turn swaps the sides: a picture decoded as 1920x1080 with rotation 90 must be
    // served as 1080x1920, with rotation 180 as 1920x1080.
    bool turned = f.rotation == 90 || f.rotation == 270;
    if (f.width != (turned ? index.decodedHeight : index.decodedWidth) ||
        f.height != (turned ? index.decodedWidth : index.decodedHeight))
        return Fail(problem, "gives a served size that does not follow from the decoded one");
    // Rates are stored in 64 bits but must fit in 32, so the product of two such parts cannot
    // overflow an int64_t.
    if (f.rateNum <= 0 || f.rateDen <= 0 || f.averageRateNum <= 0 || f.averageRateDen <= 0 ||
        f.rateNum > INT32_MAX || f.rateDen > INT32_MAX || f.averageRateNum > INT32_MAX ||
        f.averageRateDen > INT32_MAX)
        return Fail(problem, "gives an impossible frame rate");
    // A numerator of 0 is let through, but a denominator of 0 is not.
    if (f.aspectNum < 0 || f.aspectDen <= 0) return Fail(problem, "gives an impossible pixel aspect");
    if (f.timeBaseNum <= 0 || f.timeBaseDen <= 0 || f.timeBaseNum > INT32_MAX || f.timeBaseDen > INT32_MAX)
        return Fail(problem, "gives an impossible time base");
    if (f.codec.empty() || f.codec.size() > 64 || f.pixelFormat.empty() || f.pixelFormat.size() > 64)
        return Fail(problem, "names no codec or pixel format");
    if (f.streamIndex < 0 || f.streamIndex > 65535) return Fail(problem, "gives an impossible stream");
    return true;
}

// Checks the tables against each other. PrepareIndexLookups must have succeeded on this index
// before, since the frame check below goes through PacketAtTime.
bool SaneTables(const MovieIndex& index, std::string* problem) {
    const int32_t packetCount = static_cast<int32_t>(index.packets.size());
    int64_t bytes = 0;
    for (const IndexedPacket& p : index.packets) {
        if (p.flags & ~(PACKET_KEY | PACKET_DISCARD | PACKET_HAS_PTS)) return Fail(problem, "has unknown packet flags");
        if (p.size < 0) return Fail(problem, "has a packet of a negative size");
        // The sum cannot overflow: the decoder admits at most INT32_MAX / 2 packets, each of less
        // than 2^31 bytes, which stays below 2^61.
        bytes += p.size;
    }
    if (bytes > index.key.fileSize) return Fail(problem, "has packets of more bytes than the file");
    for (size_t i = 0; i < index.keyframes.size(); ++i) {
        const IndexedKeyframe& k = index.keyframes[i];
        // Times must rise strictly, as KeyframeFor searches them by bisection and two equal times
        // would leave one keyframe unreachable.
        if (i > 0 && k.pts <= index.keyframes[i - 1].pts) return Fail(problem, "has keyframes out of order");
        // The range check comes before the ordinal is used as a subscript just below.
        if (k.ordinal < 0 || k.ordinal >= packetCount) return Fail(problem, "has a keyframe past its packets");
        const IndexedPacket& p = index.packets[k.ordinal];
        // Both flags must be set and the times must agree; a discard flag on the packet is no
        // obstacle here.
        if ((p.flags & (PACKET_KEY | PACKET_HAS_PTS)) != (PACKET_KEY | PACKET_HAS_PTS) || p.pts != k.pts)
            return Fail(problem, "has a keyframe that is no key packet");
    }
    const std::vector<int64_t>& times = index.facts.frameTimes;
    for (size_t i = 0; i < times.size(); ++i) {
        // Strictly rising times give each timestamp one frame number, which FrameAtTime relies on.
        if (i > 0 && times[i] <= times[i - 1]) return Fail(problem, "has frames out of order");
        int32_t packet = PacketAtTime(index, times[i]);
        if (packet < 0 || (index.packets[packet].flags & PACKET_DISCARD))
            return Fail(problem, "has a frame that is no packet of the stream");
    }
    // The test for emptiness also protects the call of back() below.
    if (times.empty() || static_cast<int64_t>(times.size()) != index.facts.frameCount)
        return Fail(problem, "has no frames, or not as many as it says");
    if (index.facts.endTime <= times.back()) return Fail(problem, "ends before its last frame");
    return true;
}

}  // namespace

// Builds packetTimes and packetOrdinals, two parallel arrays sorted by time. Packets with times 0,
// 80, 40 in decode order give times 0, 40, 80 and ordinals 0, 2, 1. Packets without a timestamp
// are left out, so no time finds them. False when two packets share a timestamp; the arrays are
// then only partly filled and not to be used.
bool PrepareIndexLookups(MovieIndex* index) {
    std::vector<std::pair<int64_t, int32_t>> timed;
    timed.reserve(index->packets.size());
    for (size_t i = 0; i < index->packets.size(); ++i)
        if (index->packets[i].flags & PACKET_HAS_PTS)
            timed.emplace_back(index->packets[i].pts, static_cast<int32_t>(i));
    std::sort(timed.begin(), timed.end());
    index->packetTimes.clear();
    index->packetOrdinals.clear();
    index->packetTimes.reserve(timed.size());
    index->packetOrdinals.reserve(timed.size());
    for (size_t i = 0; i < timed.size(); ++i) {
        if (i > 0 && timed[i].first == timed[i - 1].first) return false;
        index->packetTimes.push_back(timed[i].first);
        index->packetOrdinals.push_back(timed[i].second);
    }
    return true;
}

// Exact match only: a time between two frames gives -1, not the nearer frame.
int32_t FrameAtTime(const MovieIndex& index, int64_t pts) {
    const std::vector<int64_t>& times = index.facts.frameTimes;
    auto at = std::lower_bound(times.begin(), times.end(), pts);
    if (at == times.end() || *at != pts) return -1;
    return static_cast<int32_t>(at - times.begin());
}

// The position found in the sorted times is not the packet's number; packetOrdinals translates it
// to decode order. -1 when no packet has exactly this time.
int32_t PacketAtTime(const MovieIndex& index, int64_t pts) {
    auto at = std::lower_bound(index.packetTimes.begin(), index.packetTimes.end(), pts);
    if (at == index.packetTimes.end() || *at != pts) return -1;
    return index.packetOrdinals[at - index.packetTimes.begin()];
}

// The last keyframe at or before pts, as a place in index.keyframes and not a packet ordinal. With
// keyframes at 0, 100 and 200, a pts of 150 or of 100 gives 1. Before the first keyframe, or with
// none, it gives -1, the value StartRun takes for the start of the file.
int32_t KeyframeFor(const MovieIndex& index, int64_t pts) {
    auto after = std::upper_bound(index.keyframes.begin(), index.keyframes.end(), pts,
                                  [](int64_t t, const IndexedKeyframe& k) { return t < k.pts; });
    return static_cast<int32_t>(after - index.keyframes.begin()) - 1;
}

// The first frame whose number could differ if frames were counted in decode order, or INT32_MAX
// when the packet times never go back. With packets at 0, 120, 40, 80, the packet at 40 is the
// first to go back; the earliest time from there on is 40, so the answer is frame 1.
int32_t FirstFrameOutOfDecodeOrder(const MovieIndex& index) {
    // The frames agree up to the first packet that goes back; from there
    // on, any frame shown before the earliest time of the packets after it
    // is still where the decode gives it.
    size_t back = 0;
    // With this start the first packet can never count as going back, so back == 0 is free to mean
    // that none was found.
    int64_t latest = INT64_MIN;
    for (size_t i = 0; i < index.packets.size() && !back; ++i) {
        const IndexedPacket& p = index.packets[i];
        if ((p.flags & PACKET_DISCARD) || !(p.flags & PACKET_HAS_PTS)) continue;
        if (p.pts < latest) back = i;
        latest = std::max(latest, p.pts);
    }
    if (!back) return INT32_MAX;
    int64_t earliest = INT64_MAX;
    for (size_t i = back; i < index.packets.size(); ++i) {
        const IndexedPacket& p = index.packets[i];
        if (!(p.flags & PACKET_DISCARD) && (p.flags & PACKET_HAS_PTS)) earliest = std::min(earliest, p.pts);
    }
    const std::vector<int64_t>& times = index.facts.frameTimes;
    // If the earliest packet is itself no frame, this lands on the next frame after it.
    return static_cast<int32_t>(std::lower_bound(times.begin(), times.end(), earliest) - times.begin());
}

// The payload is built first because its length stands ahead of it in the header. The checksum
// comes last and covers the header as well as the payload. The lookup arrays are not written.
std::string EncodeMovieIndex(const MovieIndex& index) {
    Writer payload;
    payload.Text(index.key.realPath);
    payload.I64(index.key.fileSize);
    payload.I64(index.key.modifiedNs);
    payload.Text(index.key.libraries);
    const ServedFacts& f = index.facts;
    payload.I32(index.decodedWidth);
    payload.I32(index.decodedHeight);
    payload.I32(f.width);
    payload.I32(f.height);
    payload.I64(f.rateNum);
    payload.I64(f.rateDen);
    payload.I64(f.averageRateNum);
    payload.I64(f.averageRateDen);
    payload.I32(f.aspectNum);
    payload.I32(f.aspectDen);
    payload.I32(f.rotation);
    payload.U8(f.variableRate ? 1 : 0);
    payload.I64(f.timeBaseNum);
    payload.I64(f.timeBaseDen);
    payload.I64(f.endTime);
    payload.Text(f.codec);
    payload.Text(f.pixelFormat);
    payload.I32(f.streamIndex);
    payload.U32(static_cast<uint32_t>(index.packets.size()));
    for (const IndexedPacket& p : index.packets) {
        payload.I64(p.pts);
        payload.I32(p.size);
        payload.U8(p.flags);
    }
    payload.U32(static_cast<uint32_t>(index.keyframes.size()));
    for (const IndexedKeyframe& k : index.keyframes) {
        payload.I64(k.pts);
        payload.I64(k.seekTime);
        payload.I32(k.ordinal);
    }
    payload.U32(static_cast<uint32_t>(f.frameTimes.size()));
    for (int64_t t : f.frameTimes) payload.I64(t);

    Writer file;
    file.Raw(kMagic, sizeof(kMagic));
    file.U32(kIndexVersion);
    file.U64(payload.bytes.size());
    file.bytes += payload.bytes;
    file.U64(Fnv1a(reinterpret_cast<const uint8_t*>(file.bytes.data()), file.bytes.size()));
    return file.bytes;
}

bool DecodeMovieIndex(const uint8_t* bytes, size_t size, const IndexKey& expected, MovieIndex* index,
                      std::string* problem) {
    // The size is tested first, so that memcmp, the two header reads and the subtraction below
    // stay within the bytes given.
    if (size < kHeaderBytes + kChecksumBytes || memcmp(bytes, kMagic, sizeof(kMagic)) != 0)
        return Fail(problem, "is no index of this program");
    Reader header{bytes + sizeof(kMagic), bytes + kHeaderBytes};
    uint32_t version = 0;
    uint64_t payloadBytes = 0;
    header.U32(&version);
    header.U64(&payloadBytes);
    if (version != kIndexVersion) return Fail(problem, "is of another version");
    if (payloadBytes != size - kHeaderBytes - kChecksumBytes) return Fail(problem, "is cut short or too long");
    Reader tail{bytes + size - kChecksumBytes, bytes + size};
    uint64_t checksum = 0;
    tail.U64(&checksum);
    // Checked before any payload field is interpreted; the hash runs over everything but its own 8
    // bytes.
    if (checksum != Fnv1a(bytes, size - kChecksumBytes)) return Fail(problem, "fails its checksum");

    Reader r{bytes + kHeaderBytes, bytes + size - kChecksumBytes};
    MovieIndex out;
    ServedFacts& f = out.facts;
    uint8_t variable = 0;
    // The chain stops at the first failed read, so no field is taken from a wrong position after
    // it.
    bool read = r.Text(&out.key.realPath) && r.I64(&out.key.fileSize) && r.I64(&out.key.modifiedNs) &&
                r.Text(&out.key.libraries) && r.I32(&out.decodedWidth) && r.I32(&out.decodedHeight) &&
                r.I32(&f.width) && r.I32(&f.height) && r.I64(&f.rateNum) && r.I64(&f.rateDen) &&
                r.I64(&f.averageRateNum) && r.I64(&f.averageRateDen) && r.I32(&f.aspectNum) &&
                r.I32(&f.aspectDen) && r.I32(&f.rotation) && r.U8(&variable) && r.I64(&f.timeBaseNum) &&
                r.I64(&f.timeBaseDen) && r.I64(&f.endTime) && r.Text(&f.codec) && r.Text(&f.pixelFormat) &&
                r.I32(&f.streamIndex);
    if (!read || variable > 1) return Fail(problem, "is cut short in its facts");
    f.variableRate = variable == 1;
    // All four parts of the key must match: the same path with another size, modification time or
    // set of libraries is refused before the tables are read.
    if (out.key.realPath != expected.realPath || out.key.fileSize != expected.fileSize ||
        out.key.modifiedNs != expected.modifiedNs || out.key.libraries != expected.libraries)
        return Fail(problem, "describes another file, or this one before it changed");
    if (!SaneFacts(out, problem)) return false;

    // Each count is bounded by the bytes left before anything is allocated.
    uint32_t packetCount = 0;
    // A packet takes 13 bytes here (8 for pts, 4 for size, 1 for flags), so 130 bytes left allow
    // at most 10 packets. Dividing what is left, rather than multiplying the count, cannot
    // overflow. Once this holds, the reads in the loop cannot fail, so their results go unchecked;
    // the two tables below work alike.
    if (!r.U32(&packetCount) || packetCount == 0 || packetCount > INT32_MAX / 2 ||
        static_cast<uint64_t>(packetCount) > static_cast<uint64_t>(expected.fileSize) ||
        r.Left() / 13 < packetCount)
        return Fail(problem, "gives an impossible packet count");
    out.packets.resize(packetCount);
    for (IndexedPacket& p : out.packets) {
        r.I64(&p.pts);
        r.I32(&p.size);
        r.U8(&p.flags);
    }
    uint32_t keyframeCount = 0;
    // A keyframe takes 20 bytes. A count of 0 is accepted, unlike for packets and frames.
    if (!r.U32(&keyframeCount) || keyframeCount > packetCount || r.Left() / 20 < keyframeCount)
        return Fail(problem, "gives an impossible keyframe count");
    out.keyframes.resize(keyframeCount);
    for (IndexedKeyframe& k : out.keyframes) {
        r.I64(&k.pts);
        r.I64(&k.seekTime);
        r.I32(&k.ordinal);
    }
    uint32_t frameCount = 0;
    if (!r.U32(&frameCount) || frameCount == 0 || frameCount > packetCount || r.Left() / 8 < frameCount)
        return Fail(problem, "gives an impossible frame count");
    f.frameTimes.resize(frameCount);
    for (int64_t& t : f.frameTimes) r.I64(&t);
    // The frame count is not stored as a fact of its own but taken from the length of this table.
    f.frameCount = static_cast<int32_t>(frameCount);
    if (r.Left() != 0) return Fail(problem, "has bytes after its tables");
    // Must come before SaneTables, which looks packets up by time.
    if (!PrepareIndexLookups(&out)) return Fail(problem, "has two packets of one timestamp");
    if (!SaneTables(out, problem)) return false;
    *index = std::move(out);
    return true;
}
