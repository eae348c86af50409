/*
 * Checks plug-in runs against the record that the memory host keeps of their calls.
 * RunFailureSweep first makes a clean baseline run and counts the calls of each point, then
 * repeats the scenario with one call failing at a time. After each run CheckCourseRules goes
 * through the recorded events for breaches of order and ownership, and the result and messages are
 * compared with StandardExpectation, as adjusted by the scenario. The host's record is shared
 * state: ResetHost starts each run afresh, so a run has to be judged before the next one begins.
 * Texts are kept in UTF-8 and turned into code page 932 for the comparison.
 */
#include "run_checks.h"

#include <map>
#include <set>

// Goes through UTF-16, as Windows has no direct conversion between two code pages. Each step calls
// the API twice, first for the size and then for the text.
std::string Cp932(const char* utf8) {
    // The length of -1 makes the API count the terminating NUL too, so "abc" gives 4; that is why
    // the result is shortened by one at the end.
    int wide = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], wide);
    int narrow = WideCharToMultiByte(932, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(932, 0, w.c_str(), -1, &s[0], narrow, nullptr, nullptr);
    s.resize(s.size() - 1);  // the NUL
    return s;
}

std::string Utf8From932(const std::string& cp932) {
    int wide = MultiByteToWideChar(932, 0, cp932.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(932, 0, cp932.c_str(), -1, &w[0], wide);
    int narrow = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], narrow, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

// Goes through the events once in the order they happened, then checks what can only be known at
// the end of the run. Broken rules are collected rather than ending the check, so one run can
// report several.
std::string CheckCourseRules(const char* shortName) {
    std::string problems;
    auto broken = [&](const std::string& rule) { problems += rule + "\n"; };
    const std::vector<HostEvent>& events = Events();

    std::map<intptr_t, int> closes;       // created handle -> CloseMovie calls
    std::set<intptr_t> closed;
    std::set<uintptr_t> allocated;
    bool stopped = false;                 // a failed call or a stop was seen
    for (size_t i = 0; i < events.size(); ++i) {
        const HostEvent& e = events[i];
        switch (e.point) {
        case POINT_CREATE_MOVIE:
            // A creation that failed has no handle, and so nothing that would need closing.
            if (e.result) closes[e.result] = 0;
            break;
        case POINT_CLOSE_MOVIE:
            if (!closes.count(e.args[0])) broken("CloseMovie of a handle never created");
            else closes[e.args[0]]++;
            // Kept apart from the counts so that a later AddFrame can be recognised as coming too
            // late.
            closed.insert(e.args[0]);
            break;
        case POINT_ADD_FRAME:
            // `stopped` is set only after the switch, so the AddFrame that fails is not itself
            // reported, only one that follows it.
            if (stopped) broken("AddFrame after a failed call or a stop");
            if (closed.count(e.args[0])) broken("AddFrame after CloseMovie");
            if (!closes.count(e.args[0])) broken("AddFrame with a handle never created");
            break;
        case POINT_GLOBAL_ALLOC:
            if (e.result) allocated.insert(e.pointer);
            break;
        case POINT_GLOBAL_FREE:
            if (!e.args[0]) broken("GlobalFree of a block the plug-in never allocated");
            // Looks at the movies created up to this event. If none was created, as when the
            // creation failed, the block may be freed without any CloseMovie.
            for (const auto& c : closes)
                if (c.second == 0) broken("GlobalFree before CloseMovie");
            break;
        case POINT_MESSAGE_BOX:
            if (e.title != shortName) broken("message box titled \"" + e.title + "\"");
            if (e.args[0] != (MB_OK | MB_ICONEXCLAMATION)) broken("message box style " + std::to_string(e.args[0]));
            break;
        default:
            break;
        }
        // Once the movie exists, every failed call ends the run.
        if (e.failed && e.point != POINT_CLOSE_MOVIE && !closes.empty()) stopped = true;
    }
    // Both extremes are caught here: a count of 0 is a movie left open, a count of 2 one closed
    // twice.
    for (const auto& c : closes)
        if (c.second != 1) broken("CloseMovie called " + std::to_string(c.second) + " times for a created movie");
    if (!LiveBlocks().empty()) broken(std::to_string(LiveBlocks().size()) + " GlobalAlloc block(s) never freed");
    CheckHandedOutFrames();
    if (WrittenFrameCount()) broken("the plug-in wrote into a frame of the host");
    if (OversizedFrameCount()) broken("a frame handed to the host reaches beyond its block");
    return problems;
}

// Starts from result 0 and no message, the silent stop, and changes only what the point needs.
// `baselineResult` is the answer where a failure must not alter the outcome of the run.
SweepExpectation StandardExpectation(HostPoint point, int baselineResult) {
    SweepExpectation e;
    switch (point) {
    case POINT_GET_MOVIE_INFO: e.text = "映像の情報を取得できません"; break;
    case POINT_CREATE_MOVIE: e.text = "映像を作成できません"; break;
    case POINT_GET_FRAME: e.text = "映像のｲﾒｰｼﾞを取得できません"; break;
    case POINT_ADD_FRAME: e.text = "映像のｲﾒｰｼﾞを追加できません"; break;
    case POINT_GLOBAL_ALLOC: e.text = "ﾒﾓﾘを確保できません"; break;
    case POINT_CLOSE_MOVIE: e.result = baselineResult; break;
    case POINT_GET_MODULE_HANDLE: e.text = "ﾓｼﾞｭｰﾙのﾊﾝﾄﾞﾙを取得できません"; break;
    case POINT_SET_DLG_ITEM_INT: e.text = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません"; break;
    case POINT_GET_DLG_ITEM: e.text = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません"; break;
    case POINT_CHECK_RADIO_BUTTON: e.text = "ﾗｼﾞｵﾎﾞﾀﾝをﾁｪｯｸできません"; break;
    case POINT_GET_DLG_CTRL_ID: e.text = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙの識別子を取得できません"; break;
    case POINT_END_DIALOG: e.text = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽを破棄できません"; break;
    case POINT_CHOOSE_COLOR: e.result = baselineResult; break;
    default: break;  // ReportProgress, GetNewMovieName: a silent stop
    }
    // The owner is decided apart from the text. A failed GetModuleHandle has a text but is missing
    // here, so its message is expected to belong to the scenario's own window.
    switch (point) {
    case POINT_SET_DLG_ITEM_INT:
    case POINT_GET_DLG_ITEM:
    case POINT_CHECK_RADIO_BUTTON:
    case POINT_GET_DLG_CTRL_ID:
    case POINT_END_DIALOG: e.ownerIsDialog = true; break;
    default: break;
    }
    return e;
}

namespace {

std::string DescribeMessages() {
    std::string out;
    for (const HostEvent& m : Messages()) out += " \"" + Utf8From932(m.text) + "\"";
    return out.empty() ? " none" : out;
}

}  // namespace

SweepReport RunFailureSweep(const SweepScenario& scenario) {
    SweepReport report;
    ResetHost();
    scenario.setUp();
    int baseline = scenario.run();
    report.runs++;
    // Copied now because the ResetHost of the next run starts a new record; these counts set the
    // bounds of the sweep.
    for (int p = 0; p < POINT_COUNT; ++p) report.baselineCalls[p] = CallCount(static_cast<HostPoint>(p));
    std::string rules = CheckCourseRules(scenario.shortName);
    if (baseline != 1 || !Messages().empty() || !rules.empty()) {
        report.problems.push_back("baseline: result " + std::to_string(baseline) + ", messages" +
                                  DescribeMessages() + "\n" + rules);
        // Without a good baseline the counts are no guide to which calls to fail, and every later
        // run would repeat the same problem.
        return report;
    }
    for (int p = 0; p < POINT_COUNT; ++p) {
        HostPoint point = static_cast<HostPoint>(p);
        if (point == POINT_GLOBAL_FREE || point == POINT_MESSAGE_BOX) continue;
        // Calls are numbered from 1. If the baseline made 3 AddFrame calls, this makes three runs,
        // failing the first, the second and the third.
        for (int k = 1; k <= report.baselineCalls[p]; ++k) {
            SweepExpectation expected = StandardExpectation(point, baseline);
            expected.owner = scenario.owner;
            expected.checkOwner = true;
            // Called after the owner is filled in, so a scenario can change the owner and whether
            // it is checked as well as the result and text.
            if (scenario.expect) scenario.expect(point, k, &expected);
            ResetHost();
            scenario.setUp();
            // Set after ResetHost and setUp, so that neither can undo it.
            Script().failAt[p] = k;
            int result = scenario.run();
            report.runs++;
            std::string where = std::string(HostPointName(point)) + " call " + std::to_string(k) + " failing: ";
            std::string problems = CheckCourseRules(scenario.shortName);
            if (result != expected.result)
                problems += "result " + std::to_string(result) + ", expected " + std::to_string(expected.result) + "\n";
            std::vector<HostEvent> messages = Messages();
            // With no text expected, any message is wrong; otherwise there must be exactly one and
            // its bytes must match. The owner is looked at only when this holds, which is why
            // `messages[0]` can be used below.
            if (expected.text.empty() ? !messages.empty()
                                      : messages.size() != 1 || messages[0].text != Cp932(expected.text.c_str())) {
                problems += "messages" + DescribeMessages() + ", expected " +
                            (expected.text.empty() ? "none" : "\"" + expected.text + "\"") + "\n";
            } else if (!messages.empty() && expected.checkOwner) {
                HWND owner = expected.owner;
                // Asked for only after the run, since the dialog window comes into being during
                // it.
                if (expected.ownerIsDialog) owner = scenario.dialogWindow ? scenario.dialogWindow() : nullptr;
                // A missing dialog window is a problem of its own: its null would otherwise equal
                // the owner of a message shown without one.
                if (messages[0].pointer != reinterpret_cast<uintptr_t>(owner) ||
                    (expected.ownerIsDialog && owner == nullptr))
                    problems += std::string("message not owned by the ") +
                                (expected.ownerIsDialog ? "dialog" : "owner window") + "\n";
            }
            // One entry for each failing run, however many rules it broke, headed by the point and
            // call that were made to fail.
            if (!problems.empty()) report.problems.push_back(where + problems);
        }
    }
    return report;
}
