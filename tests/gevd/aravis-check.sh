#!/usr/bin/env bash
# Aravis's own tools against the daemon: arv-tool-0.8 lists and reads the
# features of a served camera and writes some, arv-camera-test-0.8 streams
# from it (with packet resends: every 10th frame lacks a packet at first).
#
#   tests/gevd/aravis-check.sh PATH/TO/zyn-gevd
#
# Exits 77 (skipped) when the Aravis tools are not installed. As root it runs
# in a network namespace of its own that holds only loopback; otherwise on
# the machine's loopback. The daemon stops by itself after at most 150 s.
set -uo pipefail

daemon="${1:-}"
if [ -z "$daemon" ] || [ ! -x "$daemon" ]; then
  echo "aravis-check: usage: $0 PATH/TO/zyn-gevd" >&2
  exit 2
fi
for tool in arv-tool-0.8 arv-camera-test-0.8; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "aravis-check: SKIPPED: $tool is not installed (Debian packages aravis-tools-cli and aravis-tools)"
    exit 77
  fi
done

if [ "${ZYN_GEVD_NETNS:-}" != "1" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
   command -v ip >/dev/null && unshare --net true 2>/dev/null; then
  exec env ZYN_GEVD_NETNS=1 unshare --net bash -c 'ip link set lo up && exec bash "$0" "$1"' "$0" "$daemon"
fi

work="$(mktemp -d)"
net="127.$((64 + RANDOM % 128)).$((RANDOM % 256))"
host=$((1 + RANDOM % 250))
ip="$net.$host"
ip2="$net.$((host + 1))"  # a second camera, for discovery
serial="ARV$((RANDOM % 1000))"
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$daemon" --camera "MAC=00:11:1c:00:0a:01,IP=$ip,Serial=$serial,Width=640,Height=480,SensorWidth=1024,SensorHeight=768,FrameRate=100,IncompleteEvery=10" \
  --camera "MAC=00:11:1c:00:0a:02,IP=$ip2,Serial=${serial}B" \
  --resend-frames 64 --duration 150 --ready-file "$work/ready" >"$work/daemon.log" 2>&1 &
pid=$!
for _ in $(seq 100); do [ -f "$work/ready" ] && break; sleep 0.1; done
if [ ! -f "$work/ready" ]; then
  echo "aravis-check: the daemon did not start:"; cat "$work/daemon.log"; exit 1
fi

passed=0
failed=0
check() {  # check NAME CONDITION-COMMAND...
  local name="$1"; shift
  if "$@"; then
    passed=$((passed + 1)); echo "aravis-check: ok: $name"
  else
    failed=$((failed + 1)); echo "aravis-check: FAILED: $name"
  fi
}
has() { grep -q -- "$2" "$1"; }

echo "aravis-check: camera $serial at $ip"
for bad in 0 32769 8x; do
  "$daemon" --resend-frames "$bad" --duration 1 --camera "MAC=00:11:1c:00:0a:03,IP=$net.254" >"$work/option" 2>&1
  status=$?
  check "--resend-frames $bad is refused" \
    bash -c "[ $status -eq 2 ] && grep -q 'resend-frames must be 1..32768' '$work/option'"
done
# Discovery without an address broadcasts on every interface, so it runs only
# in the loopback-only namespace.
if [ "${ZYN_GEVD_NETNS:-}" = "1" ]; then
  timeout 30 arv-tool-0.8 >"$work/discovered" 2>&1
  check "arv-tool discovers both cameras by broadcast" \
    bash -c "grep -q -- '-$serial ($ip)\$' '$work/discovered' &&
             grep -q -- '-${serial}B ($ip2)\$' '$work/discovered'"
else
  echo "aravis-check: SKIPPED: broadcast discovery (not in a loopback-only network namespace)"
fi
timeout 30 arv-tool-0.8 -a "$ip" features >"$work/features" 2>&1
check "arv-tool lists the features" \
  bash -c "grep -q \"Integer *: \\[RW\\] 'Width'\" '$work/features' &&
           grep -q \"Enumeration *: \\[RW\\] 'PixelFormat'\" '$work/features' &&
           grep -q \"'PLC_Q17_Operator2'\" '$work/features' &&
           grep -q \"'TimerDurationRaw'\" '$work/features' &&
           grep -q \"Float *: \\[RW\\] 'AcquisitionFrameRate'\" '$work/features' &&
           grep -q \"Command *: \\[RW\\] 'AcquisitionStart'\" '$work/features'"

timeout 30 arv-tool-0.8 -a "$ip" control DeviceSerialNumber DeviceVendorName Width PayloadSize \
  >"$work/read" 2>&1
check "arv-tool reads the features" \
  bash -c "grep -q 'DeviceSerialNumber = $serial' '$work/read' && grep -q 'DeviceVendorName = ZYN' '$work/read' &&
           grep -q 'Width = 640' '$work/read' && grep -q 'PayloadSize = 307200' '$work/read'"

timeout 30 arv-tool-0.8 -a "$ip" control Width=320 Height=240 PixelFormat=Mono16 \
  TimerSelector=Timer3 TimerDurationRaw=1234 AcquisitionFrameRate=50 >"$work/write" 2>&1
timeout 30 arv-tool-0.8 -a "$ip" control Width Height PixelFormat PayloadSize TimerSelector \
  TimerDurationRaw AcquisitionFrameRate >"$work/readback" 2>&1
check "arv-tool writes the features" \
  bash -c "grep -q 'Width = 320' '$work/readback' && grep -q 'Height = 240' '$work/readback' &&
           grep -q 'PixelFormat = Mono16' '$work/readback' && grep -q 'PayloadSize = 153600' '$work/readback' &&
           grep -q 'TimerSelector = Timer3' '$work/readback' && grep -q 'TimerDurationRaw = 1234' '$work/readback' &&
           grep -q 'AcquisitionFrameRate = 50' '$work/readback'"

timeout 30 arv-tool-0.8 -a "$ip" control Width=5000 >"$work/refused" 2>&1
timeout 30 arv-tool-0.8 -a "$ip" control Width >>"$work/refused" 2>&1
check "a value out of range is refused" has "$work/refused" 'Width = 320'

timeout 30 arv-tool-0.8 -a "$ip" control PixelFormat=Mono8 AcquisitionFrameRate=100 >/dev/null 2>&1
# A loaded machine can drop a frame beyond what resends recover; the daemon
# must give one clean run out of three.
for attempt in 1 2 3; do
  timeout 60 arv-camera-test-0.8 -n "$ip" --duration 3 >"$work/stream" 2>&1
  completed="$(sed -n 's/^n_completed_buffers *= *//p' "$work/stream")"
  failures="$(sed -n 's/^n_failures *= *//p' "$work/stream")"
  resent="$(sed -n 's/^n_resent_packets *= *//p' "$work/stream")"
  if [ "${completed:-0}" -ge 50 ] && [ "${failures:-1}" -eq 0 ]; then break; fi
  echo "aravis-check: streaming run $attempt: completed ${completed:-?}, failures ${failures:-?}"
done
check "arv-camera-test streams without errors (completed ${completed:-?}, failures ${failures:-?}, resent ${resent:-?})" \
  bash -c "[ '${completed:-0}' -ge 50 ] && [ '${failures:-1}' -eq 0 ] && [ '${resent:-0}' -ge 1 ]"

# GLib's lines for a warning or a critical, from the daemon or a tool.
check "no GLib warning or critical" \
  bash -c "! cat '$work'/* 2>/dev/null | grep -E '(WARNING|CRITICAL|ERROR) \*\*: '"

if [ "$failed" -ne 0 ]; then
  for file in discovered features read write readback refused stream daemon.log; do
    echo "--- $file"; tail -n 40 "$work/$file" 2>/dev/null
  done
fi
echo "aravis-check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
