#!/usr/bin/env bash
# Installs the SDK from a finished build into a temporary prefix, builds the
# example against that prefix twice (find_package(zynsdk) and pkg-config)
# and runs it; then makes the Debian packages, unpacks them into a
# temporary root (dpkg-deb -x: nothing is installed on this machine) and
# runs zyn-host from there, with the SDK library found through
# LD_LIBRARY_PATH. Both installed zyn-hosts also stream --network from the
# zyn-gevd installed beside them.
#
#   scripts/install-test.sh [build-dir]   (default build/ci-normal)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/ci-normal}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "install test skipped: no build in $build"
  exit 0
fi
build="$(cd "$build" && pwd)"
jobs="${ZYN_JOBS:-4}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "=== install into a temporary prefix ==="
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
prefix="$work/prefix"
libdir="$(dirname "$(find "$prefix" -name 'libzynsdk.so' | head -1)")"
for file in "$libdir/cmake/zynsdk/zynsdkConfig.cmake" "$libdir/cmake/zynsdk/zynsdkConfigVersion.cmake" \
  "$libdir/pkgconfig/zynsdk.pc" "$prefix/include/zynsdk/PvSDK.h" \
  "$prefix/include/zynsdk/transport/Transport.h" "$libdir/zyn-gev/ZYN_GEV.so" \
  "$prefix/bin/zyn-host"; do
  [ -e "$file" ] || { echo "missing after install: $file"; exit 1; }
done
if [ -e "$prefix/include/zynsdk/testing" ]; then echo "the test hooks were installed"; exit 1; fi
if grep -rn 'testing/' "$prefix/include"; then echo "an installed header includes the test hooks"; exit 1; fi

echo "=== example with find_package(zynsdk) ==="
cmake -S "$here/examples/stream-virtual" -B "$work/example-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >"$work/example-cmake.log" 2>&1 || { cat "$work/example-cmake.log"; exit 1; }
cmake --build "$work/example-cmake" -j "$jobs" >>"$work/example-cmake.log" 2>&1 ||
  { cat "$work/example-cmake.log"; exit 1; }
LD_LIBRARY_PATH="$libdir" "$work/example-cmake/zynsdk-stream-virtual" 10 | tail -2

echo "=== example with pkg-config ==="
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion zynsdk)" = "$(sed -n 's/^#define ZYNSDK_VERSION "\(.*\)"/\1/p' "$prefix/include/zynsdk/Version.h")" ]
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror -o "$work/example-pkg-config" \
  "$here/examples/stream-virtual/main.cpp" $(pkg-config --cflags --libs zynsdk)
LD_LIBRARY_PATH="$libdir" "$work/example-pkg-config" 10 | tail -1

# Runs zyn-host and checks that it took the plug-in installed beside it.
run_host() {
  local host="$1" plugin_dir="$2" output
  shift 2
  output="$("$host" stream --frames 20 "$@")"
  grep -q "^plug-in  $plugin_dir/" <<<"$output" || {
    echo "$host did not load the plug-in from $plugin_dir:"
    echo "$output" | head -3
    exit 1
  }
  tail -2 <<<"$output"
}

# Runs zyn-host --network in a loopback-only network namespace and checks
# that it started the zyn-gevd installed beside it (skipped, with a message,
# where no namespace can be made: not root).
run_network_host() {
  local bin="$1" output
  [ -x "$bin/zyn-gevd" ] || { echo "missing after install: $bin/zyn-gevd"; exit 1; }
  if ! grep -q '^ARAVIS_FOUND:INTERNAL=1' "$build/CMakeCache.txt"; then
    echo "zyn-host --network skipped: the SDK was built without its GigE transport"
    return 0
  fi
  if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! unshare --net true 2>/dev/null; then
    echo "zyn-host --network skipped: no loopback-only network namespace (needs root, unshare, ip)"
    return 0
  fi
  # The exit status is taken, not left to set -e: a failing zyn-host shows
  # its whole output and standard error too.
  local status=0
  output="$(unshare --net bash -c 'ip link set lo up && exec "$0" stream --network --frames 20' \
    "$bin/zyn-host" 2>"$work/network.err")" || status=$?
  if [ "$status" -ne 0 ] || ! grep -q "^daemon   $bin/zyn-gevd (process" <<<"$output"; then
    echo "$bin/zyn-host --network failed (exit status $status) or did not start the zyn-gevd beside it:"
    echo "$output"
    cat "$work/network.err"
    exit 1
  fi
  tail -1 <<<"$output"
}

echo "=== installed zyn-host ==="
run_host "$prefix/bin/zyn-host" "$prefix/bin/../lib/zyn-gev"
run_network_host "$prefix/bin"

echo "=== Debian packages ==="
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
root="$work/root"
for package in "$work"/deb/*.deb; do
  dpkg-deb --field "$package" Package Version Depends | sed 's/^/  /'
  dpkg-deb -x "$package" "$root"
done
for name in zyn-gev zyn-gev-dev zyn-gev-tools; do
  ls "$work"/deb/"${name}"_*.deb >/dev/null || { echo "package $name missing"; exit 1; }
done
debian_libdir="$(dirname "$(find "$root" -name 'libzynsdk.so.*' | head -1)")"
LD_LIBRARY_PATH="$debian_libdir" run_host "$root/usr/bin/zyn-host" "$root/usr/bin/../lib/zyn-gev"
LD_LIBRARY_PATH="$debian_libdir" run_network_host "$root/usr/bin"
echo "Install test passed."
