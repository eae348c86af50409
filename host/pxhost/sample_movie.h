// A synthetic test movie: a colour gradient that drifts, a light square
// that travels across the picture and bounces, and the frame number as a
// row of bits along the bottom edge, so that every frame differs and
// motion, order and orientation can be seen at a glance. Or a logo to lay
// over it: a ring with a turning spoke on a ground of one key colour.
// Nothing is read from anywhere. Pure: builds natively as well as for
// Windows.
#pragma once

#include <stdint.h>

#include <vector>

#include "options.h"

// The header and colour table (or masks) of every frame of the sample.
std::vector<uint8_t> SampleFormat(const SampleOptions& sample);

// Frame k as a whole packed DIB in that format.
void DrawSampleFrame(const SampleOptions& sample, int32_t k, std::vector<uint8_t>* dib);
