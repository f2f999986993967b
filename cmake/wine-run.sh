#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is made on first use (32-bit, no Mono or Gecko installers)
# under a lock, so tests started in parallel share it. Programs run headless
# (no X server: the SDK's windows stay headless) unless ZYN_REQUIRE_SCREEN=1
# asks for the screen, as the window tests under xvfb-run do.
set -euo pipefail
prefix="$1"
shift
export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d}"
if [ "${ZYN_REQUIRE_SCREEN:-0}" != 1 ]; then unset DISPLAY; fi
unset WAYLAND_DISPLAY
if [ ! -f "$prefix/.zyn-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.zyn-ready" ]; then
      wineboot -i >"$prefix.boot.log" 2>&1
      # Top-level windows as Wine's own, drawn with their frame, never handed
      # to a window manager: the virtual X server has none, and Wine would
      # wait two seconds for one at every window it hides or destroys.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$prefix.boot.log" 2>&1
      touch "$prefix/.zyn-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
