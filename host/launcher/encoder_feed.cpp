/*
 * Takes the frames pxhost.exe puts into shared memory and writes them to the encoder's descriptor
 * as raw video in a NUT stream. StartEncoderFeed starts a thread that runs Feed, which reads
 * messages and hands each to Take: the format opens the stream and the memory, a put writes one
 * frame and frees its slot, the end writes the trailer. FinishEncoderFeed joins the thread before
 * it reads the outcome and releases what the feed holds. The stream functions also work without
 * the feed, in the order open, write, end, close.
 */
#include "encoder_feed.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "frame_channel.h"
#include "packed_dib.h"

namespace {

bool FitsInt(int64_t v) { return v > 0 && v <= INT_MAX; }

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace

// With no times the movie has a constant rate and the time base is not looked at; with times the
// rate is not. The parts have to fit an int because an AVRational holds ints. Equal times are
// refused too: 0, 40, 40 fails at frame 2.
bool CheckFeedTiming(const FeedTiming& t, std::string* problem) {
    if (t.times.empty()) {
        if (FitsInt(t.rateNum) && FitsInt(t.rateDen)) return true;
        *problem = "a rate of " + std::to_string(t.rateNum) + "/" + std::to_string(t.rateDen) +
                   " frames per second cannot time the new movie";
        return false;
    }
    if (!FitsInt(t.timeBaseNum) || !FitsInt(t.timeBaseDen)) {
        *problem = "a time base of " + std::to_string(t.timeBaseNum) + "/" + std::to_string(t.timeBaseDen) +
                   " seconds cannot time the new movie";
        return false;
    }
    for (size_t i = 1; i < t.times.size(); ++i) {
        if (t.times[i] <= t.times[i - 1]) {
            *problem = "the new movie's frame times do not ascend at frame " + std::to_string(i) + " (" +
                       std::to_string(t.times[i - 1]) + " then " + std::to_string(t.times[i]) + ")";
            return false;
        }
    }
    return true;
}

// --- the NUT stream ----------------------------------------------------------------

struct NutStream {
    int fd = -1;
    AVFormatContext* context = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    PacketFormat format;
    FeedTiming timing;
    AVRational timeBase = {1, 1};  // the times'; the muxer may count finer
    std::vector<uint8_t> bytes;    // one packet
    int writeError = 0;            // errno of the write that failed
    bool ended = false;
    // FEED_YUV420P of a 24-bit movie: the frame top row first, padded with
    // black to even sizes, and what converts it.
    SwsContext* toYuv = nullptr;
    int32_t yuvWidth = 0;
    int32_t yuvHeight = 0;
    std::vector<uint8_t> padded;
};

namespace {

// The write callback of the I/O context. A pipe may take only part of the data, so it loops until
// all is out. A write of zero bytes counts as EIO, or the loop could spin, and the errno is kept
// for WriteFailure, which can then tell a closed pipe from other errors.
int WriteToFd(void* opaque, uint8_t* data, int size) {
    NutStream* s = static_cast<NutStream*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = write(s->fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            s->writeError = n < 0 ? errno : EIO;
            return AVERROR(s->writeError);
        }
        done += static_cast<int>(n);
    }
    return size;
}

// Frame `index`'s time and how long it shows, in the times' base.
bool TimeOf(const FeedTiming& t, int32_t index, int64_t* pts, int64_t* duration) {
    // The base is then one frame long, so the index itself is the time: frame 3 at 25 frames per
    // second is 3 in units of 1/25 second.
    if (t.times.empty()) {
        *pts = index;
        *duration = 1;
        return true;
    }
    size_t n = t.times.size();
    int64_t last = t.times[n - 1];
    // The spacing for frames past the list: the last gap or, with a single time, what is left
    // until endTime, or else 1.
    int64_t step = n >= 2 ? last - t.times[n - 2] : t.endTime > last ? t.endTime - last : 1;
    if (static_cast<size_t>(index) + 1 < n) {
        *pts = t.times[static_cast<size_t>(index)];
        *duration = t.times[static_cast<size_t>(index) + 1] - *pts;
        return true;
    }
    // With times 0, 40, 80 and endTime 100, frame 2 is at 80 and lasts 20, while frame 4 lies two
    // steps of 40 beyond, at 160, and lasts 40. A time that overflows is refused rather than
    // wrapped.
    int64_t beyond = static_cast<int64_t>(index) - static_cast<int64_t>(n - 1), offset = 0;
    if (__builtin_mul_overflow(beyond, step, &offset) || __builtin_add_overflow(last, offset, pts)) return false;
    *duration = static_cast<size_t>(index) + 1 == n && t.endTime > last ? t.endTime - last : step;
    return true;
}

// Works at whatever point opening stopped, since each pointer starts null. The buffer is freed
// through the I/O context, because libavformat may have replaced the one it was given, and
// avformat_free_context does not free a custom pb. The descriptor is left open.
void FreeNut(NutStream* s) {
    if (s->context) {
        if (s->context->pb) {
            av_freep(&s->context->pb->buffer);
            avio_context_free(&s->context->pb);
        }
        avformat_free_context(s->context);
    }
    av_packet_free(&s->packet);
    sws_freeContext(s->toYuv);
    delete s;
}

// The encoder's yuv420p of a 24-bit movie, as the ffmpeg command makes it
// from bgr24 through `pad=ceil(iw/2)*2:ceil(ih/2)*2` on one filter thread.
bool PrepareYuv(NutStream* s, std::string* problem) {
    // Rounded up to even, as yuv420p has one chroma sample for two columns and two rows: 641x481
    // becomes 642x482.
    const int64_t width = (static_cast<int64_t>(s->format.width) + 1) / 2 * 2;
    const int64_t height = (static_cast<int64_t>(s->format.height) + 1) / 2 * 2;
    // The limits keep a row of width * 3 bytes and the whole padded frame within an int, the type
    // of the strides and of the packet size.
    if (width > INT_MAX / 3 || width * height > INT_MAX / 3) {
        *problem = "a frame of " + std::to_string(width) + "x" + std::to_string(height) + " is too large to encode";
        return false;
    }
    s->yuvWidth = static_cast<int32_t>(width);
    s->yuvHeight = static_cast<int32_t>(height);
    s->padded.assign(static_cast<size_t>(width * height * 3), 0);
    // One luma byte per pixel and two chroma planes of a quarter each: a 2x2 frame takes 4 + 1 + 1
    // = 6 bytes.
    s->bytes.resize(static_cast<size_t>(width * height * 3 / 2));
    s->toYuv = sws_getContext(s->yuvWidth, s->yuvHeight, AV_PIX_FMT_BGR24, s->yuvWidth, s->yuvHeight,
                              AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!s->toYuv) {
        *problem = "the frames cannot be converted to yuv420p for the encoder";
        return false;
    }
    return true;
}

void YuvFromRows(NutStream* s, const uint8_t* rows) {
    const PacketFormat& f = s->format;
    const size_t paddedRow = static_cast<size_t>(s->yuvWidth) * 3;
    // The pad's column and row stay black: only the picture is written.
    for (int32_t y = 0; y < f.height; ++y)
        memcpy(s->padded.data() + static_cast<size_t>(y) * paddedRow,
               DibRowFromTop(rows, static_cast<int64_t>(f.stride), f.height, y), static_cast<size_t>(f.rowBytes));
    const uint8_t* source[4] = {s->padded.data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(paddedRow), 0, 0, 0};
    uint8_t* planes[4];
    int strides[4];
    // Alignment 1 lays the planes one after another without gaps, which fills s->bytes exactly.
    av_image_fill_arrays(planes, strides, s->bytes.data(), AV_PIX_FMT_YUV420P, s->yuvWidth, s->yuvHeight, 1);
    sws_scale(s->toYuv, source, sourceStride, 0, s->yuvHeight, planes, strides);
}

std::string WriteFailure(const NutStream* s, int error) {
    if (s->writeError == EPIPE) return "the encoder is gone (its pipe closed)";
    return std::string("the encoder's stream cannot be written (") +
           (s->writeError ? strerror(s->writeError) : AvErrorText(error).c_str()) + ")";
}

}  // namespace

// Writes the header before it returns. On failure all it made is freed, *opened is left alone, and
// the descriptor stays the caller's.
bool OpenNutStream(int fd, const ServedFormat& format, const FeedTiming& timing, NutStream** opened,
                   std::string* problem, FeedPixels pixels) {
    NutStream* s = new NutStream();
    s->fd = fd;
    s->timing = timing;
    if (!CheckFeedTiming(timing, problem) || !PacketFormatFor(format, &s->format, problem)) {
        FreeNut(s);
        return false;
    }
    // Only PACKET_BGR24 frames are converted; other formats go out as they are even when
    // FEED_YUV420P was asked for.
    if (pixels == FEED_YUV420P && s->format.pixels == PACKET_BGR24 && !PrepareYuv(s, problem)) {
        FreeNut(s);
        return false;
    }
    s->timeBase = timing.times.empty()
                      ? AVRational{static_cast<int>(timing.rateDen), static_cast<int>(timing.rateNum)}
                      : AVRational{static_cast<int>(timing.timeBaseNum), static_cast<int>(timing.timeBaseDen)};
    if (!s->toYuv) s->bytes.resize(static_cast<size_t>(s->format.packetBytes));
    const size_t kBufferBytes = 1 << 16;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferBytes, 1, s, nullptr, WriteToFd, nullptr) : nullptr;
    int made = io ? avformat_alloc_output_context2(&s->context, nullptr, "nut", nullptr) : AVERROR(ENOMEM);
    s->packet = av_packet_alloc();
    if (made < 0 || !s->context || !s->packet || !(s->stream = avformat_new_stream(s->context, nullptr))) {
        // Until pb is set, FreeNut cannot reach the I/O context, so it is released here; where
        // that was never made, the bare buffer is.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        } else {
            av_free(buffer);
        }
        *problem = "the NUT stream cannot be set up: " + AvErrorText(made < 0 ? made : AVERROR(ENOMEM));
        FreeNut(s);
        return false;
    }
    // A frame's bytes go to the pipe as they are, not through the buffer.
    io->direct = 1;
    s->context->pb = io;
    s->context->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVPixelFormat packed = av_get_pix_fmt(NutPixelFormat(s));
    AVCodecParameters* par = s->stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->codec_tag = avcodec_pix_fmt_to_codec_tag(packed);
    par->format = packed;
    par->width = s->toYuv ? s->yuvWidth : format.width;
    par->height = s->toYuv ? s->yuvHeight : format.height;
    par->bits_per_coded_sample = av_get_bits_per_pixel(av_pix_fmt_desc_get(packed));
    // Only a wish: avformat_write_header may choose another base, so WriteNutFrame rescales to
    // what the stream then holds.
    s->stream->time_base = s->timeBase;
    if (timing.times.empty()) s->stream->avg_frame_rate = s->stream->r_frame_rate = av_inv_q(s->timeBase);
    int written = avformat_write_header(s->context, nullptr);
    if (written < 0) {
        *problem = WriteFailure(s, written);
        FreeNut(s);
        return false;
    }
    *opened = s;
    return true;
}

const char* NutPixelFormat(const NutStream* stream) { return stream->toYuv ? "yuv420p" : stream->format.name; }

bool WriteNutFrame(NutStream* s, int32_t index, const uint8_t* rows, std::string* problem) {
    int64_t pts = 0, duration = 0;
    if (!TimeOf(s->timing, index, &pts, &duration)) {
        *problem = "frame " + std::to_string(index) + " has no time that the stream can count";
        return false;
    }
    if (s->toYuv) YuvFromRows(s, rows);
    else PacketFromRows(s->format, rows, s->bytes.data());
    AVPacket* p = s->packet;
    av_packet_unref(p);
    p->data = s->bytes.data();
    p->size = static_cast<int>(s->bytes.size());
    p->stream_index = 0;
    p->flags = AV_PKT_FLAG_KEY;
    // Raw frames are not reordered, so both stamps are equal. If the muxer chose 1/50 for a base
    // of 1/25, frame 3 would be written as 6.
    p->pts = p->dts = av_rescale_q(pts, s->timeBase, s->stream->time_base);
    p->duration = av_rescale_q(duration, s->timeBase, s->stream->time_base);
    int written = av_write_frame(s->context, p);
    p->data = nullptr;
    p->size = 0;
    if (written < 0) {
        *problem = WriteFailure(s, written);
        return false;
    }
    return true;
}

bool EndNutStream(NutStream* s, std::string* problem) {
    if (s->ended) return true;
    // Set before the attempt, so the trailer is tried once: after a failed end, Feed's second call
    // returns true and does nothing.
    s->ended = true;
    int written = av_write_trailer(s->context);
    // avio_flush returns nothing, so a failed write of buffered bytes shows only in pb->error.
    if (written >= 0) avio_flush(s->context->pb);
    if (written < 0 || s->context->pb->error < 0) {
        *problem = WriteFailure(s, written < 0 ? written : s->context->pb->error) + " at its end";
        return false;
    }
    return true;
}

void CloseNutStream(NutStream* stream) {
    if (stream) FreeNut(stream);
}

// --- the feed ------------------------------------------------------------------------

namespace {

// The output's memory in pxhost.exe's 32-bit address space stays within this.
const uint64_t kMostChannelBytes = 128ull << 20;

}  // namespace

// Between StartEncoderFeed and the join in FinishEncoderFeed the thread works on these fields
// without a lock; the atomic count is what others may read meanwhile.
struct EncoderFeed {
    ChannelEnd end;
    std::string memoryPath;
    int fd = -1;
    FeedTiming timing;
    FeedPixels pixels = FEED_AS_MADE;
    uint32_t wantedSlots = 1;
    std::thread thread;
    std::atomic<int32_t> fed{0};
    // The thread's own until it ends.
    ServedLayout layout;
    uint8_t* memory = nullptr;
    NutStream* nut = nullptr;
    std::string failure;  // the stream cannot be written: every later frame is refused with it
    bool ended = false;   // pxhost.exe said the movie is complete
    FeedOutcome outcome;
};

namespace {

ServedMessage Answer(uint32_t kind, int32_t frame, int32_t slot, const std::string& body = std::string()) {
    ServedMessage m;
    m.kind = kind;
    m.frame = frame;
    m.slot = slot;
    m.body = body;
    return m;
}

// The memory is made last, so a memory pointer in Take means that the stream is open as well.
// memoryPath is set only once the memory was made, which tells FinishEncoderFeed whether there is
// a file to unlink.
bool TakeFormat(EncoderFeed* f, const ServedMessage& m, std::string* line) {
    ServedFormat format;
    if (!DecodeServedFormat(m.body, &format, line)) return false;
    f->outcome.announced = m.frame;
    if (!PlanServedLayout(SERVED_OUTPUT, format.width, format.height, format.bitCount, m.frame, format.rateNum,
                          format.rateDen, f->wantedSlots, kMostChannelBytes, &f->layout, line))
        return false;
    if (!OpenNutStream(f->fd, format, f->timing, &f->nut, line, f->pixels)) return false;
    f->outcome.pixelFormat = NutPixelFormat(f->nut);
    if (!MakeChannelMemory(f->end.base, f->layout, &f->memory, line)) {
        f->memory = nullptr;
        return false;
    }
    f->memoryPath = f->end.base + kServedMemorySuffix;
    return true;
}

// What pxhost.exe sends, in order: the format, frames, the end.
bool Take(EncoderFeed* f, const ServedMessage& m) {
    std::string line;
    // A break means a message out of turn and ends the feed; each return leaves it to SendAnswer
    // whether Feed reads on. After a failed write, later puts are still answered, with the same
    // failure.
    switch (m.kind) {
    case SERVED_FORMAT:
        if (f->outcome.announced >= 0) break;
        if (!TakeFormat(f, m, &line)) {
            f->failure = line;
            if (f->outcome.announced < 0) f->outcome.announced = m.frame;
            return SendAnswer(&f->end, Answer(SERVED_FAILED, 0, -1, line));
        }
        return SendAnswer(&f->end, Answer(SERVED_READY, 0, -1));
    case SERVED_PUT:
        // memory stays null until a format was accepted in full. As unsigned, slot -1 becomes
        // 4294967295 and fails the same test as one that is too large.
        if (!f->memory || f->ended || static_cast<uint32_t>(m.slot) >= f->layout.slotCount) break;
        // The stream is written in sequence, so whatever slot it lies in, the frame has to be the
        // one whose number equals the count fed.
        if (f->failure.empty() && m.frame != f->fed.load()) {
            f->failure = "pxhost.exe put frame " + std::to_string(m.frame) + " where frame " +
                         std::to_string(f->fed.load()) + " was due";
        }
        if (f->failure.empty() &&
            !WriteNutFrame(f->nut, m.frame, f->memory + ServedSlotOffset(f->layout, static_cast<uint32_t>(m.slot)),
                           &f->failure)) {
            f->failure += " after " + std::to_string(f->fed.load()) + " frames";
        }
        if (!f->failure.empty()) return SendAnswer(&f->end, Answer(SERVED_FAILED, m.frame, -1, f->failure));
        // By now the bytes have been copied and written, so pxhost.exe may fill the slot again as
        // soon as the answer arrives.
        f->fed++;
        return SendAnswer(&f->end, Answer(SERVED_FREE, m.frame, m.slot));
    case SERVED_END:
        if (!f->nut || f->ended) break;
        f->ended = true;
        if (f->failure.empty() && m.frame != f->fed.load())
            f->failure = "pxhost.exe ended the movie at " + std::to_string(m.frame) + " frames, having put " +
                         std::to_string(f->fed.load());
        if (f->failure.empty() && EndNutStream(f->nut, &f->failure)) {
            f->outcome.complete = true;
            return SendAnswer(&f->end, Answer(SERVED_DONE, m.frame, -1));
        }
        return SendAnswer(&f->end, Answer(SERVED_FAILED, m.frame, -1, f->failure));
    default:
        break;
    }
    f->failure = "pxhost.exe sent the output channel a message of kind " + std::to_string(m.kind) + " out of turn";
    return false;
}

void Feed(EncoderFeed* f) {
    KeepWritesToAGoneReader();  // an encoder gone is a failed write
    for (;;) {
        ServedMessage m;
        std::string problem;
        ChannelRead read = NextMessage(&f->end, true, &m, &problem);
        if (read == CHANNEL_BROKEN && f->failure.empty()) f->failure = "pxhost.exe broke the output channel: " + problem;
        if (read != CHANNEL_MESSAGE || !Take(f, m)) break;
    }
    // A movie cut short keeps the frames fed, readable to its end.
    if (f->nut && !f->outcome.complete) {
        // A failure here would hide the one that cut the movie short, so its text is dropped.
        std::string ignored;
        EndNutStream(f->nut, &ignored);
        if (f->failure.empty())
            f->failure = "pxhost.exe left the movie after " + std::to_string(f->fed.load()) + " frames without ending it";
    }
    // pxhost.exe, if it still waits, sees the end of the answers.
    if (f->end.answers >= 0) close(f->end.answers);
    f->end.answers = -1;
}

}  // namespace

bool StartEncoderFeed(const std::string& base, int streamFd, const FeedTiming& timing, int wantedSlots,
                      EncoderFeed** started, std::string* problem, FeedPixels pixels) {
    // Checked here as well as in OpenNutStream, so that the caller hears of bad timing at once and
    // no thread is started.
    if (!CheckFeedTiming(timing, problem)) return false;
    EncoderFeed* f = new EncoderFeed();
    // The feed does not close this: the encoder sees the end of its input only after the caller
    // has closed it.
    f->fd = streamFd;
    f->timing = timing;
    f->pixels = pixels;
    f->wantedSlots = wantedSlots < 1 ? 1 : static_cast<uint32_t>(wantedSlots);
    if (!OpenChannelEnd(base, &f->end, problem)) {
        delete f;
        return false;
    }
    // Started last, because the thread reads the fields set above without a lock.
    f->thread = std::thread(Feed, f);
    *started = f;
    return true;
}

int32_t EncoderFeedFrames(const EncoderFeed* feed) { return feed->fed.load(); }

// The order matters: the channel is stopped first, so that a thread waiting for a message does not
// hold up the join, and the plain fields are read only after it. The memory is unmapped after the
// join because the thread reads frames from it. A null feed leaves *outcome untouched.
void FinishEncoderFeed(EncoderFeed* f, FeedOutcome* outcome) {
    if (!f) return;
    StopChannelEnd(&f->end);
    f->thread.join();
    f->outcome.framesFed = f->fed.load();
    if (!f->outcome.complete) f->outcome.problem = f->failure;
    if (outcome) *outcome = f->outcome;
    CloseNutStream(f->nut);
    UnmapChannelMemory(f->memory, f->layout);
    if (!f->memoryPath.empty()) unlink(f->memoryPath.c_str());
    CloseChannelEnd(&f->end);
    delete f;
}
