// The feed into the encoder, natively under the sanitizers: the NUT stream
// it writes for frames of every depth, decoded by the ffmpeg command, must
// give the pictures that ffmpeg decodes from pxhost's own AVI of the same
// frames (avi_writer.h); the frame times ffprobe reads must be the ones
// given; and through its real channel, with pxhost.exe's end played by the
// test (channel_client.h), a whole movie, messages out of turn, an encoder
// that goes away and a pxhost.exe that leaves without ending the movie.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "avi_writer.h"
#include "byte_order.h"
#include "channel_client.h"
#include "encoder_feed.h"
#include "frame_channel.h"
#include "test_frames.h"

namespace {

// The process number keeps test programs that run at the same time apart. Within one process the
// same name gives the same path, so a later case writes over an earlier one's file.
std::string TempPath(const std::string& name) {
    return std::string(testing::TempDir()) + "/" + name + "_" + std::to_string(getpid());
}

// Appends by count and not as a C string, because decoded pictures contain zero bytes. The exit
// status is not looked at: a command that fails shows only as short or empty output, which the
// callers have to rule out.
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

bool HaveFfmpeg() { return system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0; }

// The result has no filler and no headers: three bytes a pixel, top row first, one frame straight
// after the other. Two results can therefore be compared byte for byte.
std::string DecodedRgb(const std::string& path) {
    return CommandOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
}

// A movie's frames as pxhost.exe hands them over: the format (header and
// table) and each frame's DIB rows.
struct Movie {
    std::vector<uint8_t> format;
    std::vector<std::vector<uint8_t>> rows;
};

Movie MakeMovie(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t clrUsed, int count) {
    Movie m;
    for (int k = 0; k < count; ++k) {
        DibSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitCount = bits;
        spec.compression = compression;
        spec.clrUsed = clrUsed;
        // Each frame gets a seed of its own, 11, 12 and so on.
        spec.seed = static_cast<uint32_t>(11 + k);
        std::vector<uint8_t> dib = MakeDib(spec);
        size_t at = static_cast<size_t>(TestPixelOffset(dib.data()));
        // Only the first frame's header and table are kept, since a stream has one format for all
        // its frames. The other frames give nothing but their rows.
        if (k == 0) m.format.assign(dib.begin(), dib.begin() + static_cast<long>(at));
        m.rows.emplace_back(dib.begin() + static_cast<long>(at), dib.end());
    }
    // Offset 20 of a BITMAPINFOHEADER is biSizeImage. It is set to the bytes of one frame's rows.
    WriteLe32(m.format.data() + 20, static_cast<uint32_t>(m.rows[0].size()));
    return m;
}

// Goes through the channel's own encoding and back, so the tests that write a stream directly work
// on a format as the feed would receive it.
ServedFormat FormatOf(const Movie& m, uint32_t rateNum = 25, uint32_t rateDen = 1) {
    std::string body, problem;
    EncodeServedFormat(rateNum, rateDen, m.format.data(), m.format.size(), &body);
    ServedFormat f;
    EXPECT_TRUE(DecodeServedFormat(body, &f, &problem)) << problem;
    return f;
}

// Writes a whole stream without a channel. After the first failure ok stays false, so the
// remaining frames and the end are skipped, while the stream and the file are still closed. That
// also holds when nothing was opened, so CloseNutStream gets a null stream then.
bool WriteNut(const std::string& path, const Movie& m, const FeedTiming& timing, std::string* problem,
              FeedPixels pixels = FEED_AS_MADE) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    NutStream* nut = nullptr;
    bool ok = fd >= 0 && OpenNutStream(fd, FormatOf(m), timing, &nut, problem, pixels);
    for (size_t k = 0; ok && k < m.rows.size(); ++k) ok = WriteNutFrame(nut, static_cast<int32_t>(k), m.rows[k].data(), problem);
    if (ok) ok = EndNutStream(nut, problem);
    CloseNutStream(nut);
    if (fd >= 0) close(fd);
    return ok;
}

// The format comes separately from the movie because a caller may describe the same rows by
// another header. The ASSERTs leave only this function, and the caller goes on to its comparisons.
void WriteAvi(const std::string& path, const Movie& m, const std::vector<uint8_t>& format) {
    AviStreamFormat stream;
    stream.format = format;
    stream.frameBytes = static_cast<uint32_t>(m.rows[0].size());
    AviPlan plan;
    std::string problem;
    ASSERT_TRUE(PlanAvi(stream, static_cast<uint32_t>(m.rows.size()), AVI_PART_LIMIT, &plan, &problem)) << problem;
    std::vector<uint8_t> file(static_cast<size_t>(AviFileBytes(plan)));
    uint64_t done = 0;
    for (uint32_t k = 0; k < plan.frames; ++k) {
        // The frame's rows begin after the 8 bytes of its RIFF chunk header, a four-character code
        // and a size. RenderAviBytes fills in the file from where the last frame ended up to this
        // point, and the rows are then copied in by hand.
        uint64_t rows = AviFrameChunkOffset(plan, k) + 8;
        RenderAviBytes(plan, done, file.data() + done, static_cast<size_t>(rows - done));
        memcpy(file.data() + rows, m.rows[k].data(), m.rows[k].size());
        done = rows + m.rows[k].size();
    }
    // What follows the last frame's rows is rendered here, up to the file's planned size.
    RenderAviBytes(plan, done, file.data() + done, static_cast<size_t>(file.size() - done));
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
}

// rgb24 of palette frames, by the palette, computed here.
std::string PaletteRgb(const Movie& m, int32_t width, int32_t height) {
    std::string out;
    std::vector<uint8_t> dib;
    for (const std::vector<uint8_t>& rows : m.rows) {
        // GetPixel wants header, table and rows in one block, so the DIB is put together again for
        // each frame.
        dib = m.format;
        dib.insert(dib.end(), rows.begin(), rows.end());
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // The table follows the 40-byte header with four bytes an entry: blue, green, red
                // and an unused one. Index 3 is at 40 + 12 = 52, and reading its bytes 2, 1, 0
                // gives the order of rgb24.
                const uint8_t* e = m.format.data() + 40 + 4 * GetPixel(dib.data(), x, y);
                out += static_cast<char>(e[2]);
                out += static_cast<char>(e[1]);
                out += static_cast<char>(e[0]);
            }
        }
    }
    return out;
}

// --- every depth, held to ffmpeg -------------------------------------------------

struct DepthCase {
    const char* what;
    uint16_t bits;
    uint32_t compression;
    uint32_t clrUsed;
    uint32_t masks[3];      // BI_BITFIELDS: put in place of MakeDib's
    // Expected twice: as the name PacketFormatFor gives, and as the pixel format ffprobe finds in
    // the finished stream.
    const char* pixelFormat;
    bool aviWithoutMasks;   // the AVI of the same pixels says BI_RGB (ffmpeg takes any AVI masks as 5-6-5)
};

// Compression 0 is BI_RGB and 3 is BI_BITFIELDS. A clrUsed of 0 means the full table for the
// depth, so with 4 bits the pixels start at 40 + 16 * 4 = 104, but with 5 colours at 40 + 5 * 4 =
// 60. The short tables show whether the rows are still found and the palette still read rightly.
const DepthCase kDepths[] = {
    {"1 bit", 1, 0, 0, {}, "pal8", false},
    {"4 bits", 4, 0, 0, {}, "pal8", false},
    {"4 bits, 5 colours", 4, 0, 5, {}, "pal8", false},
    {"8 bits", 8, 0, 0, {}, "pal8", false},
    {"8 bits, 200 colours", 8, 0, 200, {}, "pal8", false},
    {"16 bits", 16, 0, 0, {}, "rgb555le", false},
    {"16 bits, 5-5-5 masks", 16, 3, 0, {0x7C00, 0x3E0, 0x1F}, "rgb555le", true},
    {"16 bits, 5-6-5 masks", 16, 3, 0, {0xF800, 0x7E0, 0x1F}, "rgb565le", false},
    {"24 bits", 24, 0, 0, {}, "bgr24", false},
    {"32 bits", 32, 0, 0, {}, "bgr0", false},
    {"32 bits, masks", 32, 3, 0, {0xFF0000, 0xFF00, 0xFF}, "bgr0", true},
};

TEST(EncoderFeed, EveryDepthDecodesAsFfmpegDecodesPxhostsAviOfTheSameFrames) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    // 7 pixels wide: every depth's DIB rows have filler, the packets' none;
    // 5 rows: the packets are turned top side up.
    const int32_t width = 7, height = 5;
    for (const DepthCase& c : kDepths) {
        Movie m = MakeMovie(width, height, c.bits, c.compression, c.clrUsed, 4);
        // In a BI_BITFIELDS format the red, green and blue masks follow the 40-byte header, at
        // offsets 40, 44 and 48. They are replaced before FormatOf reads the format.
        if (c.compression == 3)
            for (int i = 0; i < 3; ++i) WriteLe32(m.format.data() + 40 + 4 * i, c.masks[i]);
        ServedFormat f = FormatOf(m);
        PacketFormat packet;
        std::string problem;
        ASSERT_TRUE(PacketFormatFor(f, &packet, &problem)) << c.what << ": " << problem;
        EXPECT_STREQ(packet.name, c.pixelFormat) << c.what;

        std::string nut = TempPath("depth.nut"), avi = TempPath("depth.avi");
        FeedTiming timing;
        ASSERT_TRUE(WriteNut(nut, m, timing, &problem)) << c.what << ": " << problem;
        std::vector<uint8_t> aviFormat = m.format;
        // Cuts the masks off and sets biCompression, at offset 16, to BI_RGB. The pixels keep
        // their meaning: without masks 16 bits are 5-5-5 and 32 bits are blue, green, red and a
        // filler byte, just what the masks of these cases say.
        if (c.aviWithoutMasks) {
            aviFormat.resize(40);
            WriteLe32(aviFormat.data() + 16, 0);
        }
        WriteAvi(avi, m, aviFormat);
        std::string fromNut = DecodedRgb(nut), fromAvi = DecodedRgb(avi);
        // Four frames of 7 x 5 pixels at 3 bytes make 420 bytes. Without this check two failed
        // decodings, both empty, would pass as equal pictures below.
        EXPECT_EQ(fromNut.size(), size_t{4 * width * height * 3}) << c.what;
        EXPECT_TRUE(fromNut == fromAvi) << c.what << ": the NUT decodes to other pictures than the AVI";
        // The palette gives a second answer that does not come from ffmpeg, so a mistake common to
        // both decodings would still show.
        if (c.bits <= 8) {
            EXPECT_TRUE(fromNut == PaletteRgb(m, width, height)) << c.what << ": not the palette's colours";
        }
        std::string pixels = CommandOutput("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 '" + nut + "'");
        EXPECT_EQ(pixels, std::string(c.pixelFormat) + "\n") << c.what;
        unlink(nut.c_str());
        unlink(avi.c_str());
    }
}

// For an encoder that encodes yuv420p anyway: 24-bit frames come as the
// ffmpeg command itself turns bgr24 into padded yuv420p (on one filter
// thread: its slices give other bytes), other depths as they are.
TEST(EncoderFeed, Yuv420pForTheEncoderIsTheFfmpegCommandsOwnConversion) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    struct Case {
        int32_t width, height;
        uint16_t bits;
        const char* pixelFormat;
        const char* size;  // as the stream says it
    } cases[] = {
        {64, 48, 24, "yuv420p", "64,48"},
        {7, 5, 24, "yuv420p", "8,6"},  // padded with black on the right and at the bottom
        {33, 2, 24, "yuv420p", "34,2"},
        {7, 5, 8, "pal8", "7,5"},
        {7, 5, 32, "bgr0", "7,5"},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                                 std::to_string(c.bits) + " bits";
        Movie m = MakeMovie(c.width, c.height, c.bits, 0, 0, 3);
        std::string nut = TempPath("yuv.nut"), problem;
        FeedTiming timing;
        ASSERT_TRUE(WriteNut(nut, m, timing, &problem, FEED_YUV420P)) << what << ": " << problem;
        // ffprobe prints the fields in its own order and not in the order asked for: width,
        // height, then pixel format, as in "8,6,yuv420p".
        EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries stream=pix_fmt,width,height -of csv=p=0 '" + nut + "'"),
                  std::string(c.size) + "," + c.pixelFormat + "\n")
            << what;
        if (c.bits == 24) {
            // The same frames as bgr24, top row first, through the command.
            std::string raw = TempPath("yuv.bgr");
            FILE* f = fopen(raw.c_str(), "wb");
            ASSERT_TRUE(f);
            // DIB rows are filled up to a multiple of 4 bytes: 7 pixels take 21 bytes and a stride
            // of 24, 33 pixels take 99 and a stride of 100.
            const int64_t stride = (static_cast<int64_t>(c.width) * 3 + 3) / 4 * 4;
            // The DIB holds its bottom row first, so the rows are written from the last to the
            // first, and only width * 3 bytes of each, because raw video has no filler.
            for (const std::vector<uint8_t>& rows : m.rows)
                for (int32_t y = c.height - 1; y >= 0; --y) fwrite(rows.data() + y * stride, 1, c.width * 3, f);
            fclose(f);
            // yuv420p has one colour sample for every 2 x 2 pixels, so the pad filter rounds both
            // sides up to even numbers: 7 x 5 becomes ceil(3.5) * 2 = 8 by ceil(2.5) * 2 = 6.
            std::string theirs = CommandOutput(
                "ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s " + std::to_string(c.width) + "x" +
                std::to_string(c.height) + " -i '" + raw + "' -filter_threads 1 -vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2' "
                "-pix_fmt yuv420p -f rawvideo -");
            // Copying takes the packets out of the stream undecoded, so the comparison is with the
            // very bytes the feed wrote.
            std::string ours = CommandOutput("ffmpeg -v error -i '" + nut + "' -c:v copy -f rawvideo -");
            // Keeps a failed command from passing, since two empty results would be equal.
            EXPECT_FALSE(theirs.empty()) << what;
            EXPECT_TRUE(ours == theirs) << what << ": other yuv420p than the ffmpeg command's";
            unlink(raw.c_str());
        } else {
            // For the other depths the yuv420p setting must change nothing, so a second stream is
            // written with the default setting and both are decoded.
            Movie same = m;
            std::string asMade = TempPath("made.nut");
            ASSERT_TRUE(WriteNut(asMade, same, timing, &problem)) << what << ": " << problem;
            EXPECT_TRUE(DecodedRgb(nut) == DecodedRgb(asMade)) << what << ": not the frames as made";
            unlink(asMade.c_str());
        }
        unlink(nut.c_str());
    }
}

// The order of the masks counts as well as their width. The second case has the widths of 5-6-5,
// but with red in the low bits, and the third is 32 bits with red and blue exchanged. The refusal
// must name the depth and all three masks as eight hexadecimal digits, in the order red, green,
// blue.
TEST(EncoderFeed, MasksNoPackedFormatHoldsAreRefusedWithALine) {
    struct Case {
        uint16_t bits;
        uint32_t masks[3];
        const char* words;
    } cases[] = {
        {16, {0xF00, 0xF0, 0xF}, "16-bit frames with the masks 00000F00/000000F0/0000000F"},
        {16, {0x1F, 0x7E0, 0xF800}, "16-bit frames with the masks 0000001F/000007E0/0000F800"},
        {32, {0xFF, 0xFF00, 0xFF0000}, "32-bit frames with the masks 000000FF/0000FF00/00FF0000"},
    };
    for (const Case& c : cases) {
        Movie m = MakeMovie(7, 5, c.bits, 3, 0, 1);
        for (int i = 0; i < 3; ++i) WriteLe32(m.format.data() + 40 + 4 * i, c.masks[i]);
        PacketFormat packet;
        std::string problem;
        EXPECT_FALSE(PacketFormatFor(FormatOf(m), &packet, &problem)) << c.words;
        EXPECT_NE(problem.find(c.words), std::string::npos) << problem;
    }
}

// --- the frames' times ---------------------------------------------------------

struct Rational {
    int64_t num, den;
};

// Each packet's time as ffprobe reads it, in seconds as a fraction.
std::vector<Rational> PacketTimes(const std::string& path) {
    // A packet's pts counts units of the stream's time base, which ffprobe prints as a fraction
    // such as 1/90000. A pts of 3003 then becomes 3003/90000 of a second.
    std::string base = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of csv=p=0 '" +
                                     path + "'");
    // When ffprobe prints nothing, sscanf leaves these as they are, and the divisor stays other
    // than 0.
    int64_t tbNum = 0, tbDen = 1;
    sscanf(base.c_str(), "%ld/%ld", &tbNum, &tbDen);
    std::string lines =
        CommandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" + path + "'");
    std::vector<Rational> times;
    // One packet a line; strtoll stops at the line's end by itself. A last line without a newline
    // gives npos, which ends the loop.
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        times.push_back({strtoll(lines.c_str() + at, nullptr, 10) * tbNum, tbDen});
        at = end == std::string::npos ? lines.size() : end + 1;
    }
    return times;
}

// Multiplies crosswise instead of dividing, so nothing is rounded: 3003/90000 equals 1001/30000
// because 3003 * 30000 and 1001 * 90000 are both 90090000. The products are taken in 128 bits
// because two 64-bit factors can overflow 64.
bool SameTime(const Rational& a, int64_t num, int64_t den) {
    return static_cast<__int128>(a.num) * den == static_cast<__int128>(num) * a.den;
}

TEST(EncoderFeed, EachFrameIsAtTheTimeGiven) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    struct Case {
        const char* what;
        FeedTiming timing;
        int frames;
        std::vector<int64_t> expected;  // in the timing's base: tbNum/tbDen, or rateDen/rateNum
    };
    FeedTiming ntsc;
    ntsc.rateNum = 30000, ntsc.rateDen = 1001;
    FeedTiming variable;
    variable.timeBaseNum = 1, variable.timeBaseDen = 90000;
    // Seven frames are written for these five times. The last step is 13013 - 12012 = 1001, so the
    // two frames beyond them are due at 14014 and 15015.
    variable.times = {0, 3003, 6006, 12012, 13013};  // a held frame, then a short one
    FeedTiming single;
    single.timeBaseNum = 1, single.timeBaseDen = 1000;
    single.times = {500};
    // One time has no step before it, so the end gives it: 540 - 500 = 40, and the next frames are
    // due at 540 and 580.
    single.endTime = 540;
    Case cases[] = {
        {"a constant rate", ntsc, 4, {0, 1, 2, 3}},
        {"the input's own times, and beyond them its last step", variable, 7, {0, 3003, 6006, 12012, 13013, 14014, 15015}},
        {"one time and where it ends", single, 3, {500, 540, 580}},
    };
    for (const Case& c : cases) {
        Movie m = MakeMovie(8, 4, 24, 0, 0, c.frames);
        std::string nut = TempPath("times.nut"), problem;
        ASSERT_TRUE(WriteNut(nut, m, c.timing, &problem)) << c.what << ": " << problem;
        std::vector<Rational> times = PacketTimes(nut);
        ASSERT_EQ(times.size(), c.expected.size()) << c.what;
        // A timing without times runs by its rate. Frame k is then at k * rateDen / rateNum
        // seconds, so the fraction is turned over: frame 3 of the first case is at 3 * 1001 /
        // 30000.
        bool constant = c.timing.times.empty();
        for (size_t i = 0; i < times.size(); ++i) {
            int64_t num = c.expected[i] * (constant ? c.timing.rateDen : c.timing.timeBaseNum);
            int64_t den = constant ? c.timing.rateNum : c.timing.timeBaseDen;
            EXPECT_TRUE(SameTime(times[i], num, den))
                << c.what << ", frame " << i << ": " << times[i].num << "/" << times[i].den << " s, not " << num << "/"
                << den;
        }
        unlink(nut.c_str());
    }
}

TEST(EncoderFeed, TimesThatCannotTimeAMovieAreRefused) {
    struct Case {
        const char* what;
        FeedTiming timing;
    } cases[4];
    cases[0].what = "times that go back";
    // The last two times are equal, so a time that only repeats is refused as well as one that
    // goes back.
    cases[0].timing.times = {0, 10, 10};
    cases[1].what = "a time base of 0";
    // The case gives a time as well, because the time base is what the times are counted in.
    cases[1].timing.times = {0};
    cases[1].timing.timeBaseDen = 0;
    cases[2].what = "a rate of 0";
    cases[2].timing.rateNum = 0;
    cases[3].what = "a rate beyond 32 bits";
    // 2 to the 40th does not fit in 32 bits.
    cases[3].timing.rateNum = 1ll << 40;
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(CheckFeedTiming(c.timing, &problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}

// --- through the channel ---------------------------------------------------------

// One feed over its real channel into a file or a pipe, pxhost.exe's end
// played by the test.
struct FeedRun {
    std::string folder, base, nut;
    // Null before the start and again after Finish, which tells the destructor whether there is
    // still a feed to end.
    EncoderFeed* feed = nullptr;
    FeedOutcome outcome;
    ChannelClient client;
    int streamFd = -1;

    explicit FeedRun(const std::string& name) {
        std::string problem;
        EXPECT_TRUE(MakeChannelFolder(&folder, &problem)) << problem;
        base = folder + "/out";
        nut = TempPath(name + ".nut");
    }
    // When a test leaves early on an ASSERT, the feed is still running and is finished here. That
    // comes before its stream is closed and its folder removed, since it may use both until then.
    ~FeedRun() {
        if (feed) FinishEncoderFeed(feed, &outcome);
        if (streamFd >= 0) close(streamFd);
        RemoveChannelFolder(folder);
        unlink(nut.c_str());
    }

    bool Start(int fd, int slots = 2) {
        // The descriptor belongs to the run from here on, even if the start fails, and callers
        // must not close it. The feed is started before the client opens the channel, because
        // opening a FIFO for one direction waits until the other end is opened too.
        streamFd = fd;
        std::string problem;
        FeedTiming timing;
        EXPECT_TRUE(StartEncoderFeed(base, streamFd, timing, slots, &feed, &problem)) << problem;
        return feed && client.Open(base);
    }
    bool StartToFile(int slots = 2) {
        return Start(open(nut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), slots);
    }

    void Finish() {
        // Closing the asks is how the feed learns that pxhost.exe has left, so it comes before the
        // wait for the feed's end. The outcome is to be read only after this, and the stream is
        // closed last because the feed writes to it. Clearing feed keeps the destructor from
        // finishing it a second time.
        client.CloseAsks();
        FinishEncoderFeed(feed, &outcome);
        feed = nullptr;
        close(streamFd);
        streamFd = -1;
    }

    // The channel's end comes back as the body "(the end)" with no kind of its own, so a test can
    // tell it from a line of refusal. When no answer comes in time, kind stays 0 and the checks on
    // it fail.
    ServedMessage Receive() {
        ServedMessage answer;
        answer.kind = 0;
        answer.body = client.Receive(&answer) == ChannelClient::GOT_END ? "(the end)" : answer.body;
        return answer;
    }

    ServedMessage SendFormat(const Movie& m, int32_t announced) {
        std::string body;
        EncodeServedFormat(25, 1, m.format.data(), m.format.size(), &body);
        // The number of frames announced travels in the message's frame field; there is no slot
        // yet, hence -1.
        EXPECT_TRUE(client.Send(SERVED_FORMAT, announced, -1, body));
        return Receive();
    }

    // Formats and maps: the slots are then the test's to fill.
    bool Ready(const Movie& m, int32_t announced) {
        ServedMessage ready = SendFormat(m, announced);
        EXPECT_EQ(ready.kind, uint32_t{SERVED_READY}) << ready.body;
        std::string problem;
        // The memory is mapped only after the feed has answered that it is ready. client.layout is
        // read from the memory's header, so it and Slot() can be used only once this has returned
        // true.
        bool mapped = ready.kind == SERVED_READY && client.Map(base, SERVED_OUTPUT, &problem);
        EXPECT_TRUE(mapped) << problem;
        return mapped;
    }

    // Puts frames [from, to) into free slots as pxhost.exe's sink does;
    // false with the answer that is not a slot given back.
    bool Put(const Movie& m, int from, int to, ServedMessage* refusal) {
        // Every call starts with all slots taken as free. That holds because a call that succeeds
        // waits at its end until each slot has come back; after a call that failed it no longer
        // does.
        std::vector<bool> held(client.layout.slotCount, false);
        int outstanding = 0;
        // Waits for one answer and marks its slot free. Any other answer stays in refusal for the
        // test to look at.
        auto takeOne = [&]() {
            *refusal = Receive();
            if (refusal->kind != SERVED_FREE) return false;
            held[static_cast<size_t>(refusal->slot)] = false;
            --outstanding;
            return true;
        };
        for (int k = from; k < to; ++k) {
            size_t slot = 0;
            while (slot < held.size() && held[slot]) ++slot;
            // With every slot in use it waits for one to come back, then lowers k so that the
            // loop's ++k tries the same frame again. With 2 slots, frame 2 has to wait for the
            // slot of frame 0 or 1.
            if (slot == held.size()) {
                if (!takeOne()) return false;
                --k;
                continue;
            }
            const std::vector<uint8_t>& rows = m.rows[static_cast<size_t>(k)];
            // The rows must be in the slot before the message is sent, because the feed may read
            // them as soon as it arrives.
            memcpy(client.Slot(static_cast<int>(slot)), rows.data(), rows.size());
            if (!client.Send(SERVED_PUT, k, static_cast<int32_t>(slot))) return false;
            held[slot] = true;
            ++outstanding;
        }
        // Waiting for the last slots makes the feed's count exact when this returns, and brings
        // out a failure on one of the last frames.
        while (outstanding > 0)
            if (!takeOne()) return false;
        return true;
    }
};

TEST(EncoderFeed, AWholeMovieGoesThroughTheChannelIntoTheStream) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    FeedRun run("whole");
    ASSERT_TRUE(run.StartToFile(2));
    // Nine frames through two slots use each slot several times. 62 pixels take 186 bytes in rows
    // of 188, so the filler has to be dropped on the way.
    Movie m = MakeMovie(62, 40, 24, 0, 0, 9);
    ASSERT_TRUE(run.Ready(m, 9));
    EXPECT_EQ(run.client.layout.width, 62);
    EXPECT_EQ(run.client.layout.bitCount, 24u);
    EXPECT_EQ(run.client.layout.frameCount, 9);
    EXPECT_EQ(run.client.layout.slotCount, 2u);
    ServedMessage refusal;
    ASSERT_TRUE(run.Put(m, 0, 9, &refusal)) << refusal.body;
    EXPECT_EQ(EncoderFeedFrames(run.feed), 9);
    // The end repeats the number of frames put, which the feed holds against its own count.
    ASSERT_TRUE(run.client.Send(SERVED_END, 9, -1));
    ServedMessage done = run.Receive();
    EXPECT_EQ(done.kind, uint32_t{SERVED_DONE}) << done.body;
    run.Finish();
    EXPECT_TRUE(run.outcome.complete) << run.outcome.problem;
    EXPECT_EQ(run.outcome.framesFed, 9);
    EXPECT_EQ(run.outcome.announced, 9);
    EXPECT_EQ(run.outcome.pixelFormat, "bgr24");
    EXPECT_EQ(run.outcome.problem, "");
    // The same pictures as the frames' own AVI.
    std::string avi = TempPath("whole.avi");
    WriteAvi(avi, m, m.format);
    EXPECT_TRUE(DecodedRgb(run.nut) == DecodedRgb(avi));
    unlink(avi.c_str());
}

// What no pxhost.exe sends: a line back, or the channel's end, and never
// a frame written where it does not belong.
TEST(EncoderFeed, MessagesOutOfTurnAreRefused) {
    Movie m = MakeMovie(16, 8, 24, 0, 0, 3);
    // Compression 3 makes a BI_BITFIELDS format, whose masks are then replaced by 4-4-4 ones.
    Movie odd = MakeMovie(16, 8, 16, 3, 0, 1);
    const uint32_t masks444[3] = {0xF00, 0xF0, 0xF};
    for (int i = 0; i < 3; ++i) WriteLe32(odd.format.data() + 40 + 4 * i, masks444[i]);
    enum Step { PUT_FIRST, ODD_MASKS, NO_FORMAT, FORMAT_TWICE, FOREIGN_SLOT, OUT_OF_ORDER, SHORT_END };
    struct Case {
        const char* what;
        Step step;
        const char* words;
        bool ends;  // the channel ends, rather than answering with a line
    } cases[] = {
        {"a frame before the format", PUT_FIRST, "out of turn", true},
        {"masks no packed format holds", ODD_MASKS, "16-bit frames with the masks 00000F00/000000F0/0000000F", false},
        {"a format that is no format", NO_FORMAT, "too short for a header", false},
        {"a second format", FORMAT_TWICE, "out of turn", true},
        {"a slot the channel does not have", FOREIGN_SLOT, "out of turn", true},
        {"frame 1 where frame 0 is due", OUT_OF_ORDER, "pxhost.exe put frame 1 where frame 0 was due", false},
        {"an end at another count", SHORT_END, "pxhost.exe ended the movie at 2 frames, having put 0", false},
    };
    for (const Case& c : cases) {
        FeedRun run("refused");
        ASSERT_TRUE(run.StartToFile(2)) << c.what;
        ServedMessage answer;
        if (c.step == PUT_FIRST) {
            ASSERT_TRUE(run.client.Send(SERVED_PUT, 0, 0));
            answer = run.Receive();
        } else if (c.step == ODD_MASKS) {
            answer = run.SendFormat(odd, 1);
        } else if (c.step == NO_FORMAT) {
            ASSERT_TRUE(run.client.Send(SERVED_FORMAT, 1, -1, "short"));
            answer = run.Receive();
        } else {
            // The remaining cases need a format that was accepted, so that the message under test
            // is the first wrong one.
            ASSERT_TRUE(run.Ready(m, 3)) << c.what;
            // SendFormat already takes the answer, which is why this case is left out of the
            // Receive below.
            if (c.step == FORMAT_TWICE) answer = run.SendFormat(m, 3);
            bool sent = true;
            // Slot 2 is the first beyond the two that exist, 0 and 1. In the next case the slot is
            // good but frame 0 has not come, and in the last the end says 2 although nothing was
            // put.
            if (c.step == FOREIGN_SLOT) sent = run.client.Send(SERVED_PUT, 0, 2);
            if (c.step == OUT_OF_ORDER) sent = run.client.Send(SERVED_PUT, 1, 0);
            if (c.step == SHORT_END) sent = run.client.Send(SERVED_END, 2, -1);
            ASSERT_TRUE(sent) << c.what;
            if (c.step != FORMAT_TWICE) answer = run.Receive();
        }
        // Where the channel just ends, the client gets no words; they are found in the feed's
        // outcome, which is checked for every case below.
        if (c.ends) {
            EXPECT_EQ(answer.body, "(the end)") << c.what;
        } else {
            EXPECT_EQ(answer.kind, uint32_t{SERVED_FAILED}) << c.what;
            EXPECT_NE(answer.body.find(c.words), std::string::npos) << c.what << ": " << answer.body;
        }
        run.Finish();
        EXPECT_FALSE(run.outcome.complete) << c.what;
        EXPECT_EQ(run.outcome.framesFed, 0) << c.what;
        EXPECT_NE(run.outcome.problem.find(c.words), std::string::npos) << c.what << ": " << run.outcome.problem;
    }
}

// The encoder gone, before the stream's header or after some frames: the
// next answer says so, and nothing waits.
TEST(EncoderFeed, AnEncoderGoneFailsTheNextFrameWithALine) {
    Movie m = MakeMovie(32, 16, 24, 0, 0, 6);
    // -1 closes the reading end before the format is sent; 2 is the number of frames put before it
    // is closed.
    for (int readFrames : {-1, 2}) {
        std::string what = readFrames < 0 ? "gone before the header" : "gone after 2 frames";
        FeedRun run("gone");
        int pipeFds[2];
        // The test holds the pipe's reading end in the encoder's place. O_CLOEXEC keeps a child
        // process from inheriting a copy, which would hold the pipe open after the close here.
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        ASSERT_TRUE(run.Start(pipeFds[1], 1)) << what;
        if (readFrames < 0) {
            close(pipeFds[0]);
            // The stream's header is due once the format is known, so a closed pipe already shows
            // in the answer to the format.
            ServedMessage answer = run.SendFormat(m, 6);
            EXPECT_EQ(answer.kind, uint32_t{SERVED_FAILED}) << what;
            EXPECT_NE(answer.body.find("the encoder is gone (its pipe closed)"), std::string::npos) << answer.body;
        } else {
            ASSERT_TRUE(run.Ready(m, 6)) << what;
            ServedMessage refusal;
            // Nobody reads the pipe, yet this does not block: two frames of 32 * 16 * 3 = 1536
            // bytes are far below the 64 KiB a Linux pipe holds by default.
            ASSERT_TRUE(run.Put(m, 0, readFrames, &refusal)) << refusal.body;
            close(pipeFds[0]);  // whatever the pipe holds is lost with it
            EXPECT_FALSE(run.Put(m, readFrames, 6, &refusal)) << what;
            EXPECT_EQ(refusal.kind, uint32_t{SERVED_FAILED}) << what;
            EXPECT_NE(refusal.body.find("the encoder is gone (its pipe closed) after"), std::string::npos)
                << refusal.body;
        }
        run.Finish();
        EXPECT_FALSE(run.outcome.complete) << what;
        EXPECT_NE(run.outcome.problem.find("the encoder is gone"), std::string::npos) << run.outcome.problem;
    }
}

// pxhost.exe gone before it ends the movie: the stream holds the frames
// fed, readable to its end, and the outcome says what happened.
TEST(EncoderFeed, AMovieLeftUnendedKeepsTheFramesFed) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    FeedRun run("unended");
    ASSERT_TRUE(run.StartToFile(3));
    Movie m = MakeMovie(20, 10, 8, 0, 0, 5);
    ASSERT_TRUE(run.Ready(m, 5));
    ServedMessage refusal;
    ASSERT_TRUE(run.Put(m, 0, 3, &refusal)) << refusal.body;
    // No SERVED_END was sent, so closing the asks is all the feed sees. Put has waited for all
    // three slots, which is why exactly 3 frames count as fed.
    run.Finish();
    EXPECT_FALSE(run.outcome.complete);
    EXPECT_EQ(run.outcome.framesFed, 3);
    EXPECT_EQ(run.outcome.announced, 5);
    EXPECT_EQ(run.outcome.pixelFormat, "pal8");
    EXPECT_EQ(run.outcome.problem, "pxhost.exe left the movie after 3 frames without ending it");
    Movie fed = m;
    // The expected pictures are cut to the three frames fed, so a fourth in the stream would fail
    // the comparison.
    fed.rows.resize(3);
    EXPECT_TRUE(DecodedRgb(run.nut) == PaletteRgb(fed, 20, 10));
}

TEST(EncoderFeed, AFeedPxhostNeverCameToEndsAtOnceWithoutAMovie) {
    FeedRun run("never");
    ASSERT_TRUE(run.StartToFile());
    run.Finish();
    // -1 says that no format ever came, which is different from a movie of 0 frames. It is not
    // counted as an error, so problem stays empty.
    EXPECT_EQ(run.outcome.announced, -1);
    EXPECT_EQ(run.outcome.framesFed, 0);
    EXPECT_EQ(run.outcome.problem, "");
    struct stat st;
    EXPECT_EQ(stat(run.nut.c_str(), &st), 0);
    // The file itself exists because StartToFile created it. It must stay empty, as the stream's
    // header is not to be written before a format arrives.
    EXPECT_EQ(st.st_size, 0) << "a stream was begun";
}

}  // namespace
