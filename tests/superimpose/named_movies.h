// The host's movies for PXLAY's tests, where the plug-in lists the host's
// movies by name and both are chosen in its dialog: a host without any
// movie to start with (the fixture's movie "source" has no frames, which
// would stop the listing), then named movies of frames made here.
#pragma once

#include "plugin_fixture.h"

// The fixture of PXLAY's tests: a host without any movie after SetUp and
// every Restart. The plug-in takes its movies from its dialog; the movie
// it is run on plays no part.
class NamedMoviesFixture : public DialogPluginFixture {
protected:
    NamedMoviesFixture() : DialogPluginFixture("PXLAY.PXE", "PXLAY") {}
    void MakeMovie() override {
        Movies().clear();
        movie_ = 0;
    }
};

// A movie named `utf8Name` (the host keeps names in code page 932) with
// frames first to first + count - 1 made from `spec`, seeded by the
// movie, and its range over them.
inline MovieId AddNamedMovie(const char* utf8Name, const DibSpec& spec, int32_t first, int32_t count) {
    MovieId id = AddMovie(Cp932(utf8Name));
    DibSpec seeded = spec;
    seeded.seed = 1000 * id;
    AddFrames(id, first, count, seeded);
    MovieInfo& info = Movie(id).info;
    info.flags |= MIF_RANGE;
    info.firstFrame = first;
    info.lastFrame = first + count - 1;
    return id;
}
