#!/bin/sh
# pxhost's AVI reader against ffmpeg's, frame for frame, on files of three
# writers: ffmpeg (every depth it writes uncompressed, odd widths, with
# sound), GStreamer's avimux, OpenCV's writer and Windows' AVIFile. Each file goes through
# PXCPY into raw bgr24 frames (24 bits) or a BMP folder (other depths),
# which must decode to the very frames that ffmpeg decodes from the file.
#   reader_agreement_test.sh SOURCE_ROOT BIN_FOLDER WINEPREFIX
root=$1
bin=$2
prefix=$3
. "$(dirname "$0")/script_setup.sh"
command -v ffmpeg >/dev/null || { echo "SKIPPED: no ffmpeg"; exit 77; }
checked=0
failed=0

# frames_of INPUT [INPUT OPTIONS]: the input's frames as ffmpeg decodes them, in bgr24.
frames_of() {
    input=$1
    shift
    ffmpeg -v error "$@" -i "$input" -f rawvideo -pix_fmt bgr24 - 2>>"$dir/err"
}

# check NAME FILE: FILE through pxhost must give ffmpeg's frames.
check() {
    name=$1
    file=$2
    checked=$((checked + 1))
    rm -rf "$dir/out" "$dir/out.raw"
    depth=$(ffprobe -v error -select_streams v:0 -show_entries stream=bits_per_raw_sample,pix_fmt \
            -of csv=p=0 "$file" 2>/dev/null)
    case $depth in
    bgr24*) out="$dir/out.raw" ;;
    *) out="$dir/out/" ;;
    esac
    if ! pxhost -p "$bin/PXCPY.PXE" -i "$file" -o "$out" 2>"$dir/run"; then
        echo "FAILED: $name ($depth): pxhost refused it: $(cat "$dir/run")"
        failed=$((failed + 1))
        return
    fi
    frames_of "$file" > "$dir/want"
    if [ "$out" = "$dir/out.raw" ]; then
        cp "$dir/out.raw" "$dir/got"
    else
        frames_of "$dir/out/frame_%06d.bmp" > "$dir/got"
    fi
    if ! [ -s "$dir/want" ] || ! cmp -s "$dir/want" "$dir/got"; then
        echo "FAILED: $name ($depth): $(wc -c <"$dir/got") bytes of frames from pxhost, $(wc -c <"$dir/want") from ffmpeg"
        failed=$((failed + 1))
    fi
}

src="testsrc=s=33x17:r=25"
for fmt in bgr24 bgra bgr0 rgb555le rgb565le pal8 monob; do
    f="$dir/ffmpeg-$fmt.avi"
    ffmpeg -v error -f lavfi -i "$src" -frames:v 5 -c:v rawvideo -pix_fmt $fmt "$f" 2>>"$dir/err" &&
        check "ffmpeg $fmt 33x17" "$f"
done
# 4-pixel-aligned rows, and sound between the frames.
ffmpeg -v error -f lavfi -i "testsrc=s=32x24:r=30000/1001" -f lavfi -i "sine=r=44100" -frames:v 7 -shortest \
    -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "$dir/ffmpeg-sound.avi" 2>>"$dir/err" &&
    check "ffmpeg bgr24 32x24 with sound" "$dir/ffmpeg-sound.avi"
ffmpeg -v error -f lavfi -i "testsrc=s=1x1:r=25" -frames:v 3 -c:v rawvideo -pix_fmt bgr24 "$dir/ffmpeg-1x1.avi" \
    2>>"$dir/err" && check "ffmpeg bgr24 1x1" "$dir/ffmpeg-1x1.avi"

if command -v gst-launch-1.0 >/dev/null; then
    for fmt in BGR BGRx; do
        for size in "width=32,height=24" "width=33,height=17"; do
            f="$dir/gst-$fmt-${size%%,*}.avi"
            gst-launch-1.0 -q videotestsrc num-buffers=5 pattern=smpte ! "video/x-raw,format=$fmt,$size" ! \
                avimux ! filesink location="$f" >>"$dir/err" 2>&1 && check "GStreamer avimux $fmt $size" "$f"
        done
    done
else
    echo "note: no gst-launch-1.0; GStreamer's files not checked"
fi

# Debian's python3-opencv is for Debian's own Python.
py=/usr/bin/python3
[ -x $py ] || py=python3
if $py -c "import cv2" 2>/dev/null; then
    # 'DIB ' stores bgr24 rows without padding at odd widths. (A fourcc of
    # 0 makes OpenCV store I420, which is not a bitmap.)
    for fourcc in "DIB "; do
        for size in "320 240" "321 241"; do
            f="$dir/opencv-$(echo "$fourcc$size" | tr -d ' ').avi"
            $py - "$f" "$fourcc" $size <<'PY' 2>>"$dir/err" && check "OpenCV '$fourcc' $size" "$f"
import sys
import cv2
import numpy as np
path, fourcc, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
code = 0 if fourcc == "0" else cv2.VideoWriter_fourcc(*fourcc)
writer = cv2.VideoWriter(path, code, 25, (w, h))
if not writer.isOpened():
    sys.exit(1)
for k in range(5):
    y, x = np.mgrid[0:h, 0:w]
    frame = np.dstack([(x * 3 + k * 7) % 256, (y * 5 + k) % 256, (x + y + 40 * k) % 256]).astype(np.uint8)
    writer.write(frame)
writer.release()
PY
        done
    done
else
    echo "note: no python3-opencv; OpenCV's files not checked"
fi

# Files of Windows' own AVIFile functions, 4 and 24 bits, from the fuzz corpus.
for f in sample-4bit sample-24bit; do
    check "AVIFile $f" "$root/tests/pxhost/corpus/$f.avi"
done

echo "$checked files checked, $failed disagreed"
[ $failed -eq 0 ] || exit 1
[ $checked -gt 0 ] || exit 1
