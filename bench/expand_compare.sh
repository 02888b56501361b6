#!/usr/bin/env bash
# lumtool expand against djpeg -bmp on the same 289 images (a demo set at
# 1600 x 1200 with 5-degree steps, JPEG, stored turned): both write every image
# as a BMP file. Rounds alternate between the two so both see the same machine.
# Usage: bench/expand_compare.sh [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
ROUNDS=${1:-3}
LUMTOOL="$BUILD_DIR/bin/lumtool"
SET="$BUILD_DIR/bench/demo_1600x1200_step5_jpeg.lum"
command -v djpeg >/dev/null || { echo "djpeg is not installed" >&2; exit 1; }
[ -x "$LUMTOOL" ] || { echo "build lumtool first ($LUMTOOL)" >&2; exit 1; }
mkdir -p "$BUILD_DIR/bench"
if [ ! -f "$SET" ]; then
  "$LUMTOOL" demo "$SET.part" --size 1600x1200 --step 5 --format jpeg
  mv "$SET.part" "$SET"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/expand_compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# The image files as djpeg gets them: each chunk's payload.
python3 bench/lum_images.py "$SET" "$WORK/jpg"
COUNT=$(ls "$WORK/jpg" | wc -l)

now() { date +%s%N; }
total_lum=0
total_djpeg=0
for round in $(seq 1 "$ROUNDS"); do
  rm -rf "$WORK/a" "$WORK/b"; mkdir -p "$WORK/b"
  t0=$(now)
  "$LUMTOOL" expand "$SET" "$WORK/a" >/dev/null 2>&1
  t1=$(now)
  for f in "$WORK"/jpg/*.jpg; do
    b=$(basename "$f" .jpg)
    djpeg -bmp -outfile "$WORK/b/$b.bmp" "$f"
  done
  t2=$(now)
  lum=$(( (t1 - t0) / 1000000 )); dj=$(( (t2 - t1) / 1000000 ))
  total_lum=$((total_lum + lum)); total_djpeg=$((total_djpeg + dj))
  echo "round $round: lumtool expand ${lum} ms, djpeg -bmp ${dj} ms"
done
[ "$(ls "$WORK/a" | wc -l)" -eq "$COUNT" ] || { echo "lumtool wrote $(ls "$WORK/a" | wc -l) of $COUNT frames" >&2; exit 1; }
awk -v l="$total_lum" -v d="$total_djpeg" -v n="$COUNT" -v r="$ROUNDS" 'BEGIN {
  printf "%d images, %d rounds: lumtool expand %.1f ms/image, djpeg -bmp %.1f ms/image, ratio %.2fx\n",
         n, r, l / n / r, d / n / r, l / d }'
