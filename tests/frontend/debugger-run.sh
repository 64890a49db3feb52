#!/usr/bin/env bash
# The debugger in the real window, under a window manager on an Xvfb display of its own: View >
# Debugger opens it, "Go to" 15E6 and F9 set a breakpoint in the keyboard loop of the 48K's prompt,
# the running machine stops there once (one message, the debugger paused at 15E6), and the listing
# copied with Ctrl+C shows 15E6 marked as PC and as a breakpoint.
# Usage: debugger-run.sh ZELVO ROMDIR. Exits 77 (skipped) when a tool or the ROM is missing.
set -euo pipefail
zelvo=$1
roms=$2
source "$(dirname "$0")/x-session.sh"
x_require Xvfb xdotool openbox xclip
x_require_rom "$roms"

x_start_xvfb
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

printf '[Zelvo]\nEmulatedModel=0\nDisplayWidth=256\nDisplayHeight=192\nSoundEnabled=0\n' >"$work/desk.ini"
x_start_window
sleep 3  # past the start-up, at the prompt
xdotool windowactivate --sync "$window"
xdotool key --clearmodifiers alt+v
sleep 0.5
xdotool key d
debug=$(timeout 20 xdotool search --sync --onlyvisible --name '^(Z80 Registers|Debug \()' | head -1) || fail "no debugger window"
xdotool windowactivate --sync "$debug"
sleep 0.3
xdotool key --clearmodifiers alt+g
xdotool type --delay 50 15E6
xdotool key Return
sleep 0.3
xdotool key F9
# One message box, then the debugger paused at the breakpoint.
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zelvo$' | head -1) || fail "no message at the breakpoint"
xdotool windowactivate --sync "$box"
xdotool key Return
sleep 0.5
paused=$(timeout 10 xdotool search --sync --onlyvisible --name '^Debug \(Paused\)$' | head -1) || fail "the debugger is not paused"
if xdotool search --onlyvisible --name '^Zelvo$' >/dev/null 2>&1; then fail "more than one message at the breakpoint"; fi
xdotool windowactivate --sync "$paused"
sleep 0.3
xdotool key --clearmodifiers alt+g
xdotool type --delay 50 15E0
xdotool key Return
sleep 0.3
xdotool key ctrl+c
sleep 0.3
listing=$(xclip -o -selection clipboard)
echo "$listing" | head -12
echo "$listing" | grep -q '^>\* 15E6  D9 ' || fail "the listing does not show PC at the breakpoint 15E6"
echo "debugger run: the breakpoint stopped the machine once at 15E6 and the listing shows it"
x_stop_window
