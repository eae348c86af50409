// Where the window of the move effect lies in each pass. Pure: builds
// natively as well as for Windows.
#pragma once

#include <stdint.h>

#include "extract_rect.h"

// The window of pass k (0 to lastPass) over a frame of frameWidth x
// frameHeight: `width` x `height` pixels, of which one coordinate moves in
// equal integer steps from one edge to the opposite edge and the other
// stays 0 (rows counted from the top):
//   direction 0: top  = (frameHeight - height) x k / lastPass  (top to bottom)
//   direction 1: top  = (frameHeight - height) x (lastPass - k) / lastPass
//   direction 2: left = (frameWidth - width) x k / lastPass    (left to right)
//   direction 3: left = (frameWidth - width) x (lastPass - k) / lastPass
// The product is formed first, in 64 bits so that no frame size wraps it,
// then divided, truncating toward zero. A lastPass of 0 or less has no
// steps: the window stays at its starting edge. Any other direction leaves
// it at the top left corner. Coordinates beyond 32 bits (possible only with
// frames larger than any picture can be) are held at the 32-bit limits.
InclusiveRect MoveWindowForPass(int32_t direction, int32_t frameWidth, int32_t frameHeight, int32_t width,
                                int32_t height, int32_t pass, int32_t lastPass);
