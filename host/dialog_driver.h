// A user at a plug-in's parameter dialog, for tests and for hosts that fill
// a plug-in's real dialog from their own settings.
//
// Start the driver with a script of steps, call EffectMovie, then stop the
// driver and read its record. A CBT hook on the calling thread notices the
// plug-in's dialog (a dialog window created from the plug-in's module) and
// any message box when they are created and activated; a thread timer,
// dispatched by the dialog's own modal loop, plays the steps while the
// dialog is shown, the way a user would: typing goes through WM_CHAR one
// character at a time (so the edit's text limit applies), clicks through
// BM_CLICK and only on enabled controls, scrolling as WM_VSCROLL from the
// scroll bar's window. Message boxes that are really shown (api_watch.h
// records them without showing them by default) are answered with OK.
//
// When the script runs out while the dialog is still open, the driver
// cancels it and records that it did, so that no test waits for a user.
// Texts are code page 932 bytes, as the dialog's ANSI controls hold them.
// Windows build only; independent of any test framework.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "colour_answer.h"

enum DialogStepKind {
    STEP_TYPE,           // into edit `control`: focus, select all, type `text`
    STEP_CLICK,          // BM_CLICK on button, radio button or check box `control`
    STEP_SCROLL,         // WM_VSCROLL with `code` from scroll bar `control` (0: no sender)
    STEP_READ,           // the control's text and state into the record
    STEP_SELECT_BY_DATA, // choose the item of drop-down list `control` whose item data is `itemData`
    STEP_OK,             // click OK, only while it is enabled
    STEP_CANCEL,         // click the cancel button
    STEP_ESCAPE,         // the Escape key, through the dialog's own key handling
    STEP_CLOSE_BOX,      // the caption's close box (WM_SYSCOMMAND SC_CLOSE)
    STEP_CHOOSE_COLOUR,  // click `control`; the colour dialog it opens gets `colour`
    STEP_WAIT,           // until `until` answers true, at most `timeoutMs`
    STEP_SELECT,         // choose item `code` (or the item whose text is `text`) of drop-down list `control`
};

struct DialogStep {
    DialogStepKind kind = STEP_READ;
    int32_t control = 0;
    std::string text;              // STEP_TYPE; STEP_READ: the reading's label
    bool replaceText = true;       // STEP_TYPE: false appends at the end instead
    int32_t code = 0;              // STEP_SCROLL; STEP_SELECT: the item's index
    bool thenEndScroll = false;    // STEP_SCROLL: SB_ENDSCROLL follows, as after a click
    ColourAnswer colour;           // STEP_CHOOSE_COLOUR
    std::function<bool()> until;   // STEP_WAIT
    int32_t timeoutMs = 0;         // STEP_WAIT
    LPARAM itemData = 0;           // STEP_SELECT_BY_DATA
};

DialogStep TypeText(int32_t edit, const std::string& text);
DialogStep AppendText(int32_t edit, const std::string& text);
DialogStep ClearText(int32_t edit);
DialogStep Click(int32_t control);
DialogStep Scroll(int32_t scrollBar, int32_t code);
// A click on an arrow of a scroll bar: SB_LINEUP (upper) or SB_LINEDOWN
// (lower), then SB_ENDSCROLL.
DialogStep ClickArrow(int32_t scrollBar, int32_t lineCode);
// A choice in a drop-down list by the item data the dialog gave the item
// (a host knows the movie behind each item by it), made as SelectItem's.
DialogStep SelectItemWithData(int32_t comboBox, LPARAM itemData);
DialogStep Read(int32_t control, const std::string& label = "");
DialogStep PressOk();
DialogStep PressCancel();
DialogStep PressEscape();
DialogStep PressCloseBox();
DialogStep ChooseColour(int32_t button, const ColourAnswer& answer);
DialogStep WaitUntil(std::function<bool()> until, int32_t timeoutMs);
// A choice in a drop-down list as a user makes it: the list focused, the
// item selected, and CBN_SELCHANGE sent to the dialog as the list sends
// it. By index, or by the item's exact text (code page 932).
DialogStep SelectItem(int32_t comboBox, int32_t index);
DialogStep SelectItemText(int32_t comboBox, const std::string& text);

// A control as the user saw it at a STEP_READ (control 0: the dialog).
struct ControlReading {
    std::string label;
    int32_t control = 0;
    bool exists = false;
    std::string text;      // code page 932
    bool enabled = false;
    bool visible = false;
    int checked = 0;       // BST_CHECKED etc. for buttons, else 0
    // Combo boxes: every item's text and data in list order, the selection.
    std::vector<std::string> items;
    std::vector<intptr_t> itemData;
    int selected = -1;
};

struct DialogRecord {
    std::vector<HWND> dialogs;       // every dialog of the plug-in, in order of creation
    HWND dialog = nullptr;           // the last of them (owner of the dialog's messages)
    bool shown = false;              // a dialog became visible and took steps
    std::string caption;             // its caption when first shown, code page 932
    HWND owner = nullptr;            // its owner window then
    bool ownerEnabled = false;       // whether that owner took input then (a modal dialog's does not)
    int stepsPlayed = 0;
    std::vector<ControlReading> readings;
    // Steps a user could not take (a disabled or missing control), and
    // waits that timed out, one line each; such a step does nothing.
    std::vector<std::string> refused;
    std::vector<size_t> refusedSteps;  // their places in the script, from 0
    bool ranOut = false;             // the driver cancelled a dialog the script left open
    bool forcedEnd = false;          // even that did not end it: the driver ended it itself
    int messageBoxesSeen = 0;        // message boxes really shown (and answered OK)

    // The reading with this label, or null.
    const ControlReading* Reading(const std::string& label) const;
};

// Starts watching the calling thread. `dialogModule`: the module the
// plug-in's dialog comes from (its own, normally); dialogs of other modules
// are taken for message boxes. `colourAnswers` takes the answer of each
// STEP_CHOOSE_COLOUR; with null such a step is refused. Replaces a driver
// already running.
void StartDialogDriver(const std::vector<DialogStep>& script, HMODULE dialogModule,
                       ColourAnswerQueue colourAnswers);

// Stops watching and answers the record.
DialogRecord StopDialogDriver();
