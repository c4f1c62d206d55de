#!/usr/bin/env bash
# Regenerates lib/generated/ from src/schemas/*.fbs: flatc writes TypeScript,
# tsc turns it into the JavaScript and declarations that the package ships,
# so that installing the package needs neither of them for JavaScript.
# A test runs this into a scratch folder and compares, so the checked-in
# files cannot drift from the schemas.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-lib/generated}"
# Inside the checkout, so that tsc resolves the flatbuffers package.
work="$(mktemp -d "$PWD/.schemas-XXXXXX")"
trap 'rm -rf "$work"' EXIT
for schema in src/schemas/*.fbs; do
  flatc --ts --gen-object-api -o "$work/ts" "$schema"
done
node node_modules/typescript/bin/tsc --outDir "$work/js" --declaration --module commonjs --target es2019 \
  --moduleResolution node --skipLibCheck --removeComments false --newLine lf "$work"/ts/*_generated.ts
rm -rf "$out"
mkdir -p "$out"
cp -r "$work/js/." "$out/"
