// The frame server's index of one movie file: every packet of its video
// stream in decode order (timestamp and flags), the keyframes a decode can
// start from, the frames that decode (their timestamps in presentation
// order) and the facts the server reports. Made by one demux pass
// (movie_decoder.h) and kept in the cache folder (index_cache.h) as the
// bytes of EncodeMovieIndex, which DecodeMovieIndex reads back trusting no
// field: a damaged, foreign or stale file is refused in one line. Pure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "frame_server.h"

enum : uint8_t {
    PACKET_KEY = 1,      // the demuxer's keyframe flag
    PACKET_DISCARD = 2,  // decoded for its references, never shown (AV_PKT_FLAG_DISCARD)
    PACKET_HAS_PTS = 4,  // pts is a timestamp
};

struct IndexedPacket {
    int64_t pts = 0;
    int32_t size = 0;  // bytes: a packet read again must be the one indexed
    uint8_t flags = 0;
};

// A packet a decode can start from, in presentation order.
struct IndexedKeyframe {
    int64_t pts = 0;
    int64_t seekTime = 0;   // what the demuxer seeks by: the dts, else the pts
    int32_t ordinal = 0;    // its place among the packets, in decode order
};

// What identifies the file an index was made of.
struct IndexKey {
    std::string realPath;
    int64_t fileSize = 0;
    int64_t modifiedNs = 0;
    std::string libraries;  // the libav versions that read it
};

struct MovieIndex {
    IndexKey key;
    ServedFacts facts;                 // frameTimes: the frames that decode
    int32_t decodedWidth = 0;          // before the rotation
    int32_t decodedHeight = 0;
    std::vector<IndexedPacket> packets;       // decode order
    std::vector<IndexedKeyframe> keyframes;   // ascending pts

    // Lookups, made by PrepareIndexLookups (not stored).
    std::vector<int64_t> packetTimes;    // pts of the packets that have one, ascending
    std::vector<int32_t> packetOrdinals; // the ordinal of each of packetTimes
};

// Fills the lookups; false when two packets share a timestamp.
bool PrepareIndexLookups(MovieIndex* index);

// The frame shown at `pts`, or -1.
int32_t FrameAtTime(const MovieIndex& index, int64_t pts);

// The packet (decode order) whose timestamp is `pts`, or -1.
int32_t PacketAtTime(const MovieIndex& index, int64_t pts);

// The last keyframe shown at or before `pts`, or -1 when none is: the
// frame is reached only by decoding from the start of the file.
int32_t KeyframeFor(const MovieIndex& index, int64_t pts);

// For a stream whose decoder gives its frames in decode order (no
// reordering: VP8, VP9, intra-only codecs), the first frame whose number
// in presentation order is not its number among the frames as they decode
// (damaged timestamps that go back), or INT32_MAX when the two agree.
int32_t FirstFrameOutOfDecodeOrder(const MovieIndex& index);

// The file's bytes of an index, and back. Decoding checks the magic, the
// version, the length, the checksum and every field: counts within the
// file's size, timestamps ascending and unique, each keyframe a key packet
// of that time, frame times among the packets', sizes, rates and rotation
// of sane values. `expected` is the file it must describe.
std::string EncodeMovieIndex(const MovieIndex& index);
bool DecodeMovieIndex(const uint8_t* bytes, size_t size, const IndexKey& expected, MovieIndex* index,
                      std::string* problem);
