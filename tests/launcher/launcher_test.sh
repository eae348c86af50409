#!/bin/sh
# The pxhost command on Linux, end to end: real ffmpeg around the real
# pxhost.exe and plug-ins under Wine, on a short mp4 with sound.
#   launcher_test.sh SOURCE_ROOT WIN32_BUILD
root=$1
export PXHOST_WIN32_BUILD=$2
bin=$2/bin
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The decoded frames' folder: the test sees what is left in it.
export TMPDIR="$dir/tmp"
mkdir "$TMPDIR"
cd "$dir" || exit 1
failures=0
fail() { echo "FAILED: $*"; sed 's/^/  stderr: /' "$dir/err" 2>/dev/null; failures=$((failures + 1)); }
pxhost() { "$root/bin/pxhost" "$@"; }
probe() {  # probe FILE STREAM ENTRY: one value
    ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of csv=p=0 "$1" | head -1
}
left_behind() {  # what a run left in the temporary folder and beside its output
    { ls -A "$TMPDIR"; ls -A "$dir" | grep -e partial; } 2>/dev/null
}

# 2 s at 29.97 fps with a tone; a small moving overlay without sound.
ffmpeg -v error -f lavfi -i testsrc=s=320x240:r=30000/1001 -f lavfi -i sine=frequency=440 -t 2 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac in.mp4 || { echo "FAILED: no input movie"; exit 1; }
ffmpeg -v error -f lavfi -i testsrc2=s=64x48:r=30000/1001 -t 2 -c:v libx264 -pix_fmt yuv420p logo.mp4 || exit 1

# PXINV keeps every frame: same count, exact rate, a player's format, the
# sound of the whole movie; and the pictures are the negative.
if pxhost -p PXINV -i in.mp4 -o out.mp4 2>err; then
    [ "$(probe out.mp4 v:0 nb_frames)" = 60 ] || fail "PXINV: $(probe out.mp4 v:0 nb_frames) frames, not 60"
    [ "$(probe out.mp4 v:0 r_frame_rate)" = 30000/1001 ] || fail "PXINV: rate $(probe out.mp4 v:0 r_frame_rate)"
    [ "$(probe out.mp4 v:0 codec_name,pix_fmt)" = h264,yuv420p ] || fail "PXINV: $(probe out.mp4 v:0 codec_name,pix_fmt)"
    seconds=$(probe out.mp4 a:0 duration)
    awk -v s="${seconds:-0}" 'BEGIN { exit !(s > 1.95 && s < 2.05) }' || fail "PXINV: sound of ${seconds:-no} seconds"
    # Against ffmpeg's own negative of the input: close, within the codec's loss.
    psnr=$(ffmpeg -i out.mp4 -i in.mp4 -lavfi "[1:v]negate[n];[0:v][n]psnr" -f null - 2>&1 |
           sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p')
    awk -v p="${psnr:-0}" 'BEGIN { exit !(p == "inf" || p > 30) }' || fail "PXINV: PSNR ${psnr:-?} against the negative"
    # The frames are served as the plug-in asks for them: none is kept in
    # the temporary folder, and nothing else is said.
    grep -q 'decoded frames kept' err && fail "PXINV: the frames of an mp4 file were kept, not served"
    [ "$(grep -vc -e '^pxhost: wrote out.mp4: 60 frames' -e '^pxhost: progress ' err)" = 0 ] || fail "PXINV: other lines on standard error"
else
    fail "PXINV: exit code $?"
fi
[ -z "$(left_behind)" ] || fail "PXINV: left behind: $(left_behind)"

# --lossless: every byte is 255 minus the decoded input's.
ffmpeg -v error -i in.mp4 -f rawvideo -pix_fmt bgr24 -fps_mode passthrough in.bgr
ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s 320x240 -i in.bgr -vf negate -f rawvideo -pix_fmt bgr24 expected.bgr
if pxhost -p PXINV -i in.mp4 -o exact.mkv --lossless 2>err; then
    ffmpeg -v error -i exact.mkv -f rawvideo -pix_fmt bgr24 -fps_mode passthrough exact.bgr
    cmp -s exact.bgr expected.bgr || fail "--lossless: the frames are not the exact negative"
    [ "$(probe exact.mkv a:0 codec_name)" = aac ] || fail "--lossless: no sound copied into the mkv"
else
    fail "--lossless: exit code $?"
fi

# PXCRP over a selection: the sound of those frames only.
if pxhost -p PXCRP -i in.mp4 --selection 30-44 --rect 0,0,99,79 -o crop.mov 2>err; then
    [ "$(probe crop.mov v:0 nb_frames)" = 15 ] || fail "PXCRP: $(probe crop.mov v:0 nb_frames) frames, not 15"
    seconds=$(probe crop.mov a:0 duration)
    awk -v s="${seconds:-0}" 'BEGIN { exit !(s > 0.45 && s < 0.55) }' || fail "PXCRP: sound of ${seconds:-no} s, not 0.5"
else
    fail "PXCRP: exit code $?"
fi

# New frames have no sound of the input's, and one line says so;
# --no-audio leaves it out without a word.
if pxhost -p PXDSV -i in.mp4 --selection 0-59 --frames 12 -o dissolve.mp4 2>err; then
    [ "$(grep -c 'no sound' err)" = 1 ] || fail "PXDSV: not one line about the sound"
    [ -z "$(probe dissolve.mp4 a stream_index)" ] || fail "PXDSV: an audio stream"
    [ "$(probe dissolve.mp4 v:0 nb_frames)" = 12 ] || fail "PXDSV: $(probe dissolve.mp4 v:0 nb_frames) frames"
else
    fail "PXDSV: exit code $?"
fi
if pxhost -p PXINV.PXE -i in.mp4 --no-audio -o silent.webm 2>err; then
    [ -z "$(probe silent.webm a stream_index)" ] || fail "--no-audio: an audio stream"
    [ "$(probe silent.webm v:0 codec_name)" = vp9 ] || fail "webm: $(probe silent.webm v:0 codec_name)"
    grep -q 'sound' err && fail "--no-audio: a line about the sound"
else
    fail "--no-audio: exit code $?"
fi

# A movie through a pipe is read once, in order, by its decoder: all its
# frames come, one line says why they were not served at random, and its
# sound, which the pipe gives once, is left out with a line.
ffmpeg -v error -f lavfi -i testsrc=s=160x120:r=25 -f lavfi -i sine -t 2 -c:v libx264 -c:a aac -f mpegts piped.ts
mkfifo piped.fifo
cat piped.ts >piped.fifo &
if pxhost -p PXINV -i piped.fifo -o piped.mkv 2>err; then
    frames=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 piped.mkv | head -1)
    [ "$frames" = 50 ] || fail "a FIFO: $frames frames, not 50"
    grep -q 'not served at random: piped.fifo: a pipe' err || fail "a FIFO: no line on why it was read in order"
    grep -q 'no sound: piped.fifo is a pipe' err || fail "a FIFO: no line on its sound"
else
    fail "a FIFO: exit code $?"
fi
if cat piped.ts | pxhost -p PXCRP -i /dev/stdin --rect 0,0,63,47 -o piped.mp4 2>err; then
    [ "$(probe piped.mp4 v:0 nb_frames)" = 50 ] || fail "standard input: $(probe piped.mp4 v:0 nb_frames) frames, not 50"
else
    fail "a movie on standard input: exit code $?"
fi
[ -z "$(left_behind)" ] || fail "pipes: left behind: $(left_behind)"

# PXLAY without --base/--overlay: the first input is the base (its size,
# its frames, its sound), the second is laid on it.
if pxhost -p PXLAY -i in.mp4 -i logo.mp4 --x right --y 0 -o layered.mp4 2>err; then
    [ "$(probe layered.mp4 v:0 width,height)" = 320,240 ] || fail "PXLAY: the base is not in.mp4"
    [ "$(probe layered.mp4 a:0 codec_name)" = aac ] || fail "PXLAY: no sound of the base"
    # The overlay's corner differs from the base's; the far corner does not.
    ffmpeg -v error -i layered.mp4 -frames:v 1 -vf crop=64:48:256:0 -f rawvideo -pix_fmt gray corner.raw
    ffmpeg -v error -i in.mp4 -frames:v 1 -vf crop=64:48:256:0 -f rawvideo -pix_fmt gray base-corner.raw
    cmp -s corner.raw base-corner.raw && fail "PXLAY: no overlay in the top right corner"
else
    fail "PXLAY: exit code $?"
fi

# The short name of a plug-in that is not built is refused, naming those that are.
pxhost -p PXNONE -i in.mp4 -o none.mp4 2>err
rc=$?
[ $rc = 4 ] || fail "unknown plug-in: exit code $rc, not 4"
grep -q PXINV err || fail "unknown plug-in: the built ones are not named"
[ -e none.mp4 ] && fail "unknown plug-in: none.mp4 written"

# pxhost.exe's own refusals pass through with their exit code.
pxhost -p PXINV -i in.mp4 --no-such-option -o bad.mp4 2>err
rc=$?
[ $rc = 2 ] || fail "unknown option: exit code $rc, not 2"
[ -e bad.mp4 ] && fail "unknown option: bad.mp4 written"
[ -z "$(left_behind)" ] || fail "unknown option: left behind: $(left_behind)"

# A plug-in that refuses after it has announced its movie: its own line is
# the one failure (exit 1), not the stream it left short.
pxhost -p PXPAN -i in.mp4 --frames 320 --horizontal right-to-left -o refused.mp4 2>err
rc=$?
[ $rc = 1 ] || fail "PXPAN refusal: exit code $rc, not 1"
[ "$(grep -c -v -e 'no sound' -e 'decoded frames kept' -e '^pxhost: progress ' err)" = 1 ] || fail "PXPAN refusal: not one line"
[ -e refused.mp4 ] && fail "PXPAN refusal: refused.mp4 written"
[ -z "$(left_behind)" ] || fail "PXPAN refusal: left behind: $(left_behind)"

# stop_and_check LABEL SIGNAL OUTPUT: sends SIGNAL to the run $pid and
# checks that it ended as a stop must: exit code 6, a line naming the
# signal, neither OUTPUT nor any temporary file left.
stop_and_check() {
    kill -$2 $pid
    wait $pid
    rc=$?
    [ $rc -eq 6 ] || fail "$1: exit code $rc, not 6"
    grep -q "SIG$2" err || fail "$1: no line about the stop"
    [ -e "$3" ] && fail "$1: $3 written"
    [ -z "$(left_behind)" ] || fail "$1: left behind: $(left_behind)"
    rm -f "$3"
}

# A stop in the middle of the run. PXCPY copies frames slowly on request,
# so the run is surely under way.
for signal in TERM INT; do
    # The last run's lines must not be taken for this one's: a stop sent
    # before the command runs is lost to a job in the background, which
    # ignores SIGINT.
    rm -f err
    PXCPY_DELAY_MS=100 "$root/bin/pxhost" -p "$bin/PXCPY.PXE" -i in.mp4 --progress lines -o stopped.mp4 2>err &
    pid=$!
    tries=0
    until grep -q progress err 2>/dev/null || [ $tries -gt 300 ]; do tries=$((tries + 1)); sleep 0.05; done
    stop_and_check "SIG$signal" $signal stopped.mp4
done

# A stop just after Wine has started pxhost.exe, before pxhost.exe can
# answer Ctrl-C itself: held until it can, never an exit code 0 with
# nothing written.
for delay in 0 0.05 0.1 0.2 0.4; do
    rm -f err
    PXHOST_SHOW_COMMAND=1 PXCPY_DELAY_MS=100 "$root/bin/pxhost" -p "$bin/PXCPY.PXE" -i in.mp4 -o early.mp4 2>err &
    pid=$!
    tries=0
    until grep -q '^pxhost: runs' err 2>/dev/null || [ $tries -gt 600 ]; do tries=$((tries + 1)); sleep 0.01; done
    sleep $delay
    stop_and_check "SIGINT ${delay} s after Wine's start" INT early.mp4
done

[ $failures = 0 ] || exit 1
echo "launcher test passed"
