#!/usr/bin/env bash
# Screenshots of the phone panel: the window demo in phone mode (zel on the phone simulator, a
# call ringing after five seconds), the panel with its side panel closed and open, at 100 % and
# at 200 % screen scaling (QT_SCALE_FACTOR=2). The pictures are cut from a white screen, so
# that whatever the outline lets through shows.
#   tools/screenshots/phoneshots.sh [BUILD_DIR [OUT_DIR]]
# Needs xvfb, imagemagick and x11-utils.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/screenshots}
mkdir -p "$out"
title="Телефон Telmira"

me=phoneshots
# shellcheck source=xdisplay.sh
. "$here/xdisplay.sh"
pick_display 120 140
tmp=$(mktemp -d)
xvfb_pid=
demo_pid=
stop_demo() {
    if [ -n "$demo_pid" ]; then
        local child
        for child in $(pgrep -P "$demo_pid" || true); do
            kill "$child" 2>/dev/null || true
        done
        kill "$demo_pid" 2>/dev/null || true
        wait "$demo_pid" 2>/dev/null || true
        demo_pid=
    fi
}
cleanup() {
    stop_demo
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# A white root window (-wr), large enough for the panel at twice its size.
start_xvfb 2000x1300x24 -wr
# The panel's rectangle cut from the screen.
shoot_panel() {
    local id geometry
    id=$(window_id "$title")
    geometry=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h "+" x "+" y }')
    import -window root -crop "$geometry" +repage "$1"
}

shot() { # SCALE OPEN PICTURE
    mkdir -p "$tmp/demo-work"
    printf '[PhoneModel]\r\nLeft=40\r\nTop=40\r\nPanelOpened=%s\r\n[SpeedDial]\r\n0=84951234567\r\n1=84957654321\r\n2=112\r\n' \
        "$2" >"$tmp/demo-work/zel.ini"
    # Without the debug window: nothing but the white screen lies behind the outline.
    DEMO_DEBUG_WINDOW=0 QT_SCALE_FACTOR=$1 "$root/scripts/demo-window.sh" --phone "$build/work" "$tmp/demo-work" \
        </dev/null >>"$tmp/demo.log" 2>&1 &
    demo_pid=$!
    wait_for_window "$title"
    sleep 9 # the call rings five seconds after the start
    shoot_panel "$out/$3"
    stop_demo
    for _ in $(seq 50); do
        [ -z "$(window_id "$title")" ] && break
        sleep 0.2
    done
}
shot 1 0 phone-panel-closed.png
shot 1 1 phone-panel-open.png
shot 2 0 phone-panel-closed-200.png
shot 2 1 phone-panel-open-200.png
echo "Phone panel screenshots in $out"
