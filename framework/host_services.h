// The contract with the host: the table of services that EffectMovie
// receives, as the host lays it out. Windows build only.
//
// - Every service runs on the calling thread and returns before the
//   plug-in goes on; all use the Windows API calling convention.
// - A frame from GetFrame belongs to the host and stays readable and
//   unchanged only until the next GetFrame on the same movie. It lies in
//   writable memory, but plug-ins never write or free it.
// - CreateMovie reads only the header and colour table or masks of its
//   format; AddFrame copies the frame before it returns.
// - CloseMovie follows every successful CreateMovie, also when fewer
//   frames were added than announced.
// - EnumMovies calls the procedure once per movie before it returns.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "movie_info.h"
#include "packed_dib.h"

struct HostServices;

// Called by EnumMovies once per movie; nonzero to go on.
typedef int(WINAPI* EnumMoviesProc)(MovieId movie, LPARAM param, const HostServices* services);

struct HostServices {
    uint32_t size;  // at least HOST_SERVICES_MIN_BYTES
    // percent done; the answer 0 asks the plug-in to stop. May be null.
    int(WINAPI* ReportProgress)(int32_t percent);
    // fills the record (its size set first); nonzero when filled
    int(WINAPI* GetMovieInfo)(MovieId movie, MovieInfo* info);
    // above 0: a name is in the buffer; else the user cancelled
    int(WINAPI* GetNewMovieName)(char* buffer, int32_t bufferBytes);
    // 0 = failure; reads only the header and colour table of the format
    NewMovieHandle(WINAPI* CreateMovie)(const char* name, const PackedDib* format,
                                        int32_t frameCount);
    int(WINAPI* CloseMovie)(NewMovieHandle movie);  // result not read
    // null = failure; valid until the next GetFrame on the same movie
    const PackedDib*(WINAPI* GetFrame)(MovieId movie, int32_t frame);
    // 0 = failure; the host copies the frame before it returns
    int(WINAPI* AddFrame)(NewMovieHandle movie, const PackedDib* frame);
    int(WINAPI* EnumMovies)(EnumMoviesProc proc, LPARAM param);  // result not read
};

enum : uint32_t { HOST_SERVICES_MIN_BYTES = 36 };

static_assert(sizeof(void*) == 4, "the host contract is 32-bit");
static_assert(sizeof(HostServices) == 36, "HostServices is 36 bytes");
static_assert(offsetof(HostServices, size) == 0x00, "layout");
static_assert(offsetof(HostServices, ReportProgress) == 0x04, "layout");
static_assert(offsetof(HostServices, GetMovieInfo) == 0x08, "layout");
static_assert(offsetof(HostServices, GetNewMovieName) == 0x0C, "layout");
static_assert(offsetof(HostServices, CreateMovie) == 0x10, "layout");
static_assert(offsetof(HostServices, CloseMovie) == 0x14, "layout");
static_assert(offsetof(HostServices, GetFrame) == 0x18, "layout");
static_assert(offsetof(HostServices, AddFrame) == 0x1C, "layout");
static_assert(offsetof(HostServices, EnumMovies) == 0x20, "layout");
static_assert(sizeof(PackedDib) == sizeof(BITMAPINFOHEADER), "PackedDib is a BITMAPINFOHEADER");
static_assert(offsetof(PackedDib, biClrUsed) == offsetof(BITMAPINFOHEADER, biClrUsed), "layout");

// The exports of every plug-in, by these undecorated names.
extern "C" {
int WINAPI GetEMVersion(void);
int WINAPI GetEMName(char* buffer, int32_t bufferBytes);
int WINAPI GetEMCopyRight(char* buffer, int32_t bufferBytes);
int WINAPI EffectMovie(HWND owner, MovieId movie, const HostServices* services);
}
