#!/usr/bin/env bash
# The manual page generator on help texts laid out otherwise than lumtool's
# today (the usage line after the summary, "Subcommands:", "-h,--help"
# items, descriptions continued on the next line), as an argument parser
# library prints them: the synopsis, every command and every option still
# come out, and a help without a command list is refused.
# usage: man_page_test.sh PACKAGING_DIR
set -uo pipefail
GEN=$1/man_page.sh
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cat >"$TMP/tool" <<'EOF'
#!/bin/sh
case "$*" in
  --version) echo "Tool 1.0" ;;
  --help) printf '%s\n' "Jobs on data files." "Usage: tool [OPTIONS] SUBCOMMAND" "" \
    "Options:" "  -h,--help          Print this help message and exit" \
    "  --version          Display program version information and exit" "" \
    "Subcommands:" "  info               print a header" "  web                write a page" ;;
  "info --help") printf '%s\n' "print a header" "Usage: tool info [OPTIONS] FILE" "" \
    "Positionals:" "  FILE TEXT REQUIRED  the data file" "" "Options:" \
    "  --offset UINT      read from byte N" "  --json             print JSON" ;;
  "web --help") printf '%s\n' "write a page" "Usage: tool web [OPTIONS] FILE DIR" "" \
    "Options:" "  --size TEXT        fit or WxH" "                     (default fit)" ;;
  *) exit 1 ;;
esac
EOF
chmod +x "$TMP/tool"
sh "$GEN" "$TMP/tool.1" "$TMP/tool" tool "jobs on data files" --commands || fail "the generator failed"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l "$TMP/tool.1" 2>&1 | col -bx)
echo "$page"
section() { awk -v h="$1" '$0 == h { on = 1; next } on && /^[A-Z]/ { exit } on' <<<"$page"; }
grep -qx ' *tool \[OPTIONS\] SUBCOMMAND' <<<"$(section SYNOPSIS)" || fail "the usage line is not the synopsis"
grep -q 'Usage' <<<"$page" && fail "the usage line stayed in the text"
commands=$(section COMMANDS)
for c in info web; do
  grep -qx "   $c" <<<"$commands" || fail "no section for $c"
done
for text in "--offset UINT" "read from byte N" "--json" "fit or WxH (default fit)" "FILE TEXT REQUIRED"; do
  grep -qF -- "$text" <<<"$commands" || fail "the commands section lacks '$text'"
done
grep -E 'warning|error' <<<"$page" && fail "the page renders with warnings"

# A program said to have commands whose help lists none: no page.
printf '#!/bin/sh\necho "usage: bare FILE"\n' >"$TMP/bare"
chmod +x "$TMP/bare"
sh "$GEN" "$TMP/bare.1" "$TMP/bare" bare "nothing" --commands 2>/dev/null &&
  fail "a page was made without a command list"
[ -e "$TMP/bare.1" ] || [ -e "$TMP/bare.1.tmp" ] && fail "a failed run left a file"

[ "$failures" -eq 0 ] || exit 1
echo "manual page generator checked"
