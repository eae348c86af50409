#include "superimpose_rules.h"

int32_t CentredPosition(int32_t baseSize, int32_t overlaySize) {
    return static_cast<int32_t>((static_cast<int64_t>(baseSize) - overlaySize) / 2);
}

int32_t FarEdgePosition(int32_t baseSize, int32_t overlaySize) {
    return static_cast<int32_t>(static_cast<int64_t>(baseSize) - overlaySize);
}

namespace {

// IntersectRect along one axis: the two ranges [start, end), end being the
// inclusive edge that IntersectRect treats as outside, overlap.
bool EdgesIntersect(int64_t baseSize, int64_t overlayStart, int64_t overlaySize) {
    int64_t baseEnd = baseSize - 1, overlayEnd = overlayStart + overlaySize - 1;
    int64_t start = overlayStart > 0 ? overlayStart : 0;
    int64_t end = overlayEnd < baseEnd ? overlayEnd : baseEnd;
    return start < end;
}

}  // namespace

bool SharesTwoColumnsAndTwoRows(int32_t baseWidth, int32_t baseHeight, int32_t overlayWidth,
                                int32_t overlayHeight, int32_t x, int32_t y) {
    return EdgesIntersect(baseWidth, x, overlayWidth) && EdgesIntersect(baseHeight, y, overlayHeight);
}

KeyColour KeyColourOf(uint16_t useTransparent, uint32_t transparentColour) {
    KeyColour key = {};
    if (useTransparent) {
        key.blue = static_cast<uint8_t>(transparentColour >> 16);
        key.green = static_cast<uint8_t>(transparentColour >> 8);
        key.red = static_cast<uint8_t>(transparentColour);
    }
    return key;
}

int32_t NextOverlayFrame(int32_t current, FrameRange overlay) {
    // current + 1 > last, written so that a last frame of INT32_MAX does
    // not wrap.
    return current >= overlay.last ? overlay.first : current + 1;
}
