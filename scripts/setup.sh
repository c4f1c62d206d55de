#!/usr/bin/env bash
# Installs what the build needs (Debian and npm packages) and builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libasio-dev libssl-dev libflatbuffers-dev flatbuffers-compiler nlohmann-json3-dev
          libgtest-dev libbenchmark-dev clang-format valgrind iproute2 nodejs npm
          clang libclang-rt-14-dev chromium
          nats-server libnats-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm may come from elsewhere than Debian; only install them when absent.
command -v node >/dev/null && missing=("${missing[@]/nodejs}")
command -v npm >/dev/null && missing=("${missing[@]/npm}")
read -r -a missing <<<"${missing[*]}"
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# --ignore-scripts: the package's install hook would build what the next lines build.
for m in node-addon-api flatbuffers typescript typescript-latest @types/node ws puppeteer-core node-opcua-server node-opcua-client; do
  [ -d "node_modules/$m" ] || { npm install --ignore-scripts --no-audit --no-fund; break; }
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${ORVANE_JOBS:-$(nproc)}"
