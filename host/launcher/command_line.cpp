/*
 * Reads a command line into words that can be written out again for pxhost.exe, noting on the way
 * what the launcher itself has to know. ParseLaunchCommand looks each argument up through
 * FindKnown, keeps the launcher's own options out of the word list and stores positions in that
 * list as indexes. RenderWords later writes the words back in long form and sends file values
 * through WinePathOf, while a word left unknown here comes out as it was typed.
 */
#include "command_line.h"

#include <stdlib.h>
#include <string.h>

#include "option_table.h"

namespace {

// The pxhost command's own options, which pxhost.exe never sees; every
// other option is pxhost.exe's, known from its own table.
struct LauncherOption {
    const char* name;
    bool takesValue;
};
// A name added here also needs its own branch in ParseLaunchCommand that ends in continue, or its
// word would reach pxhost.exe. One that takes a value must also join the list of options refused
// when the value is missing.
const LauncherOption kLauncherOptions[] = {
    {"lossless", false}, {"no-audio", false}, {"encoder-options", true}, {"audio-track", true},
    {"ss", true}, {"to", true},
};

// What an argument names: an option of the launcher's, of pxhost.exe's
// table or of one of our plug-ins' dialogs. Empty name: none of them.
struct KnownOption {
    std::string name;
    bool takesValue = false;
    bool namesFile = false;
};

// The launcher's names are tried first and dialog options last, so the earlier table wins where a
// name stands in two. The result carries the table's name, whichever form was typed.
KnownOption FindKnown(const std::string& arg) {
    KnownOption known;
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
        std::string name = arg.substr(2);
        for (const LauncherOption& o : kLauncherOptions)
            if (name == o.name) return {o.name, o.takesValue, false};
        if (const OptionSpec* spec = FindOption(name))
            return {spec->name, spec->argument != nullptr, OptionNamesFile(spec->argument)};
        if (const DialogOptionSpec* spec = FindDialogOption(name)) return {spec->name, spec->argument != nullptr, false};
    } else if (arg.size() == 2 && arg[0] == '-') {
        if (const OptionSpec* spec = FindShortOption(arg[1]))
            return {spec->name, spec->argument != nullptr, OptionNamesFile(spec->argument)};
    }
    return known;
}

// The whole text has to be a number: the first test refuses the leading blank or plus sign that
// strtoll would accept, and the end test refuses "12x" and a lone "-". *value changes on success
// only.
bool ParseInt64(const std::string& text, int64_t* value) {
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
    char* end = nullptr;
    long long v = strtoll(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    *value = v;
    return true;
}

}  // namespace

bool ParseSelection(const std::string& text, int64_t* first, int64_t* last) {
    // Starting at 1 leaves a leading minus as a sign, and a separating dash has to follow a digit.
    // So "-5--2" splits at index 2 into -5 and -2. Whether first comes before last is not checked.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '-' && text[i - 1] >= '0' && text[i - 1] <= '9')
            return ParseInt64(text.substr(0, i), first) && ParseInt64(text.substr(i + 1), last);
    }
    if (!ParseInt64(text, first)) return false;
    *last = *first;
    return true;
}

bool TakesPath(const std::string& option) { return FindKnown("--" + option).namesFile; }

std::vector<std::string> SplitAtSpaces(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

bool ParseLaunchCommand(int argc, const char* const* argv, LaunchCommand* command, std::string* problem) {
    *command = LaunchCommand();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        // Only the long form can carry a value after "=", and the first "=" divides: "--name=a=b"
        // gives the value "a=b".
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        KnownOption spec = FindKnown(arg);
        Word word;
        if (spec.name.empty()) {
            word.text = argv[i];
            command->words.push_back(word);
            continue;
        }
        word.option = spec.name;
        if (spec.takesValue) {
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    // pxhost.exe names a missing value of its own options.
                    if (word.option == "encoder-options" || word.option == "temp-dir" || word.option == "audio-track" ||
                        word.option == "ss" || word.option == "to") {
                        *problem = "--" + word.option + " needs a value";
                        return false;
                    }
                    // Clearing the option makes this an unknown word, which RenderWords returns as
                    // typed and which sets no field below.
                    word.text = argv[i];
                    word.option.clear();
                    command->words.push_back(word);
                    continue;
                }
                // The next argument is taken whatever it looks like, even when it is itself an
                // option.
                value = argv[++i];
            }
            word.value = value;
            word.hasValue = true;
        } else if (inlineValue) {
            word.text = argv[i];  // pxhost.exe says it takes no value
            word.option.clear();
            command->words.push_back(word);
            continue;
        }

        const std::string& o = word.option;
        if (o == "lossless") { command->lossless = true; continue; }
        if (o == "no-audio") { command->noAudio = true; continue; }
        if (o == "audio-track") { command->audioTrack = value; continue; }
        if (o == "ss" || o == "to") {
            if (command->inputs.empty()) {
                *problem = "--" + o + " " + value + " belongs to an --input: give it after the input it selects from";
                return false;
            }
            LaunchInput& in = command->inputs.back();
            (o == "ss" ? in.from : in.to) = value;
            // These options are not kept as words, so this is the index of the word that comes
            // next: "--input a --ss 5" gives 1.
            in.fromWord = command->words.size();
            continue;
        }
        if (o == "encoder-options") {
            std::vector<std::string> pieces = SplitAtSpaces(value);
            command->encoderOptions.insert(command->encoderOptions.end(), pieces.begin(), pieces.end());
            continue;
        }
        if (o == "temp-dir") { command->tempDir = value; continue; }  // passed on as the run's own folder

        // Looked up afresh for each argument, because adding an input can move the others in
        // memory. Before the first --input it is null, and --name or --rate is then passed on
        // without being recorded.
        LaunchInput* last = command->inputs.empty() ? nullptr : &command->inputs.back();
        if (o == "input") {
            LaunchInput in;
            in.word = command->words.size();
            in.path = value;
            command->inputs.push_back(in);
        } else if (o == "output" || o == "generate-sample") {
            command->hasOutput = true;
            command->outputWord = command->words.size();
        } else if (o == "plugin") {
            command->plugin = value;
        } else if (o == "base") {
            command->base = value;
        } else if (o == "overlay") {
            command->overlay = value;
        } else if (o == "output-format") {
            command->outputFormat = value;
        } else if (o == "overwrite") {
            command->overwrite = true;
        } else if (o == "keep-partial") {
            command->keepPartial = true;
        } else if (o == "help") {
            command->help = true;
        } else if (o == "version") {
            command->version = true;
        } else if (last && o == "name") {
            last->name = value;
        } else if (last && o == "rate") {
            last->rate = value;
        } else if (last && o == "size") {
            last->size = value;
        } else if (last && o == "selection") {
            // A selection that cannot be read leaves hasSelection false, and the word still goes
            // on to pxhost.exe.
            last->hasSelection = ParseSelection(value, &last->selectionFirst, &last->selectionLast);
        }
        command->words.push_back(word);
    }
    return true;
}

std::string WinePathOf(const std::string& path, const std::string& cwd) {
    if (path == "-" || path.empty()) return path;
    std::string full = path[0] == '/' ? path : cwd + "/" + path;
    std::string out = "Z:";
    for (char c : full) out.push_back(c == '/' ? '\\' : c);
    return out;
}

std::vector<std::string> RenderWords(const std::vector<Word>& words, const std::string& cwd) {
    std::vector<std::string> out;
    for (const Word& w : words) {
        if (w.option.empty()) {
            out.push_back(w.text);
            continue;
        }
        out.push_back("--" + w.option);
        // The value becomes an argument of its own, so "--input=a" is written as two; an empty
        // value is written too.
        if (w.hasValue) out.push_back(TakesPath(w.option) ? WinePathOf(w.value, cwd) : w.value);
    }
    return out;
}
