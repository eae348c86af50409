# Environment for running our Windows programs under Wine; sourced by scripts.
#   . SOURCE_ROOT/scripts/wine-env.sh; px_wine_env SOURCE_ROOT PREFIX
# exports WINEPREFIX=PREFIX and what scripts/wine-environment.txt holds.
px_wine_env() {
    export WINEPREFIX="$2"
    while IFS= read -r px_line || [ -n "$px_line" ]; do
        case $px_line in '' | '#'*) continue ;; esac
        px_name=${px_line%%=*}
        px_value=${px_line#*=}
        case $px_name in
        *'?')
            px_name=${px_name%'?'}
            eval "[ -z \"\${$px_name}\" ]" || continue
            ;;
        esac
        export "$px_name=$px_value"
    done <"$1/scripts/wine-environment.txt"
    unset px_line px_name px_value
}
