#!/usr/bin/env bash
# The 32-bit Windows DLL: installs what it needs when missing, cross-builds the
# plug-in, the camera SDK and the test suite with MinGW-w64 (i686), checks the
# DLLs' export and import tables, and runs the whole suite and the
# Microsoft-ABI host check under Wine in a fresh prefix in the build tree:
# headless first, then the window tests (label "xvfb") on a virtual X server
# with the screen required.
# Exits non-zero on any failure.
#
#   scripts/windows-test.sh            build in build/ci-win32
#   ZYN_WIN32_BUILD_DIR=DIR scripts/windows-test.sh
#   ZYN_JOBS=N                         parallel build and test jobs
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${ZYN_WIN32_BUILD_DIR:-$here/build/ci-win32}"
jobs="${ZYN_JOBS:-$(nproc)}"
started=$SECONDS
phase_start=$SECONDS
phase() {
  echo "--- $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

# ---------------------------------------------------------------------------
# Packages: the cross compiler (posix thread model), Wine with its 32-bit
# part, GoogleTest's sources, clang/lld/llvm for the host check, and the
# virtual X server for the window tests.
# ---------------------------------------------------------------------------
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(cmake make g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine
          wine32:i386 clang lld llvm xvfb xauth)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture (for wine32)"
    $SUDO dpkg --add-architecture i386
  fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump wine wineboot wineserver clang \
            lld-link llvm-dlltool xvfb-run; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
phase "package check"

# ---------------------------------------------------------------------------
# Cross-build.
# ---------------------------------------------------------------------------
mkdir -p "$dir"
echo "=== Windows (i686) cross-build in $dir ==="
cmake -S "$here" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYN_WITH_ARAVIS=OFF >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log"; exit 1; }
if grep -q "ZYN: skipping test suite" "$dir/configure.log"; then
  grep -A2 "ZYN: skipping test suite" "$dir/configure.log"
  echo "A test suite is incomplete."
  exit 1
fi
cmake --build "$dir" -j "$jobs"
phase "cross-build"

# ---------------------------------------------------------------------------
# Export and import tables.
# ---------------------------------------------------------------------------
bin="$dir/bin"
exports="$(i686-w64-mingw32-objdump -p "$bin/ZYN_GEV.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort |
  tr '\n' ' ')"
if [ "$exports" != "ZYN_Load ZYN_UnLoad " ]; then
  echo "ZYN_GEV.dll must export exactly ZYN_Load and ZYN_UnLoad, undecorated; it exports: $exports"
  exit 1
fi
echo "ZYN_GEV.dll exports: $exports"
# Only system DLLs (and, for the plug-in, the SDK's DLL): the C++ runtime,
# libgcc and winpthread are linked in.
check_imports() {
  local file="$1" allowed="$2" name
  for name in $(i686-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    if ! grep -qix -- "$name" <<<"$(tr ' ' '\n' <<<"$allowed")"; then
      echo "$(basename "$file") imports $name, which is not a system DLL"
      exit 1
    fi
  done
}
check_imports "$bin/ZYN_GEV.dll" "kernel32.dll msvcrt.dll winmm.dll libzynsdk.dll"
check_imports "$bin/libzynsdk.dll" "kernel32.dll msvcrt.dll user32.dll gdi32.dll"
check_imports "$bin/abi-host.exe" "kernel32.dll"
echo "Imports: system DLLs only"
phase "export and import check"

# ---------------------------------------------------------------------------
# The suite and the host check under Wine, in a fresh prefix: headless, then
# the windows on a virtual X server.
# ---------------------------------------------------------------------------
prefix="$(sed -n 's/^ZYN_WINEPREFIX:PATH=//p' "$dir/CMakeCache.txt")"
[ -n "$prefix" ] || prefix="$dir/wineprefix"
rm -rf "$prefix" "$prefix.lock" "$prefix.boot.log"
export WINEDEBUG=-all
"$here/cmake/wine-run.sh" "$prefix" cmd /c exit 0 >/dev/null 2>&1 ||
  { echo "Wine prefix could not be made:"; cat "$prefix.boot.log" 2>/dev/null; exit 1; }
phase "Wine prefix"

# One wineserver for the whole run. A server that a program starts ends as
# soon as no program of the prefix runs, and the next program starts a new
# one: on a loaded machine that happens between many tests, and a program
# that connects while the old server is going away fails at once ("wine client
# error:0: recvmsg: Connection reset by peer"). A persistent server stays
# until it is stopped below. Its first program starts the session's services
# (services.exe, winedevice.exe, ...), which keep that program's standard
# output and error open for as long as the server runs: that first program is
# one of this script's, not a test, whose output ctest would wait for.
WINEPREFIX="$prefix" wineserver -w || true
WINEPREFIX="$prefix" wineserver -p || { echo "The persistent wineserver could not be started."; exit 1; }
"$here/cmake/wine-run.sh" "$prefix" cmd /c exit 0 >/dev/null 2>&1 ||
  { echo "Wine does not run in the prefix."; exit 1; }

status=0
(cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 -LE xvfb) || status=$?
phase "tests under Wine"
WINEPREFIX="$prefix" wineserver -k || true
WINEPREFIX="$prefix" wineserver -w || true
phase "Wine server end"

# The SDK's windows, read back through GDI, on a virtual X server
# (wine-run.sh hands Wine the X server only when ZYN_REQUIRE_SCREEN=1). A
# server of their own, which ends with the last of them, so the desktop a
# window test starts is one on that X server and does not outlive it.
(cd "$dir" && ZYN_REQUIRE_SCREEN=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -j "$jobs" --timeout 600 -L xvfb) || status=$?
WINEPREFIX="$prefix" wineserver -k || true
WINEPREFIX="$prefix" wineserver -w || true
phase "window tests under Wine"

if [ "$status" -ne 0 ]; then
  echo "Windows tests failed."
  exit "$status"
fi
echo "Windows build and tests passed in $((SECONDS - started)) s."
