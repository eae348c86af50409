// PXINF, a plug-in for the tests only: reports what the host shows it, in
// one message box, and makes no movie. For each movie that EnumMovies
// lists: its MovieInfo, and its lead frame's size, depth and checksums of
// its colour table and rows; then the new movie's name. It also fetches
// the lead frames of two movies in turn and checks that the first is still
// unchanged, as the contract promises until the next fetch on its movie.
#include <stdio.h>
#include <string.h>

#include "host_services.h"
#include "plugin.h"

const char* const ShortName = "PXINF";
const char* const DisplayName = "info";
const char* const VersionText = "PXINF version 1.0  test plug-in";

namespace {

char g_report[8192];

void Append(const char* text) {
    size_t used = strlen(g_report);
    snprintf(g_report + used, sizeof g_report - used, "%s", text);
}

uint32_t Checksum(const uint8_t* p, int64_t bytes) {
    uint32_t h = 2166136261u;
    for (int64_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

int32_t LeadFrameOf(const MovieInfo& info) {
    if (info.flags & MIF_SELECTION) return info.selectionFirst;
    if (info.flags & MIF_RANGE) return info.firstFrame;
    if (info.flags & MIF_CURRENT) return info.currentFrame;
    return 0;
}

uint32_t RowsChecksum(const PackedDib* frame) {
    return Checksum(DibPixels(frame), DibStride(frame->biWidth, frame->biBitCount) * frame->biHeight);
}

int WINAPI ReportMovie(MovieId movie, LPARAM, const HostServices* services) {
    MovieInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    char line[1400];
    if (!services->GetMovieInfo(movie, &info)) {
        snprintf(line, sizeof line, "[movie %lu: no info]", static_cast<unsigned long>(movie));
        Append(line);
        return 1;
    }
    snprintf(line, sizeof line, "[movie %lu flags=%lu name=%s range=%ld-%ld current=%ld selection=%ld-%ld "
             "area=%ld,%ld,%ld,%ld",
             static_cast<unsigned long>(movie), static_cast<unsigned long>(info.flags),
             (info.flags & MIF_NAME) ? info.name : "", static_cast<long>(info.firstFrame),
             static_cast<long>(info.lastFrame), static_cast<long>(info.currentFrame),
             static_cast<long>(info.selectionFirst), static_cast<long>(info.selectionLast),
             static_cast<long>(info.areaLeft), static_cast<long>(info.areaTop), static_cast<long>(info.areaRight),
             static_cast<long>(info.areaBottom));
    Append(line);
    const PackedDib* frame = services->GetFrame(movie, LeadFrameOf(info));
    if (frame) {
        snprintf(line, sizeof line, " frame=%ldx%ld bits=%u compression=%lu clrused=%lu table=%08lX rows=%08lX",
                 static_cast<long>(frame->biWidth), static_cast<long>(frame->biHeight), frame->biBitCount,
                 static_cast<unsigned long>(frame->biCompression), static_cast<unsigned long>(frame->biClrUsed),
                 static_cast<unsigned long>(Checksum(reinterpret_cast<const uint8_t*>(frame) + 40,
                                                     DibColorTableBytes(frame))),
                 static_cast<unsigned long>(RowsChecksum(frame)));
        Append(line);
    } else {
        Append(" frame=none");
    }
    Append("]");
    return 1;
}

}  // namespace

extern "C" int WINAPI EffectMovie(HWND owner, MovieId movie, const HostServices* services) {
    g_report[0] = '\0';
    char line[1200];
    snprintf(line, sizeof line, "current=%lu ", static_cast<unsigned long>(movie));
    Append(line);
    services->EnumMovies(ReportMovie, 0);

    // Two movies' frames held at once: the first stays as it was.
    MovieInfo a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    a.size = b.size = sizeof a;
    if (services->GetMovieInfo(1, &a) && services->GetMovieInfo(2, &b)) {
        const PackedDib* first = services->GetFrame(1, LeadFrameOf(a));
        uint32_t before = first ? RowsChecksum(first) : 0;
        const PackedDib* second = services->GetFrame(2, LeadFrameOf(b));
        if (first && second) {
            snprintf(line, sizeof line, " held=%s", RowsChecksum(first) == before ? "same" : "changed");
            Append(line);
        }
    }
    char name[1024] = "";
    int answer = services->GetNewMovieName(name, sizeof name);
    snprintf(line, sizeof line, " newname=%d:%s", answer, name);
    Append(line);
    ShowError(owner, g_report);
    return 0;
}
