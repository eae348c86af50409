#include "options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum OptionGroup { GROUP_RUN, GROUP_INPUT, GROUP_OUTPUT, GROUP_DIALOG, GROUP_SAMPLE, GROUP_OTHER };

typedef bool (*OptionHandler)(PxhostOptions* o, const std::string& value, std::string* problem);

// One option: the parser, the checks and --help all read this table.
struct OptionSpec {
    const char* name;       // without the leading "--"
    char shortName;         // 0: none
    const char* argument;   // nullptr: a switch without a value
    OptionGroup group;
    OptionHandler handle;
    const char* help;
};

InputOptions* CurrentInput(PxhostOptions* o, const char* option, std::string* problem) {
    if (o->inputs.empty()) {
        *problem = std::string("--") + option + " belongs to an --input and must follow it";
        return nullptr;
    }
    return &o->inputs.back();
}

bool ParseRange(const std::string& text, int32_t* first, int32_t* last) {
    // "A-B", where either may be negative: split at a '-' that follows a digit.
    for (size_t i = 1; i < text.size(); ++i) {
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
    const char* word;
    T value;
};

bool Bad(std::string* problem, const char* option, const std::string& value, const char* wanted) {
    *problem = std::string("--") + option + " " + value + ": " + wanted;
    return false;
}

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
bool OnVersion(PxhostOptions* o, const std::string&, std::string*) { o->version = true; return true; }
bool OnPlugin(PxhostOptions* o, const std::string& v, std::string*) { o->pluginPath = v; return true; }

bool OnInput(PxhostOptions* o, const std::string& v, std::string*) {
    InputOptions in;
    in.path = v;
    o->inputs.push_back(in);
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

bool OnCurrent(PxhostOptions* o, const std::string& v, std::string* problem) {
    InputOptions* in = CurrentInput(o, "current", problem);
    if (!in) return false;
    if (!ParseInt32(v, &in->current)) return Bad(problem, "current", v, "a frame number");
    in->hasCurrent = true;
    return true;
}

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

bool OnArea(PxhostOptions* o, const std::string& v, std::string* problem) {
    InputOptions* in = CurrentInput(o, "area", problem);
    if (!in) return false;
    if (!ParseIntList(v, in->area, 4)) return Bad(problem, "area", v, "LEFT,TOP,RIGHT,BOTTOM in pixels");
    if (in->area[0] > in->area[2] || in->area[1] > in->area[3])
        return Bad(problem, "area", v, "LEFT,TOP,RIGHT,BOTTOM with LEFT not right of RIGHT and TOP not below BOTTOM");
    in->hasArea = true;
    return true;
}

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

bool OnRate(PxhostOptions* o, const std::string& v, std::string* problem) {
    FrameRate rate;
    if (!ParseFrameRate(v, &rate)) return Bad(problem, "rate", v, "frames per second, e.g. 25 or 30000/1001");
    if (!o->inputs.empty()) o->inputs.back().rate = rate;
    else o->sample.rate = rate;
    return true;
}

bool OnOutput(PxhostOptions* o, const std::string& v, std::string* problem) {
    if (v.empty()) return Bad(problem, "output", v, "a file or folder name");
    if (v.size() >= 1024) return Bad(problem, "output", "...", "a name shorter than 1024 bytes");
    o->outputPath = v;
    return true;
}

bool OnOutputFormat(PxhostOptions* o, const std::string& v, std::string* problem) {
    static const Word<OutputKind> kinds[] = {{"avi", OUTPUT_AVI}, {"bmp", OUTPUT_BMP_FOLDER}, {"raw", OUTPUT_RAW}};
    return PickWord(v, kinds, &o->outputKind, "output-format", "avi, bmp or raw", problem);
}

bool OnFrameCount(PxhostOptions* o, const std::string& v, std::string* problem) {
    InputOptions* in = CurrentInput(o, "frame-count", problem);
    if (!in) return false;
    int32_t n;
    if (!ParseInt32(v, &n) || n < 1) return Bad(problem, "frame-count", v, "a number of frames, 1 or more");
    in->frameCount = n;
    return true;
}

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

bool OnShowDialog(PxhostOptions* o, const std::string&, std::string*) { o->dialog = DIALOG_SHOW; return true; }
bool OnBatch(PxhostOptions* o, const std::string&, std::string*) { o->dialog = DIALOG_FILL; return true; }

bool OnDialogStep(PxhostOptions* o, const std::string& v, std::string*) {
    o->dialogSteps.push_back(v);
    return true;
}

bool OnDialogScript(PxhostOptions* o, const std::string& v, std::string*) {
    o->dialogScripts.push_back(v);
    return true;
}

// Named dialog options are only recorded here; the dialog plan checks
// their values against the plug-in they are meant for.
template <const char* kName>
bool OnDialogOption(PxhostOptions* o, const std::string& v, std::string*) {
    o->dialogOptions.push_back({kName, v});
    return true;
}

bool OnFrames(PxhostOptions* o, const std::string& v, std::string* problem) {
    // The dialog's frame count, or the length of a sample movie.
    int32_t n;
    if (!ParseInt32(v, &n)) return Bad(problem, "frames", v, "a number of frames");
    o->sample.frames = n;
    o->dialogOptions.push_back({"frames", v});
    return true;
}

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

bool OnBitfields(PxhostOptions* o, const std::string&, std::string*) { o->sample.bitfields = true; return true; }

bool OnPattern(PxhostOptions* o, const std::string& v, std::string* problem) {
    static const Word<SamplePattern> patterns[] = {{"test", PATTERN_TEST}, {"logo", PATTERN_LOGO}};
    return PickWord(v, patterns, &o->sample.pattern, "pattern", "test or logo", problem);
}

constexpr char kMove[] = "move";
constexpr char kWindow[] = "window";
constexpr char kRect[] = "rect";
constexpr char kRectSize[] = "rect-size";
constexpr char kCorner[] = "corner";
constexpr char kBackground[] = "background";
constexpr char kBase[] = "base";
constexpr char kOverlay[] = "overlay";
constexpr char kX[] = "x";
constexpr char kY[] = "y";
constexpr char kTransparent[] = "transparent";
constexpr char kHorizontal[] = "horizontal";
constexpr char kVertical[] = "vertical";

const OptionSpec kOptions[] = {
    {"plugin", 'p', "FILE", GROUP_RUN, OnPlugin,
     "the plug-in file to run (any file of this interface, ours or another's)"},
    {"input", 'i', "MOVIE", GROUP_INPUT, OnInput,
     "an input movie: an uncompressed .avi (of any size), a folder of numbered .bmp files,\n"
     "or raw bgr24 frames (a .raw/.bgr file, a pipe such as a FIFO, or - for standard\n"
     "input) with --size. Repeat for\n"
     "more movies; the first is the movie the plug-in is run on, all are listed to it"},
    {"name", 0, "TEXT", GROUP_INPUT, OnName, "the movie's name as the plug-in sees it (default: the file name)"},
    {"current", 0, "N", GROUP_INPUT, OnCurrent, "the current frame (sets MIF_CURRENT)"},
    {"selection", 0, "FIRST-LAST", GROUP_INPUT, OnSelection,
     "the selected frames, inclusive (sets MIF_SELECTION); one number selects one frame"},
    {"area", 0, "L,T,R,B", GROUP_INPUT, OnArea,
     "the selected area in pixels, right and bottom inclusive, rows from the top (MIF_AREA)"},
    {"size", 0, "WxH", GROUP_INPUT, OnSize, "raw input: the frame size (after --generate-sample: the sample's)"},
    {"rate", 0, "FPS", GROUP_INPUT, OnRate,
     "raw or BMP input: frames per second, e.g. 25 or 30000/1001 (default 25)"},
    {"frame-count", 0, "N", GROUP_INPUT, OnFrameCount,
     "raw input: the movie has N frames; from a pipe the plug-in then starts on the first\n"
     "frames while the later ones are still arriving (a file uses its first N)"},
    {"temp-dir", 0, "DIR", GROUP_INPUT, OnTempDir,
     "where frames from a pipe are kept while the plug-in may fetch them again\n"
     "(default: the temporary folder); the space they need is checked before the run"},
    {"output", 'o', "MOVIE", GROUP_OUTPUT, OnOutput,
     "the new movie: NAME.avi, a folder for numbered BMP files (NAME/ or --output-format bmp),\n"
     "NAME.raw/.bgr or - (standard output) for raw bgr24 frames. It appears under this name only\n"
     "when the run completes; until then it is written under NAME.pxhost-partial"},
    {"output-format", 'f', "avi|bmp|raw", GROUP_OUTPUT, OnOutputFormat, "the output's format when its name does not say"},
    {"output-rate", 0, "FPS", GROUP_OUTPUT, OnOutputRate, "the output's frame rate (default: the first input's)"},
    {"overwrite", 'y', nullptr, GROUP_OUTPUT, OnOverwrite,
     "replace an existing output (otherwise it is refused); a folder only when it holds\n"
     "nothing but .bmp files"},
    {"keep-partial", 0, nullptr, GROUP_OUTPUT, OnKeepPartial,
     "after Ctrl-C or a failure keep the frames written so far under the output name\n"
     "(by default an unfinished output is removed)"},
    {"frames", 0, "N", GROUP_DIALOG, OnFrames,
     "PXDSV, PXGLD, PXPAN: the number of new frames (with --generate-sample: its length)"},
    {"move", 0, "DIRECTION", GROUP_DIALOG, OnDialogOption<kMove>,
     "PXGLD: top-to-bottom, bottom-to-top, left-to-right or right-to-left"},
    {"window", 0, "N", GROUP_DIALOG, OnDialogOption<kWindow>,
     "PXGLD: the window's size along the movement (height, or width when horizontal)"},
    {"rect", 0, "L,T,R,B", GROUP_DIALOG, OnDialogOption<kRect>,
     "PXCRP: the rectangle's edges, right and bottom inclusive, rows from the top"},
    {"corner", 0, "L,T", GROUP_DIALOG, OnDialogOption<kCorner>,
     "PXCRP: the rectangle's top-left corner (with --rect-size instead of --rect)"},
    {"rect-size", 0, "WxH", GROUP_DIALOG, OnDialogOption<kRectSize>,
     "PXCRP: the rectangle's width and height from its top-left corner"},
    {"background", 0, "RRGGBB", GROUP_DIALOG, OnDialogOption<kBackground>,
     "PXCRP: the colour outside the frame, picked in the colour dialog"},
    {"base", 0, "MOVIE", GROUP_DIALOG, OnDialogOption<kBase>,
     "PXLAY: the movie underneath: an input's name, its path as given to --input, or #N\n"
     "(the N-th --input, from 1); the dialog lists only movies of 24 bits"},
    {"overlay", 0, "MOVIE", GROUP_DIALOG, OnDialogOption<kOverlay>, "PXLAY: the movie laid on top, likewise"},
    {"x", 0, "left|center|right|N", GROUP_DIALOG, OnDialogOption<kX>, "PXLAY: the overlay's column"},
    {"y", 0, "top|middle|bottom|N", GROUP_DIALOG, OnDialogOption<kY>, "PXLAY: the overlay's row"},
    {"transparent", 0, "RRGGBB|on|off", GROUP_DIALOG, OnDialogOption<kTransparent>,
     "PXLAY: this colour of the overlay is transparent (on: the dialog's preset colour;\n"
     "off, the dialog's preset: no colour is)"},
    {"horizontal", 0, "DIRECTION", GROUP_DIALOG, OnDialogOption<kHorizontal>,
     "PXPAN: none, left-to-right or right-to-left"},
    {"vertical", 0, "DIRECTION", GROUP_DIALOG, OnDialogOption<kVertical>,
     "PXPAN: none, top-to-bottom or bottom-to-top"},
    {"dialog-step", 0, "STEP", GROUP_DIALOG, OnDialogStep,
     "any plug-in: one step in its dialog, in order (repeatable):\n"
     "  text:ID=TEXT    type TEXT into the edit ID\n"
     "  click:ID        click the button, radio button or check box ID\n"
     "  scroll:ID=CODE  send scroll code CODE (up, down, pageup, pagedown, top, bottom,\n"
     "                  thumb, end, or a number) from scroll bar ID; CODE*K repeats it\n"
     "  select:ID=TEXT  choose the item TEXT in combo box ID (#N: the N-th item, from 1)\n"
     "  color:ID=RRGGBB click button ID and answer the colour dialog it opens with the\n"
     "                  colour RRGGBB (color:ID=cancel cancels it)\n"
     "  ok, cancel      press OK or Cancel (ok is pressed at the end if no step did)"},
    {"dialog-script", 0, "FILE", GROUP_DIALOG, OnDialogScript,
     "any plug-in: dialog steps from a file, one per line (# starts a comment)"},
    {"show-dialog", 0, nullptr, GROUP_DIALOG, OnShowDialog,
     "show the plug-in's dialog to the user as it is (the default with a display and\n"
     "no dialog options)"},
    {"batch", 0, nullptr, GROUP_DIALOG, OnBatch,
     "fill the dialog from the options even with a display (the default otherwise)"},
    {"generate-sample", 0, "MOVIE", GROUP_SAMPLE, OnGenerateSample,
     "write a synthetic moving test pattern instead of running a plug-in\n"
     "(with --size, --frames, --rate, --bits, --bitfields and --pattern)"},
    {"bits", 0, "N", GROUP_SAMPLE, OnBits, "the sample's bits per pixel: 1, 4, 8, 16, 24 or 32 (default 24)"},
    {"bitfields", 0, nullptr, GROUP_SAMPLE, OnBitfields, "16 or 32 bits: store the sample with BI_BITFIELDS masks"},
    {"pattern", 0, "test|logo", GROUP_SAMPLE, OnPattern,
     "test: a drifting gradient, a bouncing square and the frame number in bits (default);\n"
     "logo: a turning emblem on pure green 00FF00, to lay over a movie with\n"
     "PXLAY --transparent 00FF00"},
    {"progress", 0, "bar|lines|none", GROUP_OTHER, OnProgress,
     "progress on standard error (default: a bar on a console, nothing otherwise)"},
    {"encoding", 0, "utf8|cp932", GROUP_OTHER, OnEncoding,
     "the encoding of messages on standard error when it is not a console\n"
     "(default: utf8 under Wine, the console's code page on Windows)"},
    {"help", 'h', nullptr, GROUP_OTHER, OnHelp, "this text"},
    {"version", 0, nullptr, GROUP_OTHER, OnVersion, "pxhost's version"},
};

const OptionSpec* FindLong(const std::string& name) {
    for (const OptionSpec& spec : kOptions)
        if (name == spec.name) return &spec;
    return nullptr;
}

const OptionSpec* FindShort(char c) {
    for (const OptionSpec& spec : kOptions)
        if (spec.shortName == c) return &spec;
    return nullptr;
}

const uint64_t kMaxSampleFrameBytes = 256ull << 20;

bool CheckWhole(PxhostOptions* o, std::string* problem) {
    if (o->help || o->version) return true;
    if (!o->sample.path.empty()) {
        if (!o->pluginPath.empty() || !o->inputs.empty() || !o->outputPath.empty()) {
            *problem = "--generate-sample writes a movie of its own: it takes no --plugin, --input or --output";
            return false;
        }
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
        // pxhost's 32-bit address space beside the AVIFile functions' own.
        uint64_t stride = ((static_cast<uint64_t>(o->sample.width) * static_cast<uint64_t>(o->sample.bits) + 31) / 32) * 4;
        uint64_t frameBytes = stride * static_cast<uint64_t>(o->sample.height);
        if (frameBytes > kMaxSampleFrameBytes) {
            *problem = "--size " + std::to_string(o->sample.width) + "x" + std::to_string(o->sample.height) +
                       ": a sample frame takes " + std::to_string(frameBytes >> 20) + " MB; at most " +
                       std::to_string(kMaxSampleFrameBytes >> 20) + " MB";
            return false;
        }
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
    if (o->outputPath.empty()) {
        *problem = "no --output given: name the new movie";
        return false;
    }
    int stdinInputs = 0;
    for (const InputOptions& in : o->inputs) {
        if (in.path == "-") ++stdinInputs;
        if (in.path == "-" && in.width == 0) {
            *problem = "--input -: raw frames from standard input need --size WxH";
            return false;
        }
    }
    if (stdinInputs > 1) {
        *problem = "only one --input can read standard input";
        return false;
    }
    if (o->dialog == DIALOG_SHOW && (!o->dialogOptions.empty() || !o->dialogSteps.empty() ||
                                     !o->dialogScripts.empty())) {
        *problem = "--show-dialog leaves the dialog to the user: it takes no dialog options";
        return false;
    }
    return true;
}

void AppendWrapped(std::string* out, const char* text, size_t indent) {
    // Lines of a help text continue under its first line.
    for (const char* p = text; *p; ++p) {
        out->push_back(*p);
        if (*p == '\n') out->append(indent, ' ');
    }
    out->push_back('\n');
}

}  // namespace

bool ParseInt32(const std::string& text, int32_t* value) {
    if (text.empty()) return false;
    const char* s = text.c_str();
    if (!(s[0] == '-' || s[0] == '+' || (s[0] >= '0' && s[0] <= '9'))) return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (errno != 0 || *end != '\0' || end == s || v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool ParseIntList(const std::string& text, int32_t* values, int count) {
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        size_t comma = text.find(',', start);
        if ((comma == std::string::npos) != (i == count - 1)) return false;
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ParseInt32(part, &values[i])) return false;
        start = comma + 1;
    }
    return true;
}

bool ParseSize(const std::string& text, int32_t* width, int32_t* height) {
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    int32_t w, h;
    if (!ParseInt32(text.substr(0, x), &w) || !ParseInt32(text.substr(x + 1), &h)) return false;
    if (w < 1 || h < 1 || text[0] == '+' || text[x + 1] == '+') return false;
    *width = w;
    *height = h;
    return true;
}

bool ParseFrameRate(const std::string& text, FrameRate* rate) {
    int32_t num, den = 1;
    size_t slash = text.find('/');
    size_t dot = text.find('.');
    if (slash != std::string::npos) {
        if (!ParseInt32(text.substr(0, slash), &num) || !ParseInt32(text.substr(slash + 1), &den)) return false;
    } else if (dot != std::string::npos) {
        // "29.97": up to three decimals, as num / 1000.
        std::string whole = text.substr(0, dot), fraction = text.substr(dot + 1);
        if (fraction.empty() || fraction.size() > 3 || !ParseInt32(whole, &num)) return false;
        int32_t f;
        if (!ParseInt32(fraction, &f) || f < 0 || fraction[0] == '+' || fraction[0] == '-') return false;
        while (fraction.size() < 3) fraction += '0', f *= 10;
        if (num > 1000000) return false;
        num = num * 1000 + f;
        den = 1000;
    } else if (!ParseInt32(text, &num)) {
        return false;
    }
    if (num < 1 || den < 1) return false;
    rate->num = static_cast<uint32_t>(num);
    rate->den = static_cast<uint32_t>(den);
    return true;
}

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

bool ParseCommandLine(int argc, const char* const* argv, PxhostOptions* options, std::string* problem) {
    *options = PxhostOptions();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const OptionSpec* spec = nullptr;
        std::string value;
        bool hasInlineValue = false;
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            size_t eq = arg.find('=');
            spec = FindLong(arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                hasInlineValue = true;
            }
        } else if (arg.size() == 2 && arg[0] == '-') {
            spec = FindShort(arg[1]);
        } else {
            *problem = "unexpected argument '" + arg + "' (options start with --; pxhost --help lists them)";
            return false;
        }
        if (!spec) {
            *problem = "unknown option '" + arg + "' (pxhost --help lists the options)";
            return false;
        }
        if (spec->argument && !hasInlineValue) {
            if (i + 1 >= argc) {
                *problem = "--" + std::string(spec->name) + " needs a value: " + spec->argument;
                return false;
            }
            value = argv[++i];
        } else if (!spec->argument && hasInlineValue) {
            *problem = "--" + std::string(spec->name) + " takes no value";
            return false;
        }
        if (!spec->handle(options, value, problem)) return false;
    }
    return CheckWhole(options, problem);
}

std::string HelpText() {
    static const char* const kGroupTitles[] = {
        "Running a plug-in", "Input movies (each option after --input belongs to that movie)",
        "The new movie", "Parameters: the plug-in's dialog, filled as a user would and confirmed with OK",
        "A sample movie", "Other"};
    std::string out =
        "pxhost: runs a video-effect plug-in (.PXE) on movie files.\n"
        "\n"
        "usage: pxhost --plugin FILE --input MOVIE [movie options] [--input MOVIE ...]\n"
        "              --output MOVIE [options]\n"
        "       pxhost --generate-sample MOVIE [--size WxH] [--frames N] [--bits N] [--pattern P]\n";
    for (int group = GROUP_RUN; group <= GROUP_OTHER; ++group) {
        out += "\n";
        out += kGroupTitles[group];
        out += ":\n";
        for (const OptionSpec& spec : kOptions) {
            if (spec.group != group) continue;
            std::string head = "  ";
            if (spec.shortName) head += std::string("-") + spec.shortName + ", ";
            else head += "    ";
            head += "--";
            head += spec.name;
            if (spec.argument) head += std::string(" ") + spec.argument;
            const size_t column = 30;
            if (head.size() + 1 > column) {
                out += head + "\n" + std::string(column, ' ');
            } else {
                out += head + std::string(column - head.size(), ' ');
            }
            AppendWrapped(&out, spec.help, column);
        }
    }
    out +=
        "\n"
        "Movies: every frame number is a frame of the movie, counted from 0 for AVI and raw\n"
        "input; a BMP folder's frames keep the numbers of their files (frame_0007.bmp is\n"
        "frame 7). The plug-in sees each movie with its name and range (MIF_NAME, MIF_RANGE)\n"
        "and, when given, the current frame, selection and area. AVI files (AVI 1.0 and\n"
        "OpenDML, of any size) are read by pxhost itself and written by pxhost: uncompressed\n"
        "frames of 1, 4, 8, 16, 24 or 32 bits, AVI 1.0 within 1 GB and OpenDML parts beyond\n"
        "it. An AVI output can go to standard output or a FIFO (--output-format avi); it then\n"
        "holds exactly the frames the plug-in announced. Raw frames are bgr24, rows from the\n"
        "top, without padding, as ffmpeg's '-f rawvideo -pix_fmt bgr24' reads and writes\n"
        "them. Frames read from standard input or a pipe are kept in a temporary file\n"
        "(--temp-dir), so any frame can be fetched again.\n"
        "\n"
        "Dialogs: with dialog options, or without a display (under Wine: no DISPLAY, or the\n"
        "null graphics driver), the plug-in's own dialog is filled from the options the way\n"
        "a user would fill it, in the dialog itself, and OK is pressed; options not given\n"
        "keep the dialog's presets. A colour option answers the colour dialog the plug-in\n"
        "opens. When OK stays disabled, or a step cannot be taken (a control is disabled or\n"
        "missing, an edit takes only part of the text), nothing is run: one line names the\n"
        "option and what the dialog accepts, and the exit code is 7. With a display and no\n"
        "dialog options (or with --show-dialog) the dialog is shown to the user as it is.\n"
        "\n"
        "Messages: each message box of the plug-in becomes one line on standard error,\n"
        "'pxhost: TITLE: TEXT', and the exit code is not 0. Ctrl-C asks the plug-in to stop\n"
        "at its next progress report; the unfinished output is removed (--keep-partial keeps\n"
        "the frames written so far). Frames written to standard output cannot be taken\n"
        "back. A second Ctrl-C ends pxhost at once.\n"
        "\n"
        "Exit codes:\n"
        "  0  the new movie was completed and written\n"
        "  1  the plug-in stopped with a message, or ended without a result\n"
        "  2  the command line is wrong\n"
        "  3  an input movie cannot be opened or read\n"
        "  4  the plug-in file cannot be loaded or is not a plug-in\n"
        "  5  the output cannot be written\n"
        "  6  cancelled: Ctrl-C, or the dialog was cancelled\n"
        "  7  the plug-in's dialog did not take the parameters given (OK stayed disabled, or\n"
        "     a control could not be used), or could not be created; nothing was run\n"
        "  8  the plug-in crashed; nothing was written\n"
        "\n"
        "Examples:\n"
        "  pxhost --generate-sample sample.avi --size 320x240 --frames 30\n"        "  pxhost --generate-sample logo.avi --pattern logo --size 96x64 --frames 30\n"
        "  pxhost -p PXINV.PXE -i sample.avi --selection 10-19 -o negative.avi\n"
        "  pxhost -p PXDSV.PXE -i sample.avi --selection 0-29 --frames 12 -o dissolve.avi\n"
        "  pxhost -p PXGLD.PXE -i sample.avi --current 5 --move left-to-right --window 160 --frames 24 -o move.avi\n"
        "  pxhost -p PXCRP.PXE -i sample.avi --rect 100,40,379,279 --background 000080 -o crop/\n"
        "  pxhost -p PXCRP.PXE -i sample.avi --corner 40,30 --rect-size 240x180 -o crop.avi\n"
        "  pxhost -p PXLAY.PXE -i sample.avi -i logo.avi --base sample.avi --overlay logo.avi\n"
        "         --x right --y 10 --transparent 00FF00 -o layered.avi\n"
        "  pxhost -p PXPAN.PXE -i sample.avi --selection 0-29 --frames 20 --horizontal right-to-left\n"
        "         --vertical none -o scroll.avi\n"
        "  pxhost -p OTHER.PXE -i in.avi --dialog-step text:101=5 --dialog-step click:103\n"
        "         --dialog-step color:105=FF8000 -o out.avi\n"
        "  ffmpeg -i in.mp4 -f rawvideo -pix_fmt bgr24 - | pxhost -p PXINV.PXE -i - --size 1280x720\n"
        "         --rate 25 -o - | ffmpeg -f rawvideo -pix_fmt bgr24 -s 1280x720 -r 25 -i - out.mp4\n";
    return out;
}
