#!/usr/bin/env bash
# Builds the fuzz targets (clang, address and undefined-behaviour checks),
# writes their seed corpora and runs every target for a bounded time, two at
# a time. The growing corpora live in a cache folder, not in the repository.
# Exits non-zero on any crash, leak, timeout or out-of-memory and prints the
# reproducer's path; ends with a table per target.
#   FUZZ_SECONDS    seconds per target (default 60)
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   FUZZ_CACHE_DIR  corpora, reproducers and logs (default ~/.cache/turnsight-fuzz)
#   FUZZ_JOBS       targets run at once (default 2)
#   FUZZ_TARGETS    space-separated subset of the targets (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECS=${FUZZ_SECONDS:-60}
CACHE=${FUZZ_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/turnsight-fuzz}
JOBS=${FUZZ_JOBS:-2}
ALL_TARGETS=(fuzz_lum_walk fuzz_open_expand fuzz_dib_read fuzz_jpeg_read fuzz_png_read
             fuzz_startup fuzz_save_roundtrip fuzz_export)
read -r -a TARGETS <<<"${FUZZ_TARGETS:-${ALL_TARGETS[*]}}"

# --- build -------------------------------------------------------------------
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTURNSIGHT_BUILD_FUZZ=ON -DTURNSIGHT_BUILD_UI=OFF -DTURNSIGHT_BUILD_TESTS=OFF \
  -DTURNSIGHT_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
nice -n 10 cmake --build "$BUILD_DIR" --target "${TARGETS[@]}" fuzz_make_seeds lumtool

# --- seeds ---------------------------------------------------------------------
# Regenerated on every run: the generator's own files, and small demo data
# sets of each image format for the targets that read data files (with the
# option bytes those targets read first).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
SEEDS=$BUILD_DIR/fuzz/seeds
rm -rf "$SEEDS"
"$BUILD_DIR/fuzz/fuzz_make_seeds" "$SEEDS"
demo_dir=$(mktemp -d)
trap 'rm -rf "$demo_dir"' EXIT
for opts in "jpeg" "png" "bmp" "png --upright" "jpeg --quality 20"; do
  name=demo_$(echo "$opts" | tr -cs 'a-z0-9' '_' | sed 's/_$//')
  # shellcheck disable=SC2086
  "$BUILD_DIR/bin/lumtool" demo "$demo_dir/$name.lum" --size 16x16 --step 120 --tilts 0,25 \
    --format $opts >/dev/null
  f=$demo_dir/$name.lum
  cp "$f" "$SEEDS/fuzz_lum_walk/$name"
  { printf '\x00'; cat "$f"; } >"$SEEDS/fuzz_open_expand/${name}_mem"
  { printf '\x01'; cat "$f"; } >"$SEEDS/fuzz_open_expand/${name}_file"
  { printf '\x02\x00\x00'; cat "$f"; } >"$SEEDS/fuzz_save_roundtrip/$name"
  { printf '\x05\x07\x05'; cat "$f"; } >"$SEEDS/fuzz_export/${name}_scaled"
  { printf '\x08\x00\x00'; cat "$f"; } >"$SEEDS/fuzz_export/${name}_turned"
done

# --- fuzzing -------------------------------------------------------------------
mkdir -p "$CACHE/logs"
run_target() {
  local t=$1 corpus=$CACHE/corpus/$1 artifacts=$CACHE/artifacts/$1/ tmp=$CACHE/tmp/$1
  mkdir -p "$corpus" "$artifacts"
  # The target's scratch files go to a folder of its own, removed afterwards
  # even when the target died.
  rm -rf "$tmp"
  mkdir -p "$tmp"
  # New inputs go to the first folder; the seeds and the regression corpus are
  # read as well.
  local rc=0
  TMPDIR=$tmp nice -n 10 "$BUILD_DIR/fuzz/$t" -max_total_time="$SECS" -rss_limit_mb=2048 -timeout=10 \
    -dict="$ROOT/fuzz/fuzz.dict" -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" "$SEEDS/$t" "$ROOT/tests/fuzz_corpus/$t" >"$CACHE/logs/$t.log" 2>&1 || rc=$?
  # Anything but the target's own scratch folder is a temporary file the
  # product left behind.
  local left
  left=$(find "$tmp" -mindepth 1 -maxdepth 1 ! -name 'turnsight-fuzz-*')
  if [ -n "$left" ]; then
    echo "temporary files left behind: $left" >>"$CACHE/logs/$t.log"
    [ "$rc" -eq 0 ] && rc=3
  fi
  rm -rf "$tmp"
  return "$rc"
}

declare -A status
declare -A pid_of
running=0
for t in "${TARGETS[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzzing $t for ${SECS}s"
  run_target "$t" &
  pid_of[$t]=$!
  running=$((running + 1))
done
for t in "${TARGETS[@]}"; do
  if wait "${pid_of[$t]}"; then status[$t]=0; else status[$t]=$?; fi
done

# --- report --------------------------------------------------------------------
failed=0
printf '\n%-22s %12s %8s %10s %8s %8s %8s\n' target executions files bytes cov ft crashes
for t in "${TARGETS[@]}"; do
  log=$CACHE/logs/$t.log
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | awk '{print $2}')
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | awk '{print $2}')
  files=$(find "$CACHE/corpus/$t" -type f | wc -l)
  bytes=$(du -sb "$CACHE/corpus/$t" | awk '{print $1}')
  crashes=0
  if [ "${status[$t]}" -ne 0 ]; then
    crashes=$(grep -c 'Test unit written to' "$log" || true)
    [ "$crashes" -eq 0 ] && crashes=1
  fi
  printf '%-22s %12s %8s %10s %8s %8s %8s\n' "$t" "${execs:-?}" "$files" "$bytes" "${cov:-?}" \
    "${ft:-?}" "$crashes"
done
for t in "${TARGETS[@]}"; do
  if [ "${status[$t]}" -ne 0 ]; then
    failed=1
    echo
    echo "$t failed (exit ${status[$t]}); log: $CACHE/logs/$t.log"
    grep -E 'ERROR: |SUMMARY: ' "$CACHE/logs/$t.log" | head -5 || true
    grep -o 'Test unit written to .*' "$CACHE/logs/$t.log" | sed 's/Test unit written to /reproducer: /' || true
  fi
done
exit "$failed"
