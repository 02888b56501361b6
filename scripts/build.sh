#!/usr/bin/env bash
# Configures and builds into build/ (Release unless BUILD_TYPE says otherwise).
#   build.sh          everything: the programs, the tests and the benchmarks
#   build.sh --run    only what running needs: the viewer, its stub, lumtool
#                     and the demo data (a folder configured here the first
#                     time leaves the tests and benchmarks out, so their
#                     packages need not be installed)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-Release}
case ${1:-} in
  --run)
    options=()
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
      options=(-DTURNSIGHT_BUILD_TESTS=OFF -DTURNSIGHT_BUILD_BENCH=OFF)
    fi
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${options[@]}" >/dev/null
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target turnsight lumtool demo_data
    ;;
  "")
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
      -DTURNSIGHT_BUILD_TESTS=ON -DTURNSIGHT_BUILD_BENCH=ON >/dev/null
    cmake --build "$BUILD_DIR" -j "$(nproc)"
    ;;
  *)
    echo "usage: $0 [--run]" >&2
    exit 2
    ;;
esac
