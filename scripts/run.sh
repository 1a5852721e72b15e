#!/usr/bin/env bash
# The main job: installs what it needs, builds the player, renders a bundled song to a sound
# file and plays it on the audio device; where there is no audio device, the file is the result.
#   bash scripts/run.sh [SONG.mml]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target zirpa-play
play=build/native/tools/zirpa-play/zirpa-play
song=${1:-examples/frere_jacques.mml}
mkdir -p out
wav=out/$(basename "${song%.*}").wav
"$play" "$song" -o "$wav"
echo "rendered $song to $wav"
status=0
"$play" "$song" || status=$?
case $status in
  0) ;;
  69) echo "no audio device here: listen to $wav instead" ;;  # zirpa-play has said why
  *) exit "$status" ;;
esac
