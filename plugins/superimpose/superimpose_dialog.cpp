#include "superimpose_dialog.h"

#include "colour_dialog.h"
#include "effect_course.h"
#include "param_dialog.h"
#include "superimpose_description.h"
#include "superimpose_rules.h"
#include "texts.h"

namespace {

const NumericEdit* const COORDINATES = SUPERIMPOSE_COORDINATES;
const int32_t COORDINATE_COUNT = CountOf(SUPERIMPOSE_COORDINATES);
const int32_t SPIN_OFFSET = SUPERIMPOSE_X_SPIN - SUPERIMPOSE_X_EDIT;

// One coordinate's controls: its four alignment buttons (the near edge,
// the centre, the far edge, free), its edit and its scroll bar.
struct Axis {
    int32_t nearButton;
    int32_t centreButton;
    int32_t farButton;
    int32_t freeButton;
    int32_t edit;
    int32_t spin;
};
const Axis X_AXIS = {SUPERIMPOSE_X_LEFT, SUPERIMPOSE_X_CENTRE, SUPERIMPOSE_X_RIGHT,
                     SUPERIMPOSE_X_FREE, SUPERIMPOSE_X_EDIT,   SUPERIMPOSE_X_SPIN};
const Axis Y_AXIS = {SUPERIMPOSE_Y_TOP,  SUPERIMPOSE_Y_MIDDLE, SUPERIMPOSE_Y_BOTTOM,
                     SUPERIMPOSE_Y_FREE, SUPERIMPOSE_Y_EDIT,   SUPERIMPOSE_Y_SPIN};

// The colour dialog's custom colours. The user may change them there; the
// changes last while the plug-in is loaded.
CustomColours g_customColours = PRESET_CUSTOM_COLOURS;

struct FrameSize {
    int32_t width;
    int32_t height;
};

// From WM_INITDIALOG to the end of the dialog: the caller's record, the
// working copy that OK writes back, and the sizes of the two chosen
// movies' lead frames. Only the sizes are kept, not the frames: a frame is
// the host's only until the next GetFrame on its movie, and both lists may
// name the same movie.
SuperimposeParams* g_record = nullptr;
SuperimposeParams g_working;
FrameSize g_baseSize;
FrameSize g_overlaySize;

// The size of a movie's lead frame, or a DialogFail.
bool FetchLeadSize(HWND dialog, MovieId movie, FrameSize* size) {
    const PackedDib* lead = GetLeadFrame(movie, g_working.services);
    if (lead == nullptr) {
        DialogFail(dialog, TEXT_CANNOT_GET_MOVIE);
        return false;
    }
    size->width = lead->biWidth;
    size->height = lead->biHeight;
    return true;
}

// OK needs two columns and two rows in common, as IntersectRect of the two
// rectangles would find them, without the 32-bit edges a typed 999999 plus
// a width could wrap.
void ApplyOkRule(HWND dialog) {
    bool valid = SharesTwoColumnsAndTwoRows(g_baseSize.width, g_baseSize.height, g_overlaySize.width,
                                            g_overlaySize.height, g_working.x, g_working.y);
    EnableControl(dialog, IDOK, valid, LOOKUP_REPORTS_ONLY);
}

bool FillMovieList(HWND dialog, int32_t listId) {
    SendDlgItemMessageA(dialog, listId, CB_RESETCONTENT, 0, 0);
    HWND list = GetDlgItem(dialog, listId);
    if (list == nullptr) {
        DialogFail(dialog, TEXT_NO_CONTROL);
        return false;
    }
    g_working.services->EnumMovies(AddMovieToList, reinterpret_cast<LPARAM>(list));
    if (SendMessageA(list, CB_GETCOUNT, 0, 0) <= 0) {
        DialogFail(dialog, TEXT_NO_MOVIES);
        return false;
    }
    return true;
}

MovieId MovieOfItem(HWND dialog, int32_t listId, WPARAM item) {
    return static_cast<MovieId>(SendDlgItemMessageA(dialog, listId, CB_GETITEMDATA, item, 0));
}

// Both groups back to 任意, their edits and scroll bars usable.
bool FreeBothCoordinates(HWND dialog) {
    return CheckRadio(dialog, X_AXIS.nearButton, X_AXIS.freeButton, X_AXIS.freeButton) &&
           CheckRadio(dialog, Y_AXIS.nearButton, Y_AXIS.freeButton, Y_AXIS.freeButton);
}

void OnInitDialog(HWND dialog, LPARAM lParam) {
    g_record = reinterpret_cast<SuperimposeParams*>(lParam);
    g_working = *g_record;
    g_working.useTransparent = 0;
    g_working.transparentColour = GetSysColor(COLOR_WINDOW);
    g_baseSize = FrameSize();
    g_overlaySize = FrameSize();
    if (!FillMovieList(dialog, SUPERIMPOSE_BASE_LIST) || !FillMovieList(dialog, SUPERIMPOSE_OVERLAY_LIST)) return;

    // Both lists start on their first movie in name order: the same one.
    SendDlgItemMessageA(dialog, SUPERIMPOSE_BASE_LIST, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, SUPERIMPOSE_OVERLAY_LIST, CB_SETCURSEL, 0, 0);
    g_working.baseMovie = MovieOfItem(dialog, SUPERIMPOSE_BASE_LIST, 0);
    g_working.overlayMovie = MovieOfItem(dialog, SUPERIMPOSE_OVERLAY_LIST, 0);
    if (!FetchLeadSize(dialog, g_working.baseMovie, &g_baseSize)) return;
    if (!FetchLeadSize(dialog, g_working.overlayMovie, &g_overlaySize)) return;

    // Each preset written raises EN_CHANGE, which sets x or y and OK's
    // state.
    for (const NumericEdit& edit : SUPERIMPOSE_COORDINATES) {
        SendDlgItemMessageA(dialog, edit.id, EM_LIMITTEXT, edit.textLimit, 0);
        if (!WriteNumber(dialog, edit.id, edit.preset)) return;
    }
    FreeBothCoordinates(dialog);
}

void OnCoordinateChange(HWND dialog) {
    g_working.x = ReadNumber(dialog, SUPERIMPOSE_X_EDIT);
    g_working.y = ReadNumber(dialog, SUPERIMPOSE_Y_EDIT);
    ApplyOkRule(dialog);
}

// Another movie in a list: its lead frame's size counts from now on; the
// coordinates keep their values and become free again.
void OnMovieChosen(HWND dialog, int32_t listId) {
    LRESULT item = SendDlgItemMessageA(dialog, listId, CB_GETCURSEL, 0, 0);
    if (item < 0) return;
    MovieId movie = MovieOfItem(dialog, listId, static_cast<WPARAM>(item));
    bool isBase = listId == SUPERIMPOSE_BASE_LIST;
    if (isBase) g_working.baseMovie = movie;
    else g_working.overlayMovie = movie;
    if (!FetchLeadSize(dialog, movie, isBase ? &g_baseSize : &g_overlaySize)) return;
    if (!FreeBothCoordinates(dialog)) return;
    const int32_t usable[] = {SUPERIMPOSE_X_EDIT, SUPERIMPOSE_Y_EDIT, SUPERIMPOSE_X_SPIN, SUPERIMPOSE_Y_SPIN};
    for (int32_t id : usable) EnableControl(dialog, id, true, LOOKUP_REPORTS_ONLY);
    ApplyOkRule(dialog);
}

// An alignment button: the near edge, the centre or the far edge sets the
// coordinate and writes it into the edit (whose EN_CHANGE applies the OK
// rule); free keeps it. Only free leaves the edit and its scroll bar usable.
void OnAlignment(HWND dialog, const Axis& axis, int32_t button) {
    bool horizontal = &axis == &X_AXIS;
    int32_t baseSize = horizontal ? g_baseSize.width : g_baseSize.height;
    int32_t overlaySize = horizontal ? g_overlaySize.width : g_overlaySize.height;
    int32_t* value = horizontal ? &g_working.x : &g_working.y;
    if (button != axis.freeButton) {
        if (button == axis.nearButton) *value = 0;
        else if (button == axis.centreButton) *value = CentredPosition(baseSize, overlaySize);
        else *value = FarEdgePosition(baseSize, overlaySize);
        if (!WriteNumber(dialog, axis.edit, *value)) return;
    }
    bool typed = button == axis.freeButton;
    EnableControl(dialog, axis.edit, typed, LOOKUP_REPORTS_ONLY);
    EnableControl(dialog, axis.spin, typed, LOOKUP_REPORTS_ONLY);
}

bool IsAlignmentButton(const Axis& axis, int32_t id) { return id >= axis.nearButton && id <= axis.freeButton; }

void OnCommand(HWND dialog, WPARAM wParam) {
    int32_t id = CommandId(wParam);
    if (IsEditChange(wParam, SUPERIMPOSE_X_EDIT) || IsEditChange(wParam, SUPERIMPOSE_Y_EDIT)) {
        OnCoordinateChange(dialog);
    } else if (id == SUPERIMPOSE_BASE_LIST || id == SUPERIMPOSE_OVERLAY_LIST) {
        if (CommandCode(wParam) == CBN_SELCHANGE) OnMovieChosen(dialog, id);
    } else if (IsAlignmentButton(X_AXIS, id)) {
        OnAlignment(dialog, X_AXIS, id);
    } else if (IsAlignmentButton(Y_AXIS, id)) {
        OnAlignment(dialog, Y_AXIS, id);
    } else if (id == SUPERIMPOSE_TRANSPARENT_CHECK) {
        g_working.useTransparent = IsDlgButtonChecked(dialog, SUPERIMPOSE_TRANSPARENT_CHECK) == BST_CHECKED ? 1 : 0;
        EnableControl(dialog, SUPERIMPOSE_COLOUR_BUTTON, g_working.useTransparent != 0, LOOKUP_REPORTS_ONLY);
    } else if (id == SUPERIMPOSE_COLOUR_BUTTON) {
        // Whether or not the check box is checked: the colour waits for it.
        ChooseDialogColour(dialog, &g_working.transparentColour, g_customColours.colours);
    }
}

void OnOk(HWND) { *g_record = g_working; }

void OnVScroll(HWND dialog, WPARAM wParam, LPARAM lParam) {
    SpinStepFromBar(dialog, reinterpret_cast<HWND>(lParam), SPIN_OFFSET, LOWORD(wParam), COORDINATES,
                    COORDINATE_COUNT);
}

const ParamDialogHandlers HANDLERS = {OnInitDialog, OnCommand, OnOk, OnVScroll};

}  // namespace

const PackedDib* GetLeadFrame(MovieId movie, const HostServices* services) {
    MovieInfo info;
    if (!AskMovieInfo(services, movie, &info)) return nullptr;
    return services->GetFrame(movie, PickFrameRange(&info).first);
}

int WINAPI AddMovieToList(MovieId movie, LPARAM param, const HostServices* services) {
    MovieInfo info;
    if (!AskMovieInfo(services, movie, &info) || !(info.flags & MIF_NAME)) return 1;
    const PackedDib* lead = GetLeadFrame(movie, services);
    if (lead == nullptr) return 0;
    if (lead->biBitCount == 24) {
        HWND list = reinterpret_cast<HWND>(param);
        LRESULT item = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(info.name));
        // A list that cannot take the name gives no index; item data set
        // for that (-1) would land on every item.
        if (item >= 0) SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(movie));
    }
    return 1;
}

INT_PTR CALLBACK SuperimposeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DispatchParamDialog(HANDLERS, dialog, message, wParam, lParam);
}
