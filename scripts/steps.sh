# One line a step, and what the step's programs print in a log file the
# line names; sourced by the set-up, build and main-job scripts.
#
#   px_step LOG WHAT PROGRAM [ARGS...]
#     prints "WHAT (log: LOG) ... N s", running PROGRAM with its output
#     added to LOG. PROGRAM is a program, not a shell function: a function
#     run as a condition would not stop at its first failure. On failure,
#     the last lines of LOG and its name on standard error, and PROGRAM's
#     exit status.
#   px_step_start LOG WHAT PROGRAM [ARGS...]
#     the same step in the background, its line printed by px_steps_wait;
#   px_steps_wait
#     waits for every step started, printing each one's line in the order
#     they were started; the status of the first that failed.
#   px_log_tail LOG    the end of a log after a failure.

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

px_steps_started=0
px_step_start() {
    px_steps_started=$((px_steps_started + 1))
    mkdir -p "$(dirname "$1")"
    eval "px_step_log_$px_steps_started=\$1 px_step_what_$px_steps_started=\$2"
    # The step's own time, whenever it is waited for: its end is written
    # down as it ends.
    eval "px_step_began_$px_steps_started=$(date +%s)"
    px_step_log=$1
    shift 2
    sh -c '"$@"; status=$?; date +%s >"$0"; exit $status' "$px_step_log.end" "$@" >>"$px_step_log" 2>&1 </dev/null &
    eval "px_step_pid_$px_steps_started=$!"
}

px_steps_wait() {
    px_steps_status=0
    px_steps_i=1
    while [ "$px_steps_i" -le "$px_steps_started" ]; do
        eval "px_step_log=\$px_step_log_$px_steps_i px_step_what=\$px_step_what_$px_steps_i"
        eval "px_step_began=\$px_step_began_$px_steps_i px_step_pid=\$px_step_pid_$px_steps_i"
        if wait "$px_step_pid"; then
            px_step_status=0
        else
            px_step_status=$?
        fi
        px_step_ended=$(cat "$px_step_log.end" 2>/dev/null || date +%s)
        rm -f "$px_step_log.end"
        printf '%s (log: %s) ...' "$px_step_what" "$(px_shown "$px_step_log")"
        if [ "$px_step_status" = 0 ]; then
            echo " $((px_step_ended - px_step_began)) s"
        else
            echo " failed (exit status $px_step_status)"
            px_log_tail "$px_step_log"
            [ "$px_steps_status" = 0 ] && px_steps_status=$px_step_status
        fi
        px_steps_i=$((px_steps_i + 1))
    done
    px_steps_started=0
    return "$px_steps_status"
}
