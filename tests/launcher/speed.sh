#!/bin/sh
# The pxhost command against ffmpeg alone on the same work, side by side in
# one run, turn about: 300 frames of 1080p H.264 with AAC sound in, H.264
# (crf 18, preset medium, yuv420p) with the sound copied out. Ours is PXINV
# under Wine between two ffmpegs; the baseline is ffmpeg's -vf negate. Then
# the same frames as a raw bgr24 pipe in and out.
#   tests/launcher/speed.sh [ROUNDS]   (prints wall times; asserts nothing)
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080:r=30000/1001 -f lavfi -i sine -frames:v 300 -t 10.01 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac in.mp4 || exit 1
"$root/bin/pxhost" --version >/dev/null  # builds the launcher, warms the Wine server
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
ffmpeg -v error -i in.mp4 -f rawvideo -pix_fmt bgr24 in.bgr
ours=""; theirs=""
for i in $(seq "$rounds"); do
    o=$(seconds sh -c "cat in.bgr | '$root/bin/pxhost' -p PXINV -i - --size 1920x1080 --frame-count 300 -o - \
        --progress none | cat >/dev/null")
    t=$(seconds sh -c "cat in.bgr | ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s 1920x1080 -i - -vf negate \
        -f rawvideo - | cat >/dev/null")
    echo "raw pipe, round $i: pxhost PXINV $o s, ffmpeg -vf negate $t s"
done
for i in $(seq "$rounds"); do
    o=$(seconds "$root/bin/pxhost" -p PXINV -i in.mp4 -o ours.mp4 --overwrite --progress none)
    t=$(seconds ffmpeg -v error -y -i in.mp4 -vf negate -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p \
        -c:a copy theirs.mp4)
    echo "round $i: pxhost PXINV $o s, ffmpeg -vf negate $t s"
    ours="$ours $o"; theirs="$theirs $t"
done
median() { echo "$@" | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mo=$(median $ours); mt=$(median $theirs)
echo "median: pxhost PXINV $mo s, ffmpeg -vf negate $mt s, ratio $(awk -v a="$mo" -v b="$mt" 'BEGIN { printf "%.2f", a / b }')"
