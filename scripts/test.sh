#!/usr/bin/env bash
# Installs, builds and runs every test: the C++ tests (ctest) and the
# JavaScript tests (node --test) against the real middleware.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300)
node --expose-gc --test --test-concurrency=4 test/js/
