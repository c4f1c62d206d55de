#!/usr/bin/env bash
# Installs, builds and runs every test: the C++ tests (ctest) and the
# JavaScript tests (node --test) against the real middleware, first on the
# plain build, then on an AddressSanitizer and UndefinedBehaviorSanitizer build
# of the same sources, the middleware's tests under ThreadSanitizer; then
# the middleware library alone, built with no Node.js at hand, installed
# into a temporary prefix with the C++ example built against it; short load,
# restart and stress runs, and every fuzz target for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# ORVANE_JOBS caps the parallel jobs on a shared machine.
jobs=${ORVANE_JOBS:-$(nproc)}

echo "== formatting"
bash scripts/check_format.sh

echo "== C++ tests"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)
echo "== JavaScript tests"
node --expose-gc --test --test-concurrency=4 test/js/
echo "== load, the TCP side under attack, broker restarts and lifetime stress, briefly (scripts/reliability.sh runs them for longer)"
node reliability/load.js --clients 8 --providers 3 --seconds 5
node reliability/front-door.js --seconds 10
node reliability/restarts.js --cycles 5 --clients 2
node --expose-gc reliability/stress.js --cycles 3000

echo "== the same under AddressSanitizer and UndefinedBehaviorSanitizer"
# The module itself is built with AddressSanitizer only (see CMakeLists.txt);
# the library, orvane-broker and the C++ tests carry both.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=address,undefined \
  -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# allocator_may_return_null: the tests of allocation failure ask for more than ASan serves.
# detect_leaks=0 for node, whose own exit leaves memory to the kernel.
export ASAN_OPTIONS=allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 300)
LD_PRELOAD="$(g++ -print-file-name=libasan.so)" ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
  ORVANE_BUILD_DIR="$PWD/build-asan" node --expose-gc --test --test-concurrency=4 test/js/

echo "== the middleware's C++ tests under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=thread -DORVANE_BUILD_MODULE=OFF \
  -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:allocator_may_return_null=1 \
  ctest --output-on-failure -j"$jobs" --timeout 300)

echo "== the middleware library alone, without Node.js"
# node and npm on PATH that fail: the library, its tests and orvane-broker
# must configure and build without ever running them.
no_node="$(mktemp -d "${TMPDIR:-/tmp}/orvane-no-node-XXXXXX")"
trap 'rm -rf "$no_node"' EXIT
for tool in node npm; do
  printf '#!/bin/sh\necho "the library build ran %s" >&2\nexit 97\n' "$tool" >"$no_node/$tool"
  chmod +x "$no_node/$tool"
done
PATH="$no_node:$PATH" cmake -S . -B build-library -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_MODULE=OFF \
  -DORVANE_BUILD_BENCH=OFF >/dev/null
PATH="$no_node:$PATH" cmake --build build-library -j"$jobs"
# Among them installed_package_builds_and_runs_the_example: the install and the C++ example.
(cd build-library && PATH="$no_node:$PATH" ctest --output-on-failure -j"$jobs" --timeout 300)

echo "== every fuzz target, briefly (scripts/fuzz.sh runs them for longer)"
bash scripts/fuzz.sh all "${ORVANE_FUZZ_SECONDS:-20}"
