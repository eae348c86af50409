// Shows a plug-in's parameter dialog on the display and keeps it open, for
// pictures of the dialog:   show_dialog PLUGIN.PXE DONE-FILE
// Runs EffectMovie on an in-memory movie (ten 320x240 24-bit frames, a
// range, a current frame; two more named movies of one frame) with the
// dialog driver waiting until DONE-FILE exists (or a minute has passed),
// then cancelling. Prints the dialog's caption (the plug-in's display name,
// UTF-8) first, so that a script can find the window.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "api_watch.h"
#include "dialog_driver.h"
#include "memory_host.h"
#include "plugin_module.h"
#include "run_checks.h"
#include "test_frames.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: show_dialog PLUGIN.PXE DONE-FILE\n");
        return 2;
    }
    PluginModule plugin;
    std::string problem;
    if (!LoadPluginModule(ProgramFolder() + argv[1], &plugin, &problem)) {
        fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    WatchPluginCalls(plugin.module);
    char name[1024] = "";
    plugin.GetEMName(name, sizeof name);
    printf("%s\n", Utf8From932(name).c_str());
    fflush(stdout);

    ResetHost();
    MovieId movie = AddMovie("sample");
    DibSpec spec;
    spec.width = 320;
    spec.height = 240;
    AddFrames(movie, 0, 10, spec);
    MovieInfo& info = Movie(movie).info;
    info.flags |= MIF_RANGE | MIF_CURRENT;
    info.firstFrame = 0;
    info.lastFrame = 9;
    info.currentFrame = 1;
    // More named 24-bit movies, for a dialog that lists the host's movies.
    struct { const char* name; int32_t width, height; } others[] = {
        {"夕焼け.avi", 320, 240}, {"ロゴ.avi", 160, 120}};
    for (const auto& other : others) {
        MovieId id = AddMovie(Cp932(other.name));
        DibSpec otherSpec;
        otherSpec.width = other.width;
        otherSpec.height = other.height;
        AddFrames(id, 0, 1, otherSpec);
    }

    HWND owner = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    std::string done = argv[2];
    StartDialogDriver({WaitUntil([done] { return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000),
                       PressCancel()},
                      plugin.module, QueueScriptedColourAnswer);
    plugin.EffectMovie(owner, movie, Services());
    DialogRecord record = StopDialogDriver();
    for (const std::string& line : record.refused) fprintf(stderr, "%s\n", line.c_str());
    return record.shown ? 0 : 1;
}
