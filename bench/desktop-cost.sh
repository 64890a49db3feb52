#!/usr/bin/env bash
# Processor time of the desktop window per emulated second: the window runs under an Xvfb display of
# its own at real speed, at the 48K BASIC prompt, with sound on SDL's dummy driver, for 30 emulated
# seconds (GDI picture at 2x with border); then 10 s paused (another window has the focus).
# Usage: bench/desktop-cost.sh [BUILD_DIR] [ROM_DIR]. Not a test: run it by hand. ZELVO_DISPLAY_MODE=1
# measures the RGB kind (0 GDI, the default; 2 the overlay).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
roms=${2:-"$root/../shared/roms"}
zelvo="$build/app/zelvo"
seconds=30
source "$root/tests/frontend/x-session.sh"
x_require Xvfb xdotool xlogo
x_start_xvfb
printf '[Zelvo]\nEmulatedModel=0\nDisplayMode=%s\nDisplayWidth=512\nDisplayHeight=384\nDisplayBorder=1\n' "${ZELVO_DISPLAY_MODE:-0}" >"$work/z.ini"

"$zelvo" --config "$work/z.ini" --roms "$roms" >/dev/null 2>&1 &
zpid=$!
pids+=($zpid)
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zelvo$' | head -1)
sleep 3  # boot to the prompt before measuring

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$zpid/stat"; }
c0=$(cpu); t0=$(date +%s.%N)
sleep "$seconds"
c1=$(cpu); t1=$(date +%s.%N)
# At real speed an emulated second is a wall-clock second.
awk -v c="$((c1 - c0))" -v hz="$ticks" -v t0="$t0" -v t1="$t1" 'BEGIN {
  s = t1 - t0; printf "running: %.3f s of processor time in %.1f s, %.2f%% of one core per emulated second\n", c / hz, s, 100 * c / hz / s }'

xlogo >/dev/null 2>&1 &
pids+=($!)
other=$(timeout 20 xdotool search --sync --onlyvisible --class xlogo | head -1)
xdotool windowfocus --sync "$other"
sleep 1
c0=$(cpu); t0=$(date +%s.%N)
sleep 10
c1=$(cpu); t1=$(date +%s.%N)
awk -v c="$((c1 - c0))" -v hz="$ticks" -v t0="$t0" -v t1="$t1" 'BEGIN {
  s = t1 - t0; printf "paused:  %.3f s of processor time in %.1f s, %.2f%% of one core\n", c / hz, s, 100 * c / hz / s }'
: "$window"
