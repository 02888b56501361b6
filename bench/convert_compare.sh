#!/usr/bin/env bash
# lumtool convert against ImageMagick on the same 289 images (a demo set at
# 1600 x 1200 with 5-degree steps, JPEG): both turn every image into a
# 640 x 480 PNG by nearest-neighbour sampling. ImageMagick runs once per
# image (convert IN.jpg -sample 640x480 OUT.png), single-threaded; lumtool
# converts the whole data file in one process. Rounds alternate between the
# two so both see the same machine. Wall and CPU times are shown, since the
# machines that run this are often busy.
#
# Then the outputs are checked: lumtool with one thread and with two must
# write the same data file (BMP, so no time stamp differs), and every image
# is compared pixel for pixel with ImageMagick's.
#
# Usage: bench/convert_compare.sh [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
ROUNDS=${1:-3}
LUMTOOL="$BUILD_DIR/bin/lumtool"
SET="$BUILD_DIR/bench/demo_1600x1200_step5_jpeg.lum"
# The real ImageMagick, not a wrapper script in front of it.
CONVERT=$(command -v convert-im6.q16 || command -v convert || true)
[ -x /usr/bin/convert ] && CONVERT=/usr/bin/convert
[ -n "$CONVERT" ] || { echo "ImageMagick convert is not installed" >&2; exit 1; }
[ -x "$LUMTOOL" ] || { echo "build lumtool first ($LUMTOOL)" >&2; exit 1; }
export MAGICK_THREAD_LIMIT=1
mkdir -p "$BUILD_DIR/bench"
if [ ! -f "$SET" ]; then
  "$LUMTOOL" demo "$SET.part" --size 1600x1200 --step 5 --format jpeg
  mv "$SET.part" "$SET"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/convert_compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Writes each image chunk's payload of a data file into a folder as
# NNNN_TT_AAA.EXT (serial, tilt, angle).
extract() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, struct, sys
src, out, ext = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(out, exist_ok=True)
data = open(src, 'rb').read()
pos = 0
def chunk():
    global pos
    tag, typ, serial, tilt, angle, length = struct.unpack_from('<3sBIHHI', data, pos)
    pos += 16
    return typ, serial, tilt, angle, length
for _ in range(2):
    typ, *_, length = chunk(); pos += length
while pos + 16 <= len(data):
    typ, serial, tilt, angle, length = chunk()
    if typ != 3: break
    with open(os.path.join(out, '%04d_%02d_%03d.%s' % (serial, tilt, angle, ext)), 'wb') as g:
        g.write(data[pos:pos + length])
    pos += length
PY
}
extract "$SET" "$WORK/jpg" jpg
COUNT=$(ls "$WORK/jpg" | wc -l)

now() { date +%s%N; }
cpu_ms() { awk '{printf "%d", ($1 + $2) * 1000}' "$1"; }
wall_lum=0; wall_im=0; cpu_lum=0; cpu_im=0
for round in $(seq 1 "$ROUNDS"); do
  rm -rf "$WORK/im"; mkdir -p "$WORK/im"
  run_lum() {
    local t0 t1
    t0=$(now)
    /usr/bin/time -f "%U %S" -o "$WORK/lum.time" \
      "$LUMTOOL" convert "$SET" "$WORK/ours.lum" --format png --size 640x480 >/dev/null 2>&1
    t1=$(now)
    lum=$(( (t1 - t0) / 1000000 ))
  }
  run_im() {
    local t0 t1
    t0=$(now)
    /usr/bin/time -f "%U %S" -o "$WORK/im.time" bash -c '
      for f in "$1"/jpg/*.jpg; do
        "$2" "$f" -sample 640x480 "$1/im/$(basename "$f" .jpg).png"
      done' _ "$WORK" "$CONVERT"
    t1=$(now)
    im=$(( (t1 - t0) / 1000000 ))
  }
  if (( round % 2 )); then run_lum; run_im; else run_im; run_lum; fi
  wall_lum=$((wall_lum + lum)); wall_im=$((wall_im + im))
  cl=$(cpu_ms "$WORK/lum.time"); ci=$(cpu_ms "$WORK/im.time")
  cpu_lum=$((cpu_lum + cl)); cpu_im=$((cpu_im + ci))
  echo "round $round: lumtool convert ${lum} ms (cpu ${cl}), convert -sample ${im} ms (cpu ${ci})"
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
awk -v l="$wall_lum" -v i="$wall_im" -v cl="$cpu_lum" -v ci="$cpu_im" -v n="$COUNT" -v r="$ROUNDS" 'BEGIN {
  printf "%d images, %d rounds: lumtool convert %.1f ms/image, ImageMagick %.1f ms/image, wall ratio %.2f\n",
         n, r, l / n / r, i / n / r, l / i
  printf "cpu: lumtool convert %.1f ms/image, ImageMagick %.1f ms/image, cpu ratio %.2f\n",
         cl / n / r, ci / n / r, cl / ci }'

# One thread and two write the same file.
"$LUMTOOL" convert "$SET" "$WORK/one.lum" --format bmp --size 640x480 --threads 1 >/dev/null 2>&1
"$LUMTOOL" convert "$SET" "$WORK/two.lum" --format bmp --size 640x480 --threads 2 >/dev/null 2>&1
if cmp -s "$WORK/one.lum" "$WORK/two.lum"; then
  echo "one thread and two threads: identical data files"
else
  echo "one thread and two threads: DIFFERENT data files" >&2; exit 1
fi
# Every image, pixel for pixel, against ImageMagick's decode of the stored
# JPEG sampled by the nearest-neighbour rule of the image writer (output
# row k from the bottom takes source row k x 1200 / 480 from the bottom,
# column j takes column j x 1600 / 640). ImageMagick's -sample takes the
# pixel at the centre of each cell instead, so its pictures are shifted by a
# fraction of a source pixel and are compared only for the record.
extract "$WORK/ours.lum" "$WORK/ours" png
[ "$(ls "$WORK/ours" | wc -l)" -eq "$COUNT" ] || { echo "lumtool wrote $(ls "$WORK/ours" | wc -l) of $COUNT images" >&2; exit 1; }
python3 - "$WORK" "$CONVERT" <<'PY'
import os, subprocess, sys
work, convert = sys.argv[1], sys.argv[2]
def rgb(path):
    return subprocess.run([convert, path, '-depth', '8', 'rgb:-'], check=True,
                          capture_output=True).stdout
W, H, w, h = 1600, 1200, 640, 480
cols = [j * W // w for j in range(w)]
names = sorted(n[:-4] for n in os.listdir(os.path.join(work, 'ours')))
same = same_im = 0
first = None
for n in names:
    full = rgb(os.path.join(work, 'jpg', n + '.jpg'))
    ours = rgb(os.path.join(work, 'ours', n + '.png'))
    rows = []
    for t in range(h):                      # output row t from the top
        k = h - 1 - t                       # ... is row k from the bottom
        src = H - 1 - k * H // h            # source row, from the top
        row = full[src * W * 3:(src + 1) * W * 3]
        rows.append(b''.join(row[3 * c:3 * c + 3] for c in cols))
    if b''.join(rows) == ours:
        same += 1
    elif first is None:
        first = n
    if rgb(os.path.join(work, 'im', n + '.png')) == ours:
        same_im += 1
print('pixels against ImageMagick\'s decode sampled by the same rule: %d of %d images identical%s'
      % (same, len(names), ', first difference in ' + first if first else ''))
print('pixels against convert -sample (cell centres): %d of %d images identical' % (same_im, len(names)))
sys.exit(0 if same == len(names) else 1)
PY
