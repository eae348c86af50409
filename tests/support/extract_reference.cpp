/*
 * Works out, one pixel at a time, what cutting a rectangle from a DIB gives, as a standard to
 * compare other cuts with. The header functions decide whether a source is taken and how large it
 * or its cut is, sharing one format table and one size limit; they count in 64 bits so that
 * extreme headers do not wrap. ReferenceExtract builds the cut and checks nothing itself, so it
 * needs an accepted source and a rectangle for which ReferenceDestBytes is not -1. CutDifferences
 * puts another picture beside that cut.
 */
#include "extract_reference.h"

#include <string.h>

#include "test_frames.h"

namespace {

// Copied with memcpy because a field may lie at an unaligned address.
uint32_t U32(const uint8_t* p) { uint32_t v; memcpy(&v, p, 4); return v; }
uint16_t U16(const uint8_t* p) { uint16_t v; memcpy(&v, p, 2); return v; }
void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

const int64_t kLimit = 0x7FFFFFFF;

// Colour table or masks the extraction accepts, in bytes; -1 if refused.
int64_t AcceptedTableBytes(uint32_t bits, uint32_t compression, uint32_t clrUsed) {
    struct Row { uint32_t bits, compression; uint64_t maxUsed; int64_t fixed; };
    // fixed: bytes of the table regardless of biClrUsed, or -1 for 4 x biClrUsed
    // (with 0 meaning 2^bits entries for palette depths).
    static const Row rows[] = {
        {1, 0, 2, -1}, {4, 0, 16, -1}, {8, 0, 256, -1},
        {16, 0, 65536, -1}, {16, 3, ~0ull, 12},
        {24, 0, 16777216, -1},
        {32, 0, 1073741824, -1}, {32, 3, ~0ull, 12},
    };
    for (const Row& r : rows) {
        if (r.bits != bits || r.compression != compression) continue;
        // With masks the table is three 4-byte masks, 12 bytes, whatever biClrUsed says.
        if (r.fixed >= 0) return r.fixed;
        if (clrUsed > r.maxUsed) return -1;
        // Only palette depths read 0 as a full table: 8 bits gives 4 x 256 = 1024 bytes, while 24
        // bits gives 0.
        if (clrUsed == 0 && bits <= 8) return 4 * (int64_t(1) << bits);
        return 4 * int64_t(clrUsed);
    }
    return -1;
}

// Rounds a row up to whole 4-byte units: 3 pixels of 24 bits are 72 bits, so (72 + 31) / 32 * 4 =
// 12 bytes.
int64_t RowBytes(int64_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

// 40 + table + rows of a picture of positive size, or -1 from 2 GiB on.
int64_t BytesBelowLimit(int64_t table, int64_t width, int64_t height, uint32_t bits) {
    int64_t rows = RowBytes(width, bits);
    // Divides instead of multiplying, because rows * height can come near 2^64 and overflow.
    // `height` must be at least 1. A table that leaves no room gives a quotient of 0 or less,
    // which the row size exceeds.
    if (table > kLimit || rows > (kLimit - 40 - table) / height) return -1;
    return 40 + table + rows * height;
}

}  // namespace

int64_t ReferencePictureBytes(const uint8_t* h) {
    int32_t width = static_cast<int32_t>(U32(h + 4)), height = static_cast<int32_t>(U32(h + 8));
    int64_t table = AcceptedTableBytes(U16(h + 14), U32(h + 16), U32(h + 32));
    // Keeps a height of 0 or less away from the division in BytesBelowLimit; top-down pictures are
    // refused with it.
    if (width <= 0 || height <= 0 || table < 0) return -1;
    return BytesBelowLimit(table, width, height, U16(h + 14));
}

bool ReferenceAcceptsSource(const uint8_t* h) {
    if (U32(h) != 40 || U16(h + 12) != 1) return false;
    // Has to come before the product below, which cannot overflow once the whole picture is known
    // to fit.
    if (ReferencePictureBytes(h) < 0) return false;
    uint32_t sizeImage = U32(h + 20);
    int64_t image = RowBytes(static_cast<int32_t>(U32(h + 4)), U16(h + 14)) * static_cast<int32_t>(U32(h + 8));
    // A stated size must be exact: 8 x 6 at 24 bits takes 0 or 24 * 6 = 144.
    return sizeImage == 0 || sizeImage == image;
}

int64_t ReferenceDestBytes(const uint8_t* h, InclusiveRect rect) {
    // Both edges count, so left 2 and right 4 make 3 columns. The full int32 range would give
    // 2^32, hence 64 bits.
    int64_t width = int64_t(rect.right) - rect.left + 1, height = int64_t(rect.bottom) - rect.top + 1;
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return -1;
    return BytesBelowLimit(AcceptedTableBytes(U16(h + 14), U32(h + 16), U32(h + 32)), width, height, U16(h + 14));
}

std::vector<uint8_t> ReferenceExtract(const uint8_t* source, InclusiveRect rect, uint32_t fill) {
    const uint32_t bits = U16(source + 14);
    const int32_t srcWidth = DibWidthOf(source), srcHeight = DibHeightOf(source);
    // Only called for rectangles whose destination exists: sizes fit 32 bits.
    const int32_t width = static_cast<int32_t>(int64_t(rect.right) - rect.left + 1);
    const int32_t height = static_cast<int32_t>(int64_t(rect.bottom) - rect.top + 1);
    const int64_t tableEnd = TestPixelOffset(source);
    // Zeroed from the start, so row padding is 0 without being written.
    std::vector<uint8_t> out(static_cast<size_t>(tableEnd + TestStride(width, bits) * height), 0);
    memcpy(out.data(), source, static_cast<size_t>(tableEnd));
    Put32(out.data() + 4, static_cast<uint32_t>(width));
    Put32(out.data() + 8, static_cast<uint32_t>(height));
    // Written even where the source leaves biSizeImage 0.
    Put32(out.data() + 20, static_cast<uint32_t>(TestStride(width, bits) * height));

    // Shifting a 32-bit 1 by 32 is undefined, hence the separate case. At 4 bits a fill of 0x1F
    // becomes 0xF.
    uint32_t value = bits == 32 ? fill : fill & ((1u << bits) - 1);
    // Takes 64-bit coordinates, so the test comes before they are narrowed for GetPixel.
    auto inside = [&](int64_t sx, int64_t sy) { return sx >= 0 && sx < srcWidth && sy >= 0 && sy < srcHeight; };
    for (int32_t y = 0; y < height; ++y) {
        int64_t sy = int64_t(rect.top) + y;
        int32_t lastCopied = -1;  // destination column of the row's last copied pixel
        for (int32_t x = 0; x < width; ++x) {
            int64_t sx = int64_t(rect.left) + x;
            if (inside(sx, sy)) {
                SetPixel(out.data(), x, y, GetPixel(source, static_cast<int32_t>(sx), static_cast<int32_t>(sy)));
                lastCopied = x;
            } else {
                SetPixel(out.data(), x, y, value);
            }
        }
        if (bits >= 8) continue;
        // Unused pixel places of the last byte.
        int32_t perByte = 8 / bits;
        int32_t byteEnd = (width + perByte - 1) / perByte * perByte;
        // At 4 bits and width 5 the last byte is number 2, with pixel 4 and one spare place.
        // lastCopied 4 gives 4 / 2 = 2, so the spare is 0; lastCopied 3 gives 1, so it takes the
        // fill.
        bool copyReachesLastByte = lastCopied >= 0 && lastCopied / perByte == (width - 1) / perByte;
        for (int32_t x = width; x < byteEnd; ++x) SetPixel(out.data(), x, y, copyReachesLastByte ? 0 : value);
    }
    return out;
}

uint32_t FillMaskOf(int32_t bitCount) {
    return bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1;
}

std::string CutDifferences(const std::vector<uint8_t>& made, const std::vector<uint8_t>& frame, InclusiveRect rect,
                           uint32_t fill) {
    std::vector<uint8_t> expected = ReferenceExtract(frame.data(), rect, fill);
    // Returns at once, since the loops below index both pictures alike and need equal sizes.
    if (made.size() != expected.size())
        return "size " + std::to_string(made.size()) + ", expected " + std::to_string(expected.size()) + "\n";

    std::string problems;
    size_t headerBytes = static_cast<size_t>(TestPixelOffset(frame.data()));
    for (size_t i = 0; i < headerBytes; ++i)
        if (made[i] != expected[i]) {
            problems += "header byte " + std::to_string(i) + " is " + std::to_string(made[i]) + ", expected " +
                        std::to_string(expected[i]) + "\n";
            break;
        }

    int32_t width = DibWidthOf(expected.data()), height = DibHeightOf(expected.data());
    int32_t frameWidth = DibWidthOf(frame.data()), frameHeight = DibHeightOf(frame.data());
    // Caps the report at five pixels over the whole picture, which is why both loops test it.
    int shown = 0;
    for (int32_t y = 0; y < height && shown < 5; ++y) {
        for (int32_t x = 0; x < width && shown < 5; ++x) {
            int64_t sx = static_cast<int64_t>(rect.left) + x, sy = static_cast<int64_t>(rect.top) + y;
            // Only chooses the wording, to tell a wrong copy from a wrong fill.
            bool inside = sx >= 0 && sy >= 0 && sx < frameWidth && sy < frameHeight;
            uint32_t want = GetPixel(expected.data(), x, y), actual = GetPixel(made.data(), x, y);
            if (actual != want) {
                problems += "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            std::to_string(actual) + ", expected " + std::to_string(want) +
                            (inside ? " from the frame\n" : " (fill)\n");
                ++shown;
            }
        }
    }
    return problems;
}

std::vector<NamedSpec> EveryCutFormat(int32_t width, int32_t height) {
    const uint32_t masks = 3;  // BI_BITFIELDS
    struct Row { const char* name; uint16_t bits; uint32_t compression, clrUsed; } rows[] = {
        {"1-bit", 1, 0, 0},       {"1-bit, 2 colours listed", 1, 0, 2}, {"4-bit", 4, 0, 0},
        {"4-bit, 5 colours listed", 4, 0, 5}, {"8-bit", 8, 0, 0}, {"8-bit, 16 colours listed", 8, 0, 16},
        {"16-bit", 16, 0, 0},     {"16-bit with masks", 16, masks, 0}, {"24-bit", 24, 0, 0},
        {"24-bit with a table of 3", 24, 0, 3}, {"32-bit", 32, 0, 0}, {"32-bit with masks", 32, masks, 0},
    };
    std::vector<NamedSpec> formats;
    for (const Row& r : rows) {
        DibSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitCount = r.bits;
        spec.compression = r.compression;
        spec.clrUsed = r.clrUsed;
        // Varies with depth and colours listed: plain 4-bit gives 13, with 5 colours 18. A format
        // with masks shares the seed of its plain one.
        spec.seed = r.bits * 3u + r.clrUsed + 1;
        formats.push_back({r.name, spec});
    }
    return formats;
}
