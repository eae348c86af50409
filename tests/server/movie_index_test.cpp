// The frame server's index file: read back as written, and refused in one
// line whenever it is damaged, foreign, stale or insane, however it got so.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "movie_index.h"

namespace {

// Eight frames of a stream with B-frames: decode order I0 P3 B1 B2 I4 P7 B5 B6.
MovieIndex SampleIndex() {
    // The fields agree with one another, so a test can spoil one of them and know what was
    // refused. A change here has to keep them in step: packets, keyframes, frame times and sizes
    // all describe the same eight pictures.
    MovieIndex index;
    index.key.realPath = "/movies/holiday.mp4";
    index.key.fileSize = 100000;
    index.key.modifiedNs = 1700000000123456789;
    index.key.libraries = "avformat 1 avcodec 2";
    // Indexed by decode position: packet 1 holds time 3, because the B-frames at 1 and 2 need it
    // first.
    const int64_t pts[] = {0, 3, 1, 2, 4, 7, 5, 6};
    for (int i = 0; i < 8; ++i) {
        IndexedPacket p;
        p.pts = pts[i];
        // Sizes run from 1000 to 1007, 8028 bytes together, well under the 100000 of the file. One
        // packet raised to 99999 still fits alone, but with the other 7026 bytes the sum is 107025
        // and too much.
        p.size = 1000 + i;
        // Times 0 and 4 are the multiples of four, so packets 0 and 4 are the key packets, the
        // ones the keyframe table below names.
        p.flags = PACKET_HAS_PTS | (pts[i] % 4 == 0 ? PACKET_KEY : 0);
        index.packets.push_back(p);
    }
    // The middle value is seekTime, here one tick below the keyframe's own time: -1 for 0 and 3
    // for 4.
    index.keyframes = {{0, -1, 0}, {4, 3, 4}};
    ServedFacts& f = index.facts;
    index.decodedWidth = 320;
    index.decodedHeight = 240;
    f.width = 320;
    f.height = 240;
    f.rateNum = f.averageRateNum = 25;
    f.rateDen = f.averageRateDen = 1;
    f.timeBaseNum = 1;
    f.timeBaseDen = 25;
    f.frameTimes = {0, 1, 2, 3, 4, 5, 6, 7};
    f.frameCount = 8;
    // One tick past the last frame at 7. An end of 7 is refused further down, so the end has to
    // lie after the last frame's time, not on it.
    f.endTime = 8;
    f.codec = "h264";
    f.pixelFormat = "yuv420p";
    f.streamIndex = 0;
    // Comes last because the lookups are built from the packets, keyframes and times set above.
    EXPECT_TRUE(PrepareIndexLookups(&index));
    return index;
}

// The file's checksum, computed here as the format defines it: FNV-1a over
// every byte before it, little-endian at the end.
void Resign(std::string* bytes) {
    // Leaves the last eight bytes out of the sum and then overwrites them, so an edited file gets
    // past the checksum and reaches the checks behind it. The multiplication is meant to wrap at
    // 64 bits.
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i + 8 < bytes->size(); ++i) {
        hash ^= static_cast<uint8_t>((*bytes)[i]);
        hash *= 1099511628211ull;
    }
    for (int i = 0; i < 8; ++i) (*bytes)[bytes->size() - 8 + i] = static_cast<char>(hash >> (8 * i));
}

// The length goes along with the pointer because the encoded bytes may hold zeros anywhere.
bool Decodes(const std::string& bytes, const IndexKey& key, MovieIndex* index, std::string* problem) {
    return DecodeMovieIndex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), key, index, problem);
}

TEST(IndexFile, ReadsBackWhatWasWritten) {
    MovieIndex written = SampleIndex();
    MovieIndex read;
    std::string problem;
    ASSERT_TRUE(Decodes(EncodeMovieIndex(written), written.key, &read, &problem)) << problem;
    EXPECT_EQ(read.facts.frameTimes, written.facts.frameTimes);
    EXPECT_EQ(read.facts.codec, "h264");
    EXPECT_EQ(read.facts.frameCount, 8);
    // Stops the test on a different count, since the loop indexes both lists by the same number.
    ASSERT_EQ(read.packets.size(), written.packets.size());
    for (size_t i = 0; i < read.packets.size(); ++i) {
        EXPECT_EQ(read.packets[i].pts, written.packets[i].pts);
        EXPECT_EQ(read.packets[i].size, written.packets[i].size);
        EXPECT_EQ(read.packets[i].flags, written.packets[i].flags);
    }
    ASSERT_EQ(read.keyframes.size(), 2u);
    EXPECT_EQ(read.keyframes[1].seekTime, 3);
    EXPECT_EQ(read.keyframes[1].ordinal, 4);
    // The lookups come with it.
    EXPECT_EQ(PacketAtTime(read, 7), 5);
}

// No byte may go unguarded, so each one is changed in turn. The cuts are sampled at every seventh
// length, beginning with an empty file.
TEST(IndexFile, EveryByteChangedOrCutIsRefused) {
    const MovieIndex index = SampleIndex();
    const std::string bytes = EncodeMovieIndex(index);
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string changed = bytes;
        // Flipping one bit makes sure the byte really differs, whatever it held.
        changed[at] = static_cast<char>(changed[at] ^ 0x10);
        MovieIndex read;
        std::string problem;
        EXPECT_FALSE(Decodes(changed, index.key, &read, &problem)) << "byte " << at;
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
    for (size_t size = 0; size < bytes.size(); size += 7) {
        MovieIndex read;
        std::string problem;
        EXPECT_FALSE(Decodes(bytes.substr(0, size), index.key, &read, &problem)) << size << " bytes";
    }
    // One byte too many counts as damage as well: the checksum no longer stands at the end.
    std::string longer = bytes + "x";
    MovieIndex read;
    std::string problem;
    EXPECT_FALSE(Decodes(longer, index.key, &read, &problem));
}

TEST(IndexFile, AnotherVersionEvenSignedIsRefused) {
    const MovieIndex index = SampleIndex();
    std::string bytes = EncodeMovieIndex(index);
    bytes[8] = static_cast<char>(bytes[8] + 1);  // the version, after the 8-byte magic
    // Without a fresh checksum the file could be refused as damaged, and the version check would
    // never be reached. The search for "version" in the message holds the test to that.
    Resign(&bytes);
    MovieIndex read;
    std::string problem;
    EXPECT_FALSE(Decodes(bytes, index.key, &read, &problem));
    EXPECT_NE(problem.find("version"), std::string::npos) << problem;
}

// A file of another movie, or of this one before it changed.
TEST(IndexFile, AForeignOrStaleKeyIsRefused) {
    const MovieIndex index = SampleIndex();
    const std::string bytes = EncodeMovieIndex(index);
    // Each change touches one member of the key asked for, while the file stays as it was. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    struct Change {
        const char* what;
        void (*apply)(IndexKey*);
    } changes[] = {
        {"another path", [](IndexKey* k) { k->realPath += "x"; }},
        {"another size", [](IndexKey* k) { k->fileSize += 1; }},
        {"a nanosecond later", [](IndexKey* k) { k->modifiedNs += 1; }},
        {"other libraries", [](IndexKey* k) { k->libraries = "avformat 9"; }},
    };
    for (const Change& c : changes) {
        IndexKey key = index.key;
        c.apply(&key);
        MovieIndex read;
        std::string problem;
        EXPECT_FALSE(Decodes(bytes, key, &read, &problem)) << c.what;
        EXPECT_NE(problem.find("another file"), std::string::npos) << c.what << ": " << problem;
    }
}

// Well signed, of the right file, and still not an index to trust.
TEST(IndexFile, InsaneFieldsAreRefused) {
    // Each change is made before encoding, so the checksum fits and only the checks on the values
    // can refuse. At a turn of 90 degrees, for example, a decoded 320x240 would have to be served
    // as 240x320, but the facts still say 320x240. Ordinal 5 is the P-frame at time 7, which has
    // no key flag, and ordinal 8 is one past the last packet.
    struct Insanity {
        const char* what;
        void (*apply)(MovieIndex*);
    } insanities[] = {
        {"a turn of 45 degrees", [](MovieIndex* i) { i->facts.rotation = 45; }},
        {"a served size that is not the decoded one turned", [](MovieIndex* i) { i->facts.rotation = 90; }},
        {"no width", [](MovieIndex* i) { i->decodedWidth = i->facts.width = 0; }},
        {"a rate of zero", [](MovieIndex* i) { i->facts.rateNum = 0; }},
        {"a negative pixel aspect", [](MovieIndex* i) { i->facts.aspectNum = -1; }},
        {"a time base of zero", [](MovieIndex* i) { i->facts.timeBaseDen = 0; }},
        {"no codec", [](MovieIndex* i) { i->facts.codec.clear(); }},
        {"frames out of order", [](MovieIndex* i) { std::swap(i->facts.frameTimes[2], i->facts.frameTimes[3]); }},
        {"a frame of no packet", [](MovieIndex* i) { i->facts.frameTimes.back() = 70; }},
        {"a frame of a discarded packet", [](MovieIndex* i) { i->packets[5].flags |= PACKET_DISCARD; }},
        {"no frames at all", [](MovieIndex* i) { i->facts.frameTimes.clear(); }},
        {"an end before the last frame", [](MovieIndex* i) { i->facts.endTime = 7; }},
        {"a keyframe that is no key packet", [](MovieIndex* i) { i->keyframes[1].ordinal = 5; }},
        {"a keyframe past the packets", [](MovieIndex* i) { i->keyframes[1].ordinal = 8; }},
        {"keyframes out of order", [](MovieIndex* i) { std::swap(i->keyframes[0], i->keyframes[1]); }},
        {"two packets of one time", [](MovieIndex* i) { i->packets[3].pts = 1; }},
        {"unknown packet flags", [](MovieIndex* i) { i->packets[2].flags |= 0x80; }},
        {"a packet of a negative size", [](MovieIndex* i) { i->packets[2].size = -1; }},
        {"packets of more bytes than the file", [](MovieIndex* i) { i->packets[2].size = 99999; }},
        {"more packets than the file has bytes", [](MovieIndex* i) { i->key.fileSize = 7; }},
    };
    for (const Insanity& insanity : insanities) {
        MovieIndex index = SampleIndex();
        insanity.apply(&index);
        const std::string bytes = EncodeMovieIndex(index);
        MovieIndex read;
        std::string problem;
        // Asks with the key as changed. The case that sets fileSize to 7 therefore still matches
        // its file, and is refused for eight packets in seven bytes, not as foreign.
        EXPECT_FALSE(Decodes(bytes, index.key, &read, &problem)) << insanity.what;
        EXPECT_FALSE(problem.empty()) << insanity.what;
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

// The lookups a run is planned by.
TEST(IndexLookups, FramesPacketsAndKeyframesByTime) {
    const MovieIndex index = SampleIndex();
    // Frames count by time, packets by decode order, and the keyframe is a place in the keyframe
    // table, not a packet. Time 3 is frame 3 but packet 1; time 4 gives keyframe 1, whose ordinal
    // is 4. Time 8 has no frame or packet, yet the last keyframe still answers for it.
    struct Case {
        int64_t pts;
        int32_t frame, packet, keyframe;
    } cases[] = {
        {-1, -1, -1, -1},  // before the first keyframe: only from the start
        {0, 0, 0, 0},      {1, 1, 2, 0}, {3, 3, 1, 0}, {4, 4, 4, 1},
        {6, 6, 7, 1},      {7, 7, 5, 1}, {8, -1, -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameAtTime(index, c.pts), c.frame) << c.pts;
        EXPECT_EQ(PacketAtTime(index, c.pts), c.packet) << c.pts;
        EXPECT_EQ(KeyframeFor(index, c.pts), c.keyframe) << c.pts;
    }
}

// A stream whose decoder gives frames as it is fed them: where the
// numbers by time stop being the numbers as decoded.
TEST(IndexLookups, FirstFrameOutOfDecodeOrder) {
    // The expected number is the first place where the shown times, as decoded, differ from the
    // same times sorted. For 0 1 2 4 5 3 6 that is place 3, where 4 was decoded and 3 belongs. In
    // the case of two moved back, the final 1 belongs at place 1, ahead of the trouble that 7
    // before 6 makes. INT32_MAX means the orders never part.
    struct Case {
        const char* what;
        std::vector<int64_t> pts;    // decode order
        std::vector<uint8_t> flags;  // beside PACKET_HAS_PTS; none given: none
        int32_t expected;
    } cases[] = {
        {"in order", {0, 1, 2, 3, 4}, {}, INT32_MAX},
        {"one time moved back", {0, 1, 2, 4, 5, 3, 6}, {}, 3},
        {"moved back before all", {5, 6, 7, 1, 8}, {}, 0},
        {"two moved back, the later further", {0, 2, 3, 4, 7, 6, 8, 9, 1}, {}, 1},
        {"back in a packet never shown", {0, 1, 3, 2, 4}, {0, 0, 0, PACKET_DISCARD, 0}, INT32_MAX},
        {"the last one back", {0, 1, 2, 3, 11, 12, 10}, {}, 4},
    };
    for (const Case& c : cases) {
        // Only times, flags and frame times are filled in, and PrepareIndexLookups is not called:
        // the answer has to come from these alone.
        MovieIndex index;
        for (size_t i = 0; i < c.pts.size(); ++i) {
            IndexedPacket p;
            p.pts = c.pts[i];
            p.flags = PACKET_HAS_PTS | (c.flags.empty() ? 0 : c.flags[i]);
            index.packets.push_back(p);
            // A discarded packet stays in the list but gives no frame, so its late time must not
            // count as out of order.
            if (!(p.flags & PACKET_DISCARD)) index.facts.frameTimes.push_back(p.pts);
        }
        // Frames are numbered by time, whatever order their packets came in.
        std::sort(index.facts.frameTimes.begin(), index.facts.frameTimes.end());
        EXPECT_EQ(FirstFrameOutOfDecodeOrder(index), c.expected) << c.what;
    }
}

}  // namespace
