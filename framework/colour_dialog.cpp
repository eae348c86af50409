/*
 * Runs the modal colour dialog on a zeroed request, so hook and template fields stay null.
 */
#include "colour_dialog.h"

#include <commdlg.h>
#include <string.h>

static_assert(sizeof(CHOOSECOLORA) == 36, "the 32-bit CHOOSECOLOR record");

bool ChooseDialogColour(HWND dialog, COLORREF* colour, COLORREF* customColours) {
    CHOOSECOLORA request;
    memset(&request, 0, sizeof request);
    request.lStructSize = sizeof request;
    request.hwndOwner = dialog;
    request.rgbResult = *colour;
    request.lpCustColors = customColours;
    // Without CC_RGBINIT the dialog would ignore the starting colour in rgbResult.
    request.Flags = CC_RGBINIT;
    if (!ChooseColorA(&request)) return false;
    *colour = request.rgbResult;
    return true;
}
