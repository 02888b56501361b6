#!/usr/bin/env bash
# Compares our pixel routines with the tools a user would otherwise reach for,
# on the same photo-like 1600 x 1200 pictures, interleaved in one run:
#   decode    djpeg -bmp                          vs  bench_cli decode (JPEG -> BMP file)
#   rotate    convert -rotate 30 (PNG out)        vs  bench_cli rotate (interpolated, enlarged)
#   tone      convert -modulate 110,70,111 (PNG)  vs  bench_cli tone 20 -30 10 120
#   sample    convert -sample 640x480 (PNG)       vs  bench_cli scale 640 480 (nearest)
# Each job is one process per picture (start-up, decode, operation, write), as
# a user runs it; the median over all rounds is shown in ms per frame. The last
# column is our operation alone, timed inside bench_cli over 10 repetitions.
#
# Usage: bench/compare.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
ROUNDS=${2:-3}
CLI="$BUILD_DIR/bench/bench_cli"
# ImageMagick runs single-threaded like our routines (OpenMP threads only add
# noise on a shared machine); set MAGICK_THREAD_LIMIT to change that.
export MAGICK_THREAD_LIMIT=${MAGICK_THREAD_LIMIT:-1}
for tool in djpeg convert "$CLI"; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool not found" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PICTURES=()
for seed in 1 2 3; do
  "$CLI" make "$WORK/photo$seed.jpg" "$seed"
  PICTURES+=("$WORK/photo$seed.jpg")
done

now_ns() { date +%s%N; }
# Runs a command line and appends its wall time in ms to the named list.
declare -A SAMPLES
timed() {
  local key=$1
  shift
  local t0 t1
  t0=$(now_ns)
  "$@" >/dev/null 2>&1 || { echo "compare.sh: failed: $*" >&2; exit 1; }
  t1=$(now_ns)
  SAMPLES[$key]+="$(((t1 - t0) / 1000)) "
}

OPS=(decode rotate tone sample)
ours() {
  local op=$1 in=$2
  case $op in
    decode) timed "$op.ours" "$CLI" decode "$in" "$WORK/ours.bmp" ;;
    rotate) timed "$op.ours" "$CLI" rotate "$in" "$WORK/ours.png" 30 ;;
    tone) timed "$op.ours" "$CLI" tone "$in" "$WORK/ours.png" 20 -30 10 120 ;;
    sample) timed "$op.ours" "$CLI" scale "$in" "$WORK/ours.png" 640 480 ;;
  esac
}
peer() {
  local op=$1 in=$2
  case $op in
    decode) timed "$op.peer" djpeg -bmp -outfile "$WORK/peer.bmp" "$in" ;;
    rotate) timed "$op.peer" convert "$in" -rotate 30 "$WORK/peer.png" ;;
    tone) timed "$op.peer" convert "$in" -modulate 110,70,111 "$WORK/peer.png" ;;
    sample) timed "$op.peer" convert "$in" -sample 640x480 "$WORK/peer.png" ;;
  esac
}

for ((round = 0; round < ROUNDS; ++round)); do
  for in in "${PICTURES[@]}"; do
    for op in "${OPS[@]}"; do
      # Alternate which side goes first.
      if (((round + ${#op}) % 2)); then ours "$op" "$in"; peer "$op" "$in"; else peer "$op" "$in"; ours "$op" "$in"; fi
    done
  done
done

# Our operation alone, inside one process.
declare -A ALONE
ALONE[decode]=$("$CLI" decode "${PICTURES[0]}" "$WORK/a.bmp" 10 | awk '{print $2}')
ALONE[rotate]=$("$CLI" rotate "${PICTURES[0]}" "$WORK/a.png" 30 10 | awk '{print $2}')
ALONE[tone]=$("$CLI" tone "${PICTURES[0]}" "$WORK/a.png" 20 -30 10 120 10 | awk '{print $2}')
ALONE[sample]=$("$CLI" scale "${PICTURES[0]}" "$WORK/a.png" 640 480 10 | awk '{print $2}')

median_ms() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {printf "%.1f", (NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2) / 1000}'; }

declare -A PEERS
PEERS=([decode]="djpeg -bmp" [rotate]="convert -rotate 30" [tone]="convert -modulate" [sample]="convert -sample")
printf "%-8s %-22s %10s %10s %12s %12s\n" "job" "peer" "ours ms" "peer ms" "ours/peer" "op alone ms"
for op in "${OPS[@]}"; do
  o=$(echo "${SAMPLES[$op.ours]}" | median_ms)
  p=$(echo "${SAMPLES[$op.peer]}" | median_ms)
  r=$(awk -v o="$o" -v p="$p" 'BEGIN {printf "%.2f", o / p}')
  printf "%-8s %-22s %10s %10s %12s %12s\n" "$op" "${PEERS[$op]}" "$o" "$p" "$r" "${ALONE[$op]}"
done
echo "(${ROUNDS} rounds x ${#PICTURES[@]} pictures, wall-clock medians, 1600 x 1200 q90 JPEG input)"
