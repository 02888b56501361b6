#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder and checks
# that its dependencies are Debian's library packages, that it holds the
# installed tree with its documents, and that lintian finds no error in it.
# usage: deb_test.sh BUILD_DIR
set -uo pipefail
BUILD=$1
if ! command -v dpkg-shlibdeps >/dev/null; then
  echo "dpkg-shlibdeps is not installed (dpkg-dev): skipped"
  exit 77
fi
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
(cd "$BUILD" && cpack -G DEB -B "$TMP") >"$TMP/cpack.log" 2>&1 || {
  cat "$TMP/cpack.log"
  echo "FAIL: cpack"
  exit 1
}
DEB=$(ls "$TMP"/*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || { echo "FAIL: no .deb made"; exit 1; }
failures=0
depends=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $depends"
for pkg in libqt6widgets6 libjpeg62-turbo libpng16-16 libgif7 libc6; do
  [[ ", $depends," == *", $pkg "* ]] || { echo "FAIL: $pkg is not a dependency"; failures=$((failures + 1)); }
done
files=$(dpkg-deb -c "$DEB" | awk '{print $6}')
for f in ./usr/bin/turnsight ./usr/bin/lumtool ./usr/bin/Turnsee.exe \
  ./usr/share/applications/turnsight.desktop ./usr/share/thumbnailers/turnsight.thumbnailer \
  ./usr/share/mime/packages/turnsight.xml ./usr/share/icons/hicolor/scalable/apps/turnsight.svg \
  ./usr/share/metainfo/com.kelvo.Turnsight.metainfo.xml \
  ./usr/share/doc/turnsight/copyright ./usr/share/doc/turnsight/changelog.gz \
  ./usr/share/man/man1/turnsight.1.gz ./usr/share/man/man1/lumtool.1.gz \
  ./usr/share/man/man1/Turnsee.exe.1.gz ./usr/share/bash-completion/completions/lumtool; do
  grep -qxF "$f" <<<"$files" || { echo "FAIL: $f is not in the package"; failures=$((failures + 1)); }
done
# The caches are the system's: the package holds none, and the packages that
# keep them renew them by their triggers on the folders our files go to.
for f in ./usr/share/mime/globs ./usr/share/mime/mime.cache ./usr/share/applications/mimeinfo.cache; do
  grep -qxF "$f" <<<"$files" && { echo "FAIL: $f is in the package"; failures=$((failures + 1)); }
done
for t in "shared-mime-info /usr/share/mime/packages" "desktop-file-utils /usr/share/applications"; do
  read -r pkg dir <<<"$t"
  triggers=/var/lib/dpkg/info/$pkg.triggers
  if [ -e "$triggers" ]; then
    grep -qE "^interest(-noawait)? $dir\$" "$triggers" || { echo "FAIL: $pkg has no trigger on $dir"; failures=$((failures + 1)); }
  else
    echo "note: $pkg is not installed; its trigger on $dir was not checked"
  fi
done

# The description: its summary, and lines joined as written (a list of
# strings given to CMake would come out joined by ';').
description=$(dpkg-deb -f "$DEB" Description)
echo "Description: $description"
[[ $description != *";"* ]] || { echo "FAIL: the description holds a ';'"; failures=$((failures + 1)); }
[ "$(wc -l <<<"$description")" -ge 3 ] || { echo "FAIL: no long description"; failures=$((failures + 1)); }

# lintian: no error at all, and none of the warnings named here.
if command -v lintian >/dev/null; then
  lintian --fail-on none --display-info "$DEB" >"$TMP/lintian.log" 2>&1 ||
    { echo "FAIL: lintian did not run"; failures=$((failures + 1)); }
  cat "$TMP/lintian.log"
  FORBIDDEN_WARNINGS="no-manual-page extended-description-line-too-long"
  while read -r level _ tag _; do
    case $level in
      E:) echo "FAIL: lintian error $tag"; failures=$((failures + 1)) ;;
      W:) [[ " $FORBIDDEN_WARNINGS " == *" $tag "* ]] &&
        { echo "FAIL: lintian warning $tag"; failures=$((failures + 1)); } ;;
    esac
  done <"$TMP/lintian.log"
else
  echo "FAIL: lintian is not installed (scripts/deps.sh --test installs it)"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "package checked: ${DEB##*/}"
