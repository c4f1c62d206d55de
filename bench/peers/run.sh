#!/usr/bin/env bash
# The side-by-side suite: installs the pinned peers (node-opcua, mqtt,
# aedes) into bench/peers/node_modules when they are missing, builds what
# is missing, then runs suite.js. Never part of the test command.
#   bash bench/peers/run.sh [--rounds N]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build=$root/build

if [ ! -d "$here/node_modules/node-opcua" ] || [ ! -d "$here/node_modules/aedes" ] || [ ! -d "$here/node_modules/mqtt" ]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j3 --target orvane_bench vantix_orvane_native >/dev/null

echo "Machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(uname -sr)"
echo "Build: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
echo "Load average: $(cut -d" " -f1-3 /proc/loadavg)"
exec node "$here/suite.js" --bin "$build/bin" --results "$build/bench-peers.txt" --markdown "$build/bench-peers.md" "$@"
