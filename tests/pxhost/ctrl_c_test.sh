#!/bin/sh
# Ctrl-C during a run: pxhost answers the plug-in's next ReportProgress
# with 0; without --keep-partial nothing is left under the output name,
# with it the frames written so far are a movie of their own. A second
# Ctrl-C ends the run at once, in the middle of a pass, with the same
# rules; a Ctrl-C before the plug-in runs ends the run before it starts.
#   ctrl_c_test.sh SOURCE_ROOT BIN_FOLDER WINEPREFIX
root=$1
bin=$2
prefix=$3
. "$(dirname "$0")/script_setup.sh"

pxhost --generate-sample "$dir/in.avi" --size 32x24 --frames 40 2>/dev/null || fail "no sample"

# slow_run DELAY_MS LINES ARGS...: starts PXCPY with passes of DELAY_MS
# in the background ($pid) and waits until it has printed LINES progress
# lines. Started directly, not through a shell function, so that $! is
# the process that becomes pxhost.exe (wine-run and wine exec it).
slow_run() {
    delay=$1 lines=$2
    shift 2
    rm -f "$dir/err"  # the last run's lines are not this one's
    PXCPY_DELAY_MS=$delay "$root/scripts/wine-run" "$prefix" "$bin/pxhost.exe" -p "$bin/PXCPY.PXE" \
        -i "$dir/in.avi" --progress lines "$@" 2>"$dir/err" &
    pid=$!
    tries=0
    until [ "$(grep -c 'progress' "$dir/err" 2>/dev/null)" -ge "$lines" ]; do
        tries=$((tries + 1))
        [ $tries -gt 600 ] && { kill $pid; fail "no progress"; }
        sleep 0.1
    done
}

# Runs PXCPY slowly, waits until it has reported some progress, sends
# SIGINT and answers pxhost's exit code.
interrupted_run() {
    slow_run 150 5 "$@"
    kill -INT $pid
    wait $pid
}

# Runs PXCPY with passes of 5 s, waits for its first pass, sends SIGINT
# twice and answers pxhost's exit code; $elapsed is the time in seconds
# from the second SIGINT to the end.
twice_interrupted_run() {
    slow_run 5000 2 "$@"
    kill -INT $pid
    sleep 0.3
    start=$(date +%s)
    kill -INT $pid
    wait $pid
    rc=$?
    elapsed=$(($(date +%s) - start))
    return $rc
}

interrupted_run -o "$dir/out.avi"
rc=$?
[ $rc -eq 6 ] || fail "exit code $rc, expected 6 (cancelled)"
grep -q 'stopping' "$dir/err" || fail "no line about stopping"
[ -e "$dir/out.avi" ] && fail "out.avi was left behind"
[ -e "$dir/out.avi.pxhost-partial" ] && fail "the partial file was left behind"

interrupted_run -o "$dir/kept.avi" --keep-partial
rc=$?
[ $rc -eq 6 ] || fail "exit code $rc, expected 6 (cancelled)"
[ -e "$dir/kept.avi" ] || fail "--keep-partial kept nothing"
# The kept movie opens and holds some, not all, of the 40 frames.
pxhost -p "$bin/PXINF.PXE" -i "$dir/kept.avi" -o "$dir/unused.avi" 2>"$dir/err"
range=$(sed -n 's/.*range=0-\([0-9]*\) .*/\1/p' "$dir/err")
[ -n "$range" ] || fail "the kept movie does not open"
[ "$range" -ge 4 ] && [ "$range" -lt 39 ] || fail "the kept movie has frames 0-$range"
passed=2

# A second Ctrl-C does not wait for the plug-in's 5-second pass: exit 6,
# one line saying so, nothing left (three times: it used to be exit 0).
for try in 1 2 3; do
    twice_interrupted_run -o "$dir/twice.avi"
    rc=$?
    [ $rc -eq 6 ] || fail "second Ctrl-C, try $try: exit code $rc, expected 6"
    [ $elapsed -le 3 ] || fail "second Ctrl-C, try $try: the run went on for $elapsed s"
    grep -q 'stopped at once (a second Ctrl-C); nothing was written' "$dir/err" || fail "no line about the stop"
    [ -e "$dir/twice.avi" ] && fail "second Ctrl-C: twice.avi was left behind"
    [ -e "$dir/twice.avi.pxhost-partial" ] && fail "second Ctrl-C: the partial file was left behind"
done
passed=$((passed + 1))

# With --keep-partial the frames written before it are kept as a movie.
twice_interrupted_run -o "$dir/kept2.avi" --keep-partial
rc=$?
[ $rc -eq 6 ] || fail "second Ctrl-C with --keep-partial: exit code $rc, expected 6"
grep -q 'stopped at once (a second Ctrl-C); kept the [0-9]* frames' "$dir/err" || fail "no line about the kept frames"
pxhost -p "$bin/PXINF.PXE" -i "$dir/kept2.avi" -o "$dir/unused.avi" 2>"$dir/err"
grep -q 'range=0-' "$dir/err" || fail "the movie kept at the second Ctrl-C does not open"
passed=$((passed + 1))

# A Ctrl-C before the plug-in runs: pxhost is held reading its dialog
# script from a FIFO (the writer's open returns once pxhost has opened
# it), is interrupted there, then given the script: exit 6, one line,
# nothing written, and the plug-in never ran (PXCPY would take 4 s).
mkfifo "$dir/script"
PXCPY_DELAY_MS=1000 "$root/scripts/wine-run" "$prefix" "$bin/pxhost.exe" -p "$bin/PXCPY.PXE" \
    -i "$dir/in.avi" --dialog-script "$dir/script" -o "$dir/early.avi" 2>"$dir/err" &
pid=$!
exec 3>"$dir/script"
kill -INT $pid
sleep 0.3
exec 3>&-
wait $pid
rc=$?
[ $rc -eq 6 ] || fail "Ctrl-C before the run: exit code $rc, expected 6"
[ "$(grep -c . "$dir/err")" -eq 1 ] || fail "Ctrl-C before the run: not one line"
grep -q 'stopped (Ctrl-C) before the plug-in ran; nothing was written' "$dir/err" || fail "no line about the early stop"
[ -e "$dir/early.avi" ] && fail "Ctrl-C before the run: early.avi was written"
[ -e "$dir/early.avi.pxhost-partial" ] && fail "Ctrl-C before the run: a partial file was left"
passed=$((passed + 1))

# A Ctrl-C as soon as pxhost answers one (PXHOST_STOP_READY_FILE, which a
# launcher waits for before it passes a signal on): exit 6 and a line, in
# all of three tries, and nothing written. (Before that point Wine's own
# handler would end the process with exit code 0.)
for try in 1 2 3; do
    rm -f "$dir/ready"
    PXHOST_STOP_READY_FILE="$dir/ready" PXCPY_DELAY_MS=300 "$root/scripts/wine-run" "$prefix" "$bin/pxhost.exe" \
        -p "$bin/PXCPY.PXE" -i "$dir/in.avi" -o "$dir/soon.avi" 2>"$dir/err" &
    pid=$!
    tries=0
    until [ -e "$dir/ready" ]; do
        tries=$((tries + 1))
        [ $tries -gt 3000 ] && { kill $pid; fail "pxhost never got ready"; }
        sleep 0.01
    done
    kill -INT $pid
    wait $pid
    rc=$?
    [ $rc -eq 6 ] || fail "Ctrl-C at once, try $try: exit code $rc, expected 6"
    grep -q 'stopped (Ctrl-C) before the plug-in ran\|stopping: the plug-in was asked to stop' "$dir/err" ||
        fail "Ctrl-C at once, try $try: no line about the stop"
    [ -e "$dir/soon.avi" ] && fail "Ctrl-C at once: soon.avi was written"
    [ -e "$dir/soon.avi.pxhost-partial" ] && fail "Ctrl-C at once: a partial file was left"
done
passed=$((passed + 1))
echo "$passed passed, 0 failed"
