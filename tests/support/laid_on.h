// What an output frame of the two plug-ins that lay one picture on another
// (PXLAY, PXPAN) must hold, worked out pixel by pixel from the rule itself,
// apart from the plug-ins and their engine: every pixel of the base that
// lies under the overlay placed with its top-left pixel at column x, row y
// (rows from the top) takes the overlay's pixel, unless a key colour is
// given and the overlay pixel has exactly that colour; every other byte of
// the base stays. Both pictures are 24-bit without a colour table.
#pragma once

#include <stdint.h>

#include <vector>

std::vector<uint8_t> LaidOn(const std::vector<uint8_t>& base, const std::vector<uint8_t>& overlay, int64_t x,
                            int64_t y, const uint32_t* transparentBgr = nullptr);
