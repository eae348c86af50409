#!/bin/sh
# Raw frames from pipes, as a launcher running ffmpeg hands them over: a
# FIFO opened by its path or standard input, kept in --temp-dir. With
# --frame-count the plug-in starts on the first frames while the later
# ones are still arriving; a pipe that ends early, a folder without the
# space and a disk that fills are each one line and exit code 3.
#   pipe_input_test.sh SOURCE_ROOT BIN_FOLDER WINEPREFIX
root=$1
bin=$2
prefix=$3
. "$(dirname "$0")/script_setup.sh"
command -v ffmpeg >/dev/null || { echo "SKIPPED: no ffmpeg"; exit 77; }
passed=0
ffmpeg -v error -f lavfi -i testsrc=s=64x48:r=25 -frames:v 30 -f rawvideo -pix_fmt bgr24 "$dir/in.raw" ||
    fail "no frames from ffmpeg"
frame=$((64 * 48 * 3))
mkdir "$dir/tmp"
mkfifo "$dir/in.fifo"

# The first 5 frames, then the rest only once the plug-in has reported
# progress: a run that waited for the whole movie would never start.
(head -c $((5 * frame)) "$dir/in.raw"
 tries=0
 until grep -q progress "$dir/err" 2>/dev/null || [ $tries -gt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
 tail -c +$((5 * frame + 1)) "$dir/in.raw") > "$dir/in.fifo" &
writer=$!
pxhost -p "$bin/PXCPY.PXE" -i "$dir/in.fifo" --size 64x48 --rate 30000/1001 --frame-count 30 \
    --temp-dir "$dir/tmp" --progress lines -o "$dir/out.raw" 2>"$dir/err"
rc=$?
# A writer still waiting for a reader of the FIFO would wait for ever.
kill $writer 2>/dev/null
wait $writer
[ $rc -eq 0 ] || fail "FIFO with --frame-count: exit code $rc"
grep -q progress "$dir/err" || fail "no progress before the last frames"
cmp -s "$dir/in.raw" "$dir/out.raw" || fail "FIFO with --frame-count: other frames came out"
[ -z "$(ls "$dir/tmp")" ] || fail "the temporary file was left in --temp-dir"
passed=$((passed + 1))

# The pipe ends after 12 of the 30 frames it announced.
head -c $((12 * frame)) "$dir/in.raw" |
    pxhost -p "$bin/PXCPY.PXE" -i - --size 64x48 --frame-count 30 --temp-dir "$dir/tmp" -o "$dir/short.raw" \
        2>"$dir/err"
rc=$?
[ $rc -eq 3 ] || fail "a pipe that ends early: exit code $rc, expected 3"
grep -q "standard input: the input ended after 12 of 30 frames" "$dir/err" || fail "no line naming the early end"
[ -e "$dir/short.raw" ] && fail "short.raw was left behind"
passed=$((passed + 1))

# Without --frame-count the whole pipe is read first, into --temp-dir.
cat "$dir/in.raw" | pxhost -p "$bin/PXCPY.PXE" -i - --size 64x48 --temp-dir "$dir/tmp" -o "$dir/all.raw" 2>"$dir/err" ||
    fail "standard input without --frame-count: exit code $?"
cmp -s "$dir/in.raw" "$dir/all.raw" || fail "standard input: other frames came out"
passed=$((passed + 1))

# No folder has room for two million frames of 1080p: refused before the
# run, with the space needed and the space free.
start=$(date +%s)
head -c 100 /dev/zero | pxhost -p "$bin/PXCPY.PXE" -i - --size 1920x1080 --frame-count 2000000 --temp-dir "$dir/tmp" \
    -o "$dir/huge.raw" 2>"$dir/err"
rc=$?
[ $rc -eq 3 ] || fail "not enough space: exit code $rc, expected 3"
grep -q "its 2000000 frames of 1920x1080 need 11865235 MB of temporary space in .*, which has .* MB free" "$dir/err" ||
    fail "no line stating the space needed and free"
[ $(($(date +%s) - start)) -le 5 ] || fail "the refusal took more than a few seconds"
passed=$((passed + 1))

# A disk that fills while the frames arrive, where a small file system
# can be mounted.
mkdir "$dir/small"
if mount -t tmpfs -o size=64k tmpfs "$dir/small" 2>/dev/null; then
    cat "$dir/in.raw" | pxhost -p "$bin/PXCPY.PXE" -i - --size 64x48 --temp-dir "$dir/small" -o "$dir/full.raw" \
        2>"$dir/err"
    rc=$?
    umount "$dir/small"
    [ $rc -eq 3 ] || fail "a full temporary disk: exit code $rc, expected 3"
    grep -q "the disk of the temporary folder .*small.* is full after [0-9]* frames" "$dir/err" ||
        fail "no line naming the full disk"
    passed=$((passed + 1))
else
    echo "note: no tmpfs can be mounted here; the full temporary disk is not checked"
fi
echo "$passed passed, 0 failed"
