// Fuzz target of the superimpose engine. Each input describes two pictures
// (header fields, depth, how many of their bytes exist and whether they may
// be written), a position, the switches and the keys; the rest of the input
// colours the pixels, mostly in the two key colours. Each picture lies in a
// guarded block of exactly the bytes given, so any read or write beyond it
// faults. Every call is checked against a model of the checks written here
// and against the per-pixel reference: the result code, the overlay
// unchanged, and the base unchanged on failure or equal to the reference.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "guarded_memory.h"
#include "superimpose_reference.h"
#include "overlay.h"

namespace {

// Larger pictures are given as their header alone.
const uint64_t MAX_BLOCK_BYTES = 1 << 20;
const int32_t SMALL_SIZES = 70;      // small widths and heights: -69 ... 69
const int32_t SMALL_POSITIONS = 90;  // small positions: -89 ... 89

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Dword() {
        uint32_t v = Word();
        return v | static_cast<uint32_t>(Word()) << 16;
    }
};

// Bits of a picture's shape byte.
enum : uint8_t {
    SHAPE_RAW_SIZES = 0x01,
    SHAPE_BAD_PLANES = 0x02,
    SHAPE_BAD_SIZE = 0x04,
    SHAPE_COMPRESSED = 0x08,
    SHAPE_SIZE_IMAGE = 0x30,  // 0 the image size, 1 zero, 2 one more, 3 raw
    SHAPE_READ_ONLY = 0x40,
    SHAPE_CLR_USED = 0x80,
};

struct PictureSpec {
    uint8_t header[40];
    uint64_t blockBytes;
    bool null;
    bool readOnly;
};

int32_t SmallOrRaw(uint32_t raw, bool useRaw, int32_t range) {
    return useRaw ? static_cast<int32_t>(raw) : static_cast<int32_t>(raw) % range;
}

void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
uint32_t Get32(const uint8_t* p) { uint32_t v; memcpy(&v, p, 4); return v; }
uint16_t Get16(const uint8_t* p) { uint16_t v; memcpy(&v, p, 2); return v; }

// The bytes a picture of these sizes takes by the engine's layout, with
// the sizes taken as positive.
uint64_t NominalBytes(uint16_t bits, int32_t width, int32_t height) {
    uint64_t w = static_cast<uint64_t>(width < 0 ? -static_cast<int64_t>(width) : width);
    uint64_t h = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    uint64_t pixelBytes = bits == 8 ? 1 : 3;
    uint64_t before = bits == 8 ? 1064 : 40;
    return before + h * ((pixelBytes * w + 3) / 4 * 4);
}

PictureSpec ReadPicture(Input* in) {
    static const uint16_t DEPTHS[8] = {24, 24, 24, 8, 16, 32, 1, 0};
    uint8_t shape = in->Byte();
    uint16_t bits = DEPTHS[in->Byte() % 8];
    uint8_t blockMode = in->Byte();
    uint8_t shortBy = in->Byte();
    bool raw = shape & SHAPE_RAW_SIZES;
    int32_t width = SmallOrRaw(in->Dword(), raw, SMALL_SIZES);
    int32_t height = SmallOrRaw(in->Dword(), raw, SMALL_SIZES);
    uint32_t extra = in->Dword();

    PictureSpec p = {};
    uint8_t* h = p.header;
    Put32(h + 0, shape & SHAPE_BAD_SIZE ? 40 + (extra & 0xFF) + 1 : 40);
    Put32(h + 4, static_cast<uint32_t>(width));
    Put32(h + 8, static_cast<uint32_t>(height));
    Put16(h + 12, shape & SHAPE_BAD_PLANES ? 0 : 1);
    Put16(h + 14, bits);
    Put32(h + 16, shape & SHAPE_COMPRESSED ? 1 + (extra >> 8 & 3) : 0);
    uint64_t nominal = NominalBytes(bits, width, height);
    uint32_t image = static_cast<uint32_t>(nominal - (bits == 8 ? 1064 : 40));
    uint32_t sizeImage[4] = {image, 0, image + 1, extra};
    Put32(h + 20, sizeImage[(shape & SHAPE_SIZE_IMAGE) >> 4]);
    Put32(h + 32, shape & SHAPE_CLR_USED ? extra : 0);

    uint64_t whole = nominal <= MAX_BLOCK_BYTES ? nominal : 40;
    switch (blockMode % 8) {
    case 4: p.blockBytes = whole > shortBy ? whole - shortBy - 1 : 0; break;
    case 5: p.blockBytes = 40; break;
    case 6: p.blockBytes = shortBy % 40; break;
    case 7: p.null = blockMode >= 0xF0; p.blockBytes = whole; break;
    default: p.blockBytes = whole; break;
    }
    p.readOnly = shape & SHAPE_READ_ONLY;
    return p;
}

// The engine's checks as the rules state them, for a picture whose block
// holds blockBytes bytes. 0 invalid, else the bytes per pixel.
int ModelBytesPerPixel(const PictureSpec& p) {
    const uint8_t* h = p.header;
    int32_t width = static_cast<int32_t>(Get32(h + 4)), height = static_cast<int32_t>(Get32(h + 8));
    uint16_t bits = Get16(h + 14);
    if (Get32(h) != 40 || Get16(h + 12) != 1) return 0;
    if (bits != 24 && bits != 8) return 0;
    if (Get32(h + 16) != 0) return 0;
    if (width < 0 || height < 0) return 0;
    uint64_t nominal = NominalBytes(bits, width, height);
    uint64_t image = nominal - (bits == 8 ? 1064 : 40);
    uint32_t sizeImage = Get32(h + 20);
    if (sizeImage != 0 && sizeImage != image) return 0;
    if (p.blockBytes < nominal || p.readOnly) return 0;
    return bits / 8;
}

int ModelResult(const PictureSpec& base, const PictureSpec& overlay, const SuperimposeArgs& args) {
    if (base.null || overlay.null) return SUPERIMPOSE_BAD_ARGUMENTS;
    if (base.blockBytes < 40 || overlay.blockBytes < 40) return SUPERIMPOSE_BAD_ARGUMENTS;
    if (args.useKey1 > 1 || args.useKey2 > 1) return SUPERIMPOSE_BAD_ARGUMENTS;
    if (args.key1.reserved || args.key2.reserved) return SUPERIMPOSE_BAD_ARGUMENTS;
    int baseBytes = ModelBytesPerPixel(base);
    if (baseBytes == 0) return SUPERIMPOSE_BAD_BASE;
    if (baseBytes != 3) return SUPERIMPOSE_NOT_24_BIT;
    int overlayBytes = ModelBytesPerPixel(overlay);
    if (overlayBytes == 0) return SUPERIMPOSE_BAD_OVERLAY;
    if (overlayBytes != 3) return SUPERIMPOSE_NOT_24_BIT;
    int64_t bw = static_cast<int32_t>(Get32(base.header + 4)), bh = static_cast<int32_t>(Get32(base.header + 8));
    int64_t ow = static_cast<int32_t>(Get32(overlay.header + 4));
    int64_t oh = static_cast<int32_t>(Get32(overlay.header + 8));
    bool columns = std::max<int64_t>(0, args.x) < std::min<int64_t>(bw, args.x + ow);
    bool rows = std::max<int64_t>(0, args.y) < std::min<int64_t>(bh, args.y + oh);
    return columns && rows ? SUPERIMPOSE_DONE : SUPERIMPOSE_NO_OVERLAP;
}

uint16_t Switch(uint8_t mode, uint16_t raw) {
    switch (mode & 7) {
    case 0: case 1: case 2: return 0;
    case 3: case 4: case 5: return 1;
    case 6: return 2;
    default: return raw;
    }
}

KeyColour ReadKey(Input* in, bool reservedToo) {
    KeyColour key;
    key.blue = in->Byte();
    key.green = in->Byte();
    key.red = in->Byte();
    uint8_t reserved = in->Byte();
    key.reserved = reservedToo ? reserved : 0;
    return key;
}

// The picture's bytes: its header (as far as the block reaches), then
// pixels mostly in the key colours, driven by the rest of the input.
std::vector<uint8_t> PictureBytes(const PictureSpec& p, Input* in, KeyColour key1, KeyColour key2) {
    std::vector<uint8_t> bytes(static_cast<size_t>(p.blockBytes));
    if (!bytes.empty()) memcpy(bytes.data(), p.header, std::min<size_t>(40, bytes.size()));
    for (size_t i = 40; i < bytes.size(); i += 3) {
        uint8_t choice = in->at < in->size ? in->Byte() : static_cast<uint8_t>(i * 131 >> 3);
        uint8_t colour[3];
        switch (choice % 5) {
        case 0: colour[0] = key1.blue; colour[1] = key1.green; colour[2] = key1.red; break;
        case 1: colour[0] = key2.blue; colour[1] = key2.green; colour[2] = key2.red; break;
        case 2: colour[0] = key1.blue; colour[1] = key1.green; colour[2] = static_cast<uint8_t>(key1.red ^ choice); break;
        default: colour[0] = choice; colour[1] = static_cast<uint8_t>(choice * 7); colour[2] = static_cast<uint8_t>(i); break;
        }
        for (size_t k = 0; k < 3 && i + k < bytes.size(); ++k) bytes[i + k] = colour[k];
    }
    return bytes;
}

[[noreturn]] void Fail(const char* what, int result, int expected) {
    fprintf(stderr, "superimpose: %s (result %d, model %d)\n", what, result, expected);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in = {data, size, 0};
    PictureSpec base = ReadPicture(&in);
    PictureSpec overlay = ReadPicture(&in);
    uint32_t rawX = in.Dword(), rawY = in.Dword();
    uint8_t positionMode = in.Byte();
    uint8_t switchModes = in.Byte();
    uint16_t rawSwitch = in.Word();
    SuperimposeArgs args = {};
    args.x = SmallOrRaw(rawX, positionMode & 1, SMALL_POSITIONS);
    args.y = SmallOrRaw(rawY, positionMode & 2, SMALL_POSITIONS);
    args.useKey1 = Switch(switchModes, rawSwitch);
    args.useKey2 = Switch(switchModes >> 3, rawSwitch);
    args.key1 = ReadKey(&in, positionMode & 4);
    args.key2 = ReadKey(&in, positionMode & 8);

    std::vector<uint8_t> baseBytes = PictureBytes(base, &in, args.key1, args.key2);
    std::vector<uint8_t> overlayBytes = PictureBytes(overlay, &in, args.key1, args.key2);
    GuardedBlock baseBlock = MakeGuarded(baseBytes.data(), baseBytes.size());
    GuardedBlock overlayBlock = MakeGuarded(overlayBytes.data(), overlayBytes.size());
    if (base.readOnly) MakeGuardedReadOnly(&baseBlock);
    if (overlay.readOnly) MakeGuardedReadOnly(&overlayBlock);
    args.base = base.null ? nullptr : reinterpret_cast<PackedDib*>(baseBlock.data);
    args.overlay = overlay.null ? nullptr : reinterpret_cast<const PackedDib*>(overlayBlock.data);

    int result = Superimpose(args);
    int expected = ModelResult(base, overlay, args);
    if (result != expected) Fail("the result differs from the model", result, expected);
    std::vector<uint8_t> overlayAfter(overlayBlock.data, overlayBlock.data + overlayBlock.bytes);
    if (overlayAfter != overlayBytes) Fail("the overlay was changed", result, expected);
    std::vector<uint8_t> baseAfter(baseBlock.data, baseBlock.data + baseBlock.bytes);
    if (result == SUPERIMPOSE_DONE) {
        std::vector<uint8_t> reference =
            ReferenceSuperimpose(baseBytes.data(), baseBytes.size(), overlayBytes.data(), args.x, args.y,
                                 args.useKey1, args.useKey2, args.key1, args.key2);
        if (baseAfter != reference) Fail("the base differs from the reference", result, expected);
    } else if (baseAfter != baseBytes) {
        Fail("a failing call changed the base", result, expected);
    }
    FreeGuarded(&baseBlock);
    FreeGuarded(&overlayBlock);
    return 0;
}
