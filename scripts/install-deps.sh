#!/usr/bin/env bash
# Installs every Debian package Zelvo needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsimpleini-dev libsdl2-dev libpng-dev
  pasmo libz80ex-dev opense-basic
  zmakebas fuse-emulator-utils fuse-emulator-sdl zlib1g-dev libdsk-utils cpmtools
  qt6-base-dev qt6-svg-dev libxcb1-dev libxcb-render0-dev
  xvfb xauth xdotool x11-apps x11-utils imagemagick
  libxrandr-dev libqt6opengl6-dev libgl1-mesa-dri mesa-utils
  x11-xserver-utils xserver-xorg-core xserver-xorg-video-dummy
  openbox xclip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may be running its daily package update: wait for apt's locks instead of failing.
lock=(-o DPkg::Lock::Timeout=600)
for try in 1 2 3 4 5 6; do
  "${sudo[@]}" apt-get "${lock[@]}" update -qq && break
  [ "$try" -eq 6 ] && exit 1
  sleep 20
done
"${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
