/*
 * Lays out a block of shared memory as a header followed by equal frame slots, and turns the
 * messages that name those slots into bytes and back. A planned layout is written into the header
 * by one side; the other side rebuilds it from the memory and accepts it only if its numbers agree
 * with each other and with the mapped size. Messages are appended to a byte string and taken off
 * the front of a buffer one at a time, and a format message carries a frame rate and a DIB header
 * in its body. No state is kept between calls: buffers and results belong to the caller.
 */
#include "served_channel.h"

#include <string.h>

#include "byte_order.h"
#include "packed_dib.h"

const char kServedMemorySuffix[] = ".frames";
const char kServedAsksSuffix[] = ".asks";
const char kServedAnswersSuffix[] = ".answers";

namespace {

// Eight characters without a closing zero, so it is copied and compared by sizeof, never as a C
// string. The first field follows at offset 8.
const char kMagic[8] = {'P', 'X', 'S', 'E', 'R', 'V', 'E', '1'};

void WriteLe64(uint8_t* p, uint64_t v) {
    WriteLe32(p, static_cast<uint32_t>(v));
    WriteLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t ReadLe64(const uint8_t* p) { return ReadLe32(p) | static_cast<uint64_t>(ReadLe32(p + 4)) << 32; }

bool KnownDepth(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// An exact multiple stays as it is, and one byte more takes a whole further unit. The sum cannot
// wrap here because FrameBytesOf has already capped the size.
uint64_t RoundUpToSlotAlign(uint64_t bytes) {
    return (bytes + SERVED_SLOT_ALIGN - 1) / SERVED_SLOT_ALIGN * SERVED_SLOT_ALIGN;
}

const char* DirectionName(uint32_t direction) { return direction == SERVED_INPUT ? "input" : "output"; }

// The bytes of one frame's rows, 0 when no frame of this interface has
// that size and depth.
uint64_t FrameBytesOf(int32_t width, int32_t height, uint32_t bits) {
    // A negative height, which in a DIB means rows from the top, is refused as well. The signs
    // must be tested before the casts below, which would turn a negative number into a huge one.
    if (width <= 0 || height <= 0 || !KnownDepth(bits)) return 0;
    uint64_t bytes = static_cast<uint64_t>(DibStride(width, static_cast<int32_t>(bits))) * static_cast<uint64_t>(height);
    return bytes <= MAX_FRAME_BYTES ? bytes : 0;
}

// Kinds whose slot field must be an index; for the others TakeServedMessage insists on -1.
bool KindHasSlot(uint32_t kind) {
    return kind == SERVED_COPIED || kind == SERVED_PUT || kind == SERVED_FRAME || kind == SERVED_FREE;
}

// A new kind numbered outside these two ranges is refused by TakeServedMessage until they are
// widened.
bool KnownKind(uint32_t kind) {
    return (kind >= SERVED_ASK && kind <= SERVED_END) || (kind >= SERVED_FRAME && kind <= SERVED_FAILED);
}

// One limit for both directions: AppendServedMessage cuts a body to it and TakeServedMessage
// refuses a longer one. A kind not named here has no body.
size_t MostBodyBytes(uint32_t kind) {
    if (kind == SERVED_FORMAT) return SERVED_MAX_BODY_BYTES;
    if (kind == SERVED_FAILED) return SERVED_MAX_LINE_BYTES;
    return 0;
}

}  // namespace

// Sets *layout only on success and *problem only on failure. The slot count is the wanted one,
// brought into range and then lowered to what mostBytes can hold.
bool PlanServedLayout(uint32_t direction, int32_t width, int32_t height, uint32_t bitCount, int32_t frameCount,
                      uint32_t rateNum, uint32_t rateDen, uint32_t wantedSlots, uint64_t mostBytes,
                      ServedLayout* layout, std::string* problem) {
    uint64_t frameBytes = FrameBytesOf(width, height, bitCount);
    if (frameBytes == 0) {
        *problem = "frames of " + std::to_string(width) + "x" + std::to_string(height) + " at " +
                   std::to_string(bitCount) + " bits cannot be served";
        return false;
    }
    // An output movie may have 0 frames, an input movie needs at least one, and a negative count
    // fails for both.
    if (frameCount < (direction == SERVED_INPUT ? 1 : 0) || rateNum == 0 || rateDen == 0) {
        *problem = "a movie of " + std::to_string(frameCount) + " frames at " + std::to_string(rateNum) + "/" +
                   std::to_string(rateDen) + " frames per second cannot be served";
        return false;
    }
    ServedLayout l;
    l.direction = direction;
    l.width = width;
    l.height = height;
    l.bitCount = bitCount;
    l.frameCount = frameCount;
    l.rateNum = rateNum;
    l.rateDen = rateDen;
    l.frameBytes = frameBytes;
    l.slotStride = RoundUpToSlotAlign(frameBytes);
    // Whole slots that fit behind the header. Room for two and a half strides gives 2, so a wish
    // for 4 slots becomes 2. The comparison comes first because the unsigned subtraction would
    // wrap for a smaller mostBytes.
    uint64_t fit = mostBytes > SERVED_HEADER_BYTES ? (mostBytes - SERVED_HEADER_BYTES) / l.slotStride : 0;
    uint64_t slots = wantedSlots < 1 ? 1 : wantedSlots > SERVED_MAX_SLOTS ? SERVED_MAX_SLOTS : wantedSlots;
    // One slot is planned even when none fits, so totalBytes can exceed mostBytes.
    if (fit < slots) slots = fit < 1 ? 1 : fit;
    l.slotCount = static_cast<uint32_t>(slots);
    l.totalBytes = SERVED_HEADER_BYTES + l.slotStride * l.slotCount;
    *layout = l;
    return true;
}

// Fills SERVED_HEADER_BYTES bytes at h, zeros where no field lies. The offsets must stay the same
// as in ReadServedHeader.
void WriteServedHeader(const ServedLayout& l, uint8_t* h) {
    memset(h, 0, SERVED_HEADER_BYTES);
    memcpy(h, kMagic, sizeof kMagic);
    WriteLe32(h + 8, l.direction);
    WriteLe32(h + 12, static_cast<uint32_t>(l.width));
    WriteLe32(h + 16, static_cast<uint32_t>(l.height));
    WriteLe32(h + 20, l.bitCount);
    WriteLe32(h + 24, static_cast<uint32_t>(l.frameCount));
    WriteLe32(h + 28, l.rateNum);
    WriteLe32(h + 32, l.rateDen);
    WriteLe32(h + 36, l.slotCount);
    WriteLe64(h + 40, l.frameBytes);
    WriteLe64(h + 48, l.slotStride);
    WriteLe64(h + 56, l.totalBytes);
}

// The size is tested before the magic, so that nothing is read beyond a short mapping. *layout is
// set only when every check has passed.
bool ReadServedHeader(const uint8_t* m, uint64_t memoryBytes, uint32_t direction, ServedLayout* layout,
                      std::string* problem) {
    if (memoryBytes < SERVED_HEADER_BYTES || memcmp(m, kMagic, sizeof kMagic) != 0) {
        *problem = "the shared memory holds no channel header (" + std::to_string(memoryBytes) + " bytes)";
        return false;
    }
    // Each field is read from the memory once. The checks and the caller then use this copy, so a
    // later write by the other side cannot change a value already checked.
    ServedLayout l;
    l.direction = ReadLe32(m + 8);
    l.width = static_cast<int32_t>(ReadLe32(m + 12));
    l.height = static_cast<int32_t>(ReadLe32(m + 16));
    l.bitCount = ReadLe32(m + 20);
    l.frameCount = static_cast<int32_t>(ReadLe32(m + 24));
    l.rateNum = ReadLe32(m + 28);
    l.rateDen = ReadLe32(m + 32);
    l.slotCount = ReadLe32(m + 36);
    l.frameBytes = ReadLe64(m + 40);
    l.slotStride = ReadLe64(m + 48);
    l.totalBytes = ReadLe64(m + 56);
    std::string says = "the channel's header says ";
    if (l.direction != direction) {
        *problem = says + "it is no " + DirectionName(direction) + " channel";
        return false;
    }
    uint64_t frameBytes = FrameBytesOf(l.width, l.height, l.bitCount);
    // An input channel carries 24-bit frames alone; an output channel may have any known depth.
    if (frameBytes == 0 || (direction == SERVED_INPUT && l.bitCount != 24)) {
        *problem = says + "frames of " + std::to_string(l.width) + "x" + std::to_string(l.height) + " at " +
                   std::to_string(l.bitCount) + " bits";
        return false;
    }
    if (l.frameBytes != frameBytes) {
        *problem = says + "frames of " + std::to_string(l.frameBytes) + " bytes; " + std::to_string(l.width) + "x" +
                   std::to_string(l.height) + " at " + std::to_string(l.bitCount) + " bits take " +
                   std::to_string(frameBytes);
        return false;
    }
    if (l.frameCount < (direction == SERVED_INPUT ? 1 : 0) || l.rateNum == 0 || l.rateDen == 0) {
        *problem = says + std::to_string(l.frameCount) + " frames at " + std::to_string(l.rateNum) + "/" +
                   std::to_string(l.rateDen) + " frames per second";
        return false;
    }
    // The stride may be wider than PlanServedLayout would choose, as long as it is aligned and
    // holds a frame. Its upper bound and that of the slot count keep the product below from
    // wrapping.
    if (l.slotCount < 1 || l.slotCount > SERVED_MAX_SLOTS || l.slotStride < l.frameBytes ||
        l.slotStride % SERVED_SLOT_ALIGN != 0 || l.slotStride > 2 * MAX_FRAME_BYTES) {
        *problem = says + std::to_string(l.slotCount) + " slots " + std::to_string(l.slotStride) +
                   " bytes apart for frames of " + std::to_string(l.frameBytes) + " bytes";
        return false;
    }
    // Neither factor is large enough to wrap 64 bits.
    uint64_t needed = SERVED_HEADER_BYTES + l.slotStride * l.slotCount;
    // The stated total must match exactly, but the mapping may be larger, as when it is rounded up
    // to whole pages.
    if (l.totalBytes != needed || needed > memoryBytes) {
        *problem = says + std::to_string(l.totalBytes) + " bytes; its slots need " + std::to_string(needed) +
                   " and " + std::to_string(memoryBytes) + " are mapped";
        return false;
    }
    *layout = l;
    return true;
}

// The slot is not checked: the caller must keep it below layout.slotCount. TakeServedMessage
// compares a slot only with SERVED_MAX_SLOTS, which may be more than this channel has.
uint64_t ServedSlotOffset(const ServedLayout& layout, uint32_t slot) {
    return SERVED_HEADER_BYTES + layout.slotStride * slot;
}

// Adds to what the string already holds, so several messages can be gathered in it. A body over
// its kind's limit is cut without notice, and the head states the cut length.
void AppendServedMessage(const ServedMessage& message, std::string* bytes) {
    size_t bodyBytes = message.body.size();
    size_t most = MostBodyBytes(message.kind);
    if (bodyBytes > most) bodyBytes = most;
    uint8_t head[SERVED_MESSAGE_HEAD_BYTES];
    WriteLe32(head, message.kind);
    WriteLe32(head + 4, static_cast<uint32_t>(message.frame));
    WriteLe32(head + 8, static_cast<uint32_t>(message.slot));
    WriteLe32(head + 12, static_cast<uint32_t>(bodyBytes));
    bytes->append(reinterpret_cast<const char*>(head), sizeof head);
    bytes->append(message.body, 0, bodyBytes);
}

// SERVED_TAKE_MORE leaves the outputs untouched: the caller keeps its bytes and calls again with
// more behind them. After SERVED_TAKE_ONE, *used bytes are to be dropped from the front.
// SERVED_TAKE_BROKEN sets *problem but not *used, so there is no next message to go on from.
ServedTake TakeServedMessage(const uint8_t* bytes, size_t size, ServedMessage* message, size_t* used,
                             std::string* problem) {
    if (size < SERVED_MESSAGE_HEAD_BYTES) return SERVED_TAKE_MORE;
    uint32_t kind = ReadLe32(bytes);
    int32_t frame = static_cast<int32_t>(ReadLe32(bytes + 4));
    int32_t slot = static_cast<int32_t>(ReadLe32(bytes + 8));
    uint32_t bodyBytes = ReadLe32(bytes + 12);
    std::string what = "a message of kind " + std::to_string(kind);
    if (!KnownKind(kind)) {
        *problem = what + " belongs to no channel";
        return SERVED_TAKE_BROKEN;
    }
    if (frame < 0) {
        *problem = what + " names frame " + std::to_string(frame);
        return SERVED_TAKE_BROKEN;
    }
    if (KindHasSlot(kind) ? slot < 0 || slot >= static_cast<int32_t>(SERVED_MAX_SLOTS) : slot != -1) {
        *problem = what + " names slot " + std::to_string(slot);
        return SERVED_TAKE_BROKEN;
    }
    // Tested before waiting for the body, or a wrong length would have the caller gather bytes for
    // a message that can never be accepted.
    if (bodyBytes > MostBodyBytes(kind)) {
        *problem = what + " carries " + std::to_string(bodyBytes) + " bytes, more than it may";
        return SERVED_TAKE_BROKEN;
    }
    // The subtraction cannot wrap, as a whole head is known to be present.
    if (size - SERVED_MESSAGE_HEAD_BYTES < bodyBytes) return SERVED_TAKE_MORE;
    message->kind = kind;
    message->frame = frame;
    message->slot = slot;
    message->body.assign(reinterpret_cast<const char*>(bytes) + SERVED_MESSAGE_HEAD_BYTES, bodyBytes);
    *used = SERVED_MESSAGE_HEAD_BYTES + bodyBytes;
    return SERVED_TAKE_ONE;
}

std::string ServedLine(const std::string& body) {
    std::string line = body.substr(0, SERVED_MAX_LINE_BYTES);
    if (body.size() > line.size()) {
        // Not the first bytes of a character that was cut.
        size_t start = line.size();
        while (start > 0 && (static_cast<unsigned char>(line[start - 1]) & 0xC0) == 0x80) --start;
        // The loop has left start just past the last byte that is no UTF-8 continuation. If E2 82
        // AC was cut after 82, the lead is E2 and the length 3, but only 2 bytes are present, so
        // the line ends before E2. With AC present the character stays.
        unsigned lead = start > 0 ? static_cast<unsigned char>(line[start - 1]) : 0;
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead >= 0xC0 && line.size() - (start - 1) < length) line.resize(start - 1);
    }
    // Line breaks and tabs become spaces, so the result is a single line. The cast keeps UTF-8
    // bytes from 0x80 up, which a signed char would make negative and so less than 0x20.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return line;
}

// The rate takes the first 8 bytes and the format follows unchanged, which is the order
// DecodeServedFormat expects.
void EncodeServedFormat(uint32_t rateNum, uint32_t rateDen, const uint8_t* format, size_t formatBytes,
                        std::string* body) {
    uint8_t rate[8];
    WriteLe32(rate, rateNum);
    WriteLe32(rate + 4, rateDen);
    body->assign(reinterpret_cast<const char*>(rate), sizeof rate);
    body->append(reinterpret_cast<const char*>(format), formatBytes);
}

bool DecodeServedFormat(const std::string& body, ServedFormat* out, std::string* problem) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(body.data());
    // The fixed offsets read below lie within these 48 bytes.
    if (body.size() < 8 + 40) {
        *problem = "the new movie's format is " + std::to_string(body.size()) + " bytes, too short for a header";
        return false;
    }
    ServedFormat f;
    f.rateNum = ReadLe32(b);
    f.rateDen = ReadLe32(b + 4);
    const uint8_t* h = b + 8;
    f.width = static_cast<int32_t>(ReadLe32(h + 4));
    f.height = static_cast<int32_t>(ReadLe32(h + 8));
    f.bitCount = ReadLe16(h + 14);
    f.compression = ReadLe32(h + 16);
    std::string frames = std::to_string(f.width) + "x" + std::to_string(f.height) + " at " +
                         std::to_string(f.bitCount) + " bits";
    if (f.rateNum == 0 || f.rateDen == 0) {
        *problem = "the new movie's rate " + std::to_string(f.rateNum) + "/" + std::to_string(f.rateDen) +
                   " is no frame rate";
        return false;
    }
    if (!KnownDepth(f.bitCount) || !DibLayoutOf(h, &f.layout)) {
        *problem = "the new movie's frames of " + frames + " are no frames of this interface";
        return false;
    }
    // Masks are accepted only at 16 and 32 bits, as SampleFormat writes them.
    if (f.compression != DIB_BI_RGB &&
        !(f.compression == DIB_BI_BITFIELDS && (f.bitCount == 16 || f.bitCount == 32))) {
        *problem = "the new movie's frames of " + frames + " are compressed (" + std::to_string(f.compression) + ")";
        return false;
    }
    // Missing and surplus bytes are both refused. A full table of 256 colours takes 1024 bytes, so
    // such a body is 1072 bytes long.
    if (body.size() - 8 - 40 != f.layout.tableBytes) {
        *problem = "the new movie's format has " + std::to_string(body.size() - 8 - 40) +
                   " bytes after its header; its colour table or masks take " + std::to_string(f.layout.tableBytes);
        return false;
    }
    f.format.assign(h, h + 40 + f.layout.tableBytes);
    *out = f;
    return true;
}
