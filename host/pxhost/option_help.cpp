// The prose of pxhost --help: what each option of the table does, what each
// of our plug-ins' dialog options sets and what the plug-in uses when it is
// not given (from the plug-ins' descriptions), and the notes, exit codes and
// examples.
#include <string.h>

#include "dialog_plan.h"
#include "option_table.h"

namespace {

// `name` is the long option name without its dashes, spelled as in the option table. `help` breaks
// its own lines with a newline, and the indent of the later lines is added when the text is
// printed, so none belongs in it except for an inner list.
struct OptionProse {
    const char* name;
    const char* help;
};

// Nothing but the name ties a row to the option table, so a new option needs a row here as well;
// without one it is printed with its head alone. The order of the rows does not show in the help,
// which follows the option table. If a name stood here twice, the first row would be used.
const OptionProse kHelp[] = {
    {"plugin",
     "the plug-in file to run (any file of this interface, ours or another's)"},
    {"input",
     "an input movie: an uncompressed .avi (of any size), a folder of numbered .bmp files,\n"
     "or raw bgr24 frames (a .raw/.bgr file, a pipe such as a FIFO, or - for standard\n"
     "input) with --size. Repeat for more movies; the first is the movie the plug-in is\n"
     "run on, all are listed to it"},
    {"name",
     "the movie's name as the plug-in sees it (default: the file name)"},
    {"current",
     "the current frame (sets MIF_CURRENT)"},
    {"selection",
     "the selected frames, inclusive (sets MIF_SELECTION); one number selects one frame"},
    {"area",
     "the selected area in pixels, right and bottom inclusive, rows from the top (MIF_AREA)"},
    {"size",
     "raw input: the frame size (after --generate-sample: the sample's)"},
    {"rate",
     "raw or BMP input: frames per second, e.g. 25 or 30000/1001 (default 25)"},
    {"frame-count",
     "raw input: the movie has N frames; from a pipe the plug-in then starts on the first\n"
     "frames while the later ones are still arriving (a file uses its first N)"},
    {"temp-dir",
     "where frames from a pipe are kept while the plug-in may fetch them again\n"
     "(default: the temporary folder); the space they need is checked before the run"},
    {"output",
     "the new movie: NAME.avi, a folder for numbered BMP files (NAME/ or --output-format bmp),\n"
     "NAME.raw/.bgr or - (standard output) for raw bgr24 frames. It appears under this name only\n"
     "when the run completes; until then it is written under NAME.pxhost-partial"},
    {"output-format",
     "the output's format when its name does not say"},
    {"output-rate",
     "the output's frame rate (default: the first input's)"},
    {"overwrite",
     "replace an existing output (otherwise it is refused); a folder only when it holds\n"
     "nothing but .bmp files"},
    {"keep-partial",
     "after Ctrl-C or a failure keep the frames written so far under the output name\n"
     "(by default an unfinished output is removed)"},

    {"dialog-step",
     "any plug-in: one step in its dialog, in order (repeatable):\n"
     "  text:ID=TEXT    type TEXT into the edit ID\n"
     "  click:ID        click the button, radio button or check box ID\n"
     "  scroll:ID=CODE  send scroll code CODE (up, down, pageup, pagedown, top, bottom,\n"
     "                  thumb, end, or a number) from scroll bar ID; CODE*K repeats it\n"
     "  select:ID=TEXT  choose the item TEXT in combo box ID (#N: the N-th item, from 1)\n"
     "  color:ID=RRGGBB click button ID and answer the colour dialog it opens with the\n"
     "                  colour RRGGBB (color:ID=cancel cancels it)\n"
     "  ok, cancel      press OK or Cancel (ok is pressed at the end if no step did)"},
    {"dialog-script",
     "any plug-in: dialog steps from a file, one per line (# starts a comment)"},
    {"show-dialog",
     "show the plug-in's dialog to the user as it is (the default with a display and\n"
     "no dialog options)"},
    {"batch",
     "fill the dialog from the options even with a display (the default otherwise)"},
    {"generate-sample",
     "write a synthetic moving test pattern instead of running a plug-in\n"
     "(with --size, --frames, --rate, --bits, --bitfields and --pattern)"},
    {"frames",
     "the sample's length (default 30); a plug-in's --frames is listed above"},
    {"bits",
     "the sample's bits per pixel: 1, 4, 8, 16, 24 or 32 (default 24)"},
    {"bitfields",
     "16 or 32 bits: store the sample with BI_BITFIELDS masks"},
    {"pattern",
     "test: a drifting gradient, a bouncing square and the frame number in bits (default);\n"
     "logo: a turning emblem on pure green 00FF00, to lay over a movie with\n"
     "PXLAY --transparent 00FF00"},
    {"progress",
     "progress on standard error (default: a bar on a console, nothing otherwise)"},
    {"encoding",
     "the encoding of messages on standard error when it is not a console\n"
     "(default: utf8 under Wine, the console's code page on Windows)"},
    {"help",
     "this text"},
    {"version",
     "pxhost's version"},
    {"served-input",
     "an input movie whose frames the pxhost command serves through the channel CHANNEL\n"
     "(shared memory CHANNEL.frames, FIFOs CHANNEL.asks and CHANNEL.answers), as --input;\n"
     "its size, length and rate are the channel's"},
    {"served-output",
     "the new movie goes to the pxhost command's channel CHANNEL, which encodes it,\n"
     "in place of --output"},
};

// Help texts begin after this many characters. "  -p, --plugin FILE" has 19, so 11 spaces follow
// it.
const size_t kHelpColumn = 30;

// Despite the name, no long line is broken here: only the newlines already in the text start a new
// line, each followed by `indent` spaces. With an indent of 30, "a\nb" becomes "a", a newline, 30
// spaces and "b". A final newline is added, so a text should not end in one of its own, and an
// empty text still ends the line.
void AppendWrapped(std::string* out, const char* text, size_t indent) {
    // Lines of a help text continue under its first line.
    for (const char* p = text; *p; ++p) {
        out->push_back(*p);
        if (*p == '\n') out->append(indent, ' ');
    }
    out->push_back('\n');
}

// One option: its head, then its help from the column on.
void AppendOption(std::string* out, const std::string& head, const char* help) {
    // At least one space must separate head and help, so a head of 30 characters or more gets a
    // line to itself. "  -f, --output-format avi|bmp|raw" has 33 and takes that path; a head of 29
    // still shares its line with the help.
    if (head.size() + 1 > kHelpColumn) *out += head + "\n" + std::string(kHelpColumn, ' ');
    else *out += head + std::string(kHelpColumn - head.size(), ' ');
    AppendWrapped(out, help, kHelpColumn);
}

// Each of our dialogs' options under its plug-in, with its words and what
// the plug-in uses when it is not given.
void AppendDialogOptions(std::string* out) {
    // These are the same descriptions the command line parser searches for names missing from its
    // own table, so a dialog option listed here is one it accepts.
    int32_t count = 0;
    const DialogDescription* const* dialogs = DialogDescriptions(&count);
    for (int32_t i = 0; i < count; ++i) {
        const DialogDescription& d = *dialogs[i];
        *out += std::string("  ") + d.shortName + ":\n";
        // An option that several plug-ins share is listed under each of them, because its help and
        // its preset come from that plug-in's own description.
        for (int32_t k = 0; k < d.optionCount; ++k) {
            const DialogOptionSpec& spec = d.options[k];
            std::string help = spec.help;
            // The words are joined as in a sentence: three choices give "a, b or c", two give "a
            // or b". The first word is tested for before the last, so a single choice gets no
            // separator at all.
            if (spec.kind == OPTION_CHOICE) {
                help += ":\n";
                for (int32_t w = 0; w < spec.choiceCount; ++w)
                    help += std::string(w == 0 ? "" : w + 1 == spec.choiceCount ? " or " : ", ") + spec.choices[w].word;
            }
            // The newline puts the preset on a line of its own, which AppendWrapped then moves to
            // the help column.
            help += std::string("\n(not given: ") + spec.preset + ")";
            // The six spaces stand where "  -p, " would be, so the dashes line up with those of
            // the table's options. The argument is appended without a test, so a dialog option's
            // description must name one; it cannot be null like that of a switch in the table.
            AppendOption(out, std::string("      --") + spec.name + " " + spec.argument, help.c_str());
        }
    }
    *out += "  any plug-in:\n";
}

}  // namespace

// Finds the text by an exact comparison, case included; `name` must not be null. The result points
// to a constant text that lives as long as the program, so the caller neither copies nor frees it.
const char* OptionHelp(const char* name) {
    for (const OptionProse& p : kHelp)
        if (strcmp(p.name, name) == 0) return p.help;
    // An empty text instead of null lets AppendWrapped read the result without a check.
    return "";
}

// Builds the whole help as one string and leaves the printing to the caller. The groups come in
// the order of the OptionGroup values, and within a group the options keep the order of their rows
// in the table.
std::string HelpText() {
    int32_t count = 0;
    const OptionSpec* options = OptionTable(&count);
    // Indexed by the OptionGroup value, from GROUP_RUN at 0 to GROUP_COMMAND at 6, so these seven
    // titles must keep the order of the enum. A group added there needs its title at the same
    // place here.
    static const char* const kGroupTitles[] = {
        "Running a plug-in", "Input movies (each option after --input belongs to that movie)",
        "The new movie", "Parameters: the plug-in's dialog, filled as a user would and confirmed with OK",
        "A sample movie", "Other",
        "Given by the pxhost command for Linux (not typed by users: it makes the channels)"};
    // The two usage forms exclude each other: the parser refuses --generate-sample together with
    // --plugin, --input or --output.
    std::string out =
        "pxhost: runs a video-effect plug-in (.PXE) on movie files.\n"
        "\n"
        "usage: pxhost --plugin FILE --input MOVIE [movie options] [--input MOVIE ...]\n"
        "              --output MOVIE [options]\n"
        "       pxhost --generate-sample MOVIE [--size WxH] [--frames N] [--bits N] [--pattern P]\n";
    // The loop relies on GROUP_RUN being the first and GROUP_COMMAND the last value of the enum; a
    // group placed after GROUP_COMMAND would not be printed.
    for (int group = GROUP_RUN; group <= GROUP_COMMAND; ++group) {
        out += "\n";
        out += kGroupTitles[group];
        out += ":\n";
        // The named dialog options are not rows of the table, so they are added here, ahead of the
        // group's own rows. They end with the heading "any plug-in:", under which the rows that
        // follow, such as --dialog-step and --batch, then stand.
        if (group == GROUP_DIALOG) AppendDialogOptions(&out);
        for (int32_t i = 0; i < count; ++i) {
            const OptionSpec& spec = options[i];
            // The table is walked once for each group, so the rows of a group need not stand
            // together in it.
            if (spec.group != group) continue;
            std::string head = "  ";
            // A short name with its dash, comma and space takes four characters, and an option
            // without one gets four spaces, so the long names start in the same column.
            if (spec.shortName) head += std::string("-") + spec.shortName + ", ";
            else head += "    ";
            head += "--";
            head += spec.name;
            // A switch has a null argument, which must not be appended to a string.
            if (spec.argument) head += std::string(" ") + spec.argument;
            AppendOption(&out, head, OptionHelp(spec.name));
        }
    }
    // This is plain text that nothing computes: exit codes, sizes, defaults and the options used
    // in the examples are written out by hand. A change to one of them elsewhere has to be
    // repeated here.
    out +=
        "\n"
        "Movies: every frame number is a frame of the movie, counted from 0 for AVI and raw\n"
        "input; a BMP folder's frames keep the numbers of their files (frame_0007.bmp is\n"
        "frame 7). The plug-in sees each movie with its name and range (MIF_NAME, MIF_RANGE)\n"
        "and, when given, the current frame, selection and area. AVI files are read and\n"
        "written by pxhost itself: uncompressed frames of 1, 4, 8, 16, 24 or 32 bits, AVI 1.0\n"
        "and OpenDML of any size (written as AVI 1.0 within 1 GB, then OpenDML parts). A\n"
        "file that cannot be read as it claims is refused with one line naming the chunk and\n"
        "its offset; one without a usable index is read by walking its frames. An AVI output\n"
        "can go to standard output or a FIFO (--output-format avi); it then holds exactly\n"
        "the frames the plug-in announced. Raw frames are bgr24, rows from the top, without\n"
        "padding, as ffmpeg's '-f rawvideo -pix_fmt bgr24' reads and writes them. Frames\n"
        "read from standard input or a pipe are kept in a temporary file (--temp-dir), so\n"
        "any frame can be fetched again.\n"
        "\n"
        "Dialogs: with dialog options, or without a display (under Wine: no DISPLAY, or the\n"
        "null graphics driver), the plug-in's own dialog is filled from the options the way\n"
        "a user would fill it, in the dialog itself, and OK is pressed; options not given\n"
        "keep what the plug-in uses without them, as listed above (PXLAY's base and overlay\n"
        "are the first and second --input). A colour option answers the colour dialog the\n"
        "plug-in opens. When OK stays disabled, or a step cannot be taken (a control is disabled or\n"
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
        "  9  pxhost's internal error (a fault in pxhost or in a system library it called, or\n"
        "     a program it needs cannot be run); nothing was written\n"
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
        "         --rate 30000/1001 -o - | ffmpeg -f rawvideo -pix_fmt bgr24 -s 1280x720 -r 30000/1001\n"
        "         -i - -pix_fmt yuv420p out.mp4\n"
        "         (the size and rate are the input's, as ffprobe gives them; on Linux the pxhost\n"
        "         command does all this, with the sound: pxhost -p PXINV -i in.mp4 -o out.mp4)\n";
    return out;
}
