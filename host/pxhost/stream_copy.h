// The copy that AddFrame makes of a frame for the writer thread. The copy
// lands in a buffer that is only written out, by the writer, after the
// plug-in has gone on: it is written past the caches with non-temporal
// stores, so that it costs no read of the buffer's old contents and does
// not push the plug-in's own data out of the cache. Small copies, which the
// cache holds anyway, are plain. Pure: builds natively as well.
#pragma once

#include <stddef.h>

void StreamCopy(void* destination, const void* source, size_t bytes);
