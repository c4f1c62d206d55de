#!/usr/bin/env bash
# Installs, builds and runs the main example on the embedded broker.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
node examples/main.js
