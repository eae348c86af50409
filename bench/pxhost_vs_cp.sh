#!/bin/sh
# pxhost end to end beside cp, on the same file system, timed turn about
# in one run: 1920x1080 24-bit frames from ffmpeg's testsrc, through PXINV
# (a negative) and PXCPY (a copy), AVI out; beside them cp of the same
# input file, and dd of it in blocks of one frame (the system's own read
# and write, where cp copies inside the kernel). Inputs: raw bgr24
# frames, and an AVI (kept within the 1 GB of AVI 1.0, which the input
# reader takes).
#   bench/pxhost_vs_cp.sh FOLDER [ROUNDS] [FRAMES]   e.g. /dev/shm, or a folder on disk
# Prints the median wall time of each row and its ratio to cp of that input.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$1
rounds=${2:-5}
frames=${3:-300}
bin="$root/build/win32/bin"
prefix="$root/build/win32/wineprefix"
. "$root/scripts/wine-env.sh"
px_wine_env "$prefix"
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
work=$(mktemp -d "$folder/pxhost_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i "testsrc=s=1920x1080:r=25" -frames "$frames" -f rawvideo -pix_fmt bgr24 "$work/in.raw"
avi_frames=$((frames < 150 ? frames : 150))
ffmpeg -v error -f lavfi -i "testsrc=s=1920x1080:r=25" -frames "$avi_frames" -c:v rawvideo -pix_fmt bgr24 \
    "$work/in.avi"

now() { date +%s.%N; }
# Runs one row once; its time goes to $work/ROW.times.
timed() {
    row=$1
    shift
    rm -f "$work/out.avi" "$work/out.copy"
    sync
    start=$(now)
    "$@" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    end=$(now)
    echo "$end - $start" | bc >>"$work/$row.times"
}
pxhost() { wine "$bin/pxhost.exe" "$@"; }
for round in $(seq "$rounds"); do
    timed cp_raw cp "$work/in.raw" "$work/out.copy"
    timed dd_raw dd if="$work/in.raw" of="$work/out.copy" bs=6220800
    timed inv_raw pxhost -p "$bin/PXINV.PXE" -i "$work/in.raw" --size 1920x1080 -o "$work/out.avi"
    timed cpy_raw pxhost -p "$bin/PXCPY.PXE" -i "$work/in.raw" --size 1920x1080 -o "$work/out.avi"
    timed cp_avi cp "$work/in.avi" "$work/out.copy"
    timed dd_avi dd if="$work/in.avi" of="$work/out.copy" bs=6220800
    timed inv_avi pxhost -p "$bin/PXINV.PXE" -i "$work/in.avi" -o "$work/out.avi"
    timed cpy_avi pxhost -p "$bin/PXCPY.PXE" -i "$work/in.avi" -o "$work/out.avi"
done
median() { sort -n "$work/$1.times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "in $folder, $rounds rounds turn about, median wall time"
for input in raw avi; do
    n=$([ $input = raw ] && echo "$frames" || echo "$avi_frames")
    base=$(median cp_$input)
    printf '%-34s %7.3f s\n' "cp of the $input input ($n frames)" "$base"
    t=$(median dd_$input)
    printf '%-34s %7.3f s  %.2fx cp\n' "dd of it, one frame a block" "$t" "$(echo "$t / $base" | bc -l)"
    for row in inv cpy; do
        t=$(median ${row}_$input)
        printf '%-34s %7.3f s  %.2fx cp\n' "pxhost $( [ $row = inv ] && echo PXINV || echo PXCPY), $input in, AVI out" \
            "$t" "$(echo "$t / $base" | bc -l)"
    done
done
