/*
 * Turns file names, codec names and frame counts into decisions and ffmpeg argument lists; no
 * movie is opened here. The extension from LowerExtension drives most of it: who reads or writes a
 * file, which encoder and pixel format the picture gets, and whether a sound track is copied or
 * encoded. The argument builders return separate words, not one joined command line. No call
 * leaves state behind for another, so the functions can be used in any order. VideoCodecArguments
 * is the one that can refuse a request, with its reason in *problem.
 */
#include "media_plan.h"

#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The match is exact and case-sensitive, so an extension has to be lowered before it is looked up.
bool OneOf(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

bool IsH264Container(const std::string& ext) { return OneOf(ext, {"mp4", "m4v", "mov", "mkv", "ts", "flv"}); }

}  // namespace

std::string LowerExtension(const std::string& path) {
    // A dot before the last slash belongs to a directory: "takes.v2/clip" has no extension, while
    // "clip.MP4" gives "mp4". A name ending in a dot gives an empty one too.
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = path.substr(dot + 1);
    // Lowers ASCII letters by hand, whatever the locale; other bytes, such as those of UTF-8
    // names, pass unchanged.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

bool IsImageName(const std::string& path) {
    return path.find('%') != std::string::npos ||
           OneOf(LowerExtension(path), {"png", "jpg", "jpeg", "bmp", "tif", "tiff", "webp", "ppm", "tga"});
}

bool PxhostReadsInput(const std::string& path, bool isFolder, const std::string& videoCodec) {
    if (path == "-" || isFolder) return true;
    std::string ext = LowerExtension(path);
    if (ext == "raw" || ext == "bgr") return true;
    // The codec matters for .avi alone: the extension does not tell whether the frames inside are
    // compressed.
    return ext == "avi" && videoCodec == "rawvideo";
}

bool PxhostWritesOutput(const std::string& path, bool isFolder, const std::string& outputFormat) {
    // A trailing slash names a folder even if isFolder is false. The empty() test must come before
    // back(), which is undefined on an empty string.
    if (path == "-" || isFolder || (!path.empty() && path.back() == '/') || !outputFormat.empty()) return true;
    return OneOf(LowerExtension(path), {"raw", "bgr", "avi"});
}

bool KeepsFramesOneForOne(const std::string& pluginShortName) {
    return OneOf(pluginShortName, {"PXINV", "PXCRP", "PXLAY"});
}

std::string SoundlessContainer(const std::string& outputPath) {
    if (LowerExtension(outputPath) == "gif") return "a .gif has no sound track";
    if (IsImageName(outputPath)) return "picture files have no sound track";
    return std::string();
}

namespace {

// The codec arguments of one audio track (`stream`: "" for all, or ":K").
std::vector<std::string> OneTrackArguments(const std::string& ext, const std::string& c, bool whole,
                                           const std::string& stream) {
    // Whether the container can hold the codec as it is. An .mkv is taken to hold any; .ts and
    // .flv are not listed, so their sound is encoded to AAC even for a whole movie.
    bool takes = ext == "mkv" ||
                 (OneOf(ext, {"mp4", "m4v"}) && OneOf(c.c_str(), {"aac", "mp3", "alac", "ac3", "eac3"})) ||
                 (ext == "mov" && (OneOf(c.c_str(), {"aac", "mp3", "alac", "ac3", "eac3"}) || c.compare(0, 4, "pcm_") == 0)) ||
                 (ext == "webm" && OneOf(c.c_str(), {"opus", "vorbis"})) ||
                 (ext == "avi" && OneOf(c.c_str(), {"pcm_s16le", "pcm_u8", "mp3", "ac3"}));
    std::string option = "-c:a" + stream, rate = "-b:a" + stream;
    if (takes && whole) return {option, "copy"};
    // PCM stays PCM where the container takes it.
    if (ext == "mov" && c.compare(0, 4, "pcm_") == 0) return {option, "pcm_s16le"};
    // For an opus track with stream ":1" going into .mp4 this gives -c:a:1 aac -b:a:1 192k.
    if (OneOf(ext, {"mp4", "m4v", "mov", "ts", "flv"})) return {option, "aac", rate, "192k"};
    if (ext == "webm") return {option, "libopus", rate, "160k"};
    if (ext == "avi") return {option, "pcm_s16le"};
    if (ext == "mkv") return {option, "flac"};
    return {};  // the container's own default encoder
}

}  // namespace

std::vector<std::string> AudioCodecArguments(const std::string& ext, const SoundPlan& sound) {
    // One track or none gets options without an index. The entry in trackCodecs wins; sound.codec
    // serves when that list is empty.
    if (sound.trackCodecs.size() <= 1)
        return OneTrackArguments(ext, sound.trackCodecs.empty() ? sound.codec : sound.trackCodecs[0],
                                 sound.wholeMovie, "");
    std::vector<std::string> a;
    for (size_t k = 0; k < sound.trackCodecs.size(); ++k) {
        // k is the track's place in the output, which is what -c:a:K counts, not its number in the
        // source file.
        std::vector<std::string> one = OneTrackArguments(ext, sound.trackCodecs[k], sound.wholeMovie,
                                                         ":" + std::to_string(k));
        a.insert(a.end(), one.begin(), one.end());
    }
    return a;
}

std::string StrayEncoderWord(const std::vector<std::string>& words) {
    // ffmpeg's options that take no value; every other option takes one.
    static const char* const kFlags[] = {"an", "vn", "sn", "dn", "shortest", "y", "n", "copyts", "start_at_zero",
                                         "xerror", "stats", "nostats", "hide_banner", "benchmark", "benchmark_all",
                                         "debug_ts", "dump", "hex", "ignore_unknown", "copy_unknown", "nostdin",
                                         "stdin", "accurate_seek", "autorotate", "fix_sub_duration", "qphist",
                                         "vstats", "report", "bitexact"};
    bool valueNext = false;
    for (const std::string& w : words) {
        // A value is skipped unread, so one that begins with '-' is not taken for an option: in
        // "-map -0:s" the second word passes.
        if (valueNext) {
            valueNext = false;
            continue;
        }
        if (w.size() < 2 || w[0] != '-') return w;
        std::string name = w.substr(1);
        size_t colon = name.find(':');  // -c:v, -b:a:0
        if (colon != std::string::npos) name = name.substr(0, colon);
        bool flag = false;
        // A flag also matches with "no" before it, as in -noautorotate, and the word after it is
        // then not swallowed as a value.
        for (const char* f : kFlags)
            if (name == f || name == std::string("no") + f) flag = true;
        // With "-crf 18 out.mp4", 18 is consumed as the value and out.mp4 is returned. An option
        // that ends the list without its value is not reported.
        valueNext = !flag;
    }
    return "";
}

std::string PictureDepthNote(const std::string& name, const std::string& pixelFormat) {
    // An unknown or empty format name has no descriptor, and then no note is given.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(av_get_pix_fmt(pixelFormat.c_str()));
    if (!d) return "";
    int most = 0;
    // The deepest component decides: yuv420p10le gives 10, and rgba64le gives 16 with alpha, noted
    // as "16-bit colours and an alpha channel".
    for (int i = 0; i < d->nb_components; ++i) most = d->comp[i].depth > most ? d->comp[i].depth : most;
    bool alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    // Palettes hold 8-bit colours; their alpha is seldom more than a flag.
    if (d->flags & AV_PIX_FMT_FLAG_PAL) most = 8, alpha = false;
    if (most <= 8 && !alpha) return "";
    std::string what = most > 8 ? std::to_string(most) + "-bit colours" : "";
    if (alpha) what += std::string(what.empty() ? "" : " and ") + "an alpha channel";
    return "note: " + name + " has " + what + " (" + pixelFormat + "); the plug-ins see 24-bit frames (8 bits a colour" +
           (alpha ? ", no alpha" : "") + "), and so does the output";
}

bool VideoCodecArguments(const std::string& outputPath, bool lossless, const std::string& sampleAspect,
                         bool videoCopy, std::vector<std::string>* arguments, std::string* problem) {
    std::string ext = LowerExtension(outputPath);
    std::vector<std::string>& a = *arguments;
    a.clear();
    if (videoCopy) {
        // The frames as they are, uncompressed, in the AVI file ffmpeg
        // writes with the sound.
        a = {"-map", "0:v:0", "-c:v", "rawvideo"};
        return true;
    }
    std::string filters;
    bool halvedChroma = false;
    if (ext == "gif") {
        if (lossless) {
            *problem = "--lossless: a .gif has at most 256 colours; choose .mkv or .png frames";
            return false;
        }
    } else if (ext == "webm") {
        // gbrp keeps full-resolution RGB planes, so nothing is lost in a conversion to YUV. In the
        // lossy line, -b:v 0 makes -crf a constant-quality target instead of one capped by a bit
        // rate.
        if (lossless) a = {"-c:v", "libvpx-vp9", "-lossless", "1", "-row-mt", "1", "-pix_fmt", "gbrp"};
        else a = {"-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0", "-row-mt", "1", "-pix_fmt", "yuv420p"};
        halvedChroma = !lossless;
    } else if (IsH264Container(ext)) {
        // Lossless output stays in RGB here too: FFV1 for .mkv, and for the others libx264rgb at
        // -qp 0, x264's lossless mode.
        if (lossless && ext == "mkv") a = {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0"};
        else if (lossless) a = {"-c:v", "libx264rgb", "-preset", "medium", "-qp", "0", "-pix_fmt", "bgr24"};
        else a = {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"};
        halvedChroma = !lossless;
    } else if (lossless && !IsImageName(outputPath)) {
        *problem = "--lossless: no lossless encoder is known for ." + ext + "; choose .mkv, .mp4 or .png frames";
        return false;
    }
    // yuv420p halves the chroma both ways: an odd size gets one more row
    // or column rather than losing one.
    if (halvedChroma) filters = "pad=ceil(iw/2)*2:ceil(ih/2)*2";
    if (!sampleAspect.empty()) {
        std::string sar = sampleAspect;
        size_t colon = sar.find(':');
        // A ':' separates options inside a filter string, so "16:15" is passed on as setsar=16/15.
        if (colon != std::string::npos) sar[colon] = '/';
        filters += (filters.empty() ? "" : ",") + std::string("setsar=") + sar;
    }
    if (ext == "gif") {
        // One palette for the whole movie, made from its own frames.
        std::string chain = filters.empty() ? "" : filters + ",";
        // split feeds the frames twice: one branch builds the palette, the other is drawn with it.
        // The result has to be mapped by its label [v], so this case returns before the plain
        // stream map and -vf are added.
        a.insert(a.end(), {"-filter_complex", "[0:v]" + chain + "split[a][b];[a]palettegen[p];[b][p]paletteuse[v]",
                           "-map", "[v]"});
        return true;
    }
    // For a picture file, or an extension with no case above, the list is still empty here, so
    // ffmpeg picks the encoder from the output.
    a.insert(a.begin(), {"-map", "0:v:0"});
    if (!filters.empty()) a.insert(a.end(), {"-vf", filters});
    return true;
}

std::string MuxerForName(const std::string& path) {
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    return format ? format->name : std::string();
}

// 300 frames at 30000/1001 give 300 * 1001 / 30000, printed "10.010000". The cast comes first, so
// the product is formed in floating point and cannot overflow an int64_t. rateNum must not be
// zero.
std::string SecondsText(int64_t frames, int64_t rateNum, int64_t rateDen) {
    // Microseconds in 64 bits: frames * den * 1e6 / num, exact enough for
    // any movie of less than ~290,000 years at 1/1 rates.
    long double seconds = static_cast<long double>(frames) * rateDen / rateNum;
    char text[64];
    snprintf(text, sizeof text, "%.6Lf", seconds);
    return text;
}

std::string BytesText(uint64_t bytes) {
    char text[32];
    // The units are binary: 1610612736 bytes print as "1.5 GB", and anything under 2^30 stays in
    // MB.
    if (bytes >= (1ull << 30)) snprintf(text, sizeof text, "%.1f GB", bytes / 1073741824.0);
    else snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
    return text;
}
