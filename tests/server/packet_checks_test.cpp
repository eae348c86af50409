// Whether a packet is whole by its format's structure: whole packets of
// each kind pass, and each way of breaking one is seen. (Real packets of
// every kind the exactness table makes pass as well: a packet taken for
// broken there would refuse the movie.)
#include <gtest/gtest.h>

#include <vector>

#include "packet_checks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the parts one after another; an empty part adds nothing.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Puts the unit's length before it as four bytes, highest first, as MP4 stores it: the five bytes
// of kIdr follow 00 00 00 05.
Bytes Sized(const Bytes& nal) {
    const uint32_t n = static_cast<uint32_t>(nal.size());
    return Join({{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}, nal});
}

// H.264 units: a parameter set, and slices whose first bits are
// first_mb_in_slice, slice_type, pic_parameter_set_id as Exp-Golomb codes.
const Bytes kSps = {0x67, 0x64, 0x00, 0x1e, 0xac};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21, 0x7f};        // 1, 0001000 (7), 1 (0): first, I, pps 0
const Bytes kNotFirst = {0x41, 0x40, 0x84, 0x21};         // 010 (1): not the first macroblock
// After the first bit come 20 zero bits before the next one, so the Exp-Golomb value is at least
// 2^20 - 1, whatever follows.
const Bytes kBadType = {0x41, 0x80, 0x00, 0x05, 0x10};    // slice_type far past 9

// One row of a table: the bytes, the answer expected for them, and the words printed when the
// answer differs.
struct Case {
    const char* what;
    Bytes packet;
    bool whole;
};

TEST(PacketChecks, H264InMp4) {
    // Called with 4, the bytes in each length field, and false for H.264. A parameter set may come
    // along, but a packet needs a picture. The size of 9 has only five bytes behind it, and 0xe5
    // is 0x65 with its top bit set. The 64 zeros would read as units of no length.
    const Case cases[] = {
        {"a parameter set and a picture", Join({Sized(kSps), Sized(kIdr)}), true},
        {"a picture alone", Sized(kIdr), true},
        {"no picture", Sized(kSps), false},
        {"a unit of no bytes", Join({Sized(kIdr), {0, 0, 0, 0}}), false},
        {"a size past the packet", Join({{0, 0, 0, 9}, kIdr}), false},
        {"bytes after the last unit", Join({Sized(kIdr), {0, 0}}), false},
        {"the forbidden bit", Sized({0xe5, 0x88, 0x84}), false},
        {"a first slice that does not begin the picture", Sized(kNotFirst), false},
        {"an impossible slice type", Sized(kBadType), false},
        {"zeros", Bytes(64, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(H26xPacketWhole(c.packet.data(), c.packet.size(), 4, false), c.whole) << c.what;
}

TEST(PacketChecks, H264AfterStartCodes) {
    // Passing 0 as the length size asks for start codes, of three or four bytes. Zeros may trail
    // the last unit, but inside one the bytes 00 00 may not be followed by 00 or 02; the 03 in 00
    // 00 03 is what keeps such a run legal.
    const Bytes start = {0, 0, 0, 1}, shortStart = {0, 0, 1};
    const Case cases[] = {
        {"two units", Join({start, kSps, shortStart, kIdr}), true},
        {"trailing zeros", Join({start, kIdr, {0, 0, 0}}), true},
        {"an emulation prevention byte", Join({start, {0x65, 0x88, 0x84, 0x00, 0x00, 0x03, 0x00, 0x21}}), true},
        {"a zero run inside a unit", Join({start, {0x65, 0x88, 0x00, 0x00, 0x00, 0x07}}), false},
        {"00 00 02 inside a unit", Join({start, {0x65, 0x88, 0x00, 0x00, 0x02}}), false},
        {"no start code", kIdr, false},
        {"an empty unit", Join({start, shortStart, kIdr}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(H26xPacketWhole(c.packet.data(), c.packet.size(), 0, false), c.whole) << c.what;
}

TEST(PacketChecks, Hevc) {
    // Type 19 (IDR), temporal id 1; then first_slice_segment_in_pic_flag,
    // no_output_of_prior_pics_flag, pps id 0.
    const Bytes idr = {0x26, 0x01, 0xa0, 0x11};
    // The type sits in bits 1 to 6 of the first byte: 0x26 gives 19, 0x18 gives 12, which is
    // reserved, and 0x40 gives 32, a parameter set. The low three bits of the second byte may not
    // be zero. In the third byte the top bit marks the first segment, so 0xa0 begins a picture and
    // 0x20 does not.
    const Case cases[] = {
        {"a picture", Sized(idr), true},
        {"not the first segment", Sized({0x26, 0x01, 0x20, 0x11}), false},
        {"a reserved picture type", Sized({0x18, 0x01, 0xa0}), false},
        {"temporal id zero", Sized({0x26, 0x00, 0xa0}), false},
        {"a parameter set alone", Sized({0x40, 0x01, 0x0c}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(H26xPacketWhole(c.packet.data(), c.packet.size(), 4, true), c.whole) << c.what;
}

TEST(PacketChecks, NalSizeLengthFromExtradata) {
    // The low two bits of byte 4 hold the length size less one: 0xff gives 3 + 1 = 4. These six
    // bytes are still refused, and a seventh is enough for the answer.
    const Bytes avcc = {1, 0x64, 0, 0x1e, 0xff, 0xe1};
    // Extradata that starts with a start code instead of a version of 1 gives 0, the value that
    // makes H26xPacketWhole look for start codes.
    const Bytes annexB = {0, 0, 0, 1, 0x67};
    Bytes hvcc(23, 0);
    hvcc[0] = 1;
    // H.265 keeps the same two bits in byte 21 of a 23-byte header: 0x0f again gives 4.
    hvcc[21] = 0x0f;
    EXPECT_EQ(H26xLengthSize(avcc.data(), avcc.size(), false), 0);  // too short to hold the field
    Bytes avccLong = avcc;
    avccLong.push_back(0);
    EXPECT_EQ(H26xLengthSize(avccLong.data(), avccLong.size(), false), 4);
    EXPECT_EQ(H26xLengthSize(annexB.data(), annexB.size(), false), 0);
    EXPECT_EQ(H26xLengthSize(hvcc.data(), hvcc.size(), true), 4);
    EXPECT_EQ(H26xLengthSize(nullptr, 0, true), 0);
}

TEST(PacketChecks, MpegVideo) {
    // Code 00 begins a picture and 01 its first slice. Zeros may pad the way to the next start
    // code or the end, but a run of them that leads back into data is a hole.
    const Bytes picture = {0, 0, 1, 0x00, 0x12, 0x34, 0, 0, 1, 0x01, 0x55, 0x66};
    const Case cases[] = {
        {"a picture and a slice", picture, true},
        {"stuffing before a start code", Join({{0, 0, 1, 0x00, 0x12}, {0, 0, 0, 0, 1, 0x01, 0x55}}), true},
        {"zeros at the end", Join({picture, Bytes(40, 0)}), true},
        {"zeros inside", Join({{0, 0, 1, 0x00, 0x12}, Bytes(40, 0), {0x55, 0x66}}), false},
        {"no start code first", {0x12, 0, 0, 1, 0x00}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(MpegVideoPacketWhole(c.packet.data(), c.packet.size()), c.whole) << c.what;
}

TEST(PacketChecks, Vp9) {
    // The top two bits of a frame's first byte have to be 10: 0x82 has them, 0x42 has 01.
    const Bytes frame = {0x82, 0x49, 0x83, 0x42, 0x00};
    // Two frames of 3 and 2 bytes, sizes one byte each: marker 0b11000001.
    const Bytes superframe = {0x82, 0x11, 0x22, 0x80, 0x33, 0xc1, 3, 2, 0xc1};
    const Case cases[] = {
        {"a frame", frame, true},
        {"a superframe", superframe, true},
        {"no frame marker", {0x42, 0x49}, false},
        {"a superframe whose sizes do not add up", {0x82, 0x11, 0x22, 0x80, 0x33, 0xc1, 3, 3, 0xc1}, false},
        {"a superframe index cut", {0x82, 0x11, 0x22, 0x80, 0x33, 0x00, 3, 2, 0xc1}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Vp9PacketWhole(c.packet.data(), c.packet.size()), c.whole) << c.what;
}

// A baseline JPEG of one 8x8 grey component: quantisation table, frame
// header, one Huffman table of one code, scan header, coded data, end.
Bytes Jpeg(std::initializer_list<std::pair<size_t, uint8_t>> changes = {}, bool withEnd = true) {
    Bytes j = {0xFF, 0xD8};
    // The length 0x43 is 67: its own two bytes, the table's number and 64 entries.
    Bytes dqt = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    dqt.resize(dqt.size() + 64, 1);
    Bytes sof = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00};
    Bytes dht = {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    Bytes sos = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    // FF 00 stands for a data byte of FF and FF D0 is a restart marker; neither ends the coded
    // data.
    Bytes data = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56};
    j = Join({j, dqt, sof, dht, sos, data});
    if (withEnd) j = Join({j, {0xFF, 0xD9}});
    for (const auto& c : changes) j[c.first] = c.second;
    return j;
}

TEST(PacketChecks, Jpeg) {
    // Where each segment starts: 71, 84, 106 and 116. They follow from the segment sizes in
    // Jpeg(), so a segment that grows there moves the ones after it here. The byte at sof + 4 is
    // the precision, sof + 9 the component count, and dht + 5 the number of one-bit codes, of
    // which there can be two at most.
    const size_t sof = 2 + 69, dht = sof + 13, sos = dht + 22, data = sos + 10;
    const Case cases[] = {
        {"a picture", Jpeg(), true},
        {"zeros after its end", Join({Jpeg(), Bytes(8, 0)}), true},
        {"no start", Jpeg({{1, 0xD9}}), false},
        {"no end", Jpeg({}, false), false},
        {"bytes after its end", Join({Jpeg(), {0x12}}), false},
        {"a precision of 9 bits", Jpeg({{sof + 4, 9}}), false},
        {"two components in the frame header", Jpeg({{sof + 9, 2}}), false},
        {"a sampling factor of 0", Jpeg({{sof + 11, 0x01}}), false},
        {"a Huffman table of too many codes", Jpeg({{dht + 5, 0xFF}}), false},
        {"a scan of more components than the frame", Jpeg({{sos + 4, 3}}), false},
        {"a reserved marker in the coded data", Jpeg({{data + 2, 0x05}}), false},
        {"a segment longer than the picture", Jpeg({{sof + 2, 0x40}}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(JpegPacketWhole(c.packet.data(), c.packet.size()), c.whole) << c.what;
}

}  // namespace
