#!/bin/sh
# --show-dialog at a display: the plug-in's own dialog appears as it is,
# and what a person types into it makes the movie. Under Xvfb through
# Wine's X11 driver, xdotool being the person's hands: PXDSV's dialog opens
# with its frame count 1 selected, "5" and Return make a dissolve of 5
# frames; Escape makes nothing.
#   show_dialog_test.sh SOURCE_ROOT BIN_FOLDER X11_WINEPREFIX
# Exit code 77 (skipped) without Xvfb or xdotool.
root=$1
bin=$2
prefix=$3
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "skipped: needs Xvfb and xdotool"; exit 77; }
. "$(dirname "$0")/script_setup.sh"
# pxhost runs through wine itself here: wine-run would make the prefix
# headless again.
xvfb=
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

# The display comes first: Wine's desktop binds to the display of the
# first program of its session.
exec 3>"$dir/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$dir/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$dir/display")"

"$root/scripts/wine-prefix" "$prefix" x11
. "$root/scripts/wine-env.sh"
px_wine_env "$root" "$prefix"
wineserver -k 2>/dev/null
# Wine draws the frames itself: no window manager is needed.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

wine "$bin/pxhost.exe" --generate-sample "$dir/in.avi" --size 64x48 --frames 10 2>/dev/null || fail "no sample"

# at_the_dialog KEYS... : runs PXDSV with its dialog shown, and presses
# the keys in it once it is there; answers pxhost's exit code.
at_the_dialog() {
    wine "$bin/pxhost.exe" --show-dialog -p "$bin/PXDSV.PXE" -i "$dir/in.avi" --selection 0-9 \
        -o "$dir/out.avi" --overwrite 2>"$dir/err" &
    pid=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "浮かび上がり" | head -1)
    [ -n "$window" ] || { kill $pid; fail "the dialog did not appear"; }
    tries=0
    until xdotool windowfocus --sync "$window" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -gt 50 ] && { kill $pid; fail "the dialog takes no focus"; }
        sleep 0.1
    done
    for keys in "$@"; do
        case $keys in
        type:*) xdotool type --delay 30 "${keys#type:}" ;;
        *) xdotool key "$keys" ;;
        esac
    done
    wait $pid
}

at_the_dialog type:5 Return
rc=$?
[ $rc -eq 0 ] || fail "typing 5 and Return: exit code $rc, expected 0"
grep -q "wrote .*out.avi: 5 frames of 64x48" "$dir/err" || fail "typing 5 and Return did not make 5 frames"

rm -f "$dir/out.avi"
at_the_dialog Escape
rc=$?
[ $rc -eq 6 ] || fail "Escape: exit code $rc, expected 6 (cancelled)"
[ -e "$dir/out.avi" ] && fail "Escape left a movie behind"
echo "2 passed, 0 failed"
