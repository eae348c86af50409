#include "media_plan.h"

#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

bool OneOf(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

bool IsH264Container(const std::string& ext) { return OneOf(ext, {"mp4", "m4v", "mov", "mkv", "ts", "flv"}); }

}  // namespace

std::string LowerExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = path.substr(dot + 1);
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
    return ext == "avi" && videoCodec == "rawvideo";
}

bool PxhostWritesOutput(const std::string& path, bool isFolder, const std::string& outputFormat) {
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

std::vector<std::string> AudioCodecArguments(const std::string& ext, const SoundPlan& sound) {
    const std::string& c = sound.codec;
    bool takes = ext == "mkv" ||
                 (OneOf(ext, {"mp4", "m4v", "mov"}) && OneOf(c.c_str(), {"aac", "mp3", "alac", "ac3", "eac3"})) ||
                 (ext == "webm" && OneOf(c.c_str(), {"opus", "vorbis"})) ||
                 (ext == "avi" && OneOf(c.c_str(), {"pcm_s16le", "pcm_u8", "mp3", "ac3"}));
    if (takes && sound.wholeMovie) return {"-c:a", "copy"};
    if (OneOf(ext, {"mp4", "m4v", "mov", "ts", "flv"})) return {"-c:a", "aac", "-b:a", "192k"};
    if (ext == "webm") return {"-c:a", "libopus", "-b:a", "160k"};
    if (ext == "avi") return {"-c:a", "pcm_s16le"};
    if (ext == "mkv") return {"-c:a", "flac"};
    return {};  // the container's own default encoder
}

bool VideoCodecArguments(const std::string& outputPath, bool lossless, const std::string& sampleAspect,
                         bool videoCopy, std::vector<std::string>* arguments, std::string* problem) {
    std::string ext = LowerExtension(outputPath);
    std::vector<std::string>& a = *arguments;
    a.clear();
    if (videoCopy) {
        a = {"-map", "0:v:0", "-c:v", "copy"};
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
        if (lossless) a = {"-c:v", "libvpx-vp9", "-lossless", "1", "-row-mt", "1", "-pix_fmt", "gbrp"};
        else a = {"-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0", "-row-mt", "1", "-pix_fmt", "yuv420p"};
        halvedChroma = !lossless;
    } else if (IsH264Container(ext)) {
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
        if (colon != std::string::npos) sar[colon] = '/';
        filters += (filters.empty() ? "" : ",") + std::string("setsar=") + sar;
    }
    if (ext == "gif") {
        // One palette for the whole movie, made from its own frames.
        std::string chain = filters.empty() ? "" : filters + ",";
        a.insert(a.end(), {"-filter_complex", "[0:v]" + chain + "split[a][b];[a]palettegen[p];[b][p]paletteuse[v]",
                           "-map", "[v]"});
        return true;
    }
    a.insert(a.begin(), {"-map", "0:v:0"});
    if (!filters.empty()) a.insert(a.end(), {"-vf", filters});
    return true;
}

std::string MuxerForName(const std::string& path) {
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    return format ? format->name : std::string();
}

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
    if (bytes >= (1ull << 30)) snprintf(text, sizeof text, "%.1f GB", bytes / 1073741824.0);
    else snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
    return text;
}
