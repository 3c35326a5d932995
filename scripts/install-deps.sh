#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or benchmarks with.
# Idempotent: packages already present are left alone and nothing is printed.
# Runs as root, or through sudo when the caller is not root.
set -euo pipefail

PACKAGES=(
  # toolchain and build
  build-essential g++ cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev clang-format
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the packaged CPU libraries the Z80 and 68000 benchmarks compare with
  libz80ex-dev libunicorn-dev
  xvfb xauth
  # an X server that switches display modes, for the full-screen tests
  xserver-xorg-core xserver-xorg-video-dummy
  # the online run's script finds its processes' groups with ps
  procps
  # window, input, graphics
  libsdl2-dev libx11-dev libgles-dev libegl-dev libgl1-mesa-dri
  libpng-dev libjpeg62-turbo-dev libfreetype-dev
  libtinyxml2-dev libminizip-dev zlib1g-dev
  fonts-dejavu-core
  # audio
  libvorbis-dev libmpg123-dev libspeexdsp-dev
  # placeholder resources (tools/reskit): MP3 encoder and the font copied into them
  libmp3lame-dev fonts-dejavu-core
  # networking and data
  libssl-dev libcurl4-openssl-dev
  libprotobuf-dev protobuf-compiler
  libboost-system-dev libboost-thread-dev libboost-chrono-dev
  libboost-filesystem-dev libboost-date-time-dev
  libjsoncpp-dev libminiupnpc-dev libenet-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
