#!/usr/bin/env bash
# Runs the GigE Vision daemon's tests inside a network namespace that holds
# only loopback, so that no packet of theirs can leave the machine: the
# in-process GVCP/GVSP tests (gevd_tests) and the Aravis checks
# (tests/gevd/aravis-check.sh), through ctest.
#
#   scripts/netns-test.sh [BUILD_DIR...]     (default: build/ci-normal)
#
# Each build directory must be configured already; its gevd targets are
# built first. Needs root for the namespace; without root, or where the
# machine refuses new namespaces, it says so and exits 0 (skipped).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "${1:-}" = "--inside" ]; then
  shift
  ip link set lo up
  links="$(ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')"
  if [ "$links" != "lo " ]; then
    echo "netns-test: the namespace holds more than loopback: $links" >&2
    exit 1
  fi
  status=0
  for build in "$@"; do
    echo "=== gevd tests in a loopback-only network namespace: $build ==="
    (cd "$build" && ZYN_GEVD_NETNS=1 ctest -R '^Gevd' --output-on-failure -j "${ZYN_JOBS:-4}" \
       --timeout 300) || status=1
  done
  exit "$status"
fi

builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then builds=("$here/build/ci-normal"); fi
for build in "${builds[@]}"; do
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "netns-test: $build is not a configured build directory" >&2
    exit 1
  fi
done

skip() {
  echo "netns-test: SKIPPED: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "not root, and a network namespace needs root"
command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
command -v ip >/dev/null || skip "ip (iproute2) is not installed"
unshare --net true 2>/dev/null || skip "this machine refuses new network namespaces (unshare --net)"

abs=()
for build in "${builds[@]}"; do
  cmake --build "$build" --target gevd_tests zyn-gevd -j "${ZYN_JOBS:-4}" >/dev/null
  abs+=("$(cd "$build" && pwd)")
done
exec unshare --net bash "$here/scripts/netns-test.sh" --inside "${abs[@]}"
