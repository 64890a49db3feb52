#!/usr/bin/env bash
# Installs what Zelvo needs, builds it and starts it. Arguments go to the emulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display to open the window on: boot headless, run five seconds of frames at real speed and
  # keep the last picture.
  set -- --headless --realtime --frames 250 --screenshot "$root/zelvo-screen.png"
  echo "No display (DISPLAY and WAYLAND_DISPLAY are not set): running Zelvo headless; the last picture goes to $root/zelvo-screen.png"
fi
exec "$root/build/app/zelvo" "$@"
