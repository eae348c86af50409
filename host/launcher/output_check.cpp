#include "output_check.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "child_process.h"

namespace {

// "key=value" lines of ffprobe's "-of flat" output for one stream.
std::string FlatValue(const std::string& text, const std::string& key) {
    size_t at = 0;
    while ((at = text.find(key + "=", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '.') {
            size_t start = at + key.size() + 1, end = text.find('\n', start);
            std::string v = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
        at += key.size();
    }
    return "";
}

double Seconds(const std::string& v) { return v.empty() || v == "N/A" ? -1 : atof(v.c_str()); }

std::string SecondsText(double s) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

}  // namespace

bool ReadOutputFacts(const std::string& path, OutputFacts* facts, std::string* problem) {
    *facts = OutputFacts();
    ChildSpec spec;
    spec.argv = {"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                 "stream=codec_type,nb_read_packets,width,height,duration", "-of", "flat", "-i", path};
    spec.stderrFd = CHILD_DEV_NULL;
    std::string text;
    int status = 0;
    if (!RunCaptured(spec, &text, &status, problem)) return false;
    if (ExitCodeOf(status) != 0) {
        *problem = "ffprobe cannot read it back";
        return false;
    }
    // One stream's lines after another: "streams.stream.N.key=value".
    for (int n = 0;; ++n) {
        std::string prefix = "streams.stream." + std::to_string(n) + ".";
        if (text.find(prefix) == std::string::npos) break;
        std::string lines;
        size_t at = 0;
        while ((at = text.find(prefix, at)) != std::string::npos) {
            size_t end = text.find('\n', at);
            lines += text.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size()) + "\n";
            at = end == std::string::npos ? text.size() : end;
        }
        std::string type = FlatValue(lines, "codec_type");
        if (type == "video" && facts->frames < 0) {
            facts->frames = atoll(FlatValue(lines, "nb_read_packets").c_str());
            facts->width = atoi(FlatValue(lines, "width").c_str());
            facts->height = atoi(FlatValue(lines, "height").c_str());
            facts->videoSeconds = Seconds(FlatValue(lines, "duration"));
        } else if (type == "audio" && !facts->hasSound) {
            facts->hasSound = true;
            facts->soundSeconds = Seconds(FlatValue(lines, "duration"));
        }
    }
    if (facts->frames < 0) {
        *problem = "it holds no picture";
        return false;
    }
    return true;
}

bool KeepsPromise(const OutputFacts& f, const OutputPromise& p, std::string* problem, std::string* soundNote) {
    soundNote->clear();
    if (f.frames != p.frames) {
        *problem = "it holds " + std::to_string(f.frames) + " of the " + std::to_string(p.frames) + " frames";
        return false;
    }
    if (f.videoSeconds >= 0 && fabs(f.videoSeconds - p.seconds) > p.frameSeconds * 1.5 + 0.002) {
        *problem = "its picture lasts " + SecondsText(f.videoSeconds) + ", not " + SecondsText(p.seconds);
        return false;
    }
    if (p.sound && !f.hasSound) {
        *problem = "it has no sound";
        return false;
    }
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
