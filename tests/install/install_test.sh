#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree:
# the programs, the desktop entry, icon, file type, metadata and thumbnailer;
# runs the thumbnailer's command line on generated data and decodes its PNG.
# usage: install_test.sh BUILD_DIR
set -uo pipefail
BUILD=$1
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
PREFIX=$TMP/prefix
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cmake --install "$BUILD" --prefix "$PREFIX" >"$TMP/install.log" 2>&1 || {
  cat "$TMP/install.log"
  echo "FAIL: cmake --install"
  exit 1
}

for f in bin/turnsight bin/lumtool bin/Turnsee.exe; do
  [ -x "$PREFIX/$f" ] || fail "$f is not installed as a program"
done
DESKTOP=$PREFIX/share/applications/turnsight.desktop
ICON=$PREFIX/share/icons/hicolor/scalable/apps/turnsight.svg
MIME=$PREFIX/share/mime/packages/turnsight.xml
META=$PREFIX/share/metainfo/com.kelvo.Turnsight.metainfo.xml
THUMB=$PREFIX/share/thumbnailers/turnsight.thumbnailer
for f in "$DESKTOP" "$ICON" "$MIME" "$META" "$THUMB"; do
  [ -s "$f" ] || fail "${f#"$PREFIX"/} is missing"
done

# Fixed icon sizes, drawn from the SVG where the build had rsvg-convert.
if command -v rsvg-convert >/dev/null; then
  for size in 16 48 256; do
    png=$PREFIX/share/icons/hicolor/${size}x${size}/apps/turnsight.png
    [ "$(identify -format '%w %h' "png:$png" 2>/dev/null)" = "$size $size" ] ||
      fail "the ${size}x${size} icon is missing or of another size"
  done
fi

# The programs name the project's version.
version=$("$PREFIX/bin/lumtool" --version)
[[ $version =~ ^Turnsight\ [0-9]+\.[0-9]+ ]] || fail "lumtool --version printed '$version'"
[ "$(QT_QPA_PLATFORM=offscreen "$PREFIX/bin/turnsight" --version)" = "$version" ] ||
  fail "turnsight --version differs from lumtool's '$version'"

# The entry, its icon and the file type agree with each other.
entry() { sed -n "s/^$1=//p" "$2" | head -1; }
[ "$(entry Icon "$DESKTOP")" = turnsight ] || fail "the desktop entry names another icon"
mime_type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$MIME")
[ -n "$mime_type" ] || fail "the MIME file declares no type"
grep -q 'glob pattern="\*.lum"' "$MIME" || fail "the MIME type does not take *.lum"
# File managers show the type's comment as its name: it names the program.
type_name=$(sed -n 's/.*<comment>\(.*\)<\/comment>.*/\1/p' "$MIME" | head -1)
[[ $type_name == "$(entry Name "$DESKTOP") "* ]] || fail "the file type is called '$type_name'"
for f in "$DESKTOP" "$THUMB"; do
  [[ "$(entry MimeType "$f")" == *"$mime_type;"* ]] || fail "${f##*/} does not name $mime_type"
done
xmllint --noout "$ICON" "$MIME" || fail "the icon or the MIME file is not well-formed XML"
# The install renews the prefix's file-type and desktop-entry caches, so
# *.lum is known at once; update-mime-database has nothing to say about our file.
if command -v update-mime-database >/dev/null; then
  grep -q "^$mime_type:\*\.lum" "$PREFIX/share/mime/globs" || fail "*.lum is not in the installed database"
  XDG_DATA_DIRS=$PREFIX/share update-mime-database "$PREFIX/share/mime" 2>"$TMP/mime.log" || fail "update-mime-database"
  grep -q . "$TMP/mime.log" && { cat "$TMP/mime.log"; fail "update-mime-database complained"; }
fi
if command -v update-desktop-database >/dev/null; then
  grep -q "^$mime_type=.*turnsight.desktop" "$PREFIX/share/applications/mimeinfo.cache" ||
    fail "the desktop entry is not in the installed mimeinfo.cache for $mime_type"
fi
# A staged install (DESTDIR, as packages are made) leaves the caches to the
# system's package triggers.
DESTDIR=$TMP/stage cmake --install "$BUILD" --prefix /usr >"$TMP/stage.log" 2>&1 || fail "staged install"
for f in share/mime/globs share/mime/mime.cache share/applications/mimeinfo.cache; do
  [ -e "$TMP/stage/usr/$f" ] && fail "a staged install made $f"
done
[ -s "$TMP/stage/usr/share/mime/packages/turnsight.xml" ] || fail "the staged install lacks the MIME file"

# Validators, where installed (scripts/deps.sh --test installs both).
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$DESKTOP" || fail "desktop-file-validate"
else
  echo "note: desktop-file-validate is not installed"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$META" || fail "appstreamcli validate"
else
  echo "note: appstreamcli is not installed"
fi

# The manual pages, made from the programs' --help: lumtool's has a section
# for every command its help lists, naming every option of the command's own
# help; each page renders without a warning, the stub's is the viewer's.
MAN1=$PREFIX/share/man/man1
render() { LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l -Tutf8 "$1" 2>&1 | col -bx; }
for page in lumtool turnsight Turnsee.exe; do
  [ -s "$MAN1/$page.1.gz" ] || fail "the manual page $page.1.gz is missing"
done
[ "$(readlink "$MAN1/Turnsee.exe.1.gz")" = turnsight.1.gz ] || fail "Turnsee.exe.1.gz is not turnsight's page"
lumtool_page=$(render "$MAN1/lumtool.1.gz")
commands=$(awk '/^Commands:$/ { on = 1; next } on && !/^  [a-z]/ { on = 0 } on { print $1 }' \
  < <("$PREFIX/bin/lumtool" --help))
[ "$(wc -w <<<"$commands")" -ge 12 ] || fail "lumtool --help lists too few commands: $commands"
for c in $commands; do
  section=$(awk -v c="$c" '$0 ~ "^   " c "$" { on = 1; next } on && /^   [a-z]/ { exit } on' \
    <<<"$lumtool_page")
  [ -n "$section" ] || { fail "lumtool.1 has no section for '$c'"; continue; }
  for opt in $("$PREFIX/bin/lumtool" "$c" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$opt" <<<"$section" || fail "lumtool.1 does not name '$c $opt'"
  done
done
viewer_page=$(render "$MAN1/turnsight.1.gz")
for text in "--version" "--help" "TURNSIGHT_LANG" "Turnsee.exe"; do
  grep -qF -- "$text" <<<"$viewer_page" || fail "turnsight.1 does not name $text"
done
for page in "$lumtool_page" "$viewer_page"; do
  grep -E '^(man|troff|groff|<standard input>|mandoc).*(warning|error)' <<<"$page" &&
    fail "a manual page renders with warnings"
done

# The bash completion, where bash-completion looks for it, completes a
# command's options.
COMPLETION=$PREFIX/share/bash-completion/completions/lumtool
[ -s "$COMPLETION" ] || fail "the bash completion is not installed"
offered=$(bash -c 'source "$1"; COMP_WORDS=(lumtool stack --t); COMP_CWORD=2; _lumtool; echo "${COMPREPLY[*]}"' \
  _ "$COMPLETION")
[ "$offered" = --tilt ] || fail "the installed completion offers '$offered' for 'lumtool stack --t'"

# The thumbnailer's own command line, as a file manager runs it, with %i, %o
# and %s filled in, on data made by the installed lumtool.
export PATH=$PREFIX/bin:$PATH
DATA="$TMP/sample data.lum"
lumtool demo "$DATA" --size 320x240 --step 30 --format png >/dev/null || fail "lumtool demo"
[ "$(entry TryExec "$THUMB")" = lumtool ] || fail "the thumbnailer tries another program"
exec_line=$(entry Exec "$THUMB")
for size in 128 256; do
  OUT="$TMP/thumb $size.png"
  read -r -a words <<<"$exec_line"
  cmd=()
  for w in "${words[@]}"; do
    case $w in
      %i) cmd+=("$DATA") ;;
      %o) cmd+=("$OUT") ;;
      %s) cmd+=("$size") ;;
      *) cmd+=("$w") ;;
    esac
  done
  "${cmd[@]}" || fail "thumbnailer command '${cmd[*]}'"
  read -r w h sd < <(identify -format '%w %h %[fx:standard_deviation]\n' "png:$OUT" 2>/dev/null)
  # 320 x 240 fitted into the size: never larger, never enlarged.
  expect_w=$((size < 320 ? size : 320))
  expect_h=$((expect_w * 3 / 4))
  [ "${w:-0}" = "$expect_w" ] && [ "${h:-0}" = "$expect_h" ] ||
    fail "thumbnail at $size is ${w:-?}x${h:-?}, expected ${expect_w}x${expect_h}"
  awk -v s="${sd:-0}" 'BEGIN { exit !(s > 0.02) }' || fail "thumbnail at $size is blank"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "installed tree checked"
