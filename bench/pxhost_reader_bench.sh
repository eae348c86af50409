#!/bin/sh
# pxhost's AVI reader at the disk's speed: 300 frames of 1080p bgr24
# (ffmpeg's OpenDML AVI of 1.87 GB) through PXCPY into raw frames, beside
# `cp` of the same AVI file into the same folder, timed turn about so that
# the machine's noise falls on both. The folder defaults to /dev/shm
# (tmpfs); give another to measure a disk.
#   pxhost_reader_bench.sh [FOLDER] [ROUNDS]
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/dev/shm}/pxhost-reader-bench
rounds=${2:-5}
bin=$root/build/win32/bin
prefix=$root/build/win32/wineprefix
"$root/scripts/wine-prefix" "$prefix" >/dev/null
. "$root/scripts/wine-env.sh"
px_wine_env "$prefix"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
mkdir -p "$folder"
trap 'rm -rf "$folder"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc=s=1920x1080:r=25 -frames 300 -c:v rawvideo -pix_fmt bgr24 "$folder/in.avi" ||
    exit 1
cat "$folder/in.avi" >/dev/null  # in the page cache for both

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc; }
printf '%-6s %10s %12s %8s\n' round "cp (s)" "pxhost (s)" ratio
for round in $(seq "$rounds"); do
    # Each starts with no dirty pages of another's to write back.
    rm -f "$folder/copy.avi" "$folder/out.raw"
    sync
    t0=$(now)
    cp "$folder/in.avi" "$folder/copy.avi"
    t1=$(now)
    sync
    t2=$(now)
    "$root/scripts/wine-run" "$prefix" "$bin/pxhost.exe" -p "$bin/PXCPY.PXE" -i "$folder/in.avi" \
        -o "$folder/out.raw" 2>/dev/null || { echo "pxhost failed"; exit 1; }
    t3=$(now)
    rm -f "$folder/copy.avi" "$folder/out.raw"
    copy=$(seconds "$t0" "$t1")
    run=$(seconds "$t2" "$t3")
    printf '%-6s %10.3f %12.3f %8.2f\n' "$round" "$copy" "$run" "$(echo "$run / $copy" | bc -l)"
done
