#include "avi_layout.h"

#include <string.h>

#include "bmp_file.h"
#include "byte_order.h"

namespace {

const uint32_t kRiff = FourCc("RIFF"), kList = FourCc("LIST"), kAvi = FourCc("AVI "), kAvix = FourCc("AVIX");
const uint32_t kHdrl = FourCc("hdrl"), kStrl = FourCc("strl"), kStrh = FourCc("strh"), kStrf = FourCc("strf");
const uint32_t kMovi = FourCc("movi"), kIdx1 = FourCc("idx1"), kVids = FourCc("vids"), kIndx = FourCc("indx");

// The header list is read into memory; no real one comes near this.
const uint32_t kMaxHeaderListBytes = 1u << 20;

struct Chunk {
    uint64_t at;     // of its id
    uint32_t id;
    uint32_t size;   // of its data
    uint32_t listType;
};

std::string FourCcText(uint32_t fcc) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(fcc >> (8 * i));
        s += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return s;
}

bool Truncated(std::string* problem, uint64_t fileSize, uint64_t needed) {
    *problem = "truncated: the file has " + std::to_string(fileSize) + " bytes, its chunks need " +
               std::to_string(needed);
    return false;
}

struct HeaderFindings {
    bool haveVideo = false;
    bool openDmlIndex = false;
    uint32_t streams = 0;
    uint32_t length = 0;
};

// Walks the chunks of the header list held in memory.
void ReadHeaderList(const uint8_t* p, size_t n, HeaderFindings* found, AviLayout* layout) {
    size_t at = 0;
    while (at + 8 <= n) {
        uint32_t id = ReadLe32(p + at), size = ReadLe32(p + at + 4);
        size_t dataAt = at + 8;
        if (size > n - dataAt) break;
        if (id == kList && size >= 4 && ReadLe32(p + dataAt) == kStrl) {
            // One stream: its strh, then its strf.
            const uint8_t* s = p + dataAt + 4;
            size_t sn = size - 4, sat = 0;
            bool video = false;
            while (sat + 8 <= sn) {
                uint32_t sid = ReadLe32(s + sat), ssize = ReadLe32(s + sat + 4);
                if (ssize > sn - sat - 8) break;
                const uint8_t* data = s + sat + 8;
                if (sid == kStrh && ssize >= 36 && !found->haveVideo && ReadLe32(data) == kVids) {
                    video = true;
                    layout->scale = ReadLe32(data + 20);
                    layout->rate = ReadLe32(data + 24);
                    found->length = ReadLe32(data + 32);
                } else if (sid == kStrf && video && !found->haveVideo) {
                    layout->format.assign(data, data + ssize);
                    layout->streamIndex = found->streams;
                    found->haveVideo = true;
                } else if (sid == kIndx && video) {
                    found->openDmlIndex = true;
                }
                sat += 8 + ssize + (ssize & 1);
            }
            found->streams++;
        }
        at = dataAt + size + (size & 1);
    }
}

bool ReadChunk(const ByteSource& file, uint64_t at, Chunk* c) {
    uint8_t h[12] = {};
    if (at + 8 > file.size || !file.read(file.context, at, h, at + 12 <= file.size ? 12 : 8)) return false;
    c->at = at;
    c->id = ReadLe32(h);
    c->size = ReadLe32(h + 4);
    c->listType = ReadLe32(h + 8);
    return true;
}

}  // namespace

bool CheckAviLayout(const ByteSource& file, AviLayout* layout, std::string* problem) {
    *layout = AviLayout();
    Chunk riff;
    if (!ReadChunk(file, 0, &riff) || riff.id != kRiff || file.size < 12 || riff.listType != kAvi) {
        *problem = "not an AVI file";
        return false;
    }
    uint64_t riffEnd = 8ull + riff.size;
    if (riffEnd > file.size) return Truncated(problem, file.size, riffEnd);

    bool haveHeader = false, haveMovi = false, haveIndex = false;
    HeaderFindings found;
    uint64_t moviAt = 0, moviEnd = 0, indexAt = 0;
    uint32_t indexBytes = 0;
    for (uint64_t at = 12; at + 8 <= riffEnd;) {
        Chunk c;
        if (!ReadChunk(file, at, &c)) return Truncated(problem, file.size, at + 8);
        uint64_t end = at + 8 + c.size;
        if (end > riffEnd) return Truncated(problem, file.size, end);
        if (c.id == kList && c.size < 4) {
            *problem = "a chunk list at byte " + std::to_string(at) + " is too short to name its kind";
            return false;
        }
        if (c.id == kList && c.listType == kHdrl && !haveHeader) {
            if (c.size > kMaxHeaderListBytes) {
                *problem = "its header list of " + std::to_string(c.size) + " bytes is implausibly large";
                return false;
            }
            std::vector<uint8_t> list(c.size);
            if (!file.read(file.context, at + 8, list.data(), list.size())) return Truncated(problem, file.size, end);
            ReadHeaderList(list.data() + 4, list.size() - 4, &found, layout);
            haveHeader = true;
        } else if (c.id == kList && c.listType == kMovi && !haveMovi) {
            haveMovi = true;
            moviAt = at + 8;  // the "movi" tag, from which index offsets may count
            moviEnd = end;
        } else if (c.id == kIdx1 && !haveIndex) {
            haveIndex = true;
            indexAt = at + 8;
            indexBytes = c.size;
        }
        at = end + (c.size & 1);
    }
    // Further RIFF parts carry the frames of an OpenDML file beyond 1 GB.
    Chunk next;
    uint64_t after = riffEnd + (riff.size & 1);
    if (found.openDmlIndex || (ReadChunk(file, after, &next) && next.id == kRiff && next.listType == kAvix)) {
        *problem = "an OpenDML AVI (beyond the 1 GB of AVI 1.0) is not supported; pipe its frames in raw instead "
                   "(ffmpeg -i IN -f rawvideo -pix_fmt bgr24 - | pxhost -i - --size WxH ...)";
        return false;
    }
    if (!haveHeader || !found.haveVideo) {
        *problem = haveHeader ? "has no video stream" : "not an AVI file (no header list)";
        return false;
    }
    if (layout->format.size() < 40) {
        *problem = "its video format is not a bitmap header";
        return false;
    }
    uint32_t compression = ReadLe32(layout->format.data() + 16);
    uint32_t bits = ReadLe16(layout->format.data() + 14);
    if (compression != 0 && compression != 3) {
        *problem = "compressed video ('" + FourCcText(compression) +
                   "'); only uncompressed frames can be read (ffmpeg -i IN -c:v rawvideo -pix_fmt bgr24 OUT.avi "
                   "makes such a file)";
        return false;
    }
    int32_t storedHeight = static_cast<int32_t>(ReadLe32(layout->format.data() + 8));
    if (storedHeight < 0 && storedHeight != INT32_MIN) {
        layout->topDown = true;
        WriteLe32(layout->format.data() + 8, static_cast<uint32_t>(-storedHeight));
    }
    DibLayout dib;
    uint8_t header[40];
    memcpy(header, layout->format.data(), 40);
    WriteLe32(header + 32, 0);  // the table's size is checked below against the format itself
    if (compression == 3 && bits != 16 && bits != 32) {
        *problem = "bit fields with " + std::to_string(bits) + " bits per pixel are not supported";
        return false;
    }
    if (!DibLayoutOf(header, &dib)) {
        int32_t w = static_cast<int32_t>(ReadLe32(header + 4)), h = static_cast<int32_t>(ReadLe32(header + 8));
        *problem = "frames of " + std::to_string(w) + " x " + std::to_string(h) + " pixels at " +
                   std::to_string(bits) + " bits cannot be read (a depth of 1, 4, 8, 16, 24 or 32 bits "
                   "and a size of at least 1 x 1 are needed)";
        return false;
    }
    DibLayout withTable;
    memcpy(header + 32, layout->format.data() + 32, 4);
    if (!DibLayoutOf(header, &withTable) || 40 + withTable.tableBytes > layout->format.size()) {
        *problem = "its video format ends inside its colour table";
        return false;
    }
    layout->format.resize(static_cast<size_t>(40 + withTable.tableBytes));
    layout->frameBytes = dib.pixelBytes;
    if (layout->scale == 0 || layout->rate == 0) {
        layout->scale = 1;
        layout->rate = 25;
    }
    if (!haveMovi) {
        *problem = "truncated: it has no frame list (movi)";
        return false;
    }
    if (!haveIndex) {
        *problem = "truncated or unindexed: it has no index (idx1)";
        return false;
    }

    // The index: 16 bytes per chunk. Video chunks of the stream are
    // "NNdb" or "NNdc" with NN its number in decimal.
    std::vector<uint8_t> index(indexBytes / 16 * 16);
    if (!file.read(file.context, indexAt, index.data(), index.size()))
        return Truncated(problem, file.size, indexAt + indexBytes);
    char number[3] = {static_cast<char>('0' + layout->streamIndex / 10 % 10),
                      static_cast<char>('0' + layout->streamIndex % 10), 0};
    uint32_t db = FourCc((std::string(number) + "db").c_str()), dc = FourCc((std::string(number) + "dc").c_str());
    bool relative = true, decided = false;
    uint32_t frames = 0;
    for (size_t i = 0; i + 16 <= index.size(); i += 16) {
        uint32_t id = ReadLe32(&index[i]);
        if (id != db && id != dc) continue;
        uint32_t offset = ReadLe32(&index[i + 8]), size = ReadLe32(&index[i + 12]);
        if (!decided) {
            // Offsets count from the "movi" tag, or from the start of the
            // file: the first chunk's header tells which.
            Chunk first;
            relative = !(offset >= moviAt && ReadChunk(file, offset, &first) && first.id == id);
            decided = true;
        }
        uint64_t chunkAt = relative ? moviAt + offset : offset;
        uint64_t chunkEnd = chunkAt + 8 + size;
        if (chunkEnd > moviEnd || chunkEnd > file.size) {
            *problem = "truncated: frame " + std::to_string(frames) + " lies beyond the end of its data";
            return false;
        }
        if (size < layout->frameBytes) {
            *problem = "frame " + std::to_string(frames) + " has " + std::to_string(size) +
                       " bytes, a frame of its format " + std::to_string(layout->frameBytes);
            return false;
        }
        if (size > MAX_FRAME_BYTES) {
            *problem = "frame " + std::to_string(frames) + " has an implausible size of " + std::to_string(size) + " bytes";
            return false;
        }
        if (size > layout->largestChunk) layout->largestChunk = size;
        ++frames;
    }
    if (frames < found.length) {
        *problem = "truncated: its index holds " + std::to_string(frames) + " frames, its header announces " +
                   std::to_string(found.length);
        return false;
    }
    layout->frameCount = frames;
    return true;
}
