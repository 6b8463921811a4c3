#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the demo need and the machine
# lacks. Safe to run again: it asks apt only for missing packages.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  # libraries
  nlohmann-json3-dev uuid-dev libgtest-dev libgmock-dev libbenchmark-dev
  # desktop backend
  libx11-dev libxi-dev libxres-dev libxfixes-dev libxcursor-dev libxext-dev libxtst-dev libxrandr-dev librsvg2-dev
  libx11-xcb-dev
  libcairo2-dev libpango1.0-dev libgtk-3-dev libatspi2.0-dev
  # the web panel of the stand-in host
  libwebkit2gtk-4.1-dev
  # the host's libraries on AppKit: GNUstep with its X11 back end, and GCC's Objective-C++
  gobjc++ libgnustep-gui-dev gnustep-make gnustep-back0.29
  # desktop tests
  xvfb xdotool openbox dbus-x11 dbus-daemon libglib2.0-bin at-spi2-core x11-utils
  # a font with the Chinese glyphs of the hint, the notices and the guide
  fonts-wqy-microhei
  # the demo's readable output
  jq
  # packaging and the installed tree's check
  dpkg-dev file binutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
