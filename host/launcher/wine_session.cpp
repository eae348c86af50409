#include "wine_session.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "child_process.h"
#include "wine_environment.h"

std::vector<std::string> WineEnvironment(const std::string& prefix) {
    std::vector<std::string> environment = {"WINEPREFIX=" + prefix};
    for (const WineVariable& v : kWineVariables) {
        const char* callers = v.isDefault ? getenv(v.name) : nullptr;
        environment.push_back(std::string(v.name) + "=" + (callers && *callers ? callers : v.value));
    }
    return environment;
}

namespace {

// A program of the Wine session's own: in a session of its own, with its
// output and errors on /dev/null, so that it holds none of the command's
// streams however long it lives.
ChildSpec DetachedChild(std::vector<std::string> argv, std::vector<std::string> environment) {
    ChildSpec spec;
    spec.argv = std::move(argv);
    spec.environment = std::move(environment);
    spec.stdoutFd = CHILD_DEV_NULL;
    spec.stderrFd = CHILD_DEV_NULL;
    spec.newSession = true;
    return spec;
}

}  // namespace

bool PreparePrefix(const std::string& root, const std::string& prefix, std::string* problem) {
    struct stat st;
    if (stat((prefix + "/.px-ready-null").c_str(), &st) == 0) return true;
    ChildSpec spec = DetachedChild({root + "/scripts/wine-prefix", prefix}, {});
    dprintf(2, "pxhost: making the Wine prefix %s (once, 15-30 s)\n", prefix.c_str());
    pid_t pid = StartChild(spec, problem);
    if (pid == 0) return false;
    if (WaitChild(pid) != 0) {
        *problem = "scripts/wine-prefix could not make the Wine prefix " + prefix;
        return false;
    }
    return true;
}

namespace {

// The child's exit code if it ends within `milliseconds`, else -1.
int ExitWithin(pid_t pid, int milliseconds) {
    for (int waited = 0; waited <= milliseconds; waited += 5) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return ExitCodeOf(status);
        if (r < 0 && errno != EINTR) return 1;
        if (StopSeen()) return -1;
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return -1;
}

}  // namespace

namespace {

// The keeper: a Windows program that only waits (ping, a second per
// count) so that the prefix's desktop process, which quits about 2 s
// after its last program, stays for WINE_SERVER_KEEP_SECONDS after a
// command; a command that starts it anew waits about a second more, and
// the desktop then holds that command's standard streams open.
std::string KeeperFile(const std::string& prefix) { return prefix + "/.pxhost-keeper"; }

// The running keeper's age in seconds, or -1 when none runs.
long KeeperAge(const std::string& prefix) {
    std::string file = KeeperFile(prefix);
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return -1;
    FILE* f = fopen(file.c_str(), "r");
    if (!f) return -1;
    long pid = 0;
    if (fscanf(f, "%ld", &pid) != 1) pid = 0;
    fclose(f);
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0) return -1;
    // A number that is now another program's is no keeper.
    std::string cmdline;
    if (FILE* c = fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "r")) {
        char buffer[256];
        size_t n = fread(buffer, 1, sizeof buffer, c);
        cmdline.assign(buffer, n);
        fclose(c);
    }
    if (cmdline.find("ping") == std::string::npos) return -1;
    return static_cast<long>(time(nullptr) - st.st_mtime);
}

bool StartKeeper(const std::string& prefix, std::string* problem) {
    // After it: the desktop's 2 s and the server's own WINE_SERVER_LINGER_SECONDS.
    ChildSpec keeper = DetachedChild({"wine", "ping", "-n",
                                      std::to_string(WINE_SERVER_KEEP_SECONDS - WINE_SERVER_LINGER_SECONDS - 1),
                                      "127.0.0.1"},
                                     WineEnvironment(prefix));
    pid_t pid = StartChild(keeper, problem);
    if (pid == 0) return false;
    std::string file = KeeperFile(prefix), temp = file + "." + std::to_string(getpid());
    // Without the file the next command only starts a keeper of its own.
    if (FILE* f = fopen(temp.c_str(), "w")) {
        bool written = fprintf(f, "%ld\n", static_cast<long>(pid)) > 0;
        written = fclose(f) == 0 && written;
        if (!written || rename(temp.c_str(), file.c_str()) != 0) unlink(temp.c_str());
    }
    return true;
}

}  // namespace

bool WarmWineServer(const std::string& prefix, bool* wasCold, std::string* problem) {
    // wineserver -p ends with 0 once it has put a new server in the
    // background, and with an error at once when one is running already.
    // The keeper holds the server; after the keeper it stays only long
    // enough for the command that started it to connect.
    ChildSpec server = DetachedChild({"wineserver", "-p" + std::to_string(WINE_SERVER_LINGER_SECONDS)},
                                     WineEnvironment(prefix));
    pid_t pid = StartChild(server, problem);
    if (pid == 0) return false;
    int code = ExitWithin(pid, 5000);
    *wasCold = code <= 0;
    long keeperAge = *wasCold ? -1 : KeeperAge(prefix);
    if (keeperAge < 0) {
        // The services and the desktop start now, with nothing of the
        // command's streams.
        ChildSpec services = DetachedChild({"wine", "cmd", "/c", "exit"}, server.environment);
        pid_t start = StartChild(services, problem);
        if (start == 0) return false;
        WaitChild(start);
    }
    // A keeper younger than a third of its time is left to do; otherwise a
    // new one starts beside it, so that at most three wait at a time.
    if (keeperAge < 0 || keeperAge > WINE_SERVER_KEEP_SECONDS / 3) return StartKeeper(prefix, problem);
    return true;
}
