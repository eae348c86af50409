#!/bin/sh
# The channels between the pxhost command and pxhost.exe, end to end: the
# native served_wine_test (tests/launcher/served_wine_test.cpp, of the
# native build, built here when it is missing or old) over the Windows
# build's pxhost.exe and plug-ins under Wine.
#   served_wine_test.sh SOURCE_ROOT WIN32_BUILD
root=$1
native=$root/build/native
mkdir -p "$root/build"
# One build of the native tree at a time.
flock "$root/build/native.lock" sh -c '
    [ -f "$2/build.ninja" ] || (cd "$1" && cmake --preset native >/dev/null) || exit 1
    cmake --build "$2" --target served_wine_test >"$2/served_wine_test-build.log" 2>&1' sh "$root" "$native" || {
    echo "FAILED: served_wine_test does not build; see $native/served_wine_test-build.log"
    exit 1
}
PXHOST_ROOT=$root PXHOST_WIN32_BUILD=$2 exec "$native/bin/served_wine_test" --gtest_color=no
