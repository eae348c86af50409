// The layout of the AVI files pxhost writes, natively: files made by
// avi_writer are walked by a RIFF reader of this test's own (every index
// entry must point at its frame), and decoded by ffmpeg, which must give
// back exactly the frames written, in AVI 1.0 and across OpenDML parts.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "avi_writer.h"
#include "test_frames.h"

namespace {

// Past the end this gives 0xFFFFFFFF instead of reading there, so a size taken from a cut file
// fails the walk's bounds checks. The top byte is cast before its shift because as an int it could
// run into the sign bit.
uint32_t Le32(const std::vector<uint8_t>& f, uint64_t at) {
    return at + 4 <= f.size() ? static_cast<uint32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 |
                                                      static_cast<uint32_t>(f[at + 3]) << 24)
                              : 0xFFFFFFFFu;
}
uint64_t Le64(const std::vector<uint8_t>& f, uint64_t at) { return Le32(f, at) | uint64_t{Le32(f, at + 4)} << 32; }
// False past the end too, so the walk can ask for an id at an offset it has just read from the
// file.
bool IdAt(const std::vector<uint8_t>& f, uint64_t at, const char* id) {
    return at + 4 <= f.size() && memcmp(f.data() + at, id, 4) == 0;
}

// The frames have headers of one length, so the rows of a frame start at format.size() in its DIB.
// A plan may have more frames than the movie, which then repeats.
struct Movie {
    std::vector<uint8_t> format;           // header and table, biSizeImage set
    std::vector<std::vector<uint8_t>> frames;  // whole DIBs
    uint32_t frameBytes = 0;
};

Movie MakeMovie(int32_t width, int32_t height, uint16_t bits, uint32_t compression, int count) {
    Movie m;
    for (int k = 0; k < count; ++k) {
        DibSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitCount = bits;
        spec.compression = compression;
        // A seed per frame makes the frames differ, so that an index entry pointing at the wrong
        // frame is noticed.
        spec.seed = static_cast<uint32_t>(k + 3);
        m.frames.push_back(MakeDib(spec));
    }
    // The format is taken from the first frame, so count must be at least 1.
    const uint8_t* dib = m.frames[0].data();
    size_t headerBytes = static_cast<size_t>(TestPixelOffset(dib));
    m.format.assign(dib, dib + headerBytes);
    m.frameBytes = static_cast<uint32_t>(TestDibBytes(dib) - TestPixelOffset(dib));
    // Writes biSizeImage, at byte 20 of the header, in the copy alone; the frames keep the header
    // MakeDib gave them.
    for (int i = 0; i < 4; ++i) m.format[20 + i] = static_cast<uint8_t>(m.frameBytes >> (8 * i));
    return m;
}

AviStreamFormat StreamOf(const Movie& m) {
    AviStreamFormat s;
    s.format = m.format;
    s.frameBytes = m.frameBytes;
    return s;
}

// The file as a writer writes it front to back: the bytes before each
// frame's rows, the rows, and at the end the rest.
std::vector<uint8_t> WriteFile(const AviPlan& plan, const Movie& m) {
    // 0xEE rather than zeros, so that a byte nobody writes is not taken for a field that is 0.
    std::vector<uint8_t> file(static_cast<size_t>(AviFileBytes(plan)), 0xEE);
    uint64_t done = 0;
    for (uint32_t k = 0; k < plan.frames; ++k) {
        // The chunk's offset is that of its id, and 8 bytes on come the rows. The render call
        // below therefore covers what follows the last frame, such as filler, indexes and part
        // headers, up to and including this chunk's own header.
        uint64_t rows = AviFrameChunkOffset(plan, k) + 8;
        RenderAviBytes(plan, done, file.data() + done, static_cast<size_t>(rows - done));
        memcpy(file.data() + rows, m.frames[k % m.frames.size()].data() + m.format.size(), m.frameBytes);
        done = rows + m.frameBytes;
    }
    // With 0 frames the loop does nothing and this call makes the whole file.
    RenderAviBytes(plan, done, file.data() + done, static_cast<size_t>(file.size() - done));
    return file;
}

// With a movie of 3 frames, frame 4 of the file has the rows of frame 1.
const uint8_t* RowsOf(const Movie& m, uint32_t k) { return m.frames[k % m.frames.size()].data() + m.format.size(); }

// Walks the RIFF parts as a reader would and checks every index entry
// against the frame it must point at. Returns the frames found through
// the indexes: idx1 for the first part, ix00 for all of them.
struct Walk {
    // The frame counts are kept apart by where they were found, so that a test can compare the
    // indexes with what the headers announce. A count whose chunk is absent stays 0.
    uint32_t parts = 0, idx1Frames = 0, ixFrames = 0, avihFrames = 0, strhFrames = 0, dmlhFrames = 0;
    bool superIndex = false;
    uint64_t largestPart = 0;
    std::string problem;
};

Walk WalkFile(const std::vector<uint8_t>& f, const Movie& m) {
    Walk w;
    // Keeps the first problem, as later ones tend to follow from it. It returns nothing; the
    // callers' comma then returns w with the problem set.
    auto fail = [&](const std::string& why, uint64_t at) {
        if (w.problem.empty()) w.problem = why + " at " + std::to_string(at);
    };
    uint64_t at = 0;
    uint32_t frame = 0;
    while (at < f.size() && w.problem.empty()) {
        if (!IdAt(f, at, "RIFF")) return fail("no RIFF", at), w;
        // The size leaves out the 8 bytes of id and size, so they are added to reach the part's
        // end, here and in largestPart.
        uint64_t end = at + 8 + Le32(f, at + 4);
        if (end > f.size()) return fail("a part beyond the file", at), w;
        if (end - at > w.largestPart) w.largestPart = end - at;
        bool first = w.parts == 0;
        if (!IdAt(f, at + 8, first ? "AVI " : "AVIX")) return fail("wrong form", at), w;
        uint64_t movi = 0, moviEnd = 0;
        // Starts past 'RIFF', the size and the form type. Since next is at least c + 8, the loop
        // moves on even over empty chunks.
        for (uint64_t c = at + 12; c + 8 <= end;) {
            uint64_t size = Le32(f, c + 4), next = c + 8 + size + (size & 1);
            if (next > end) return fail("a chunk beyond its part", c), w;
            if (IdAt(f, c, "LIST") && IdAt(f, c + 8, "hdrl")) {
                // From here to odml the chunks are expected in one fixed order without gaps, so
                // each place follows from the one before, and a chunk put in between would fail
                // the walk.
                uint64_t avih = c + 12;
                if (!IdAt(f, avih, "avih")) return fail("no avih", avih), w;
                w.avihFrames = Le32(f, avih + 8 + 16);
                uint64_t strl = avih + 8 + Le32(f, avih + 4);
                uint64_t strh = strl + 12;
                if (!IdAt(f, strh, "strh")) return fail("no strh", strh), w;
                w.strhFrames = Le32(f, strh + 8 + 32);
                // Relies on a stream header of 56 bytes.
                uint64_t strf = strh + 8 + 56;
                if (!IdAt(f, strf, "strf") || Le32(f, strf + 4) != m.format.size() ||
                    memcmp(f.data() + strf + 8, m.format.data(), m.format.size()) != 0)
                    return fail("strf not the format", strf), w;
                // Takes for granted that the format needs no filler byte: its header is 40 bytes,
                // and masks and palette entries take 4 bytes each.
                uint64_t indx = strf + 8 + m.format.size();
                if (IdAt(f, indx, "indx")) {
                    w.superIndex = true;
                    uint32_t used = Le32(f, indx + 12);
                    for (uint32_t e = 0; e < used; ++e) {
                        // Super index entries start after 8 bytes of id and size and 24 of index
                        // header. An entry has the offset in 8 bytes, then the size in 4, and that
                        // size includes the 8 bytes the ix00 chunk's own size leaves out.
                        uint64_t ix = Le64(f, indx + 32 + 16 * e);
                        if (!IdAt(f, ix, "ix00") || Le32(f, indx + 32 + 16 * e + 8) != 8 + Le32(f, ix + 4))
                            fail("a super index entry not at its ix00", indx);
                    }
                }
                // The odml list, if there is one, follows strl. Its dmlh chunk starts 12 bytes in,
                // and the frame count comes 8 bytes after that.
                uint64_t odml = strl + 8 + Le32(f, strl + 4);
                if (IdAt(f, odml + 8, "odml")) w.dmlhFrames = Le32(f, odml + 20);
            } else if (IdAt(f, c, "LIST") && IdAt(f, c + 8, "movi")) {
                // Points at the word 'movi' and not at the list's start, because the offsets in
                // idx1 count from there.
                movi = c + 8;
                moviEnd = next;
                for (uint64_t k = c + 12; k + 8 <= next;) {
                    uint64_t ksize = Le32(f, k + 4);
                    if (IdAt(f, k, "ix00")) {
                        // The base offset stands 12 bytes into the index payload, and the entries
                        // add to it. Their sum must be the place of the rows, not of the chunk's
                        // id.
                        uint64_t base = Le64(f, k + 20);
                        uint32_t n = Le32(f, k + 8 + 4);
                        // ixFrames runs on from part to part, so it is also the number of the
                        // frame the entry must point at.
                        for (uint32_t e = 0; e < n; ++e, ++w.ixFrames) {
                            uint64_t data = base + Le32(f, k + 32 + 8 * e);
                            if (Le32(f, k + 32 + 8 * e + 4) != m.frameBytes || data + m.frameBytes > f.size() ||
                                memcmp(f.data() + data, RowsOf(m, w.ixFrames), m.frameBytes) != 0)
                                fail("ix00 entry " + std::to_string(e) + " not at its frame", k);
                        }
                    } else if (IdAt(f, k, "00db")) {
                        // Frames are counted through all parts, which checks that they stand in
                        // the file in order, whatever the indexes say.
                        if (ksize != m.frameBytes || memcmp(f.data() + k + 8, RowsOf(m, frame), m.frameBytes) != 0)
                            fail("frame " + std::to_string(frame) + " wrong in movi", k);
                        frame++;
                    } else {
                        // Anything but frames and their index counts as an error here, filler
                        // chunks included.
                        fail("an unknown chunk in movi", k);
                    }
                    k += 8 + ksize + (ksize & 1);
                }
            } else if (IdAt(f, c, "idx1")) {
                // movi is still 0 if idx1 comes before the frame list; offsets could not be
                // resolved then.
                if (!first || movi == 0) fail("idx1 where it does not belong", c);
                for (uint64_t e = c + 8; e + 16 <= next; e += 16, ++w.idx1Frames) {
                    // Unlike an ix00 entry this one leads to the chunk's id, so the id is checked
                    // there and the rows 8 bytes further on.
                    uint64_t chunk = movi + Le32(f, e + 8);
                    if (!IdAt(f, e, "00db") || Le32(f, e + 4) != 0x10 || Le32(f, e + 12) != m.frameBytes ||
                        chunk + 8 + m.frameBytes > moviEnd || !IdAt(f, chunk, "00db") ||
                        memcmp(f.data() + chunk + 8, RowsOf(m, w.idx1Frames), m.frameBytes) != 0)
                        fail("idx1 entry " + std::to_string(w.idx1Frames) + " not at its frame", e);
                }
            }
            c = next;
        }
        w.parts++;
        // The next part must start right at the end of this one; stray bytes between or after the
        // parts are reported as no RIFF.
        at = end;
    }
    return w;
}

// The process id keeps test runs going on at the same time from writing over each other's files.
std::string TempPath(const char* name) {
    return std::string(testing::TempDir()) + "/" + name + "_" + std::to_string(getpid()) + ".avi";
}

bool HaveFfmpeg() { return system("ffmpeg -version >/dev/null 2>&1") == 0; }

std::vector<uint8_t> CommandOutput(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* p = popen(command.c_str(), "r");
    // An empty result does for an error: the callers compare the output with what they expect, and
    // that comparison fails.
    if (!p) return out;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.insert(out.end(), buffer, buffer + n);
    pclose(p);
    return out;
}

// What ffmpeg gives for the frames in `pixelFormat`, rows from the top:
// bgr24 of palette entries or of the pixel's low three bytes, or the
// 16-bit pixel values.
std::vector<uint8_t> Expected(const Movie& m, uint32_t frames, const std::string& pixelFormat) {
    std::vector<uint8_t> out;
    for (uint32_t k = 0; k < frames; ++k) {
        const uint8_t* dib = m.frames[k % m.frames.size()].data();
        int bits = DibBitsOf(dib);
        for (int32_t y = 0; y < DibHeightOf(dib); ++y) {
            for (int32_t x = 0; x < DibWidthOf(dib); ++x) {
                uint32_t v = GetPixel(dib, x, y);
                // Anything but bgr24 is a 16-bit format here, whose values go out low byte first,
                // as the le in its name says.
                if (pixelFormat != "bgr24") {
                    out.push_back(static_cast<uint8_t>(v));
                    out.push_back(static_cast<uint8_t>(v >> 8));
                    continue;
                }
                if (bits <= 8) {
                    // The palette follows the 40-byte header with 4 bytes per entry in the order
                    // blue, green, red and one unused, so the first three are the bgr24 pixel.
                    const uint8_t* entry = dib + 40 + 4 * v;
                    out.insert(out.end(), entry, entry + 3);
                } else {
                    // At 32 bits this drops the top byte, which bgr24 has no room for.
                    for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
                }
            }
        }
    }
    return out;
}

struct FormatCase {
    uint16_t bits;
    uint32_t compression;
    const char* pixelFormat;  // what ffmpeg decodes it as
};

// 7 pixels wide: every depth has filler at the row ends. ffmpeg takes any
// BI_BITFIELDS stream for 5-6-5 and so cannot read 32 bits with masks;
// the Windows test reads those back with AVIFile.
const FormatCase kFormats[] = {{1, 0, "bgr24"},  {4, 0, "bgr24"},  {8, 0, "bgr24"},     {16, 0, "rgb555le"},
                               {24, 0, "bgr24"}, {32, 0, "bgr24"}, {16, 3, "rgb565le"}};

std::string CaseText(const FormatCase& c) {
    return std::to_string(c.bits) + " bits" + (c.compression == 3 ? " with masks" : "");
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    // ASSERT leaves this function alone; the caller goes on.
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// ffprobe's count of the frames it reads, and ffmpeg's frames.
void ExpectFfmpegReads(const std::string& path, const Movie& m, uint32_t frames, const char* pixelFormat,
                       const std::string& what) {
    std::vector<uint8_t> count = CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                               "stream=nb_read_frames -of csv=p=0 '" + path + "'");
    // ffprobe ends its line with a newline, hence the one added to the number.
    EXPECT_EQ(std::string(count.begin(), count.end()), std::to_string(frames) + "\n") << what;
    std::vector<uint8_t> decoded =
        CommandOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt " + pixelFormat + " -");
    std::vector<uint8_t> expected = Expected(m, frames, pixelFormat);
    EXPECT_EQ(decoded.size(), expected.size()) << what;
    // A plain comparison keeps a failure from printing both pixel buffers; the sizes are compared
    // above so that missing frames can be told from wrong ones.
    EXPECT_TRUE(decoded == expected) << what << ": ffmpeg decodes other frames";
}

// --- the layout ----------------------------------------------------------------

TEST(AviWriter, SmallFilesArePlainAvi10AndEveryIndexEntryPointsAtItsFrame) {
    // 0 frames must still give a file with one whole part, and 5 frames go through the 3-frame
    // movie more than once.
    for (uint32_t frames : {0u, 1u, 5u}) {
        Movie m = MakeMovie(7, 5, 24, 0, 3);
        AviPlan plan;
        std::string problem;
        ASSERT_TRUE(PlanAvi(StreamOf(m), frames, AVI_PART_LIMIT, &plan, &problem)) << problem;
        EXPECT_FALSE(plan.openDml);
        std::vector<uint8_t> file = WriteFile(plan, m);
        Walk w = WalkFile(file, m);
        std::string what = std::to_string(frames) + " frames";
        EXPECT_EQ(w.problem, "") << what;
        EXPECT_EQ(w.parts, 1u) << what;
        EXPECT_FALSE(w.superIndex) << what;
        EXPECT_EQ(w.idx1Frames, frames) << what;
        EXPECT_EQ(w.avihFrames, frames) << what;
        EXPECT_EQ(w.strhFrames, frames) << what;
    }
}

TEST(AviWriter, BeyondThePartLimitOpenDmlPartsHoldEveryFrame) {
    // Frames of 7x5 at 24 bits take 160 bytes: a limit of 4 KB makes parts
    // of a few dozen frames. 1 frame over the first part's room switches.
    Movie m = MakeMovie(7, 5, 24, 0, 7);
    AviPlan small;
    std::string problem;
    ASSERT_TRUE(PlanAvi(StreamOf(m), 1, 4096, &small, &problem));
    // How many frames fit into one part under this limit, taken from a plan for a single frame so
    // that the test needs no sizes of its own.
    uint32_t room = small.firstPartFrames;
    for (uint32_t frames : {room, room + 1, 300u}) {
        AviPlan plan;
        ASSERT_TRUE(PlanAvi(StreamOf(m), frames, 4096, &plan, &problem)) << problem;
        std::string what = std::to_string(frames) + " frames";
        EXPECT_EQ(plan.openDml, frames > room) << what;
        std::vector<uint8_t> file = WriteFile(plan, m);
        Walk w = WalkFile(file, m);
        EXPECT_EQ(w.problem, "") << what;
        // Without OpenDML there is no ix00, super index or dmlh to compare.
        if (!plan.openDml) continue;
        EXPECT_GT(w.parts, 1u) << what;
        EXPECT_TRUE(w.superIndex) << what;
        EXPECT_EQ(w.ixFrames, frames) << what;
        EXPECT_EQ(w.dmlhFrames, frames) << what;
        // A reader of AVI 1.0 sees the first part: its idx1, avih and strh
        // agree.
        EXPECT_EQ(w.avihFrames, w.idx1Frames) << what;
        EXPECT_EQ(w.strhFrames, w.idx1Frames) << what;
        EXPECT_EQ(w.idx1Frames, plan.firstPartFrames) << what;
        EXPECT_LE(w.largestPart, 4096u) << what;
    }
}

TEST(AviWriter, AFileEndedEarlyKeepsItsFramesWhereThePlanPutThem) {
    // Fewer frames than announced, on a file that can be rewritten: the
    // frames written stay, the header and indexes are made for them.
    Movie m = MakeMovie(7, 5, 8, 0, 4);
    AviPlan plan;
    std::string problem;
    ASSERT_TRUE(PlanAvi(StreamOf(m), 200, 4096, &plan, &problem));
    ASSERT_TRUE(plan.openDml);
    EXPECT_GE(AviCapacity(plan), 200u);
    // The counts lie on both sides of the first part's edge, in the middle of later parts and at
    // the very end of what the plan has room for.
    for (uint32_t frames : {0u, 1u, plan.firstPartFrames, plan.firstPartFrames + 1, 137u,
                            static_cast<uint32_t>(AviCapacity(plan))}) {
        AviPlan shorter = AviPlanFor(plan, frames);
        // Frames already on disk cannot move, so the shorter plan has to keep the offsets of the
        // longer one.
        for (uint32_t k = 0; k < frames; ++k)
            ASSERT_EQ(AviFrameChunkOffset(shorter, k), AviFrameChunkOffset(plan, k)) << k;
        Walk w = WalkFile(WriteFile(shorter, m), m);
        std::string what = std::to_string(frames) + " of 200 frames";
        EXPECT_EQ(w.problem, "") << what;
        // The shorter file keeps its OpenDML form even when its frames would fit the first part,
        // so ix00 lists them all at every count.
        EXPECT_EQ(w.ixFrames, frames) << what;
        EXPECT_EQ(w.dmlhFrames, plan.openDml ? frames : 0) << what;
        // idx1 covers the first part, so it stops at that part's room however many frames follow.
        EXPECT_EQ(w.idx1Frames, frames < plan.firstPartFrames ? frames : plan.firstPartFrames) << what;
    }
}

TEST(AviWriter, AnyRangeRendersAsTheWholeFileDoes) {
    // The writer asks for the bytes between frames, and for blocks of a
    // long index: every cut must give the bytes of the whole.
    Movie m = MakeMovie(3, 2, 32, 0, 2);
    AviPlan plan;
    std::string problem;
    ASSERT_TRUE(PlanAvi(StreamOf(m), 500, 2048, &plan, &problem));
    // This buffer and the one for each cut start as zeros, so bytes that rendering leaves alone
    // compare equal.
    std::vector<uint8_t> whole(static_cast<size_t>(AviFileBytes(plan)), 0);
    RenderAviBytes(plan, 0, whole.data(), whole.size());
    // A fixed seed gives the same 300 cuts on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int cut = 0; cut < 300; ++cut) {
        seed = seed * 1103515245 + 12345;
        size_t from = seed % whole.size();
        seed = seed * 1103515245 + 12345;
        size_t bytes = seed % 300;
        // Lengths run from 0 to 299, so empty ranges can occur as well; a range running past the
        // end is cut back to it.
        if (from + bytes > whole.size()) bytes = whole.size() - from;
        std::vector<uint8_t> part(bytes, 0);
        RenderAviBytes(plan, from, part.data(), bytes);
        ASSERT_TRUE(memcmp(part.data(), whole.data() + from, bytes) == 0) << from << " +" << bytes;
    }
}

TEST(AviWriter, RefusesFramesNoChunkCanHold) {
    AviStreamFormat s;
    s.format.assign(40, 0);
    // Close to the largest number 32 bits can hold. No rows are allocated: the plan must refuse
    // from the numbers alone.
    s.frameBytes = 0xFFFFFFF0u;
    AviPlan plan;
    std::string problem;
    EXPECT_FALSE(PlanAvi(s, 2, AVI_PART_LIMIT, &plan, &problem));
    EXPECT_NE(problem.find("larger than an AVI chunk"), std::string::npos) << problem;
}

// --- ffmpeg reads them ---------------------------------------------------------

TEST(AviWriter, FfmpegDecodesEveryDepthToTheFramesWritten) {
    // Skipped rather than failed, so that the layout tests above can still pass on a machine
    // without ffmpeg.
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    for (const FormatCase& c : kFormats) {
        Movie m = MakeMovie(7, 5, c.bits, c.compression, 3);
        // The same frames are planned under the usual limit and under a tiny one. The label is
        // taken from plan.openDml, so a failure names the form the file really had.
        for (uint64_t limit : {uint64_t{AVI_PART_LIMIT}, uint64_t{3000}}) {
            uint32_t frames = 40;
            AviPlan plan;
            std::string problem;
            ASSERT_TRUE(PlanAvi(StreamOf(m), frames, limit, &plan, &problem)) << problem;
            std::string what = CaseText(c) + (plan.openDml ? ", OpenDML" : ", AVI 1.0");
            std::string path = TempPath("depth");
            Save(path, WriteFile(plan, m));
            ExpectFfmpegReads(path, m, frames, c.pixelFormat, what);
            unlink(path.c_str());
        }
    }
}

}  // namespace
