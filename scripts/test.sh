#!/usr/bin/env bash
# Builds every preset (native, asan, win32, fuzz, web) and runs every test, and each fuzz target
# for a short fixed count of executions. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
. scripts/services.sh

echo "=== format and commit subjects"
bash scripts/check-format.sh
bash scripts/check-commits.sh

jobs=$(nproc)
for preset in native asan win32; do
  echo "=== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
done

# The fuzz targets for libFuzzer, with clang: only what they need.
echo "=== build fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"

# The real-ports variants of the command-line player and the window must build everywhere,
# though they can run only on a machine with a PC speaker and the right to its ports.
echo "=== build native with real ports (zirpa-play and zirpa only)"
cmake -S . -B build/ports -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIRPA_REAL_PORTS=ON \
  -DBUILD_TESTING=OFF -DZIRPA_BENCHMARKS=OFF >/dev/null
cmake --build build/ports -j"$jobs" --target zirpa-play zirpa

echo "=== test native"
start_pulseaudio  # live playback goes to its null sink
export ZIRPA_REQUIRE_LIVE=1
ctest --preset native -j"$jobs"

# --- The web page: its core built with emscripten, its tests in headless Chromium -------------
# The tests compare with the native zirpa-play built above. playwright-core comes from the npm
# registry (the version in tests/web/package-lock.json) when it is not installed yet; the tests
# themselves use no network.
echo "=== build web"
cmake --preset web >/dev/null
cmake --build --preset web -j"$jobs"
echo "=== test web (headless Chromium)"
if [ ! tests/web/node_modules/.package-lock.json -nt tests/web/package-lock.json ]; then
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
fi
node --test tests/web/*.test.mjs
# --- end of the web page ------------------------------------------------------------------------

echo "=== test asan (live playback included)"
ctest --preset asan -j"$jobs"
echo "=== fuzz: each target for a short fixed count of executions"
ctest --preset fuzz -j"$jobs"
echo "=== test win32 (under Wine)"
start_xvfb
start_wine
ctest --preset win32
echo "=== all tests passed"
