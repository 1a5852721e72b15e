#!/usr/bin/env bash
# The main job: installs what it needs, builds the player, and prints the compiled intermediate
# code of a bundled song.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target zirpa-play
build/native/tools/zirpa-play/zirpa-play --dump=code --timer-frequency 400 "${1:-examples/frere_jacques.mml}"
