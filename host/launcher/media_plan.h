// Which movies pxhost.exe reads and writes itself and which go through
// ffmpeg, and the ffmpeg arguments that keep a movie's rate, pixel aspect
// and sound. Pure: decisions from names and ffprobe's facts only.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The file name's extension after the last dot, lower case ("mp4"); empty
// when there is none.
std::string LowerExtension(const std::string& path);

// A name ffmpeg's image2 demuxer or muxer takes: a pattern such as
// frame%04d.png, or one picture file.
bool IsImageName(const std::string& path);

// Inputs pxhost.exe reads itself: standard input, a folder of BMP files,
// raw frames, an uncompressed AVI (ffprobe's codec "rawvideo").
bool PxhostReadsInput(const std::string& path, bool isFolder, const std::string& videoCodec);

// Outputs pxhost.exe writes itself when no sound goes with them: standard
// output, a folder, raw frames, an AVI, or any name with --output-format.
bool PxhostWritesOutput(const std::string& path, bool isFolder, const std::string& outputFormat);

// The plug-ins whose new movie is the input's frames one for one (the
// base input's frames for PXLAY), by the plug-in file's short name.
bool KeepsFramesOneForOne(const std::string& pluginShortName);

// The sound of the new movie: which span of which file, and how.
struct SoundPlan {
    bool carry = false;
    std::string source;          // the movie whose sound it is
    int64_t firstFrame = 0;      // the span, in frames of that movie
    int64_t frameCount = 0;
    int64_t rateNum = 25, rateDen = 1;
    std::string codec;           // the source's audio codec
    // The source's audio tracks that go into the output (counted from 0
    // among its audio tracks), each with its codec.
    std::vector<int> tracks;
    std::vector<std::string> trackCodecs;
    bool wholeMovie = false;     // the span is the whole movie: a copy keeps it exactly
    // The span in seconds from the file's start, from the frames' own
    // times (a movie of variable rate); else from the frames at the rate.
    bool timed = false;
    double fromSeconds = 0;
    double seconds = 0;
};

// ffmpeg's arguments for the audio of an output of extension `extension`:
// a copy where the container takes the codec and the span is the whole
// movie (a copy cuts only at packet edges), else an encoder it takes.
// With several tracks, each output track gets its own (-c:a:K).
std::vector<std::string> AudioCodecArguments(const std::string& extension, const SoundPlan& sound);

// The first word of --encoder-options that is neither an ffmpeg option
// nor the value of the option before it, "" for none: ffmpeg would take
// such a word for a second output and write a file nobody asked for.
std::string StrayEncoderWord(const std::vector<std::string>& words);

// A note when the plug-ins see less of the picture than the file holds:
// more than 8 bits a colour, or an alpha channel. Empty otherwise.
std::string PictureDepthNote(const std::string& name, const std::string& pixelFormat);

// A container without a sound track: gif and picture files. The reason,
// or empty when the container takes sound.
std::string SoundlessContainer(const std::string& outputPath);

// ffmpeg's video arguments for an output: H.264 yuv420p at crf 18 (or
// lossless) for the H.264 containers, VP9 for webm, a palette for gif,
// ffmpeg's own default otherwise; odd sizes padded to even ones where the
// chroma is halved; the pixel aspect kept. False with one line when
// --lossless has no encoder for the container.
bool VideoCodecArguments(const std::string& outputPath, bool lossless, const std::string& sampleAspect,
                         bool videoCopy, std::vector<std::string>* arguments, std::string* problem);

// The name of ffmpeg's muxer for an output's name ("mp4" for x.mp4,
// "image2" for frame%04d.png); empty when ffmpeg knows none.
std::string MuxerForName(const std::string& path);

// "S.ssssss" seconds of `frames` frames at num/den frames per second.
std::string SecondsText(int64_t frames, int64_t rateNum, int64_t rateDen);

// "13.8 MB", "1.9 GB".
std::string BytesText(uint64_t bytes);
