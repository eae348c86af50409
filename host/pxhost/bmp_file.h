// .bmp files and the packed DIBs that the plug-ins take, both ways. A file
// may carry any of the usual info headers (40, 52, 56, 108 or 124 bytes)
// and store its rows from the top or from the bottom; the packed DIB made
// from it always has a 40-byte header, its masks or colour table, and its
// rows bottom row first. Pure: builds natively as well as for Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The largest frame accepted from any file: beyond it a frame is refused
// rather than allocated.
enum : uint64_t { MAX_FRAME_BYTES = 1u << 30 };

// The layout of a packed DIB from its header alone, in 64 bits: the bytes
// of its colour table or masks, of one row, and of the whole block. False
// for a header that no frame can have (size 0 or less, an unknown depth,
// a block beyond MAX_FRAME_BYTES).
struct DibLayout {
    uint64_t tableBytes;
    uint64_t stride;
    uint64_t pixelBytes;   // stride x height
    uint64_t totalBytes;   // 40 + table + pixels
};
bool DibLayoutOf(const uint8_t* header40, DibLayout* layout);

// What a .bmp file's headers say, checked against the file's size: the
// 40-byte header of the packed DIB it makes (rows bottom-up, biSizeImage
// set), that DIB's layout, and where the file keeps the rest.
struct BmpInfo {
    uint8_t header[40];
    DibLayout layout;
    bool topDown;
    uint64_t masksAt;      // 0: no masks
    uint64_t tableAt;      // the colour table, if any
    uint64_t pixelsAt;
};
// `start` holds the file's first bytes: at least 14 + 124 + 12 of them, or
// the whole file when it is shorter; `fileBytes` is the whole file's size.
bool ReadBmpInfo(const uint8_t* start, size_t startBytes, uint64_t fileBytes, BmpInfo* info,
                 std::string* problem);
enum : size_t { BMP_INFO_BYTES = 14 + 124 + 12 };

// Turns the bytes of a .bmp file into a packed DIB. Only uncompressed
// files (BI_RGB, or BI_BITFIELDS for 16 and 32 bits) of 1, 4, 8, 16, 24 or
// 32 bits are taken; on anything else, or a file that ends before its
// pixels do, returns false with the problem in words.
bool DibFromBmpFile(const uint8_t* file, size_t fileBytes, std::vector<uint8_t>* dib,
                    std::string* problem);
// The same into a block of `outBytes` bytes, which must hold the whole DIB.
bool DibFromBmpFileInto(const uint8_t* file, size_t fileBytes, uint8_t* out, size_t outBytes,
                        std::string* problem);

// The .bmp file of a packed DIB: the 14-byte file header, then the DIB's
// header, colour table or masks and rows as they are. `dibBytes` must
// cover the whole DIB.
void BmpFileFromDib(const uint8_t* dib, size_t dibBytes, std::vector<uint8_t>* file);
// The 14-byte file header alone, for a DIB of `dibBytes` that follows it.
void BmpFileHeaderOf(const uint8_t* dib, size_t dibBytes, uint8_t* header14);

