/*
 * Builds an AVI file front to back in one growing byte vector, and beside it the rows a reader
 * must give back for each frame. Open writes a chunk's id with an empty size and returns where
 * that size stands; Close counts the bytes added since and fills it in, so inner chunks must be
 * closed before the ones around them. Places in the file are kept as offsets, not pointers,
 * because the vector moves as it grows. The super index is written empty with the headers and
 * filled in once the parts have their places.
 */
#include "avi_builder.h"

#include <string.h>

#include <string>

namespace {

void Put32(std::vector<uint8_t>* f, uint32_t v) {
    for (int i = 0; i < 4; ++i) f->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>* f, uint32_t v) {
    f->push_back(static_cast<uint8_t>(v));
    f->push_back(static_cast<uint8_t>(v >> 8));
}
void PutText(std::vector<uint8_t>* f, const char* four) {
    for (int i = 0; i < 4; ++i) f->push_back(static_cast<uint8_t>(four[i]));
}
// Overwrites four bytes that must already be in the vector; it does not grow it.
void Set32(std::vector<uint8_t>* f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*f)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Opens a chunk; Close fills its size in and pads it.
size_t Open(std::vector<uint8_t>* f, const char* id, const char* listType = nullptr) {
    PutText(f, id);
    size_t sizeAt = f->size();
    Put32(f, 0);
    if (listType) PutText(f, listType);
    return sizeAt;
}
// The size leaves out the id and the size field but takes in a list's type. A payload of 3 bytes
// gets size 3 and one filler byte, which its own size does not count but the enclosing list's size
// does.
void Close(std::vector<uint8_t>* f, size_t sizeAt) {
    uint32_t size = static_cast<uint32_t>(f->size() - sizeAt - 4);
    Set32(f, sizeAt, size);
    if (size & 1) f->push_back(0);
}

void StreamList(std::vector<uint8_t>* f, const char* type, uint32_t length, const std::vector<uint8_t>& format,
                std::vector<size_t>* indxAt) {
    size_t strl = Open(f, "LIST", "strl");
    size_t strh = Open(f, "strh");
    PutText(f, type);
    for (int i = 0; i < 4; ++i) Put32(f, 0);
    Put32(f, 1001);    // scale
    Put32(f, 30000);   // rate
    Put32(f, 0);
    Put32(f, length);
    Put32(f, 0);
    Put32(f, 0);
    // For sound this is the block size of the wave format, 2 channels of 16 bits; 0 means that
    // chunks hold whole frames.
    Put32(f, type[0] == 'a' ? 4 : 0);  // sample size
    for (int i = 0; i < 2; ++i) Put32(f, 0);
    Close(f, strh);
    size_t strf = Open(f, "strf");
    f->insert(f->end(), format.begin(), format.end());
    Close(f, strf);
    if (indxAt) {
        // A super index with room for 8 parts, filled in at the end.
        size_t indx = Open(f, "indx");
        // The start of the payload, after id and size. BuildTestAvi finds the fields from here:
        // the entry count at +4, the chunk id at +8, the entries from +24.
        indxAt->push_back(f->size());
        Put16(f, 4);
        f->push_back(0);
        f->push_back(0);
        Put32(f, 0);
        // Only holds the place: BuildTestAvi writes the real id over it, as the stream's number
        // depends on whether sound comes first.
        PutText(f, "01db");
        for (int i = 0; i < 3; ++i) Put32(f, 0);
        for (int i = 0; i < 8 * 4; ++i) Put32(f, 0);
        Close(f, indx);
    }
    Close(f, strl);
}

}  // namespace

std::vector<uint8_t> BuildTestAvi(const TestAviSpec& s, std::vector<std::vector<uint8_t>>* expected) {
    uint32_t seed = s.seed * 2654435761u + 1;
    // All frame and sound bytes come from this one sequence, so the order of the calls decides the
    // file's contents, and the same spec gives the same file.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    uint32_t videoStream = s.audio ? 1 : 0;
    char db[5] = {'0', static_cast<char>('0' + videoStream), 'd', 'b', 0};
    // Rows are rounded up to 4 bytes. The default 5 pixels at 24 bits are 120 bits: 15 bytes
    // packed, 16 with padding, so a chunk of 3 rows takes 45 or 48 bytes.
    size_t stride = (static_cast<size_t>(s.width) * s.bits + 31) / 32 * 4;
    size_t packedRow = (static_cast<size_t>(s.width) * s.bits + 7) / 8;
    size_t storedRow = s.packedRows ? packedRow : stride;
    size_t chunkBytes = storedRow * static_cast<size_t>(s.height);

    std::vector<uint8_t> format;
    Put32(&format, 40);
    Put32(&format, static_cast<uint32_t>(s.width));
    Put32(&format, static_cast<uint32_t>(s.topDown ? -s.height : s.height));
    Put16(&format, 1);
    Put16(&format, s.bits);
    Put32(&format, s.compression);
    // Counted from packed rows even when the chunks are padded: the default file says 45 here
    // while its chunks hold 48.
    Put32(&format, static_cast<uint32_t>(packedRow * static_cast<size_t>(s.height)));  // as ffmpeg stores it
    for (int i = 0; i < 4; ++i) Put32(&format, 0);
    // A grey ramp of 2^bits entries, from 0x000000 and 0x010101 at 1 bit up to 0xFFFFFF at 8 bits.
    if (s.bits <= 8)
        for (uint32_t i = 0; i < (1u << s.bits); ++i) Put32(&format, i * 0x010101u);
    if (s.compression == 3) {
        Put32(&format, s.bits == 16 ? 0xF800 : 0xFF0000);
        Put32(&format, s.bits == 16 ? 0x07E0 : 0xFF00);
        Put32(&format, s.bits == 16 ? 0x001F : 0xFF);
    }
    std::vector<uint8_t> wave;
    Put16(&wave, 1);
    Put16(&wave, 2);
    Put32(&wave, 44100);
    Put32(&wave, 44100 * 4);
    Put16(&wave, 4);
    Put16(&wave, 16);
    Put16(&wave, 0);

    bool openDml = s.index == TEST_INDEX_OPENDML;
    std::vector<uint8_t> f;
    size_t riff = Open(&f, "RIFF", "AVI ");
    size_t hdrl = Open(&f, "LIST", "hdrl");
    size_t avih = Open(&f, "avih");
    for (int i = 0; i < 14; ++i) Put32(&f, 0);
    Close(&f, avih);
    // Gets one element with OpenDML and stays empty otherwise, so indxAt[0] may be used only under
    // openDml.
    std::vector<size_t> indxAt;
    if (s.audio) StreamList(&f, "auds", static_cast<uint32_t>(s.frames), wave, nullptr);
    StreamList(&f, "vids", static_cast<uint32_t>(s.frames), format, openDml ? &indxAt : nullptr);
    if (openDml) {
        memcpy(&f[indxAt[0] + 8], db, 4);
        size_t odml = Open(&f, "LIST", "odml");
        size_t dmlh = Open(&f, "dmlh");
        Put32(&f, static_cast<uint32_t>(s.frames));
        Close(&f, dmlh);
        Close(&f, odml);
    }
    if (s.secondVideo) StreamList(&f, "vids", static_cast<uint32_t>(s.frames), format, nullptr);
    Close(&f, hdrl);
    size_t junk = Open(&f, "JUNK");
    Put32(&f, 0);
    Close(&f, junk);

    struct Entry {
        const char* id;
        uint32_t at;  // of the chunk's id, from the file's start
        uint32_t bytes;
    };
    std::vector<Entry> entries;
    std::vector<std::pair<uint64_t, uint64_t>> parts;  // ix chunk offset and size, per part
    expected->clear();
    // 7 frames at 3 per part give parts of 3, 3 and 1.
    int perPart = openDml && s.framesPerPart > 0 ? s.framesPerPart : s.frames;
    size_t moviTag = 0;
    // The test on part makes one part with an empty movi list even for 0 frames.
    for (int first = 0, part = 0; first < s.frames || part == 0; first += perPart, ++part) {
        size_t partRiff = part == 0 ? 0 : Open(&f, "RIFF", "AVIX");
        size_t movi = Open(&f, "LIST", "movi");
        // The place of the word 'movi', from which idx1 offsets count: a first chunk right behind
        // it gets offset 4, or 16 inside a 'rec ' list.
        if (part == 0) moviTag = movi + 4;
        std::vector<uint32_t> partFrames;
        for (int k = first; k < first + perPart && k < s.frames; ++k) {
            size_t rec = s.records ? Open(&f, "LIST", "rec ") : 0;
            if (s.audio) {
                entries.push_back({"00wb", static_cast<uint32_t>(f.size()), 6});
                size_t wb = Open(&f, "00wb");
                for (int i = 0; i < 6; ++i) f.push_back(next());
                Close(&f, wb);
            }
            std::vector<uint8_t> stored(chunkBytes);
            for (uint8_t& b : stored) b = next();
            entries.push_back({db, static_cast<uint32_t>(f.size()), static_cast<uint32_t>(chunkBytes)});
            // OpenDML entries point at the rows, 8 bytes past the chunk's id, whereas idx1 entries
            // point at the id itself.
            partFrames.push_back(static_cast<uint32_t>(f.size() + 8));
            size_t chunk = Open(&f, db);
            f.insert(f.end(), stored.begin(), stored.end());
            Close(&f, chunk);
            if (s.secondVideo) {
                size_t other = Open(&f, s.audio ? "02db" : "01db");
                // An odd size, so that Close has to pad it. The chunk goes into neither index nor
                // expected.
                for (int i = 0; i < 3; ++i) f.push_back(next());
                Close(&f, other);
            }
            if (s.records) Close(&f, rec);
            // Packed chunks carry no filler, so the zeros set here are what the reader must put at
            // the row ends; padded chunks bring their own filler bytes along.
            std::vector<uint8_t> rows(stride * static_cast<size_t>(s.height), 0);
            for (int32_t y = 0; y < s.height; ++y) {
                // With 3 rows stored from the top, stored row 0 goes to row 2, row 1 stays and row
                // 2 goes to row 0.
                int32_t to = s.topDown ? s.height - 1 - y : y;
                memcpy(&rows[stride * static_cast<size_t>(to)], &stored[storedRow * static_cast<size_t>(y)], storedRow);
            }
            expected->push_back(rows);
        }
        if (openDml) {
            size_t ixAt = f.size();
            size_t ix = Open(&f, db[1] == '0' ? "ix00" : "ix01");
            Put16(&f, 2);
            f.push_back(0);
            f.push_back(1);
            Put32(&f, static_cast<uint32_t>(partFrames.size()));
            PutText(&f, db);
            Put32(&f, 0);  // base offset: 0, entries count from the file's start
            Put32(&f, 0);
            Put32(&f, 0);
            for (uint32_t at : partFrames) {
                Put32(&f, at);
                Put32(&f, static_cast<uint32_t>(chunkBytes));
            }
            Close(&f, ix);
            // Taken after Close, so the size includes the 8 bytes of id and size, as the super
            // index wants it.
            parts.push_back({ixAt, f.size() - ixAt});
        }
        Close(&f, movi);
        // Written while entries holds just the first part's chunks; later parts go on adding to
        // entries, but idx1 stays an index of part 0.
        if (part == 0 && (s.index == TEST_INDEX_IDX1 || s.index == TEST_INDEX_IDX1_ABSOLUTE || openDml)) {
            size_t idx1 = Open(&f, "idx1");
            for (const Entry& e : entries) {
                PutText(&f, e.id);
                Put32(&f, 0x10);
                Put32(&f, s.index == TEST_INDEX_IDX1_ABSOLUTE ? e.at : static_cast<uint32_t>(e.at - moviTag));
                Put32(&f, e.bytes);
            }
            Close(&f, idx1);
        }
        Close(&f, part == 0 ? riff : partRiff);
        if (s.frames == 0) break;
    }
    if (openDml) {
        size_t at = indxAt[0];
        Set32(&f, at + 4, static_cast<uint32_t>(parts.size()));
        for (size_t i = 0; i < parts.size() && i < 8; ++i) {
            // The index header takes 24 bytes and an entry 16, so entry 1 starts at +40.
            size_t e = at + 24 + 16 * i;
            Set32(&f, e, static_cast<uint32_t>(parts[i].first));
            Set32(&f, e + 4, 0);
            Set32(&f, e + 8, static_cast<uint32_t>(parts[i].second));
            Set32(&f, e + 12, static_cast<uint32_t>(perPart));
        }
    }
    return f;
}
