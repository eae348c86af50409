// The user's answer to a colour dialog (ChooseColorA), as a script gives
// it. The dialog driver (dialog_driver.h) hands each answer to the queue it
// was started with, just before it clicks the button that opens the colour
// dialog; whoever stands in for the colour dialog in the program takes the
// answers in order, one per call: the in-memory test host
// (QueueScriptedColourAnswer, memory_host.h) in the tests, pxhost's own
// answer (QueueColourAnswer, plugin_calls.cpp) in pxhost. Windows build only.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <utility>
#include <vector>

struct ColourAnswer {
    bool chosen = true;            // false: the user cancels, ChooseColorA answers 0
    COLORREF colour = 0;           // becomes rgbResult when chosen
    // Custom colours the user defines in the dialog: (entry 0..15, colour).
    // They are written whether or not a colour is then chosen.
    std::vector<std::pair<int, COLORREF>> customColours;
};

// Where the dialog driver puts each colour answer of its script.
typedef void (*ColourAnswerQueue)(const ColourAnswer& answer);

// pxhost's queue.
void QueueColourAnswer(const ColourAnswer& answer);

// What the colour dialog does with the request when the user answers
// so: the custom colours defined are written into the request's table,
// and a chosen colour into rgbResult. Answers what ChooseColorA returns.
inline BOOL ApplyColourAnswer(const ColourAnswer& answer, CHOOSECOLORA* request) {
    for (const auto& custom : answer.customColours)
        if (request->lpCustColors && custom.first >= 0 && custom.first < 16)
            request->lpCustColors[custom.first] = custom.second;
    if (!answer.chosen) return FALSE;
    request->rgbResult = answer.colour;
    return TRUE;
}
