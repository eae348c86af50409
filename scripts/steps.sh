# One line a step, and what the step's programs print in a log file the
# line names; sourced by the set-up, build and main-job scripts.
#
#   px_step LOG WHAT PROGRAM [ARGS...]
#     prints "WHAT (log: LOG) ... N s", running PROGRAM with its output
#     added to LOG. PROGRAM is a program, not a shell function: a function
#     run as a condition would not stop at its first failure. On failure,
#     the last lines of LOG and its name on standard error, and PROGRAM's
#     exit status.
#   px_step_start LOG WHAT PROGRAM [ARGS...]   the same in the background;
#   px_step_wait                               then its end, as px_step.
#   px_log_tail LOG                            the end of a log after a failure.

# LOG as the user can type it from here.
px_shown() {
    case $1 in
    "$PWD"/*) printf '%s\n' "${1#"$PWD"/}" ;;
    *) printf '%s\n' "$1" ;;
    esac
}

px_log_tail() {
    {
        echo "--- the last lines of $(px_shown "$1"):"
        tail -n 30 "$1"
        echo "--- (all of it in $(px_shown "$1"))"
    } >&2
}

px_step() {
    px_step_log=$1 px_step_what=$2
    shift 2
    mkdir -p "$(dirname "$px_step_log")"
    printf '%s (log: %s) ...' "$px_step_what" "$(px_shown "$px_step_log")"
    px_step_began=$(date +%s)
    if "$@" >>"$px_step_log" 2>&1 </dev/null; then
        echo " $(($(date +%s) - px_step_began)) s"
        return 0
    else
        px_step_status=$?
    fi
    echo " failed (exit status $px_step_status)"
    px_log_tail "$px_step_log"
    return "$px_step_status"
}

px_step_start() {
    px_bg_log=$1 px_bg_what=$2
    shift 2
    mkdir -p "$(dirname "$px_bg_log")"
    echo "$px_bg_what (log: $(px_shown "$px_bg_log")) ... meanwhile"
    px_bg_began=$(date +%s)
    "$@" >>"$px_bg_log" 2>&1 </dev/null &
    px_bg_pid=$!
}

px_step_wait() {
    if wait "$px_bg_pid"; then
        echo "$px_bg_what: done, $(($(date +%s) - px_bg_began)) s"
        return 0
    else
        px_bg_status=$?
    fi
    echo "$px_bg_what: failed (exit status $px_bg_status)"
    px_log_tail "$px_bg_log"
    return "$px_bg_status"
}
