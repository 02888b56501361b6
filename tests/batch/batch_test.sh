#!/bin/bash
# Batches of data files as the README runs them: xargs -P over a folder (every
# output made; one bad file makes the batch's status non-zero, the others
# still done) and the Slurm job-array example, checked with bash -n and run as
# two of its tasks without Slurm.
# Usage: batch_test.sh LUMTOOL SOURCE_DIR
set -u
LUMTOOL=$1
SRC=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

SLURM=$SRC/scripts/examples/slurm_batch.sh
bash -n "$SLURM" || fail "the Slurm example is not valid bash"

mkdir -p "$TMP/data"
for name in a b c; do
  "$LUMTOOL" demo "$TMP/data/$name.lum" --size 64x48 --step 60 --tilts 0,25 --format png \
    >/dev/null || fail "demo $name"
done

# The README's line, with lumtool named by the test.
batch() {
  mkdir -p "$2"
  find "$1" -name '*.lum' -print0 |
    xargs -0 -P 2 -I{} sh -c '"$0" web "$1" "$2/$(basename "$1" .lum)"' "$LUMTOOL" {} "$2"
}
batch "$TMP/data" "$TMP/pages" >"$TMP/log" 2>&1
status=$?
[ $status = 0 ] || fail "a batch of good files ends with $status: $(cat "$TMP/log")"
for name in a b c; do
  [ -s "$TMP/pages/$name/index.html" ] || fail "the batch did not write $name/index.html"
done

printf 'not a data file' >"$TMP/data/bad.lum"
batch "$TMP/data" "$TMP/pages2" >"$TMP/log" 2>&1
status=$?
[ $status = 123 ] || fail "a batch with a bad file ends with $status, not 123"
for name in a b c; do
  [ -s "$TMP/pages2/$name/index.html" ] || fail "a bad file kept $name/index.html from being written"
done
[ -e "$TMP/pages2/bad" ] && fail "the bad file left an output"
grep -q "bad.lum" "$TMP/log" || fail "the batch's log does not name the bad file"

# The Slurm example's tasks, as the array would run them: task 1 is b.lum in
# name order (a, b, bad, c); the bad file fails its own task.
for task in 1 2; do
  SLURM_ARRAY_TASK_ID=$task LUMTOOL=$LUMTOOL bash "$SLURM" "$TMP/data" "$TMP/slurm" \
    >"$TMP/task$task.log" 2>&1
  echo $? >"$TMP/task$task.status"
done
[ "$(cat "$TMP/task1.status")" = 0 ] || fail "Slurm task 1 failed: $(cat "$TMP/task1.log")"
[ -s "$TMP/slurm/b/index.html" ] || fail "Slurm task 1 did not write b/index.html"
[ -s "$TMP/slurm/b.mp4" ] || fail "Slurm task 1 did not write b.mp4"
[ "$(cat "$TMP/task2.status")" != 0 ] || fail "Slurm task 2 (bad.lum) did not fail"
SLURM_ARRAY_TASK_ID=9 LUMTOOL=$LUMTOOL bash "$SLURM" "$TMP/data" "$TMP/slurm" 2>/dev/null &&
  fail "a task beyond the files succeeded"

[ $failures = 0 ] && echo "batch examples: all passed"
exit $((failures > 0))
