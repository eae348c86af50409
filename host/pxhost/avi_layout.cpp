/*
 * Checks the chunk structure of an AVI file and turns it into an AviLayout: a bitmap header, the
 * streams' timing and the place and size of each frame. CheckAviLayout walks the RIFF parts with
 * NextChunk, gathers stream facts in StreamFindings and has MakeFormat work out the frame sizes.
 * Only then does FrameCollector accept frames, which come from the OpenDML index, from idx1 or
 * from a walk of the frame lists. One Reader serves all these reads. AviRowsFromChunk later uses
 * the finished layout to copy a chunk's rows into a bitmap.
 */
#include "avi_layout.h"

#include <string.h>

#include "bmp_file.h"
#include "byte_order.h"
#include "packed_dib.h"

namespace {

const uint32_t kRiff = FourCc("RIFF"), kList = FourCc("LIST"), kAvi = FourCc("AVI "), kAvix = FourCc("AVIX");
const uint32_t kHdrl = FourCc("hdrl"), kStrl = FourCc("strl"), kStrh = FourCc("strh"), kStrf = FourCc("strf");
const uint32_t kMovi = FourCc("movi"), kIdx1 = FourCc("idx1"), kVids = FourCc("vids"), kAuds = FourCc("auds");
const uint32_t kIndx = FourCc("indx"), kOdml = FourCc("odml"), kDmlh = FourCc("dmlh"), kRec = FourCc("rec ");
const uint32_t kDib = FourCc("DIB ");
const uint32_t kBiRgb = 0, kBiBitfields = 3;

// Header lists and formats bigger than these are no real file's.
const uint32_t kMaxHeaderListBytes = 1u << 20;
const uint32_t kMaxFormatBytes = 40 + 1024 + 84;
const uint32_t kMaxAudioFormatBytes = 4096;

std::string FourCcText(uint32_t fcc) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(fcc >> (8 * i));
        s += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return s;
}

std::string At(uint64_t offset) { return "at byte " + std::to_string(offset); }

// Small reads (chunk headers, index entries) through a window of the file,
// so that a file of many small chunks is not read 8 bytes per call.
struct Reader {
    const ByteSource* file;
    uint8_t window[1 << 16];
    uint64_t windowAt = 0;
    size_t windowBytes = 0;

    bool Read(uint64_t at, void* buffer, size_t bytes) {
        // The second test subtracts instead of adding, so that a huge length cannot wrap round and
        // pass. In a file of 100 bytes, a read of 8 at byte 96 is refused because only 4 are left.
        if (at > file->size || bytes > file->size - at) return false;
        // Reads above 32768 bytes bypass the window. Any smaller one fits after a refill, which
        // begins at the wanted byte and takes 65536 bytes or all that is left.
        if (bytes > sizeof(window) / 2) return file->read(file->context, at, buffer, bytes);
        if (at < windowAt || at + bytes > windowAt + windowBytes) {
            uint64_t left = file->size - at;
            size_t want = left < sizeof(window) ? static_cast<size_t>(left) : sizeof(window);
            if (!file->read(file->context, at, window, want)) return false;
            windowAt = at;
            windowBytes = want;
        }
        memcpy(buffer, window + (at - windowAt), bytes);
        return true;
    }
};

// Positions are 64-bit sums, so a size near 4 GB does not wrap. An odd size is followed by one pad
// byte that the size leaves out: a chunk at 100 with 51 bytes has its data at 108, its end at 159
// and its successor at 160.
struct Chunk {
    uint64_t at;      // of its id
    uint32_t id;
    uint32_t size;    // of its data
    uint32_t listType;  // RIFF and LIST: the kind, else 0
    uint64_t dataAt() const { return at + 8; }
    uint64_t end() const { return at + 8 + size; }
    uint64_t next() const { return end() + (size & 1); }
    bool IsList(uint32_t type) const { return id == kList && listType == type; }
};

// The chunk at `at` inside [.., end) of the list named `parent`: it must
// lie whole inside it. At the end of the list returns false with no problem.
bool NextChunk(Reader* r, uint64_t at, uint64_t end, const std::string& parent, Chunk* c, std::string* problem) {
    // Cleared on each call, so that false with an empty problem means the list simply ended. A
    // caller must look at the problem after its loop, before another NextChunk wipes it.
    problem->clear();
    if (at + 8 > end) return false;  // at most a pad byte or a few of filler are left
    uint8_t h[12];
    if (!r->Read(at, h, 8)) {
        *problem = "truncated: the file ends inside a chunk header " + At(at);
        return false;
    }
    c->at = at;
    c->id = ReadLe32(h);
    c->size = ReadLe32(h + 4);
    c->listType = 0;
    // The id and size are filled in before this test, because CheckAviLayout still reads them from
    // a RIFF chunk that runs past the end of a cut file.
    if (c->end() > end) {
        *problem = "the chunk '" + FourCcText(c->id) + "' " + At(at) + " claims " + std::to_string(c->size) +
                   " bytes, beyond the end of its " + parent + " " + At(end);
        return false;
    }
    if (c->id == kList || c->id == kRiff) {
        // The kind is the first 4 bytes of the list's data and counts in its size, which is why
        // walks over a list's children start at dataAt() + 4.
        if (c->size < 4) {
            *problem = "the list " + At(at) + " is too short to name its kind (" + std::to_string(c->size) + " bytes)";
            return false;
        }
        if (!r->Read(at + 8, h + 8, 4)) {
            *problem = "truncated: the file ends " + At(at + 8);
            return false;
        }
        c->listType = ReadLe32(h + 8);
    }
    return true;
}

// Reads up to `limit` bytes of a chunk's data.
bool ReadData(Reader* r, const Chunk& c, uint32_t limit, std::vector<uint8_t>* data, std::string* problem) {
    // A longer chunk is cut to the limit without a report, so a caller that needs all of it must
    // check c.size first, as ReadStreamList does for the video format.
    data->resize(c.size < limit ? c.size : limit);
    if (data->empty() || r->Read(c.dataAt(), data->data(), data->size())) return true;
    *problem = "the chunk '" + FourCcText(c.id) + "' " + At(c.at) + " cannot be read";
    return false;
}

// Facts from the header list that CheckAviLayout needs later but that have no place in the
// AviLayout. haveVideo turns true only once the video stream's strf has been read.
struct StreamFindings {
    bool haveVideo = false;
    uint32_t streams = 0;
    uint32_t length = 0;         // the video stream's strh.dwLength
    uint32_t totalFrames = 0;    // dmlh
    bool haveSuperIndex = false;
    Chunk superIndex = {};
    std::vector<uint8_t> strf;   // the video stream's, as stored
};

// One strl list: a stream's header, format and OpenDML index.
bool ReadStreamList(Reader* r, const Chunk& list, StreamFindings* found, AviLayout* layout, std::string* problem) {
    // Counts every stream list from 0, also the skipped ones, because the number forms the first
    // two characters of the stream's chunk ids: frames of the second list are 01db or 01dc.
    uint32_t number = found->streams++;
    uint32_t type = 0;
    bool video = false, audio = false;
    std::vector<uint8_t> data;
    Chunk c;
    for (uint64_t at = list.dataAt() + 4; NextChunk(r, at, list.end(), "stream list 'strl'", &c, problem);
         at = c.next()) {
        // The header must come before strf and indx, which are looked at only once video or audio
        // is set. The first video stream is taken; a further one sets neither flag and is counted
        // as skipped.
        if (c.id == kStrh && type == 0) {
            if (!ReadData(r, c, 56, &data, problem)) return false;
            if (data.size() < 4) continue;
            type = ReadLe32(data.data());
            if (type == kVids && !found->haveVideo) {
                // The length field at 32 is the last one read here and ends at byte 36. Audio also
                // needs the sample size at 44, hence its 48 bytes; a shorter audio header does not
                // fail the file, its stream is counted as skipped.
                if (data.size() < 36) {
                    *problem = "the video stream's header 'strh' " + At(c.at) + " is too short (" +
                               std::to_string(c.size) + " bytes)";
                    return false;
                }
                video = true;
                layout->streamIndex = number;
                layout->scale = ReadLe32(&data[20]);
                layout->rate = ReadLe32(&data[24]);
                found->length = ReadLe32(&data[32]);
            } else if (type == kAuds && !layout->audio.present && data.size() >= 48) {
                audio = true;
                layout->audio.streamIndex = number;
                layout->audio.scale = ReadLe32(&data[20]);
                layout->audio.rate = ReadLe32(&data[24]);
                layout->audio.sampleSize = ReadLe32(&data[44]);
            }
        } else if (c.id == kStrf && video && !found->haveVideo) {
            if (c.size > kMaxFormatBytes) {
                *problem = "the video format 'strf' " + At(c.at) + " of " + std::to_string(c.size) +
                           " bytes is implausibly large";
                return false;
            }
            if (!ReadData(r, c, kMaxFormatBytes, &found->strf, problem)) return false;
            found->haveVideo = true;
        } else if (c.id == kStrf && audio && !layout->audio.present) {
            if (!ReadData(r, c, kMaxAudioFormatBytes, &layout->audio.format, problem)) return false;
            layout->audio.present = true;
        } else if (c.id == kIndx && video && !found->haveSuperIndex) {
            // Only its place is noted. The entries can be checked once the frame size and the
            // frame lists are known, and both come later.
            found->haveSuperIndex = true;
            found->superIndex = c;
        }
    }
    if (!problem->empty()) return false;
    if (!video && !audio) layout->skippedStreams++;
    else if (video && !found->haveVideo) {
        *problem = "the video stream " + std::to_string(number) + " has no format 'strf' " + At(list.at);
        return false;
    }
    return true;
}

bool ReadHeaderList(Reader* r, const Chunk& hdrl, StreamFindings* found, AviLayout* layout, std::string* problem) {
    if (hdrl.size > kMaxHeaderListBytes) {
        *problem = "its header list 'hdrl' " + At(hdrl.at) + " of " + std::to_string(hdrl.size) +
                   " bytes is implausibly large";
        return false;
    }
    Chunk c;
    for (uint64_t at = hdrl.dataAt() + 4; NextChunk(r, at, hdrl.end(), "header list 'hdrl'", &c, problem);
         at = c.next()) {
        if (c.IsList(kStrl)) {
            if (!ReadStreamList(r, c, found, layout, problem)) return false;
        } else if (c.IsList(kOdml)) {
            Chunk d;
            for (uint64_t dat = c.dataAt() + 4; NextChunk(r, dat, c.end(), "list 'odml'", &d, problem); dat = d.next()) {
                uint8_t total[4];
                if (d.id == kDmlh && d.size >= 4 && r->Read(d.dataAt(), total, 4)) found->totalFrames = ReadLe32(total);
            }
            // Tested here because the outer loop's next NextChunk clears the problem, and a broken
            // odml list would then pass unseen.
            if (!problem->empty()) return false;
        }
    }
    return problem->empty();
}

// The frame list ('movi') of one RIFF part: its chunks lie in [dataAt, end).
struct FrameList {
    uint64_t tagAt;  // of the "movi" tag, from which idx1 offsets may count
    uint64_t end;
};

// The two ids a frame of the video stream may carry. Add accepts either, so an index entry and its
// chunk need not use the same one.
struct FrameIds {
    uint32_t db, dc;
    bool Matches(uint32_t id) const { return id == db || id == dc; }
};

// Collects the frames found by an index or a walk, checking each chunk.
struct FrameCollector {
    Reader* r;
    AviLayout* layout;
    FrameIds ids;
    const std::vector<FrameList>* lists;
    std::string where;   // "idx1 entry", "ix00 entry", "the chunk"
    // End of the last frame that had data. Frames must lie in rising order without overlap, so an
    // index that names the same chunk twice in a row is refused.
    uint64_t lastEnd = 0;

    // A chunk of `bytes` whose header lies at `at`, named by entry `entry`.
    bool Add(uint64_t at, uint32_t bytes, uint64_t entry, uint64_t entryAt, std::string* problem) {
        AviLayout& l = *layout;
        std::string name = where + " " + std::to_string(entry) + " " + At(entryAt) + " (frame " +
                           std::to_string(l.frames.size()) + ")";
        if (l.frames.size() >= MAX_AVI_FRAMES) {
            *problem = "more than " + std::to_string(MAX_AVI_FRAMES) + " frames: too many to index";
            return false;
        }
        if (bytes == 0) {
            // A dropped frame: the previous one is shown again.
            if (l.frames.empty()) {
                *problem = name + " is empty, and there is no frame before it to repeat";
                return false;
            }
            // The repeat shares the place of the earlier chunk and counts as a frame of its own.
            // lastEnd stays as it is, since no new bytes were taken.
            l.frames.push_back(l.frames.back());
            return true;
        }
        bool inside = false;
        // The chunk's header must start behind a list's 4-byte movi tag, and its data must end
        // inside that same list. With the tag at 2000 and the end at 5000, a header at 2004 may be
        // followed by at most 2988 bytes.
        for (const FrameList& list : *lists) inside |= at >= list.tagAt + 4 && at + 8 + uint64_t(bytes) <= list.end;
        if (!inside) {
            *problem = name + " points to byte " + std::to_string(at) + ", outside the frame lists 'movi'";
            return false;
        }
        uint8_t h[8];
        if (!r->Read(at, h, 8)) {
            *problem = "truncated: " + name + " points to byte " + std::to_string(at) + ", beyond the file";
            return false;
        }
        // An index entry is not enough by itself: the chunk in the file must carry one of the ids
        // and exactly the size the entry gives.
        uint32_t id = ReadLe32(h), size = ReadLe32(h + 4);
        if (!ids.Matches(id) || size != bytes) {
            *problem = name + " names a chunk '" + FourCcText(ids.db) + "' of " + std::to_string(bytes) +
                       " bytes at byte " + std::to_string(at) + "; there is a chunk '" + FourCcText(id) + "' of " +
                       std::to_string(size) + " bytes";
            return false;
        }
        if (at < lastEnd) {
            *problem = name + " points back to byte " + std::to_string(at) + ", inside the frame before it";
            return false;
        }
        // A chunk may be longer than a frame, or have exactly the size without row padding. At 3 x
        // 2 pixels of 24 bits a row is 9 bytes, padded to 12, so 18 bytes pass, 24 or more pass,
        // and 20 are refused.
        if (bytes < l.frameBytes && bytes != l.packedFrameBytes) {
            *problem = "frame " + std::to_string(l.frames.size()) + " has " + std::to_string(bytes) +
                       " bytes (chunk '" + FourCcText(id) + "' " + At(at) + "); a frame of its format has " +
                       std::to_string(l.frameBytes) +
                       (l.packedFrameBytes != l.frameBytes
                            ? ", or " + std::to_string(l.packedFrameBytes) + " without row padding"
                            : std::string());
            return false;
        }
        lastEnd = at + 8 + bytes;
        if (bytes > l.largestChunk) l.largestChunk = bytes;
        l.frames.push_back({at + 8, bytes});
        return true;
    }
};

// Takes the frames from the first part's index. An entry has 16 bytes, with the id at 0, the
// offset at 8 and the size at 12; a remainder shorter than an entry is ignored. The caller must
// have found at least one frame list.
bool ReadIdx1(Reader* r, const Chunk& idx1, FrameCollector* collect, std::string* problem) {
    const FrameList& movi = (*collect->lists)[0];
    bool decided = false, relative = true;
    uint64_t entries = idx1.size / 16;
    for (uint64_t i = 0; i < entries; ++i) {
        uint64_t entryAt = idx1.dataAt() + 16 * i;
        uint8_t e[16];
        if (!r->Read(entryAt, e, 16)) {
            *problem = "truncated: the file ends inside its index 'idx1' " + At(entryAt);
            return false;
        }
        uint32_t id = ReadLe32(e), offset = ReadLe32(e + 8), size = ReadLe32(e + 12);
        // Entries of other streams are passed over, yet i still counts them, so a message gives
        // the entry's true place in the index.
        if (!collect->ids.Matches(id)) continue;
        if (!decided) {
            // Offsets count from the "movi" tag, or from the start of the
            // file: the first frame's chunk tells which.
            uint8_t h[4];
            // Take the tag at 2040 and the first frame at 2044. An offset of 4 lies before the
            // tag, so it is relative: 2040 + 4 = 2044. An offset of 2044 finds the frame's id
            // right there and is absolute. The answer then holds for the whole index.
            relative = !(offset >= movi.tagAt && r->Read(offset, h, 4) && ReadLe32(h) == id);
            decided = true;
        }
        uint64_t at = relative ? movi.tagAt + offset : offset;
        if (!collect->Add(at, size, i, entryAt, problem)) return false;
    }
    return true;
}

// The indx super index names standard indexes (ix##); each names chunks
// by their offset from a base.
bool ReadOpenDmlIndex(Reader* r, const Chunk& indx, FrameCollector* collect, std::string* problem) {
    uint8_t h[24];
    if (indx.size < 24 || !r->Read(indx.dataAt(), h, 24)) {
        *problem = "the OpenDML index 'indx' " + At(indx.at) + " is too short (" + std::to_string(indx.size) +
                   " bytes)";
        return false;
    }
    uint32_t longsPerEntry = ReadLe16(h), indexType = h[3], inUse = ReadLe32(h + 4);
    if (indexType != 0 || longsPerEntry != 4) {
        *problem = "the OpenDML index 'indx' " + At(indx.at) + " is not a super index (type " +
                   std::to_string(indexType) + ", " + std::to_string(longsPerEntry) + " words per entry)";
        return false;
    }
    // Divides the room behind the 24-byte head rather than multiplying the count, which could
    // overflow in 32 bits. A chunk of 56 bytes holds (56 - 24) / 16 = 2 entries.
    if (inUse > (indx.size - 24) / 16) {
        *problem = "the OpenDML index 'indx' " + At(indx.at) + " claims " + std::to_string(inUse) +
                   " entries; its " + std::to_string(indx.size) + " bytes hold " +
                   std::to_string((indx.size - 24) / 16);
        return false;
    }
    collect->where = "ix## entry";
    // Entries in the standard indexes already read. Numbers handed to Add run on across them:
    // after an index of 300 entries, entry 0 of the next is reported as 300.
    uint64_t counted = 0;
    for (uint32_t i = 0; i < inUse; ++i) {
        uint64_t entryAt = indx.dataAt() + 24 + 16ull * i;
        uint8_t e[16];
        if (!r->Read(entryAt, e, 16)) {
            *problem = "truncated: the file ends inside 'indx' " + At(entryAt);
            return false;
        }
        uint64_t at = ReadLe32(e) | static_cast<uint64_t>(ReadLe32(e + 4)) << 32;
        Chunk ix;
        std::string name = "'indx' entry " + std::to_string(i) + " " + At(entryAt);
        // The offset is a full 64-bit number from the file, so it is compared with the file size
        // first; near its maximum the sums in NextChunk would wrap. NextChunk also gives false
        // without a problem when fewer than 8 bytes are left, hence the two messages.
        if (at >= r->file->size || !NextChunk(r, at, r->file->size, "file", &ix, problem)) {
            if (problem->empty()) *problem = name + " points to byte " + std::to_string(at) + ", beyond the file";
            else *problem = name + ": " + *problem;
            return false;
        }
        uint8_t s[24];
        bool inside = false;
        for (const FrameList& list : *collect->lists) inside |= at >= list.tagAt + 4 && ix.end() <= list.end;
        // Its size field is not read: writers disagree on whether it
        // counts the chunk's header, and the chunk bounds itself.
        if (!inside || ix.size < 24 || !r->Read(ix.dataAt(), s, 24)) {
            *problem = name + " names a standard index at byte " + std::to_string(at) + "; there is a chunk '" +
                       FourCcText(ix.id) + "' of " + std::to_string(ix.size) + " bytes" +
                       (inside ? "" : " outside the frame lists 'movi'");
            return false;
        }
        uint32_t ixLongs = ReadLe16(s), ixSubType = s[2], ixType = s[3], ixInUse = ReadLe32(s + 4);
        uint32_t chunkId = ReadLe32(s + 8);
        uint64_t base = ReadLe32(s + 12) | static_cast<uint64_t>(ReadLe32(s + 16)) << 32;
        // Accepts only lists of offset and size pairs, 8 bytes each, for this stream's chunks, and
        // with no more pairs in use than the chunk has room for.
        if (ixType != 1 || ixSubType != 0 || ixLongs != 2 || !collect->ids.Matches(chunkId) ||
            ixInUse > (ix.size - 24) / 8) {
            *problem = "the standard index '" + FourCcText(ix.id) + "' " + At(at) +
                       " is not one of 2-word entries for '" + FourCcText(collect->ids.db) + "' (type " +
                       std::to_string(ixType) + ", chunks '" + FourCcText(chunkId) + "', " +
                       std::to_string(ixInUse) + " entries in " + std::to_string(ix.size) + " bytes)";
            return false;
        }
        // With the base below the file size, adding a 32-bit offset to it cannot wrap.
        if (base >= r->file->size) {
            *problem = "the standard index '" + FourCcText(ix.id) + "' " + At(at) + " counts from byte " +
                       std::to_string(base) + ", beyond the file";
            return false;
        }
        for (uint32_t k = 0; k < ixInUse; ++k) {
            uint64_t kAt = ix.dataAt() + 24 + 8ull * k;
            uint8_t ke[8];
            if (!r->Read(kAt, ke, 8)) {
                *problem = "truncated: the file ends inside '" + FourCcText(ix.id) + "' " + At(kAt);
                return false;
            }
            // The offset is of the chunk's data; bit 31 of the size marks
            // frames that are not key frames.
            uint64_t dataAt = base + ReadLe32(ke);
            // A stored 0x80000E10 thus gives 3600 bytes.
            uint32_t bytes = ReadLe32(ke + 4) & 0x7FFFFFFFu;
            // Add wants the place of the chunk's header, 8 bytes before its data, and the
            // subtraction would wrap for a smaller offset.
            if (dataAt < 8) {
                *problem = "'" + FourCcText(ix.id) + "' entry " + std::to_string(k) + " " + At(kAt) +
                           " points before the start of the file";
                return false;
            }
            if (!collect->Add(dataAt - 8, bytes, counted + k, kAt, problem)) return false;
        }
        counted += ixInUse;
    }
    return true;
}

// No usable index: the frame lists are walked chunk by chunk ('rec '
// lists grouping a frame with its sound are entered).
bool WalkFrameLists(Reader* r, FrameCollector* collect, std::string* problem) {
    collect->where = "the chunk";
    for (const FrameList& list : *collect->lists) {
        uint64_t recordEnd = 0;
        Chunk c;
        uint64_t at = list.tagAt + 4, end = list.end;
        // The value of end tells the level: equal to list.end it is the frame list, otherwise a
        // 'rec ' list inside it. A 'rec ' that closes exactly with the frame list makes the two
        // equal, and the walk of that list then ends at once, as nothing follows.
        for (;;) {
            if (!NextChunk(r, at, end, end == list.end ? "frame list 'movi'" : "list 'rec '", &c, problem)) {
                if (!problem->empty()) return false;
                if (end == list.end) break;
                // The 'rec ' list is used up, so the walk goes on behind it. Its children have
                // overwritten c, which is why the place was kept in recordEnd.
                at = recordEnd;
                end = list.end;
                continue;
            }
            if (c.IsList(kRec) && end == list.end) {
                recordEnd = c.next();
                at = c.dataAt() + 4;
                end = c.end();
                continue;
            }
            if (collect->ids.Matches(c.id) && !collect->Add(c.at, c.size, collect->layout->frames.size(), c.at, problem))
                return false;
            at = c.next();
        }
    }
    return true;
}

// The header handed to the plug-in, made from the stored one.
bool MakeFormat(const std::vector<uint8_t>& strf, AviLayout* layout, std::string* problem) {
    if (strf.size() < 40) {
        *problem = "its video format is not a bitmap header (" + std::to_string(strf.size()) + " bytes)";
        return false;
    }
    const uint8_t* f = strf.data();
    uint32_t infoBytes = ReadLe32(f);
    int32_t width = static_cast<int32_t>(ReadLe32(f + 4));
    int32_t storedHeight = static_cast<int32_t>(ReadLe32(f + 8));
    uint32_t bits = ReadLe16(f + 14), compression = ReadLe32(f + 16), clrUsed = ReadLe32(f + 32);
    if (compression == kDib) compression = kBiRgb;
    if (compression != kBiRgb && compression != kBiBitfields) {
        *problem = "compressed video ('" + FourCcText(compression) +
                   "'); only uncompressed frames can be read (ffmpeg -i IN -c:v rawvideo -pix_fmt bgr24 OUT.avi "
                   "makes such a file)";
        return false;
    }
    if (compression == kBiBitfields && bits != 16 && bits != 32) {
        *problem = "bit fields with " + std::to_string(bits) + " bits per pixel are not supported";
        return false;
    }
    // A header length below 40 or beyond the stored bytes is taken as 40, so the colour table is
    // then looked for at byte 40.
    if (infoBytes < 40 || infoBytes > strf.size()) infoBytes = 40;
    // A negative height means rows stored from the top. The new header gets the positive height,
    // and topDown keeps the fact for AviRowsFromChunk. INT32_MIN is left alone because negating it
    // would overflow.
    layout->topDown = storedHeight < 0 && storedHeight != INT32_MIN;
    int32_t height = layout->topDown ? -storedHeight : storedHeight;
    uint8_t h[40] = {};
    WriteLe32(h, 40);
    WriteLe32(h + 4, static_cast<uint32_t>(width));
    WriteLe32(h + 8, static_cast<uint32_t>(height));
    WriteLe16(h + 12, 1);
    WriteLe16(h + 14, bits);
    WriteLe32(h + 16, compression);
    memcpy(h + 24, f + 24, 8);  // pixels per metre
    // At 8 bits or fewer the table holds the colours; beyond, a listed
    // table (biClrUsed) is a hint for displays, passed on as it is.
    uint32_t tableEntries = 0;
    // With 8 bits a count of 0 or 300 becomes 256, while 16 stays 16. Above 8 bits a count over
    // 256 becomes 0, as does any count with bit fields.
    if (bits <= 8) tableEntries = clrUsed == 0 || clrUsed > (1u << bits) ? 1u << bits : clrUsed;
    else if (compression == kBiRgb && clrUsed <= 256) tableEntries = clrUsed;
    WriteLe32(h + 32, tableEntries);
    DibLayout dib;
    // Works from the new header, so the size, depth, compression and colour count must be in place
    // by now. The image size is filled in afterwards from its answer.
    if (!DibLayoutOf(h, &dib)) {
        *problem = "frames of " + std::to_string(width) + " x " + std::to_string(height) + " pixels at " +
                   std::to_string(bits) + " bits cannot be read (a depth of 1, 4, 8, 16, 24 or 32 bits "
                   "and a size of at least 1 x 1 are needed)";
        return false;
    }
    WriteLe32(h + 20, static_cast<uint32_t>(dib.pixelBytes));
    layout->format.assign(h, h + 40);
    // Masks follow a 40-byte header, or are its own fields in a longer one;
    // a colour table follows the header, however long.
    uint64_t tableAt = compression == kBiBitfields && infoBytes > 40 ? 40 : infoBytes;
    if (tableAt + dib.tableBytes > strf.size()) {
        *problem = "its video format ends inside its " +
                   std::string(compression == kBiBitfields ? "bit masks" : "colour table") + " (" +
                   std::to_string(strf.size()) + " bytes, " + std::to_string(tableAt + dib.tableBytes) + " needed)";
        return false;
    }
    layout->format.insert(layout->format.end(), f + tableAt, f + tableAt + dib.tableBytes);
    layout->frameBytes = dib.pixelBytes;
    // The bits of a row are rounded up to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2
    // bytes, where a padded row has 4.
    layout->packedFrameBytes = (static_cast<uint64_t>(width) * bits + 7) / 8 * static_cast<uint64_t>(height);
    return true;
}

}  // namespace

bool CheckAviLayout(const ByteSource& file, AviLayout* layout, std::string* problem) {
    *layout = AviLayout();
    problem->clear();
    // The Reader contains its 64 KB window, which this keeps off the stack. The local Deleter
    // frees it on every return below.
    Reader* r = new Reader();
    r->file = &file;
    struct Deleter {
        Reader* r;
        ~Deleter() { delete r; }
    } deleter = {r};

    Chunk riff;
    if (!NextChunk(r, 0, file.size, "file", &riff, problem) || riff.id != kRiff || riff.listType != kAvi) {
        // Tells a cut AVI file from a file of another kind. A RIFF size of 1000 in a file of 600
        // bytes is reported as needing 1008, the 8 being the chunk's own header.
        bool cut = file.size >= 12 && !problem->empty() && riff.id == kRiff;
        if (!cut) *problem = "not an AVI file";
        else *problem = "truncated: the file has " + std::to_string(file.size) + " bytes, its chunks need " +
                        std::to_string(8ull + riff.size);
        return false;
    }
    StreamFindings found;
    bool haveHeader = false, haveIdx1 = false;
    Chunk idx1 = {};
    std::vector<FrameList> lists;
    uint64_t riffEnd = riff.end();
    // The first part, then the OpenDML parts beyond 1 GB.
    for (Chunk part = riff;;) {
        Chunk c;
        bool partMovi = false;
        std::string where = part.listType == kAvi ? "RIFF 'AVI '" : "RIFF 'AVIX' " + At(part.at);
        for (uint64_t at = part.dataAt() + 4; NextChunk(r, at, part.end(), where, &c, problem); at = c.next()) {
            // The header list and idx1 are taken from the first part only, while each part may add
            // one frame list. The lists stay in file order, and ReadIdx1 relies on the first being
            // at the front.
            if (c.IsList(kHdrl) && part.listType == kAvi && !haveHeader) {
                if (!ReadHeaderList(r, c, &found, layout, problem)) return false;
                haveHeader = true;
            } else if (c.IsList(kMovi) && !partMovi) {
                lists.push_back({c.dataAt(), c.end()});
                partMovi = true;
            } else if (c.id == kIdx1 && part.listType == kAvi && !haveIdx1) {
                haveIdx1 = true;
                idx1 = c;
            }
        }
        if (!problem->empty()) return false;
        Chunk next;
        uint64_t nextAt = part.next();
        // A further part needs 12 bytes for its id, size and kind; a shorter tail is ignored.
        if (nextAt + 12 > file.size) break;
        if (!NextChunk(r, nextAt, file.size, "file", &next, problem)) {
            if (problem->empty()) break;
            *problem = "truncated: the file has " + std::to_string(file.size) + " bytes, " + *problem;
            return false;
        }
        if (next.id != kRiff || next.listType != kAvix) break;  // anything after the parts is not read
        part = next;
        riffEnd = next.end();
    }
    (void)riffEnd;
    if (!haveHeader) {
        *problem = "not an AVI file (no header list 'hdrl')";
        return false;
    }
    if (!found.haveVideo) {
        *problem = "has no video stream";
        return false;
    }
    // Must come before the frames are collected, because Add measures each chunk against the
    // frameBytes and packedFrameBytes set here.
    if (!MakeFormat(found.strf, layout, problem)) return false;
    // Rate divided by scale is the number of frames per second. If either is 0 both are replaced,
    // which gives 25.
    if (layout->scale == 0 || layout->rate == 0) {
        layout->scale = 1;
        layout->rate = 25;
    }
    if (lists.empty()) {
        *problem = "truncated: it has no frame list (movi)";
        return false;
    }
    // A chunk id has room for two digits: stream 7 gives 07db and 07dc.
    if (layout->streamIndex > 99) {
        *problem = "its video stream is number " + std::to_string(layout->streamIndex) + "; at most 100 can be named";
        return false;
    }

    // Frame chunks are "NNdb" or "NNdc", NN the stream's number in decimal.
    char db[5] = {static_cast<char>('0' + layout->streamIndex / 10), static_cast<char>('0' + layout->streamIndex % 10),
                  'd', 'b', 0};
    char dc[5] = {db[0], db[1], 'd', 'c', 0};
    FrameCollector collect = {r, layout, {FourCc(db), FourCc(dc)}, &lists, "idx1 entry"};
    // The larger count is the one to satisfy: a stream length of 1500 with a dmlh total of 4000
    // announces 4000. Without a dmlh the total is 0 and the stream length decides.
    uint64_t announced = found.length > found.totalFrames ? found.length : found.totalFrames;
    if (found.haveSuperIndex) {
        layout->index = AVI_INDEX_OPENDML;
        if (!ReadOpenDmlIndex(r, found.superIndex, &collect, problem)) return false;
    } else {
        // The walk stands in for idx1 when there is none, when it names no frame of this stream,
        // or when it falls short of the announced count and there are several frame lists. With a
        // single list a short index stands, and the count test further down reports it.
        bool walk = !haveIdx1;
        if (haveIdx1) {
            if (!ReadIdx1(r, idx1, &collect, problem)) return false;
            // An index of the first part alone, in a file of several.
            walk = layout->frames.empty() || (layout->frames.size() < announced && lists.size() > 1);
        }
        if (walk) {
            // The walk starts again at the first list. With the old lastEnd, Add would refuse its
            // first frame as pointing back, and the frames already taken would otherwise stay in
            // the list as well.
            layout->frames.clear();
            layout->largestChunk = 0;
            collect.lastEnd = 0;
            layout->index = AVI_INDEX_WALKED;
            layout->note = std::string(haveIdx1 ? "its index 'idx1' does not cover its frames"
                                                : "it has no index (idx1)") +
                           "; its frames were found by walking its frame lists";
            if (!WalkFrameLists(r, &collect, problem)) return false;
        }
    }
    // Repeated empty frames count here, and more frames than announced are accepted.
    if (layout->frames.size() < announced) {
        *problem = "truncated: its index holds " + std::to_string(layout->frames.size()) +
                   " frames, its header announces " + std::to_string(announced);
        return false;
    }
    layout->frameCount = static_cast<uint32_t>(layout->frames.size());
    return true;
}

// Fills one bitmap in bottom-up row order from a chunk. The layout must come from a successful
// CheckAviLayout, the chunk must have a size that Add accepts, and pixels must have room for
// frameBytes.
void AviRowsFromChunk(const AviLayout& layout, const uint8_t* chunk, uint64_t chunkBytes, uint8_t* pixels) {
    int32_t width = static_cast<int32_t>(ReadLe32(layout.format.data() + 4));
    int32_t height = static_cast<int32_t>(ReadLe32(layout.format.data() + 8));
    int64_t stride = DibStride(width, ReadLe16(layout.format.data() + 14));
    // A chunk shorter than a padded frame can only be the kind without padding, as Add lets no
    // other through. packedFrameBytes is a whole multiple of the height, so the division is exact.
    size_t rowBytes = chunkBytes >= layout.frameBytes ? static_cast<size_t>(stride)
                                                      : static_cast<size_t>(layout.packedFrameBytes / height);
    for (int32_t y = 0; y < height; ++y) {
        // Chunk rows run in the file's order: from the top in a top-down file.
        uint8_t* row = layout.topDown ? DibRowFromTop(pixels, stride, height, y) : pixels + stride * y;
        memcpy(row, chunk + rowBytes * static_cast<size_t>(y), rowBytes);
        // Rows without padding fill only the front of the target row; the rest would otherwise
        // keep whatever the buffer held before.
        if (rowBytes < static_cast<size_t>(stride)) memset(row + rowBytes, 0, static_cast<size_t>(stride) - rowBytes);
    }
}
