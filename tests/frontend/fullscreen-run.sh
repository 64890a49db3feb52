#!/usr/bin/env bash
# Fullscreen with a listed host mode (Resolution=1) in the real window, on an Xvfb display of its own,
# in the RGB kind (the OpenGL surface): the window holds the keyboard after the surface is made, Alt+Enter
# sets the listed mode through RandR, and Alt+Enter again leaves the screen in its start-up mode.
#
# Xvfb lists exactly one RandR mode, its screen size, and takes no other (xrandr --newmode and --addmode
# leave the output's list unchanged, and another size is refused by RRSetCrtcConfig), so a switch to a
# different size cannot be seen here; the set is seen as the RandR configuration's timestamp moving.
# Without a window manager nobody acts on Qt's fullscreen request, so the window keeps its size.
# Usage: fullscreen-run.sh ZELVO ROMDIR. Exits 77 (skipped) when a tool, the ROM or OpenGL is missing.
set -euo pipefail
zelvo=$1
roms=$2
source "$(dirname "$0")/x-session.sh"
x_require Xvfb xdotool xrandr glxinfo xwininfo
x_require_rom "$roms"

x_start_xvfb +extension GLX
glxinfo -B >"$work/glx.log" 2>&1 || { echo "SKIPPED: no OpenGL on Xvfb"; cat "$work/glx.log"; exit 77; }

screen_size() { xrandr | awk '/\*/ {print $1; exit}'; }

[ "$(xrandr | grep -c '^   [0-9]')" = "1" ] || echo "note: this Xvfb lists more than one mode"
before=$(screen_size)

printf '[Zelvo]\nEmulatedModel=0\nDisplayWidth=512\nDisplayHeight=384\nDisplayBorder=1\nDisplayMode=1\nResolution=1\n' \
  >"$work/desk.ini"
"$zelvo" --config "$work/desk.ini" --roms "$roms" >"$work/zelvo.log" 2>&1 &
zpid=$!
pids+=($zpid)
# The renderer's OpenGL surface makes Qt create the window again on an OpenGL visual (not the
# screen's own): the checks wait for that window to be shown, then for it to hold the keyboard, each
# for a while at most, rather than guessing how long either takes on a loaded machine.
root_visual=$(xwininfo -root | awk '/Visual:/ {print $2}')
surface_window() {
  local found
  for found in $(xdotool search --onlyvisible --name '^Zelvo$' 2>/dev/null); do
    [ "$(xwininfo -id "$found" 2>/dev/null | awk '/Visual:/ {print $2}')" != "$root_visual" ] && { echo "$found"; return 0; }
  done
  return 1
}
window=
for _ in $(seq 1 150); do
  window=$(surface_window) && break
  grep -q "could not be initialised" "$work/zelvo.log" && fail "the RGB kind fell back to GDI"
  kill -0 "$zpid" || fail "the window ended at its start"
  sleep 0.2
done
[ -n "$window" ] || fail "no window on an OpenGL visual: the renderer made no surface"

# The re-created window must still have the keyboard.
for _ in $(seq 1 50); do
  [ "$(xdotool getwindowfocus)" = "$window" ] && break
  sleep 0.2
done
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "the window lost the keyboard to $(xdotool getwindowfocus)"
stamp() { xrandr --verbose | awk '/Timestamp:/ {print $2; exit}'; }
wait_stamp_after() {
  for _ in $(seq 1 80); do
    [ "$(stamp)" != "$1" ] && return 0
    sleep 0.25
  done
  return 1
}
stamp0=$(stamp)

xdotool key alt+Return
wait_stamp_after "$stamp0" || fail "entering fullscreen set no RandR mode"
[ "$(screen_size)" = "$before" ] || fail "the screen changed to $(screen_size) in fullscreen"
kill -0 "$zpid" || fail "the window ended in fullscreen: $(cat "$work/zelvo.log")"

xdotool key alt+Return
sleep 1
[ "$(screen_size)" = "$before" ] || fail "the screen is $(screen_size) after leaving fullscreen, not $before"
kill -0 "$zpid" || fail "the window ended on leaving fullscreen: $(cat "$work/zelvo.log")"
echo "fullscreen run: all checks passed (the one $before mode kept)"
