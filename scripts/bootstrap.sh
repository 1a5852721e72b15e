#!/usr/bin/env bash
# Installs every Debian package the project needs on a Debian 12 machine. Run as root (or with
# sudo available); safe to run again: it does nothing when everything is installed.
set -euo pipefail

packages=(
  # build, tests, benchmarks
  cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the command-line player: options, resampling, audio files, audio device
  libcli11-dev libsoxr-dev libsndfile1-dev libsdl2-dev
  # the Windows deliverables and their tests under Wine, headless
  g++-mingw-w64-i686 wine wine32:i386 xvfb x11-utils
  # live-playback tests: a headless PulseAudio server with a null sink
  pulseaudio pulseaudio-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "bootstrap: installing ${missing[*]}" >&2
dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
