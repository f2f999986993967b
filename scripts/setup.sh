#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine, when missing.
set -euo pipefail

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
          binutils python3 libpng-dev
          # bench/convert measures the converter against OpenCV
          libopencv-dev
          # the thread-safety analysis of scripts/thread-safety-check.sh
          clang
          # the GigE Vision transport and its third-party peers in the tests
          libaravis-dev libusb-1.0-0-dev zlib1g-dev aravis-tools aravis-tools-cli
          # network namespaces for the GigE tests
          iproute2 util-linux
          # the Debian packages of the install test (dpkg-shlibdeps)
          dpkg-dev
          # the windows on X11, and a virtual X server for their tests
          libsdl2-dev libx11-dev xvfb xauth
          # the widgets of the feature browser and the terminal, and the
          # synthetic input of their tests
          libimgui-dev libxtst-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
