#!/usr/bin/env bash
# The time until the real viewer has the data on screen, against djpeg
# decoding the same 289 images (a demo set at 1600 x 1200 with 5-degree steps,
# JPEG, stored turned) to /dev/null one after another. The viewer runs on the
# offscreen platform with TURNSIGHT_SCREENSHOT: it opens the file, expands it
# in its dialog, shows the window, saves a picture of it and quits. Its fixed
# waits (the dialog's first step after 500 ms, the picture 300 ms after the
# window shows) are in its figure and are also given apart. Rounds alternate
# which side goes first, so both see the same machine.
# Usage: bench/open_compare.sh [ROUNDS]   (BUILD_DIR defaults to build;
#        STORE=workfile puts the frames in the work file)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
ROUNDS=${1:-3}
VIEWER="$BUILD_DIR/bin/turnsight"
LUMTOOL="$BUILD_DIR/bin/lumtool"
SET="$BUILD_DIR/bench/demo_1600x1200_step5_jpeg.lum"
command -v djpeg >/dev/null || { echo "djpeg is not installed" >&2; exit 1; }
[ -x "$VIEWER" ] && [ -x "$LUMTOOL" ] || { echo "build turnsight and lumtool first" >&2; exit 1; }
mkdir -p "$BUILD_DIR/bench"
if [ ! -f "$SET" ]; then
  "$LUMTOOL" demo "$SET.part" --size 1600x1200 --step 5 --format jpeg
  mv "$SET.part" "$SET"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/open_compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
python3 bench/lum_images.py "$SET" "$WORK/jpg"
COUNT=$(ls "$WORK/jpg" | wc -l)
# A private runtime folder (the viewer's single-instance lock) and settings.
mkdir -p "$WORK/run" "$WORK/config"
chmod 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config" QT_QPA_PLATFORM=offscreen
[ "${STORE:-memory}" = workfile ] && export TURNSIGHT_MEMORY_BUDGET=0
FIXED_MS=800

now() { date +%s%N; }
viewer() {
  local t0 t1
  t0=$(now)
  TURNSIGHT_SCREENSHOT="$WORK/shot.png" "$VIEWER" "$SET" >"$WORK/viewer.out" 2>&1
  t1=$(now)
  grep -q "loaded $COUNT frames" "$WORK/viewer.out" ||
    { echo "the viewer did not load $COUNT frames:" >&2; cat "$WORK/viewer.out" >&2; exit 1; }
  echo $(( (t1 - t0) / 1000000 ))
}
decode() {
  local t0 t1
  t0=$(now)
  for f in "$WORK"/jpg/*.jpg; do djpeg -outfile /dev/null "$f"; done
  t1=$(now)
  echo $(( (t1 - t0) / 1000000 ))
}

echo "load before: $(uptime)"
total_v=0
total_d=0
for round in $(seq 1 "$ROUNDS"); do
  if [ $((round % 2)) -eq 1 ]; then v=$(viewer); d=$(decode); else d=$(decode); v=$(viewer); fi
  total_v=$((total_v + v)); total_d=$((total_d + d))
  echo "round $round: viewer open to screen ${v} ms, djpeg ${d} ms"
done
echo "load after:  $(uptime)"
awk -v v="$total_v" -v d="$total_d" -v n="$COUNT" -v r="$ROUNDS" -v f="$FIXED_MS" 'BEGIN {
  printf "%d images, %d rounds: viewer %.0f ms (%.0f ms without its fixed %d ms waits), djpeg %.0f ms; ratio %.2fx (%.2fx without the waits)\n",
         n, r, v / r, v / r - f, f, d / r, v / d, (v - f * r) / d }'
