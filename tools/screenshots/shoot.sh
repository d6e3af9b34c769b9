#!/usr/bin/env bash
# Screenshots of zel's windows: starts the window demo (zel on the phone simulator, a call
# ringing after five seconds) on a virtual X display and saves PNGs of the main window with the
# city-code editor tab open (before and after the call), the debug window, the settings dialog,
# the melody tab, the preset-variable and layout editors on the demo project, the phone and
# answering-machine settings pages read from the simulated phone, the record grid with
# phone-book records, the phone-book windows (tab, contact card, caller window, vCard exchange,
# transfer to and from the phone), the layout editor, the alarm list and the alarm window, the
# phone panel in both states, the dialog "О программе", and the main window once per tool tab
# with the tab's menu open.
#   tools/screenshots/shoot.sh [BUILD_DIR [OUT_DIR]]
# BUILD_DIR defaults to build (the tree must be built), OUT_DIR to BUILD_DIR/screenshots. Needs
# the Debian packages xvfb, imagemagick and x11-utils. The pictures never go into the
# repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/screenshots}
for tool in Xvfb import xwininfo; do
    if ! command -v "$tool" >/dev/null; then
        echo "shoot: $tool is missing (apt-get install xvfb imagemagick x11-utils)" >&2
        exit 1
    fi
done
shot=$build/tools/screenshots/settingsshot
[ -x "$shot" ] || { echo "shoot: $shot is missing; build the tree first" >&2; exit 1; }
gridshot=$build/tools/screenshots/gridshot
[ -x "$gridshot" ] || { echo "shoot: $gridshot is missing; build the tree first" >&2; exit 1; }
mkdir -p "$out"

me=shoot
# shellcheck source=xdisplay.sh
. "$here/xdisplay.sh"
pick_display 90 110
tmp=$(mktemp -d)
xvfb_pid=
demo_pid=
# A killed child's wait returns its signal status: under set -e that would end the cleanup
# before the virtual display is stopped.
cleanup() {
    if [ -n "$demo_pid" ]; then
        kill "$demo_pid" 2>/dev/null || true
        wait "$demo_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb 1280x800x24

# The demo opens with the city-code editor as its tab (the demo keeps this zel.ini).
mkdir -p "$tmp/demo-work"
printf '[Windows]\r\nVocEditor=1\r\n[Common]\r\nLastTab=VocEditor\r\n' >"$tmp/demo-work/zel.ini"
"$root/scripts/demo-window.sh" "$build/work" "$tmp/demo-work" </dev/null >"$tmp/demo.log" 2>&1 &
demo_pid=$!
wait_for_window "Отладчик"
sleep 2
import -window "$(window_id Telmira)" "$out/voc-editor.png"
sleep 7 # the call rings five seconds after the start
import -window "$(window_id Telmira)" "$out/main-window.png"
import -window "$(window_id Отладчик)" "$out/debug-window.png"
import -window root "$out/screen.png"

pages=("link" "windows" "origin")
for page in 0 1 2; do
    "$shot" "$tmp/demo-work" "$page" 20 &
    shot_pid=$!
    wait_for_window "Настройки программы"
    sleep 1
    import -window "$(window_id "Настройки программы")" "$out/settings-${pages[$page]}.png"
    kill "$shot_pid" 2>/dev/null || true
    wait "$shot_pid" 2>/dev/null || true
done
# The melody tab on the shipped sets: a second demo run that opens with it.
kill "$demo_pid" 2>/dev/null || true
wait "$demo_pid" 2>/dev/null || true
demo_pid=
for _ in $(seq 50); do
    [ -z "$(window_id Telmira)" ] && break
    sleep 0.2
done
printf '[Windows]\r\nMelodyList=1\r\n[Common]\r\nLastTab=MelodyList\r\n' >"$tmp/demo-work/zel.ini"
"$root/scripts/demo-window.sh" "$build/work" "$tmp/demo-work" </dev/null >"$tmp/demo2.log" 2>&1 &
demo_pid=$!
wait_for_window "Отладчик"
sleep 3
import -window "$(window_id Telmira)" "$out/melody-list.png"
# The project and phone tabs: the demo again, each time with the tab to shoot current (the
# phone versions of the work directory's zel.ini, the demo project, the simulated phone's model).
shoot_tab() {
    local tab=$1 picture=$2 child
    # zel asks before it drops unsaved project changes: after a grace period its run ends hard.
    for child in $(pgrep -P "$demo_pid"); do
        (sleep 8; kill -9 "$child" 2>/dev/null) &
    done
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
    cp "$build/work/zel.ini" "$tmp/demo-work/zel.ini"
    printf '[Windows]\r\nVarList=1\r\nMatrix=1\r\nPhoneSetup=1\r\n%s=1\r\n[Common]\r\nLastTab=%s\r\nLastProject=%s\r\n[PhoneSetup]\r\nLastPhoneType=2\r\n' \
        "$tab" "$tab" "$tmp/demo-work/Projects/demo.zel" >>"$tmp/demo-work/zel.ini"
    "$root/scripts/demo-window.sh" "$build/work" "$tmp/demo-work" </dev/null >>"$tmp/demo.log" 2>&1 &
    demo_pid=$!
    wait_for_window "Отладчик"
    sleep 6
    # With a project open the title goes on after "Telmira".
    import -window "$(xwininfo -root -tree | awk '/"Telmira  \[/ { print $1; exit }')" "$out/$picture"
}
shoot_tab VarList preset-variables.png
shoot_tab Matrix layout-editor.png
shoot_tab PhoneSetup phone-settings.png
shoot_tab AutoSetup answering-settings.png
# The record grid draws itself into its PNG (no window to catch): plain and with a search.
"$gridshot" "$out/grid-phonebook.png"
"$gridshot" "$out/grid-search.png" "ИВ"
# The call archive tab and its call time and cost dialog draw themselves too.
archiveshot=$build/tools/screenshots/archiveshot
if [ -x "$archiveshot" ]; then
    "$archiveshot" "$out/archives.png" "$out/call-cost.png"
fi

# The layout editor's normal and packed layouts and its properties dialog with the devices.
"$build/tools/screenshots/layoutshot" "$build/work" "$out"

# The phone-book tab, the contact card, the marker editor, the caller window, the vCard
# exchange dialogs and the phone-book transfer windows.
"$build/tools/screenshots/phonebookshot" "$out"
# "О программе" with the licences of the work directory's help/.
"$build/tools/screenshots/aboutshot" "$out/about.png" "$build/work"
# The alarm list window (plain, with the weekday and the reminder editors open) and the alarm
# window.
"$build/tools/screenshots/alarmshot" "$out"
# The phone panel in both states, at 100 % and 200 % scaling.
"$here/phoneshots.sh" "$build" "$out"
# The melody tab's instrument panel on a shipped seven-channel melody and its instrument editor.
instrumentshot=$build/tools/screenshots/instrumentshot
if [ -x "$instrumentshot" ]; then
    "$instrumentshot" "$build/work" "$out"
fi
# Each tool tab with its menu open, drawn offscreen from a copy of the work directory.
tabmenushot=$build/tools/screenshots/tabmenushot
if [ -x "$tabmenushot" ]; then
    "$tabmenushot" "$build/work" "$out" || echo "shoot: tabmenushot: some pictures are missing" >&2
fi
echo "Screenshots in $out:"
ls -1 "$out"
