#!/usr/bin/env bash
# Compiles the plug-in's own sources once with clang and its thread-safety
# analysis (-Wthread-safety, warnings as errors). Compile only, nothing is
# linked or run: the driver folders' translation units, with the flags of a
# clang configuration of the project. (Unused constants, which only clang
# reports, are left to the normal builds.)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$here/build/thread-safety}"
jobs="${ZYN_JOBS:-$(nproc)}"
clangxx="$(command -v clang++ || command -v clang++-14)"

cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DZYN_BUILD_TESTS=OFF \
  -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_C_COMPILER="${clangxx%++}" \
  -DCMAKE_CXX_FLAGS="-Wthread-safety -Wthread-safety-beta" >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }

python3 - "$here" "$dir/compile_commands.json" "$jobs" <<'PY'
import json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

root, database, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
folders = ("interface", "plugin", "stream", "camerahead", "io", "display", "settings",
           "parameters")
units = [u for u in json.load(open(database))
         if os.path.relpath(u["file"], root).split(os.sep)[0] in folders]
if not units:
    sys.exit("thread-safety check: no driver sources in " + database)

def check(unit):
    args = shlex.split(unit["command"]) if "command" in unit else unit["arguments"]
    if "-o" in args:  # compile only: drop the object file
        i = args.index("-o")
        del args[i:i + 2]
    # After the project's -Wall: unused constants are the normal builds' business.
    args += ["-fsyntax-only", "-Wno-unused-const-variable"]
    run = subprocess.run(args, cwd=unit["directory"], capture_output=True, text=True)
    return unit["file"], run.returncode, run.stdout + run.stderr

failed = 0
with ThreadPoolExecutor(max_workers=jobs) as pool:
    for name, code, output in pool.map(check, units):
        if code != 0:
            failed += 1
            print(output, end="")
print(f"thread-safety check: {len(units)} sources, {failed} failed")
sys.exit(1 if failed else 0)
PY
