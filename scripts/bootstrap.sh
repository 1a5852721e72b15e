#!/usr/bin/env bash
# Installs every Debian package the project needs on a Debian 12 machine. Run as root (or with
# sudo available); safe to run again: it does nothing when everything is installed.
set -euo pipefail

packages=(
  # build, tests, benchmarks (hyperfine and GNU time: scripts/bench-command.sh)
  cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev hyperfine time
  # the sources' format (scripts/check-format.sh)
  clang-format
  # the command-line player: options, audio files, audio device
  libcli11-dev libsndfile1-dev libsdl2-dev
  # the Windows deliverables and their tests under Wine, headless; zirpa.exe's Japanese texts
  # need a Japanese font (Wine replaces "MS UI Gothic" by IPAGothic) and, in its Windows 98
  # run, the locale ja_JP.UTF-8 (code page 932)
  g++-mingw-w64-i686 wine wine32:i386 xvfb x11-utils fonts-ipafont-gothic locales
  # live-playback tests: a headless PulseAudio server with a null sink
  pulseaudio pulseaudio-utils
  # the window on Linux: Qt 6 Widgets (and Qt Test) and its platform plugins: xcb for an X11
  # (or XWayland) desktop, offscreen for its tests
  qt6-base-dev qt6-qpa-plugins
  # the window read as a screen reader reads it: a session bus, the accessibility bus, AT-SPI
  dbus at-spi2-core python3-pyatspi
  # zirpa-play's audio devices by the names the sound server gives them
  libpulse-dev
  # the fuzz targets: clang with libFuzzer and the sanitizers' run-time libraries
  clang libclang-rt-14-dev
  # MIDI files made and read by another program than ours, in the tests of import and export
  python3-mido
  # the release (scripts/release.sh): the Debian package's libraries, build and check, the
  # Windows zip and installer (NSIS), and the install tests' look into the zip
  dpkg-dev lintian nsis zip unzip
)

# --- The web page (scripts/web.sh, its tests in scripts/test.sh) ----------------------------------
# emscripten builds the core to WebAssembly; the tests drive Debian's Chromium through
# playwright-core (npm, tests/web/package.json) under Node.js. A Node.js that brings its own npm
# (a vendor's package) conflicts with Debian's npm, which is taken only where none is there.
packages+=(emscripten chromium nodejs python3)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# --- end of the web page's packages ------------------------------------------------------------

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Another install (an unattended upgrade, a second bootstrap) may hold the package manager's
# locks: wait for it, up to ten minutes, rather than fail at once. DPkg::Lock::Timeout covers
# dpkg's lock; the package lists' lock, which apt-get update takes, is waited for here.
lock_wait_s=600
apt_update() {
  local waited=0
  until "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait_s" update -qq 2>/tmp/bootstrap-update.$$; do
    if ! grep -qi 'lock' /tmp/bootstrap-update.$$ || [ "$waited" -ge "$lock_wait_s" ]; then
      cat /tmp/bootstrap-update.$$ >&2
      rm -f /tmp/bootstrap-update.$$
      return 1
    fi
    [ "$waited" -eq 0 ] && echo "bootstrap: waiting for another install to release the package lists" >&2
    sleep 5
    waited=$((waited + 5))
  done
  rm -f /tmp/bootstrap-update.$$
}
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}" >&2
  dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
  apt_update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait_s" install -y -qq \
    "${missing[@]}" >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  echo "bootstrap: making the locale ja_JP.UTF-8" >&2
  "${sudo[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
