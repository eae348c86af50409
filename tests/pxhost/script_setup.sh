# What the pxhost test scripts share; sourced once they have set root, bin
# and prefix from their arguments: a temporary folder that goes at the
# end, fail (with the standard error kept in $dir/err), and pxhost under
# the tests' Wine prefix.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAILED: $*"; cat "$dir/err" 2>/dev/null; exit 1; }
pxhost() { "$root/scripts/wine-run" "$prefix" "$bin/pxhost.exe" "$@"; }
