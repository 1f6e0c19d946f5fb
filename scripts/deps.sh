#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# and the further packages named on its command line (a script that needs
# more than the build, such as strace or clang, names them).
#   scripts/deps.sh [PACKAGE...]
# Idempotent: does nothing when everything is present, and runs
# apt-get update only when something must be installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  zlib1g-dev liblzma-dev libpng-dev libjpeg-dev libjpeg62-turbo-dev
  libogg-dev libvorbis-dev libflac-dev
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  lame twolame mpg123 sox
  python3-pil
  python3-numpy
  fonts-dejavu-core
  vorbis-tools
  libx11-dev
  libxext-dev
  xvfb
  rapidjson-dev
  openmpt123
  libavformat-dev
  libavcodec-dev
  libavutil-dev
  ffmpeg
  libwebkit2gtk-4.1-dev
  xdotool
  file
  clang-format
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
