#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and libFuzzer into build-fuzz (or the directory given).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-$root/build-fuzz}"
cmake -S "$here" -B "$out" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" >/dev/null
cmake --build "$out" -j"$(nproc 2>/dev/null || echo 2)"
