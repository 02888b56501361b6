#!/usr/bin/env bash
# Installs what building and running need, builds the viewer, lumtool and the
# demo data (Release; no tests) and opens the viewer on the demo data.
# Without a display the viewer runs on a virtual one and a screenshot is saved.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh --run
BUILD_DIR=${BUILD_DIR:-build}
VIEWER="$BUILD_DIR/bin/turnsight"
DEMO="$BUILD_DIR/demo/demo.lum"
ARGS=()
if [ -f "$DEMO" ]; then ARGS+=("$DEMO"); fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$VIEWER" "${ARGS[@]}"
fi
SHOT="$PWD/$BUILD_DIR/screenshot.png"
echo "No display: running the viewer on a virtual display."
xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
  "$1" "${@:3}" & pid=$!
  sleep "${TURNSIGHT_SHOT_DELAY:-6}"
  import -window root "$2"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
' _ "$VIEWER" "$SHOT" "${ARGS[@]}"
echo "Screenshot saved: $SHOT"
