// The readers of untrusted movie files, fed with anything: a .bmp file's
// bytes turned into a packed DIB, its headers checked from its first bytes
// alone, and an AVI file's structure checked.
// Neither may read outside the bytes given or write outside what it
// allocated; a DIB they accept must have the layout its header says.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "avi_layout.h"
#include "bmp_file.h"

namespace {

bool ReadBytes(void* context, uint64_t offset, void* buffer, size_t bytes) {
    const std::vector<uint8_t>* file = static_cast<const std::vector<uint8_t>*>(context);
    if (offset > file->size() || bytes > file->size() - offset) return false;
    if (bytes > 0) memcpy(buffer, file->data() + offset, bytes);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> dib;
    std::string problem;
    if (DibFromBmpFile(data, size, &dib, &problem)) {
        DibLayout layout;
        if (!DibLayoutOf(dib.data(), &layout) || layout.totalBytes != dib.size()) __builtin_trap();
    }
    // The check made when a folder is opened sees only a file's first bytes.
    size_t startBytes = size < BMP_INFO_BYTES ? size : BMP_INFO_BYTES;
    std::vector<uint8_t> start(data, data + startBytes);
    BmpInfo info;
    if (ReadBmpInfo(start.data(), start.size(), size, &info, &problem) && info.pixelsAt + info.layout.pixelBytes > size)
        __builtin_trap();
    // A copy of exactly the input's size, so that any read past it faults.
    std::vector<uint8_t> file(data, data + size);
    ByteSource source = {&file, ReadBytes, file.size()};
    AviLayout avi;
    if (CheckAviLayout(source, &avi, &problem)) {
        if (avi.format.size() < 40 || avi.frameBytes == 0) __builtin_trap();
    }
    return 0;
}
