#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is made on first use (32-bit, headless: no display, no Mono or
# Gecko installers) under a lock, so tests started in parallel share it.
set -euo pipefail
prefix="$1"
shift
export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d}"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/.zyn-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.zyn-ready" ]; then
      wineboot -i >"$prefix.boot.log" 2>&1
      touch "$prefix/.zyn-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
