#!/bin/sh
# A disk that fills up during a run, as a file-size limit makes it: every
# output kind ends the run with exit code 5 and a line naming the output,
# and nothing is left under the output name. (The limit's signal is
# ignored, so that the write itself fails, as on a full disk.)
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
for case in out.avi:8000 out.raw:8000 out/:500; do
    out=${case%:*}
    (trap '' XFSZ; ulimit -f "${case#*:}"; pxhost -p "$bin/PXINV.PXE" -i "$dir/in.avi" -o "$dir/$out") 2>"$dir/err"
    rc=$?
    [ $rc -eq 5 ] || fail "$out: exit code $rc, expected 5"
    grep -q "${out%/}.*cannot be written\|${out%/}.*not written" "$dir/err" || fail "$out: no line naming it"
    [ -e "$dir/${out%/}" ] && fail "$out was left behind"
    [ -e "$dir/${out%/}.pxhost-partial" ] && fail "$out: the partial output was left behind"
    passed=$((passed + 1))
done
echo "$passed passed, 0 failed"
