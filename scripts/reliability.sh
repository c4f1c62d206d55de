#!/usr/bin/env bash
# The long reliability runs behind the figures of RELIABILITY.md, one after
# the other (about 55 minutes with the defaults):
#   - every fuzz target for FUZZ_SECONDS (default 300) each;
#   - load: 50 client and 10 provider processes on one broker for LOAD_SECONDS (60);
#   - the TCP side under attack (idle connections, handshakes, wrong logins)
#     for FRONT_DOOR_SECONDS (60) while IPC reads and real logins go on;
#   - the broker killed and restarted RESTART_CYCLES (100) times under traffic;
#   - lifetime stress for STRESS_CYCLES (100000) cycles.
# Each step prints its figures and fails the run when a must-be-zero figure is not.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null

echo "== fuzzing"
bash scripts/fuzz.sh all "${FUZZ_SECONDS:-300}"
echo "== load"
node reliability/load.js --clients 50 --providers 10 --seconds "${LOAD_SECONDS:-60}"
echo "== the TCP side under attack"
node reliability/front-door.js --seconds "${FRONT_DOOR_SECONDS:-60}"
echo "== broker restarts"
node reliability/restarts.js --cycles "${RESTART_CYCLES:-100}" --clients 4
echo "== lifetime stress"
node --expose-gc reliability/stress.js --cycles "${STRESS_CYCLES:-100000}"
