#!/bin/sh
# Writes a program's manual page (roff) from its own --help text, so that the
# page says what the program says and changes with it.
# usage: man_page.sh OUT PROGRAM NAME SUMMARY [--commands] [--see-also "REF..."]
#   OUT          the page to write (put in place only when whole)
#   PROGRAM      the built program to ask
#   NAME         the name the page is for (and the program's name in it)
#   SUMMARY      the one line after the name in NAME
#   --commands   the program has commands: each one listed under a heading
#                that ends in "commands:" is asked with "NAME COMMAND --help"
#                and described in a section of its own
#   --see-also   other pages, such as "lumtool(1)"
# How a help text is read: "usage:" lines and the lines under them that name
# the program make the synopsis; indented lines that start with "-" are
# options (described from two spaces after the option on, continued on more
# deeply indented lines); indented lines under a heading ("Commands:") are a
# list; everything else is prose, a blank line ending a paragraph.
set -eu
OUT=$1
PROGRAM=$2
NAME=$3
SUMMARY=$4
shift 4
COMMANDS=0
SEE_ALSO=
while [ $# -gt 0 ]; do
  case $1 in
    --commands) COMMANDS=1 ;;
    --see-also) SEE_ALSO=$2; shift ;;
    *) echo "man_page.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done

# The texts are the program's English ones, whatever the builder's locale.
export LC_ALL=C TURNSIGHT_LANG=en
help=$("$PROGRAM" --help)
version=$("$PROGRAM" --version)
[ -n "$help" ] || { echo "man_page.sh: $PROGRAM --help printed nothing" >&2; exit 1; }

# Help text (stdin) to roff: the synopsis first, wherever the usage lines
# stand, then the rest. mode "page": the synopsis and the rest get sections
# of their own; mode "command": the usage lines open the command's section.
to_roff() {
  awk -v mode="$1" -v name="$NAME" '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      if (s ~ /^[.\047]/) s = "\\&" s
      return s
    }
    # A synopsis line: the program'"'"'s name in bold.
    function synopsis(s) {
      sub(/^[Uu][Ss][Aa][Gg][Ee]: */, "", s)
      sub(/^ +/, "", s)
      if (index(s, name) == 1) return "\\fB" name "\\fR" esc(substr(s, length(name) + 1))
      return esc(s)
    }
    function indent(s) { match(s, /^ */); return RLENGTH }
    function flush_item() {
      if (term != "") {
        print ".TP"
        print "\\fB" esc(term) "\\fR"
        if (desc != "") print esc(desc)
      }
      term = ""; desc = ""
    }
    function text_line(line) {
      if (line == "") {
        flush_item()
        if (state == "prose") state = "break"
        return
      }
      # A heading such as "Commands:" or "Options:".
      if (line ~ /^[A-Za-z][A-Za-z ]*:$/) {
        flush_item()
        print ".PP"
        print "\\fB" esc(line) "\\fR"
        state = "list"
        return
      }
      # An option, or an entry of a list under a heading.
      if (line ~ /^ +-/ || (line ~ /^ +[^ ]/ && state == "list" && indent(line) <= 4)) {
        flush_item()
        item_indent = indent(line)
        rest = substr(line, item_indent + 1)
        gap = index(rest, "  ")
        if (gap > 0) {
          term = substr(rest, 1, gap - 1)
          desc = substr(rest, gap)
          sub(/^ +/, "", desc)
        } else {
          term = rest
        }
        if (state != "list") state = "items"
        return
      }
      # The continuation of an item'"'"'s description.
      if (term != "" && indent(line) > item_indent) {
        sub(/^ +/, "", line)
        desc = (desc == "" ? line : desc " " line)
        return
      }
      # Prose: a new paragraph after a blank line, an item or a list.
      sub(/^ +/, "", line)
      flush_item()
      if (state != "prose") { print ".PP"; state = "prose" }
      print esc(line)
    }
    {
      sub(/[ \t]+$/, "")
      lines[++n] = $0
    }
    END {
      # The first "usage:" line and the lines under it that name the
      # program again.
      first = 0; last = -1
      for (i = 1; i <= n && !first; ++i)
        if (tolower(lines[i]) ~ /^usage: /) first = i
      if (first) {
        last = first
        while (last < n && lines[last + 1] ~ ("^ +" name "( |$)")) ++last
        if (mode == "page") print ".SH SYNOPSIS"
        print ".nf"
        for (i = first; i <= last; ++i) print synopsis(lines[i])
        print ".fi"
      }
      if (mode == "page") print ".SH DESCRIPTION"
      state = "start"; term = ""; desc = ""
      for (i = 1; i <= n; ++i)
        if (i < first || i > last) text_line(lines[i])
      flush_item()
    }
  '
}

tmp=$OUT.tmp
trap 'rm -f "$tmp"' EXIT
exec 3>&1 >"$tmp"

upper=$(printf '%s' "$NAME" | tr '[:lower:]' '[:upper:]')
printf '.TH "%s" 1 "" "%s" "User Commands"\n' "$upper" "$version"
# Names such as TURNSIGHT_SCREENSHOT and --offset are never hyphenated.
echo ".nh"
printf '.SH NAME\n%s \\- %s\n' "$NAME" "$(printf '%s' "$SUMMARY" | sed 's/-/\\-/g')"
printf '%s\n' "$help" | to_roff page

if [ "$COMMANDS" -eq 1 ]; then
  # The first word of each indented line under the heading that ends in
  # "commands:", up to the next blank line or heading.
  commands=$(printf '%s\n' "$help" | awk '
    tolower($0) ~ /commands:[ ]*$/ && $0 !~ /^ / { on = 1; next }
    on && $0 !~ /^ +[^ ]/ { on = 0 }
    on { print $1 }')
  [ -n "$commands" ] || {
    echo "man_page.sh: no command list found in '$PROGRAM --help'" >&2
    exit 1
  }
  echo ".SH COMMANDS"
  for c in $commands; do
    text=$("$PROGRAM" "$c" --help)
    printf '.SS %s\n' "$c"
    printf '%s\n' "$text" | to_roff command
  done
fi

if [ -n "$SEE_ALSO" ]; then
  echo ".SH SEE ALSO"
  sep=
  for ref in $SEE_ALSO; do
    printf '%s\\fB%s\\fR(%s)' "$sep" "${ref%%(*}" "$(printf '%s' "${ref#*(}" | tr -d ')')"
    sep=",
"
  done
  echo
fi

exec >&3
mv "$tmp" "$OUT"
trap - EXIT
