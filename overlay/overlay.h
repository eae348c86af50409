// The overlay library, the superimpose engine: lays one 24-bit picture (the overlay) onto another
// (the base) in place, clipped to the base, optionally with up to two key
// colours of the overlay left transparent. It allocates nothing, keeps no
// state, shows nothing and never talks to the host; every failure is a
// result code, and every check comes before the first write, so a failing
// call leaves the base as it was.
//
// The engine reads pictures by its own rules, stricter than the host's:
// biSize 40, biPlanes 1, BI_RGB, 24 bits with the rows directly behind the
// 40-byte header (biClrUsed is not looked at), biSizeImage 0 or exactly
// height x stride, width and height not negative. 8-bit pictures (a full
// 256-entry table, pixels at 1064) are recognised only to be refused as
// SUPERIMPOSE_NOT_24_BIT. Every byte a picture's header claims must be
// readable and writable, the overlay's too, although only the base is
// written.
//
// Coordinates: x is the base column of the overlay's left edge, y the base
// row, counted from the TOP, of its top edge; either may be negative or lie
// beyond the base. Rows are stored bottom row first; packed_dib.h's
// DibRowOffset turns the top-down rows into memory positions.
#pragma once

#include <stdint.h>

#include "packed_dib.h"

// A key colour, in RGBQUAD byte order.
struct KeyColour {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;  // must be 0
};
static_assert(sizeof(KeyColour) == 4, "RGBQUAD is 4 bytes");

struct SuperimposeArgs {
    PackedDib* base;           // pixels overwritten in place; header never changed
    const PackedDib* overlay;  // only read
    int32_t x;
    int32_t y;
    uint16_t useKey1;          // 1: overlay pixels of key1 are transparent; 0 off
    uint16_t useKey2;          // the same for key2; key1 decides when it matches
    KeyColour key1;
    KeyColour key2;
};

// Results, in the order in which the checks are made.
enum : int {
    SUPERIMPOSE_DONE = 0,
    SUPERIMPOSE_BAD_BASE = 1,      // not a valid picture, or not readable and writable
    SUPERIMPOSE_BAD_OVERLAY = 2,   // the same for the overlay
    SUPERIMPOSE_NO_OVERLAP = 3,    // no pixel in common at (x, y)
    SUPERIMPOSE_NOT_24_BIT = 4,    // a valid picture of 8 bits per pixel
    SUPERIMPOSE_BAD_ARGUMENTS = 5, // null picture, unreadable header, switch above 1,
                                   // key with a nonzero reserved byte
};

// The two pictures must not share memory.
int Superimpose(SuperimposeArgs args);

// The text the plug-ins show for a nonzero result: "the pictures cannot be
// superimposed" (texts.h) for every code the engine returns; null for
// SUPERIMPOSE_DONE and for codes it never returns.
const char* SuperimposeText(int result);

// Checks one picture by the engine's rules, its 40-byte header known to be
// readable; on success gives biWidth, biHeight and the bytes per pixel
// (3, or 1 for an 8-bit picture).
bool ValidateOverlayDib(const PackedDib* dib, int32_t* width, int32_t* height,
                        uint16_t* bytesPerPixel);

// Where the overlay meets the base. Sizes, x, y and bytesPerPixel are the
// input; ClipOverlay fills in the rest. Rows are counted from the top; an
// offset counts from the first byte of a picture to the first pixel to copy,
// the bottom-left pixel of the overlap.
struct OverlayGeometry {
    int32_t baseWidth;
    int32_t baseHeight;
    int32_t overlayWidth;
    int32_t overlayHeight;
    int32_t x;
    int32_t y;
    int32_t overlayStartColumn;
    int32_t overlayStartRow;
    int32_t baseStartColumn;
    int32_t baseStartRow;
    int32_t overlapWidth;    // pixels
    int32_t overlapHeight;
    int64_t baseOffset;      // bytes
    int64_t baseStride;
    int64_t overlayOffset;
    int64_t overlayStride;
    uint16_t bytesPerPixel;
};

// False when the overlay has no pixel in common with the base: merely
// touching an edge is not enough, one column and one row are.
bool ClipOverlay(OverlayGeometry* geometry);

// Copies the overlap row by row, bottom row first, from the bottom-left
// overlap pixel of each picture upward; an overlay pixel is left out when it
// is transparent: equal to key1 (blue, green, red) and useKey1 is 1, or, not
// equal to key1, equal to key2 and useKey2 is 1. Each maximal run of
// pixels that are not transparent is written with one block copy; a base
// pixel under a transparent one is never written.
void CopyRowsKeyed(uint8_t* base, const uint8_t* overlay, int32_t width, int32_t height,
                   int64_t baseStride, int64_t overlayStride, uint16_t useKey1, uint16_t useKey2,
                   KeyColour key1, KeyColour key2);

// The unkeyed copy: one block copy of 3 x width bytes per row.
void CopyRowsPlain(uint8_t* base, const uint8_t* overlay, int32_t width, int32_t height,
                   int64_t baseStride, int64_t overlayStride);
