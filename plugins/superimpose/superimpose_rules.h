// PXLAY's pure rules: where its dialog puts the overlay and when its OK
// button is enabled, the key colour its effect hands the engine, and which
// overlay frame it lays on each base frame. Pure: built natively too, so
// that the rules are tested without Windows.
#pragma once

#include <stdint.h>

#include "movie_info.h"
#include "overlay.h"

// 中央 (centre): (base size - overlay size) / 2, truncated toward zero, so
// an overlay 3 pixels larger than the base starts at -1.
int32_t CentredPosition(int32_t baseSize, int32_t overlaySize);

// 右に寄せる / 下に寄せる (right, bottom): base size - overlay size.
int32_t FarEdgePosition(int32_t baseSize, int32_t overlaySize);

// The OK rule: IntersectRect of the base rectangle (0, 0, W - 1, H - 1) and
// the overlay's (x, y, x + w - 1, y + h - 1) is not empty. IntersectRect
// counts the right and bottom edges as outside, so this holds exactly when
// the overlay shares at least two columns and two rows with the base; one
// is not enough, although the engine would lay that one on. Computed in
// 64 bits, where a typed x or y plus a size cannot wrap, with the same
// answer as IntersectRect wherever its 32-bit edges do not wrap; the dialog
// can call this instead of IntersectRect.
bool SharesTwoColumnsAndTwoRows(int32_t baseWidth, int32_t baseHeight, int32_t overlayWidth,
                                int32_t overlayHeight, int32_t x, int32_t y);

// The key colour from the dialog's colour. A COLORREF holds red in its low
// byte, then green, then blue; its high byte (a palette flag elsewhere) is
// not a colour and is dropped. All four bytes are 0 unless useTransparent
// is set.
KeyColour KeyColourOf(uint16_t useTransparent, uint32_t transparentColour);

// The overlay frame after `current`: the overlay's range from its first
// frame on, started again from the first after its last, so a shorter
// overlay range repeats and a longer one is cut off. Nothing ensures
// first <= last: a range that ends before it starts gives its first frame
// every time.
int32_t NextOverlayFrame(int32_t current, FrameRange overlay);
