#!/bin/sh
# A disk that fills up during a run, as a file-size limit makes it: every
# output kind ends the run with exit code 5 and one line naming the output
# and the frame that did not fit, and nothing is left under the output
# name; with --keep-partial the frames written whole before it are a movie
# of their own. (The limit's signal is ignored, so that the write itself
# fails, as on a full disk.)
#   full_disk_test.sh SOURCE_ROOT BIN_FOLDER WINEPREFIX
root=$1
bin=$2
prefix=$3
. "$(dirname "$0")/script_setup.sh"

pxhost --generate-sample "$dir/in.avi" --size 640x480 --frames 20 2>/dev/null || fail "no sample"
passed=0
# The limit binds each file, in blocks of 512 or 1024 bytes by the shell:
# 8000 (4 or 8 MB) stop the AVI and raw files of 18 MB on the way; 500
# (at most 512 KB) stop the first BMP file of 900 KB.
limit_bytes() {
    (trap '' XFSZ; ulimit -f "$1"; head -c 20000000 /dev/zero >"$dir/probe") 2>/dev/null
    stat -c %s "$dir/probe"
}
# The frame that does not fit: 640x480x3 rows of 921600 bytes, after 224
# bytes of AVI headers and with 8 of chunk header each; one BMP file each.
first_frame_beyond() {
    case $1 in
    out.avi) echo $((($2 - 224) / 921608)) ;;
    out.raw) echo $(($2 / 921600)) ;;
    out/) echo 0 ;;
    esac
}
for case in out.avi:8000 out.raw:8000 out/:500; do
    out=${case%:*}
    name=${out%/}
    frame=$(first_frame_beyond "$out" "$(limit_bytes "${case#*:}")")
    for keep in "" --keep-partial; do
        what="$out${keep:+ $keep}"
        rm -rf "$dir/$name"
        (trap '' XFSZ; ulimit -f "${case#*:}"; pxhost -p "$bin/PXINV.PXE" -i "$dir/in.avi" -o "$dir/$out" $keep) \
            2>"$dir/err"
        rc=$?
        [ $rc -eq 5 ] || fail "$what: exit code $rc, expected 5"
        [ "$(grep -c "$name.*cannot be written" "$dir/err")" -eq 1 ] || fail "$what: not one line naming it"
        grep -q "$out: frame $frame cannot be written" "$dir/err" || fail "$what: frame $frame not named"
        [ -e "$dir/$name.pxhost-partial" ] && fail "$what: the partial output was left behind"
        if [ -z "$keep" ]; then
            [ -e "$dir/$name" ] && fail "$what: it was left behind"
        else
            grep -q "kept the $frame frames written so far in .*$name" "$dir/err" || fail "$what: no line of the kept"
            case $out in
            out.avi) kept=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 \
                                "$dir/$name" 2>/dev/null) ;;
            out.raw) kept=$(($(stat -c %s "$dir/$name") / 921600)) ;;
            out/) kept=$(ls "$dir/$name" | wc -l) ;;
            esac
            [ "$kept" = "$frame" ] || fail "$what: $kept frames kept, expected $frame"
        fi
        passed=$((passed + 1))
    done
done
echo "$passed passed, 0 failed"
