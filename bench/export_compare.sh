#!/usr/bin/env bash
# lumtool export --format png (every image at its own size) against
# ImageMagick's convert, one process per image and single-threaded as
# compare.sh runs it, on the same 289 images (a demo set at 1600 x 1200 with
# 5-degree steps, JPEG). Rounds alternate which side goes first. Afterwards the
# pixels of every pair of PNG files are compared: the outputs must be the same.
# Usage: bench/export_compare.sh [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
ROUNDS=${1:-3}
LUMTOOL="$BUILD_DIR/bin/lumtool"
SET="$BUILD_DIR/bench/demo_1600x1200_step5_jpeg.lum"
# ImageMagick itself, not a wrapper in front of it, when it is there.
CONVERT=$(command -v convert)
[ -x /usr/bin/convert ] && CONVERT=/usr/bin/convert
export MAGICK_THREAD_LIMIT=${MAGICK_THREAD_LIMIT:-1}
for tool in "$CONVERT" identify; do
  command -v "$tool" >/dev/null || { echo "export_compare.sh: $tool not found" >&2; exit 1; }
done
[ -x "$LUMTOOL" ] || { echo "build lumtool first ($LUMTOOL)" >&2; exit 1; }
mkdir -p "$BUILD_DIR/bench"
if [ ! -f "$SET" ]; then
  "$LUMTOOL" demo "$SET.part" --size 1600x1200 --step 5 --format jpeg
  mv "$SET.part" "$SET"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/export_compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
python3 bench/lum_images.py "$SET" "$WORK/jpg"
COUNT=$(ls "$WORK/jpg" | wc -l)

now() { date +%s%N; }
ours() {
  rm -rf "$WORK/ours"; mkdir -p "$WORK/ours"
  local t0 t1
  t0=$(now)
  "$LUMTOOL" export "$SET" "$WORK/ours" --format png >/dev/null 2>&1
  t1=$(now)
  LAST_OURS=$(((t1 - t0) / 1000000))
}
peer() {
  rm -rf "$WORK/peer"; mkdir -p "$WORK/peer"
  local t0 t1 f
  t0=$(now)
  for f in "$WORK"/jpg/*.jpg; do
    "$CONVERT" "$f" "$WORK/peer/$(basename "$f" .jpg).png"
  done
  t1=$(now)
  LAST_PEER=$(((t1 - t0) / 1000000))
}

total_ours=0
total_peer=0
for round in $(seq 1 "$ROUNDS"); do
  if ((round % 2)); then ours; peer; else peer; ours; fi
  total_ours=$((total_ours + LAST_OURS)); total_peer=$((total_peer + LAST_PEER))
  echo "round $round: lumtool export ${LAST_OURS} ms, convert ${LAST_PEER} ms"
done

# The same pixels in every pair: ImageMagick's signature of each picture's pixels.
[ "$(ls "$WORK/ours" | wc -l)" -eq "$COUNT" ] || { echo "lumtool wrote $(ls "$WORK/ours" | wc -l) of $COUNT images" >&2; exit 1; }
(cd "$WORK/ours" && identify -format '%f %#\n' ./*.png) >"$WORK/ours.sig"
(cd "$WORK/peer" && identify -format '%f %#\n' ./*.png) >"$WORK/peer.sig"
if cmp -s "$WORK/ours.sig" "$WORK/peer.sig"; then
  same="identical pixels in all $COUNT pairs"
else
  same="PIXELS DIFFER in $(diff "$WORK/ours.sig" "$WORK/peer.sig" | grep -c '^<') of $COUNT pairs"
fi
awk -v o="$total_ours" -v p="$total_peer" -v n="$COUNT" -v r="$ROUNDS" -v s="$same" 'BEGIN {
  printf "%d images, %d rounds: lumtool export %.1f ms/image, convert %.1f ms/image, ratio %.2f; %s\n",
         n, r, o / n / r, p / n / r, o / p, s }'
