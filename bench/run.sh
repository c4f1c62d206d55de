#!/usr/bin/env bash
# Runs every benchmark and prints its tables: the copy yardstick, the C++
# relay comparison, then the JavaScript benchmarks. Each comparison measures
# both sides in alternating blocks of the same run; a few figures of one
# program are used by a later one through build/bench-results.txt.
# Builds what is missing. Not part of CI: it only measures and prints. A
# program whose target was missed (exit status 3) does not stop the run;
# the run's status is then 3.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build  # index.js loads the module from here

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
targets=(orvane_bench)
grep -q '^vantix_orvane_native' <(cmake --build "$build" --target help 2>/dev/null | sed 's/^\.\.\. //') &&
  targets+=(vantix_orvane_native)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

bin=$build/bin
results=$build/bench-results.txt
: >"$results"

echo "Machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(uname -sr)"
echo "Build: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt"), node $(node --version)"

status=0
# Runs one program; a missed target is remembered, any other failure ends the run.
measure() {
  local code=0
  "$@" || code=$?
  if [ "$code" -eq 3 ]; then
    status=3
  elif [ "$code" -ne 0 ]; then
    exit "$code"
  fi
}

# The machine's floors at the start and at the end, beside every figure between.
measure "$bin/orvane-floors" --results "$results"
measure "$bin/memcpy-bench" --results "$results"
if [ -x "$bin/orvane-read-bench" ]; then
  # Measures the raw relay floor too, in blocks alternating with our path.
  measure "$bin/orvane-read-bench" --results "$results" --broker "$bin/orvane-broker"
  measure "$bin/orvane-tls-bench" --results "$results"
  measure "$bin/orvane-rules-bench" --results "$results" --broker "$bin/orvane-broker"
  # Against the same broker on one thread; --baseline PATH takes another build instead.
  measure "$bin/orvane-broker-ceiling" --results "$results"
else
  echo "(orvane-read-bench not built: the middleware library is not in this tree; the floor alone:)"
  measure "$bin/raw-relay-bench" --results "$results"
fi

if [ -f "$build/lib/vantix-orvane-native.node" ]; then
  # In name order; 40.alternatives.js sets client.read against what Node.js offers otherwise,
  # 50.json.js readJson against read plus a generated decoder.
  for script in bench/js/[0-9]*.js; do
    measure node "$script" --results "$results" --bin "$bin"
  done
else
  echo "(JavaScript benchmarks skipped: the module is not built)"
fi
measure "$bin/orvane-floors"
[ "$status" -eq 0 ] || echo "Some targets were missed (see \"Targets missed\" above)."
exit "$status"
