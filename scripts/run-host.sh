#!/usr/bin/env bash
# The main job: builds the plug-in and runs the host program against a
# virtual camera of the virtual IP engine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
dir="$here/build/release"
cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZYN_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zyn-host
exec "$dir/tools/zyn-host/zyn-host" "$@"
