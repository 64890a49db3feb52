#!/usr/bin/env bash
# Fullscreen host display modes on an X server that has several: Xorg with the dummy video driver and a
# monitor of our own listing 1024x768, 800x600 and 640x480, started by the test on a display of its own.
# For Resolution 1 to 3, Alt+Enter must switch the screen to a mode other than the start-up one and
# Alt+Enter again must restore it; a window killed with SIGTERM while in fullscreen must restore it too.
# Usage: fullscreen-modes-run.sh ZELVO ROMDIR. Exits 77 (skipped) when a tool or the ROM is missing, or
# when Xorg cannot start here (it needs to run as root, or a wrapper that allows it).
set -euo pipefail
zelvo=$1
roms=$2
source "$(dirname "$0")/x-session.sh"
x_require Xorg xdotool xrandr
[ -f /usr/lib/xorg/modules/drivers/dummy_drv.so ] || { echo "SKIPPED: the Xorg dummy driver is not installed"; exit 77; }
x_require_rom "$roms"

cat >"$work/xorg.conf" <<'CONF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
  Modeline "640x480" 25.18 640 656 752 800 480 490 492 525 -hsync -vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768" "800x600" "640x480"
  EndSubSection
EndSection
CONF

exec {fd}<> <(:)
Xorg -displayfd "$fd" -config "$work/xorg.conf" -noreset -nolisten tcp -logfile "$work/xorg.log" \
  >"$work/xorg.out" 2>&1 &
pids+=($!)
if ! read -r -t 20 -u "$fd" display; then
  echo "SKIPPED: Xorg with the dummy driver did not start here"
  tail -5 "$work/xorg.out" "$work/xorg.log" 2>/dev/null || true
  exit 77
fi
export DISPLAY=":$display"
x_session_env

screen_mode() { xrandr | awk '/\*/ {print $1; exit}'; }
wait_mode() {  # wait until the screen's mode is (=) or is not (!=) the one given
  for _ in $(seq 1 40); do
    if [ "$1" = "=" ]; then [ "$(screen_mode)" = "$2" ] && return 0; else [ "$(screen_mode)" != "$2" ] && return 0; fi
    sleep 0.25
  done
  return 1
}
before=$(screen_mode)
[ "$(xrandr | grep -c '^   [0-9]')" -gt 1 ] || fail "the server lists only one mode"

start_window() {
  printf '[Zelvo]\nEmulatedModel=0\nDisplayMode=0\nResolution=%s\n' "$1" >"$work/desk$1.ini"
  "$zelvo" --config "$work/desk$1.ini" --roms "$roms" >"$work/zelvo$1.log" 2>&1 &
  zpid=$!
  pids+=($zpid)
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zelvo$' | head -1) || fail "no window"
  sleep 1.5
  xdotool windowfocus "$window" 2>/dev/null || true
}

for resolution in 1 2 3; do
  start_window "$resolution"
  xdotool key alt+Return
  wait_mode "!=" "$before" || fail "Resolution=$resolution: fullscreen left the screen in $before"
  inside=$(screen_mode)
  xdotool key alt+Return
  wait_mode "=" "$before" || fail "Resolution=$resolution: leaving fullscreen left the screen in $(screen_mode)"
  echo "Resolution=$resolution: $before -> $inside -> $before"
  kill "$zpid"
  wait "$zpid" 2>/dev/null || true
done

# Killed while in fullscreen: the caught signal still gives the start-up mode back.
start_window 1
xdotool key alt+Return
wait_mode "!=" "$before" || fail "fullscreen left the screen in $before"
kill -TERM "$zpid"
wait "$zpid" 2>/dev/null || true
wait_mode "=" "$before" || fail "after SIGTERM the screen stayed in $(screen_mode)"
echo "fullscreen modes run: all checks passed"
