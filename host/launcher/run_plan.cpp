#include "run_plan.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "dialog_plan.h"
#include "options.h"
#include "output_names.h"

namespace {

std::string RateText(int64_t num, int64_t den) { return std::to_string(num) + "/" + std::to_string(den); }

std::string FpsText(int64_t num, int64_t den) {
    char text[32];
    snprintf(text, sizeof text, "%.6g", static_cast<double>(num) / static_cast<double>(den));
    return text;
}

// Each frame's time in seconds, as ffmpeg's -ss and -to count them (from
// the file's start): the movie's own times where it is served, else at its
// rate.
double FrameSeconds(const InputFacts& f, const PlannedInput& in, int64_t frame) {
    if (f.served && in.ownTimes) {
        const ServedFacts& s = f.servedFacts;
        return static_cast<double>(s.frameTimes[static_cast<size_t>(frame)]) * static_cast<double>(s.timeBaseNum) /
                   static_cast<double>(s.timeBaseDen) -
               (f.probed ? f.probe.startSeconds : 0.0);
    }
    return static_cast<double>(frame) * static_cast<double>(in.rateDen) / static_cast<double>(in.rateNum);
}

// The frames of --ss FROM --to TO: those shown at FROM or later and before
// TO, as ffmpeg selects them.
bool SelectionOfTimes(LaunchInput* typed, const InputFacts& f, const PlannedInput& in, std::string* problem) {
    double from = 0, to = 1e300;
    if (!typed->from.empty() && !ParseSeconds(typed->from, &from)) {
        *problem = "--ss " + typed->from + ": a time in seconds (1.5) or HH:MM:SS.ms";
        return false;
    }
    if (!typed->to.empty() && !ParseSeconds(typed->to, &to)) {
        *problem = "--to " + typed->to + ": a time in seconds (2.5) or HH:MM:SS.ms";
        return false;
    }
    if (typed->hasSelection) {
        *problem = "--input " + typed->path + ": --selection and --ss/--to both choose its frames; give one";
        return false;
    }
    int64_t first = -1, last = -1;
    // A thousandth of a frame's time within a boundary counts as on it:
    // times written as decimals are rounded.
    for (int64_t i = 0; i < in.frames; ++i) {
        double t = FrameSeconds(f, in, i);
        if (t + 1e-6 < from || t + 1e-6 >= to) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first < 0) {
        *problem = "--input " + typed->path + ": no frame is shown from " + (typed->from.empty() ? "0" : typed->from) +
                   " to " + (typed->to.empty() ? "the end" : typed->to) + " (it lasts " +
                   std::to_string(FrameSeconds(f, in, in.frames - 1)) + " s to its last frame)";
        return false;
    }
    typed->hasSelection = true;
    typed->selectionFirst = first;
    typed->selectionLast = last;
    return true;
}

// The movie's name as the plug-in sees it: --name, else the file name.
std::string MovieName(const LaunchInput& in) {
    if (!in.name.empty()) return in.name;
    return in.path == "-" ? "standard input" : LastComponentOf(in.path);
}

bool Refuse(int code, const std::string& line, int* exitCode, std::string* problem) {
    *exitCode = code;
    *problem = line;
    return false;
}

// The audio tracks --audio-track keeps of `count` (counted from 0); false
// with one line when it names none of them.
bool ChosenTracks(const std::string& choice, size_t count, const std::string& whose, std::vector<int>* tracks,
                  std::string* problem) {
    tracks->clear();
    if (choice == "none") return true;
    if (choice.empty() || choice == "all") {
        for (size_t k = 0; k < count; ++k) tracks->push_back(static_cast<int>(k));
        return true;
    }
    int32_t n = 0;
    if (!ParseInt32(choice, &n) || n < 1 || static_cast<size_t>(n) > count) {
        *problem = "--audio-track " + choice + ": " + whose + " has " + std::to_string(count) + " audio track" +
                   (count == 1 ? "" : "s") + " (give 1 to " + std::to_string(count) + ", all or none)";
        return false;
    }
    tracks->push_back(n - 1);
    return true;
}

// The sound of the new movie, or the line that says why it has none.
SoundPlan PlanSound(const LaunchCommand& c, const std::string& pluginShort, const InputFacts& base,
                    const LaunchInput& baseTyped, const PlannedInput& baseIn, bool encoded, bool toFolder,
                    std::vector<std::string>* lines) {
    SoundPlan sound;
    if (base.isStream && !c.noAudio && c.audioTrack != "none" && KeepsFramesOneForOne(pluginShort) && encoded) {
        // Its sound cannot be read a second time, nor known without reading.
        lines->push_back("no sound: " + LastComponentOf(baseTyped.path) +
                         " is a pipe, read once for its frames (any sound it has is left out)");
        return sound;
    }
    if (!base.probed || !base.probe.hasAudio || c.noAudio || c.audioTrack == "none") return sound;
    const std::string& outPath = c.words[c.outputWord].value;
    std::string whose = LastComponentOf(baseTyped.path);
    if (!KeepsFramesOneForOne(pluginShort)) {
        bool ours = pluginShort == "PXDSV" || pluginShort == "PXGLD" || pluginShort == "PXPAN";
        lines->push_back("no sound: " + pluginShort +
                         (ours ? " makes new frames, not " + whose + "'s own"
                               : " is not known to keep " + whose + "'s frames one for one") +
                         " (its sound is left out)");
        return sound;
    }
    if (!encoded) {
        lines->push_back("no sound: " +
                         (outPath == "-" ? std::string("raw frames on standard output")
                          : toFolder || c.outputFormat == "bmp" ? "a folder of BMP files"
                                                                : "raw frames") +
                         " carry no sound track (" + whose + "'s sound is left out)");
        return sound;
    }
    std::string soundless = SoundlessContainer(outPath);
    if (!soundless.empty()) {
        lines->push_back("no sound: " + soundless + " (" + whose + "'s sound is left out)");
        return sound;
    }
    const MovieProbe& p = base.probe;
    sound.source = baseTyped.path;
    sound.rateNum = baseIn.rateNum;
    sound.rateDen = baseIn.rateDen;
    sound.codec = p.audioCodec;
    std::string ignored;
    ChosenTracks(c.audioTrack, p.audioCodecs.size(), whose, &sound.tracks, &ignored);
    for (int t : sound.tracks) sound.trackCodecs.push_back(p.audioCodecs[static_cast<size_t>(t)]);
    int64_t first = 0, last = baseIn.frames - 1;
    if (baseTyped.hasSelection) {
        first = std::max<int64_t>(baseTyped.selectionFirst, 0);
        last = std::min<int64_t>(baseTyped.selectionLast, baseIn.frames - 1);
    }
    sound.firstFrame = first;
    sound.frameCount = last >= first ? last - first + 1 : 0;
    // A copy keeps its packets whole: it is the span only where the sound
    // starts with the picture (else sound before the first frame goes along).
    double pictureStart = p.videoStart;
    if (base.served && !base.servedFacts.frameTimes.empty())
        pictureStart = static_cast<double>(base.servedFacts.frameTimes[0]) *
                       static_cast<double>(base.servedFacts.timeBaseNum) / static_cast<double>(base.servedFacts.timeBaseDen);
    sound.wholeMovie = first == 0 && last == baseIn.frames - 1 && fabs(p.audioStart - pictureStart) < 0.05;
    sound.carry = sound.frameCount > 0 && !sound.tracks.empty();
    if (sound.carry && base.served && baseIn.ownTimes) {
        // The sound of the frames' own span: from the first frame's time
        // to where the last one ends.
        const ServedFacts& s = base.servedFacts;
        double tb = static_cast<double>(s.timeBaseNum) / static_cast<double>(s.timeBaseDen);
        int64_t end = last + 1 < static_cast<int64_t>(s.frameTimes.size()) ? s.frameTimes[static_cast<size_t>(last + 1)]
                                                                           : s.endTime;
        sound.fromSeconds = std::max(0.0, FrameSeconds(base, baseIn, first));
        sound.seconds = static_cast<double>(end - s.frameTimes[static_cast<size_t>(first)]) * tb;
        sound.timed = true;
    }
    return sound;
}

std::vector<std::string> DecoderWords(const LaunchInput& typed, const InputFacts& facts, const PlannedInput& in) {
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    if (!typed.rate.empty()) a.insert(a.end(), {IsImageName(typed.path) ? "-framerate" : "-r", typed.rate});
    a.insert(a.end(), {"-i", typed.path, "-map", "0:v:0"});
    if (facts.probe.frames > 0) a.insert(a.end(), {"-frames:v", std::to_string(facts.probe.frames)});
    a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "bgr24", "-fps_mode", "passthrough", "-y",
                       in.viaStdin ? "pipe:1" : in.fifo});
    return a;
}

}  // namespace

std::vector<std::string> RelayDecoderWords(const LaunchInput& typed) {
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    if (!typed.rate.empty()) a.insert(a.end(), {IsImageName(typed.path) ? "-framerate" : "-r", typed.rate});
    a.insert(a.end(), {"-i", typed.path, "-map", "0:v:0", "-f", "nut", "-c:v", "rawvideo", "-pix_fmt", "bgr24",
                       "-fps_mode", "passthrough", "-y", "pipe:1"});
    return a;
}

namespace {

std::vector<std::string> EncoderWords(const LaunchCommand& c, const PlannedOutput& out, const SoundPlan& sound,
                                      const std::vector<std::string>& video, bool aviWithSound,
                                      const std::string& target) {
    // pxhost.exe's frames come as a NUT stream on its standard input, each
    // at its own time (run_start.cpp feeds it).
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "nut", "-i", "pipe:0"};
    if (sound.carry) {
        char from[32], seconds[32];
        snprintf(from, sizeof from, "%.6f", sound.fromSeconds);
        snprintf(seconds, sizeof seconds, "%.6f", sound.seconds);
        // From the start no seek: a seek goes by the video's keyframes,
        // which a damaged index can make land after the sound's start.
        bool fromStart = sound.timed ? sound.fromSeconds <= 0 : sound.firstFrame == 0;
        if (!fromStart)
            a.insert(a.end(),
                     {"-ss", sound.timed ? from : SecondsText(sound.firstFrame, sound.rateNum, sound.rateDen)});
        a.insert(a.end(), {"-t", sound.timed ? seconds : SecondsText(sound.frameCount, sound.rateNum, sound.rateDen),
                           "-i", sound.source});
    }
    a.insert(a.end(), video.begin(), video.end());
    // The frames' times are the movie's: none is dropped or repeated to
    // make a constant rate.
    a.insert(a.end(), {"-fps_mode", "passthrough"});
    if (sound.carry) {
        std::vector<std::string> audio = AudioCodecArguments(LowerExtension(out.path), sound);
        for (int t : sound.tracks) a.insert(a.end(), {"-map", "1:a:" + std::to_string(t)});
        // -shortest: the sound of a movie stopped with --keep-partial ends
        // with its last frame.
        a.push_back("-shortest");
        a.insert(a.end(), audio.begin(), audio.end());
    }
    a.insert(a.end(), c.encoderOptions.begin(), c.encoderOptions.end());
    // The partial name has no extension for ffmpeg to go by.
    std::string muxer = aviWithSound ? "avi" : MuxerForName(out.path);
    if (!muxer.empty()) a.insert(a.end(), {"-f", muxer});
    a.push_back(target);
    return a;
}

}  // namespace

bool ParseSeconds(const std::string& text, double* seconds) {
    // [[HH:]MM:]SS[.fraction]
    double total = 0;
    size_t start = 0;
    int parts = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos ||
            part.find('.') != part.rfind('.') || part == ".")
            return false;
        bool last = colon == std::string::npos;
        if (!last && part.find('.') != std::string::npos) return false;
        total = total * 60 + atof(part.c_str());
        if (++parts > 3) return false;
        if (last) break;
        start = colon + 1;
    }
    *seconds = total;
    return true;
}

size_t BaseInputOf(const LaunchCommand& c, std::vector<Word>* words) {
    if (c.inputs.size() < 2) return 0;
    std::vector<PlanMovie> movies;
    for (const LaunchInput& in : c.inputs) movies.push_back({MovieName(in), in.path});
    // Counted from 1; 0: a value pxhost.exe will refuse, left as typed.
    int32_t b = 0, o = 0;
    std::string ignored;
    if (!c.base.empty() && !FindPlanMovie(c.base, movies, &b, &ignored)) b = 0;
    if (!c.overlay.empty() && !FindPlanMovie(c.overlay, movies, &o, &ignored)) o = 0;
    if (c.base.empty()) b = o == 1 ? 2 : 1;
    if (c.overlay.empty() && b > 0) o = b == 1 ? 2 : 1;
    for (Word& w : *words) {
        if (w.option == "base" && b > 0) w.value = "#" + std::to_string(b);
        if (w.option == "overlay" && o > 0) w.value = "#" + std::to_string(o);
    }
    if (c.base.empty() && b > 0) words->push_back({"base", "#" + std::to_string(b), true, ""});
    if (c.overlay.empty() && o > 0) words->push_back({"overlay", "#" + std::to_string(o), true, ""});
    return b > 0 ? static_cast<size_t>(b - 1) : 0;
}

bool PlanRun(const LaunchCommand& command, const std::vector<InputFacts>& facts, const RunPlace& place,
             RunPlan* plan, int* exitCode, std::string* problem) {
    *plan = RunPlan();
    plan->stopReadyFile = place.runDir + "/stop-ready";
    plan->inputsOpenFile = place.runDir + "/inputs-open";
    std::vector<Word> words = command.words;
    for (Word& w : words)
        if (w.option == "plugin") w.value = place.pluginPath;

    // Each input: pxhost.exe's own kinds, or decoded by ffmpeg. The first
    // decoded one comes on pxhost.exe's standard input unless the user's
    // own input does, any other through a FIFO.
    bool stdinTaken = false;
    for (const LaunchInput& in : command.inputs) stdinTaken = stdinTaken || in.path == "-";
    plan->readsUserStdin = stdinTaken;
    // The inputs with their --ss/--to made selections.
    LaunchCommand timed = command;
    const LaunchCommand& c = timed;
    plan->inputs.resize(c.inputs.size());
    std::vector<std::string> spooledWhy;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        LaunchInput& typed = timed.inputs[i];
        const InputFacts& f = facts[i];
        PlannedInput& in = plan->inputs[i];
        FrameRate given;
        bool rateGiven = !typed.rate.empty() && ParseFrameRate(typed.rate, &given);
        if (f.served) {
            const ServedFacts& s = f.servedFacts;
            in.frames = s.frameCount;
            in.width = s.width;
            in.height = s.height;
            // --rate: the frames at that rate, whatever their own times.
            in.rateNum = rateGiven ? given.num : s.rateNum;
            in.rateDen = rateGiven ? given.den : s.rateDen;
            in.ownTimes = !rateGiven;
        } else if (f.probed) {
            in.frames = f.probe.frames;
            in.width = f.probe.width;
            in.height = f.probe.height;
            in.rateNum = rateGiven ? given.num : f.probe.rateNum;
            in.rateDen = rateGiven ? given.den : f.probe.rateDen;
        } else if (!typed.rate.empty()) {
            FrameRate rate;
            if (ParseFrameRate(typed.rate, &rate)) in.rateNum = rate.num, in.rateDen = rate.den;
        }
        if ((!typed.from.empty() || !typed.to.empty())) {
            if (!f.served && !f.probed) {
                *exitCode = EXIT_USAGE;
                *problem = "--input " + typed.path + ": --ss and --to need a movie file whose times are known";
                return false;
            }
            if (!SelectionOfTimes(&typed, f, in, problem)) {
                *exitCode = EXIT_USAGE;
                return false;
            }
        }
        if (f.served) {
            in.route = INPUT_SERVED;
            in.channel = place.channelDir + "/in" + std::to_string(i + 1);
            // A file cut short (a recording that stopped): the frames that
            // decode are the movie, as ffmpeg gives them.
            if (f.probed && f.probe.frames > f.servedFacts.frameCount)
                plan->lines.push_back("note: " + LastComponentOf(typed.path) + ": " +
                                      std::to_string(f.servedFacts.frameCount) + " of the " +
                                      std::to_string(f.probe.frames) +
                                      " frames it lists decode (it is cut short or damaged); the movie is those");
            continue;
        }
        if (!f.probed || (!f.isStream && PxhostReadsInput(typed.path, f.isFolder, f.probe.videoCodec))) continue;
        in.route = INPUT_SPOOLED;
        if (f.isStream) {
            // Its decoder runs already; the command hands its frames on
            // through pxhost.exe's standard input.
            if (stdinTaken) {
                *exitCode = EXIT_USAGE;
                *problem = "--input " + typed.path + ": a pipe's movie comes on pxhost.exe's standard input, which " +
                           "another input takes already; give at most one input that is a pipe";
                return false;
            }
            stdinTaken = true;
            in.viaStdin = true;
            in.relayed = true;
            plan->spoolsOnStdin = true;
            if (!f.notServed.empty()) spooledWhy.push_back(LastComponentOf(typed.path) + ": " + f.notServed);
            continue;
        }
        if (!f.notServed.empty()) spooledWhy.push_back(LastComponentOf(typed.path) + ": " + f.notServed);
        in.decoderLog = place.runDir + "/decode" + std::to_string(i + 1) + ".log";
        if (!stdinTaken) {
            stdinTaken = true;
            in.viaStdin = true;
            plan->spoolsOnStdin = true;
        } else {
            in.fifo = place.runDir + "/in" + std::to_string(i + 1) + ".fifo";
        }
        in.decoder = DecoderWords(typed, f, in);
    }
    for (const std::string& why : spooledWhy)
        plan->lines.push_back("decoded in order into the temporary folder, not served at random: " + why);

    size_t base = place.pluginShort == "PXLAY" ? BaseInputOf(c, &words) : 0;
    // A sample (--generate-sample) has no input.
    static const InputFacts kNoFacts;
    static const LaunchInput kNoInput;
    static const PlannedInput kNoPlan;
    const InputFacts& baseFacts = c.inputs.empty() ? kNoFacts : facts[base];
    const LaunchInput& baseTyped = c.inputs.empty() ? kNoInput : c.inputs[base];
    const PlannedInput& baseIn = c.inputs.empty() ? kNoPlan : plan->inputs[base];

    // The output: pxhost.exe's own kinds, or encoded by ffmpeg.
    PlannedOutput& out = plan->output;
    out.path = c.words[c.outputWord].value;
    bool toFolder = !out.path.empty() && out.path.back() == '/';
    bool pxhostWrites = PxhostWritesOutput(out.path, toFolder, c.outputFormat);
    bool aviOutput = c.outputFormat == "avi" || (c.outputFormat.empty() && LowerExtension(out.path) == "avi");
    bool soundFits = baseFacts.probed && baseFacts.probe.hasAudio && !c.noAudio &&
                     KeepsFramesOneForOne(place.pluginShort);
    bool aviWithSound = pxhostWrites && soundFits && aviOutput && out.path != "-";
    out.encoded = !pxhostWrites || aviWithSound;
    plan->sound = PlanSound(c, place.pluginShort, baseFacts, baseTyped, baseIn, out.encoded, toFolder, &plan->lines);

    if (!c.audioTrack.empty() && baseFacts.probed) {
        std::vector<int> tracks;
        std::string why;
        if (!ChosenTracks(c.audioTrack, baseFacts.probe.audioCodecs.size(), LastComponentOf(baseTyped.path), &tracks,
                          &why))
            return Refuse(EXIT_USAGE, why, exitCode, problem);
    }
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        if (place.outputIdentity != 0 && facts[i].identity == place.outputIdentity)
            return Refuse(EXIT_OUTPUT, out.path + ": is also an input; the new movie needs a name of its own", exitCode,
                          problem);
        std::string note = facts[i].probed ? PictureDepthNote(LastComponentOf(c.inputs[i].path),
                                                              facts[i].probe.pixelFormat)
                                           : std::string();
        if (!note.empty()) plan->lines.push_back(note);
    }
    std::string stray = StrayEncoderWord(c.encoderOptions);
    if (!stray.empty())
        return Refuse(EXIT_USAGE,
                      "--encoder-options: '" + stray + "' is neither an ffmpeg option nor an option's value (the "
                      "output is named by --output alone)",
                      exitCode, problem);

    std::vector<std::string> video;
    if (out.encoded) {
        std::string aspect = baseFacts.probed ? baseFacts.probe.sampleAspect : std::string();
        if (baseFacts.served) {
            const ServedFacts& sf = baseFacts.servedFacts;
            bool square = sf.aspectNum <= 0 || sf.aspectNum == sf.aspectDen;
            aspect = square ? std::string() : std::to_string(sf.aspectNum) + ":" + std::to_string(sf.aspectDen);
        }
        std::string why;
        if (!VideoCodecArguments(out.path, c.lossless, aspect, aviWithSound, &video, &why))
            return Refuse(EXIT_USAGE, why, exitCode, problem);
        if (place.outputExists && !c.overwrite && out.path.find('%') == std::string::npos)
            return Refuse(EXIT_OUTPUT, "--output " + out.path + ": already exists (--overwrite replaces it)",
                          exitCode, problem);
    }

    // Decoded frames stay in the temporary folder for the whole run, so
    // that any frame can be fetched again: say how much, and check it fits.
    uint64_t needed = 0;
    std::string what;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        if (plan->inputs[i].route != INPUT_SPOOLED) continue;
        const PlannedInput& p = plan->inputs[i];
        needed += static_cast<uint64_t>(p.frames) * static_cast<uint64_t>(p.width) * 3u *
                  static_cast<uint64_t>(p.height);
        what += (what.empty() ? "" : ", ") + LastComponentOf(c.inputs[i].path) + " " + std::to_string(p.frames) +
                " frames of " + std::to_string(p.width) + "x" + std::to_string(p.height);
    }
    if (needed > 0) {
        if (needed >= place.tempFreeBytes)
            return Refuse(EXIT_OUTPUT,
                          "not enough space in " + place.tempRoot + " for the decoded frames (" + what + "): " +
                              BytesText(needed) + " needed, " + BytesText(place.tempFreeBytes) +
                              " free; the disk is too full (choose another folder with --temp-dir or TMPDIR)",
                          exitCode, problem);
        plan->lines.push_back("decoded frames kept in " + place.tempRoot + " during the run: " + what + ", " +
                              BytesText(needed) + " of " + BytesText(place.tempFreeBytes) + " free");
    }

    // pxhost.exe's words: pipes in place of the decoded inputs and the
    // encoded output.
    if (out.encoded) {
        out.channel = place.channelDir + "/out";
        out.encoderLog = place.runDir + "/encode.log";
        std::string target;
        if (out.path.find('%') != std::string::npos) {
            // Picture files of a pattern are made in a folder of their own
            // and moved beside the pattern's other files at the end.
            out.partialFolder = PartialPathOf(out.path);
            target = out.partialFolder + "/" + LastComponentOf(out.path);
        } else {
            out.partialPath = PartialPathOf(out.path);
            target = out.partialPath;
        }
        out.encoder = EncoderWords(c, out, plan->sound, video, aviWithSound, target);
        // Words of the user's own may choose other pictures.
        auto pixels = std::find(video.begin(), video.end(), "-pix_fmt");
        out.encoderTakesYuv420p = c.encoderOptions.empty() && pixels != video.end() && pixels + 1 != video.end() &&
                                  pixels[1] == "yuv420p";
    } else if (out.path != "-") {
        out.pxhostPartial = PartialPathOf(out.path);
    }
    int current = -1;
    for (size_t w = 0; w < words.size(); ++w) {
        Word word = words[w];
        for (size_t i = 0; i < c.inputs.size(); ++i)
            if (c.inputs[i].word == w) current = static_cast<int>(i);
        const PlannedInput* in = current >= 0 ? &plan->inputs[current] : nullptr;
        bool decoded = in && in->route == INPUT_SPOOLED;
        bool served = in && in->route == INPUT_SERVED;
        // A decoded input's size and rate are ffprobe's, a served one's the
        // channel's; the user's --rate went to the decoder.
        if ((decoded || served) && (word.option == "size" || word.option == "rate" || word.option == "frame-count"))
            continue;
        // --ss/--to became a --selection (below).
        if (current >= 0 && c.inputs[current].hasSelection && word.option == "selection" &&
            (!c.inputs[current].from.empty() || !c.inputs[current].to.empty()))
            continue;
        if (out.encoded && (word.option == "overwrite" || word.option == "output-format")) continue;
        if (w == c.outputWord && out.encoded) {
            plan->pxhostWords.push_back({"served-output", out.channel, true, ""});
            continue;
        }
        if (word.option == "input") {
            const LaunchInput& typed = c.inputs[current];
            if (served) {
                plan->pxhostWords.push_back({"served-input", in->channel, true, ""});
            } else if (decoded) {
                word.value = in->viaStdin ? "-" : in->fifo;
                plan->pxhostWords.push_back(word);
                plan->pxhostWords.push_back(
                    {"size", std::to_string(in->width) + "x" + std::to_string(in->height), true, ""});
                plan->pxhostWords.push_back({"rate", RateText(in->rateNum, in->rateDen), true, ""});
                // A pipe's count is not known: pxhost.exe takes its frames to its end first.
                if (in->frames > 0) plan->pxhostWords.push_back({"frame-count", std::to_string(in->frames), true, ""});
            } else {
                plan->pxhostWords.push_back(word);
            }
            if ((served || decoded) && typed.name.empty())
                plan->pxhostWords.push_back({"name", MovieName(typed), true, ""});
            if (!typed.from.empty() || !typed.to.empty())
                plan->pxhostWords.push_back({"selection",
                                             std::to_string(typed.selectionFirst) + "-" +
                                                 std::to_string(typed.selectionLast),
                                             true, ""});
            continue;
        }
        plan->pxhostWords.push_back(word);
    }
    // Frames that arrive through a pipe are kept by pxhost.exe for the run.
    bool piped = plan->readsUserStdin;
    for (const PlannedInput& in : plan->inputs) piped = piped || in.route == INPUT_SPOOLED;
    if (piped) plan->pxhostWords.push_back({"temp-dir", place.runDir, true, ""});
    // The new movie keeps the base input's rate (pxhost.exe's default is
    // the first input's).
    bool hasOutputRate = false;
    for (const Word& w : plan->pxhostWords) hasOutputRate = hasOutputRate || w.option == "output-rate";
    if (base != 0 && (baseFacts.probed || baseFacts.served) && !hasOutputRate)
        plan->pxhostWords.push_back({"output-rate", RateText(baseIn.rateNum, baseIn.rateDen), true, ""});
    // The new movie's rate, as pxhost.exe sets it.
    FrameRate rate;
    for (const Word& w : plan->pxhostWords)
        if (w.option == "output-rate") ParseFrameRate(w.value, &rate);
    if (!rate.num && !c.inputs.empty()) {
        plan->outputRateNum = baseIn.rateNum;
        plan->outputRateDen = baseIn.rateDen;
    }
    if (rate.num) {
        plan->outputRateNum = rate.num;
        plan->outputRateDen = rate.den;
    }
    // Frames that are the base input's one for one keep its frames' times:
    // a movie of variable rate keeps its length and its sync with the sound.
    // An AVI file, a BMP folder and raw frames have one rate for all.
    bool oneForOne = baseFacts.served && baseIn.ownTimes && KeepsFramesOneForOne(place.pluginShort);
    bool timesFit = out.encoded && !aviWithSound && !hasOutputRate;
    if (oneForOne) {
        const ServedFacts& sf = baseFacts.servedFacts;
        int64_t first = baseTyped.hasSelection ? std::max<int64_t>(baseTyped.selectionFirst, 0) : 0;
        int64_t last = baseTyped.hasSelection ? std::min<int64_t>(baseTyped.selectionLast, sf.frameCount - 1)
                                              : sf.frameCount - 1;
        if (first <= last) {
            int64_t start = sf.frameTimes[static_cast<size_t>(first)];
            int64_t end = last + 1 < sf.frameCount ? sf.frameTimes[static_cast<size_t>(last + 1)] : sf.endTime;
            if (timesFit) {
                for (int64_t i = first; i <= last; ++i)
                    plan->outputTimes.push_back(sf.frameTimes[static_cast<size_t>(i)] - start);
                plan->outputEndTime = end - start;
                plan->outputTimeBaseNum = sf.timeBaseNum;
                plan->outputTimeBaseDen = sf.timeBaseDen;
            } else if (sf.variableRate) {
                char line[512];
                double kept = static_cast<double>(last - first + 1) * static_cast<double>(plan->outputRateDen) /
                              static_cast<double>(plan->outputRateNum);
                double own = static_cast<double>(end - start) * static_cast<double>(sf.timeBaseNum) /
                             static_cast<double>(sf.timeBaseDen);
                snprintf(line, sizeof line,
                         "note: %s's frames are of varying length; the output's come at %s frames a second, so its "
                         "frames last %.2f s, not %.2f s",
                         LastComponentOf(baseTyped.path).c_str(),
                         FpsText(plan->outputRateNum, plan->outputRateDen).c_str(), kept, own);
                plan->lines.push_back(line);
            }
        }
    }
    // PXLAY's overlay: its frames go with the base's by number.
    if (place.pluginShort == "PXLAY" && c.inputs.size() >= 2) {
        size_t overlay = base == 0 ? 1 : 0;
        const PlannedInput& o = plan->inputs[overlay];
        if (o.rateNum * baseIn.rateDen != baseIn.rateNum * o.rateDen)
            plan->lines.push_back("note: " + LastComponentOf(c.inputs[overlay].path) + " runs at " +
                                  FpsText(o.rateNum, o.rateDen) + " frames a second and " +
                                  LastComponentOf(baseTyped.path) + " at " + FpsText(baseIn.rateNum, baseIn.rateDen) +
                                  ": the overlay's frames are laid on the base's one for one, by number");
    }
    // A terminal's progress bar is asked for by name: pxhost.exe's
    // standard error is a pipe through the command, which shows none.
    // Elsewhere (a log, a pipe) a line per percent, as ffmpeg prints its
    // progress whatever its standard error is.
    bool hasProgress = false;
    for (const Word& w : plan->pxhostWords) hasProgress = hasProgress || w.option == "progress";
    if (!hasProgress)
        plan->pxhostWords.push_back({"progress", place.stderrIsTerminal ? "bar" : "lines", true, ""});
    plan->progressForALog = !hasProgress && !place.stderrIsTerminal;

    // The names in pxhost.exe's lines, as the user typed them.
    auto show = [&](const std::string& unixPath, const std::string& typed) {
        if (!unixPath.empty()) plan->shownNames.push_back({WinePathOf(unixPath, place.cwd), typed});
    };
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        const PlannedInput& in = plan->inputs[i];
        if (in.viaStdin) plan->shownNames.push_back({"standard input", c.inputs[i].path});
        else if (!in.fifo.empty()) show(in.fifo, c.inputs[i].path);
        show(c.inputs[i].path, c.inputs[i].path);
    }
    for (size_t i = 0; i < c.inputs.size(); ++i)
        if (!plan->inputs[i].channel.empty()) show(plan->inputs[i].channel, c.inputs[i].path);
    if (out.encoded) show(out.channel, out.path);
    show(out.path, out.path);
    // pxhost.exe names folders with a separator at their end.
    show(place.runDir + "/", place.tempRoot + (place.tempRoot.back() == '/' ? "" : "/"));
    show(place.runDir, place.tempRoot);
    show(place.pluginPath, place.pluginPath);
    std::stable_sort(plan->shownNames.begin(), plan->shownNames.end(),
                     [](const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
                         return a.first.size() > b.first.size();
                     });
    return true;
}
