#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the viewer need.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev libspng-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth fonts-noto-cjk
  openbox x11-utils xdotool wmctrl
  libjpeg-turbo-progs imagemagick
  libgif-dev desktop-file-utils appstream libxml2-utils shared-mime-info dpkg-dev
  librsvg2-bin
  chromium chromium-driver python3-selenium python3-pil
  libtiff-dev libtiff-tools
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev ffmpeg
  qt6-translations-l10n qt6-l10n-tools
  clang clang-format libclang-rt-14-dev llvm-14
)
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
