/*
 * Turns the command line into a PxhostOptions and checks that its parts fit together.
 * ParseCommandLine looks up each argument in kOptions, then among the plug-ins' dialog options,
 * takes its value and passes it to the row's handler, which checks and stores it. Options about a
 * movie change the last input given so far, so their order on the command line matters. CheckWhole
 * runs after the last argument, for the rules that need all options known, and fills in the final
 * output. The first error ends the parsing with false and one line in `problem`.
 */
#include "options.h"

#include "dialog_plan.h"
#include "option_table.h"
#include "packed_dib.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Returns the input that the options after it belong to, or null with the problem already set, so
// a handler only has to return false. The pointer leads into the vector and is valid until the
// next input is added; the handlers use it at once and do not keep it.
InputOptions* CurrentInput(PxhostOptions* o, const char* option, std::string* problem) {
    if (o->inputs.empty()) {
        *problem = std::string("--") + option + " belongs to an --input and must follow it";
        return nullptr;
    }
    return &o->inputs.back();
}

// The search starts at the second character, so a leading minus is a sign: "-5--2" splits at the
// minus after the 5 and gives -5 and -2. Whether the first number is above the last is left to the
// caller. On failure `first` may already be changed.
bool ParseRange(const std::string& text, int32_t* first, int32_t* last) {
    // "A-B", where either may be negative: split at a '-' that follows a digit.
    for (size_t i = 1; i < text.size(); ++i) {
        // The first such minus decides. "1-2-3" becomes "1" and "2-3", and "7-" becomes "7" and an
        // empty text; ParseInt32 refuses the second part of both.
        if (text[i] == '-' && text[i - 1] >= '0' && text[i - 1] <= '9')
            return ParseInt32(text.substr(0, i), first) && ParseInt32(text.substr(i + 1), last);
    }
    // A single frame "N" is the selection N-N.
    if (!ParseInt32(text, first)) return false;
    *last = *first;
    return true;
}

// The value of a word from a short list, e.g. "bar" of bar|lines|none.
template <typename T>
struct Word {
    // Compared exactly, case included. Two words may carry the same value, as utf8 and utf-8 do.
    const char* word;
    T value;
};

// Always returns false, so a handler can report and fail in one statement. A size of 0x5 gives
// "--size 0x5: WIDTHxHEIGHT, both above 0".
bool Bad(std::string* problem, const char* option, const std::string& value, const char* wanted) {
    *problem = std::string("--") + option + " " + value + ": " + wanted;
    return false;
}

// The array's length is deduced, so a word can be added to a list without touching a count; the
// `wanted` text names the words separately and must be changed with it. `out` keeps its value when
// no word matches.
template <typename T, size_t N>
bool PickWord(const std::string& v, const Word<T> (&words)[N], T* out, const char* option, const char* wanted,
              std::string* problem) {
    for (const Word<T>& w : words) {
        if (v == w.word) {
            *out = w.value;
            return true;
        }
    }
    return Bad(problem, option, v, wanted);
}

// --- handlers -------------------------------------------------------------

bool OnHelp(PxhostOptions* o, const std::string&, std::string*) { o->help = true; return true; }
// Like --help, this only sets a flag and parsing goes on: a wrong option after it is still an
// error, but CheckWhole then asks for nothing more.
bool OnVersion(PxhostOptions* o, const std::string&, std::string*) { o->version = true; return true; }
// A second --plugin replaces the first. An empty value is stored too, and CheckWhole then reports
// it as no plug-in given.
bool OnPlugin(PxhostOptions* o, const std::string& v, std::string*) { o->pluginPath = v; return true; }

// Every --input adds a new entry, which becomes the one that the following movie options change.
// The entries keep the order of the command line.
bool OnInput(PxhostOptions* o, const std::string& v, std::string*) {
    InputOptions in;
    in.path = v;
    o->inputs.push_back(in);
    return true;
}

// Goes through OnInput, so a served movie takes its place among the other inputs and later options
// such as --name apply to it.
bool OnServedInput(PxhostOptions* o, const std::string& v, std::string* problem) {
    if (v.empty()) return Bad(problem, "served-input", v, "the base path of a channel");
    OnInput(o, v, problem);
    o->inputs.back().served = true;
    return true;
}

// Kept apart from outputPath until CheckWhole, which could not otherwise tell that --output was
// given as well. The longest path accepted has 1023 bytes.
bool OnServedOutput(PxhostOptions* o, const std::string& v, std::string* problem) {
    if (v.empty() || v.size() >= 1024) return Bad(problem, "served-output", v, "the base path of a channel");
    o->servedOutput = v;
    return true;
}

bool OnName(PxhostOptions* o, const std::string& v, std::string* problem) {
    InputOptions* in = CurrentInput(o, "name", problem);
    if (!in) return false;
    if (v.empty() || v.size() >= 1024) return Bad(problem, "name", v, "a name of 1 to 1023 bytes");
    in->name = v;
    in->hasName = true;
    return true;
}

// Any 32-bit number is taken, negative ones included, so no value of `current` could mean "not
// given"; hasCurrent says it instead. Whether the movie has that frame cannot be known here, since
// it is not open yet.
bool OnCurrent(PxhostOptions* o, const std::string& v, std::string* problem) {
    InputOptions* in = CurrentInput(o, "current", problem);
    if (!in) return false;
    if (!ParseInt32(v, &in->current)) return Bad(problem, "current", v, "a frame number");
    in->hasCurrent = true;
    return true;
}

// "10-19" selects ten frames, both ends included, and "5" becomes 5-5. "19-10" is refused.
bool OnSelection(PxhostOptions* o, const std::string& v, std::string* problem) {
    InputOptions* in = CurrentInput(o, "selection", problem);
    if (!in) return false;
    if (!ParseRange(v, &in->selectionFirst, &in->selectionLast))
        return Bad(problem, "selection", v, "FIRST-LAST (frame numbers) or one frame number");
    // No editor selects backwards; a plug-in would be told of no frames.
    if (in->selectionFirst > in->selectionLast)
        return Bad(problem, "selection", v, "FIRST-LAST with FIRST not above LAST");
    in->hasSelection = true;
    return true;
}

// Equal edges are allowed because right and bottom are inclusive: 100,40,379,279 is 280 pixels
// wide and 240 high, and LEFT equal to RIGHT is one column. The edges are compared only with each
// other here, not with the picture.
bool OnArea(PxhostOptions* o, const std::string& v, std::string* problem) {
    InputOptions* in = CurrentInput(o, "area", problem);
    if (!in) return false;
    if (!ParseIntList(v, in->area, 4)) return Bad(problem, "area", v, "LEFT,TOP,RIGHT,BOTTOM in pixels");
    if (in->area[0] > in->area[2] || in->area[1] > in->area[3])
        return Bad(problem, "area", v, "LEFT,TOP,RIGHT,BOTTOM with LEFT not right of RIGHT and TOP not below BOTTOM");
    in->hasArea = true;
    return true;
}

// The size goes to the last input if there is one, else to the sample. So it must follow the
// --input it is meant for; given before the first one, it is stored for the sample.
bool OnSize(PxhostOptions* o, const std::string& v, std::string* problem) {
    int32_t w, h;
    if (!ParseSize(v, &w, &h)) return Bad(problem, "size", v, "WIDTHxHEIGHT, both above 0");
    if (!o->inputs.empty()) {
        o->inputs.back().width = w;
        o->inputs.back().height = h;
    } else {
        o->sample.width = w;
        o->sample.height = h;
    }
    return true;
}

// Chooses between the last input and the sample in the same way as --size.
bool OnRate(PxhostOptions* o, const std::string& v, std::string* problem) {
    FrameRate rate;
    if (!ParseFrameRate(v, &rate)) return Bad(problem, "rate", v, "frames per second, e.g. 25 or 30000/1001");
    if (!o->inputs.empty()) o->inputs.back().rate = rate;
    else o->sample.rate = rate;
    return true;
}

bool OnOutput(PxhostOptions* o, const std::string& v, std::string* problem) {
    if (v.empty()) return Bad(problem, "output", v, "a file or folder name");
    // The message shows "..." instead of the name, which would make the line very long.
    if (v.size() >= 1024) return Bad(problem, "output", "...", "a name shorter than 1024 bytes");
    o->outputPath = v;
    return true;
}

// OUTPUT_SERVED has no word here, since only CheckWhole sets it, for --served-output.
bool OnOutputFormat(PxhostOptions* o, const std::string& v, std::string* problem) {
    static const Word<OutputKind> kinds[] = {{"avi", OUTPUT_AVI}, {"bmp", OUTPUT_BMP_FOLDER}, {"raw", OUTPUT_RAW}};
    return PickWord(v, kinds, &o->outputKind, "output-format", "avi, bmp or raw", problem);
}

// Counts below 1 are refused, which leaves 0 free to mean "not given"; CheckWhole relies on that.
bool OnFrameCount(PxhostOptions* o, const std::string& v, std::string* problem) {
    InputOptions* in = CurrentInput(o, "frame-count", problem);
    if (!in) return false;
    int32_t n;
    if (!ParseInt32(v, &n) || n < 1) return Bad(problem, "frame-count", v, "a number of frames, 1 or more");
    in->frameCount = n;
    return true;
}

// Listed with the input options but stored once for the whole run, so it needs no --input before
// it.
bool OnTempDir(PxhostOptions* o, const std::string& v, std::string* problem) {
    if (v.empty()) return Bad(problem, "temp-dir", v, "a folder");
    o->tempDir = v;
    return true;
}

bool OnOutputRate(PxhostOptions* o, const std::string& v, std::string* problem) {
    if (!ParseFrameRate(v, &o->outputRate))
        return Bad(problem, "output-rate", v, "frames per second, e.g. 25 or 30000/1001");
    return true;
}

// The value a switch's handler receives is always empty, because the parser refuses one written
// with "=" and does not take the next argument.
bool OnOverwrite(PxhostOptions* o, const std::string&, std::string*) { o->overwrite = true; return true; }
bool OnKeepPartial(PxhostOptions* o, const std::string&, std::string*) { o->keepPartial = true; return true; }

bool OnProgress(PxhostOptions* o, const std::string& v, std::string* problem) {
    static const Word<ProgressMode> modes[] = {
        {"bar", PROGRESS_BAR}, {"lines", PROGRESS_LINES}, {"none", PROGRESS_NONE}};
    return PickWord(v, modes, &o->progress, "progress", "bar, lines or none", problem);
}

bool OnEncoding(PxhostOptions* o, const std::string& v, std::string* problem) {
    static const Word<TextEncoding> encodings[] = {
        {"utf8", ENCODING_UTF8}, {"utf-8", ENCODING_UTF8}, {"cp932", ENCODING_CP932}};
    return PickWord(v, encodings, &o->encoding, "encoding", "utf8 or cp932", problem);
}

// --show-dialog and --batch set the same field, so the later of the two wins.
bool OnShowDialog(PxhostOptions* o, const std::string&, std::string*) { o->dialog = DIALOG_SHOW; return true; }
bool OnBatch(PxhostOptions* o, const std::string&, std::string*) { o->dialog = DIALOG_FILL; return true; }

// Steps are stored unread, in the order given; a malformed one is not noticed here.
bool OnDialogStep(PxhostOptions* o, const std::string& v, std::string*) {
    o->dialogSteps.push_back(v);
    return true;
}

// Scripts have a list of their own, so how they were mixed with --dialog-step on the command line
// is not recorded.
bool OnDialogScript(PxhostOptions* o, const std::string& v, std::string*) {
    o->dialogScripts.push_back(v);
    return true;
}

// Named dialog options are only recorded here; the dialog plan checks
// their values against the plug-in they are meant for.
bool OnDialogWord(PxhostOptions* o, const std::string& name, const std::string& v) {
    DialogOption d;
    d.name = name;
    d.value = v;
    o->dialogOptions.push_back(d);
    return true;
}

// The parser searches kOptions first, so --frames comes here even when a plug-in's dialog has an
// option of that name. Which use is meant may not be known yet, so the value is stored for both,
// and CheckWhole drops the dialog entry when a sample is made. The lower limit of 1 is also
// checked there, for a sample only.
bool OnFrames(PxhostOptions* o, const std::string& v, std::string* problem) {
    // The dialog's frame count, or the length of a sample movie.
    int32_t n;
    if (!ParseInt32(v, &n)) return Bad(problem, "frames", v, "a number of frames");
    o->sample.frames = n;
    return OnDialogWord(o, "frames", v);
}

// A path that is not empty is what makes CheckWhole treat the run as a sample.
bool OnGenerateSample(PxhostOptions* o, const std::string& v, std::string*) {
    o->sample.path = v;
    return true;
}

bool OnBits(PxhostOptions* o, const std::string& v, std::string* problem) {
    int32_t bits;
    if (!ParseInt32(v, &bits) || !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return Bad(problem, "bits", v, "1, 4, 8, 16, 24 or 32");
    o->sample.bits = bits;
    return true;
}

// Whether the depth allows masks is checked in CheckWhole, as --bits may still follow.
bool OnBitfields(PxhostOptions* o, const std::string&, std::string*) { o->sample.bitfields = true; return true; }

bool OnPattern(PxhostOptions* o, const std::string& v, std::string* problem) {
    static const Word<SamplePattern> patterns[] = {{"test", PATTERN_TEST}, {"logo", PATTERN_LOGO}};
    return PickWord(v, patterns, &o->sample.pattern, "pattern", "test or logo", problem);
}

// The lookups take the first match, so long names and short letters must be unique. A null
// argument makes a switch; any other text makes the parser take a value. That text is more than
// help: OptionNamesFile recognises FILE, MOVIE, DIR and CHANNEL by it, so renaming one changes
// which values count as paths. Within a group, the order of the rows is the order in the help.
const OptionSpec kOptions[] = {
    {"plugin", 'p', "FILE", GROUP_RUN, OnPlugin},
    {"input", 'i', "MOVIE", GROUP_INPUT, OnInput},
    {"name", 0, "TEXT", GROUP_INPUT, OnName},
    {"current", 0, "N", GROUP_INPUT, OnCurrent},
    {"selection", 0, "FIRST-LAST", GROUP_INPUT, OnSelection},
    {"area", 0, "L,T,R,B", GROUP_INPUT, OnArea},
    {"size", 0, "WxH", GROUP_INPUT, OnSize},
    {"rate", 0, "FPS", GROUP_INPUT, OnRate},
    {"frame-count", 0, "N", GROUP_INPUT, OnFrameCount},
    {"temp-dir", 0, "DIR", GROUP_INPUT, OnTempDir},
    {"output", 'o', "MOVIE", GROUP_OUTPUT, OnOutput},
    {"output-format", 'f', "avi|bmp|raw", GROUP_OUTPUT, OnOutputFormat},
    {"output-rate", 0, "FPS", GROUP_OUTPUT, OnOutputRate},
    {"overwrite", 'y', nullptr, GROUP_OUTPUT, OnOverwrite},
    {"keep-partial", 0, nullptr, GROUP_OUTPUT, OnKeepPartial},
    {"dialog-step", 0, "STEP", GROUP_DIALOG, OnDialogStep},
    {"dialog-script", 0, "FILE", GROUP_DIALOG, OnDialogScript},
    {"show-dialog", 0, nullptr, GROUP_DIALOG, OnShowDialog},
    {"batch", 0, nullptr, GROUP_DIALOG, OnBatch},
    {"generate-sample", 0, "MOVIE", GROUP_SAMPLE, OnGenerateSample},
    {"frames", 0, "N", GROUP_SAMPLE, OnFrames},
    {"bits", 0, "N", GROUP_SAMPLE, OnBits},
    {"bitfields", 0, nullptr, GROUP_SAMPLE, OnBitfields},
    {"pattern", 0, "test|logo", GROUP_SAMPLE, OnPattern},
    {"progress", 0, "bar|lines|none", GROUP_OTHER, OnProgress},
    {"encoding", 0, "utf8|cp932", GROUP_OTHER, OnEncoding},
    {"help", 'h', nullptr, GROUP_OTHER, OnHelp},
    {"version", 0, nullptr, GROUP_OTHER, OnVersion},
    {"served-input", 0, "CHANNEL", GROUP_COMMAND, OnServedInput},
    {"served-output", 0, "CHANNEL", GROUP_COMMAND, OnServedOutput},
};

// Expects the name without its dashes and matches it whole; abbreviations are not accepted.
const OptionSpec* FindLong(const std::string& name) {
    for (const OptionSpec& spec : kOptions)
        if (name == spec.name) return &spec;
    return nullptr;
}

// An option of one of our plug-ins' dialogs, as its description names it.
const DialogOptionSpec* FindDialogWord(const std::string& name) {
    // The search covers all plug-ins, whichever one is to be run. When several share an option
    // name, the first description found supplies the argument's name, and the value is recorded
    // under the option name alone.
    int32_t count = 0;
    const DialogDescription* const* dialogs = DialogDescriptions(&count);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < dialogs[i]->optionCount; ++k)
            if (name == dialogs[i]->options[k].name) return &dialogs[i]->options[k];
    return nullptr;
}

// Rows without a short name hold 0, so `c` must not be 0 or the first of those would match. The
// parser passes the second character of a two-character argument, which is never 0.
const OptionSpec* FindShort(char c) {
    for (const OptionSpec& spec : kOptions)
        if (spec.shortName == c) return &spec;
    return nullptr;
}

// 256 MB, the largest sample frame accepted; a frame of exactly this size passes.
const uint64_t kMaxSampleFrameBytes = 256ull << 20;

// Judges the options together and also completes them: the sample's path or the served channel
// becomes outputPath. It must therefore run once only, as a second run would find outputPath
// filled and refuse it as given twice.
bool CheckWhole(PxhostOptions* o, std::string* problem) {
    // Lets "pxhost --help" pass without a plug-in or a movie.
    if (o->help || o->version) return true;
    if (!o->sample.path.empty()) {
        // Refusing inputs here also ensures that --size and --rate went to the sample, since with
        // an input present they would have changed that instead.
        if (!o->pluginPath.empty() || !o->inputs.empty() || !o->outputPath.empty() || !o->servedOutput.empty()) {
            *problem = "--generate-sample writes a movie of its own: it takes no --plugin, --input or --output";
            return false;
        }
        // OnFrames has recorded --frames as a dialog option too, so that one name must pass.
        for (const DialogOption& d : o->dialogOptions) {
            if (d.name != "frames") {
                *problem = "--" + d.name + " is a dialog option: it has no meaning with --generate-sample";
                return false;
            }
        }
        if (o->sample.frames < 1) {
            *problem = "--frames of a sample must be 1 or more";
            return false;
        }
        if (o->sample.bitfields && o->sample.bits != 16 && o->sample.bits != 32) {
            *problem = "--bitfields needs --bits 16 or 32";
            return false;
        }
        // The sample's frame is built whole and buffered for writing, in
        // pxhost's 32-bit address space.
        uint64_t stride = static_cast<uint64_t>(DibStride(o->sample.width, o->sample.bits));
        // Multiplied in 64 bits, since a 32-bit product could wrap round and slip under the limit.
        // Rows of 960 bytes and a height of 240 give 230400 bytes.
        uint64_t frameBytes = stride * static_cast<uint64_t>(o->sample.height);
        if (frameBytes > kMaxSampleFrameBytes) {
            *problem = "--size " + std::to_string(o->sample.width) + "x" + std::to_string(o->sample.height) +
                       ": a sample frame takes " + std::to_string(frameBytes >> 20) + " MB; at most " +
                       std::to_string(kMaxSampleFrameBytes >> 20) + " MB";
            return false;
        }
        // Removes the entries that --frames left, which mean nothing without a plug-in.
        o->dialogOptions.clear();
        o->outputPath = o->sample.path;
        return true;
    }
    if (o->pluginPath.empty()) {
        *problem = "no --plugin given (pxhost --help lists the options)";
        return false;
    }
    if (o->inputs.empty()) {
        *problem = "no --input given: the plug-in needs a movie to work on";
        return false;
    }
    if (!o->servedOutput.empty()) {
        if (!o->outputPath.empty()) {
            *problem = "--served-output and --output both name the new movie; give one";
            return false;
        }
        // The handler of --output-format can only store AVI, BMP or raw, so any value other than
        // OUTPUT_BY_NAME shows that the option was given.
        if (o->outputKind != OUTPUT_BY_NAME) {
            *problem = "--output-format has no meaning with --served-output: the pxhost command encodes the movie";
            return false;
        }
        // Done before the test for a missing output below, which a served output must pass.
        o->outputPath = o->servedOutput;
        o->outputKind = OUTPUT_SERVED;
    }
    if (o->outputPath.empty()) {
        *problem = "no --output given: name the new movie";
        return false;
    }
    int stdinInputs = 0;
    for (size_t i = 0; i < o->inputs.size(); ++i) {
        const InputOptions& in = o->inputs[i];
        if (in.served) {
            // A channel answers one reader.
            for (size_t k = 0; k < i; ++k) {
                // Each input is compared only with those before it, which covers every pair once.
                // A path shared with an input that is not served does not count.
                if (o->inputs[k].served && o->inputs[k].path == in.path) {
                    *problem = "--served-input " + in.path + " is given twice; a channel serves one input";
                    return false;
                }
            }
            // The channel's header says the movie's size and length.
            if (in.width != 0 || in.frameCount != 0) {
                *problem = std::string("--served-input ") + in.path + ": " + (in.width ? "--size" : "--frame-count") +
                           " belongs to raw input; the channel says the movie's size and length";
                return false;
            }
            // The tests below are for standard input; a served input's path names a channel, even
            // if it is "-".
            continue;
        }
        if (in.path == "-") ++stdinInputs;
        // A width of 0 means that no --size followed this input, since ParseSize refuses anything
        // below 1.
        if (in.path == "-" && in.width == 0) {
            *problem = "--input -: raw frames from standard input need --size WxH";
            return false;
        }
    }
    // Two inputs would each take part of the same stream.
    if (stdinInputs > 1) {
        *problem = "only one --input can read standard input";
        return false;
    }
    // Named dialog options, steps and scripts all count here, and so does --frames, which is
    // recorded as a dialog option. Only the final mode matters: with a later --batch this test
    // does not apply.
    if (o->dialog == DIALOG_SHOW && (!o->dialogOptions.empty() || !o->dialogSteps.empty() ||
                                     !o->dialogScripts.empty())) {
        *problem = "--show-dialog leaves the dialog to the user: it takes no dialog options";
        return false;
    }
    return true;
}

}  // namespace

// Accepts a whole decimal number with an optional sign and nothing around it. `value` is changed
// only on success, so callers can pass a field of the options directly.
bool ParseInt32(const std::string& text, int32_t* value) {
    if (text.empty()) return false;
    const char* s = text.c_str();
    // strtoll skips leading white space, so " 5" has to be refused before the call.
    if (!(s[0] == '-' || s[0] == '+' || (s[0] >= '0' && s[0] <= '9'))) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old error would otherwise look
    // like a new one.
    errno = 0;
    long long v = strtoll(s, &end, 10);
    // `*end` catches trailing text as in "5x", `end == s` a sign without digits, and the last two
    // tests numbers that fit 64 bits but not 32.
    if (errno != 0 || *end != '\0' || end == s || v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Exactly `count` numbers must be given. Values read before a failure are already stored in
// `values`.
bool ParseIntList(const std::string& text, int32_t* values, int count) {
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        size_t comma = text.find(',', start);
        // A comma must be missing after the last number and only there. With a count of 4, "1,2,3"
        // fails at the third number and "1,2,3,4,5" at the fourth.
        if ((comma == std::string::npos) != (i == count - 1)) return false;
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ParseInt32(part, &values[i])) return false;
        // After the last number `comma` is npos and the sum wraps to 0, but the loop ends before
        // it is used.
        start = comma + 1;
    }
    return true;
}

// Splits at the first x of either case; a second one stays in the height and makes it fail. Both
// results are set only when the whole text is good.
bool ParseSize(const std::string& text, int32_t* width, int32_t* height) {
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    int32_t w, h;
    if (!ParseInt32(text.substr(0, x), &w) || !ParseInt32(text.substr(x + 1), &h)) return false;
    // ParseInt32 accepts a plus sign, which a size should not have; a minus sign already fails the
    // test for below 1. Reading the character after the x is in range because the height was
    // parsed from it.
    if (w < 1 || h < 1 || text[0] == '+' || text[x + 1] == '+') return false;
    *width = w;
    *height = h;
    return true;
}

// Takes a fraction, a decimal or a whole number, in that order of testing. "30000/1001" is kept as
// it is, "29.97" becomes 29970/1000, without reducing it, and "25" becomes 25/1. `rate` is changed
// only on success.
bool ParseFrameRate(const std::string& text, FrameRate* rate) {
    int32_t num, den = 1;
    size_t slash = text.find('/');
    size_t dot = text.find('.');
    if (slash != std::string::npos) {
        if (!ParseInt32(text.substr(0, slash), &num) || !ParseInt32(text.substr(slash + 1), &den)) return false;
    } else if (dot != std::string::npos) {
        // "29.97": up to three decimals, as num / 1000.
        std::string whole = text.substr(0, dot), fraction = text.substr(dot + 1);
        // Both sides of the point are needed, so ".5" and "24." are refused, and so are more than
        // three decimals.
        if (fraction.empty() || fraction.size() > 3 || !ParseInt32(whole, &num)) return false;
        int32_t f;
        // A sign inside the fraction, as in "29.+9", would get through ParseInt32. After this the
        // fraction is filled up to thousandths: "97" becomes 970.
        if (!ParseInt32(fraction, &f) || f < 0 || fraction[0] == '+' || fraction[0] == '-') return false;
        while (fraction.size() < 3) fraction += '0', f *= 10;
        // Leaves room for the multiplication: a whole part of 1000000 gives at most 1000000999,
        // which still fits 32 bits.
        if (num > 1000000) return false;
        num = num * 1000 + f;
        den = 1000;
    } else if (!ParseInt32(text, &num)) {
        return false;
    }
    // Both parts are at least 1 from here on, so the casts to unsigned keep their values.
    if (num < 1 || den < 1) return false;
    rate->num = static_cast<uint32_t>(num);
    rate->den = static_cast<uint32_t>(den);
    return true;
}

// Six hex digits of either case, with or without a leading #. "FF8000" has red FF, green 80 and
// blue 00 and becomes the COLORREF 0x0080FF. `colorref` is changed only on success.
bool ParseColour(const std::string& text, uint32_t* colorref) {
    std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6) return false;
    uint32_t rgb = 0;
    for (char c : hex) {
        int digit = c >= '0' && c <= '9' ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        rgb = rgb << 4 | static_cast<uint32_t>(digit);
    }
    // Written as red, green, blue; a COLORREF keeps red in the low byte.
    *colorref = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    return true;
}

// Starts from fresh defaults, so nothing of an earlier call remains. After a failure `options`
// holds what was read up to that point and should not be used.
bool ParseCommandLine(int argc, const char* const* argv, PxhostOptions* options, std::string* problem) {
    *options = PxhostOptions();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const OptionSpec* spec = nullptr;
        const DialogOptionSpec* dialogWord = nullptr;  // an option of a plug-in's dialog
        std::string value;
        bool hasInlineValue = false;
        // A bare "--" is too short for this branch; it is looked up as the short option "-" and
        // reported as unknown.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            // Only the first "=" separates name and value, so "--dialog-step=text:101=5" gives the
            // value "text:101=5".
            size_t eq = arg.find('=');
            std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            spec = FindLong(name);
            if (!spec) dialogWord = FindDialogWord(name);
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                hasInlineValue = true;
            }
        } else if (arg.size() == 2 && arg[0] == '-') {
            // A short option is one letter by itself, with its value in the next argument;
            // "-oout.avi" is refused as an unexpected argument.
            spec = FindShort(arg[1]);
        } else {
            *problem = "unexpected argument '" + arg + "' (options start with --; pxhost --help lists them)";
            return false;
        }
        if (!spec && !dialogWord) {
            *problem = "unknown option '" + arg + "' (pxhost --help lists the options)";
            return false;
        }
        const char* name = spec ? spec->name : dialogWord->name;
        const char* argument = spec ? spec->argument : dialogWord->argument;
        if (argument && !hasInlineValue) {
            if (i + 1 >= argc) {
                *problem = "--" + std::string(name) + " needs a value: " + argument;
                return false;
            }
            // The next argument is taken whatever it looks like. That is what lets "-i -" name
            // standard input and "--current -5" a negative frame, but an option standing there is
            // taken as the value too.
            value = argv[++i];
        } else if (!argument && hasInlineValue) {
            *problem = "--" + std::string(name) + " takes no value";
            return false;
        }
        // One of the two pointers is set here. A handler describes its own failure in `problem`; a
        // dialog option is just recorded and cannot fail at this point.
        if (spec ? !spec->handle(options, value, problem) : !OnDialogWord(options, name, value)) return false;
    }
    return CheckWhole(options, problem);
}

// The count comes from the array itself, so a new row needs no other change. The table is constant
// and stays valid as long as the program runs.
const OptionSpec* OptionTable(int32_t* count) {
    *count = static_cast<int32_t>(sizeof kOptions / sizeof kOptions[0]);
    return kOptions;
}

const OptionSpec* FindOption(const std::string& name) { return FindLong(name); }
const OptionSpec* FindShortOption(char name) { return FindShort(name); }
const DialogOptionSpec* FindDialogOption(const std::string& name) { return FindDialogWord(name); }

// Goes by the argument's name, not by the option or its value: "MOVIE" of --output gives true,
// "TEXT" of --name false. A switch has a null argument and no value to convert.
bool OptionNamesFile(const char* argument) {
    if (!argument) return false;
    std::string a = argument;
    return a == "FILE" || a == "MOVIE" || a == "DIR" || a == "CHANNEL";
}
