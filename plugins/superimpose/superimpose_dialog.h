// The superimpose dialog: the base movie and the overlay movie, chosen from
// the movies the host has open, where the overlay goes on the base, and
// whether one colour of the overlay is transparent. Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "host_services.h"

// Written by the dialog only on OK, all seven fields at once. The caller
// sets `services` before the dialog opens; the dialog lists and looks at
// the movies through it and hands it back unchanged. On OK the overlay at
// (x, y) shares at least two columns and two rows with the base, by the
// sizes of the two movies' lead frames.
struct SuperimposeParams {
    uint16_t useTransparent;        // 1 while "透過色を利用する" is checked, else 0
    COLORREF transparentColour;     // red in the low byte
    MovieId baseMovie;
    MovieId overlayMovie;
    const HostServices* services;
    int32_t x;                      // base column of the overlay's left edge
    int32_t y;                      // base row, from the top, of the overlay's top edge
};

// Dialog resource 1's procedure; the creation parameter is the caller's
// SuperimposeParams.
INT_PTR CALLBACK SuperimposeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The lead frame of a movie, the first frame the standard choice takes:
// null when the host has no information or no such frame. Valid only until
// the next GetFrame on that movie.
const PackedDib* GetLeadFrame(MovieId movie, const HostServices* services);

// The EnumMovies procedure that fills a movie list (the window in `param`):
// each named movie whose lead frame is 24-bit is added under its name, its
// MovieId as the item's data; an unnamed movie, or one whose information
// cannot be had, is passed over. 0 (stop) when a named movie's lead frame
// cannot be fetched, else 1.
int WINAPI AddMovieToList(MovieId movie, LPARAM param, const HostServices* services);
