#!/usr/bin/env bash
# Live playback on a loaded machine: with every core but one kept busy by a spinning process,
# zirpa-play plays a held chord of three voices into a PulseAudio null sink while its monitor
# is recorded (live_probe.cpp): the recording must have no gap of 1 ms or more. Then a chord of
# 10 ms ticks is stopped by SIGTERM and by SIGINT, three times each: the sound must end within
# two ticks (the tick heard and one more, then the cut) and 80 ms for the recorder's latency and
# the busy machine.
#   live_load_test.sh ZIRPA_PLAY LIVE_PROBE WORKDIR
# Needs a PulseAudio server with a sink "nullsink" (scripts/services.sh starts one); without
# one the test is skipped (exit 77), unless ZIRPA_REQUIRE_LIVE=1 says it must run.
set -euo pipefail
play=$1 probe=$2 work=$3
mkdir -p "$work"
. "$(dirname "$0")/need_null_sink.sh"

spinners=()
cleanup() {
  local pid
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
cores=$(nproc)
for _ in $(seq $((cores > 1 ? cores - 1 : 0))); do
  sh -c 'while :; do :; done' &
  spinners+=($!)
done
echo "$cores cores, ${#spinners[@]} spinning"

# C, E and G of octave 4 held; then the same at tempo 2400, ticks of 10 ms.
printf '##\r\nC  4 1\r\nRE 0 0\r\nOFF\r\n##\r\nE  4 1\r\nOFF\r\n##\r\nG  4 1\r\nOFF\r\n' >"$work/held.mml"
printf '##\r\nT  2400\r\nC  4 1\r\nRE 0 0\r\nOFF\r\n##\r\nE  4 1\r\nOFF\r\n##\r\nG  4 1\r\nOFF\r\n' >"$work/fast.mml"

status=0
"$probe" play -- "$play" -q "$work/held.mml" --duration 4 --fade 0 --rate 48000 || status=1
for signal in TERM INT; do
  "$probe" stop --runs 3 --signal "$signal" --bound $((2 * 10 + 80)) -- "$play" -q "$work/fast.mml" || status=1
done
exit "$status"
