#include "sample_movie.h"

#include <string.h>

#include "byte_order.h"
#include "packed_dib.h"

namespace {

struct Rgb {
    uint32_t r, g, b;
};

// The picture at pixel (x, y) of frame k, rows from the top.
Rgb SampleColour(const SampleOptions& s, int32_t x, int32_t y, int32_t k) {
    int32_t side = (s.width < s.height ? s.width : s.height) / 4 + 1;
    // The square bounces between the edges, two pixels a frame.
    int32_t spanX = s.width - side > 0 ? s.width - side : 1, spanY = s.height - side > 0 ? s.height - side : 1;
    int32_t tx = (2 * k) % (2 * spanX), ty = (2 * k) % (2 * spanY);
    int32_t sx = tx < spanX ? tx : 2 * spanX - tx, sy = ty < spanY ? ty : 2 * spanY - ty;
    int32_t bit = x / 8;
    if (y >= s.height - 4 && bit < 16) {
        // Frame number, lowest bit at the left: white for 1, black for 0.
        uint32_t v = (k >> bit & 1) ? 255 : 0;
        return {v, v, v};
    }
    if (x >= sx && x < sx + side && y >= sy && y < sy + side) return {255, 240, 96};
    uint32_t r = static_cast<uint32_t>((x * 255 / (s.width > 1 ? s.width - 1 : 1) + 3 * k) % 256);
    uint32_t g = static_cast<uint32_t>(y * 255 / (s.height > 1 ? s.height - 1 : 1));
    uint32_t b = static_cast<uint32_t>((128 + 5 * k) % 256);
    return {r, g, b};
}

// The logo at (x, y) of frame k: a ring, and a spoke from its centre that
// turns a twelfth of a circle every two or three frames, a full circle in
// 30, both bright on the key-colour ground. Integer geometry only, so that
// every build draws the same.
Rgb LogoColour(const SampleOptions& s, int32_t x, int32_t y, int32_t k) {
    static const int32_t kCos[12] = {1000, 866, 500, 0, -500, -866, -1000, -866, -500, 0, 500, 866};
    int32_t radius = (s.width < s.height ? s.width : s.height) / 2 - 2;
    int64_t dx = 2 * x + 1 - s.width, dy = 2 * y + 1 - s.height;  // twice the distance from the centre
    int64_t d2 = dx * dx + dy * dy, r = 2 * static_cast<int64_t>(radius), band = r / 4 + 2;
    if (radius > 2 && d2 <= r * r && d2 >= (r - band) * (r - band)) return {255, 48, 160};
    // The spoke: the points inside the ring near the ray at the frame's angle.
    int32_t step = (k % 30) * 12 / 30;
    int64_t c = kCos[step], sn = kCos[(step + 9) % 12];  // sin = cos(angle - 90 degrees)
    int64_t along = dx * c + dy * sn, across = dy * c - dx * sn;
    if (radius > 2 && along > 0 && d2 < r * r && (across < 0 ? -across : across) <= 3000) return {255, 240, 64};
    return {SAMPLE_KEY_COLOUR & 0xFF, SAMPLE_KEY_COLOUR >> 8 & 0xFF, SAMPLE_KEY_COLOUR >> 16 & 0xFF};
}

int32_t PaletteSize(int32_t bits) { return bits <= 8 ? 1 << bits : 0; }

// Palettes: 1 bit black and white; 4 bits the 16 corners and midpoints of
// the colour cube; 8 bits a 6 x 6 x 6 cube and 40 greys.
Rgb PaletteEntry(int32_t bits, int32_t i) {
    if (bits == 1) return i ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    if (bits == 4) {
        uint32_t level = i & 8 ? 255 : 128;
        return {i & 4 ? level : 0, i & 2 ? level : 0, i & 1 ? level : 0};
    }
    if (i < 216) return {static_cast<uint32_t>(i / 36 * 51), static_cast<uint32_t>(i / 6 % 6 * 51),
                         static_cast<uint32_t>(i % 6 * 51)};
    uint32_t v = static_cast<uint32_t>((i - 216) * 255 / 39);
    return {v, v, v};
}

uint32_t NearestIndex(int32_t bits, Rgb c) {
    if (bits == 1) return (c.r + c.g + c.b) / 3 >= 128 ? 1 : 0;
    if (bits == 4) {
        bool bright = c.r > 191 || c.g > 191 || c.b > 191;
        uint32_t cut = bright ? 191 : 64;
        return (bright ? 8 : 0) | (c.r > cut ? 4 : 0) | (c.g > cut ? 2 : 0) | (c.b > cut ? 1 : 0);
    }
    return (c.r + 25) / 51 * 36 + (c.g + 25) / 51 * 6 + (c.b + 25) / 51;
}

uint32_t PixelValue(const SampleOptions& s, Rgb c) {
    switch (s.bits) {
    case 16:
        return s.bitfields ? (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3   // 5-6-5
                           : (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;  // 5-5-5
    case 24:
    case 32: return c.r << 16 | c.g << 8 | c.b;
    default: return NearestIndex(s.bits, c);
    }
}

}  // namespace

std::vector<uint8_t> SampleFormat(const SampleOptions& s) {
    int32_t colours = PaletteSize(s.bits);
    bool masks = s.bitfields && (s.bits == 16 || s.bits == 32);
    std::vector<uint8_t> format(40 + (masks ? 12 : 4 * colours), 0);
    uint8_t* h = format.data();
    WriteLe32(h, 40);
    WriteLe32(h + 4, static_cast<uint32_t>(s.width));
    WriteLe32(h + 8, static_cast<uint32_t>(s.height));
    WriteLe16(h + 12, 1);
    WriteLe16(h + 14, static_cast<uint32_t>(s.bits));
    WriteLe32(h + 16, masks ? DIB_BI_BITFIELDS : DIB_BI_RGB);
    WriteLe32(h + 20, static_cast<uint32_t>(DibStride(s.width, s.bits) * s.height));
    WriteLe32(h + 24, 2835);  // 72 dots per inch
    WriteLe32(h + 28, 2835);
    WriteLe32(h + 32, static_cast<uint32_t>(colours));
    if (masks) {
        bool wide = s.bits == 32;
        WriteLe32(h + 40, wide ? 0xFF0000 : 0xF800);
        WriteLe32(h + 44, wide ? 0x00FF00 : 0x07E0);
        WriteLe32(h + 48, wide ? 0x0000FF : 0x001F);
    }
    for (int32_t i = 0; i < colours; ++i) {
        Rgb c = PaletteEntry(s.bits, i);
        uint8_t* e = h + 40 + 4 * i;
        e[0] = static_cast<uint8_t>(c.b);
        e[1] = static_cast<uint8_t>(c.g);
        e[2] = static_cast<uint8_t>(c.r);
    }
    return format;
}

void DrawSampleFrame(const SampleOptions& s, int32_t k, std::vector<uint8_t>* dib) {
    std::vector<uint8_t> format = SampleFormat(s);
    int64_t stride = DibStride(s.width, s.bits);
    dib->assign(format.size() + static_cast<size_t>(stride * s.height), 0);
    memcpy(dib->data(), format.data(), format.size());
    uint8_t* pixels = dib->data() + format.size();
    for (int32_t y = 0; y < s.height; ++y) {
        uint8_t* row = DibRowFromTop(pixels, stride, s.height, y);
        for (int32_t x = 0; x < s.width; ++x) {
            uint32_t v = PixelValue(s, s.pattern == PATTERN_LOGO ? LogoColour(s, x, y, k) : SampleColour(s, x, y, k));
            switch (s.bits) {
            case 1: row[x / 8] |= static_cast<uint8_t>(v << (7 - x % 8)); break;
            case 4: row[x / 2] |= static_cast<uint8_t>(v << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = static_cast<uint8_t>(v); break;
            case 16: WriteLe16(row + 2 * x, v); break;
            case 24: row[3 * x] = static_cast<uint8_t>(v); row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                     row[3 * x + 2] = static_cast<uint8_t>(v >> 16); break;
            case 32: WriteLe32(row + 4 * x, v); break;
            }
        }
    }
}
