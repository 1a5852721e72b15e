#!/usr/bin/env bash
# A watched song edited while it plays on the audio device: zirpa-play --watch plays a whole
# note C4 round and round (ticks of 100 ms) into a PulseAudio null sink, and the song is saved
# with A4 in its place, as an editor saves (a new file renamed over it), at a moment anywhere
# within its ticks. The new pitch must be heard on the sink's monitor within two ticks and 50 ms
# of the save, whatever the device's deep buffer holds (live_probe.cpp's edit mode), five times.
#   live_watch_test.sh ZIRPA_PLAY LIVE_PROBE WORKDIR
# Needs a PulseAudio server with a sink "nullsink" (scripts/services.sh starts one); without
# one the test is skipped (exit 77), unless ZIRPA_REQUIRE_LIVE=1 says it must run.
set -euo pipefail
play=$1 probe=$2 work=$3
mkdir -p "$work"
. "$(dirname "$0")/need_null_sink.sh"
# Tempo 240 at the designed length: floor(2400 / 240 + 0.4) x 400 iterations of 1/40000 s.
printf '##\r\nT  240\r\nC  4 1\r\nRE 0 0\r\n##\r\nOFF\r\n##\r\nOFF\r\n' >"$work/old.mml"
printf '##\r\nT  240\r\nA  4 1\r\nRE 0 0\r\n##\r\nOFF\r\n##\r\nOFF\r\n' >"$work/new.mml"
"$probe" edit --song "$work/song.mml" --old "$work/old.mml" --new "$work/new.mml" --old-hz 262 --new-hz 440 \
  --runs 5 --bound $((2 * 100 + 50)) -- "$play" -q --watch "$work/song.mml"
