#!/usr/bin/env bash
# The two renderers in the real window, on an Xvfb display of its own with Mesa's OpenGL: the RGB
# kind (DisplayMode 1) shows the 48K start screen exactly as the GDI kind does (the headless
# screenshot at 2x with border), and the YUV overlay kind (DisplayMode 2) shows it within 2 of 255
# in every channel of every pixel (the round trip through Y, U and V rounds twice). Without OpenGL
# the window falls back to the GDI picture with one warning, and draws it again when uncovered.
# Usage: renderers-run.sh ZELVO ROMDIR. Exits 77 (skipped) when a tool, the ROM or OpenGL is missing.
set -euo pipefail
zelvo=$1
roms=$2
source "$(dirname "$0")/x-session.sh"
x_require Xvfb xdotool xlogo import convert compare glxinfo
x_require_rom "$roms"

x_start_xvfb +extension GLX
glxinfo -B >"$work/glx.log" 2>&1 || { echo "SKIPPED: no OpenGL on Xvfb"; cat "$work/glx.log"; exit 77; }

ini() {
  printf '[Zelvo]\nEmulatedModel=0\nDisplayWidth=512\nDisplayHeight=384\nDisplayBorder=1\nDisplayMode=%s\nResolution=%s\n' \
    "$2" "${3:-0}" >"$1"
}
# The picture area: the 640x512 block under the bars, found in the RGB run as the first row whose left
# pixel has the border's exact colour and kept for the later runs (the same window, the same bars).
top=
picture() {
  # Qt may re-create the window when the OpenGL surface is made: take the one shown now, and never
  # wait on an id that has gone.
  window=$(xdotool search --onlyvisible --name '^Zelvo( - .*)?$' 2>/dev/null | tail -1) || true
  [ -n "$window" ] || return 1
  timeout 10 import -window "$window" "$work/win.png" || return 1
  [ -n "$top" ] || top=$(convert "$work/win.png" -crop 1x+0+0 +repage txt:- | awk -v want="$border" 'NR>1 && index($0, want) {split($1, a, /[,:]/); print a[2]; exit}')
  [ -n "$top" ] || return 1
  convert "$work/win.png" -crop "640x512+0+$top" +repage "$1"
}
# Pixels of the two pictures that differ by more than the fuzz (0 for an exact match).
differing() { compare -metric AE -fuzz "$3" "$1" "$2" null: 2>&1 || true; }
wait_for() {
  for _ in $(seq 1 60); do
    if picture "$work/now.png" 2>/dev/null && [ "$(differing "$work/now.png" "$1" "$2")" = "0" ]; then return 0; fi
    sleep 0.25
  done
  return 1
}

printf '[Zelvo]\nEmulatedModel=0\nDisplayWidth=512\nDisplayHeight=384\nDisplayBorder=1\n' >"$work/ref.ini"
env -u DISPLAY "$zelvo" --headless --config "$work/ref.ini" --roms "$roms" --frames 300 --screenshot "$work/boot.png"
convert "$work/boot.png" -scale 200% "$work/boot2.png"
border=$(convert "$work/boot2.png" -crop 1x1+0+0 txt:- | awk 'NR==2 {print $3}')

ini "$work/desk.ini" 1
x_start_window
wait_for "$work/boot2.png" 0 || fail "the RGB kind's picture differs from the GDI kind's: $(differing "$work/now.png" "$work/boot2.png" 0) pixels"
grep -q "could not be initialised" "$work/zelvo.log" && fail "the RGB kind fell back to GDI"
echo "RGB kind: the start screen matches the GDI picture exactly"
x_stop_window

ini "$work/desk.ini" 2
x_start_window
# The key's blue (0, 0, 15) would show where the overlay does not cover the window.
wait_for "$work/boot2.png" "0.8%" || fail "the overlay's picture differs from the GDI kind's: $(differing "$work/now.png" "$work/boot2.png" 0.8%) pixels off by more than 2/255"
echo "overlay kind: the start screen matches the GDI picture within 2/255"
x_stop_window

# No OpenGL: the GDI picture, one warning, the stored mode kept.
ini "$work/desk.ini" 1
QT_XCB_GL_INTEGRATION=none x_start_window
wait_for "$work/boot2.png" 0 || fail "without OpenGL the window does not show the GDI picture"
# The picture has an X window of its own: a window laid over it and taken away leaves the picture
# to be drawn again from the frame shown, while the start screen stays as it is.
xlogo -geometry 700x700+0+0 >/dev/null 2>&1 &
cover=$!
pids+=($cover)
timeout 20 xdotool search --sync --onlyvisible --class xlogo >/dev/null || fail "no covering window"
kill "$cover"
wait "$cover" 2>/dev/null || true
wait_for "$work/boot2.png" 0 || fail "the picture is not drawn again once uncovered: $(differing "$work/now.png" "$work/boot2.png" 0) pixels differ"
x_stop_window
[ "$(grep -c "could not be initialised" "$work/zelvo.log")" = "1" ] || fail "no single console warning: $(cat "$work/zelvo.log")"
grep -q '^DisplayMode=1' "$work/desk.ini" || fail "the stored DisplayMode changed"
echo "without OpenGL: the GDI picture and one warning"
echo "renderers run: all checks passed"
