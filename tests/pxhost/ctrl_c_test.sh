#!/bin/sh
# Ctrl-C during a run: pxhost answers the plug-in's next ReportProgress
# with 0; without --keep-partial nothing is left under the output name,
# with it the frames written so far are a movie of their own.
#   ctrl_c_test.sh SOURCE_ROOT BIN_FOLDER WINEPREFIX
root=$1
bin=$2
prefix=$3
. "$(dirname "$0")/script_setup.sh"

pxhost --generate-sample "$dir/in.avi" --size 32x24 --frames 40 2>/dev/null || fail "no sample"

# Runs PXCPY slowly, waits until it has reported some progress, sends
# SIGINT and answers pxhost's exit code.
interrupted_run() {
    # Started directly, not through a shell function, so that $! is the
    # process that becomes pxhost.exe (wine-run and wine exec it).
    PXCPY_DELAY_MS=150 "$root/scripts/wine-run" "$prefix" "$bin/pxhost.exe" -p "$bin/PXCPY.PXE" \
        -i "$dir/in.avi" --progress lines "$@" 2>"$dir/err" &
    pid=$!
    tries=0
    until [ "$(grep -c 'progress' "$dir/err" 2>/dev/null)" -ge 5 ]; do
        tries=$((tries + 1))
        [ $tries -gt 600 ] && { kill $pid; fail "no progress"; }
        sleep 0.1
    done
    kill -INT $pid
    wait $pid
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
echo "1 passed, 0 failed"
