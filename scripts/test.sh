#!/usr/bin/env bash
# Builds and runs the whole test suite three times: the normal build (Release,
# with the benchmarks, so the optimiser's warnings and the benchmarks' sources
# are checked as well), an AddressSanitizer + UndefinedBehaviorSanitizer build
# and a ThreadSanitizer build; then compiles the plug-in once with clang's
# thread-safety analysis. Any failing test, sanitizer report or analysis
# warning fails the run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"

jobs="${ZYN_JOBS:-$(nproc)}"
configs=("normal:" "asan:address" "tsan:thread")
if [ -n "${ZYN_CONFIGS:-}" ]; then read -r -a configs <<<"$ZYN_CONFIGS"; fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

for entry in "${configs[@]}"; do
  name="${entry%%:*}"
  sanitizer="${entry#*:}"
  dir="$here/build/ci-$name"
  mkdir -p "$here/build"
  echo "=== $name build (sanitizer: ${sanitizer:-none}) ==="
  # The sanitizer builds optimise at -O1 with line tables only (-g1): their
  # reports keep file and line, and they compile in about half the time of
  # -O2 -g, which counts on a 2-core machine.
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
         "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
  if [ -z "$sanitizer" ]; then flags=(-DCMAKE_BUILD_TYPE=Release -DZYN_BUILD_BENCH=ON); fi
  cmake -S "$here" -B "$dir" "${flags[@]}" -DZYN_SANITIZER="$sanitizer" \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  if grep -q "ZYN: skipping test suite" "$dir.configure.log"; then
    grep -A2 "ZYN: skipping test suite" "$dir.configure.log"
    echo "A test suite is incomplete."; exit 1
  fi
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
  # The windows on a virtual X server (label "xvfb"; they skip without one).
  # -noreset: the server stays up between the tests, so a test that starts as the
  # one before it leaves never finds it resetting.
  (cd "$dir" && ZYN_REQUIRE_SCREEN=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -L xvfb --timeout 600)
done
# clang's thread-safety analysis over the plug-in's sources (compile only).
echo "=== thread-safety check (clang -Wthread-safety) ==="
ZYN_JOBS="$jobs" "$here/scripts/thread-safety-check.sh" "$here/build/thread-safety"
# The GigE Vision exchanges once more inside a loopback-only network
# namespace (skipped, with a message, where namespaces cannot be made).
if [ -f "$here/build/ci-normal/CMakeCache.txt" ]; then
  "$here/scripts/netns-test.sh" "$here/build/ci-normal"
fi
# The SDK as its users get it: installed, the example built against it, packaged.
"$here/scripts/install-test.sh" "$here/build/ci-normal"
# The 32-bit Windows DLL: cross-built, its suite run under Wine, and the
# Microsoft-ABI host check (ZYN_SKIP_WINDOWS=1 leaves it out).
if [ "${ZYN_SKIP_WINDOWS:-0}" != "1" ]; then
  "$here/scripts/windows-test.sh"
fi
echo "All test builds passed."
