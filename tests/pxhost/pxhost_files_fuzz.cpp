// The readers of untrusted movie files, fed with anything: a .bmp file's
// bytes turned into a packed DIB, its headers checked from its first bytes
// alone, and an AVI file read as pxhost reads it. None may read outside
// the bytes given or write outside what it allocated, and each is held to
// a model: a DIB it accepts has the layout its header says; an AVI it
// accepts is read as frames whose bytes are those of chunks of the file
// (the video stream's, whole inside the file, in order), repacked as the
// header says. The input's first bytes also pick the layout of an AVI
// built here, which must read back exactly.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "avi_builder.h"
#include "avi_layout.h"
#include "bmp_file.h"
#include "byte_order.h"

namespace {

bool ReadBytes(void* context, uint64_t offset, void* buffer, size_t bytes) {
    const std::vector<uint8_t>* file = static_cast<const std::vector<uint8_t>*>(context);
    if (offset > file->size() || bytes > file->size() - offset) return false;
    if (bytes > 0) memcpy(buffer, file->data() + offset, bytes);
    return true;
}

void Require(bool holds) {
    if (!holds) __builtin_trap();
}

// Frame k as the model has it: each byte of the plug-in's rows is the
// byte of the chunk that the header's layout puts there, filler 0.
void CheckFrame(const std::vector<uint8_t>& file, const AviLayout& layout, size_t k, const uint8_t* rows) {
    const AviFrameChunk& c = layout.frames[k];
    uint64_t height = ReadLe32(layout.format.data() + 8);
    uint64_t stride = layout.frameBytes / height;
    bool packed = c.bytes < layout.frameBytes;
    uint64_t rowBytes = packed ? layout.packedFrameBytes / height : stride;
    for (uint64_t y = 0; y < height; ++y) {
        uint64_t storedRow = layout.topDown ? height - 1 - y : y;
        for (uint64_t i = 0; i < stride; ++i) {
            uint8_t want = i < rowBytes ? file[c.at + y * rowBytes + i] : 0;
            Require(rows[storedRow * stride + i] == want);
        }
    }
}

void CheckAvi(const std::vector<uint8_t>& file, const AviLayout& layout) {
    DibLayout dib;
    Require(layout.format.size() >= 40 && DibLayoutOf(layout.format.data(), &dib));
    Require(dib.pixelBytes == layout.frameBytes && 40 + dib.tableBytes == layout.format.size());
    Require(ReadLe32(layout.format.data() + 20) == layout.frameBytes);
    Require(layout.frameCount == layout.frames.size());  // 0 frames: the movie source refuses it
    char db[5] = {static_cast<char>('0' + layout.streamIndex / 10), static_cast<char>('0' + layout.streamIndex % 10),
                  'd', 'b', 0};
    uint64_t lastEnd = 0;
    std::vector<uint8_t> rows(static_cast<size_t>(layout.frameBytes));
    for (size_t k = 0; k < layout.frames.size(); ++k) {
        const AviFrameChunk& c = layout.frames[k];
        bool repeated = k > 0 && c.at == layout.frames[k - 1].at;
        Require(c.at >= 8 && c.at + c.bytes <= file.size());
        Require(memcmp(&file[c.at - 8], db, 2) == 0 && file[c.at - 6] == 'd' &&
                (file[c.at - 5] == 'b' || file[c.at - 5] == 'c'));
        Require(ReadLe32(&file[c.at - 4]) == c.bytes);
        Require(repeated || c.at >= lastEnd + 8);
        Require(c.bytes >= layout.frameBytes || c.bytes == layout.packedFrameBytes);
        lastEnd = c.at + c.bytes;
        uint64_t bytes = AviBytesToRead(layout, c);
        Require(bytes <= c.bytes);
        AviRowsFromChunk(layout, &file[c.at], bytes, rows.data());
        CheckFrame(file, layout, k, rows.data());
    }
}

// A file built here from the input's first bytes reads back exactly.
void CheckBuiltAvi(const uint8_t* data, size_t size) {
    if (size < 6) return;
    static const uint32_t depths[] = {1, 4, 8, 16, 24, 32};
    TestAviSpec s;
    s.width = 1 + data[0] % 23;
    s.height = 1 + data[1] % 7;
    s.bits = depths[data[2] % 6];
    s.compression = (s.bits == 16 || s.bits == 32) && (data[2] & 0x80) ? 3 : 0;
    s.topDown = data[3] & 1;
    s.packedRows = data[3] & 2;
    s.audio = data[3] & 4;
    s.secondVideo = data[3] & 8;
    s.records = data[3] & 16;
    s.index = static_cast<TestAviIndex>(data[4] % 4);
    s.frames = 1 + data[5] % 6;
    s.framesPerPart = data[5] >> 6;
    s.seed = data[0] | data[4] << 8;
    std::vector<std::vector<uint8_t>> expected;
    std::vector<uint8_t> file = BuildTestAvi(s, &expected);
    ByteSource source = {&file, ReadBytes, file.size()};
    AviLayout layout;
    std::string problem;
    Require(CheckAviLayout(source, &layout, &problem) && layout.frames.size() == expected.size());
    std::vector<uint8_t> rows(static_cast<size_t>(layout.frameBytes));
    for (size_t k = 0; k < expected.size(); ++k) {
        const AviFrameChunk& c = layout.frames[k];
        AviRowsFromChunk(layout, &file[c.at], AviBytesToRead(layout, c), rows.data());
        Require(rows == expected[k]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> dib;
    std::string problem;
    if (DibFromBmpFile(data, size, &dib, &problem)) {
        DibLayout layout;
        Require(DibLayoutOf(dib.data(), &layout) && layout.totalBytes == dib.size());
    }
    // The check made when a folder is opened sees only a file's first bytes.
    size_t startBytes = size < BMP_INFO_BYTES ? size : BMP_INFO_BYTES;
    std::vector<uint8_t> start(data, data + startBytes);
    BmpInfo info;
    if (ReadBmpInfo(start.data(), start.size(), size, &info, &problem))
        Require(info.pixelsAt + info.layout.pixelBytes <= size);
    // A copy of exactly the input's size, so that any read past it faults.
    std::vector<uint8_t> file(data, data + size);
    ByteSource source = {&file, ReadBytes, file.size()};
    AviLayout avi;
    if (CheckAviLayout(source, &avi, &problem)) CheckAvi(file, avi);
    else Require(!problem.empty() && problem.find('\n') == std::string::npos);
    CheckBuiltAvi(data, size);
    return 0;
}
