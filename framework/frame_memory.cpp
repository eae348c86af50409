// Apart from the pure frame rules, so that only the plug-ins that ask link
// the memory probes.
#include "memory_probe.h"
#include "packed_dib.h"

bool DibTableReadable(const PackedDib* frame) {
    uint64_t bytes = DIB_HEADER_BYTES + static_cast<uint64_t>(DibColorTableBytes(frame));
    return MemoryAllows(frame, bytes, MEMORY_READ);
}
