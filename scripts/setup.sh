#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Stampel
# need. Installs only what is missing; needs nothing but Debian's archive.
# The builds (scripts/build.sh, scripts/test-sanitized.sh) use ccache as the
# compiler launcher when it is installed.
set -euo pipefail

PACKAGES=(
  # tool chain; dpkg-dev and file let CPack take the package's dependencies
  # from the libraries it links (scripts/test-package.sh)
  g++ cmake ninja-build pkg-config git python3 dpkg-dev file
  # Qt 6 and its image plugins (TIFF, WebP, TGA, ICO ...)
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqt6svg6-dev
  # FFmpeg 5.1 libraries and SDL2
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libswresample-dev libavutil-dev
  libsdl2-dev
  # fonts: Arial's metric twin, and CJK coverage for Unicode text layers
  fonts-liberation fonts-noto-cjk fonts-dejavu-core
  # tests and benchmarks: GoogleTest, Google Benchmark, ffmpeg/ffprobe as an
  # independent fixture maker and oracle, a virtual display for window checks
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg xvfb xauth
  # the farm recipe's test (GNU parallel), and the checks of the package's
  # AppStream metainfo and desktop entry
  parallel appstream desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
