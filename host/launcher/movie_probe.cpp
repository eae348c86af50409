#include "movie_probe.h"

#include <stdlib.h>

#include "child_process.h"

namespace {

// "streams.stream.0.width=320" -> stream 0, key "width", value "320";
// quotes around strings go.
struct FlatLine {
    int stream = -1;
    std::string key;
    std::string value;
};

bool SplitFlatLine(const std::string& line, FlatLine* out) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const std::string prefix = "streams.stream.";
    out->stream = -1;
    if (key.compare(0, prefix.size(), prefix) == 0) {
        size_t dot = key.find('.', prefix.size());
        if (dot == std::string::npos) return false;
        out->stream = atoi(key.substr(prefix.size(), dot - prefix.size()).c_str());
        key = key.substr(dot + 1);
    }
    out->key = key;
    out->value = value;
    return true;
}

bool ParseFraction(const std::string& text, int64_t* num, int64_t* den) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    int64_t n = atoll(text.substr(0, slash).c_str());
    int64_t d = atoll(text.substr(slash + 1).c_str());
    if (n <= 0 || d <= 0) return false;
    *num = n;
    *den = d;
    return true;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

MovieProbe ParseProbeText(const std::string& flat) {
    MovieProbe probe;
    int videoStream = -1;
    int64_t width = 0, height = 0;
    bool haveRate = false;
    std::string avgRate;
    size_t start = 0;
    // Streams come in order; a stream's lines follow its codec_type, so the
    // first video stream is known by the time its other lines are read.
    std::vector<std::string> typeOf;
    std::vector<FlatLine> lines;
    while (start < flat.size()) {
        size_t end = flat.find('\n', start);
        if (end == std::string::npos) end = flat.size();
        FlatLine line;
        if (SplitFlatLine(flat.substr(start, end - start), &line)) lines.push_back(line);
        start = end + 1;
    }
    for (const FlatLine& l : lines) {
        if (l.stream >= 0 && l.key == "codec_type") {
            if (static_cast<size_t>(l.stream) >= typeOf.size()) typeOf.resize(l.stream + 1);
            typeOf[l.stream] = l.value;
            if (l.value == "video" && videoStream < 0) videoStream = l.stream;
        }
    }
    for (const FlatLine& l : lines) {
        if (l.stream < 0) {
            if (l.key == "format.format_name") probe.formatName = l.value;
            if (l.key == "format.start_time" && l.value != "N/A") probe.startSeconds = atof(l.value.c_str());
            continue;
        }
        const std::string& type = static_cast<size_t>(l.stream) < typeOf.size() ? typeOf[l.stream] : std::string();
        if (type == "audio" && l.key == "start_time" && probe.audioCodecs.size() <= 1 && l.value != "N/A")
            probe.audioStart = atof(l.value.c_str());
        if (type == "audio" && l.key == "codec_name") {
            if (!probe.hasAudio) probe.audioCodec = l.value;
            probe.hasAudio = true;
            probe.audioCodecs.push_back(l.value);
        }
        if (l.stream != videoStream) continue;
        probe.hasVideo = true;
        if (l.key == "codec_name") probe.videoCodec = l.value;
        else if (l.key == "pix_fmt") probe.pixelFormat = l.value;
        else if (l.key == "start_time" && l.value != "N/A") probe.videoStart = atof(l.value.c_str());
        else if (l.key == "width") width = atoll(l.value.c_str());
        else if (l.key == "height") height = atoll(l.value.c_str());
        else if (l.key == "r_frame_rate") haveRate = ParseFraction(l.value, &probe.rateNum, &probe.rateDen);
        else if (l.key == "avg_frame_rate") avgRate = l.value;
        else if (l.key == "nb_frames") probe.frames = atoll(l.value.c_str());
        else if (l.key == "sample_aspect_ratio") {
            if (l.value != "1:1" && l.value != "0:1" && l.value != "N/A") probe.sampleAspect = l.value;
        } else if (l.key == "tags.rotate" || EndsWith(l.key, ".rotation")) {
            int degrees = atoi(l.value.c_str());
            probe.rotation = ((degrees % 360) + 360) % 360;
        }
    }
    if (!haveRate) ParseFraction(avgRate, &probe.rateNum, &probe.rateDen);
    // The decoder turns the picture as a player would.
    bool turned = probe.rotation == 90 || probe.rotation == 270;
    probe.width = turned ? height : width;
    probe.height = turned ? width : height;
    if (turned && !probe.sampleAspect.empty()) {
        size_t colon = probe.sampleAspect.find(':');
        probe.sampleAspect = probe.sampleAspect.substr(colon + 1) + ":" + probe.sampleAspect.substr(0, colon);
    }
    return probe;
}

bool ProbeMovie(const std::string& path, const std::vector<std::string>& inputOptions, MovieProbe* probe,
                std::string* problem) {
    ChildSpec spec;
    spec.argv = {"ffprobe", "-v", "error"};
    spec.argv.insert(spec.argv.end(), inputOptions.begin(), inputOptions.end());
    spec.argv.insert(spec.argv.end(),
                     {"-show_entries",
                      "stream=index,codec_type,codec_name,width,height,pix_fmt,r_frame_rate,avg_frame_rate,nb_frames,start_time,"
                      "sample_aspect_ratio:stream_tags=rotate:stream_side_data=rotation:format=format_name,start_time",
                      "-of", "flat", "-i", path});
    spec.stderrFd = CHILD_DEV_NULL;
    std::string text;
    int status = 0;
    if (!RunCaptured(spec, &text, &status, problem)) return false;
    if (ExitCodeOf(status) != 0) {
        *problem = "ffprobe cannot read it as a movie";
        return false;
    }
    *probe = ParseProbeText(text);
    if (!probe->hasVideo || probe->width <= 0 || probe->height <= 0) {
        *problem = "it holds no picture (ffprobe finds no video stream)";
        return false;
    }
    return true;
}

bool CountFrames(const std::string& path, const std::vector<std::string>& inputOptions, MovieProbe* probe,
                 std::string* problem) {
    if (probe->frames <= 0) {
        // No frame count in the container (e.g. Matroska, WebM, image
        // sequences): count the packets, a read without decoding.
        ChildSpec spec;
        spec.stderrFd = CHILD_DEV_NULL;
        std::string text;
        int status = 0;
        spec.argv = {"ffprobe", "-v", "error"};
        spec.argv.insert(spec.argv.end(), inputOptions.begin(), inputOptions.end());
        spec.argv.insert(spec.argv.end(), {"-count_packets", "-select_streams", "v:0", "-show_entries",
                                           "stream=nb_read_packets", "-of", "csv=p=0", "-i", path});
        if (!RunCaptured(spec, &text, &status, problem)) return false;
        probe->frames = atoll(text.c_str());
        if (ExitCodeOf(status) != 0 || probe->frames <= 0) {
            *problem = "ffprobe finds no frames in it";
            return false;
        }
    }
    return true;
}
