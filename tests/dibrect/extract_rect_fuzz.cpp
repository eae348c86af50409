// Fuzzes ExtractRect with headers, sizes, rectangles and fills from the
// input. Both pictures lie in guarded blocks of exactly the size their
// headers claim (the destination's from the rectangle asked for), so any
// read or write outside them faults; each result is checked against the
// per-pixel model: the code it predicts, the destination byte for byte on
// success, untouched on failure, and the source never changed.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "extract_rect.h"
#include "extract_reference.h"
#include "guarded_memory.h"
#include "test_frames.h"

namespace {

// Pictures larger than this are not allocated: they get a short block, which
// the extraction must refuse like any unreadable extent.
const int64_t kLargestBlock = 1 << 20;
const uint8_t kUntouched = 0xCD;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
};

uint8_t Byte(Input* in) { return in->at < in->size ? in->data[in->at++] : 0; }

uint32_t Word(Input* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte(in)) << (8 * i);
    return v;
}

void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

struct Format { uint16_t bits; uint32_t compression; uint32_t entries; };

// The formats taken, then some that are not.
const Format kFormats[] = {
    {1, 0, 2}, {4, 0, 16}, {8, 0, 256}, {16, 0, 0}, {16, 3, 0}, {24, 0, 0}, {32, 0, 0}, {32, 3, 0},
    {1, 0, 2}, {4, 0, 16}, {8, 0, 256}, {24, 0, 0},
    {4, 2, 16}, {8, 1, 256}, {2, 0, 4}, {24, 3, 0},
};

// The source header from the input; its colour count stays small enough to
// be allocated, except where the input asks for any value.
std::vector<uint8_t> SourceHeader(Input* in) {
    uint8_t select = Byte(in), flags = Byte(in);
    const Format& format = kFormats[select % (sizeof kFormats / sizeof kFormats[0])];
    uint8_t header[40] = {};
    Put32(header, (flags & 0x01) ? Word(in) : 40);
    Put16(header + 12, (flags & 0x02) ? static_cast<uint16_t>(Byte(in) % 3) : 1);
    Put16(header + 14, (flags & 0x04) ? static_cast<uint16_t>(Byte(in)) : format.bits);
    Put32(header + 16, format.compression);
    bool wildSizes = (flags & 0x08) != 0;
    int32_t width = wildSizes ? static_cast<int32_t>(Word(in)) : 1 + Byte(in) % 96;
    int32_t height = wildSizes ? static_cast<int32_t>(Word(in)) : 1 + Byte(in) % 48;
    Put32(header + 4, static_cast<uint32_t>(width));
    Put32(header + 8, static_cast<uint32_t>(height));
    uint32_t clrUsed = (flags & 0x10) ? Word(in) : Byte(in) % (format.entries ? format.entries + 2 : 4);
    Put32(header + 32, clrUsed);
    if (flags & 0x20) {
        Put32(header + 20, Word(in));  // any biSizeImage
    } else if (!(flags & 0x40) && width > 0 && height > 0) {
        // Cut to 32 bits, as a computation that wraps would write it.
        uint64_t image = static_cast<uint64_t>(TestStride(width, DibBitsOf(header))) * static_cast<uint64_t>(height);
        Put32(header + 20, static_cast<uint32_t>(image));
    }
    return std::vector<uint8_t>(header, header + 40);
}

InclusiveRect Rectangle(Input* in, int32_t width, int32_t height) {
    uint8_t mode = Byte(in);
    if (mode & 1) return {static_cast<int32_t>(Word(in)), static_cast<int32_t>(Word(in)),
                          static_cast<int32_t>(Word(in)), static_cast<int32_t>(Word(in))};
    // Near the source: edges up to 128 pixels beside it, sizes up to twice
    // its own, now and then inverted.
    int32_t w = width > 0 && width < 4096 ? width : 64, h = height > 0 && height < 4096 ? height : 32;
    int32_t left = static_cast<int8_t>(Byte(in)) + (mode & 2 ? w : 0);
    int32_t top = static_cast<int8_t>(Byte(in)) + (mode & 4 ? h : 0);
    int32_t right = left + Byte(in) % (2 * w + 1) - (mode & 8 ? 1 : 0);
    int32_t bottom = top + Byte(in) % (2 * h + 1) - (mode & 16 ? 1 : 0);
    return {left, top, right, bottom};
}

// Bytes a refused header claims by the textbook rules, or -1 beyond what
// we would allocate.
int64_t ClaimedBytes(const uint8_t* header) {
    int64_t table = TestTableBytes(header);
    int32_t width = DibWidthOf(header), height = DibHeightOf(header);
    if (width <= 0 || height <= 0) return 40 + table;
    int64_t rows = TestStride(width, DibBitsOf(header));
    if (table > kLargestBlock || rows > kLargestBlock / height) return -1;
    return 40 + table + rows * height;
}

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "extract_rect_fuzz: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in = {data, size, 0};
    std::vector<uint8_t> source = SourceHeader(&in);
    int32_t width = DibWidthOf(source.data()), height = DibHeightOf(source.data());
    InclusiveRect rect = Rectangle(&in, width, height);
    uint32_t fill = Word(&in);
    uint8_t placement = Byte(&in);

    // The source block: the size its header claims, its pixels the rest of
    // the input over and over; or a short block where the claim is too
    // large to allocate, or on purpose one byte short.
    bool accepted = ReferenceAcceptsSource(source.data());
    int64_t claimed = accepted ? ReferencePictureBytes(source.data()) : ClaimedBytes(source.data());
    bool sourceShort = claimed < 40 || claimed > kLargestBlock || (placement & 1);
    size_t sourceBytes = claimed < 40 ? 40 : claimed > kLargestBlock ? 4096 : static_cast<size_t>(claimed);
    if ((placement & 1) && sourceBytes > 40) sourceBytes -= 1;
    source.resize(sourceBytes, 0);
    for (size_t i = 40; i < sourceBytes && in.at < size; ++i)
        source[i] = data[in.at + (i - 40) % (size - in.at)];
    GuardedBlock src = MakeGuarded(source.data(), source.size());

    // The destination block: the size the rectangle needs, or null, or a
    // byte short, or a small block where that size cannot be allocated.
    bool inverted = rect.left > rect.right || rect.top > rect.bottom;
    int64_t needed = !inverted && accepted ? ReferenceDestBytes(source.data(), rect) : -1;
    bool destNull = (placement & 6) == 2, destShort = (placement & 6) == 4;
    size_t destBytes = needed > 0 && needed <= kLargestBlock ? static_cast<size_t>(needed) : 4096;
    if (needed < 0 || needed > kLargestBlock) destShort = true;
    if (destShort && destBytes == static_cast<size_t>(needed)) destBytes -= 1;
    std::vector<uint8_t> untouched(destBytes, kUntouched);
    GuardedBlock dst = MakeGuarded(untouched.data(), destBytes);
    if (!src.data || !dst.data) Fail("no memory for the blocks");

    int expected = inverted                          ? EXTRACT_BAD_RECT
                   : !accepted || sourceShort        ? EXTRACT_BAD_SOURCE
                   : destNull || destShort           ? EXTRACT_BAD_DEST
                                                     : EXTRACT_OK;
    int result = ExtractRect(reinterpret_cast<PackedDib*>(src.data),
                             destNull ? nullptr : reinterpret_cast<PackedDib*>(dst.data), rect, fill);
    if (result != expected) {
        fprintf(stderr, "result %d, expected %d\n", result, expected);
        Fail("wrong result");
    }
    if (memcmp(src.data, source.data(), source.size()) != 0) Fail("source changed");
    if (result == EXTRACT_OK) {
        std::vector<uint8_t> reference = ReferenceExtract(source.data(), rect, fill);
        if (reference.size() != destBytes || memcmp(dst.data, reference.data(), destBytes) != 0)
            Fail("destination differs from the model");
    } else if (memcmp(dst.data, untouched.data(), destBytes) != 0) {
        Fail("refused, but the destination was written");
    }
    FreeGuarded(&src);
    FreeGuarded(&dst);
    return 0;
}
