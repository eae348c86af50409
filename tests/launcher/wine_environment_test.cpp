// One Wine environment for every program of the prefix: the pxhost
// command's (WineEnvironment, from the table CMake makes of
// scripts/wine-environment.txt) is the one scripts/wine-env.sh's
// px_wine_env exports, which the shell reads from the same file. A
// difference would start a second, cold Wine server, or run pxhost.exe in
// another code page than the tests do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "wine_session.h"

namespace {

using Environment = std::map<std::string, std::string>;

Environment AsMap(const std::vector<std::string>& lines) {
    Environment map;
    for (const std::string& line : lines) {
        size_t equals = line.find('=');
        if (equals != std::string::npos) map[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return map;
}

// What px_wine_env exports, in an environment that holds nothing else but
// the caller's WINEDEBUG (nullptr: none) and what the shell sets itself.
Environment ShellEnvironment(const std::string& prefix, const char* winedebug) {
    ChildSpec spec;
    spec.argv = {"env", "-i"};
    if (winedebug) spec.argv.push_back(std::string("WINEDEBUG=") + winedebug);
    spec.argv.insert(spec.argv.end(), {"sh", "-c", ". \"$1/scripts/wine-env.sh\" && px_wine_env \"$1\" \"$2\" && env",
                                       "sh", PX_SOURCE_ROOT, prefix});
    std::string output, problem;
    int status = -1;
    EXPECT_TRUE(RunCaptured(spec, &output, &status, &problem)) << problem;
    EXPECT_EQ(ExitCodeOf(status), 0) << output;
    std::vector<std::string> lines;
    for (size_t start = 0; start < output.size();) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    Environment map = AsMap(lines);
    for (const char* own : {"PWD", "OLDPWD", "SHLVL", "_"}) map.erase(own);
    return map;
}

struct CallerCase {
    const char* what;
    const char* winedebug;  // the caller's WINEDEBUG; nullptr: not set
    const char* expected;
};

const CallerCase kCallerCases[] = {
    {"no WINEDEBUG of the caller's", nullptr, "-all"},
    {"an empty WINEDEBUG", "", "-all"},
    {"the caller's own WINEDEBUG", "+relay,-heap", "+relay,-heap"},
};

TEST(WineEnvironment, IsTheOneTheScriptsExport) {
    const std::string prefix = "/tmp/a prefix/wineprefix";
    for (const CallerCase& c : kCallerCases) {
        SCOPED_TRACE(c.what);
        if (c.winedebug) setenv("WINEDEBUG", c.winedebug, 1);
        else unsetenv("WINEDEBUG");
        Environment ours = AsMap(WineEnvironment(prefix));
        EXPECT_EQ(ours, ShellEnvironment(prefix, c.winedebug));
        EXPECT_EQ(ours["WINEPREFIX"], prefix);
        EXPECT_EQ(ours["WINEDEBUG"], c.expected);
    }
    unsetenv("WINEDEBUG");
}

}  // namespace
