#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers into
# its own folder (SAN_BUILD_DIR, default build-san) and runs the whole test
# suite there; non-zero on any finding. Clang unless SAN_CC / SAN_CXX name
# another compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SAN_DIR=${SAN_BUILD_DIR:-build-san}

# Bundles start with a stub that must stay below 1 MiB, which an instrumented
# viewer is not: the stub is the normal build's (made here if it is missing).
NORMAL_DIR=${BUILD_DIR:-build}
cmake -S . -B "$NORMAL_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
cmake --build "$NORMAL_DIR" --target turnsight
STUB=$ROOT/$NORMAL_DIR/bin/Turnsee.exe

export CC=${SAN_CC:-clang} CXX=${SAN_CXX:-clang++}
# -O1 keeps the instrumented build and its tests quick; line tables are all
# the stack traces need.
if "$CXX" --version | grep -qi clang; then DEBUG_INFO=-gline-tables-only; else DEBUG_INFO=-g1; fi
OPT="-O1 $DEBUG_INFO -DNDEBUG"
# The compiler cache is shared by every clone of the project on the machine.
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
cmake -S . -B "$SAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$OPT" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$OPT" \
  -DTURNSIGHT_SANITIZE=ON -DTURNSIGHT_BUILD_BENCH=OFF -DTURNSIGHT_STUB_FROM="$STUB" \
  "${LAUNCHER[@]}" >/dev/null
start=$(date +%s)
cmake --build "$SAN_DIR" -j "$(nproc)"
echo "sanitized build: $(($(date +%s) - start)) s"

# Every finding stops the program with a stack trace; leaks are reported at
# exit (none needs a suppression, the system libraries' included).
SYMBOLIZER=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
# Their exit status (99) is their own: a program that ends with 1 for a
# failed job is never mistaken for one stopped by a finding.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:exitcode=99
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=99
if [ -n "$SYMBOLIZER" ]; then
  export ASAN_SYMBOLIZER_PATH=$SYMBOLIZER UBSAN_SYMBOLIZER_PATH=$SYMBOLIZER
fi

# Skipped here: the window-manager, installed-tree and Debian-package tests
# check packaging and the desktop, not memory; the normal build runs them.
cd "$SAN_DIR"
start=$(date +%s)
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" \
  -LE load -E '^(window_manager|installed_tree|deb_package)$' || status=$?
echo "sanitized tests: $(($(date +%s) - start)) s"
exit $status
