#!/usr/bin/env bash
# The main job: builds the plug-in and runs the host program against a
# virtual camera of the virtual IP engine. Everything the build says goes to
# standard error, so the program's own standard output can be piped
# (scripts/run-host.sh record --output - | ffmpeg ...).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" >&2
dir="$here/build/release"
cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZYN_BUILD_TESTS=OFF >&2
cmake --build "$dir" -j "${ZYN_JOBS:-$(nproc)}" --target zyn-host >&2
exec "$dir/tools/zyn-host/zyn-host" "$@"
