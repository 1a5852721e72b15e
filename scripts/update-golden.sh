#!/usr/bin/env bash
# Regenerates the golden files of the fixture songs (tests/fixtures/expected/) from the current
# build of zirpa-play, after a change that is meant to change what it dumps. Review the diff.
# renders.sha256 holds the hashes of renders: a change to it is a change of the sound, which a
# faster sound path must never make (scripts/compare-renders.sh compares with a base build).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target zirpa-play zirpa_play_tests
ZIRPA_UPDATE_GOLDEN=1 build/native/tests/tools/zirpa_play_tests --gtest_filter='Golden.*'
git status --short tests/fixtures/expected
