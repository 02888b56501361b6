#!/usr/bin/env bash
# Drives the real viewer under a real window manager (openbox on a virtual
# X display) and checks what only a window manager decides: the panel's
# stacking above the frame (also in full screen and after a file is handed
# over), its decorations, and the frame's outer size; then, on a 1366 x 768
# screen, that the frame fits the work area with its status bar and that the
# panel stays in its corner of the frame, and that the dialogs' texts are not
# cut at the fonts the system has.
# Usage: window_manager_test.sh BIN_DIR OUT_DIR UI_TESTS
set -uo pipefail
BIN=$1
OUT=$2
UI_TESTS=$3
mkdir -p "$OUT"
for tool in Xvfb openbox xprop xwininfo xdotool wmctrl xmessage import convert md5sum; do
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

# A virtual screen with openbox on it; the screen's size goes to SW and SH.
start_screen() {  # start_screen WIDTH HEIGHT
  SW=$1
  SH=$2
  exec 5<> >(:)
  Xvfb -displayfd 5 -screen 0 "${SW}x${SH}x24" -nolisten tcp >"$WORK/xvfb-$SW.log" 2>&1 &
  XVFB=$!
  PIDS+=($XVFB)
  read -r -t 20 dnum <&5 || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=:$dnum
  # The window manager must be up before any window is looked for: without
  # it the screen has no client list. One more start is tried.
  local attempt
  for attempt in 1 2; do
    openbox --sm-disable >"$WORK/openbox-$SW.log" 2>&1 &
    OPENBOX=$!
    PIDS+=($OPENBOX)
    for _ in $(seq 150); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && return 0
      kill -0 "$OPENBOX" 2>/dev/null || break
      sleep 0.1
    done
    echo "openbox did not come up on the ${SW}x${SH} screen (attempt $attempt):"
    cat "$WORK/openbox-$SW.log"
    kill "$OPENBOX" 2>/dev/null
  done
  echo "FAIL: no window manager"
  exit 1
}

# Starts the viewer on a file and finds its frame (by its title) and its
# panel (the window transient for the frame).
start_viewer() {  # start_viewer FILE
  QT_QPA_PLATFORM=xcb "$BIN/turnsight" "$1" >"$WORK/viewer.log" 2>&1 &
  VIEWER=$!
  PIDS+=($VIEWER)
  local name
  name=$(basename "$1")
  frame=""
  panel=""
  for _ in $(seq 400); do
    frame=$(xdotool search --onlyvisible --name "$name - Turnsight" 2>/dev/null | head -1)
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
  if [ -z "$frame" ] || [ -z "$panel" ]; then
    echo "FAIL: viewer windows did not appear (file $1, frame '${frame}', panel '${panel}')"
    cat "$WORK/viewer.log"
    echo "windows:"
    wmctrl -l 2>&1
    if kill -0 "$VIEWER" 2>/dev/null; then
      echo "the viewer still runs; its threads:"
      gdb -q -batch -p "$VIEWER" -ex "thread apply all bt 12" 2>&1 | grep -E '^(Thread|#)' | head -80
    else
      wait "$VIEWER"
      echo "the viewer ended with $?"
    fi
    exit 1
  fi
  sleep 1
}

# First a screen of 1280 x 1024, the size the frame's size rule is about.
start_screen 1280 1024
"$BIN/lumtool" demo "$WORK/demo.lum" --size 320x240 --step 30 >/dev/null || exit 1
export XDG_RUNTIME_DIR=$WORK/run
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
start_viewer "$WORK/demo.lum"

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
outer_inside_screen() {  # the window with its decorations lies on the screen
  local x y w h l r t b
  read -r x y w h <<<"$(geometry "$1")"
  read -r l r t b <<<"$(extents "$1")"
  [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] && [ $((x + w + r)) -le "$SW" ] && [ $((y + h + b)) -le "$SH" ]
}
panel_undecorated() {  # no frame from the manager, so no buttons on it
  [ "$(extents "$panel")" = "0 0 0 0" ] && xprop -id "$panel" _NET_WM_WINDOW_TYPE | grep -q UTILITY
}
statusbar_visible() {  # the frame's client area reaches no further than the screen
  local x y w h
  read -r x y w h <<<"$(geometry "$frame")"
  [ $((y + h)) -le "$SH" ]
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

# The one-item Help menu opens inside its raised frame: its bottom row is
# the frame's shadow, not the tool bar under the menu.
popup() {  # w h x y of the open popup menu: the viewer's unframed window that is not the panel
  xwininfo -root -children | grep '"Turnsight": ("turnsight"' | grep -v "$(printf '%#x' "$panel")" |
    grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' | head -1 | tr 'x+' '  '
}
menu_open() { [ -n "$(popup)" ]; }
grey_at() {  # grey_at FILE X Y: the pixel's mean channel, 0..255
  convert "$1" -format "%[fx:int(255*(p{$2,$3}.r+p{$2,$3}.g+p{$2,$3}.b)/3)]" info:
}
xdotool key alt+h
if wait_until menu_open; then
  read -r mw mh mx my <<<"$(popup)"
  import -window root "$OUT/wm_help_menu.png" 2>/dev/null
  edge=$(grey_at "$OUT/wm_help_menu.png" $((mx + mw / 2)) $((my + mh - 1)))
  top=$(grey_at "$OUT/wm_help_menu.png" $((mx + mw / 2)) "$my")
  raised() { [ "$top" -gt "$edge" ] && [ "$edge" -lt 160 ]; }
  check "the Help menu has its raised frame (top $top, bottom $edge)" raised
else
  check "the Help menu opens with Alt+H" false
fi
xdotool key Escape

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
wait "$VIEWER" 2>/dev/null
kill "$OPENBOX" "$XVFB" 2>/dev/null
wait "$OPENBOX" "$XVFB" 2>/dev/null

# A small screen of 1366 x 768: 1280 x 1024 does not fit, so the frame takes
# the work area; the status bar stays on the screen and the panel sits in its
# corner of the frame instead of being pushed up over the picture.
start_screen 1366 768
"$BIN/lumtool" demo "$WORK/small.lum" --size 640x480 --step 30 >/dev/null || exit 1
start_viewer "$WORK/small.lum"
sleep 1
takes_work_area() {  # the frame with its decorations is the work area
  local ax ay aw ah x y w h l r t b
  read -r ax ay aw ah <<<"$(xprop -root _NET_WORKAREA | grep -o '[0-9]*, [0-9]*, [0-9]*, [0-9]*' | head -1 | tr -d ',')"
  read -r x y w h <<<"$(geometry "$frame")"
  read -r l r t b <<<"$(extents "$frame")"
  [ $((x - l)) -eq "$ax" ] && [ $((y - t)) -eq "$ay" ] && [ $((w + l + r)) -eq "$aw" ] && [ $((h + t + b)) -eq "$ah" ]
}
# The panel sits in the frame's bottom-right corner (20 px left of and 40 px
# above the client area's corner), not pushed up over the picture.
panel_in_its_corner() {
  local fx fy fw fh px py pw ph
  read -r fx fy fw fh <<<"$(geometry "$frame")"
  read -r px py pw ph <<<"$(geometry "$panel")"
  [ $((px + pw)) -eq $((fx + fw - 20)) ] && [ $((py + ph)) -eq $((fy + fh - 40)) ]
}
# How far the panel reaches over the fitted picture, which lies between black
# margins: on a row above the panel, its right edge is the last pixel that is
# not black. Reported, not checked: the corner rule decides the place.
report_picture_overlap() {
  local fx fy fw fh px py pw ph edge
  read -r fx fy fw fh <<<"$(geometry "$frame")"
  read -r px py pw ph <<<"$(geometry "$panel")"
  import -window root "$WORK/small.png" 2>/dev/null || return 0
  edge=$(convert "$WORK/small.png" -crop "${fw}x1+${fx}+$((py - 10))" +repage -depth 8 txt:- 2>/dev/null |
    awk -v x0="$fx" -F'[(,: )]+' '/^[0-9]/ { if ($0 !~ /#000000/) last = $1 } END { print x0 + last }')
  echo "note: picture's right edge at $edge, panel from $px ($((edge >= px ? edge - px + 1 : 0)) px over it)"
}
check "small screen: frame with its decorations fits the 1366 x 768 screen" outer_inside_screen "$frame"
check "small screen: frame takes the work area" takes_work_area
check "small screen: status bar on screen" statusbar_visible
check "small screen: the frame holds the panel" panel_inside_frame
check "small screen: panel on screen" outer_inside_screen "$panel"
check "small screen: panel in its corner of the frame" panel_in_its_corner
report_picture_overlap
import -window root "$OUT/wm_small_screen.png" 2>/dev/null

kill "$VIEWER" 2>/dev/null

# The dialogs on this screen under the window manager, drawn by the X
# platform with the system's fonts: every label, button and field holds its
# text (each of these tests checks that of its dialog).
dialogs_hold_their_texts() {
  QT_QPA_PLATFORM=xcb "$UI_TESTS" --gtest_brief=1 --gtest_filter='AboutBox.TextsOfDialog100:SaveAsDlg.PanelPresetsInterplayAndReadBack:SelfExtractUiTest.LongPathLosesItsMiddleNotItsName:SelfExtractUiTest.DialogShowsPathCounterAndBarAndClosesItselfAtTheEnd:BatchExportTest.OpensWithThePresetsOfTheHeader:ToneDlgTest.OpensNeutralWithItsControlsAndTheThumbnailAsPreview:ExpandDlgTest.RunsTheJobToTheEndAndClosesItself:SaveDataDlgTest.RunsToTheEndAndEnterDoesNothing' \
    >"$WORK/dialogs.log" 2>&1 || { cat "$WORK/dialogs.log"; return 1; }
}
check "small screen: the dialogs hold their texts under the window manager" dialogs_hold_their_texts
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
