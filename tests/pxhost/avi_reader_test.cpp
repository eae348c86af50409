// pxhost's AVI reader against files built byte by byte: every layout it
// must read gives back each frame's rows exactly, and damaged files are
// refused with a line that names the chunk and its offset.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avi_builder.h"
#include "avi_layout.h"
#include "byte_order.h"

namespace {

// Serves the reader from a vector in place of a file. A range that does not lie wholly inside
// fails without copying anything.
bool ReadMemory(void* context, uint64_t offset, void* buffer, size_t bytes) {
    const std::vector<uint8_t>* file = static_cast<const std::vector<uint8_t>*>(context);
    // The offset is tested first so that the subtraction cannot wrap. In 100 bytes, offset 90 with
    // 20 bytes fails because 20 > 10, while offset 100 with 0 bytes passes.
    if (offset > file->size() || bytes > file->size() - offset) return false;
    if (bytes) memcpy(buffer, file->data() + offset, bytes);
    return true;
}

bool Check(const std::vector<uint8_t>& file, AviLayout* layout, std::string* problem) {
    // The context is a plain void pointer, hence the const_cast; ReadMemory casts it back to const
    // and only reads.
    ByteSource source = {const_cast<std::vector<uint8_t>*>(&file), ReadMemory, file.size()};
    return CheckAviLayout(source, layout, problem);
}

// Frame k as pxhost hands it over: the bytes at its chunk, turned into rows.
std::vector<uint8_t> FrameRows(const std::vector<uint8_t>& file, const AviLayout& layout, size_t k) {
    const AviFrameChunk& c = layout.frames[k];
    uint64_t bytes = AviBytesToRead(layout, c);
    EXPECT_LE(c.at + bytes, file.size());
    // Filled with 0xEE so that bytes AviRowsFromChunk leaves unset show up, above all the row ends
    // of packed chunks, where zeros are expected.
    std::vector<uint8_t> rows(static_cast<size_t>(layout.frameBytes), 0xEE);
    AviRowsFromChunk(layout, file.data() + c.at, bytes, rows.data());
    return rows;
}

// For tests that damage the file and so have no use for its frames.
std::vector<uint8_t> Build(const TestAviSpec& spec) {
    std::vector<std::vector<uint8_t>> expected;
    return BuildTestAvi(spec, &expected);
}

// Cases are copied as they are added, so one spec is changed step by step and carries its earlier
// settings into the next case.
TEST(AviReader, EveryLayoutReadsBackFrameForFrame) {
    struct Case {
        const char* name;
        TestAviSpec spec;
    };
    std::vector<Case> cases;
    // Widths 1, 5 and 33 vary the filler: at 1 bit, 33 pixels need 5 bytes of an 8-byte row, while
    // at 32 bits no row has any. With four row layouts this makes 72 cases.
    for (uint32_t bits : {1u, 4u, 8u, 16u, 24u, 32u})
        for (int32_t width : {1, 5, 33}) {
            TestAviSpec s;
            s.bits = bits;
            s.width = width;
            cases.push_back({"depth", s});
            s.topDown = true;
            cases.push_back({"top-down", s});
            s.packedRows = true;
            cases.push_back({"top-down, rows without padding", s});
            s.topDown = false;
            cases.push_back({"rows without padding", s});
        }
    for (uint32_t bits : {16u, 32u}) {
        TestAviSpec s;
        s.bits = bits;
        s.compression = 3;
        cases.push_back({"bit fields", s});
    }
    TestAviSpec s;
    s.index = TEST_INDEX_IDX1_ABSOLUTE;
    cases.push_back({"idx1 counting from the file's start", s});
    s.index = TEST_INDEX_OPENDML;
    cases.push_back({"OpenDML, one part", s});
    // 7 frames at 3 per part leave a last part of one frame, so a part that is not full is read
    // too.
    s.frames = 7;
    s.framesPerPart = 3;
    cases.push_back({"OpenDML, three parts", s});
    s.audio = true;
    s.secondVideo = true;
    cases.push_back({"OpenDML, three parts, sound and a second video", s});
    // Starts afresh, or the sound, second video and part size of the OpenDML cases would carry
    // over.
    s = TestAviSpec();
    s.index = TEST_INDEX_NONE;
    cases.push_back({"no index", s});
    s.records = true;
    s.audio = true;
    cases.push_back({"no index, 'rec ' lists with sound", s});
    s.index = TEST_INDEX_IDX1;
    s.secondVideo = true;
    cases.push_back({"idx1, 'rec ' lists, sound and a second video", s});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.spec.width) + " pixels at " +
                     std::to_string(c.spec.bits) + " bits");
        std::vector<std::vector<uint8_t>> expected;
        std::vector<uint8_t> file = BuildTestAvi(c.spec, &expected);
        AviLayout layout;
        std::string problem;
        // ASSERT, because nothing below means anything without a layout; it also ends the test at
        // the first case that cannot be read.
        ASSERT_TRUE(Check(file, &layout, &problem)) << problem;
        ASSERT_EQ(layout.frameCount, expected.size());
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(FrameRows(file, layout, k), expected[k]) << "frame " << k;
        // The header is pxhost's own: positive height, its own biSizeImage.
        const uint8_t* h = layout.format.data();
        EXPECT_EQ(ReadLe32(h), 40u);
        // The height is positive for top-down files as well, since the rows have been turned over
        // by then; layout.topDown still tells how the file stored them.
        EXPECT_EQ(static_cast<int32_t>(ReadLe32(h + 8)), c.spec.height);
        EXPECT_EQ(ReadLe32(h + 20), layout.frameBytes);
        EXPECT_EQ(layout.frameBytes, expected[0].size());
        EXPECT_EQ(layout.rate, 30000u);
        EXPECT_EQ(layout.scale, 1001u);
        EXPECT_EQ(layout.topDown, c.spec.topDown);
        EXPECT_EQ(layout.audio.present, c.spec.audio);
        if (c.spec.audio) {
            EXPECT_EQ(layout.audio.streamIndex, 0u);
            EXPECT_EQ(layout.streamIndex, 1u);
            // Makes sure the sample rate, at bytes 4 to 7 of the wave format, is there before it
            // is read.
            ASSERT_GE(layout.audio.format.size(), 16u);
            EXPECT_EQ(ReadLe32(&layout.audio.format[4]), 44100u);
        }
        // The sound stream is reported in layout.audio and does not count as skipped; only the
        // second video does.
        EXPECT_EQ(layout.skippedStreams, c.spec.secondVideo ? 1u : 0u);
        // Both ways of counting idx1 offsets are reported as the same kind. Walking the chunks is
        // the one case that must leave a note.
        AviIndexKind kind = c.spec.index == TEST_INDEX_OPENDML ? AVI_INDEX_OPENDML
                            : c.spec.index == TEST_INDEX_NONE  ? AVI_INDEX_WALKED
                                                               : AVI_INDEX_IDX1;
        EXPECT_EQ(layout.index, kind);
        EXPECT_EQ(layout.note.empty(), kind != AVI_INDEX_WALKED) << layout.note;
    }
}

// The offsets of the test file's chunks, found by their ids.
size_t Find(const std::vector<uint8_t>& file, const char* text, size_t from = 0) {
    // The string is made from the whole range, so zero bytes in the file do not end the search. It
    // takes the first match, hence the from argument for ids that occur in more than one part.
    size_t at = std::string(file.begin(), file.end()).find(text, from);
    EXPECT_NE(at, std::string::npos) << text;
    return at;
}

void Set32(std::vector<uint8_t>* file, size_t at, uint32_t value) { WriteLe32(file->data() + at, value); }

// A case copies a good file, damages it in one place and gives words the message must contain.
// Offsets are written as the chunk's id, plus 8 for id and size, plus the field's place in the
// payload.
TEST(AviReader, DamagedFilesAreRefusedNamingTheChunkAndItsOffset) {
    TestAviSpec base;
    base.frames = 4;
    TestAviSpec dml = base;
    dml.index = TEST_INDEX_OPENDML;
    dml.framesPerPart = 2;
    std::vector<uint8_t> good = Build(base), goodDml = Build(dml);

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string words;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> f = good;  // Wine's AVIFile looped for ever on this one
        // The header chunk 'avih' is renamed to JUNK, so the false size stands inside hdrl, ahead
        // of the streams.
        size_t junk = Find(f, "avih");
        memcpy(&f[junk], "JUNK", 4);
        Set32(&f, junk + 4, 0xFFFFFFF0u);
        cases.push_back({"a JUNK chunk of 0xFFFFFFF0 bytes inside hdrl", f,
                         "the chunk 'JUNK' at byte " + std::to_string(junk) + " claims 4294967280 bytes"});
    }
    {
        std::vector<uint8_t> f = good;
        size_t strf = Find(f, "strf");
        Set32(&f, strf + 4, 0xFFFFFFFFu);
        cases.push_back({"strf of 0xFFFFFFFF bytes", f, "the chunk 'strf' at byte " + std::to_string(strf)});
    }
    {
        std::vector<uint8_t> f = good;
        size_t idx1 = Find(f, "idx1");
        size_t second = idx1 + 8 + 16 + 8;  // the offset of the second entry
        // Four bytes early, the entry points at the last bytes of frame 0's rows, where no chunk
        // starts.
        Set32(&f, second, ReadLe32(&f[second]) - 4);
        cases.push_back({"an idx1 entry pointing elsewhere", f, "idx1 entry 1 at byte " + std::to_string(idx1 + 24)});
    }
    {
        std::vector<uint8_t> f = good;
        size_t idx1 = Find(f, "idx1");
        Set32(&f, idx1 + 8 + 48 + 8, ReadLe32(&f[idx1 + 8 + 8]));  // entry 3 at frame 0's chunk
        cases.push_back({"an idx1 entry pointing back", f, "points back"});
    }
    {
        std::vector<uint8_t> f = good;
        size_t idx1 = Find(f, "idx1");
        // The size field of entry 1. The chunk itself holds 3 rows of 16 bytes, the 48 of the
        // message.
        Set32(&f, idx1 + 8 + 16 + 12, 7);
        cases.push_back({"an idx1 size unlike its chunk's", f, "there is a chunk '00db' of 48 bytes"});
    }
    {
        std::vector<uint8_t> f = goodDml;
        // Searching from 'AVIX' passes over the first part's ix00 and finds the second's.
        size_t ix = Find(f, "ix00", Find(f, "AVIX"));
        // The first entry follows the 24-byte index header. Byte 12 of the file is where the list
        // 'hdrl' starts.
        Set32(&f, ix + 8 + 24, 12);  // a frame offset into the header list
        cases.push_back({"an ix00 entry outside movi", f, "outside the frame lists 'movi'"});
    }
    {
        std::vector<uint8_t> f = goodDml;
        size_t indx = Find(f, "indx");
        Set32(&f, indx + 8 + 4, 1000);
        cases.push_back({"indx claiming more entries than it holds", f,
                         "'indx' at byte " + std::to_string(indx) + " claims 1000 entries"});
    }
    {
        std::vector<uint8_t> f = goodDml;
        size_t indx = Find(f, "indx");
        // The low half of entry 1's offset; the high half stays 0, so the offset is just under 4
        // GB.
        Set32(&f, indx + 8 + 24 + 16, 0xFFFFFF00u);
        cases.push_back({"indx entry beyond the file", f, "'indx' entry 1"});
    }
    {
        std::vector<uint8_t> f = goodDml;
        size_t avix = Find(f, "AVIX");
        // The size of a RIFF part stands right before its form type.
        Set32(&f, avix - 4, 0x7FFFFFFF);
        cases.push_back({"an AVIX part beyond the file", f, "truncated"});
    }
    {
        std::vector<uint8_t> f = good;
        size_t strh = Find(f, "strh");
        Set32(&f, strh + 8 + 32, 5);
        cases.push_back({"more frames announced than indexed", f, "its index holds 4 frames, its header announces 5"});
    }
    {
        std::vector<uint8_t> f = good;
        Set32(&f, Find(f, "strf") + 8 + 16, FourCc("MJPG"));
        cases.push_back({"compressed", f, "compressed video ('MJPG')"});
    }
    {
        std::vector<uint8_t> f = good;
        // The bit count has only 2 bytes; the other 2 written here fall on the compression field,
        // which is 0 already.
        Set32(&f, Find(f, "strf") + 8 + 14, 12);
        cases.push_back({"12 bits", f, "at 12 bits cannot be read"});
    }
    // The cut falls inside idx1, whose 4 entries take 64 bytes, so the sizes in the headers now
    // reach beyond the end.
    cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.end() - 30), "truncated"});
    // Only 'RIFF' and its size are left, without the form type that would make it an AVI file.
    cases.push_back({"8 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 8), "not an AVI file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviLayout layout;
        std::string problem;
        EXPECT_FALSE(Check(c.file, &layout, &problem));
        EXPECT_NE(problem.find(c.words), std::string::npos) << "got: " << problem;
    }
}

// Fields that Windows' AVIFile trusted and stopped on: pxhost needs them
// not, so the file reads as its chunks say.
TEST(AviReader, FieldsItDoesNotNeedAreNotTrusted) {
    std::vector<std::vector<uint8_t>> expected;
    TestAviSpec s;
    std::vector<uint8_t> good = BuildTestAvi(s, &expected);
    std::vector<uint8_t> start = good, streams = good, sizeImage = good;
    Set32(&start, Find(start, "strh") + 8 + 28, 0xFFFF);  // dwStart
    Set32(&streams, Find(streams, "avih") + 8 + 24, 2);   // dwStreams
    Set32(&sizeImage, Find(sizeImage, "strf") + 8 + 20, 7);
    // Pointers, since an initializer list of vectors would copy the files.
    for (const std::vector<uint8_t>* f : {&start, &streams, &sizeImage}) {
        AviLayout layout;
        std::string problem;
        ASSERT_TRUE(Check(*f, &layout, &problem)) << problem;
        ASSERT_EQ(layout.frameCount, 3u);
        // The false 7 in strf must not come through: the header handed on has the size worked out
        // from the format.
        EXPECT_EQ(ReadLe32(layout.format.data() + 20), layout.frameBytes);
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(FrameRows(*f, layout, k), expected[k]);
    }
}

}  // namespace
