/*
 * Turns a NUT stream read from one descriptor into bare frames written to another. OpenPipeRelay
 * puts ReadPipe under a libavformat demuxer and takes the picture's size and rate from the stream;
 * StartPipeRelay runs Relay on a thread, and FinishPipeRelay joins it and frees the state. Between
 * start and join the demuxer and the frame count belong to that thread, so the count is read only
 * after the join.
 */
#include "pipe_relay.h"

#include <errno.h>
#include <unistd.h>

#include <thread>

#include "child_process.h"
#include "frame_server.h"

extern "C" {
#include <libavformat/avformat.h>
}

struct PipeRelay {
    // Both descriptors are owned here; -1 means there is nothing to close.
    int fd = -1;
    int outFd = -1;
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    int stream = -1;
    size_t frameBytes = 0;
    std::thread thread;
    int64_t frames = 0;
};

namespace {

// The decoder's pipe, read with an eye on the stops until the run starts.
int ReadPipe(void* opaque, uint8_t* buffer, int size) {
    PipeRelay* r = static_cast<PipeRelay*>(opaque);
    for (;;) {
        if (StopBefore(r->fd, -1)) return AVERROR_EXIT;
        ssize_t n = read(r->fd, buffer, static_cast<size_t>(size));
        if (n > 0) return static_cast<int>(n);
        // libavformat expects AVERROR_EOF at the end of the data, not a 0. EINTR and EAGAIN go
        // round the loop to wait again.
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR && errno != EAGAIN) return AVERROR(errno);
    }
}

// A pipe may take only part of a frame at a time, so this loops until all bytes are out; false
// means the rest cannot be delivered.
bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        ssize_t n = write(fd, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

void Relay(PipeRelay* r) {
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(r->fmt, packet) >= 0) {
        // Only packets of exactly frameBytes go out: the reader has no frame marks, so one of
        // another size would shift all the frames after it. Those skipped are not counted.
        bool whole = packet->stream_index == r->stream && static_cast<size_t>(packet->size) == r->frameBytes;
        bool written = !whole || WriteAll(r->outFd, packet->data, r->frameBytes);
        if (whole && written) ++r->frames;
        av_packet_unref(packet);
        if (!written) break;  // pxhost.exe is gone
    }
    av_packet_free(&packet);
    close(r->outFd);
    // Keeps Free from closing the same number again, which may by then belong to another file.
    r->outFd = -1;
}

void Free(PipeRelay* r) {
    if (r->fmt) avformat_close_input(&r->fmt);
    if (r->io) {
        // Freed through the context, since libavformat may have replaced the buffer it was given;
        // closing the input leaves custom I/O to its owner.
        av_freep(&r->io->buffer);
        avio_context_free(&r->io);
    }
    if (r->fd >= 0) close(r->fd);
    if (r->outFd >= 0) close(r->outFd);
    delete r;
}

}  // namespace

bool OpenPipeRelay(int fd, PipeRelay** relay, RelayedMovie* movie, std::string* problem) {
    QuietLibav();
    PipeRelay* r = new PipeRelay();
    // Owned from here on: each failure below closes it through Free.
    r->fd = fd;
    const int kBuffer = 1 << 20;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    r->io = buffer ? avio_alloc_context(buffer, kBuffer, 0, r, ReadPipe, nullptr, nullptr) : nullptr;
    r->fmt = avformat_alloc_context();
    if (!r->io || !r->fmt) {
        if (!r->io) av_free(buffer);
        Free(r);
        *problem = "no memory to read its frames";
        return false;
    }
    r->fmt->pb = r->io;
    r->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVInputFormat* nut = av_find_input_format("nut");
    // After a failed open r->fmt is null and Free skips it; after a failed stream search it is
    // still open and Free closes it.
    if (avformat_open_input(&r->fmt, nullptr, nut, nullptr) < 0 || avformat_find_stream_info(r->fmt, nullptr) < 0) {
        // avformat_open_input frees the context when it fails.
        Free(r);
        *problem = StopSeen() ? "stopped" : "ffmpeg cannot decode it";
        return false;
    }
    for (unsigned i = 0; i < r->fmt->nb_streams; ++i) {
        const AVStream* st = r->fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        r->stream = static_cast<int>(i);
        movie->width = st->codecpar->width;
        movie->height = st->codecpar->height;
        // With neither rate known, the movie keeps the 25/1 it was set up with.
        AVRational rate = st->r_frame_rate.num > 0 ? st->r_frame_rate : st->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) movie->rateNum = rate.num, movie->rateDen = rate.den;
        break;
    }
    if (r->stream < 0 || movie->width <= 0 || movie->height <= 0) {
        Free(r);
        *problem = "it holds no picture";
        return false;
    }
    // Three bytes a pixel, no padding: 640x480 gives 921600.
    r->frameBytes = static_cast<size_t>(movie->width) * 3u * static_cast<size_t>(movie->height);
    *relay = r;
    return true;
}

bool StartPipeRelay(PipeRelay* r, int outFd, std::string* problem) {
    (void)problem;
    r->outFd = outFd;
    r->thread = std::thread(Relay, r);
    return true;
}

void FinishPipeRelay(PipeRelay* r, int64_t* frames) {
    if (!r) return;
    if (r->thread.joinable()) r->thread.join();
    if (frames) *frames = r->frames;
    Free(r);
}
