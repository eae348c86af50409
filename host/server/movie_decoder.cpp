#include "movie_decoder.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "packet_checks.h"

// What libavcodec reports of damage while a decoder decodes: errors and
// concealment, counted from its log (the decoder's frame threads log as
// copies of its context, which keep its opaque pointer to the counter).
struct DamageReports {
    std::atomic<int> count{0};
};

struct MovieDecoder {
    std::string path;
    AVFormatContext* format = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    AVRational averageRate{0, 1};
    AVCodecParameters* parameters = nullptr;  // as first opened: each fresh decoder starts from these
    const AVCodec* codec = nullptr;
    AVCodecContext* decoder = nullptr;
    int threads = 1;
    DamageReports reports;          // of `decoder`
    int reportsAtRunStart = 0;
    AVCodecContext* checker = nullptr;  // single-threaded, for checked runs
    DamageReports checkerReports;
    DamageReports demuxReports;
    std::vector<std::pair<int64_t, uint64_t>> checkerFrames;  // timestamp and pixels' hash, ascending
    int32_t damagedFrom = INT32_MAX;  // the first packet of a checked run the decoder reported damage in
    int32_t expectedFrame = 0;        // the next frame the run should give
    int lastRead = 0;                 // what av_read_frame last said
    bool damagedAtOpen = false;       // the demuxer reported errors while probing the streams
    // The demuxer reported errors reading after a seek: runs read from the
    // start instead, as the index pass did.
    bool seekUnreliable = false;
    int demuxAtRunStart = 0;
    AVPacket* packet = nullptr;
    bool packetPending = false;  // `packet` is read and not yet fed
    AVFrame* picture = nullptr;
    RunPosition run;
};

namespace {

// Inter-frame codecs whose keyframes the decoder starts from cleanly (or,
// for open GOPs, drops what it cannot decode). Intra-only codecs are taken
// by their descriptor. Anything else (GIF, animated PNG, run-length codecs
// that draw on the last picture) is decoded in order by the command.
const AVCodecID kSeekableCodecs[] = {
    AV_CODEC_ID_H264,  AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4,
    AV_CODEC_ID_VP8,   AV_CODEC_ID_VP9,  AV_CODEC_ID_AV1,        AV_CODEC_ID_VC1,        AV_CODEC_ID_WMV3,
    AV_CODEC_ID_H263,  AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_THEORA,
};

// Packets read after a seek whose timestamp is none of the index's before
// the run is taken as lost.
const int kUnknownPacketsAfterSeek = 256;
// Seeks tried, each by an earlier keyframe, before reading from the start.
const int kSeekTries = 4;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

bool SeekableCodec(AVCodecID id) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) return true;
    for (AVCodecID seekable : kSeekableCodecs)
        if (id == seekable) return true;
    return false;
}

std::mutex gReportsLock;
std::set<const void*> gLiveReports;

// libav's log: nothing is printed (the command speaks for itself); a
// decoder's errors and concealment, and a demuxer's errors, count as
// damage it reports.
void CountDamage(void* context, int level, const char* format, va_list) {
    if (!context || !format) return;
    bool damage = level <= AV_LOG_ERROR || (level <= AV_LOG_INFO && strncmp(format, "concealing", 10) == 0);
    if (!damage) return;
    const AVClass* cls = *static_cast<const AVClass* const*>(context);
    if (!cls || !cls->class_name) return;
    const void* opaque = nullptr;
    if (strcmp(cls->class_name, "AVCodecContext") == 0)
        opaque = static_cast<const AVCodecContext*>(context)->opaque;
    else if (strcmp(cls->class_name, "AVFormatContext") == 0)
        opaque = static_cast<const AVFormatContext*>(context)->opaque;
    else
        return;
    std::lock_guard<std::mutex> hold(gReportsLock);
    if (gLiveReports.count(opaque)) ++static_cast<DamageReports*>(const_cast<void*>(opaque))->count;
}

}  // namespace

void QuietLibav() {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(CountDamage); });
}

namespace {

void ListenForDamage(DamageReports* reports, bool live) {
    QuietLibav();
    std::lock_guard<std::mutex> hold(gReportsLock);
    if (live)
        gLiveReports.insert(reports);
    else
        gLiveReports.erase(reports);
}

// Opens the container as the ffmpeg command does (probing its streams),
// keeps only the first video stream's packets coming.
ServeResult OpenContainer(const std::string& path, DamageReports* reports, AVFormatContext** format, int* stream,
                          std::string* problem) {
    QuietLibav();
    AVFormatContext* f = avformat_alloc_context();
    if (!f) {
        *problem = path + ": out of memory";
        return SERVE_UNREADABLE;
    }
    f->opaque = reports;
    int ret = avformat_open_input(&f, path.c_str(), nullptr, nullptr);
    if (ret < 0) {
        *problem = path + ": " + AvError(ret);
        return SERVE_UNREADABLE;
    }
    ret = avformat_find_stream_info(f, nullptr);
    if (ret < 0) {
        *problem = path + ": " + AvError(ret);
        avformat_close_input(&f);
        return SERVE_UNREADABLE;
    }
    int video = -1;
    for (unsigned i = 0; i < f->nb_streams; ++i)
        if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video = static_cast<int>(i);
            break;
        }
    if (video < 0) {
        *problem = path + ": no video stream";
        avformat_close_input(&f);
        return SERVE_UNREADABLE;
    }
    for (unsigned i = 0; i < f->nb_streams; ++i)
        if (static_cast<int>(i) != video) f->streams[i]->discard = AVDISCARD_ALL;
    *format = f;
    *stream = video;
    return SERVE_OK;
}

bool OpenCodecContext(MovieDecoder* d, int threads, DamageReports* reports, AVCodecContext** context,
                      std::string* problem) {
    avcodec_free_context(context);
    AVCodecContext* c = avcodec_alloc_context3(d->codec);
    if (!c || avcodec_parameters_to_context(c, d->parameters) < 0) {
        avcodec_free_context(&c);
        *problem = d->path + ": the decoder cannot be set up";
        return false;
    }
    // As the ffmpeg command sets its decoder up.
    c->pkt_timebase = d->timeBase;
    c->framerate = d->averageRate;
    c->thread_count = threads;
    c->opaque = reports;
    int ret = avcodec_open2(c, d->codec, nullptr);
    if (ret < 0) {
        avcodec_free_context(&c);
        *problem = d->path + ": the " + d->codec->name + " decoder does not open: " + AvError(ret);
        return false;
    }
    *context = c;
    return true;
}

bool OpenCodecContext(MovieDecoder* d, std::string* problem) {
    return OpenCodecContext(d, d->threads, &d->reports, &d->decoder, problem);
}

// The visible bytes of a picture's planes.
uint64_t PictureHash(const AVFrame* f) {
    uint64_t hash = 14695981039346656037ull;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc) return 0;
    for (int plane = 0; plane < 4 && f->data[plane]; ++plane) {
        int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(f->format), f->width, plane);
        int rows = (plane == 1 || plane == 2) ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
        if (desc->flags & AV_PIX_FMT_FLAG_PAL && plane == 1) {
            bytes = 1024;
            rows = 1;
        }
        for (int y = 0; y < rows && bytes > 0; ++y) {
            const uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
            for (int x = 0; x < bytes; ++x) {
                hash ^= row[x];
                hash *= 1099511628211ull;
            }
        }
    }
    return hash;
}

// The next packet of the video stream; false at the end of the packets
// (a read error ends them as it ends the ffmpeg command's reading).
bool ReadVideoPacket(MovieDecoder* d, AVPacket* packet) {
    if (!d->format) return false;
    for (;;) {
        av_packet_unref(packet);
        d->lastRead = av_read_frame(d->format, packet);
        if (d->lastRead < 0) return false;
        if (packet->stream_index == d->stream) return true;
    }
}

// The container opened again from its start: the packets then come as in
// the index pass, one for one.
bool ReopenContainer(MovieDecoder* d, std::string* problem) {
    av_packet_unref(d->packet);
    d->packetPending = false;
    avformat_close_input(&d->format);
    int stream = -1;
    if (OpenContainer(d->path, &d->demuxReports, &d->format, &stream, problem) != SERVE_OK) return false;
    if (stream != d->stream || d->format->streams[stream]->codecpar->codec_id != d->parameters->codec_id) {
        *problem = d->path + ": the file changed while it was read";
        return false;
    }
    return true;
}

int64_t FrameTime(const AVFrame* frame) {
    return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}

// Feeds one packet, or the end when `packet` is null, and hands every frame
// that comes out to `take`.
template <typename Take>
void Decode(MovieDecoder* d, AVCodecContext* decoder, const AVPacket* packet, Take take) {
    // Once every frame that is out has been taken, the packet goes in
    // (libavcodec's contract); the bound only guards against a decoder
    // that breaks it.
    for (int tries = 0; tries < 64; ++tries) {
        int sent = avcodec_send_packet(decoder, packet);
        // A frame that fails (a damaged packet, most often while the frame
        // threads drain) does not stop the frames behind it.
        for (int errors = 0; errors < 64;) {
            int got = avcodec_receive_frame(decoder, d->picture);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
            if (got < 0) {
                ++errors;
                continue;
            }
            take(d->picture);
            av_frame_unref(d->picture);
        }
        // A packet the decoder refuses is passed over, as the ffmpeg
        // command does.
        if (sent != AVERROR(EAGAIN)) return;
    }
}

// 5.1's turn of the display matrix (fftools' get_rotation), in degrees.
double DisplayRotation(const int32_t* matrix) {
    double theta = 0;
    if (matrix) theta = -round(av_display_rotation_get(matrix));
    theta -= 360 * floor(theta / 360 + 0.9 / 360);
    return theta;
}

bool RightAngle(const int32_t* matrix, int* degrees, std::string* problem) {
    if (!matrix) {
        *degrees = 0;
        return true;
    }
    // A mirrored picture: the command's own handling of flips is not ours to guess.
    double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0, c = matrix[3] / 65536.0, e = matrix[4] / 65536.0;
    if (a * e - b * c < 0) {
        *problem = "its display matrix mirrors the picture";
        return false;
    }
    double theta = DisplayRotation(matrix);
    if (isnan(theta)) {
        *problem = "its display matrix is degenerate";
        return false;
    }
    for (int right : {0, 90, 180, 270, 360})
        if (fabs(theta - right) < 1.0) {
            *degrees = right % 360;
            return true;
        }
    char text[96];
    snprintf(text, sizeof(text), "its display matrix turns the picture by %.0f degrees", theta);
    *problem = text;
    return false;
}

struct Output {
    int64_t pts;
    bool corrupt;
};

bool Ascending(const std::vector<Output>& outputs) {
    for (size_t i = 1; i < outputs.size(); ++i)
        if (outputs[i].pts <= outputs[i - 1].pts) return false;
    return true;
}

// Removes from the frame table the frames at or after `from` (and before
// `to`) that came out of no decode.
void KeepDecodedFrames(std::vector<int64_t>* frames, int64_t from, int64_t to,
                       const std::vector<const std::vector<Output>*>& decodes) {
    std::vector<int64_t> seen;
    for (const std::vector<Output>* outputs : decodes)
        for (const Output& o : *outputs) seen.push_back(o.pts);
    std::sort(seen.begin(), seen.end());
    std::vector<int64_t> kept;
    kept.reserve(frames->size());
    for (int64_t t : *frames)
        if (t < from || t >= to || std::binary_search(seen.begin(), seen.end(), t)) kept.push_back(t);
    frames->swap(kept);
}

// Decodes from keyframe `keyframe` (-1: the start) to the end, recording
// what comes out. The index gives only the packets and keyframes here.
bool DecodeTail(MovieDecoder* d, const MovieIndex& index, int32_t keyframe, std::vector<Output>* outputs,
                std::string* problem) {
    if (!StartRun(d, index, keyframe, false, problem)) return false;
    for (;;) {
        if (!d->packetPending && !ReadVideoPacket(d, d->packet)) break;
        d->packetPending = false;
        Decode(d, d->decoder, d->packet, [&](const AVFrame* f) {
            outputs->push_back({FrameTime(f), (f->flags & AV_FRAME_FLAG_CORRUPT) != 0});
        });
    }
    Decode(d, d->decoder, nullptr, [&](const AVFrame* f) {
        outputs->push_back({FrameTime(f), (f->flags & AV_FRAME_FLAG_CORRUPT) != 0});
    });
    StopRun(d);
    // A frame decoded without its references is no frame of a seek.
    if (keyframe >= 0)
        outputs->erase(std::remove_if(outputs->begin(), outputs->end(),
                                      [&](const Output& o) {
                                          return o.corrupt || o.pts < index.keyframes[keyframe].pts;
                                      }),
                       outputs->end());
    return true;
}

}  // namespace

std::string LibraryVersions() {
    char text[96];
    snprintf(text, sizeof(text), "avformat %u avcodec %u swscale %u avutil %u", avformat_version(),
             avcodec_version(), swscale_version(), avutil_version());
    return text;
}

ServeResult OpenMovieDecoder(const std::string& path, int threads, MovieDecoder** decoder, std::string* problem) {
    MovieDecoder* d = new MovieDecoder;
    d->path = path;
    ListenForDamage(&d->demuxReports, true);
    ServeResult opened = OpenContainer(path, &d->demuxReports, &d->format, &d->stream, problem);
    d->damagedAtOpen = d->demuxReports.count.load() != 0;
    if (opened != SERVE_OK) {
        CloseMovieDecoder(d);
        return opened;
    }
    AVStream* st = d->format->streams[d->stream];
    d->timeBase = st->time_base;
    d->averageRate = st->avg_frame_rate;
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        *problem = path + ": its first video stream is a cover picture";
        CloseMovieDecoder(d);
        return SERVE_REFUSED;
    }
    d->codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!d->codec) {
        *problem = path + ": no decoder for its " + avcodec_get_name(st->codecpar->codec_id) + " video";
        CloseMovieDecoder(d);
        return SERVE_UNREADABLE;
    }
    if (!SeekableCodec(st->codecpar->codec_id)) {
        *problem = path + ": " + d->codec->name + " video is not decoded at random";
        CloseMovieDecoder(d);
        return SERVE_REFUSED;
    }
    d->parameters = avcodec_parameters_alloc();
    d->packet = av_packet_alloc();
    d->picture = av_frame_alloc();
    if (!d->parameters || !d->packet || !d->picture || avcodec_parameters_copy(d->parameters, st->codecpar) < 0) {
        *problem = path + ": out of memory";
        CloseMovieDecoder(d);
        return SERVE_UNREADABLE;
    }
    d->threads = threads > 0 ? threads : std::min(av_cpu_count(), kAutoDecoderThreads);
    ListenForDamage(&d->reports, true);
    ListenForDamage(&d->checkerReports, true);
    if (!OpenCodecContext(d, problem)) {
        CloseMovieDecoder(d);
        return SERVE_UNREADABLE;
    }
    *decoder = d;
    return SERVE_OK;
}

void CloseMovieDecoder(MovieDecoder* d) {
    if (!d) return;
    avcodec_free_context(&d->decoder);
    avcodec_free_context(&d->checker);
    ListenForDamage(&d->reports, false);
    ListenForDamage(&d->checkerReports, false);
    ListenForDamage(&d->demuxReports, false);
    avcodec_parameters_free(&d->parameters);
    av_packet_free(&d->packet);
    av_frame_free(&d->picture);
    avformat_close_input(&d->format);
    delete d;
}

bool DecoderReorders(const MovieDecoder* d) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(d->codec->id);
    // An unknown codec may reorder: the server then goes by the timestamps.
    return !descriptor || (descriptor->props & AV_CODEC_PROP_REORDER);
}

bool IndexFitsMovie(const MovieDecoder* d, const MovieIndex& index, std::string* problem) {
    if (index.facts.streamIndex != d->stream || index.facts.codec != d->codec->name ||
        index.facts.timeBaseNum != d->timeBase.num || index.facts.timeBaseDen != d->timeBase.den) {
        *problem = d->path + ": the cached index is of another stream";
        return false;
    }
    return true;
}

ServeResult IndexMovie(MovieDecoder* d, void (*progress)(void* context, int percent), void* context,
                       MovieIndex* index, std::string* problem) {
    // What the stream says, kept: the tail's runs may open the file again.
    const AVStream* st = d->format->streams[d->stream];
    const AVRational streamRate = st->r_frame_rate, streamAspect = st->sample_aspect_ratio;
    std::vector<int32_t> streamMatrix;
    size_t matrixBytes = 0;
    if (const uint8_t* sd = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrixBytes))
        if (matrixBytes >= 9 * sizeof(int32_t))
            streamMatrix.assign(reinterpret_cast<const int32_t*>(sd), reinterpret_cast<const int32_t*>(sd) + 9);
    st = nullptr;
    int64_t fileBytes = d->format->pb ? avio_size(d->format->pb) : -1;
    int reported = -1;

    // The pass: every video packet, and the first of them decoded as the
    // ffmpeg command decodes them, from a decoder fresh at the start, up to
    // the first keyframe shown.
    std::vector<IndexedPacket> packets;
    std::vector<int64_t> seekTimes, durations;
    std::vector<Output> head;
    bool headDone = false, firstSeen = false;
    int64_t firstKeyPts = AV_NOPTS_VALUE;
    int firstWidth = 0, firstHeight = 0;
    AVPixelFormat firstFormat = AV_PIX_FMT_NONE;
    AVRational firstAspect{0, 1};
    std::vector<int32_t> frameMatrix;
    auto record = [&](const AVFrame* f) {
        if (!firstSeen) {
            firstSeen = true;
            firstWidth = f->width;
            firstHeight = f->height;
            firstFormat = static_cast<AVPixelFormat>(f->format);
            firstAspect = f->sample_aspect_ratio;
            const AVFrameSideData* sd = av_frame_get_side_data(f, AV_FRAME_DATA_DISPLAYMATRIX);
            if (sd && sd->size >= 9 * sizeof(int32_t))
                frameMatrix.assign(reinterpret_cast<const int32_t*>(sd->data),
                                   reinterpret_cast<const int32_t*>(sd->data) + 9);
        }
        head.push_back({FrameTime(f), (f->flags & AV_FRAME_FLAG_CORRUPT) != 0});
        if (firstKeyPts != AV_NOPTS_VALUE && FrameTime(f) != AV_NOPTS_VALUE && FrameTime(f) >= firstKeyPts)
            headDone = true;
    };
    // Where the file shows damage: the demuxer's errors, packets flagged
    // corrupt or not whole, the decoder's errors once frames come.
    const AVCodecID id = d->parameters->codec_id;
    const bool h26x = id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC;
    const int lengthSize =
        h26x ? H26xLengthSize(d->parameters->extradata, static_cast<size_t>(std::max(0, d->parameters->extradata_size)),
                              id == AV_CODEC_ID_HEVC)
             : 0;
    std::vector<int32_t> damaged;
    int demuxReports = d->demuxReports.count.load();
    while (ReadVideoPacket(d, d->packet)) {
        const AVPacket* p = d->packet;
        const int32_t ordinal = static_cast<int32_t>(packets.size());
        const size_t bytes = static_cast<size_t>(std::max(0, p->size));
        bool whole = !(p->flags & AV_PKT_FLAG_CORRUPT) && d->demuxReports.count.load() == demuxReports;
        if (whole && h26x) whole = H26xPacketWhole(p->data, bytes, lengthSize, id == AV_CODEC_ID_HEVC);
        if (whole && id == AV_CODEC_ID_MJPEG) whole = JpegPacketWhole(p->data, bytes);
        if (whole && (id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_MPEG1VIDEO))
            whole = MpegVideoPacketWhole(p->data, bytes);
        if (whole && id == AV_CODEC_ID_VP9) whole = Vp9PacketWhole(p->data, bytes);
        if (!whole) damaged.push_back(ordinal);
        demuxReports = d->demuxReports.count.load();
        if (packets.size() >= static_cast<size_t>(INT32_MAX / 2)) {
            *problem = d->path + ": too many packets";
            return SERVE_REFUSED;
        }
        IndexedPacket ip;
        ip.pts = p->pts;
        ip.size = std::max(0, p->size);
        ip.flags = static_cast<uint8_t>((p->flags & AV_PKT_FLAG_KEY ? PACKET_KEY : 0) |
                                        (p->flags & AV_PKT_FLAG_DISCARD ? PACKET_DISCARD : 0) |
                                        (p->pts != AV_NOPTS_VALUE ? PACKET_HAS_PTS : 0));
        if (ip.pts == AV_NOPTS_VALUE) ip.pts = 0;
        packets.push_back(ip);
        seekTimes.push_back(p->dts != AV_NOPTS_VALUE ? p->dts : p->pts);
        durations.push_back(p->duration);
        if ((ip.flags & (PACKET_KEY | PACKET_HAS_PTS)) == (PACKET_KEY | PACKET_HAS_PTS) &&
            firstKeyPts == AV_NOPTS_VALUE)
            firstKeyPts = p->pts;
        if (!headDone) {
            int before = d->reports.count.load();
            Decode(d, d->decoder, p, record);
            if (firstSeen && d->reports.count.load() != before) damaged.push_back(ordinal);
        }
        if (progress && fileBytes > 0) {
            int64_t at = avio_tell(d->format->pb);
            int percent = static_cast<int>(std::min<int64_t>(100, std::max<int64_t>(0, at * 100 / fileBytes)));
            if (percent != reported) progress(context, reported = percent);
        }
    }
    if (d->lastRead != AVERROR_EOF) damaged.push_back(static_cast<int32_t>(packets.size()));
    bool wholeFileDecoded = false;
    if (!headDone) {
        Decode(d, d->decoder, nullptr, record);
        wholeFileDecoded = true;
    }
    if (progress && reported != 100) progress(context, 100);
    avcodec_flush_buffers(d->decoder);
    av_packet_unref(d->packet);

    if (packets.empty()) {
        *problem = d->path + ": its video stream has no packets";
        return SERVE_UNREADABLE;
    }
    MovieIndex out;
    out.packets = packets;
    std::vector<int64_t>& frames = out.facts.frameTimes;
    for (size_t i = 0; i < packets.size(); ++i) {
        const IndexedPacket& p = packets[i];
        if (p.flags & PACKET_DISCARD) continue;
        if (!(p.flags & PACKET_HAS_PTS)) {
            *problem = d->path + ": its video packets carry no timestamps";
            return SERVE_REFUSED;
        }
        frames.push_back(p.pts);
        if (p.flags & PACKET_KEY)
            out.keyframes.push_back({p.pts, seekTimes[i], static_cast<int32_t>(i)});
    }
    // A keyframe that is never shown still starts a decode.
    for (size_t i = 0; i < packets.size(); ++i)
        if ((packets[i].flags & (PACKET_DISCARD | PACKET_KEY | PACKET_HAS_PTS)) ==
            (PACKET_DISCARD | PACKET_KEY | PACKET_HAS_PTS))
            out.keyframes.push_back({packets[i].pts, seekTimes[i], static_cast<int32_t>(i)});
    std::sort(frames.begin(), frames.end());
    std::sort(out.keyframes.begin(), out.keyframes.end(),
              [](const IndexedKeyframe& a, const IndexedKeyframe& b) { return a.pts < b.pts; });
    if (!PrepareIndexLookups(&out)) {
        *problem = d->path + ": two of its video packets share a timestamp";
        return SERVE_REFUSED;
    }
    if (frames.empty() || !firstSeen) {
        *problem = d->path + ": no frame of it decodes";
        return SERVE_UNREADABLE;
    }
    if (out.keyframes.empty()) {
        *problem = d->path + ": its video has no keyframe to start a decode from";
        return SERVE_REFUSED;
    }
    for (size_t i = 1; i < out.keyframes.size(); ++i)
        if (out.keyframes[i].ordinal < out.keyframes[i - 1].ordinal) {
            *problem = d->path + ": its keyframes are shown in another order than they are stored";
            return SERVE_REFUSED;
        }

    // The head: what the ffmpeg command's decoder gave from the start.
    // Frames come out in presentation order, each of a packet's timestamp;
    // packets before the last frame seen that gave none are no frames.
    auto matchesIndex = [&](const std::vector<Output>& outputs) {
        if (!Ascending(outputs)) return false;
        for (const Output& o : outputs)
            if (o.pts == AV_NOPTS_VALUE || PacketAtTime(out, o.pts) < 0) return false;
        return true;
    };
    if (!matchesIndex(head)) {
        *problem = d->path + ": its first frames do not decode as its packets are timed";
        return SERVE_REFUSED;
    }
    const int64_t headEnd = wholeFileDecoded ? INT64_MAX : head.back().pts;
    KeepDecodedFrames(&frames, INT64_MIN, headEnd, {&head});

    // The tail: from the keyframe shown before every packet stored after
    // the last keyframe, to the end, once more from the keyframe before
    // when frames are missing (a keyframe that does not start a clean
    // decode); a frame neither gave, and the head did not, does not decode.
    if (!wholeFileDecoded) {
        int32_t lastStored = 0;
        for (const IndexedKeyframe& k : out.keyframes) lastStored = std::max(lastStored, k.ordinal);
        int64_t earliest = INT64_MAX;
        for (size_t i = static_cast<size_t>(lastStored); i < packets.size(); ++i)
            if ((packets[i].flags & PACKET_HAS_PTS) && !(packets[i].flags & PACKET_DISCARD))
                earliest = std::min(earliest, packets[i].pts);
        int32_t start = KeyframeFor(out, earliest == INT64_MAX ? out.keyframes.back().pts : earliest);
        std::vector<Output> tail;
        if (!DecodeTail(d, out, start, &tail, problem)) return SERVE_REFUSED;
        if (!matchesIndex(tail)) {
            *problem = d->path + ": its last frames do not decode as its packets are timed";
            return SERVE_REFUSED;
        }
        const int64_t from = start >= 0 ? out.keyframes[start].pts : INT64_MIN;
        std::vector<int64_t> afterTail = frames;
        KeepDecodedFrames(&afterTail, from, INT64_MAX, {&head, &tail});
        if (afterTail.size() != frames.size() && start >= 0) {
            std::vector<Output> again;
            if (!DecodeTail(d, out, start - 1, &again, problem)) return SERVE_REFUSED;
            if (!matchesIndex(again)) {
                *problem = d->path + ": its last frames do not decode as its packets are timed";
                return SERVE_REFUSED;
            }
            afterTail = frames;
            KeepDecodedFrames(&afterTail, from, INT64_MAX, {&head, &again});
        }
        frames.swap(afterTail);
        // Damage between the first keyframe and the tail: a packet there
        // that gives no frame would number every later frame otherwise
        // than the ffmpeg command does, and nothing short of decoding it
        // all tells. The tail's own damage (a cut-off recording) is what
        // its decode found.
        int32_t firstKey = INT32_MAX;
        for (const IndexedKeyframe& k : out.keyframes) firstKey = std::min(firstKey, k.ordinal);
        const int32_t tailStart = start >= 0 ? out.keyframes[start].ordinal : 0;
        // Damage the demuxer met while probing the streams: packets read
        // then come again from its buffer, and where it lies is not known.
        if (d->damagedAtOpen) damaged.push_back(firstKey + 1);
        for (int32_t at : damaged)
            if (at > firstKey && at < tailStart) {
                char text[128];
                snprintf(text, sizeof(text), ": its video is damaged at packet %d of %zu", at, packets.size());
                *problem = d->path + text;
                return SERVE_REFUSED;
            }
    }
    if (frames.empty()) {
        *problem = d->path + ": no frame of it decodes";
        return SERVE_UNREADABLE;
    }

    // The facts, from the stream and the first frame, as the ffmpeg
    // command's filters see them.
    ServedFacts& f = out.facts;
    f.frameCount = static_cast<int32_t>(frames.size());
    if (!frameMatrix.empty() && frameMatrix != streamMatrix) {
        *problem = d->path + ": its frames carry a display matrix of their own";
        return SERVE_REFUSED;
    }
    std::string turn;
    if (!RightAngle(streamMatrix.empty() ? nullptr : streamMatrix.data(), &f.rotation, &turn)) {
        *problem = d->path + ": " + turn;
        return SERVE_REFUSED;
    }
    if (firstWidth <= 0 || firstHeight <= 0 || firstWidth > 65536 || firstHeight > 65536 ||
        firstFormat == AV_PIX_FMT_NONE) {
        *problem = d->path + ": its first frame has no picture";
        return SERVE_UNREADABLE;
    }
    out.decodedWidth = firstWidth;
    out.decodedHeight = firstHeight;
    bool turned = f.rotation == 90 || f.rotation == 270;
    f.width = turned ? firstHeight : firstWidth;
    f.height = turned ? firstWidth : firstHeight;
    AVRational aspect = streamAspect.num ? streamAspect : firstAspect;
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        if (turned) std::swap(aspect.num, aspect.den);
        av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, INT32_MAX);
        f.aspectNum = aspect.num;
        f.aspectDen = aspect.den;
    }
    f.timeBaseNum = d->timeBase.num;
    f.timeBaseDen = d->timeBase.den;
    // The last frame lasts as long as its packet says, else as the frames before it.
    int64_t lastDuration = 0;
    int32_t lastPacket = PacketAtTime(out, frames.back());
    if (lastPacket >= 0) lastDuration = durations[lastPacket];
    if (lastDuration <= 0 && frames.size() > 1) lastDuration = frames.back() - frames[frames.size() - 2];
    if (lastDuration <= 0 && streamRate.num > 0 && streamRate.den > 0)
        lastDuration = av_rescale_q(1, av_inv_q(streamRate), d->timeBase);
    if (lastDuration <= 0) lastDuration = 1;
    f.endTime = frames.back() + lastDuration;
    int num = 0, den = 1;
    av_reduce(&num, &den, static_cast<int64_t>(f.frameCount) * d->timeBase.den,
              (f.endTime - frames.front()) * d->timeBase.num, INT32_MAX);
    if (num <= 0 || den <= 0) {
        num = 25;
        den = 1;
    }
    f.averageRateNum = num;
    f.averageRateDen = den;
    if (streamRate.num > 0 && streamRate.den > 0) {
        f.rateNum = streamRate.num;
        f.rateDen = streamRate.den;
    } else {
        f.rateNum = num;
        f.rateDen = den;
    }
    int64_t shortest = INT64_MAX, longest = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        shortest = std::min(shortest, frames[i] - frames[i - 1]);
        longest = std::max(longest, frames[i] - frames[i - 1]);
    }
    // Durations one tick apart are the time base's rounding of one rate.
    f.variableRate = frames.size() > 1 && longest - shortest > 1;
    f.codec = d->codec->name;
    f.pixelFormat = av_get_pix_fmt_name(firstFormat) ? av_get_pix_fmt_name(firstFormat) : "unknown";
    f.streamIndex = d->stream;
    *index = std::move(out);
    return SERVE_OK;
}

const RunPosition& CurrentRun(const MovieDecoder* d) { return d->run; }

void StopRun(MovieDecoder* d) {
    d->run = RunPosition();
    av_packet_unref(d->packet);
    d->packetPending = false;
}

namespace {

// The run found its first packet: both decoders are ready for it.
int32_t FirstFrameFrom(const MovieIndex& index, int64_t pts) {
    const std::vector<int64_t>& times = index.facts.frameTimes;
    return static_cast<int32_t>(std::lower_bound(times.begin(), times.end(), pts) - times.begin());
}

bool Begin(MovieDecoder* d, const MovieIndex& index, int32_t keyframe, int32_t ordinal, bool pending, bool linear,
           bool checked, std::string* problem) {
    d->checkerFrames.clear();
    d->damagedFrom = INT32_MAX;
    d->expectedFrame = keyframe < 0 ? 0 : FirstFrameFrom(index, index.keyframes[keyframe].pts);
    if (checked && !OpenCodecContext(d, 1, &d->checkerReports, &d->checker, problem)) {
        StopRun(d);
        return false;
    }
    d->packetPending = pending;
    d->reportsAtRunStart = d->reports.count.load();
    d->run.linear = linear;
    d->run.active = true;
    d->run.origin = keyframe;
    d->run.nextOrdinal = ordinal;
    d->run.checked = checked;
    return true;
}

}  // namespace

bool StartRun(MovieDecoder* d, const MovieIndex& index, int32_t keyframe, bool checked, std::string* problem) {
    StopRun(d);
    if (keyframe < 0) {
        // From the start, with a decoder as fresh as the ffmpeg command's.
        if (!ReopenContainer(d, problem) || !OpenCodecContext(d, problem)) return false;
        d->demuxAtRunStart = d->demuxReports.count.load();
        return Begin(d, index, -1, 0, false, true, checked, problem);
    }
    if (!d->format && !ReopenContainer(d, problem)) return false;
    avcodec_flush_buffers(d->decoder);
    const int32_t target = index.keyframes[keyframe].ordinal;
    // Seek by the keyframe's time, then by earlier ones while the demuxer
    // lands past it; packets before it are read and passed over.
    d->demuxAtRunStart = d->demuxReports.count.load();
    for (int tries = 0; !d->seekUnreliable && tries < kSeekTries && keyframe - tries >= 0; ++tries) {
        if (av_seek_frame(d->format, d->stream, index.keyframes[keyframe - tries].seekTime, AVSEEK_FLAG_BACKWARD) < 0)
            break;
        int unknown = 0;
        bool overshot = false;
        while (ReadVideoPacket(d, d->packet)) {
            int32_t ordinal = d->packet->pts != AV_NOPTS_VALUE ? PacketAtTime(index, d->packet->pts) : -1;
            if (ordinal == target && d->demuxReports.count.load() == d->demuxAtRunStart)
                return Begin(d, index, keyframe, target, true, false, checked, problem);
            if (ordinal >= target) {
                overshot = ordinal > target;
                break;
            }
            if (ordinal < 0 && ++unknown > kUnknownPacketsAfterSeek) break;
        }
        if (d->demuxReports.count.load() != d->demuxAtRunStart) d->seekUnreliable = true;
        if (!overshot) break;
    }
    // The demuxer cannot land before it: read from the start, counting.
    if (!ReopenContainer(d, problem)) return false;
    d->demuxAtRunStart = d->demuxReports.count.load();
    for (int32_t ordinal = 0; ReadVideoPacket(d, d->packet); ++ordinal) {
        const IndexedPacket& expected = index.packets[ordinal];
        bool timed = d->packet->pts != AV_NOPTS_VALUE;
        if (timed != ((expected.flags & PACKET_HAS_PTS) != 0) || (timed && d->packet->pts != expected.pts)) break;
        if (ordinal == target) return Begin(d, index, keyframe, target, true, true, checked, problem);
        if (ordinal + 1 >= static_cast<int32_t>(index.packets.size())) break;
    }
    StopRun(d);
    char text[64];
    snprintf(text, sizeof(text), "%d", target);
    *problem = d->path + ": packet " + text + " cannot be found again";
    return false;
}

bool StepRun(MovieDecoder* d, const MovieIndex& index,
             void (*take)(void* context, int32_t frame, const AVFrame* picture), void* context,
             std::string* problem) {
    problem->clear();
    RunPosition& run = d->run;
    if (!run.active) return false;
    bool broken = false, damaged = false;
    // The single-threaded decode of a checked run goes first: its frames
    // come out sooner than the frame threads'.
    auto check = [&](const AVFrame* f) {
        int64_t pts = FrameTime(f);
        if (pts == AV_NOPTS_VALUE) return;
        if (!d->checkerFrames.empty() && pts <= d->checkerFrames.back().first) return;
        d->checkerFrames.emplace_back(pts, PictureHash(f));
    };
    // Frames skipped between two that came out did not decode: telling
    // when the run started before their keyframe (from there, an open
    // GOP's keyframe may leave a frame out that an earlier start gives).
    auto noteMissing = [&](int32_t upTo) {
        for (int32_t m = d->expectedFrame; m < upTo; ++m)
            if (run.origin < 0 || run.origin < KeyframeFor(index, index.facts.frameTimes[m])) {
                run.firstMissing = std::min(run.firstMissing, m);
                return;
            }
    };
    auto give = [&](const AVFrame* f) {
        if (broken || damaged) return;
        if (!run.checked && d->reports.count.load() != d->reportsAtRunStart) {
            // Frames out before the report were decoded before the damage.
            damaged = true;
            return;
        }
        int64_t pts = FrameTime(f);
        int32_t frame = pts != AV_NOPTS_VALUE ? FrameAtTime(index, pts) : -1;
        if (frame < 0) {
            // A packet that is no frame (discarded, or found not to decode
            // in the ffmpeg command) came out after all: not ours to give.
            if (pts != AV_NOPTS_VALUE && PacketAtTime(index, pts) >= 0) return;
            broken = true;
            *problem = d->path + ": a frame decodes with a timestamp its packets do not have";
            return;
        }
        if (frame <= run.lastFrame) {
            broken = true;
            *problem = d->path + ": frames decode out of order";
            return;
        }
        run.lastFrame = frame;
        if (frame >= d->expectedFrame) {
            noteMissing(frame);
            d->expectedFrame = frame + 1;
        }
        // Frames shown before the run's keyframe, or decoded without their
        // references, are exact only from an earlier start.
        if (run.origin >= 0 && (pts < index.keyframes[run.origin].pts || (f->flags & AV_FRAME_FLAG_CORRUPT)))
            return;
        if (run.checked) {
            auto& seen = d->checkerFrames;
            auto at = std::lower_bound(seen.begin(), seen.end(), std::make_pair(pts, uint64_t(0)));
            bool alike = at != seen.end() && at->first == pts && at->second == PictureHash(f);
            seen.erase(seen.begin(), at);
            if (!alike || PacketAtTime(index, pts) >= d->damagedFrom) {
                take(context, frame, nullptr);
                return;
            }
        }
        take(context, frame, f);
    };
    auto finish = [&](bool ended) {
        if (ended && !broken && !damaged) noteMissing(index.facts.frameCount);
        int32_t origin = run.origin, missing = run.firstMissing;
        StopRun(d);
        d->run.origin = origin;
        d->run.firstMissing = missing;
        d->run.ended = ended;
        d->run.damageSeen = damaged;
        return false;
    };
    // The single-threaded decoder reports damage while it decodes the
    // packet at fault: that packet and all after it are suspect, but for
    // packets shown before the run's keyframe, which miss their references
    // by design.
    auto checkPacket = [&](const AVPacket* packet, int32_t ordinal) {
        int before = d->checkerReports.count.load();
        Decode(d, d->checker, packet, check);
        bool leading = packet && run.origin >= 0 && packet->pts != AV_NOPTS_VALUE &&
                       packet->pts < index.keyframes[run.origin].pts;
        if (d->checkerReports.count.load() != before && !leading) d->damagedFrom = std::min(d->damagedFrom, ordinal);
    };
    if (!d->packetPending && !ReadVideoPacket(d, d->packet)) {
        if (run.checked) checkPacket(nullptr, run.nextOrdinal - 1);
        Decode(d, d->decoder, nullptr, give);
        return finish(true);
    }
    d->packetPending = false;
    const int32_t packetCount = static_cast<int32_t>(index.packets.size());
    const AVPacket* p = d->packet;
    int32_t ordinal = p->pts != AV_NOPTS_VALUE ? PacketAtTime(index, p->pts) : -1;
    bool expected = run.nextOrdinal < packetCount &&
                    (p->pts != AV_NOPTS_VALUE ? ordinal == run.nextOrdinal
                                              : !(index.packets[run.nextOrdinal].flags & PACKET_HAS_PTS)) &&
                    p->size == index.packets[run.nextOrdinal].size;
    if (!expected) {
        *problem = d->path + ": its packets read differently from their index";
        return finish(false);
    }
    if (!run.linear && d->demuxReports.count.load() != d->demuxAtRunStart) {
        // What the demuxer reads after a seek with errors may not be what it
        // read from the start: runs read from the start from now on.
        d->seekUnreliable = true;
        *problem = d->path + ": its packets read with errors after a seek";
        return finish(false);
    }
    ++run.nextOrdinal;
    if (run.checked) checkPacket(p, run.nextOrdinal - 1);
    Decode(d, d->decoder, p, give);
    av_packet_unref(d->packet);
    if (broken || damaged) return finish(false);
    return true;
}
