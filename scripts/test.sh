#!/usr/bin/env bash
# The project's whole test run, in stages: each builds what it tests and runs its tests, and says
# its name and how long it took. Installs what it needs first.
#   bash scripts/test.sh                 every stage, in the order of the table below
#   bash scripts/test.sh native web      only these stages, in this order (a fast loop)
#   bash scripts/test.sh --help          the stages and what each runs
# ZIRPA_JOBS=N builds and runs tests with N jobs (default: every core).
#
# A new stage is a function stage_NAME and a line in `stages`; a stage that needs another's
# build makes that build itself (a no-op when the other stage ran first).
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(
  "format   the sources' format and the commit subjects"
  "native   build the native preset; its tests, live playback into a headless sound server"
  "ports    build zirpa-play and zirpa with the real ports (they run only on a PC speaker)"
  "web      build the web page; its tests in headless Chromium, against the native zirpa-play"
  "asan     build the sanitizers' preset; its tests, live playback included"
  "fuzz     build the fuzz targets with clang; each for a short fixed count of executions"
  "win32    build the Windows preset; its tests under Wine and Xvfb"
  "release  build the release (scripts/release.sh); install it as a user would, test, remove"
)

usage() {
  echo "usage: bash scripts/test.sh [STAGE...]    (no stage: all of them, in this order)"
  echo "stages:"
  local s
  for s in "${stages[@]}"; do echo "  $s"; done
}

names=()
for s in "${stages[@]}"; do names+=("${s%% *}"); done
chosen=()
for arg in "$@"; do
  case $arg in
    -h | --help) usage; exit 0 ;;
  esac
  if [[ " ${names[*]} " != *" $arg "* ]]; then
    echo "test.sh: no stage named '$arg'" >&2
    usage >&2
    exit 64
  fi
  chosen+=("$arg")
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${names[@]}")

bash scripts/bootstrap.sh
. scripts/services.sh
jobs=${ZIRPA_JOBS:-$(nproc)}
export ZIRPA_REQUIRE_LIVE=1  # the live tests fail, not skip, where the sound server is missing

# The headless services (scripts/services.sh), each started once for the stages that need it.
started_services=" "
need() {  # pulseaudio | xvfb | wine
  [[ $started_services == *" $1 "* ]] && return 0
  "start_$1"
  started_services+="$1 "
}

build() {  # preset [cmake --build arguments...]
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$@" -j"$jobs"
}

stage_format() {
  bash scripts/check-format.sh
  bash scripts/check-commits.sh
}

stage_native() {
  build native
  need pulseaudio  # live playback goes to its null sink
  ctest --preset native -j"$jobs"
}

# The real-ports variants of the command-line player and the window must build everywhere,
# though they can run only on a machine with a PC speaker and the right to its ports.
stage_ports() {
  cmake -S . -B build/ports -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIRPA_REAL_PORTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DBUILD_TESTING=OFF -DZIRPA_BENCHMARKS=OFF >/dev/null
  cmake --build build/ports -j"$jobs" --target zirpa-play zirpa
}

# The web page: its core built with emscripten, its tests in headless Chromium. The tests
# compare with the native zirpa-play. playwright-core comes from the npm registry (the version in
# tests/web/package-lock.json) when it is not installed yet; the tests themselves use no network.
web_test_modules() {
  if [ ! tests/web/node_modules/.package-lock.json -nt tests/web/package-lock.json ]; then
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
stage_web() {
  build native --target zirpa-play
  build web
  web_test_modules
  node --test tests/web/*.test.mjs
}

stage_asan() {
  build asan
  need pulseaudio
  ctest --preset asan -j"$jobs"
}

stage_fuzz() {
  build fuzz
  ctest --preset fuzz -j"$jobs"
}

stage_win32() {
  build win32
  need xvfb
  need wine
  ctest --preset win32
}

stage_release() {
  bash scripts/release.sh
  need xvfb
  need wine
  web_test_modules
  bash tests/release/install_test.sh dist
}

duration() {  # seconds -> "1m 05s"
  printf '%dm %02ds' $(($1 / 60)) $(($1 % 60))
}
report=()
current=""
started=0
on_exit() {
  local status=$?
  if [ -n "$current" ]; then
    report+=("$(printf '%-8s FAILED after %s' "$current" "$(duration $((SECONDS - started)))")")
  fi
  if [ ${#report[@]} -gt 0 ]; then
    echo "=== stages"
    printf '  %s\n' "${report[@]}"
  fi
  _zirpa_cleanup
  exit "$status"
}
trap on_exit EXIT

for name in "${chosen[@]}"; do
  echo "=== stage $name"
  current=$name
  started=$SECONDS
  "stage_$name"
  report+=("$(printf '%-8s passed in %s' "$name" "$(duration $((SECONDS - started)))")")
  echo "=== stage $name passed in $(duration $((SECONDS - started)))"
  current=""
done
echo "=== stages"
printf '  %s\n' "${report[@]}"
report=()
echo "=== all tests passed"
