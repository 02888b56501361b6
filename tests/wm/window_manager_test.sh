#!/usr/bin/env bash
# Drives the real viewer under a real window manager (openbox on a virtual
# X display) and checks what only a window manager decides: the panel's
# stacking above the frame (also in full screen and after a file is handed
# over), its decorations, and the frame's outer size.
# Usage: window_manager_test.sh BIN_DIR OUT_DIR
set -uo pipefail
BIN=$1
OUT=$2
mkdir -p "$OUT"
for tool in Xvfb openbox xprop xwininfo xdotool wmctrl xmessage import md5sum; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

failures=0
passes=0
check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

# A virtual screen of 1280 x 1024, the size the frame's size rule is about.
exec 5<> >(:)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
read -r -t 20 dnum <&5 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$dnum
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

"$BIN/lumtool" demo "$WORK/demo.lum" --size 320x240 --step 30 >/dev/null || exit 1
export XDG_RUNTIME_DIR=$WORK/run
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=xcb "$BIN/turnsight" "$WORK/demo.lum" >"$WORK/viewer.log" 2>&1 &
VIEWER=$!
PIDS+=($VIEWER)

# Both windows up: the frame by its title, the panel as the window transient for it.
frame=""
panel=""
for _ in $(seq 200); do
  frame=$(xdotool search --onlyvisible --name 'demo.lum - Turnsight' 2>/dev/null | head -1)
  if [ -n "$frame" ]; then
    for w in $(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
      if xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | grep -q "# 0x"; then
        t=$(xprop -id "$w" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*')
        [ $((t)) -eq $((frame)) ] && panel=$w
      fi
    done
  fi
  [ -n "$panel" ] && break
  sleep 0.1
done
[ -n "$frame" ] && [ -n "$panel" ] || { echo "FAIL: viewer windows did not appear"; cat "$WORK/viewer.log"; exit 1; }
sleep 1

stacking() { xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*'; }
panel_above_frame() {  # bottom to top: the panel comes after the frame
  local order pf pp i=0
  order=$(stacking)
  for w in $order; do
    [ $((w)) -eq $((frame)) ] && pf=$i
    [ $((w)) -eq $((panel)) ] && pp=$i
    i=$((i + 1))
  done
  [ -n "${pf:-}" ] && [ -n "${pp:-}" ] && [ "$pp" -gt "$pf" ]
}
extents() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -o '[0-9]*, [0-9]*, [0-9]*, [0-9]*' | tr -d ','; }
geometry() {  # x y w h of the client area
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
outer_inside_screen() {  # the window with its decorations lies on the 1280 x 1024 screen
  local x y w h l r t b
  read -r x y w h <<<"$(geometry "$1")"
  read -r l r t b <<<"$(extents "$1")"
  [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] && [ $((x + w + r)) -le 1280 ] && [ $((y + h + b)) -le 1024 ]
}
panel_undecorated() {  # no frame from the manager, so no buttons on it
  [ "$(extents "$panel")" = "0 0 0 0" ] && xprop -id "$panel" _NET_WM_WINDOW_TYPE | grep -q UTILITY
}
statusbar_visible() {  # the frame's client area reaches no further than the screen
  local x y w h
  read -r x y w h <<<"$(geometry "$frame")"
  [ $((y + h)) -le 1024 ]
}

check "panel is above the frame from the start" panel_above_frame
check "panel has no window-manager decorations" panel_undecorated
check "frame with its decorations fits the 1280 x 1024 screen" outer_inside_screen "$frame"
check "status bar on screen" statusbar_visible
import -window root "$OUT/wm_start.png" 2>/dev/null

wait_until() {  # wait_until command...: true once the command holds, within 5 s
  for _ in $(seq 50); do "$@" && return 0; sleep 0.1; done
  "$@"
}
active_window() { xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -1; }
frame_active() { [ $(($(active_window))) -eq $((frame)) ]; }
frame_picture() { import -window "$frame" ppm:- 2>/dev/null | md5sum; }
picture_changed() { [ "$(frame_picture)" != "$1" ]; }

# A click in the picture activates the frame (another window was active
# before it); the panel stays above it.
xmessage -geometry 200x50+900+900 other >/dev/null 2>&1 &
PIDS+=($!)
other=""
for _ in $(seq 50); do
  other=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -1)
  [ -n "$other" ] && break
  sleep 0.1
done
[ -n "$other" ] && xdotool windowactivate "$other" 2>/dev/null
other_active() { [ -n "$other" ] && ! frame_active; }
wait_until other_active
check "another window is active before the click" other_active
read -r fx fy fw fh <<<"$(geometry "$frame")"
xdotool mousemove $((fx + 200)) $((fy + 300)) click 1
check "a click in the picture activates the frame" wait_until frame_active
check "panel above the frame after a click in the picture" panel_above_frame
# A drag in the picture turns the view: a quarter turn round the frame's
# middle passes several stage angles, so the frame's picture changes.
before=$(frame_picture)
cx=$((fx + fw / 2))
cy=$((fy + fh / 2))
xdotool mousemove $((cx - 200)) "$cy" mousedown 1 sleep 0.1 \
  mousemove $((cx - 140)) $((cy - 140)) sleep 0.1 mousemove "$cx" $((cy - 200)) sleep 0.1 \
  mouseup 1
check "a drag in the picture changes the picture" wait_until picture_changed "$before"
check "panel above the frame after a drag in the picture" panel_above_frame
import -window root "$OUT/wm_after_click.png" 2>/dev/null

# Maximise and restore: the state and the frame's size follow.
is_maximised() {
  local state
  state=$(xprop -id "$frame" _NET_WM_STATE)
  grep -q _NET_WM_STATE_MAXIMIZED_VERT <<<"$state" && grep -q _NET_WM_STATE_MAXIMIZED_HORZ <<<"$state"
}
not_maximised() { ! is_maximised; }
size_is() { [ "$(geometry "$frame" | cut -d' ' -f3,4)" = "$1" ]; }
size_is_not() { ! size_is "$1"; }
restored=$(geometry "$frame" | cut -d' ' -f3,4)
wmctrl -i -r "$frame" -b add,maximized_vert,maximized_horz
check "the frame is maximised" wait_until is_maximised
check "the maximised frame has another size" wait_until size_is_not "$restored"
check "panel above the frame after maximising" panel_above_frame
check "panel on screen after maximising" outer_inside_screen "$panel"
import -window root "$OUT/wm_maximised.png" 2>/dev/null
wmctrl -i -r "$frame" -b remove,maximized_vert,maximized_horz
check "the frame is no longer maximised" wait_until not_maximised
check "the restored frame has its size again" wait_until size_is "$restored"
check "panel above the frame after restoring" panel_above_frame

# Full screen (F11, Esc to leave): the panel stays on the screen, above.
is_fullscreen() { xprop -id "$frame" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
not_fullscreen() { ! is_fullscreen; }
read -r fx fy fw fh <<<"$(geometry "$frame")"
xdotool mousemove $((fx + 200)) $((fy + 300)) click 1
xdotool key F11
check "F11 puts the frame in full screen" wait_until is_fullscreen
check "panel above the frame in full screen" panel_above_frame
check "panel on screen in full screen" outer_inside_screen "$panel"
import -window root "$OUT/wm_full_screen.png" 2>/dev/null
xdotool key Escape
check "Esc leaves full screen" wait_until not_fullscreen
check "panel above the frame after full screen" panel_above_frame

# A second process with a file hands it over and ends; no second frame.
cp "$WORK/demo.lum" "$WORK/other.lum"
QT_QPA_PLATFORM=xcb timeout 30 "$BIN/turnsight" "$WORK/other.lum" >"$WORK/second.log" 2>&1
second_rc=$?
check "second process ends with status 0" [ "$second_rc" -eq 0 ]
handed_over() { xdotool search --onlyvisible --name 'other.lum - Turnsight' >/dev/null 2>&1; }
for _ in $(seq 100); do handed_over && break; sleep 0.1; done
check "the running viewer shows the handed-over file" handed_over
frame_count() { xdotool search --onlyvisible --name ' - Turnsight$' 2>/dev/null | wc -l; }
check "still one viewer window" [ "$(frame_count)" -eq 1 ]
check "panel above the frame after the hand-over" panel_above_frame

# A small frame keeps the panel on the screen and inside itself.
wmctrl -i -r "$frame" -e 0,0,0,300,200
sleep 1
panel_inside_frame() {
  local fx fy fw fh px py pw ph
  read -r fx fy fw fh <<<"$(geometry "$frame")"
  read -r px py pw ph <<<"$(geometry "$panel")"
  [ "$px" -ge "$fx" ] && [ "$py" -ge "$fy" ] && [ $((px + pw)) -le $((fx + fw)) ] && [ $((py + ph)) -le $((fy + fh)) ]
}
check "small frame still holds the panel" panel_inside_frame
check "panel on screen with a small frame" outer_inside_screen "$panel"
import -window root "$OUT/wm_small.png" 2>/dev/null

kill "$VIEWER" 2>/dev/null
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
