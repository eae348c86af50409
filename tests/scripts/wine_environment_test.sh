#!/bin/sh
# The tests in Python give a Wine program the environment the scripts give
# it: scripts/wine_environment.py against px_wine_env, both reading
# scripts/wine-environment.txt, with no WINEDEBUG of the caller's, an empty
# one and one of its own. (The pxhost command's is held to the same in
# launcher_core_test.)
#   wine_environment_test.sh SOURCE_ROOT
root=$1
failures=0
prefix="/tmp/a prefix/wineprefix"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# What each program sets for itself (the shell's PWD, Python's locale
# coercion) is no part of it.
own='^(PATH|PWD|OLDPWD|SHLVL|_|LC_CTYPE)='
for winedebug in none "" "+relay,-heap"; do
    set -- env -i PATH=/usr/bin:/bin
    [ "$winedebug" = none ] || set -- "$@" WINEDEBUG="$winedebug"
    "$@" sh -c '. "$1/scripts/wine-env.sh" && px_wine_env "$1" "$2" && env' sh "$root" "$prefix" |
        grep -Ev "$own" | sort >"$dir/shell"
    "$@" python3 -c '
import os, sys
sys.path.insert(0, os.path.join(sys.argv[1], "scripts"))
from wine_environment import wine_environment
for name, value in wine_environment(sys.argv[2]).items():
    print("%s=%s" % (name, value))' "$root" "$prefix" | grep -Ev "$own" | sort >"$dir/python"
    if ! grep -q '^WINEPREFIX=/tmp/a prefix/wineprefix$' "$dir/shell" || ! diff "$dir/shell" "$dir/python" >"$dir/diff"; then
        echo "FAILED: WINEDEBUG $winedebug: the shell's (<) and Python's (>):"
        cat "$dir/diff"
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
