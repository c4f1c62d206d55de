#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds and runs the C++
# example against the installed package only: once through
# find_package(comm_orvane), once through pkg-config. Also compiles every
# installed header on its own, so that a header whose includes do not
# resolve in the installed layout fails here.
#
#   scripts/check_installed_example.sh <build-dir>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: $0 <build-dir>}" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in lib/libcomm_orvane.so lib/libcomm_orvane_contract.a share/comm_orvane/schemas/node_metadata.bfbs \
         lib/cmake/comm_orvane/comm_orvaneConfig.cmake lib/pkgconfig/comm_orvane.pc; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
"$prefix/bin/orvane-broker" --help >/dev/null

echo "== installed headers, each on its own"
(cd "$prefix/include" && find comm_orvane -name '*.h' | sort) | while read -r header; do
  echo "#include <$header>" | g++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror \
    -I"$prefix/include" -I"$prefix/include/comm_orvane" -x c++ - || { echo "does not compile: $header" >&2; exit 1; }
done

echo "== example through find_package(comm_orvane)"
cmake -S "$root/examples/cpp" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$work/example" >/dev/null
"$work/example/native_provider_example"

echo "== example through pkg-config"
# shellcheck disable=SC2046
g++ -std=c++17 -Wall -Wextra -Werror -o "$work/example-pc" "$root/examples/cpp/native_provider_example.cc" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs comm_orvane) -Wl,-rpath,"$prefix/lib"
"$work/example-pc"
