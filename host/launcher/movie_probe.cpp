/*
 * Opens a movie with libavformat and copies what its headers and first packets tell into a
 * MovieProbe. ProbeMovie comes first, since it resets the whole struct; CountFrames then fills in
 * the frame count if that is still zero. Both choose the picture stream through FirstVideo, so the
 * count belongs to the stream that was described. Each opens the file for itself and closes it
 * before returning, and pipes are kept away from both because reading would use up their data.
 */
#include "movie_probe.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "frame_server.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Unknown and square aspects both come out empty. Others are reduced to lowest terms: 32/30 gives
// "16:15".
std::string AspectText(AVRational a) {
    if (a.num <= 0 || a.den <= 0 || a.num == a.den) return std::string();
    av_reduce(&a.num, &a.den, a.num, a.den, INT32_MAX);
    return std::to_string(a.num) + ":" + std::to_string(a.den);
}

// Timestamps count in units of the stream's time base: 90000 at 1/90000 is 1.0 second. A missing
// one counts as zero.
double Seconds(int64_t ts, AVRational tb) {
    return ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts) * av_q2d(tb);
}

// The degrees a player turns the picture, as ffprobe shows them: the
// display matrix's, else the old "rotate" tag.
int RotationOf(const AVStream* st) {
    double degrees = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix) degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    else if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "rotate", nullptr, 0)) degrees = atof(tag->value);
    // A display matrix that cannot be inverted yields NaN, and converting that to int would be
    // undefined.
    if (degrees != degrees) return 0;  // not a number
    // Rounds to the nearest degree, away from zero at halves, then wraps into 0..359: -90 becomes
    // -90.5, truncates to -90 and ends as 270.
    int d = static_cast<int>(degrees < 0 ? degrees - 0.5 : degrees + 0.5);
    return ((d % 360) + 360) % 360;
}

// Opens with the decoder's input options that are the demuxer's.
AVFormatContext* OpenMovie(const std::string& path, const std::vector<std::string>& inputOptions,
                           std::string* problem) {
    QuietLibav();
    AVDictionary* options = nullptr;
    // The options come as name and value pairs; a last name without a value is ignored, and so are
    // names other than -framerate.
    for (size_t i = 0; i + 1 < inputOptions.size(); i += 2)
        if (inputOptions[i] == "-framerate") av_dict_set(&options, "framerate", inputOptions[i + 1].c_str(), 0);
    AVFormatContext* fmt = nullptr;
    int r = avformat_open_input(&fmt, path.c_str(), nullptr, &options);
    // avformat_open_input leaves the entries it did not use in the dictionary, so it is freed on
    // success and failure alike. On failure fmt has already been freed by that call.
    av_dict_free(&options);
    if (r < 0) {
        *problem = "it cannot be read as a movie";
        return nullptr;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        *problem = "it cannot be read as a movie";
        return nullptr;
    }
    // The caller owns the context and must close it with avformat_close_input.
    return fmt;
}

// Cover art is stored as a video stream with one attached picture; skipping it keeps a song's
// cover from passing as a movie. Returns -1 if no other video stream exists.
int FirstVideo(const AVFormatContext* fmt) {
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    return -1;
}

}  // namespace

namespace {

bool IsStream(const std::string& path) {
    struct stat st;
    // A path that stat cannot find is not a stream, so a pattern such as frame%04d.png still goes
    // on to libavformat.
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

bool ProbeMovie(const std::string& path, const std::vector<std::string>& inputOptions, MovieProbe* probe,
                std::string* problem) {
    *probe = MovieProbe();
    // A pipe is read once, by its decoder (pipe_relay.h).
    if (IsStream(path)) {
        *problem = "it is a pipe";
        return false;
    }
    AVFormatContext* fmt = OpenMovie(path, inputOptions, problem);
    if (!fmt) return false;
    probe->formatName = fmt->iformat ? fmt->iformat->name : "";
    // The container's start time is in microseconds, unlike the stream times, which need their own
    // time base.
    probe->startSeconds = fmt->start_time == AV_NOPTS_VALUE ? 0.0 : fmt->start_time / 1e6;
    int video = FirstVideo(fmt);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // The first audio track alone sets audioCodec and audioStart; every track adds its codec
        // to the list. This happens before the picture is checked, so the sound facts are filled
        // even when the call fails for want of one.
        if (!probe->hasAudio) {
            probe->audioCodec = avcodec_get_name(st->codecpar->codec_id);
            probe->audioStart = Seconds(st->start_time, st->time_base);
        }
        probe->hasAudio = true;
        probe->audioCodecs.push_back(avcodec_get_name(st->codecpar->codec_id));
    }
    if (video < 0) {
        avformat_close_input(&fmt);
        *problem = "it holds no picture (it has no video stream)";
        return false;
    }
    const AVStream* st = fmt->streams[video];
    const AVCodecParameters* par = st->codecpar;
    probe->hasVideo = true;
    probe->videoCodec = avcodec_get_name(par->codec_id);
    probe->pixelFormat = par->format >= 0 ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)) : "";
    // r_frame_rate is preferred and the average is the fallback. If neither is usable, the
    // struct's default of 25/1 stays.
    AVRational rate = st->r_frame_rate.num > 0 ? st->r_frame_rate : st->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        probe->rateNum = rate.num;
        probe->rateDen = rate.den;
    }
    // Zero when the container does not give a count, which is what makes CountFrames read the
    // packets.
    probe->frames = st->nb_frames;
    probe->videoStart = Seconds(st->start_time, st->time_base);
    probe->rotation = RotationOf(st);
    // The container's aspect wins over the one in the codec parameters.
    AVRational aspect = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    probe->sampleAspect = AspectText(aspect);
    // The decoder turns the picture as a player would.
    bool turned = probe->rotation == 90 || probe->rotation == 270;
    // A quarter turn swaps the sides, so 1920x1080 at 90 degrees is reported as 1080x1920. The
    // pixel aspect has to be inverted with them: 16:15 becomes 15:16.
    probe->width = turned ? par->height : par->width;
    probe->height = turned ? par->width : par->height;
    if (turned && !probe->sampleAspect.empty()) {
        size_t colon = probe->sampleAspect.find(':');
        probe->sampleAspect = probe->sampleAspect.substr(colon + 1) + ":" + probe->sampleAspect.substr(0, colon);
    }
    // st and par point into the context and must not be used after this.
    avformat_close_input(&fmt);
    if (probe->width <= 0 || probe->height <= 0) {
        *problem = "it holds no picture (its video stream has no size)";
        return false;
    }
    return true;
}

bool CountFrames(const std::string& path, const std::vector<std::string>& inputOptions, MovieProbe* probe,
                 std::string* problem) {
    // A pipe's frames are counted as they come, by what reads them.
    if (probe->frames > 0 || IsStream(path)) return true;
    // No frame count in the container (e.g. Matroska, WebM, picture
    // files): count the packets, a read without decoding.
    AVFormatContext* fmt = OpenMovie(path, inputOptions, problem);
    if (!fmt) return false;
    int video = FirstVideo(fmt);
    // Discarding lets the demuxer skip the other streams' packets. It may still deliver some, so
    // the loop checks the stream index as well.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != video) fmt->streams[i]->discard = AVDISCARD_ALL;
    AVPacket* packet = av_packet_alloc();
    int64_t count = 0;
    // If no packet could be allocated the loop does not run, and the zero count is reported as a
    // failure below.
    while (packet && av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == video) ++count;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&fmt);
    probe->frames = count;
    if (count <= 0) {
        *problem = "no frames are found in it";
        return false;
    }
    return true;
}
