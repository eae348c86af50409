// Fuzzes what each side of a channel reads from the other (served_channel.h):
// the first byte chooses a header page (the rest of the input is the whole
// mapping, exactly that long), a stream of messages (taken as a FIFO may
// cut it), or the new movie's format. What is taken must lie within what
// was read, and what is checked must hold what it says.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "served_channel.h"

namespace {

void Check(bool holds) {
    if (!holds) abort();
}

void Header(const uint8_t* data, size_t size) {
    // Its own block, so that a read past the mapping is one past the block.
    std::vector<uint8_t> mapped(data, data + size);
    mapped.shrink_to_fit();
    for (uint32_t direction : {SERVED_INPUT, SERVED_OUTPUT}) {
        ServedLayout l;
        std::string problem;
        if (!ReadServedHeader(mapped.data(), mapped.size(), direction, &l, &problem)) {
            Check(!problem.empty());
            continue;
        }
        Check(l.slotCount >= 1 && l.slotCount <= SERVED_MAX_SLOTS && l.totalBytes <= mapped.size());
        Check(l.frameBytes > 0 && l.frameBytes <= l.slotStride);
        for (uint32_t s = 0; s < l.slotCount; ++s) Check(ServedSlotOffset(l, s) + l.frameBytes <= mapped.size());
    }
}

void Messages(const uint8_t* data, size_t size) {
    size_t piece = size > 0 ? data[0] % 17 + 1 : 1;
    std::string arrived;
    for (size_t at = 1; at < size; at += piece) {
        arrived.append(reinterpret_cast<const char*>(data) + at, at + piece <= size ? piece : size - at);
        for (;;) {
            ServedMessage m;
            size_t used = 0;
            std::string problem;
            ServedTake take = TakeServedMessage(reinterpret_cast<const uint8_t*>(arrived.data()), arrived.size(), &m,
                                                &used, &problem);
            if (take == SERVED_TAKE_BROKEN) return;
            if (take == SERVED_TAKE_MORE) break;
            Check(used >= SERVED_MESSAGE_HEAD_BYTES && used <= arrived.size());
            Check(m.frame >= 0 && m.slot >= -1 && m.slot < static_cast<int32_t>(SERVED_MAX_SLOTS));
            Check(m.body.size() <= SERVED_MAX_BODY_BYTES && used == SERVED_MESSAGE_HEAD_BYTES + m.body.size());
            // What is taken goes again as it came.
            std::string again;
            AppendServedMessage(m, &again);
            Check(again.compare(0, again.size(), arrived, 0, used) == 0);
            Check(ServedLine(m.body).size() <= SERVED_MAX_LINE_BYTES);
            arrived.erase(0, used);
        }
    }
}

void Format(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    ServedFormat f;
    std::string problem;
    if (!DecodeServedFormat(body, &f, &problem)) {
        Check(!problem.empty());
        return;
    }
    Check(f.width > 0 && f.height > 0 && f.rateNum > 0 && f.rateDen > 0);
    Check(f.format.size() == 40 + f.layout.tableBytes && body.size() == 8 + f.format.size());
    Check(f.layout.pixelBytes == f.layout.stride * static_cast<uint64_t>(f.height));
    Check(f.layout.totalBytes <= MAX_FRAME_BYTES);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
    case 0: Header(data + 1, size - 1); break;
    case 1: Messages(data + 1, size - 1); break;
    default: Format(data + 1, size - 1); break;
    }
    return 0;
}
