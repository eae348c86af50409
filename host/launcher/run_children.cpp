/*
 * Keeps a table of child processes, each running until its exit code is set. Children are added by
 * StartRunChild and never removed, so the indexes ReapChildren reports stay good; signals only ask
 * for an end, and ReapChildren or WaitAll must still collect it.
 */
#include "run_children.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

bool StartRunChild(RunChildren* children, const RunChild& child, const ChildSpec& spec, std::string* problem) {
    RunChild started = child;
    started.pid = StartChild(spec, problem);
    if (started.pid == 0) return false;
    // Growing the list may move it: a pointer from FindChild does not outlive this call.
    children->list.push_back(started);
    return true;
}

bool IsRunning(const RunChild& child) { return child.pid > 0 && child.code < 0; }

bool AnyRunning(const RunChildren& children) {
    for (const RunChild& c : children.list)
        if (IsRunning(c)) return true;
    return false;
}

// A negative input matches any; the first started wins.
RunChild* FindChild(RunChildren* children, ChildRole role, int input) {
    for (RunChild& c : children->list)
        if (c.role == role && (input < 0 || c.input == input)) return &c;
    return nullptr;
}

void ReapChildren(RunChildren* children, std::vector<size_t>* ended) {
    ended->clear();
    for (size_t i = 0; i < children->list.size(); ++i) {
        RunChild& c = children->list[i];
        if (!IsRunning(c)) continue;
        int status = 0;
        // Waits by pid, so other children of the process are left alone; 0 means it still runs.
        pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) {
            c.code = ExitCodeOf(status);
            ended->push_back(i);
        } else if (r < 0 && errno == ECHILD) {
            // Reaped elsewhere (cannot happen in the run, but never wait for
            // it for ever).
            c.code = 1;
            ended->push_back(i);
        }
    }
}

void KillChild(RunChild* child, int signal) {
    // A reaped child's pid may already name another process, so it is not signalled.
    if (!child || !IsRunning(*child)) return;
    // Only a delivered SIGKILL sets the mark, not a gentler signal.
    if (kill(child->pid, signal) == 0 && signal == SIGKILL) child->killed = true;
}

void KillAll(RunChildren* children, int signal) {
    for (RunChild& c : children->list) KillChild(&c, signal);
}

void WaitAll(RunChildren* children) {
    for (RunChild& c : children->list) {
        if (!IsRunning(c)) continue;
        int status = 0;
        pid_t r;
        while ((r = waitpid(c.pid, &status, 0)) < 0 && errno == EINTR) {}
        // A failed wait counts as exit code 1, so the child no longer passes for running.
        c.code = r == c.pid ? ExitCodeOf(status) : 1;
    }
}
