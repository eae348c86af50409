// The channel's shared definitions (served_channel.h), natively under the
// sanitizers: the header page and the messages as either side reads them
// from the other, against hostile values of every field.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "byte_order.h"
#include "served_channel.h"
#include "test_frames.h"

namespace {

// Every plan made here has 30 frames at 30000/1001, so tests that read a header back can compare
// against those numbers. A refusal is recorded through EXPECT, which does not stop the caller: the
// test goes on with whatever the layout then holds. `most` is the byte limit on the mapping, 1 GiB
// unless a test narrows it.
ServedLayout PlanOrDie(uint32_t direction, int32_t width, int32_t height, uint32_t bits, uint32_t slots,
                       uint64_t most = 1ull << 30) {
    ServedLayout l;
    std::string problem;
    EXPECT_TRUE(PlanServedLayout(direction, width, height, bits, 30, 30000, 1001, slots, most, &l, &problem))
        << problem;
    return l;
}

// The header page followed by room for the slots, as the command makes it.
std::vector<uint8_t> MemoryOf(const ServedLayout& l) {
    // Filled with 0xAB before the header is written, so that a field the writer left out would
    // read back as garbage and not as a believable zero.
    std::vector<uint8_t> m(static_cast<size_t>(l.totalBytes), 0xAB);
    WriteServedHeader(l, m.data());
    return m;
}

// --- the layout and its header -------------------------------------------------

TEST(ServedLayout, SlotsArePagesOfWholeFramesWithinTheLimit) {
    // 62 pixels: 24-bit rows of 186 bytes are stored as 188.
    ServedLayout l = PlanOrDie(SERVED_INPUT, 62, 40, 24, 6);
    // A row is 62 * 3 = 186 bytes, rounded up to a multiple of four, so a frame takes 188 * 40 =
    // 7520 bytes. That is more than 4096, hence the slot stride of 8192 below.
    EXPECT_EQ(l.frameBytes, 188u * 40);
    EXPECT_EQ(l.slotStride, 8192u);
    EXPECT_EQ(l.slotCount, 6u);
    EXPECT_EQ(l.totalBytes, SERVED_HEADER_BYTES + 6u * 8192);
    for (uint32_t s = 0; s < l.slotCount; ++s) {
        EXPECT_EQ(ServedSlotOffset(l, s) % SERVED_SLOT_ALIGN, 0u);
        EXPECT_LE(ServedSlotOffset(l, s) + l.frameBytes, l.totalBytes);
    }
    // 1080p frames within 20 MB: three, and always at least one.
    EXPECT_EQ(PlanOrDie(SERVED_INPUT, 1920, 1080, 24, 6, 20u << 20).slotCount, 3u);
    // One frame here is 1920 * 3 * 1080 = 6,220,800 bytes, far over a limit of 1000, and a slot is
    // still granted. The limit lowers the number of slots but never to zero, so a plan's total can
    // exceed it.
    EXPECT_EQ(PlanOrDie(SERVED_INPUT, 1920, 1080, 24, 6, 1000).slotCount, 1u);
    // The number of slots asked for is clamped at both ends and not refused: 99 comes down to the
    // maximum, and 0 on the next line goes up to 1.
    EXPECT_EQ(PlanOrDie(SERVED_OUTPUT, 7, 5, 1, 99).slotCount, uint32_t{SERVED_MAX_SLOTS});
    EXPECT_EQ(PlanOrDie(SERVED_OUTPUT, 7, 5, 16, 0).slotCount, 1u);
}

TEST(ServedLayout, NoMovieWithoutFramesOfThisInterfaceIsPlanned) {
    // Each case spoils one thing in a movie that could otherwise be planned. The 7-bit case is an
    // output because outputs take several depths, so its refusal is about the depth and not the
    // direction. 65536 by 65536 is 2^32 pixels, which is 0 in 32-bit arithmetic, so a size worked
    // out in 32 bits would look small.
    struct Case {
        const char* what;
        uint32_t direction;
        int32_t width, height;
        uint32_t bits;
        int32_t frames;
        uint32_t rateNum, rateDen;
    } cases[] = {
        {"width 0", SERVED_INPUT, 0, 10, 24, 5, 25, 1},
        {"negative height", SERVED_INPUT, 10, -10, 24, 5, 25, 1},
        {"7 bits", SERVED_OUTPUT, 10, 10, 7, 5, 25, 1},
        {"frames beyond 1 GB", SERVED_INPUT, 65536, 65536, 24, 5, 25, 1},
        {"an input without frames", SERVED_INPUT, 10, 10, 24, 0, 25, 1},
        {"a negative count", SERVED_OUTPUT, 10, 10, 24, -1, 25, 1},
        {"no rate", SERVED_INPUT, 10, 10, 24, 5, 0, 1},
        {"a rate over 0", SERVED_INPUT, 10, 10, 24, 5, 25, 0},
    };
    for (const Case& c : cases) {
        ServedLayout l;
        std::string problem;
        EXPECT_FALSE(PlanServedLayout(c.direction, c.width, c.height, c.bits, c.frames, c.rateNum, c.rateDen, 4,
                                      1ull << 30, &l, &problem))
            << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}

TEST(ServedHeader, ReadsBackWhatWasWritten) {
    for (uint32_t direction : {SERVED_INPUT, SERVED_OUTPUT}) {
        // An odd width makes the row padding count: 33 * 3 = 99 bytes are stored as 100, so a
        // frame is 1700 bytes.
        ServedLayout l = PlanOrDie(direction, 33, 17, 24, 3);
        std::vector<uint8_t> m = MemoryOf(l);
        ServedLayout read;
        std::string problem;
        // ASSERT and not EXPECT, since the comparisons below mean something only once the header
        // has been accepted.
        ASSERT_TRUE(ReadServedHeader(m.data(), m.size(), direction, &read, &problem)) << problem;
        EXPECT_EQ(read.width, 33);
        EXPECT_EQ(read.height, 17);
        EXPECT_EQ(read.frameCount, 30);
        EXPECT_EQ(read.rateNum, 30000u);
        EXPECT_EQ(read.rateDen, 1001u);
        EXPECT_EQ(read.slotCount, 3u);
        EXPECT_EQ(read.frameBytes, l.frameBytes);
        EXPECT_EQ(read.slotStride, l.slotStride);
        EXPECT_EQ(read.totalBytes, l.totalBytes);
        // Mapped larger is fine; the header says what is used.
        m.resize(m.size() + 4096);
        EXPECT_TRUE(ReadServedHeader(m.data(), m.size(), direction, &read, &problem)) << problem;
    }
}

// Stores a 64-bit value little-endian as two 32-bit halves, the low one first: 1 << 63 puts 0 at p
// and 0x80000000 at p + 4.
void Put64(uint8_t* p, uint64_t v) {
    WriteLe32(p, static_cast<uint32_t>(v));
    WriteLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Each field of a good header made hostile in turn: every one is refused
// with a line, whatever the other side wrote.
TEST(ServedHeader, RefusesEveryHostileField) {
    // Offsets are byte positions in the header page, so these cases pin its arrangement: 32-bit
    // fields up to offset 36, then 64-bit ones at 40 (frame bytes), 48 (slot stride) and 56
    // (total). Moving a field means changing this table too. The frame size must match exactly, so
    // 7519 and 7521 both fail. Six slots 2^63 apart come to 3 * 2^64, which is 0 in 64-bit
    // arithmetic. The last total claims seven slots where only six are mapped.
    struct Case {
        const char* what;
        size_t offset;
        uint64_t value;
        int bytes;  // 4 or 8
    } cases[] = {
        {"a foreign magic", 0, 0x4649524Eu, 4},
        {"the other direction", 8, SERVED_OUTPUT, 4},
        {"an unknown direction", 8, 7, 4},
        {"width 0", 12, 0, 4},
        {"a negative width", 12, 0xFFFFFFF0u, 4},
        {"a width of frames beyond 1 GB", 12, 0x7FFFFFFFu, 4},
        {"height 0", 16, 0, 4},
        {"a negative height", 16, 0x80000000u, 4},
        {"16 bits for an input", 20, 16, 4},
        {"7 bits", 20, 7, 4},
        {"no frames", 24, 0, 4},
        {"a negative frame count", 24, 0xFFFFFFFFu, 4},
        {"no rate", 28, 0, 4},
        {"a rate over 0", 32, 0, 4},
        {"no slots", 36, 0, 4},
        {"17 slots", 36, SERVED_MAX_SLOTS + 1, 4},
        {"2^32 - 1 slots", 36, 0xFFFFFFFFu, 4},
        {"a frame a byte short", 40, 188u * 40 - 1, 8},
        {"a frame a byte long", 40, 188u * 40 + 1, 8},
        {"slots closer than a frame", 48, 4096, 8},
        {"slots not on pages", 48, 8192 + 1, 8},
        {"slots 2^63 apart", 48, 1ull << 63, 8},
        {"slots 2^52 apart, which would wrap the total", 48, 1ull << 52, 8},
        {"a total a page short", 56, SERVED_HEADER_BYTES + 5u * 8192, 8},
        {"a total beyond the mapping", 56, SERVED_HEADER_BYTES + 7u * 8192, 8},
    };
    ServedLayout good = PlanOrDie(SERVED_INPUT, 62, 40, 24, 6);
    for (const Case& c : cases) {
        // Built afresh for each case, so that only the one field is wrong. With a shared copy, a
        // later case could be refused for an earlier case's damage.
        std::vector<uint8_t> m = MemoryOf(good);
        if (c.bytes == 4) WriteLe32(m.data() + c.offset, static_cast<uint32_t>(c.value));
        else Put64(m.data() + c.offset, c.value);
        ServedLayout read;
        std::string problem;
        EXPECT_FALSE(ReadServedHeader(m.data(), m.size(), SERVED_INPUT, &read, &problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << c.what;
    }
}

TEST(ServedHeader, NeverReadsPastTheMapping) {
    ServedLayout good = PlanOrDie(SERVED_INPUT, 62, 40, 24, 6);
    // With a size of 0 the vector's data() may be null, so the size has to be looked at before the
    // pointer is used. In the last size tried, the missing byte is only padding, as a frame fills
    // 7520 of its slot's 8192 bytes. It is refused all the same, because the whole total must be
    // mapped.
    std::vector<uint8_t> whole = MemoryOf(good);
    ServedLayout read;
    std::string problem;
    // The header alone, or all but the last byte of the last slot.
    for (size_t mapped : {size_t{0}, size_t{100}, size_t{SERVED_HEADER_BYTES - 1}, size_t{SERVED_HEADER_BYTES},
                          whole.size() - 1}) {
        std::vector<uint8_t> m(whole.begin(), whole.begin() + static_cast<long>(mapped));
        m.shrink_to_fit();  // the sanitizer sees a read beyond it
        EXPECT_FALSE(ReadServedHeader(m.data(), m.size(), SERVED_INPUT, &read, &problem)) << mapped;
    }
}

// --- messages --------------------------------------------------------------------

ServedMessage Message(uint32_t kind, int32_t frame, int32_t slot, const std::string& body = "") {
    ServedMessage m;
    m.kind = kind;
    m.frame = frame;
    m.slot = slot;
    m.body = body;
    return m;
}

// Messages that name a slot carry one from 0 to 15, and the rest carry -1. The values reach for
// the edges: slots 0 and 15, frame 0 and the largest 32-bit frame. The format's body is 48 letters
// and no real format, which shows that taking a message does not look inside its body.
const ServedMessage kEveryKind[] = {
    Message(SERVED_ASK, 17, -1),
    Message(SERVED_COPIED, 17, 3),
    Message(SERVED_FORMAT, 12, -1, std::string(48, 'f')),
    Message(SERVED_PUT, 0, 15),
    Message(SERVED_END, 300, -1),
    Message(SERVED_FRAME, 2147483647, 0),
    Message(SERVED_READY, 0, -1),
    Message(SERVED_FREE, 5, 1),
    Message(SERVED_DONE, 300, -1),
    Message(SERVED_FAILED, 9, -1, "frame 9 does not decode"),
};

void ExpectSame(const ServedMessage& a, const ServedMessage& b, const std::string& what) {
    EXPECT_EQ(a.kind, b.kind) << what;
    EXPECT_EQ(a.frame, b.frame) << what;
    EXPECT_EQ(a.slot, b.slot) << what;
    EXPECT_EQ(a.body, b.body) << what;
}

TEST(ServedMessages, EveryKindGoesAndComesWhole) {
    std::string stream;
    for (const ServedMessage& m : kEveryKind) AppendServedMessage(m, &stream);
    const size_t kinds = sizeof kEveryKind / sizeof kEveryKind[0];
    // Whole, and in the pieces a FIFO may cut it into.
    for (size_t piece : {stream.size(), size_t{1}, size_t{7}}) {
        std::string arrived;
        size_t next = 0;
        for (size_t at = 0; at < stream.size(); at += piece) {
            // append stops at the end of the stream, so a last piece shorter than the others needs
            // no case of its own.
            arrived.append(stream, at, piece);
            // One piece can complete several messages: when the stream arrives whole, all ten come
            // out of this loop in one go. On SERVED_TAKE_MORE the bytes stay in `arrived` and the
            // next piece is added behind them.
            for (;;) {
                ServedMessage m;
                size_t used = 0;
                std::string problem;
                ServedTake take = TakeServedMessage(reinterpret_cast<const uint8_t*>(arrived.data()), arrived.size(),
                                                    &m, &used, &problem);
                ASSERT_NE(take, SERVED_TAKE_BROKEN) << problem;
                if (take == SERVED_TAKE_MORE) break;
                // Must come before the lookup below, since a message too many would index past the
                // end of kEveryKind.
                ASSERT_LT(next, kinds);
                ExpectSame(m, kEveryKind[next], "message " + std::to_string(next) + " in pieces of " +
                                                    std::to_string(piece));
                ++next;
                // `used` covers head and body together, so the next message's head is now at the
                // front.
                arrived.erase(0, used);
            }
        }
        EXPECT_EQ(next, kinds) << "pieces of " << piece;
        EXPECT_TRUE(arrived.empty()) << "pieces of " << piece;
    }
}

std::string Head(uint32_t kind, uint32_t frame, uint32_t slot, uint32_t bodyBytes) {
    // Writes the fields with no checks, to make heads that AppendServedMessage would not, such as
    // one that claims a body over its limit. The parameters are unsigned, so negatives are given
    // as bit patterns: 0xFFFFFFFF as a slot is -1, and 0x80000000 as a frame is the lowest 32-bit
    // value.
    uint8_t h[SERVED_MESSAGE_HEAD_BYTES];
    WriteLe32(h, kind);
    WriteLe32(h + 4, frame);
    WriteLe32(h + 8, slot);
    WriteLe32(h + 12, bodyBytes);
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

TEST(ServedMessages, RefusesWhatNoSideSends) {
    // The bad kinds carry slot -1, frame 0 and no body, so that only the kind can be at fault. The
    // limits are tried one step beyond: slot 16 where 15 is the last, and bodies one byte too
    // long.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"kind 0", Head(0, 0, 0xFFFFFFFF, 0)},
        {"kind 6, between the two sides' kinds", Head(6, 0, 0xFFFFFFFF, 0)},
        {"kind 21", Head(21, 0, 0xFFFFFFFF, 0)},
        {"a negative frame", Head(SERVED_ASK, 0x80000000u, 0xFFFFFFFF, 0)},
        {"a slot for an ask", Head(SERVED_ASK, 1, 0, 0)},
        {"no slot for a frame", Head(SERVED_FRAME, 1, 0xFFFFFFFF, 0)},
        {"slot 16", Head(SERVED_PUT, 1, SERVED_MAX_SLOTS, 0)},
        {"slot 2^31", Head(SERVED_FREE, 1, 0x80000000u, 0)},
        {"a body on an ask", Head(SERVED_ASK, 1, 0xFFFFFFFF, 1) + "x"},
        {"a failure's line beyond its limit", Head(SERVED_FAILED, 1, 0xFFFFFFFF, SERVED_MAX_LINE_BYTES + 1)},
        {"a format beyond its limit", Head(SERVED_FORMAT, 1, 0xFFFFFFFF, SERVED_MAX_BODY_BYTES + 1)},
        {"a body of 4 GB", Head(SERVED_FORMAT, 1, 0xFFFFFFFF, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        ServedMessage m;
        size_t used = 0;
        std::string problem;
        // Refused from its head alone: no wait for a body that never comes.
        EXPECT_EQ(TakeServedMessage(reinterpret_cast<const uint8_t*>(c.bytes.data()), SERVED_MESSAGE_HEAD_BYTES, &m,
                                    &used, &problem),
                  SERVED_TAKE_BROKEN)
            << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}

TEST(ServedMessages, ABodyIsCutToItsKindsLimitWhenSent) {
    std::string bytes;
    AppendServedMessage(Message(SERVED_FAILED, 3, -1, std::string(5000, 'x')), &bytes);
    // An ask may carry no body, so its text is dropped entirely, while the failure's 5000 bytes
    // are cut to the line limit. The second message also checks the first one's head: had it
    // stated 5000 and not the cut length, the next take would not begin at this ask.
    AppendServedMessage(Message(SERVED_ASK, 4, -1, "no body for an ask"), &bytes);
    ServedMessage m;
    size_t used = 0;
    std::string problem;
    ASSERT_EQ(TakeServedMessage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m, &used, &problem),
              SERVED_TAKE_ONE)
        << problem;
    EXPECT_EQ(m.body.size(), size_t{SERVED_MAX_LINE_BYTES});
    bytes.erase(0, used);
    ASSERT_EQ(TakeServedMessage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m, &used, &problem),
              SERVED_TAKE_ONE)
        << problem;
    EXPECT_EQ(m.kind, uint32_t{SERVED_ASK});
    EXPECT_EQ(m.body, "");
}

TEST(ServedMessages, AFailuresLineIsOneLineAndNoCutCharacter) {
    // Each control character becomes one space, so the length stays the same and the trailing \r
    // leaves a trailing space.
    EXPECT_EQ(ServedLine("frame 3:\ndoes not\tdecode\r"), "frame 3: does not decode ");
    // "é" is two bytes: cut after its first, it goes whole.
    std::string cut = std::string(SERVED_MAX_LINE_BYTES - 1, 'a') + "\xC3\xA9" + "tail";
    // The limit less one, plus the character's two bytes, is one byte too many, so the result ends
    // one byte short of the limit.
    EXPECT_EQ(ServedLine(cut), std::string(SERVED_MAX_LINE_BYTES - 1, 'a'));
    // Here the two bytes end exactly at the limit, so the character is kept and only the tail
    // goes.
    std::string whole = std::string(SERVED_MAX_LINE_BYTES - 2, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(ServedLine(whole), std::string(SERVED_MAX_LINE_BYTES - 2, 'a') + "\xC3\xA9");
}

// --- the output's format -----------------------------------------------------

std::vector<uint8_t> FormatOf(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                              uint32_t clrUsed = 0) {
    DibSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = bits;
    spec.compression = compression;
    spec.clrUsed = clrUsed;
    std::vector<uint8_t> dib = MakeDib(spec);
    // Cuts the bitmap where its pixels begin, leaving the header with its color table or masks,
    // which is what a format message carries.
    dib.resize(static_cast<size_t>(TestPixelOffset(dib.data())));
    return dib;
}

TEST(ServedFormat, EveryDepthOfThisInterfaceComesWhole) {
    // A table entry is four bytes: 2, 16 and 256 entries make 8, 64 and 1024 bytes, and a clrUsed
    // of 17 makes 68. A clrUsed of 0 stands for the full table of that depth. Compression 3 puts
    // three four-byte masks there, hence 12 bytes at 16 and 32 bits.
    struct Case {
        uint16_t bits;
        uint32_t compression;
        uint32_t clrUsed;
        uint64_t tableBytes;
    } cases[] = {{1, 0, 0, 8}, {4, 0, 0, 64}, {8, 0, 0, 1024}, {8, 0, 17, 68}, {16, 0, 0, 0},
                 {16, 3, 0, 12}, {24, 0, 0, 0}, {32, 0, 0, 0},  {32, 3, 0, 12}};
    for (const Case& c : cases) {
        std::vector<uint8_t> header = FormatOf(7, 5, c.bits, c.compression, c.clrUsed);
        std::string body;
        EncodeServedFormat(30000, 1001, header.data(), header.size(), &body);
        ServedFormat f;
        std::string problem;
        std::string what = std::to_string(c.bits) + " bits, compression " + std::to_string(c.compression);
        ASSERT_TRUE(DecodeServedFormat(body, &f, &problem)) << what << ": " << problem;
        EXPECT_EQ(f.rateNum, 30000u) << what;
        EXPECT_EQ(f.rateDen, 1001u) << what;
        EXPECT_EQ(f.width, 7) << what;
        EXPECT_EQ(f.height, 5) << what;
        EXPECT_EQ(f.bitCount, c.bits) << what;
        EXPECT_EQ(f.layout.tableBytes, c.tableBytes) << what;
        // The header and its table come back byte for byte, without the rate that was encoded
        // along with them.
        EXPECT_EQ(f.format, header) << what;
    }
}

TEST(ServedFormat, RefusesAFormatNoFrameHas) {
    std::vector<uint8_t> good = FormatOf(7, 5, 8, 0);
    // An offset of 0 means that no field is changed, and those cases alter only the length. The
    // good format has 256 entries in 1024 bytes, so a claim of 300 would need 1200. The negative
    // height, 0xFFFFFFFB, is -5, the good height with its sign turned.
    struct Case {
        const char* what;
        size_t offset;  // of a 32-bit field of the header (16 bits at 14)
        uint32_t value;
        int cutOrAdd;   // bytes taken from the table (<0) or added after it
    } cases[] = {
        {"width 0", 4, 0, 0},
        {"a negative height", 8, 0xFFFFFFFBu, 0},
        {"7 bits", 14, 7, 0},
        {"RLE8", 16, 1, 0},
        {"masks at 8 bits", 16, 3, 0},
        {"frames beyond 1 GB", 4, 0x7FFFFFFF, 0},
        {"a table a byte short", 0, 0, -1},
        {"a byte after the table", 0, 0, 1},
        {"more table entries than were sent", 32, 300, 0},
        {"2^32 - 1 table entries", 32, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> header = good;
        // The depth is a 16-bit field with the compression right behind it at 16, so a 32-bit
        // write here would overwrite that as well and spoil two fields at once.
        if (c.offset == 14) WriteLe16(header.data() + 14, c.value);
        else if (c.offset) WriteLe32(header.data() + c.offset, c.value);
        if (c.cutOrAdd < 0) header.pop_back();
        if (c.cutOrAdd > 0) header.push_back(0);
        std::string body, problem;
        EncodeServedFormat(25, 1, header.data(), header.size(), &body);
        ServedFormat f;
        EXPECT_FALSE(DecodeServedFormat(body, &f, &problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
    std::string body, problem;
    ServedFormat f;
    // The header is the good one again, so only the rate of 0 can be the reason for refusal.
    EncodeServedFormat(0, 1, good.data(), good.size(), &body);
    EXPECT_FALSE(DecodeServedFormat(body, &f, &problem)) << "no rate";
    // One byte less than the 40 of the fixed header, so its last field is incomplete and there is
    // no table at all.
    EncodeServedFormat(25, 1, good.data(), 39, &body);
    EXPECT_FALSE(DecodeServedFormat(body, &f, &problem)) << "a header cut short";
    EXPECT_FALSE(DecodeServedFormat(std::string(), &f, &problem)) << "nothing";
}

}  // namespace
