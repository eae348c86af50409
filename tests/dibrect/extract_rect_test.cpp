// The rectangle extraction against a per-pixel model, with both pictures in
// guarded blocks of exactly their size, so that a read or write past either
// faults. Runs natively under the sanitizers and in the Windows build under
// Wine, where the memory probes are the real Windows calls.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "cp932_text.h"
#include "extract_rect.h"
#include "extract_reference.h"
#include "extract_steps.h"
#include "guarded_memory.h"
#include "test_frames.h"

#ifdef _WIN32
#include <windows.h>

#include "import_patch.h"
#include "run_checks.h"
#endif

namespace {

// Destination blocks start out filled with this byte, so a refused call can be checked by
// comparing the whole block with a fresh run of 0xCD.
const uint8_t kUntouched = 0xCD;

// Builds a spec whose seed depends on width, height and bit depth alone, so the same arguments
// give the same seed on every run: Spec(8, 4, 24) gives 8 * 131 + 4 * 7 + 24 = 1100. Compression
// and clrUsed do not enter it, so the plain and the masked 16-bit specs of one size share a seed.
DibSpec Spec(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0, uint32_t clrUsed = 0) {
    DibSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = bits;
    spec.compression = compression;
    spec.clrUsed = clrUsed;
    spec.seed = static_cast<uint32_t>(width * 131 + height * 7 + bits);
    return spec;
}

std::string Describe(InclusiveRect r) {
    return "rect " + std::to_string(r.left) + "," + std::to_string(r.top) + " .. " + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// A guarded copy of some bytes, released at the end of the scope.
struct Guarded {
    // Owned by this object: made in the constructor and handed to FreeGuarded in the destructor.
    // Do not copy a Guarded, since both copies would then release the same block.
    GuardedBlock block;
    Guarded(const void* bytes, size_t size) : block(MakeGuarded(bytes, size)) {}
    // Makes a destination filled with kUntouched. The temporary vector lives until the delegated
    // constructor has returned, so its bytes are still there while MakeGuarded reads them.
    explicit Guarded(size_t size) : Guarded(std::vector<uint8_t>(size, kUntouched).data(), size) {}
    ~Guarded() { FreeGuarded(&block); }
    PackedDib* dib() const { return reinterpret_cast<PackedDib*>(block.data); }
    // Takes a snapshot of the whole block, which outlives the guarded memory. Tests use it both to
    // return results and to compare a block before and after a call.
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(block.data, block.data + block.bytes); }
};

// What one extraction left behind, held in ordinary memory because both guarded blocks are
// released when Extract returns.
struct Outcome {
    int result;
    std::vector<uint8_t> dest;
    bool sourceKept;
};

// ExtractRect with the source in a guarded block of exactly its size and a
// destination of `destBytes` bytes of 0xCD ending at a guard page.
Outcome Extract(const std::vector<uint8_t>& source, InclusiveRect rect, uint32_t fill, size_t destBytes) {
    Guarded src(source.data(), source.size());
    Guarded dst(destBytes);
    Outcome out;
    out.result = ExtractRect(src.dib(), dst.dib(), rect, fill);
    out.dest = dst.bytes();
    // Compares the full block, header and table included, so a source header that was patched in
    // place would show up as well as a changed pixel.
    out.sourceKept = src.bytes() == source;
    return out;
}

// Size of the destination picture by the model, for example 40 + 4 * 32 = 168 bytes for a whole 10
// x 4 picture of 24 bits. The cast assumes a positive size, so pass only a valid source and a
// rectangle that is not inverted; the refusal tests call ReferenceDestBytes themselves and bound
// its result.
size_t DestBytesFor(const std::vector<uint8_t>& source, InclusiveRect rect) {
    return static_cast<size_t>(ReferenceDestBytes(source.data(), rect));
}

// Runs one extraction into a block of exactly the model's size and compares it with the model's
// picture. It returns a result instead of asserting, so that the caller's ASSERT_TRUE stops at the
// first bad rectangle and the message names it. The result code is tested first, because the
// destination holds a picture to compare only on success.
testing::AssertionResult MatchesReference(const std::vector<uint8_t>& source, InclusiveRect rect, uint32_t fill) {
    Outcome out = Extract(source, rect, fill, DestBytesFor(source, rect));
    if (out.result != EXTRACT_OK) return testing::AssertionFailure() << Describe(rect) << ": result " << out.result;
    if (!out.sourceKept) return testing::AssertionFailure() << Describe(rect) << ": source changed";
    std::vector<uint8_t> expected = ReferenceExtract(source.data(), rect, fill);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (out.dest[i] != expected[i]) {
            // The offset counts from the start of the header, so values below 40 point at a header
            // field. It is streamed before std::hex and so prints in decimal; the int casts keep
            // the bytes from printing as characters.
            return testing::AssertionFailure() << Describe(rect) << ": byte " << i << " is 0x" << std::hex
                                               << int(out.dest[i]) << ", expected 0x" << int(expected[i]);
        }
    }
    return testing::AssertionSuccess();
}

struct Format {
    const char* name;
    DibSpec spec;
};

// Each depth appears with widths that stress its row layout. 64 columns of 1 bit and 16 columns of
// 4 bits both make exactly 64 bits, so the row has no padding, while 37 columns of 1 bit need 5
// bytes in a stride of 8. RectanglesFor needs a height of at least 3 here; the smallest in the
// table is 4.
const Format kFormats[] = {
    {"1-bit, 37 wide", Spec(37, 6, 1)},
    {"1-bit, 64 wide: rows without padding", Spec(64, 5, 1)},
    {"1-bit, 2 colours listed, 300 wide", Spec(300, 4, 1, 0, 2)},
    {"4-bit, 15 wide", Spec(15, 5, 4)},
    {"4-bit, 16 wide: rows without padding", Spec(16, 5, 4)},
    {"4-bit, 16 colours listed, 77 wide", Spec(77, 4, 4, 0, 16)},
    {"8-bit, full table", Spec(13, 5, 8)},
    {"8-bit, 16 colours", Spec(13, 5, 8, 0, 16)},
    {"16-bit", Spec(11, 5, 16)},
    {"16-bit with masks", Spec(11, 5, 16, DIB_BI_BITFIELDS)},
    {"24-bit", Spec(9, 5, 24)},
    {"24-bit with a table of 3", Spec(9, 5, 24, 0, 3)},
    {"32-bit", Spec(7, 5, 32)},
    {"32-bit with masks", Spec(7, 5, 32, DIB_BI_BITFIELDS)},
};

// Every left edge modulo 8 inside, before and around the right edge of the
// source, each with widths short and long, ending on and off 32-bit
// boundaries of a packed row, reaching and passing the right edge; each in
// rows wholly inside, reaching past both ends, and a band in the middle.
std::vector<InclusiveRect> RectanglesFor(int32_t w, int32_t h) {
    std::vector<int32_t> lefts;
    // From -9 to 9 covers every remainder modulo 8 on both sides of column 0, with one column more
    // at each end.
    for (int32_t left = -9; left <= 9; ++left) lefts.push_back(left);
    // The test against 9 leaves out edges the first loop already added. With w = 37 this adds 28
    // to 36, with w = 13 only 10, 11 and 12, and with w = 7 nothing.
    for (int32_t left = w - 9; left <= w - 1; ++left) if (left > 9) lefts.push_back(left);
    std::vector<InclusiveRect> rects;
    for (int32_t left : lefts) {
        // The last two widths are tied to the source's right edge. For w = 37 and left = 30, w -
        // left is 7 and ends on column 36, the last one; w - left + 3 is 10 and ends on column 39,
        // three columns of fill past it.
        for (int32_t width : {1, 2, 3, 7, 8, 9, 16, 31, 32, 33, 64, w, w - left, w - left + 3}) {
            // Narrow sources give widths of zero or less once left reaches w: w = 7 with left = 9
            // gives -2. Such a rectangle would be inverted and refused, so it has no place among
            // those expected to succeed.
            if (width < 1) continue;
            int32_t right = left + width - 1;
            rects.push_back({left, 0, right, h - 1});
            rects.push_back({left, -2, right, h + 1});
            // Leaves out the first and last source row. For h = 4 this is rows 1 and 2; a height
            // below 3 would turn it into an inverted rectangle.
            rects.push_back({left, 1, right, h - 2});
        }
    }
    return rects;
}

// The broad sweep: each format is combined with each rectangle from RectanglesFor and extracted
// twice. It stops at the first mismatch, with the format's name from the trace and the rectangle
// from MatchesReference.
TEST(ExtractRect, MatchesThePixelModelForEveryFormatAndPlacement) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        std::vector<uint8_t> source = MakeDib(format.spec);
        for (InclusiveRect rect : RectanglesFor(format.spec.width, format.spec.height)) {
            // A fill that differs from its neighbours in every bit, and one
            // with bits above the pixel's width.
            ASSERT_TRUE(MatchesReference(source, rect, 0xA5C3E1F7));
            // This fill is the bitwise complement of the one before, so each fill bit is tried as
            // 0 and as 1. In particular the 1-bit pictures are filled once with 1 and once with 0,
            // and the 4-bit ones with 7 and with 8.
            ASSERT_TRUE(MatchesReference(source, rect, 0x5A3C1E08));
        }
    }
}

TEST(ExtractRect, RectanglesMissingTheSourceGiveAllFill) {
    std::vector<uint8_t> source = MakeDib(Spec(20, 10, 4));
    // The first four lie directly against one side of the 20 x 10 source, so an edge test that is
    // off by one would copy a row or column. The last two sit at the ends of the 32-bit range,
    // where sums such as right + 1 overflow int32_t.
    const InclusiveRect misses[] = {
        {20, 0, 25, 3},   // left at the source's width
        {0, 10, 4, 12},   // top at its height
        {-6, 0, -1, 9},   // right of -1
        {0, -4, 19, -1},  // bottom of -1
        {INT32_MIN, INT32_MIN, INT32_MIN + 3, INT32_MIN + 2},
        {INT32_MAX - 3, INT32_MAX - 1, INT32_MAX, INT32_MAX},
    };
    for (InclusiveRect rect : misses) EXPECT_TRUE(MatchesReference(source, rect, 0x9));
}

// A biSizeImage of 0 is accepted in the source, but the destination must state its real size. Ten
// 24-bit pixels take 30 bytes, padded to 32, and four such rows make 128.
TEST(ExtractRect, SourcesWithSizeImageZeroGetTheirSizeSet) {
    DibSpec spec = Spec(10, 4, 24);
    spec.sizeImageZero = true;
    std::vector<uint8_t> source = MakeDib(spec);
    InclusiveRect whole = {0, 0, 9, 3};
    Outcome out = Extract(source, whole, 0, DestBytesFor(source, whole));
    ASSERT_EQ(out.result, EXTRACT_OK);
    const PackedDib* dest = reinterpret_cast<const PackedDib*>(out.dest.data());
    EXPECT_EQ(dest->biSizeImage, 4u * 32u);
    // Otherwise a copy of the source.
    std::vector<uint8_t> expected = source;
    // The rectangle covers the whole picture, so this field is the only permitted difference. The
    // comparison below runs over the full block, including the two padding bytes of each row.
    reinterpret_cast<PackedDib*>(expected.data())->biSizeImage = 128;
    EXPECT_EQ(out.dest, expected);
}

// The cases the behaviour is described by, checked byte by byte by hand
// rather than through the model.
TEST(ExtractRect, KnownBytes) {
    // One hand-worked extraction. Each source and each rectangle is one row high, so the expected
    // bytes describe the only row in the destination.
    struct Case {
        const char* name;
        DibSpec spec;
        std::vector<uint8_t> topRow;       // the source's top row, pixel bytes
        InclusiveRect rect;
        uint32_t fill;
        std::vector<uint8_t> destTopRow;   // the destination's top row, the whole stride
    };
    // In the first case 0xB3 0x5A is 10110011 01011010. Three fill bits of 1 go in front and the
    // last three source bits drop out, giving 11110110 01101011, or 0xF6 0x6B. The cases also fix
    // the unused bits of the last byte: after copied source pixels they are cleared (0x40), but
    // after fill they carry the fill too, so three 1-bit columns of fill give 0xFF and not 0xE0.
    const Case cases[] = {
        {"1-bit, left -3: three fill bits, then source columns 0 on", Spec(16, 1, 1),
         {0xB3, 0x5A}, {-3, 0, 12, 0}, 1, {0xF6, 0x6B, 0, 0}},
        {"1-bit, left 5 into a byte boundary", Spec(16, 1, 1),
         {0xB3, 0x5A}, {5, 0, 12, 0}, 0, {0x6B, 0, 0, 0}},
        {"4-bit, left 1: half bytes move, odd width clears the padding half", Spec(4, 1, 4),
         {0x12, 0x34}, {1, 0, 3, 0}, 0xF, {0x23, 0x40, 0, 0}},
        {"4-bit, past the right edge: fill half, fill padding half", Spec(4, 1, 4),
         {0x12, 0x34}, {2, 0, 4, 0}, 0x7, {0x34, 0x77, 0, 0}},
        {"1-bit, fill 0x1FF counts as 1", Spec(8, 1, 1), {0x00}, {8, 0, 10, 0}, 0x1FF, {0xFF, 0, 0, 0}},
        {"4-bit, fill 0x1FF counts as 0xF", Spec(8, 1, 4), {0, 0, 0, 0}, {8, 0, 10, 0}, 0x1FF, {0xFF, 0xFF, 0, 0}},
        {"24-bit fill: blue, green, red; top byte dropped", Spec(2, 1, 24), {1, 2, 3, 4, 5, 6}, {-1, 0, 0, 0},
         0x11223344, {0x44, 0x33, 0x22, 0x01, 0x02, 0x03, 0, 0}},
        {"32-bit fill keeps all four bytes", Spec(1, 1, 32), {1, 2, 3, 4}, {1, 0, 1, 0}, 0xFF112233,
         {0x33, 0x22, 0x11, 0xFF}},
        {"16-bit fill: the low two bytes", Spec(1, 1, 16), {1, 2}, {0, 0, 1, 0}, 0xABCD7FFF,
         {0x01, 0x02, 0xFF, 0x7F}},
        {"1 x 1", Spec(3, 1, 8, 0, 4), {7, 8, 9}, {1, 0, 1, 0}, 0, {8, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source = MakeDib(c.spec);
        // Rows are stored bottom first: the top row is the last one.
        uint8_t* topRow = source.data() + source.size() - TestStride(c.spec.width, c.spec.bitCount);
        // Overwrites only the pixel bytes; the padding after them stays as MakeDib wrote it, so a
        // case does not have to list it.
        memcpy(topRow, c.topRow.data(), c.topRow.size());
        Outcome out = Extract(source, c.rect, c.fill, DestBytesFor(source, c.rect));
        ASSERT_EQ(out.result, EXTRACT_OK);
        // The destination is also stored bottom row first, so its top row is the tail of the
        // block. destTopRow must list the whole stride, or this would start in the middle of the
        // row.
        std::vector<uint8_t> destTop(out.dest.end() - static_cast<ptrdiff_t>(c.destTopRow.size()), out.dest.end());
        EXPECT_EQ(destTop, c.destTopRow);
    }
}

// The destination must repeat what lies between the header and the pixels. headerBytes is 40 plus
// that part: 256 entries of 4 bytes give 1064, 16 entries give 104, and three 4-byte masks give
// 52.
TEST(ExtractRect, CarriesTheColourTableOrMasks) {
    struct Case { const char* name; DibSpec spec; size_t headerBytes; };
    const Case cases[] = {
        {"8-bit, biClrUsed 0: 256 entries", Spec(6, 3, 8), 1064},
        {"8-bit, biClrUsed 16", Spec(6, 3, 8, 0, 16), 104},
        {"16-bit with masks", Spec(6, 3, 16, DIB_BI_BITFIELDS), 52},
        {"1-bit, biClrUsed 0", Spec(6, 3, 1), 48},
        {"24-bit, no table", Spec(6, 3, 24), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source = MakeDib(c.spec);
        InclusiveRect rect = {1, 1, 3, 2};
        Outcome out = Extract(source, rect, 0, DestBytesFor(source, rect));
        ASSERT_EQ(out.result, EXTRACT_OK);
        const PackedDib* dest = reinterpret_cast<const PackedDib*>(out.dest.data());
        EXPECT_EQ(dest->biWidth, 3);
        EXPECT_EQ(dest->biHeight, 2);
        EXPECT_EQ(dest->biSizeImage, 2 * TestStride(3, c.spec.bitCount));
        // The count is copied as written: a source with 0, meaning the full table, yields a
        // destination with 0 and not 256, although all 256 entries are carried.
        EXPECT_EQ(dest->biClrUsed, c.spec.clrUsed);
        EXPECT_EQ(memcmp(out.dest.data() + 40, source.data() + 40, c.headerBytes - 40), 0);
        EXPECT_EQ(out.dest.size(), c.headerBytes + 2 * TestStride(3, c.spec.bitCount));
    }
}

// The codes of the refusals, each beside what is just accepted where a
// limit is drawn; every refusal leaves the destination as it was.
TEST(ExtractRect, AcceptsOrRefusesWithTheirCodes) {
    // How a block is supplied: at its full size, as a null pointer, one byte short, or
    // write-protected after it has been filled. With NONE a block is still made, so the checks
    // after the call need no special case.
    enum Place { EXACT, NONE, ONE_SHORT, READ_ONLY };
    struct Case {
        const char* name;
        DibSpec spec;
        void (*edit)(PackedDib*);   // changes the source header; may be null
        Place source;
        Place dest;
        InclusiveRect rect;
        int expected;
    };
    // Four columns by three rows, wholly within the 8 x 4 source, so that in the cases using it
    // the outcome depends on the header or the blocks and not on the placement.
    const InclusiveRect inside = {1, 1, 4, 3};
    // The order of judgement is rectangle, source, destination: an inverted rectangle wins even
    // when both pointers are null. Several cases are chosen to wrap in 32 bits. A width of 0x10000
    // at 24 bits has a stride of 0x30000, which times 0x5556 is 0x100020000 and would wrap to
    // 0x20000; 2^30 table entries of 4 bytes would wrap to 0. The destination sizes go wrong the
    // same way: INT32_MIN to INT32_MAX is 2^32 columns, and 300000 bytes by 10000 rows is 3 *
    // 10^9, above 2 GiB.
    const Case cases[] = {
        // The largest tables taken, beside the refusals below.
        {"1-bit with 2 colours", Spec(8, 4, 1, 0, 2), nullptr, EXACT, EXACT, inside, EXTRACT_OK},
        {"4-bit with 16 colours", Spec(8, 4, 4, 0, 16), nullptr, EXACT, EXACT, inside, EXTRACT_OK},
        {"8-bit with 256 colours", Spec(8, 4, 8, 0, 256), nullptr, EXACT, EXACT, inside, EXTRACT_OK},
        {"16-bit with 65536 table entries", Spec(8, 4, 16, 0, 0x10000), nullptr, EXACT, EXACT, inside, EXTRACT_OK},
        {"left > right, even for a null source", Spec(8, 4, 24), nullptr, NONE, NONE, {5, 0, 4, 3}, EXTRACT_BAD_RECT},
        {"top > bottom", Spec(8, 4, 24), nullptr, EXACT, EXACT, {0, 3, 4, 2}, EXTRACT_BAD_RECT},
        {"inverted by the whole range", Spec(8, 4, 24), nullptr, EXACT, EXACT, {INT32_MAX, 0, INT32_MIN, 3},
         EXTRACT_BAD_RECT},
        {"null source", Spec(8, 4, 24), nullptr, NONE, EXACT, inside, EXTRACT_BAD_SOURCE},
        {"biSize 41", Spec(8, 4, 24), [](PackedDib* h) { h->biSize = 41; }, EXACT, EXACT, inside, EXTRACT_BAD_SOURCE},
        {"biSize 124, a later header version", Spec(8, 4, 24), [](PackedDib* h) { h->biSize = 124; }, EXACT, EXACT,
         inside, EXTRACT_BAD_SOURCE},
        {"biPlanes 2", Spec(8, 4, 24), [](PackedDib* h) { h->biPlanes = 2; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"8-bit run-length", Spec(8, 4, 8), [](PackedDib* h) { h->biCompression = 1; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"4-bit run-length", Spec(8, 4, 4), [](PackedDib* h) { h->biCompression = 2; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"24-bit with masks", Spec(8, 4, 24), [](PackedDib* h) { h->biCompression = 3; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"8-bit with masks", Spec(8, 4, 8), [](PackedDib* h) { h->biCompression = 3; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"compression 4", Spec(8, 4, 32), [](PackedDib* h) { h->biCompression = 4; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"2 bits per pixel", Spec(8, 4, 4), [](PackedDib* h) { h->biBitCount = 2; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"0 bits per pixel", Spec(8, 4, 4), [](PackedDib* h) { h->biBitCount = 0; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"1-bit with 3 colours", Spec(8, 4, 1, 0, 3), nullptr, EXACT, EXACT, inside, EXTRACT_BAD_SOURCE},
        {"4-bit with 17 colours", Spec(8, 4, 4, 0, 17), nullptr, EXACT, EXACT, inside, EXTRACT_BAD_SOURCE},
        {"8-bit with 257 colours", Spec(8, 4, 8, 0, 257), nullptr, EXACT, EXACT, inside, EXTRACT_BAD_SOURCE},
        {"16-bit with 65537 table entries", Spec(8, 4, 16, 0, 0x10001), nullptr, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"biSizeImage 4 too large", Spec(8, 4, 24), [](PackedDib* h) { h->biSizeImage += 4; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"biSizeImage 4 too small", Spec(8, 4, 24), [](PackedDib* h) { h->biSizeImage -= 4; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"width 0", Spec(8, 4, 24), [](PackedDib* h) { h->biWidth = 0; h->biSizeImage = 0; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"negative width", Spec(8, 4, 24), [](PackedDib* h) { h->biWidth = -8; h->biSizeImage = 0; }, EXACT, EXACT,
         inside, EXTRACT_BAD_SOURCE},
        {"top-down picture (negative height)", Spec(8, 4, 24), [](PackedDib* h) { h->biHeight = -4; }, EXACT, EXACT,
         inside, EXTRACT_BAD_SOURCE},
        {"height 0", Spec(8, 4, 1), [](PackedDib* h) { h->biHeight = 0; h->biSizeImage = 0; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"rows beyond 2 GiB", Spec(8, 4, 32), [](PackedDib* h) { h->biWidth = INT32_MAX; h->biSizeImage = 0; },
         EXACT, EXACT, inside, EXTRACT_BAD_SOURCE},
        {"stride x height wraps 32 bits", Spec(8, 4, 24),
         [](PackedDib* h) { h->biWidth = 0x10000; h->biHeight = 0x5556; h->biSizeImage = 0; }, EXACT, EXACT, inside,
         EXTRACT_BAD_SOURCE},
        {"a table of 2^30 entries", Spec(8, 4, 32), [](PackedDib* h) { h->biClrUsed = 0x40000000; }, EXACT, EXACT,
         inside, EXTRACT_BAD_SOURCE},
        {"claimed rows past the block", Spec(8, 4, 24), nullptr, ONE_SHORT, EXACT, inside, EXTRACT_BAD_SOURCE},
        {"claimed height past the block", Spec(8, 4, 24),
         [](PackedDib* h) { h->biHeight = 5000; h->biSizeImage = 0; }, EXACT, EXACT, inside, EXTRACT_BAD_SOURCE},
        {"read-only source", Spec(8, 4, 24), nullptr, READ_ONLY, EXACT, inside, EXTRACT_BAD_SOURCE},
        {"null destination", Spec(8, 4, 24), nullptr, EXACT, NONE, inside, EXTRACT_BAD_DEST},
        {"destination a byte short", Spec(8, 4, 24), nullptr, EXACT, ONE_SHORT, inside, EXTRACT_BAD_DEST},
        {"destination a byte short, all fill", Spec(8, 4, 1), nullptr, EXACT, ONE_SHORT, {40, 40, 80, 41},
         EXTRACT_BAD_DEST},
        {"read-only destination", Spec(8, 4, 8), nullptr, EXACT, READ_ONLY, inside, EXTRACT_BAD_DEST},
        {"destination 2^32 columns wide", Spec(8, 4, 1), nullptr, EXACT, EXACT, {INT32_MIN, 0, INT32_MAX, 0},
         EXTRACT_BAD_DEST},
        {"destination 2^31 rows high", Spec(8, 4, 1), nullptr, EXACT, EXACT, {0, -1, 0, INT32_MAX - 1},
         EXTRACT_BAD_DEST},
        {"destination beyond 2 GiB", Spec(8, 4, 24), nullptr, EXACT, EXACT, {0, 0, 99999, 9999}, EXTRACT_BAD_DEST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source = MakeDib(c.spec);
        // The edit comes after the picture is built, so the block keeps the size of the original
        // spec while its header claims something else.
        if (c.edit) c.edit(reinterpret_cast<PackedDib*>(source.data()));
        size_t sourceBytes = source.size() - (c.source == ONE_SHORT ? 1 : 0);
        Guarded src(source.data(), sourceBytes);
        // Must follow the constructor, which fills the block. The table expects EXTRACT_BAD_SOURCE
        // here, so the source has to be writable even though the extraction leaves it unchanged.
        if (c.source == READ_ONLY) MakeGuardedReadOnly(&src.block);

        int64_t claimed = ReferenceDestBytes(source.data(), c.rect);
        // For edited headers and extreme rectangles the model's size can be unusable or too large
        // to allocate. Those cases get 4096 bytes, enough to show whether a refused call wrote
        // anything.
        size_t destBytes = claimed > 0 && claimed < (1 << 20) ? static_cast<size_t>(claimed) : 4096;
        if (c.dest == ONE_SHORT) destBytes -= 1;
        Guarded dst(destBytes);
        if (c.dest == READ_ONLY) MakeGuardedReadOnly(&dst.block);

        int result = ExtractRect(c.source == NONE ? nullptr : src.dib(), c.dest == NONE ? nullptr : dst.dib(), c.rect,
                                 0x12345678);
        EXPECT_EQ(result, c.expected);
        if (c.expected != EXTRACT_OK) {
            // Refusals have to happen before the first write: not even a header may be left in the
            // destination.
            EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(destBytes, kUntouched));
        }
        // Checked on success and refusal alike, against the edited header and without the byte cut
        // off by ONE_SHORT.
        EXPECT_EQ(src.bytes(), std::vector<uint8_t>(source.begin(), source.begin() + static_cast<ptrdiff_t>(sourceBytes)));
    }
}

// Only the source's bottom rows are copied, far from where its block is
// one byte short: the whole claimed extent is probed, not just the rows read.
TEST(ExtractRect, ProbesTheWholeSourceExtent) {
    // Rows take 3000 bytes, so the picture is 40 + 40 * 3000 = 120040 bytes. Rows 30 to 39 are
    // stored first; the furthest of them, row 30, starts at byte 27040, some 90000 bytes before
    // the missing last byte. Reading just the needed rows would therefore never fault, and only a
    // probe of the full extent can refuse.
    std::vector<uint8_t> source = MakeDib(Spec(1000, 40, 24));  // about 120 KB, 30 pages
    Guarded src(source.data(), source.size() - 1);
    InclusiveRect bottomRows = {0, 30, 9, 39};
    Guarded dst(DestBytesFor(source, bottomRows));
    EXPECT_EQ(ExtractRect(src.dib(), dst.dib(), bottomRows, 0), EXTRACT_BAD_SOURCE);
}

// A block sized for another frame: the picture cut from this source must
// fit the bytes the caller names, whatever the memory behind them allows.
// The block here is always larger than named.
TEST(ExtractRectInto, RefusesAPictureLargerThanTheNamedBlock) {
    // spare is added to the size the picture needs to get the size named to the call: 0 is an
    // exact fit, and a negative value must be refused.
    struct Case { const char* name; DibSpec spec; InclusiveRect rect; int64_t spare; int expected; };
    const Case cases[] = {
        {"24-bit, exactly its bytes", Spec(9, 5, 24), {1, 1, 4, 3}, 0, EXTRACT_OK},
        {"24-bit, a byte to spare", Spec(9, 5, 24), {1, 1, 4, 3}, 1, EXTRACT_OK},
        {"24-bit, a byte short", Spec(9, 5, 24), {1, 1, 4, 3}, -1, EXTRACT_BAD_DEST},
        {"1-bit reaching past both sides, exactly", Spec(37, 6, 1), {-3, 0, 40, 2}, 0, EXTRACT_OK},
        {"1-bit reaching past both sides, a byte short", Spec(37, 6, 1), {-3, 0, 40, 2}, -1, EXTRACT_BAD_DEST},
        {"8-bit, a table of 256 where 16 were planned", Spec(9, 5, 8), {0, 0, 3, 3}, -(1024 - 64), EXTRACT_BAD_DEST},
        {"all fill, a byte short", Spec(9, 5, 16), {20, 20, 22, 21}, -1, EXTRACT_BAD_DEST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source = MakeDib(c.spec);
        Guarded src(source.data(), source.size());
        int64_t needed = ReferenceDestBytes(source.data(), c.rect);
        ASSERT_GT(needed, 0);
        // The 64 extra bytes are real memory, more than the largest spare. A refusal can then come
        // only from comparing with the named size, not from a probe of the destination.
        Guarded dst(static_cast<size_t>(needed) + 64);
        // For the 8-bit case the picture needs 40 + 1024 + 4 * 4 = 1080 bytes, and 960 fewer are
        // named: 120, the size with a table of 16. The sum must stay positive, because it is
        // passed on as an unsigned number.
        uint32_t named = static_cast<uint32_t>(needed + c.spare);
        EXPECT_EQ(ExtractRectInto(src.dib(), dst.dib(), named, c.rect, 0x3), c.expected);
        std::vector<uint8_t> after = dst.bytes();
        if (c.expected == EXTRACT_OK) {
            std::vector<uint8_t> expected = ReferenceExtract(source.data(), c.rect, 0x3);
            EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + needed), expected);
        } else {
            EXPECT_EQ(after, std::vector<uint8_t>(static_cast<size_t>(needed) + 64, kUntouched));
        }
    }
    // The rectangle and the source are judged first, as by ExtractRect.
    std::vector<uint8_t> source = MakeDib(Spec(9, 5, 24));
    Guarded src(source.data(), source.size());
    // Smaller than a 40-byte header, so writing one before the refusal would fault. The named size
    // of 0 is too small in all three calls, yet it decides the result only in the last.
    Guarded dst(16);
    EXPECT_EQ(ExtractRectInto(src.dib(), dst.dib(), 0, {4, 0, 3, 3}, 0), EXTRACT_BAD_RECT);
    EXPECT_EQ(ExtractRectInto(nullptr, dst.dib(), 0, {0, 0, 3, 3}, 0), EXTRACT_BAD_SOURCE);
    EXPECT_EQ(ExtractRectInto(src.dib(), dst.dib(), 0, {0, 0, 3, 3}, 0), EXTRACT_BAD_DEST);
}

#ifdef _WIN32
// Stands in for VirtualAlloc through the import table, so its signature and calling convention
// must match exactly. It fails as the real call does, with a null return and the last error set.
LPVOID WINAPI RefuseVirtualAlloc(LPVOID, SIZE_T, DWORD, DWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// The scratch row of the packed formats comes from VirtualAlloc; without it
// the destination is a complete picture of the fill.
TEST(ExtractRect, NoScratchRowGivesAllFillAndCode4) {
    struct Case { DibSpec spec; InclusiveRect rect; uint32_t fill; };
    const Case cases[] = {
        {Spec(37, 6, 1), {3, 1, 30, 4}, 1},
        {Spec(15, 5, 4), {-1, -1, 8, 8}, 0x6},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> source = MakeDib(c.spec);
        Guarded src(source.data(), source.size());
        Guarded dst(DestBytesFor(source, c.rect));
        // Only around the call: the guarded blocks come from VirtualAlloc too.
        HMODULE self = GetModuleHandleA(nullptr);
        void* real = PatchImport(self, "kernel32.dll", "VirtualAlloc", reinterpret_cast<void*>(RefuseVirtualAlloc));
        ASSERT_NE(real, nullptr);
        int result = ExtractRect(src.dib(), dst.dib(), c.rect, c.fill);
        // PatchImport returned the pointer it replaced, and this puts it back. It comes straight
        // after the call, before any check or further guarded block can need the real allocator.
        PatchImport(self, "kernel32.dll", "VirtualAlloc", real);
        EXPECT_EQ(result, EXTRACT_NO_MEMORY);
        // The same picture as a rectangle of that size wholly beside the source.
        int32_t width = c.rect.right - c.rect.left + 1, height = c.rect.bottom - c.rect.top + 1;
        // Starting at the source's width, the rectangle shares no column with it, so the model
        // yields pure fill. Having the same size, it also yields the same header: 28 x 4 for the
        // first case and 10 x 10 for the second.
        InclusiveRect beside = {c.spec.width, 0, c.spec.width + width - 1, height - 1};
        EXPECT_EQ(dst.bytes(), ReferenceExtract(source.data(), beside, c.fill));
    }
}

// The page allocator's calls during one extraction, passed on to Windows.
struct PageCall { void* address; SIZE_T bytes; DWORD type; DWORD protect; };
// Globals because the replacement functions are plain callbacks with no place for context. The
// test clears them before each case, after its guarded blocks have been made.
std::vector<PageCall> g_allocs, g_frees;
void* g_realVirtualAlloc = nullptr;
void* g_realVirtualFree = nullptr;

LPVOID WINAPI RecordVirtualAlloc(LPVOID at, SIZE_T bytes, DWORD type, DWORD protect) {
    // Goes through the saved pointer: calling VirtualAlloc by name would use the patched import
    // and come straight back here. The pointer must therefore be set before anything allocates
    // through the recorder.
    LPVOID block = reinterpret_cast<decltype(&VirtualAlloc)>(g_realVirtualAlloc)(at, bytes, type, protect);
    // Stores the address returned, not the one asked for, so that the release can be matched to
    // its allocation.
    g_allocs.push_back({block, bytes, type, protect});
    return block;
}

BOOL WINAPI RecordVirtualFree(LPVOID at, SIZE_T bytes, DWORD type) {
    // VirtualFree takes no protection, so that field is 0 here.
    g_frees.push_back({at, bytes, type, 0});
    return reinterpret_cast<decltype(&VirtualFree)>(g_realVirtualFree)(at, bytes, type);
}

// Packed rows take one scratch row per call, of the bytes read from a row
// plus one, zero-filled and read-write, released whole before the return;
// byte formats and rectangles beside the source take none, so that they
// do without the page allocator.
TEST(ExtractRect, TakesOneScratchRowForPackedRowsOnly) {
    // scratchBytes is the expected size of the one allocation, or 0 for none. Columns 3 to 30 of a
    // 1-bit row touch bytes 0 to 3, so 4 bytes are read and 5 allocated. Columns -1 to 8 of a
    // 4-bit row take source columns 0 to 8, which is 4.5 bytes, so 5 are read and 6 allocated.
    struct Case { const char* name; DibSpec spec; InclusiveRect rect; SIZE_T scratchBytes; };
    const Case cases[] = {
        {"1-bit, from column 3, 28 columns: 4 bytes read", Spec(37, 6, 1), {3, 1, 30, 4}, 5},
        {"4-bit, from column -1, 9 columns: 5 bytes read", Spec(15, 5, 4), {-1, -1, 8, 8}, 6},
        {"1-bit, beside the source", Spec(37, 6, 1), {37, 0, 50, 3}, 0},
        {"8-bit", Spec(13, 5, 8), {-2, 1, 9, 7}, 0},
        {"16-bit", Spec(11, 5, 16), {1, -1, 12, 3}, 0},
        {"24-bit", Spec(9, 5, 24), {0, 0, 8, 4}, 0},
        {"32-bit", Spec(7, 5, 32), {-3, -3, 9, 9}, 0},
    };
    HMODULE self = GetModuleHandleA(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source = MakeDib(c.spec);
        Guarded src(source.data(), source.size());
        Guarded dst(DestBytesFor(source, c.rect));
        g_allocs.clear();
        g_frees.clear();
        g_realVirtualAlloc = PatchImport(self, "kernel32.dll", "VirtualAlloc", reinterpret_cast<void*>(RecordVirtualAlloc));
        g_realVirtualFree = PatchImport(self, "kernel32.dll", "VirtualFree", reinterpret_cast<void*>(RecordVirtualFree));
        ASSERT_NE(g_realVirtualAlloc, nullptr);
        ASSERT_NE(g_realVirtualFree, nullptr);
        int result = ExtractRect(src.dib(), dst.dib(), c.rect, 0x5A);
        // Both functions are restored before the expectations, so the recorded lists hold only
        // what the extraction did.
        PatchImport(self, "kernel32.dll", "VirtualAlloc", g_realVirtualAlloc);
        PatchImport(self, "kernel32.dll", "VirtualFree", g_realVirtualFree);
        EXPECT_EQ(result, EXTRACT_OK);
        EXPECT_EQ(dst.bytes(), ReferenceExtract(source.data(), c.rect, 0x5A));
        if (c.scratchBytes == 0) {
            EXPECT_TRUE(g_allocs.empty());
            EXPECT_TRUE(g_frees.empty());
            // And without a page allocator at all.
            PatchImport(self, "kernel32.dll", "VirtualAlloc", reinterpret_cast<void*>(RefuseVirtualAlloc));
            // An empty list shows that no call was made; this second run shows that the result
            // does not depend on the allocator either.
            result = ExtractRect(src.dib(), dst.dib(), c.rect, 0x5A);
            PatchImport(self, "kernel32.dll", "VirtualAlloc", g_realVirtualAlloc);
            EXPECT_EQ(result, EXTRACT_OK);
            continue;
        }
        // An ASSERT, because the lines after it index the first entry.
        ASSERT_EQ(g_allocs.size(), 1u);
        EXPECT_EQ(g_allocs[0].bytes, c.scratchBytes);
        EXPECT_EQ(g_allocs[0].type, static_cast<DWORD>(MEM_RESERVE | MEM_COMMIT));
        EXPECT_EQ(g_allocs[0].protect, static_cast<DWORD>(PAGE_READWRITE));
        ASSERT_EQ(g_frees.size(), 1u);
        EXPECT_EQ(g_frees[0].address, g_allocs[0].address);
        // With MEM_RELEASE Windows requires a size of 0 and the address the reservation returned;
        // any other size makes the call fail and leaks the row.
        EXPECT_EQ(g_frees[0].bytes, 0u);
        EXPECT_EQ(g_frees[0].type, static_cast<DWORD>(MEM_RELEASE));
    }
}
#endif


// ShiftBitsRight against the bit string it stands for.
std::vector<uint8_t> ShiftedBitString(const std::vector<uint8_t>& bytes, size_t n, unsigned s) {
    // Models the shift with one int per bit, highest bit of each byte first, so that it shares no
    // byte tricks with the code under test. bytes must hold n + 1 entries. For n = 1, s = 3 and
    // 0xB3, 10110011 becomes 00010110 01100000: out[0] is 0x16, and out[1] is 0x60 ORed with the
    // old extra byte.
    std::vector<int> bits(8 * (n + 1), 0);
    for (size_t i = 0; i < 8 * n; ++i) bits[i + s] = (bytes[i / 8] >> (7 - i % 8)) & 1;
    std::vector<uint8_t> out(n + 1, 0);
    for (size_t i = 0; i < bits.size(); ++i) out[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
    out[n] |= bytes[n];  // the byte past the end keeps its own bits
    return out;
}

TEST(ShiftBitsRight, MovesTheBitStringAndOrsIntoTheExtraByte) {
    uint32_t state = 12345;
    for (uint32_t n : {1u, 2u, 3u, 15u, 16u, 17u, 18u, 31u, 32u, 33u, 47u, 48u, 100u, 241u}) {
        for (uint16_t s = 1; s <= 7; ++s) {
            std::vector<uint8_t> bytes(n + 1);
            // A linear congruential generator with a fixed start, so that a failure repeats. The
            // shift by 16 takes the better-mixed upper bits, as the low bits of such a generator
            // have short periods.
            for (uint8_t& b : bytes) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
            Guarded buffer(bytes.data(), bytes.size());
            ASSERT_EQ(ShiftBitsRight(buffer.block.data, n, s), 0);
            EXPECT_EQ(buffer.bytes(), ShiftedBitString(bytes, n, s)) << "n " << n << " s " << s;
        }
    }
}

// Every version of the shift, into another buffer and in place, over the
// lengths around its vector widths.
TEST(ShiftBitsRight, EveryInstructionSetGivesTheSameBits) {
    // One slot for each version of the shift. A slot without a function is skipped below, so the
    // test covers what this machine's list offers.
    ShiftBytesVersion versions[SHIFT_BYTES_VERSIONS];
    ListShiftBytesVersions(versions);
    uint32_t state = 777;
    for (const ShiftBytesVersion& version : versions) {
        if (!version.shift) continue;
        SCOPED_TRACE(version.name);
        for (size_t n = 1; n <= 100; ++n) {
            for (unsigned s = 1; s <= 7; ++s) {
                std::vector<uint8_t> bytes(n + 1);
                for (uint8_t& b : bytes) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
                std::vector<uint8_t> expected = ShiftedBitString(bytes, n, s);
                // Source and target are the same memory here: a version that stores a byte before
                // reading the bits it still needs from it would give wrong results.
                Guarded inPlace(bytes.data(), bytes.size());
                version.shift(inPlace.block.data, inPlace.block.data, n, s);
                EXPECT_EQ(inPlace.bytes(), expected) << "in place, n " << n << " s " << s;
                // The source has only its n bytes before the guard page, so reading one more
                // faults. The target has n + 1 bytes of 0xCD, so a byte the shift fails to write
                // stands out.
                Guarded from(bytes.data(), n), into(n + 1);
                // The shift ORs into the extra byte, so it must first hold the value the model
                // started from.
                into.block.data[n] = bytes[n];
                version.shift(from.block.data, into.block.data, n, s);
                EXPECT_EQ(into.bytes(), expected) << "into another buffer, n " << n << " s " << s;
            }
        }
    }
}

// The shift must lie between 1 and 7, at least one byte must be given, and n + 1 bytes must be
// accessible: 8 bytes in a block of 8 are refused because the ninth lies outside. Each refusal
// returns 1 and leaves the buffer as it was, so the check has to come before the first store.
TEST(ShiftBitsRight, RefusesAndChangesNothing) {
    struct Case { const char* name; uint32_t n; uint16_t s; size_t blockBytes; bool null; };
    const Case cases[] = {
        {"no bytes", 0, 3, 8, false},
        {"shift 0", 4, 0, 8, false},
        {"shift 8", 4, 8, 8, false},
        {"null buffer", 4, 3, 8, true},
        {"the extra byte is past the block", 8, 3, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.blockBytes, 0xB7);
        Guarded buffer(bytes.data(), bytes.size());
        EXPECT_EQ(ShiftBitsRight(c.null ? nullptr : buffer.block.data, c.n, c.s), 1);
        EXPECT_EQ(buffer.bytes(), bytes);
    }
}

// The texts the plug-ins show for the result codes, against our own
// spelling of each.
TEST(ExtractRectText, GivesTheTextOfEachCode) {
    EXPECT_EQ(ExtractRectText(EXTRACT_OK), nullptr);
    // Numbers that are not result codes give null just as success does, so a caller must test for
    // null before showing the text.
    EXPECT_EQ(ExtractRectText(5), nullptr);
    EXPECT_EQ(ExtractRectText(-1), nullptr);
    EXPECT_EQ(ExtractRectText(EXTRACT_BAD_SOURCE), Cp932Of("元ﾃﾞｰﾀ不正"));
    EXPECT_EQ(ExtractRectText(EXTRACT_BAD_DEST), Cp932Of("格納先ﾎﾟｲﾝﾀ不正"));
    EXPECT_EQ(ExtractRectText(EXTRACT_BAD_RECT), Cp932Of("座標不正"));
    EXPECT_EQ(ExtractRectText(EXTRACT_NO_MEMORY), Cp932Of("ﾒﾓﾘ不足"));
}

}  // namespace
