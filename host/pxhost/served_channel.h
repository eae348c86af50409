// The road between the pxhost command on Linux and pxhost.exe under Wine:
// frames through shared memory, small messages through two FIFOs. Both
// sides include this header; the command makes the files, pxhost.exe
// opens them by their Wine paths. Pure: builds natively as well as for
// Windows.
//
// A channel is known by a base path BASE, and is made of
//   BASE.frames   the shared memory (a file in /dev/shm): a header page
//                 saying the movie and the slots, then the slots, each a
//                 frame's pixel rows as a packed DIB stores them (bottom
//                 row first, rows padded to 4 bytes);
//   BASE.asks     a FIFO of the messages pxhost.exe writes;
//   BASE.answers  a FIFO of the messages the command writes.
//
// An input channel serves one movie of 24-bit frames: pxhost.exe asks for
// frame n, the command answers with the slot holding it (or a failure with
// its line), pxhost.exe copies it and says so, and the slot is the
// command's again. An output channel takes the new movie: pxhost.exe says
// its format when the plug-in creates it, the command lays the memory out
// for it and says so, then pxhost.exe puts each frame into a free slot and
// says which; the command gives the slot back once it has taken the frame.
//
// Neither side trusts the other's bytes: every header field and message is
// checked here against the bounds of what was mapped and read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "bmp_file.h"

extern const char kServedMemorySuffix[];   // ".frames"
extern const char kServedAsksSuffix[];     // ".asks"
extern const char kServedAnswersSuffix[];  // ".answers"

enum ServedDirection : uint32_t { SERVED_INPUT = 1, SERVED_OUTPUT = 2 };

enum : uint32_t {
    SERVED_HEADER_BYTES = 4096,   // the header page; the slots begin after it
    SERVED_SLOT_ALIGN = 4096,     // each slot begins on a page
    SERVED_MAX_SLOTS = 16,
    SERVED_MESSAGE_HEAD_BYTES = 16,
    SERVED_MAX_BODY_BYTES = 4096,
    SERVED_MAX_LINE_BYTES = 1000,  // a failure's line, as it is passed on
};

// The shared memory's layout, as its header page says it. Fields at fixed
// offsets, little-endian: "PXSERVE1", direction, width, height, bits,
// frame count, rate (num, den), slot count, then in 64 bits the bytes of
// a frame's rows, the distance from one slot to the next, and the file's
// size.
struct ServedLayout {
    uint32_t direction = SERVED_INPUT;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bitCount = 24;
    int32_t frameCount = 0;   // an input's frames; an output's announced frames
    uint32_t rateNum = 0;     // frames per second = rateNum / rateDen
    uint32_t rateDen = 1;
    uint32_t slotCount = 0;
    uint64_t frameBytes = 0;  // DibStride(width, bitCount) x height
    uint64_t slotStride = 0;  // frameBytes rounded up to whole pages
    uint64_t totalBytes = 0;  // SERVED_HEADER_BYTES + slotCount x slotStride
};

// Lays out a channel of `wantedSlots` slots (1 to SERVED_MAX_SLOTS), fewer
// when they would take more than `mostBytes`, never fewer than one. False
// with one line for a size, depth, count or rate no frame can have.
bool PlanServedLayout(uint32_t direction, int32_t width, int32_t height, uint32_t bitCount, int32_t frameCount,
                      uint32_t rateNum, uint32_t rateDen, uint32_t wantedSlots, uint64_t mostBytes,
                      ServedLayout* layout, std::string* problem);

// The header page of a layout, SERVED_HEADER_BYTES bytes.
void WriteServedHeader(const ServedLayout& layout, uint8_t* header);

// Reads the header at the start of `memoryBytes` mapped bytes and checks
// it whole: the direction expected, a frame size that the width, height
// and depth give, every slot within the mapping. False with one line.
bool ReadServedHeader(const uint8_t* memory, uint64_t memoryBytes, uint32_t direction, ServedLayout* layout,
                      std::string* problem);

// Where slot `slot` (below slotCount) begins in the mapping.
uint64_t ServedSlotOffset(const ServedLayout& layout, uint32_t slot);

// --- messages ------------------------------------------------------------------

// A message is a 16-byte head (kind, frame, slot, body bytes; little-endian
// 32-bit fields) and the body, for the kinds that have one.
enum ServedMessageKind : uint32_t {
    // pxhost.exe to the command
    SERVED_ASK = 1,      // input: frame `frame` (counted from 0), please
    SERVED_COPIED = 2,   // input: slot `slot` is copied; the command may reuse it
    SERVED_FORMAT = 3,   // output: the body is the new movie's format (EncodeServedFormat); `frame` frames announced
    SERVED_PUT = 4,      // output: frame `frame` is in slot `slot`
    SERVED_END = 5,      // output: the movie is complete with `frame` frames
    // the command to pxhost.exe
    SERVED_FRAME = 16,   // input: frame `frame` is in slot `slot`, the channel's until COPIED
    SERVED_READY = 17,   // output: the memory is laid out for the format
    SERVED_FREE = 18,    // output: slot `slot`, which held frame `frame`, is free again
    SERVED_DONE = 19,    // output: the `frame` frames are all taken
    SERVED_FAILED = 20,  // the body is one line: frame `frame` cannot be given, or the movie cannot be written
};

struct ServedMessage {
    uint32_t kind = 0;
    int32_t frame = 0;
    int32_t slot = -1;
    std::string body;
};

// The message's bytes, appended to `bytes`. A body longer than the kind
// allows is cut (a line at SERVED_MAX_LINE_BYTES).
void AppendServedMessage(const ServedMessage& message, std::string* bytes);

enum ServedTake {
    SERVED_TAKE_MORE,    // the bytes end inside a message: read more
    SERVED_TAKE_ONE,     // one message taken, `*used` bytes of it
    SERVED_TAKE_BROKEN,  // no message of this channel begins here (`problem` says why)
};

// The first message of `bytes`, checked: a known kind, a frame of 0 or
// more, a slot below SERVED_MAX_SLOTS where the kind names one (else -1),
// a body only for FORMAT and FAILED and within their limits. Whether a
// kind is one that this side expects, and a slot below the layout's
// count, the receiver checks.
ServedTake TakeServedMessage(const uint8_t* bytes, size_t size, ServedMessage* message, size_t* used,
                             std::string* problem);

// A failure's body as one line to show: control characters become spaces,
// at most SERVED_MAX_LINE_BYTES bytes.
std::string ServedLine(const std::string& body);

// --- the output's format -------------------------------------------------------

// What SERVED_FORMAT carries: the frame rate pxhost.exe writes at, then the
// packed DIB header (40 bytes) and its colour table or masks.
struct ServedFormat {
    uint32_t rateNum = 0;
    uint32_t rateDen = 1;
    std::vector<uint8_t> format;  // 40 + layout.tableBytes bytes
    DibLayout layout = {};
    int32_t width = 0, height = 0;
    uint32_t bitCount = 0;
    uint32_t compression = 0;     // 0: BI_RGB, 3: BI_BITFIELDS
};

void EncodeServedFormat(uint32_t rateNum, uint32_t rateDen, const uint8_t* format, size_t formatBytes,
                        std::string* body);

// Checks a format's body whole: a rate, a header of a known depth and
// positive size within MAX_FRAME_BYTES, BI_RGB or (16 and 32 bits)
// BI_BITFIELDS, and exactly the bytes of its table after it.
bool DecodeServedFormat(const std::string& body, ServedFormat* format, std::string* problem);
