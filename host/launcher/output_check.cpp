/*
 * Reads a written movie back and compares it with what was promised. ReadOutputFacts gathers size,
 * durations, presence of sound and a frame count taken from the packets themselves; KeepsPromise
 * then judges those facts without touching the file. A duration of -1 means the container gave
 * none, and the checks that need it are skipped.
 */
#include "output_check.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "frame_server.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

std::string SecondsText(double s) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// A stream's duration in seconds as the container gives it, -1 when it
// gives none. Matroska keeps it as each stream's DURATION tag,
// "HH:MM:SS.nnnnnnnnn", which its muxer writes.
double StreamSeconds(const AVStream* st) {
    // The duration is in time base units: 250 at 1/25 is 10 seconds.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return static_cast<double>(st->duration) * av_q2d(st->time_base);
    const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    char end = 0;
    // The trailing %c catches leftover text: a well-formed tag fills exactly three fields, and a
    // fourth means something follows the seconds. "00:01:02.500000000" gives 62.5.
    if (!tag || sscanf(tag->value, "%u:%u:%lf%c", &hours, &minutes, &seconds, &end) != 3 || minutes >= 60 ||
        seconds < 0 || seconds >= 60)
        return -1.0;
    double total = hours * 3600.0 + minutes * 60.0 + seconds;
    return total > 0 ? total : -1.0;
}

}  // namespace

bool ReadOutputFacts(const std::string& path, OutputFacts* facts, std::string* problem) {
    *facts = OutputFacts();
    QuietLibav();
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        *problem = "it cannot be read back";
        return false;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        *problem = "it cannot be read back";
        return false;
    }
    int video = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        // The first stream of each kind is the one described; later ones are passed over.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) {
            video = static_cast<int>(i);
            facts->width = st->codecpar->width;
            facts->height = st->codecpar->height;
            facts->videoSeconds = StreamSeconds(st);
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !facts->hasSound) {
            facts->hasSound = true;
            facts->soundSeconds = StreamSeconds(st);
        }
    }
    if (video < 0) {
        avformat_close_input(&fmt);
        *problem = "it holds no picture";
        return false;
    }
    // Its packets counted, a frame each: a read of the file, nothing
    // decoded. A file cut short ends the count where it ends.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != video) fmt->streams[i]->discard = AVDISCARD_ALL;
    AVPacket* packet = av_packet_alloc();
    int64_t count = 0;
    // r starts at 0 so that a failed packet allocation, which skips the loop, does not look like a
    // normal end of file.
    int r = 0;
    while (packet && (r = av_read_frame(fmt, packet)) >= 0) {
        if (packet->stream_index == video) ++count;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&fmt);
    // av_read_frame returns a negative value for errors and for the end alike. Only AVERROR_EOF
    // means that the whole file was read and the count can be used.
    if (r != AVERROR_EOF) {
        *problem = "it cannot be read to its end";
        return false;
    }
    facts->frames = count;
    return true;
}

// The first broken promise ends the check and sets *problem. *soundNote is cleared at the start
// and filled only when the result is true.
bool KeepsPromise(const OutputFacts& f, const OutputPromise& p, std::string* problem, std::string* soundNote) {
    soundNote->clear();
    if (f.frames != p.frames) {
        *problem = "it holds " + std::to_string(f.frames) + " of the " + std::to_string(p.frames) + " frames";
        return false;
    }
    // The slack is one and a half frames plus 2 ms: with frameSeconds at 0.04, the picture may be
    // off by 0.062 s.
    if (f.videoSeconds >= 0 && fabs(f.videoSeconds - p.seconds) > p.frameSeconds * 1.5 + 0.002) {
        *problem = "its picture lasts " + SecondsText(f.videoSeconds) + ", not " + SecondsText(p.seconds);
        return false;
    }
    if (p.sound && !f.hasSound) {
        *problem = "it has no sound";
        return false;
    }
    // Sound is judged differently in the two directions. For a promise of 10 s, sound of 10.2 s
    // fails here, 9.8 s passes with a note that it ends 0.20 s early, and 9.95 s passes silently.
    if (p.sound && f.soundSeconds >= 0 && f.soundSeconds - p.seconds > 0.1) {
        *problem = "its sound lasts " + SecondsText(f.soundSeconds) + ", its picture " + SecondsText(p.seconds);
        return false;
    }
    if (p.sound && f.soundSeconds >= 0 && p.seconds - f.soundSeconds > 0.1) {
        char note[96];
        snprintf(note, sizeof note, "its sound ends %.2f s before the picture, where the input's sound ends",
                 p.seconds - f.soundSeconds);
        *soundNote = note;
    }
    return true;
}
