#!/usr/bin/env bash
# Installs the Debian packages that are missing.
#   deps.sh          what building and running the viewer and lumtool need
#   deps.sh --test   that and what the tests, benchmarks, sanitizers, fuzzers
#                    and the package checks need
set -euo pipefail
# Building, and running the viewer (its Japanese texts and Qt's own dialogs
# in Japanese); xvfb and ImageMagick's import for run.sh without a display.
BUILD_RUN=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev libgif-dev libtiff-dev
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev
  libcli11-dev
  fonts-noto-cjk qt6-translations-l10n
  xvfb xauth imagemagick
)
# The tests and their tools: GoogleTest and Google Benchmark, a window
# manager and X tools, decoders and encoders that check our files, the
# installed tree's validators and icon sizes, the package and its checks,
# the browser test, clang with its sanitizer runtime and clang-format.
TEST=(
  libgtest-dev libbenchmark-dev libspng-dev
  openbox x11-utils xdotool wmctrl
  libjpeg-turbo-progs libtiff-tools ffmpeg
  desktop-file-utils appstream libxml2-utils shared-mime-info librsvg2-bin
  dpkg-dev lintian man-db
  chromium chromium-driver python3-selenium python3-pil
  clang clang-format libclang-rt-14-dev llvm-14
)
PACKAGES=("${BUILD_RUN[@]}")
case ${1:-} in
  --test) PACKAGES+=("${TEST[@]}") ;;
  "") ;;
  *)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
