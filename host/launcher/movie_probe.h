// What a movie file says of itself, read with ffmpeg's own libavformat as
// ffprobe reads it (in the command's process: no program to start): its
// first video stream's picture, exact frame rate and frame count, and its
// sound tracks.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct MovieProbe {
    bool hasVideo = false;
    std::string videoCodec;      // "rawvideo" for an uncompressed AVI
    int64_t width = 0;           // as decoded: after the rotation
    int64_t height = 0;
    int64_t rateNum = 25;        // exact: 30000/1001 stays so
    int64_t rateDen = 1;
    int64_t frames = 0;
    std::string sampleAspect;    // "N:D" when not square; empty when square or unknown
    int rotation = 0;            // degrees the player turns the picture, 0..359
    bool hasAudio = false;
    std::string audioCodec;      // the first audio track's
    std::vector<std::string> audioCodecs;  // every audio track's, in the file's order
    std::string pixelFormat;     // as decoded, e.g. "yuv420p10le"
    std::string formatName;      // ffprobe's, e.g. "avi" or "mov,mp4,m4a,3gp,3g2,mj2"
    double startSeconds = 0;     // the file's start time, from which ffmpeg's -ss counts
    double videoStart = 0;       // the picture's and the first sound's start times, in seconds
    double audioStart = 0;
};

// Reads `path`; `inputOptions` are those the decoder is given before -i
// ("-framerate 24" for picture files, "-r 24"). False with one line in
// *problem when it cannot be read as a movie.
bool ProbeMovie(const std::string& path, const std::vector<std::string>& inputOptions,
                MovieProbe* probe, std::string* problem);

// The frame count where the container does not say it: the packets are
// counted (a read of the whole file, nothing decoded). False with one
// line when it finds none.
bool CountFrames(const std::string& path, const std::vector<std::string>& inputOptions, MovieProbe* probe,
                 std::string* problem);
