# Environment for running our Windows programs under Wine; sourced by scripts.
px_wine_env() {
    export WINEPREFIX="$1"
    export WINEARCH=win32
    export WINEDEBUG="${WINEDEBUG:--all}"
    # mscoree/mshtml: wineboot must not ask for Mono and Gecko.
    # winedbg disabled: a crash ends the process at once instead of waiting
    # in an invisible crash dialog.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
    export LANG=ja_JP.UTF-8
    export LC_ALL=ja_JP.UTF-8
}
