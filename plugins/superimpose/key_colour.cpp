/*
 * Splits a packed colour into the key's separate bytes.
 */
#include "key_colour.h"

KeyColour KeyColourOf(uint16_t useTransparent, uint32_t transparentColour) {
    KeyColour key = {};
    if (useTransparent) {
        // The casts keep the low byte: 0x00112233 gives blue 0x11, red 0x33.
        key.blue = static_cast<uint8_t>(transparentColour >> 16);
        key.green = static_cast<uint8_t>(transparentColour >> 8);
        key.red = static_cast<uint8_t>(transparentColour);
    }
    return key;
}
