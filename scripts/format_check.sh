#!/usr/bin/env bash
# Fails, naming the files, when a C++ file differs from what clang-format
# makes of it; runs first in the tests so a style slip fails in seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$FORMAT" ]; then
  echo "clang-format is missing (scripts/deps.sh --test installs it)" >&2
  exit 1
fi
bad=()
while IFS= read -r -d '' f; do
  if ! "$FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done < <(git ls-files -z '*.cpp' '*.h' '*.cc' '*.hpp' 2>/dev/null || find src tools tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0)
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted (run clang-format -i on them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format: every C++ file is formatted"
