#!/usr/bin/env bash
# Fuzzes one target, or all of them, for a given time each, with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer (clang).
#
#   bash scripts/fuzz.sh [target|all] [seconds per target]    (default: all 60)
#
# New inputs that reach new code go to build-fuzz/corpus/<target>/ (not to the
# repository); a crash stops the run and leaves its input in
# build-fuzz/artifacts/<target>/. Once the fault is fixed, copy that input into
# fuzz/corpus/<target>/ so that the normal test run replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-all}"
seconds="${2:-60}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
  -DORVANE_SANITIZE=address,undefined -DORVANE_BUILD_MODULE=OFF -DORVANE_BUILD_TESTS=OFF \
  -DORVANE_BUILD_BENCH=OFF >/dev/null
# ORVANE_JOBS caps the parallel jobs on a shared machine.
cmake --build build-fuzz -j"${ORVANE_JOBS:-$(nproc)}" >/dev/null

if [ "$target" = all ]; then
  mapfile -t targets < <(ls fuzz/corpus)
else
  targets=("$target")
fi
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for name in "${targets[@]}"; do
  program="build-fuzz/bin/fuzz/fuzz_$name"
  [ -x "$program" ] || { echo "fuzz.sh: no target '$name'" >&2; exit 2; }
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/artifacts/$name"
  echo "== fuzzing $name for ${seconds}s"
  options=()
  # A TCP connection leaves work on the broker's threads and OpenSSL's
  # buffers after the input has run, so almost every input would look like
  # a leak worth a whole-heap scan (20-50 ms each, 5-8 times the input's
  # own time): leaks are not checked per input for it.
  [ "$name" = tcp_login ] && options+=(-detect_leaks=0)
  # Nesting deep enough to overflow a recursive stack takes some 100,000
  # bytes; the JSON targets get room for it (and their corpora a deep seed).
  case "$name" in json_untyped | json_typed) options+=(-max_len=262144) ;; esac
  # -rss_limit_mb: a frame may claim 64 MiB; a target must stay far below 2 GiB.
  "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "${options[@]}" \
    -artifact_prefix="build-fuzz/artifacts/$name/" "build-fuzz/corpus/$name" "fuzz/corpus/$name" 2>&1 |
    grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|.*Test unit written|tcp_login: )' || true
  if [ -n "$(ls -A "build-fuzz/artifacts/$name")" ]; then
    echo "fuzz.sh: $name found a failing input: build-fuzz/artifacts/$name/" >&2
    exit 1
  fi
done
