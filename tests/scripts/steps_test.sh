#!/bin/sh
# The set-up's and the builds' steps (scripts/steps.sh): one line a step
# naming its log, the programs' own lines in the log only, and on a failure
# the end of the log on standard error and the program's exit status; the
# same for steps run side by side.
#   steps_test.sh SOURCE_ROOT
root=$1
. "$root/scripts/steps.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# lines FILE: how many lines FILE has
lines() { wc -l <"$1" | tr -d ' '; }

# A step that works: one line, "(log: logs/ok.log)", nothing of its own.
px_step "$dir/logs/ok.log" "step one" sh -c 'echo compiler says hello; echo more >&2' >out 2>err
[ $? = 0 ] || fail "a working step: exit status $?"
[ "$(lines out)" = 1 ] || fail "a working step: $(lines out) lines: $(cat out)"
grep -q '^step one (log: logs/ok.log) \.\.\. [0-9]* s$' out || fail "a working step's line: $(cat out)"
[ -s err ] && fail "a working step wrote on standard error: $(cat err)"
grep -q 'compiler says hello' logs/ok.log && grep -q more logs/ok.log || fail "the step's lines are not in its log"

# A failing step: its status, the end of its log and the log's name.
px_step "$dir/logs/bad.log" "step two" sh -c 'seq 1 100; echo "error: it broke"; exit 3' >out 2>err
status=$?
[ "$status" = 3 ] || fail "a failing step: exit status $status, not 3"
grep -q '^step two (log: logs/bad.log) \.\.\. failed (exit status 3)$' out || fail "a failing step's line: $(cat out)"
grep -q 'error: it broke' err || fail "the end of the log is not shown: $(cat err)"
grep -q 'logs/bad.log' err || fail "the log is not named on standard error"
grep -qx 1 err && fail "the whole log is shown, not its end"

# A shell program that fails midway stops there (set -e holds in it).
px_step "$dir/logs/e.log" "step three" sh -ec 'false; echo went on' >out 2>err
[ $? != 0 ] || fail "sh -ec 'false; ...' as a step did not fail"
grep -q 'went on' logs/e.log && fail "sh -ec went on after a failure"

# Side by side: each line in the order started, the first failure's status.
px_step_start "$dir/logs/slow.log" "slow" sh -c 'sleep 1; echo slow done'
px_step_start "$dir/logs/broken.log" "broken" sh -c 'echo "error: no"; exit 5'
px_step_start "$dir/logs/quick.log" "quick" true
px_steps_wait >out 2>err
status=$?
[ "$status" = 5 ] || fail "side by side: exit status $status, not 5"
[ "$(sed -n 1p out | cut -c1-4)$(sed -n 2p out | cut -c1-6)$(sed -n 3p out | cut -c1-5)" = "slowbrokenquick" ] ||
    fail "side by side: lines not in the order started: $(cat out)"
grep -q '^broken (log: logs/broken.log) \.\.\. failed (exit status 5)$' out || fail "side by side: $(cat out)"
grep -q 'error: no' err || fail "side by side: the failing step's log is not shown"
grep -q 'slow done' logs/slow.log || fail "side by side: the slow step's lines are not in its log"
ls logs | grep -q '\.end$' && fail "side by side: files of the steps' own left in logs/"
px_steps_wait >out 2>&1 || fail "nothing started: px_steps_wait failed"
[ -s out ] && fail "nothing started: px_steps_wait printed $(cat out)"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
