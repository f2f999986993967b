#!/usr/bin/env bash
# Runs the Microsoft-ABI host against a virtual camera:
#   run-abi-host.sh WORK-DIR ABI-HOST-EXE LAUNCHER...
# The camera is declared in an INI file in WORK-DIR, which the camera SDK
# loads at the first connection (ZYN_VIRTUAL_CAMERAS); the plug-in's debug
# output goes to a file there (ZYN_DEBUG_OUTPUT), and the lines that ZYN_Load
# and ZYN_UnLoad always write must be in it. LAUNCHER starts a Windows program
# (cmake/wine-run.sh with its prefix).
set -euo pipefail
work="$1"
host="$2"
shift 2
mkdir -p "$work"
cameras="$work/abi-cameras.ini"
debug="$work/abi-host-debug.log"
mac="00:11:1c:00:ab:01"
ip="169.254.171.1"
cat >"$cameras" <<INI
[abi-host]
MAC=$mac
IP=$ip
CameraID=0x48
Firmware=0x100
Width=640
Height=480
PixelFormat=Mono8
FrameRate=30
INI
rm -f "$debug"
# Windows paths for the Windows program.
win_cameras="$("$@" winepath -w "$cameras" | tr -d '\r')"
win_debug="$("$@" winepath -w "$debug" | tr -d '\r')"
status=0
ZYN_VIRTUAL_CAMERAS="$win_cameras" ZYN_DEBUG_OUTPUT="$win_debug" "$@" "$host" "$mac" "$ip" ||
  status=$?
if [ "$status" -ne 0 ]; then
  echo "abi-host failed with exit code $status"
  exit 1
fi
for line in "GEV DLL UnLoad Start" "GEV DLL UnLoad Ended"; do
  if ! grep -aq -- "$line" "$debug"; then
    echo "debug output of the plug-in lacks \"$line\" ($debug)"
    exit 1
  fi
done
echo "abi-host: the plug-in's debug output reached $debug"
