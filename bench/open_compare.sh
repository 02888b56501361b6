#!/usr/bin/env bash
# The time until the real viewer has the data on screen, against djpeg
# decoding the same 289 images (a demo set at 1600 x 1200 with 5-degree steps,
# JPEG, stored turned) to /dev/null one after another, and against libjpeg's
# plain decode of the same files in one process on one core (decode_files). The viewer runs on the
# offscreen platform with TURNSIGHT_SCREENSHOT: it opens the file, expands it
# in its dialog, shows the window, saves a picture of it and quits. Its fixed
# cost (start, the dialog's first step after 500 ms, the picture 300 ms after
# the window shows, the end) is measured on a set of one image of the same
# size in each round and taken off for the second ratio. Rounds alternate
# which side goes first, so both see the same machine.
# FORMAT=png opens the same demo at 10-degree steps stored as PNG (145
# images) instead, against libpng's plain decode (djpeg is then not run).
# Usage: bench/open_compare.sh [ROUNDS]   (BUILD_DIR defaults to build;
#        STORE=workfile puts the frames in the work file)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
ROUNDS=${1:-3}
VIEWER="$BUILD_DIR/bin/turnsight"
DECODE="$BUILD_DIR/bench/decode_files"
LUMTOOL="$BUILD_DIR/bin/lumtool"
FORMAT=${FORMAT:-jpeg}
if [ "$FORMAT" = png ]; then
  SET="$BUILD_DIR/bench/demo_1600x1200_step10_png.lum" STEP=10 EXT=png
else
  SET="$BUILD_DIR/bench/demo_1600x1200_step5_jpeg.lum" STEP=5 EXT=jpg
  command -v djpeg >/dev/null || { echo "djpeg is not installed" >&2; exit 1; }
fi
[ -x "$VIEWER" ] && [ -x "$LUMTOOL" ] && [ -x "$DECODE" ] ||
  { echo "build turnsight, lumtool and the benchmarks first" >&2; exit 1; }
mkdir -p "$BUILD_DIR/bench"
if [ ! -f "$SET" ]; then
  "$LUMTOOL" demo "$SET.part" --size 1600x1200 --step "$STEP" --format "$FORMAT"
  mv "$SET.part" "$SET"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/open_compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
ONE="$WORK/one.lum"
"$LUMTOOL" demo "$ONE" --size 1600x1200 --tilts 0 --format "$FORMAT" >/dev/null
python3 bench/lum_images.py "$SET" "$WORK/img" "$EXT"
COUNT=$(ls "$WORK/img" | wc -l)
# A private runtime folder (the viewer's single-instance lock) and settings.
mkdir -p "$WORK/run" "$WORK/config"
chmod 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config" QT_QPA_PLATFORM=offscreen
[ "${STORE:-memory}" = workfile ] && export TURNSIGHT_MEMORY_BUDGET=0
now() { date +%s%N; }
# viewer FILE FRAMES: milliseconds from start to end of the viewer on FILE.
viewer() {
  local t0 t1
  t0=$(now)
  TURNSIGHT_SCREENSHOT="$WORK/shot.png" "$VIEWER" "$1" >"$WORK/viewer.out" 2>&1
  t1=$(now)
  grep -q "loaded $2 frames" "$WORK/viewer.out" ||
    { echo "the viewer did not load $2 frames:" >&2; cat "$WORK/viewer.out" >&2; exit 1; }
  echo $(( (t1 - t0) / 1000000 ))
}
decode() {
  local t0 t1
  t0=$(now)
  [ "$FORMAT" = png ] && { echo 0; return; }
  for f in "$WORK"/img/*.jpg; do djpeg -outfile /dev/null "$f"; done
  t1=$(now)
  echo $(( (t1 - t0) / 1000000 ))
}
plain() { taskset -c 0 "$DECODE" "$WORK"/img/*."$EXT"; }

echo "load before: $(uptime)"
total_v=0
total_d=0
total_f=0
total_p=0
for round in $(seq 1 "$ROUNDS"); do
  if [ $((round % 2)) -eq 1 ]; then
    v=$(viewer "$SET" "$COUNT"); f=$(viewer "$ONE" 1); d=$(decode); p=$(plain)
  else
    p=$(plain); d=$(decode); f=$(viewer "$ONE" 1); v=$(viewer "$SET" "$COUNT")
  fi
  total_v=$((total_v + v)); total_d=$((total_d + d)); total_f=$((total_f + f))
  total_p=$((total_p + p))
  peer=", djpeg ${d} ms"
  [ "$FORMAT" = png ] && peer=""
  echo "round $round: viewer open to screen ${v} ms (one image ${f} ms)$peer, plain decode ${p} ms"
done
echo "load after:  $(uptime)"
awk -v v="$total_v" -v d="$total_d" -v f="$total_f" -v p="$total_p" -v n="$COUNT" -v r="$ROUNDS" 'BEGIN {
  printf "%d images, %d rounds: viewer %.0f ms, one-image open %.0f ms, plain decode %.0f ms\n",
         n, r, v / r, f / r, p / r
  if (d > 0)
    printf "viewer against djpeg %.2fx (%.2fx without the one-image open)\n", v / d, (v - f) / (d * (n - 1) / n)
  printf "viewer without the one-image open against the plain decode %.2fx\n", (v - f) / (p * (n - 1) / n) }'
