/*
 * Plays a script of DialogStep values against a live dialog from two callbacks. The hook
 * WatchWindows decides which window is current; the timer callback Tick feeds that window steps
 * through PlayStep and turns to FinishDialog once the script is used up or the dialog has lived
 * too long. Both share one DriverState without a lock, because hook and timer run on the thread
 * that called StartDialogDriver. Readings and refusals gather in its record, which
 * StopDialogDriver copies out before it resets the state. Builders such as TypeText only fill in a
 * DialogStep and touch no window.
 */
#include "dialog_driver.h"

namespace {

// Also the rough interval at which a wait asks its condition again.
const UINT TICK_MS = 10;
// A dialog that outlives this is ended by the driver whatever its script
// says, so that a broken dialog cannot hold a run forever.
const DWORD DIALOG_LIFETIME_MS = 60000;

struct DriverState {
    bool running = false;
    HHOOK hook = nullptr;
    UINT_PTR timer = 0;
    HMODULE dialogModule = nullptr;
    ColourAnswerQueue colourAnswers = nullptr;
    std::vector<DialogStep> steps;
    // Index of the step to play. It moves on only after PlayStep returned true, and a second
    // dialog continues the script where the first left it.
    size_t next = 0;
    DialogRecord record;
    HWND current = nullptr;          // the dialog the steps go to, while it lives
    // Taken at creation, so the lifetime also counts the time before the dialog is visible.
    DWORD currentSince = 0;
    bool cancelSent = false;         // for the current dialog, after the script ran out
    std::vector<HWND> messageBoxes;  // shown and not yet answered
    // A step can open a nested modal loop, which dispatches the timer again; this keeps that inner
    // tick from playing steps inside a step.
    bool inStep = false;
    DWORD waitSince = 0;
    bool waiting = false;
};

// Never deleted, so a late hook or timer call finds the state even while static objects are being
// destroyed.
DriverState& Driver() {
    static DriverState* state = new DriverState();
    return *state;
}

// Message boxes have this window class too, so WatchWindows needs the creating module to tell them
// apart. If the class name cannot be read, the buffer stays empty and the answer is false.
bool IsDialogWindow(HWND window) {
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    return lstrcmpA(name, "#32770") == 0;
}

// The length reported first may exceed what is copied, so the count of the second call sets the
// final size. A text of 5 bytes gets a buffer of 6, for the terminator, and is cut back to 5.
std::string WindowText(HWND window) {
    int n = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(window, &text[0], n + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

// Relies on Tick advancing `next` only after the step: the third step is written as "step 3" in
// the text and as 2 in refusedSteps. A refusal does not stop the script.
void Refuse(const std::string& why) {
    DriverState& d = Driver();
    d.record.refused.push_back("step " + std::to_string(d.next + 1) + ": " + why);
    d.record.refusedSteps.push_back(d.next);
}

// The control a user can act on, or null after recording why not.
HWND UsableControl(HWND dialog, int32_t id, const char* what) {
    HWND control = GetDlgItem(dialog, id);
    std::string name = std::string(what) + " " + std::to_string(id);
    // Only the first failing check is recorded: a control both hidden and disabled is reported as
    // hidden.
    if (control == nullptr) Refuse(name + " does not exist");
    else if (!IsWindowVisible(control)) Refuse(name + " is hidden");
    else if (!IsWindowEnabled(control)) Refuse(name + " is disabled");
    else return control;
    return nullptr;
}

// The click is sent, not posted, so it returns only after the dialog's handler has run, and by
// then the dialog may be gone.
void ClickControl(HWND dialog, int32_t id, const char* what) {
    if (HWND control = UsableControl(dialog, id, what)) SendMessageA(control, BM_CLICK, 0, 0);
}

void TypeInto(HWND dialog, const DialogStep& step) {
    HWND edit = UsableControl(dialog, step.control, "edit");
    if (edit == nullptr) return;
    // Into the field as with a click or Tab, then the caret where a user
    // would put it: everything selected to replace it, or at the end.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    if (step.replaceText) SendMessageA(edit, EM_SETSEL, 0, -1);
    else SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    // An empty text sends no WM_CHAR, so without this the selected old text would stay.
    if (step.text.empty()) SendMessageA(edit, WM_CLEAR, 0, 0);  // the Delete key
    // Unsigned, because a signed byte such as 0x82 would be sign-extended into a huge character
    // code. A double-byte character goes out as two messages, lead byte first.
    for (unsigned char c : step.text) SendMessageA(edit, WM_CHAR, c, 1);
}

void ScrollFrom(HWND dialog, const DialogStep& step) {
    HWND bar = nullptr;
    // Control 0 skips the check and leaves `bar` null, the form of a scroll message that comes
    // from no scroll bar control.
    if (step.control != 0 && (bar = UsableControl(dialog, step.control, "scroll bar")) == nullptr) return;
    SendMessageA(dialog, WM_VSCROLL, MAKEWPARAM(step.code, 0), reinterpret_cast<LPARAM>(bar));
    if (step.thenEndScroll)
        SendMessageA(dialog, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(bar));
}

// CB_ERR is -1, so a failed count gives no items, and `selected` is -1 when nothing is chosen.
void ReadComboItems(HWND combo, ControlReading* r) {
    int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        int n = static_cast<int>(SendMessageA(combo, CB_GETLBTEXTLEN, i, 0));
        std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
        n = static_cast<int>(SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0])));
        text.resize(static_cast<size_t>(n > 0 ? n : 0));
        r->items.push_back(text);
        r->itemData.push_back(static_cast<intptr_t>(SendMessageA(combo, CB_GETITEMDATA, i, 0)));
    }
    r->selected = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
}

void SelectFrom(HWND dialog, const DialogStep& step) {
    HWND combo = UsableControl(dialog, step.control, "combo box");
    if (combo == nullptr) return;
    int index = step.code;
    // A text takes precedence over the index. The search starts before the first item and ignores
    // case; a miss gives CB_ERR, which the range check below refuses.
    if (!step.text.empty())
        index = static_cast<int>(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(step.text.c_str())));
    int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    if (index < 0 || index >= count) {
        Refuse("combo box " + std::to_string(step.control) + " has no such item");
        return;
    }
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(combo), TRUE);
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL does not notify the parent, so without this message the dialog would not react
    // to the new choice.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(step.control, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// Does not go through UsableControl: a hidden, disabled or missing control is a valid reading, not
// a refusal. A missing one is recorded with `exists` false.
void ReadControl(HWND dialog, const DialogStep& step) {
    ControlReading r;
    r.label = step.text;
    r.control = step.control;
    HWND control = step.control == 0 ? dialog : GetDlgItem(dialog, step.control);
    r.exists = control != nullptr;
    if (control) {
        r.text = WindowText(control);
        r.enabled = IsWindowEnabled(control) != FALSE;
        r.visible = IsWindowVisible(control) != FALSE;
        char name[16] = "";
        GetClassNameA(control, name, sizeof name);
        if (lstrcmpiA(name, "Button") == 0) r.checked = static_cast<int>(SendMessageA(control, BM_GETCHECK, 0, 0));
        if (lstrcmpiA(name, "ComboBox") == 0) ReadComboItems(control, &r);
    }
    Driver().record.readings.push_back(r);
}

void PressKey(HWND dialog, WPARAM key) {
    // Posted to the focused control like a real key, so that the dialog's
    // modal loop turns it into a command.
    HWND focus = GetFocus();
    // With the focus nowhere or in another window, the key goes to the dialog itself.
    if (focus == nullptr || (focus != dialog && !IsChild(dialog, focus))) focus = dialog;
    PostMessageA(focus, WM_KEYDOWN, key, 0x00000001);
    // Bits 30 and 31 mark a key that was down and is now released; the low bit is a repeat count
    // of 1.
    PostMessageA(focus, WM_KEYUP, key, 0xC0000001);
}

void SelectByData(HWND dialog, const DialogStep& step) {
    HWND combo = GetDlgItem(dialog, step.control);
    int count = combo ? static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0)) : 0;
    // -1 means not found yet. The loop ends at the first match, so of several items with equal
    // data the first is chosen.
    DialogStep byIndex = SelectItem(step.control, -1);
    for (int i = 0; i < count && byIndex.code < 0; ++i)
        if (SendMessageA(combo, CB_GETITEMDATA, i, 0) == step.itemData) byIndex.code = i;
    if (combo && byIndex.code < 0) {
        Refuse("combo box " + std::to_string(step.control) + " has no item of data " + std::to_string(step.itemData));
        return;
    }
    // A missing combo box also gets here, with index -1, and UsableControl in SelectFrom records
    // the refusal.
    SelectFrom(dialog, byIndex);
}

// Plays one step; false while a wait goes on (the step is taken again at
// the next tick).
bool PlayStep(HWND dialog, const DialogStep& step) {
    DriverState& d = Driver();
    switch (step.kind) {
    case STEP_TYPE: TypeInto(dialog, step); break;
    case STEP_CLICK: ClickControl(dialog, step.control, "control"); break;
    case STEP_SELECT: SelectFrom(dialog, step); break;
    case STEP_SCROLL: ScrollFrom(dialog, step); break;
    case STEP_READ: ReadControl(dialog, step); break;
    case STEP_OK: ClickControl(dialog, IDOK, "OK button"); break;
    case STEP_CANCEL: ClickControl(dialog, IDCANCEL, "cancel button"); break;
    case STEP_ESCAPE: PressKey(dialog, VK_ESCAPE); break;
    case STEP_CLOSE_BOX: SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case STEP_CHOOSE_COLOUR:
        if (!d.colourAnswers) {
            Refuse("no colour dialog answers for button " + std::to_string(step.control));
            break;
        }
        // Must come before the click, which does not return until the handler that opens the
        // colour dialog is done.
        d.colourAnswers(step.colour);
        ClickControl(dialog, step.control, "button");
        break;
    case STEP_SELECT_BY_DATA: SelectByData(dialog, step); break;
    case STEP_WAIT:
        // Only the first look at the step starts the clock; later ticks find `waiting` set and
        // keep the old start.
        if (!d.waiting) {
            d.waiting = true;
            d.waitSince = GetTickCount();
        }
        if (step.until && !step.until()) {
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 is 32 ms. With a timeout of 500, 490 ms keeps waiting and 500 ms is refused,
            // after which the script goes on.
            if (GetTickCount() - d.waitSince < static_cast<DWORD>(step.timeoutMs)) return false;
            Refuse("the wait timed out");
        }
        d.waiting = false;
        break;
    }
    return true;
}

// Steps after which the dialog may be ending, or whose effect arrives as a
// posted message: the next step waits for a later tick.
bool EndsTick(DialogStepKind kind) {
    return kind == STEP_OK || kind == STEP_CANCEL || kind == STEP_ESCAPE || kind == STEP_CLOSE_BOX ||
           kind == STEP_CHOOSE_COLOUR || kind == STEP_WAIT;
}

// Posted, so that each box's own modal loop takes the command. Clearing the list means a box is
// answered once.
void AnswerMessageBoxes() {
    DriverState& d = Driver();
    for (HWND box : d.messageBoxes)
        if (IsWindow(box)) PostMessageA(box, WM_COMMAND, IDOK, 0);
    d.messageBoxes.clear();
}

// Works in two stages over separate ticks: the first call sends the cancel command, and if the
// dialog is still there at a later tick, the second ends it directly.
void FinishDialog(HWND dialog) {
    DriverState& d = Driver();
    if (!d.cancelSent) {
        d.cancelSent = true;
        d.record.ranOut = true;
        // Sent as a command rather than through ClickControl, so it reaches the dialog even if its
        // cancel button is disabled or missing.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    } else {
        // The dialog would not end by its own cancel (its EndDialog fails):
        // the driver's own call is not watched and ends it.
        d.record.forcedEnd = true;
        EndDialog(dialog, IDCANCEL);
    }
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    DriverState& d = Driver();
    // Must precede the inStep test: a message box raised by a step blocks that step until it is
    // answered here.
    AnswerMessageBoxes();
    if (d.inStep || d.current == nullptr || !IsWindow(d.current) || !IsWindowVisible(d.current)) return;
    HWND dialog = d.current;
    // Filled once per run, so caption and owner describe the first dialog shown, even if others
    // follow.
    if (!d.record.shown) {
        d.record.shown = true;
        d.record.caption = WindowText(dialog);
        d.record.owner = GetWindow(dialog, GW_OWNER);
        d.record.ownerEnabled = d.record.owner != nullptr && IsWindowEnabled(d.record.owner);
    }
    if (GetTickCount() - d.currentSince > DIALOG_LIFETIME_MS) {
        // Makes FinishDialog skip the cancel command and call EndDialog at once; this path leaves
        // ranOut as it was.
        d.cancelSent = true;
        FinishDialog(dialog);
        return;
    }
    if (d.next >= d.steps.size()) {
        FinishDialog(dialog);
        return;
    }
    d.inStep = true;
    // Checked again before each step, since the one before may have closed or hidden the dialog,
    // or the hook may have made another one current.
    while (d.next < d.steps.size() && d.current == dialog && IsWindowVisible(dialog)) {
        // A reference into d.steps that is read again after PlayStep, so the driver must not be
        // started or stopped from within a step.
        const DialogStep& step = d.steps[d.next];
        if (!PlayStep(dialog, step)) break;
        d.next++;
        d.record.stepsPlayed++;
        if (EndsTick(step.kind)) break;
    }
    d.inStep = false;
}

// Called while the window is being created, before it is visible; that is why Tick tests
// visibility before it plays anything.
LRESULT CALLBACK WatchWindows(int code, WPARAM wParam, LPARAM lParam) {
    DriverState& d = Driver();
    HWND window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_CREATEWND && IsDialogWindow(window)) {
        const CBT_CREATEWNDA* create = reinterpret_cast<const CBT_CREATEWNDA*>(lParam);
        HINSTANCE from = create->lpcs ? create->lpcs->hInstance : nullptr;
        // The module that created the window decides. With a null dialogModule nothing matches,
        // and each dialog counts as a message box.
        if (from != nullptr && from == d.dialogModule) {
            d.record.dialogs.push_back(window);
            d.record.dialog = window;
            d.current = window;
            d.currentSince = GetTickCount();
            d.cancelSent = false;
        } else {
            d.messageBoxes.push_back(window);
            d.record.messageBoxesSeen++;
        }
    } else if (code == HCBT_DESTROYWND && window == d.current) {
        // No earlier dialog becomes current again; steps wait until another one is created.
        d.current = nullptr;
    }
    // A nonzero result would forbid the creation or destruction, so the decision is left to the
    // next hook.
    return CallNextHookEx(d.hook, code, wParam, lParam);
}

DialogStep Step(DialogStepKind kind, int32_t control = 0) {
    DialogStep s;
    s.kind = kind;
    s.control = control;
    return s;
}

}  // namespace

DialogStep TypeText(int32_t edit, const std::string& text) {
    DialogStep s = Step(STEP_TYPE, edit);
    s.text = text;
    return s;
}

DialogStep AppendText(int32_t edit, const std::string& text) {
    DialogStep s = TypeText(edit, text);
    s.replaceText = false;
    return s;
}

// Works through the empty-text case of TypeInto: everything is selected, then cleared.
DialogStep ClearText(int32_t edit) { return TypeText(edit, ""); }
DialogStep Click(int32_t control) { return Step(STEP_CLICK, control); }

DialogStep Scroll(int32_t scrollBar, int32_t code) {
    DialogStep s = Step(STEP_SCROLL, scrollBar);
    s.code = code;
    return s;
}

DialogStep ClickArrow(int32_t scrollBar, int32_t lineCode) {
    DialogStep s = Scroll(scrollBar, lineCode);
    s.thenEndScroll = true;
    return s;
}

DialogStep Read(int32_t control, const std::string& label) {
    DialogStep s = Step(STEP_READ, control);
    s.text = label;
    return s;
}

DialogStep SelectItem(int32_t comboBox, int32_t index) {
    DialogStep s = Step(STEP_SELECT, comboBox);
    s.code = index;
    return s;
}

DialogStep SelectItemText(int32_t comboBox, const std::string& text) {
    DialogStep s = Step(STEP_SELECT, comboBox);
    s.text = text;
    return s;
}

DialogStep PressOk() { return Step(STEP_OK); }
DialogStep PressCancel() { return Step(STEP_CANCEL); }
DialogStep PressEscape() { return Step(STEP_ESCAPE); }
DialogStep PressCloseBox() { return Step(STEP_CLOSE_BOX); }

// The data is turned into an index only when the step is played, because the dialog fills its list
// after the script is written.
DialogStep SelectItemWithData(int32_t comboBox, LPARAM itemData) {
    DialogStep s = Step(STEP_SELECT_BY_DATA, comboBox);
    s.itemData = itemData;
    return s;
}

DialogStep ChooseColour(int32_t button, const ColourAnswer& answer) {
    DialogStep s = Step(STEP_CHOOSE_COLOUR, button);
    s.colour = answer;
    return s;
}

// `until` is called from Tick on the dialog's thread, so it should return quickly; an empty
// function counts as met.
DialogStep WaitUntil(std::function<bool()> until, int32_t timeoutMs) {
    DialogStep s = Step(STEP_WAIT);
    s.until = std::move(until);
    s.timeoutMs = timeoutMs;
    return s;
}

// With equal labels the first reading wins. The pointer goes into `readings` and is valid only
// while the record lives and that list is unchanged.
const ControlReading* DialogRecord::Reading(const std::string& label) const {
    for (const ControlReading& r : readings)
        if (r.label == label) return &r;
    return nullptr;
}

void StartDialogDriver(const std::vector<DialogStep>& script, HMODULE dialogModule,
                       ColourAnswerQueue colourAnswers) {
    // The record of the driver being replaced is dropped here.
    if (Driver().running) StopDialogDriver();
    DriverState& d = Driver();
    d = DriverState();
    d.running = true;
    d.steps = script;
    d.dialogModule = dialogModule;
    d.colourAnswers = colourAnswers;
    // The state is filled in before this, since the hook may be called as soon as it is set. No
    // module is needed for a hook on a thread of this process.
    d.hook = SetWindowsHookExA(WH_CBT, WatchWindows, nullptr, GetCurrentThreadId());
    // Without a window the system picks the timer's id, which StopDialogDriver needs to kill it.
    d.timer = SetTimer(nullptr, 0, TICK_MS, Tick);
}

DialogRecord StopDialogDriver() {
    DriverState& d = Driver();
    if (d.timer) KillTimer(nullptr, d.timer);
    if (d.hook) UnhookWindowsHookEx(d.hook);
    // A tick already queued must not reach a stopped driver.
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    }
    // Copied before the reset below, which empties it. With no driver running the answer is an
    // empty record.
    DialogRecord record = d.record;
    d = DriverState();
    return record;
}
