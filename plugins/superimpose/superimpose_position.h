// Where PXLAY's dialog puts the overlay, and when its OK button is enabled.
// Pure: built natively too, so that the rules are tested without Windows.
#pragma once

#include <stdint.h>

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
