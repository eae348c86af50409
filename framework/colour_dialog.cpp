#include "colour_dialog.h"

#include <commdlg.h>
#include <string.h>

bool PickColour(HWND dialog, COLORREF* colour, COLORREF customColours[16]) {
    // Every field the dialog does not name stays 0: no hook, no template,
    // no flag but the starting colour.
    CHOOSECOLORA request;
    memset(&request, 0, sizeof request);
    request.lStructSize = sizeof request;
    request.hwndOwner = dialog;
    request.rgbResult = *colour;
    request.lpCustColors = customColours;
    request.Flags = CC_RGBINIT;
    if (!ChooseColorA(&request)) return false;
    *colour = request.rgbResult;
    return true;
}
