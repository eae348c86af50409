/*
 * Runs a plug-in's dialog against a scripted host and checks what it called, showed and built. The
 * checks that run a plug-in reset the host, call its setUp, arm a failure where the case needs
 * one, play the steps and then compare the DialogRecord and the host's logged calls with what is
 * expected. That log and the script are shared between runs, so the reset has to come first.
 * DialogSweep only packs such a run for a sweep, and ActOnDialog lets a step work on the live
 * dialog window.
 */
#include "dialog_checks.h"

#include <memory>

// Works on a copy, so the record keeps its code page 932 bytes while the caller gets UTF-8. An
// unknown label fails the test but returns an empty reading, which spares callers a null check.
ControlReading ReadingOf(const DialogRecord& record, const std::string& label) {
    const ControlReading* r = record.Reading(label);
    if (r == nullptr) {
        ADD_FAILURE() << "no reading " << label;
        return ControlReading();
    }
    ControlReading copy = *r;
    copy.text = Utf8From932(copy.text);
    for (std::string& item : copy.items) item = Utf8From932(item);
    return copy;
}

void ExpectNumbersWritten(const DialogRecord& record, const std::vector<WrittenNumber>& written) {
    std::vector<HostEvent> writes = EventsOf(POINT_SET_DLG_ITEM_INT);
    // Stops here when the counts differ, as the loop indexes both lists with the same i. Order
    // counts too: write i must match entry i.
    ASSERT_EQ(writes.size(), written.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].args[0], written[i].edit) << "write " << i;
        EXPECT_EQ(writes[i].args[1], written[i].value) << "write " << i;
        // The signed flag of SetDlgItemInt; without it a negative number would appear as a large
        // positive one.
        EXPECT_EQ(writes[i].args[2], TRUE) << "write " << i;
        EXPECT_EQ(writes[i].pointer, reinterpret_cast<uintptr_t>(record.dialog)) << "write " << i;
    }
}

void ExpectRadioButtonsChecked(const DialogRecord& record, const std::vector<RadioCheck>& checks) {
    std::vector<HostEvent> calls = EventsOf(POINT_CHECK_RADIO_BUTTON);
    ASSERT_EQ(calls.size(), checks.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        // The three arguments are the first and last button of the group and the one to check.
        EXPECT_EQ(std::vector<int32_t>(calls[i].args, calls[i].args + 3),
                  (std::vector<int32_t>{checks[i].first, checks[i].last, checks[i].checked}))
            << "check " << i;
        EXPECT_EQ(calls[i].pointer, reinterpret_cast<uintptr_t>(record.dialog)) << "check " << i;
    }
}

void ExpectDialogEndedWith(const DialogRecord& record, const char* utf8Text, const std::vector<HostPoint>& alsoAfter) {
    ExpectOneMessage(utf8Text, record.dialog);
    EXPECT_EQ(record.dialogs.size(), 1u);
    EXPECT_FALSE(record.ranOut) << "the driver had to cancel the dialog";
    // These calls are dropped from the sequence, so lookups and number writes around the message
    // don't hide the order under test: message box, then EndDialog, as the last two calls that
    // remain.
    std::vector<HostPoint> leaveOut = {POINT_GET_DLG_ITEM, POINT_SET_DLG_ITEM_INT};
    leaveOut.insert(leaveOut.end(), alsoAfter.begin(), alsoAfter.end());
    std::vector<HostPoint> tail = CallSequence(leaveOut);
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail.back(), POINT_END_DIALOG);
    EXPECT_EQ(tail[tail.size() - 2], POINT_MESSAGE_BOX);
    // Applies to each EndDialog call, not just the last one.
    for (const HostEvent& end : EventsOf(POINT_END_DIALOG)) EXPECT_EQ(end.args[0], IDCANCEL);
}

void ExpectFailedCallsEndTheDialog(const DialogRun& plugin, const std::vector<DialogEndingFailure>& failures,
                                   const std::vector<HostPoint>& alsoAfter) {
    for (const DialogEndingFailure& f : failures) {
        SCOPED_TRACE(f.what);
        ResetHost();
        plugin.setUp();
        // POINT_COUNT means that no host call is made to fail; the steps alone must then bring
        // about the error.
        if (f.point != POINT_COUNT) Script().failAt[f.point] = f.call;
        DialogRecord record;
        EXPECT_EQ(plugin.run(f.steps, &record), 0);
        ExpectDialogEndedWith(record, f.text, alsoAfter);
        EXPECT_EQ(record.shown, f.shown);
        ExpectNothingBuilt();
        EXPECT_COURSE_RULES(plugin.shortName);
    }
}

// A failed control lookup at OK must cost no more than a message: run still returns 1, the OK
// button stays enabled and the movie is built. Each case makes one lookup fail, chosen by its
// number in l.call.
void ExpectFailedOkLookupsOnlyReported(const DialogRun& plugin, const std::vector<DialogStep>& before,
                                       const std::vector<OkLookupFailure>& lookups,
                                       const std::function<void()>& expectMovie) {
    std::vector<DialogStep> steps = before;
    steps.insert(steps.end(), {Read(IDOK, "ok"), PressOk()});
    for (const OkLookupFailure& l : lookups) {
        SCOPED_TRACE(l.what);
        ResetHost();
        plugin.setUp();
        Script().failAt[POINT_GET_DLG_ITEM] = l.call;
        DialogRecord record;
        EXPECT_EQ(plugin.run(steps, &record), 1);
        ExpectOneMessage("ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません", record.dialog);
        EXPECT_TRUE(record.shown);
        EXPECT_TRUE(ReadingOf(record, "ok").enabled);
        expectMovie();
        EXPECT_COURSE_RULES(plugin.shortName);
    }
}

SweepScenario DialogSweep(const DialogRun& plugin, const std::vector<DialogStep>& steps) {
    // The scenario's functions run after this one has returned, so they share ownership of the
    // record and hold their own copies of the plug-in and steps. dialogWindow reads the handle
    // that run has left in that record.
    std::shared_ptr<DialogRecord> record = std::make_shared<DialogRecord>();
    SweepScenario scenario;
    scenario.shortName = plugin.shortName;
    scenario.owner = OwnerWindow();
    scenario.setUp = plugin.setUp;
    scenario.run = [plugin, steps, record] { return plugin.run(steps, record.get()); };
    scenario.dialogWindow = [record] { return record->dialog; };
    return scenario;
}

void ExpectServicesCheckedFirst(const DialogRun& plugin, const std::vector<DialogStep>& steps, bool needsEnumMovies) {
    // Size 35 is one short of the 36 used in the other cases, which each null one slot instead. A
    // nullSlot of 0 means that none is nulled.
    struct Case { const char* what; uint32_t size; int nullSlot; } cases[] = {
        {"size 35", 35, 0}, {"no GetMovieInfo", 36, 2}, {"no GetNewMovieName", 36, 3}, {"no CreateMovie", 36, 4},
        {"no CloseMovie", 36, 5}, {"no GetFrame", 36, 6}, {"no AddFrame", 36, 7}, {"no EnumMovies", 36, 8},
    };
    for (const Case& c : cases) {
        // A plug-in that doesn't need EnumMovies may run without it, so the refusal isn't expected
        // there.
        if (c.nullSlot == 8 && !needsEnumMovies) continue;
        ResetHost();
        plugin.setUp();
        Script().servicesSize = c.size;
        if (c.nullSlot) Script().nullSlot[c.nullSlot] = true;
        DialogRecord record;
        EXPECT_EQ(plugin.run(steps, &record), 0) << c.what;
        ExpectOneMessage("ﾌﾟﾗｸﾞｲﾝを実行できません");
        // With the message box left out the sequence must be empty: the services are checked
        // before any other logged call.
        EXPECT_EQ(CallSequence({POINT_MESSAGE_BOX}), std::vector<HostPoint>()) << c.what;
        EXPECT_TRUE(record.dialogs.empty()) << c.what;
    }
}

void ExpectEveryWayOutButOkBuildsNothing(const DialogRun& plugin, const std::vector<DialogStep>& before) {
    struct Case { const char* what; DialogStep step; } cases[] = {
        {"cancel button", PressCancel()},
        {"Escape", PressEscape()},
        {"close box", PressCloseBox()},
    };
    for (const Case& c : cases) {
        ResetHost();
        plugin.setUp();
        std::vector<DialogStep> steps = before;
        steps.push_back(c.step);
        DialogRecord record;
        EXPECT_EQ(plugin.run(steps, &record), 0) << c.what;
        EXPECT_TRUE(Messages().empty()) << c.what;
        EXPECT_TRUE(record.shown) << c.what;
        EXPECT_FALSE(record.ranOut) << c.what << " ended the dialog itself";
        ExpectNothingBuilt();
        std::vector<HostEvent> ends = EventsOf(POINT_END_DIALOG);
        // Exactly one EndDialog is expected, and the stop also guards ends[0] below.
        ASSERT_EQ(ends.size(), 1u) << c.what;
        EXPECT_EQ(ends[0].args[0], IDCANCEL) << c.what;
        EXPECT_EQ(CallSequence().back(), POINT_END_DIALOG) << c.what << ": nothing after the dialog";
        EXPECT_COURSE_RULES(plugin.shortName);
    }
}

DialogStep SendCommand(int32_t control, int32_t code) {
    // The values are captured by copy because the step runs later, when the dialog is open. The
    // inner call is the overload that takes a window.
    return ActOnDialog([control, code](HWND dialog) { SendCommand(dialog, control, code); });
}

// The dialog procedure must answer TRUE to WM_COMMAND even from controls it doesn't act on, and
// FALSE to the other messages listed, which leaves them to default handling.
void ExpectCommandsAnsweredTrueAndOthersFalse(const DialogRun& plugin) {
    struct Answer { const char* what; UINT message; WPARAM wParam; bool handled; } answers[] = {
        {"a command from a label", WM_COMMAND, MAKEWPARAM(0xFFFF, BN_CLICKED), true},
        {"a command from no control of the dialog", WM_COMMAND, MAKEWPARAM(300, 0), true},
        {"an edit losing the focus", WM_COMMAND, MAKEWPARAM(101, EN_KILLFOCUS), true},
        {"WM_NULL", WM_NULL, 0, false},
        {"WM_TIMER", WM_TIMER, 77, false},
        {"WM_HSCROLL", WM_HSCROLL, SB_LINEUP, false},
        {"WM_NOTIFY", WM_NOTIFY, 0, false},
        {"WM_SETCURSOR", WM_SETCURSOR, 0, false},
        {"WM_USER", WM_USER, 0, false},
    };
    ResetHost();
    plugin.setUp();
    std::vector<LRESULT> got;
    // Capturing by reference is fine here: the step runs inside plugin.run below, while got and
    // answers still exist.
    DialogStep ask = ActOnDialog([&](HWND dialog) {
        for (const Answer& a : answers) got.push_back(DialogProcAnswer(dialog, a.message, a.wParam, 0));
    });
    EXPECT_EQ(plugin.run({ask, PressCancel()}, nullptr), 0);
    ASSERT_EQ(got.size(), sizeof answers / sizeof answers[0]);
    // Any nonzero answer counts as handled.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i] != FALSE, answers[i].handled) << answers[i].what;
    EXPECT_TRUE(Messages().empty());
    ExpectNothingBuilt();
}

void ExpectOnlyAChangeOfAnEditCounts(const DialogRun& plugin, const std::vector<int32_t>& edits) {
    ResetHost();
    plugin.setUp();
    int before = -1, after = -1;
    // Lookups and number writes together stand for the work of a recalculation. The sum is taken
    // just before and just after the notifications, so calls made while the dialog opens don't
    // count.
    auto count = [] { return CallCount(POINT_GET_DLG_ITEM) + CallCount(POINT_SET_DLG_ITEM_INT); };
    std::vector<DialogStep> steps = {ActOnDialog([&](HWND) { before = count(); })};
    // Each edit gets six notifications, EN_CHANGE not among them; two edits make twelve steps.
    for (int32_t edit : edits)
        for (int32_t code : {EN_SETFOCUS, EN_KILLFOCUS, EN_UPDATE, EN_MAXTEXT, EN_HSCROLL, EN_VSCROLL})
            steps.push_back(SendCommand(edit, code));
    steps.push_back(ActOnDialog([&](HWND) { after = count(); }));
    steps.push_back(PressCancel());
    EXPECT_EQ(plugin.run(steps, nullptr), 0);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(Messages().empty());
    ExpectNothingBuilt();
}

void ExpectFailedEndDialogKeepsItOpen(const DialogRun& plugin, const std::vector<DialogStep>& before) {
    struct Case { const char* what; DialogStep first; DialogStep then; int result; } cases[] = {
        {"OK, then OK again", PressOk(), PressOk(), 1},
        {"Cancel, then OK", PressCancel(), PressOk(), 1},
        {"OK, then Cancel", PressOk(), PressCancel(), 0},
    };
    for (const Case& c : cases) {
        ResetHost();
        plugin.setUp();
        // Only the first EndDialog fails, so the second button press can close the dialog.
        Script().failAt[POINT_END_DIALOG] = 1;
        std::vector<DialogStep> steps = before;
        // The reading between the two presses shows that the dialog is still visible after the
        // failure.
        steps.insert(steps.end(), {c.first, Read(0, "still open"), c.then});
        DialogRecord record;
        EXPECT_EQ(plugin.run(steps, &record), c.result) << c.what;
        ExpectOneMessage("ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽを破棄できません", record.dialog);
        const ControlReading* open = record.Reading("still open");
        EXPECT_TRUE(open && open->visible) << c.what;
        EXPECT_FALSE(record.ranOut) << c.what;
        EXPECT_EQ(CallCount(POINT_END_DIALOG), 2) << c.what;
        // The last press decides: OK followed by Cancel must leave no movie behind, so the first
        // OK may not have created one.
        EXPECT_EQ(Created().size(), c.result == 1 ? 1u : 0u) << c.what;
        EXPECT_COURSE_RULES(plugin.shortName);
    }
}

void ExpectMissingModuleReported(const DialogRun& plugin, const std::vector<DialogStep>& steps) {
    ResetHost();
    plugin.setUp();
    Script().failAt[POINT_GET_MODULE_HANDLE] = 1;
    DialogRecord record;
    EXPECT_EQ(plugin.run(steps, &record), 0);
    // No dialog exists yet at this point, so the message belongs to the owner window.
    ExpectOneMessage("ﾓｼﾞｭｰﾙのﾊﾝﾄﾞﾙを取得できません", OwnerWindow());
    std::vector<HostEvent> lookups = EventsOf(POINT_GET_MODULE_HANDLE);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].text, std::string(plugin.shortName) + ".PXE");
    EXPECT_TRUE(record.dialogs.empty());
    ExpectNothingBuilt();
    EXPECT_COURSE_RULES(plugin.shortName);
}

namespace {

// A plug-in's dialog: a visible window of this thread with a control 101,
// which every plug-in dialog has and a message box has not.
BOOL CALLBACK KeepShownDialog(HWND window, LPARAM found) {
    // TRUE continues the enumeration; FALSE ends it once the handle is stored. If no window fits,
    // the caller's handle stays null.
    if (!IsWindowVisible(window) || GetDlgItem(window, 101) == nullptr) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

}  // namespace

DialogStep ActOnDialog(std::function<void(HWND dialog)> act) {
    // The condition does the work itself: it returns false while no dialog is visible, and on the
    // first try that finds one it runs act and returns true.
    return WaitUntil(
        [act] {
            HWND dialog = nullptr;
            EnumThreadWindows(GetCurrentThreadId(), KeepShownDialog, reinterpret_cast<LPARAM>(&dialog));
            if (dialog == nullptr) return false;
            act(dialog);
            return true;
        },
        2000);
}

void SendCommand(HWND dialog, int32_t id, int code) {
    // Built like a real notification, with the id in the low word, the code in the high word and
    // the control's handle in lParam. SendMessageA returns only after the dialog has handled it,
    // so a later step sees the full effect.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

LRESULT DialogProcAnswer(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Calls the dialog procedure directly, because SendMessageA would go through the dialog's
    // window procedure, whose result need not be the TRUE or FALSE that the dialog procedure
    // returned.
    WNDPROC proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
    return CallWindowProcA(proc, dialog, message, wParam, lParam);
}
