#!/bin/sh
# pxhost's AVI output as ffmpeg reads it, to a file (AVI 1.0, and OpenDML
# parts with the part limit lowered), to standard output and to a FIFO:
# ffmpeg must decode exactly the frames given, and a stream that ends
# before the announced frames must fail.
#   writer_ffmpeg_test.sh SOURCE_ROOT BIN_FOLDER WINEPREFIX
root=$1
bin=$2
prefix=$3
. "$(dirname "$0")/script_setup.sh"
command -v ffmpeg >/dev/null || { echo "no ffmpeg: skipped"; exit 77; }

# 62 pixels wide: the AVI rows are padded, the raw ones not.
ffmpeg -v error -f lavfi -i testsrc=s=62x40:r=25 -frames 30 -f rawvideo -pix_fmt bgr24 "$dir/in.raw" ||
    fail "no input"
copy() { pxhost -p "$bin/PXCPY.PXE" -i "$dir/in.raw" --size 62x40 "$@"; }
decode() { timeout 60 ffmpeg -v error -i "$1" -f rawvideo -pix_fmt bgr24 -; }
frames_read() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
passed=0

# Parts of 30 KB hold a few frames of 7.4 KB: 30 frames make several.
for limit in "" 30000; do
    what="file${limit:+ in parts of $limit bytes}"
    rm -f "$dir/out.avi"
    PXHOST_AVI_PART_BYTES=$limit copy -o "$dir/out.avi" 2>"$dir/err" || fail "$what: exit code $?"
    decode "$dir/out.avi" | cmp -s - "$dir/in.raw" || fail "$what: ffmpeg decodes other frames"
    [ "$(frames_read "$dir/out.avi")" = 30 ] || fail "$what: ffprobe reads $(frames_read "$dir/out.avi") frames"
    passed=$((passed + 1))

    what="standard output${limit:+ in parts of $limit bytes}"
    { PXHOST_AVI_PART_BYTES=$limit copy -o - --output-format avi 2>"$dir/err"; echo $? >"$dir/rc"; } |
        decode - >"$dir/decoded.raw"
    [ "$(cat "$dir/rc")" = 0 ] || fail "$what: exit code $(cat "$dir/rc")"
    cmp -s "$dir/decoded.raw" "$dir/in.raw" || fail "$what: ffmpeg decodes other frames"
    passed=$((passed + 1))

    what="FIFO${limit:+ in parts of $limit bytes}"
    rm -f "$dir/out.fifo"
    mkfifo "$dir/out.fifo"
    decode "$dir/out.fifo" >"$dir/decoded.raw" &
    reader=$!
    PXHOST_AVI_PART_BYTES=$limit copy -o "$dir/out.fifo" --output-format avi 2>"$dir/err" || fail "$what: exit $?"
    wait $reader
    cmp -s "$dir/decoded.raw" "$dir/in.raw" || fail "$what: ffmpeg decodes other frames"
    [ -e "$dir/out.fifo.pxhost-partial" ] && fail "$what: a partial file beside the FIFO"
    passed=$((passed + 1))
done

# Every depth ffmpeg reads in AVI (it takes any BI_BITFIELDS stream for
# 5-6-5, so not 32 bits with masks): pxhost's sample as an AVI must decode
# to the same pictures as the same sample as BMP files, which ffmpeg reads
# with another decoder; in AVI 1.0 and in OpenDML parts of a few frames.
for depth in 1 4 8 16 24 32 "16 --bitfields"; do
    for limit in "" 12000; do
        what="$depth bits${limit:+ in parts of $limit bytes}"
        rm -rf "$dir/s.avi" "$dir/s"
        PXHOST_AVI_PART_BYTES=$limit pxhost --generate-sample "$dir/s.avi" --size 37x23 --frames 9 --bits $depth             2>"$dir/err" || fail "$what: no AVI sample"
        pxhost --generate-sample "$dir/s/" --size 37x23 --frames 9 --bits $depth 2>"$dir/err" ||
            fail "$what: no BMP sample"
        decode "$dir/s.avi" >"$dir/avi.bgr"
        timeout 60 ffmpeg -v error -i "$dir/s/frame_%06d.bmp" -f rawvideo -pix_fmt bgr24 - >"$dir/bmp.bgr"
        [ "$(stat -c %s "$dir/avi.bgr")" -eq $((9 * 37 * 23 * 3)) ] || fail "$what: not 9 frames decoded"
        cmp -s "$dir/avi.bgr" "$dir/bmp.bgr" || fail "$what: the AVI decodes to other pictures than the BMP files"
        passed=$((passed + 1))
    done
done

# A stream that ends before the frames announced cannot be completed.
PXCPY_ANNOUNCE=40 copy -o - --output-format avi >/dev/null 2>"$dir/err"
rc=$?
[ $rc -eq 5 ] || fail "short stream: exit code $rc, expected 5"
grep -q "standard output: the plug-in added 30 of the 40 frames it announced; the AVI stream is incomplete" \
    "$dir/err" || fail "short stream: no line saying so"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
