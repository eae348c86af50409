// The key colour PXLAY hands the engine, from the dialog's colour.
// Pure: built natively too.
#pragma once

#include <stdint.h>

#include "overlay.h"

// A COLORREF holds red in its low byte, then green, then blue; its high
// byte (a palette flag elsewhere) is not a colour and is dropped. All four
// bytes are 0 unless useTransparent is set.
KeyColour KeyColourOf(uint16_t useTransparent, uint32_t transparentColour);
