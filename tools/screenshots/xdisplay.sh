# Shared by the screenshot scripts (sourced, not run): a virtual X display and the windows on it.
# The sourcing script sets `me` (its name in messages) and `tmp` (a scratch folder) first, and
# stops "$xvfb_pid" in its own cleanup.

# Picks the first display number from FIRST to LAST with no lock file into `display`.
pick_display() { # FIRST LAST
    display=
    local n
    for n in $(seq "$1" "$2"); do
        if [ ! -e "/tmp/.X$n-lock" ]; then
            display=:$n
            return 0
        fi
    done
    echo "$me: no free X display number" >&2
    exit 1
}

# Starts Xvfb on `display` with a screen of this size and further options, and waits for it.
start_xvfb() { # WxHxDEPTH [OPTION...]
    local screen=$1
    shift
    Xvfb "$display" -screen 0 "$screen" "$@" -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=$display
    for _ in $(seq 50); do
        xwininfo -root >/dev/null 2>&1 && break
        sleep 0.1
    done
}

# The window id of the top-level window with this title (empty when there is none).
window_id() {
    xwininfo -root -tree | awk -v name="\"$1\"" 'index($0, name) { print $1; exit }'
}

wait_for_window() {
    for _ in $(seq 150); do
        [ -n "$(window_id "$1")" ] && return 0
        sleep 0.2
    done
    echo "$me: no window \"$1\" appeared" >&2
    return 1
}
