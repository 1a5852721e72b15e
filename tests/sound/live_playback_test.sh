#!/usr/bin/env bash
# Live playback through the audio device: plays a song into a PulseAudio null sink, records the
# sink's monitor, and compares the recording with the rendered file of the same song.
#   live_playback_test.sh ZIRPA_PLAY SOUND_COMPARE SONG WORKDIR
# SONG is six chords of three voices, a quarter note (0.8 s) each, sounding without a rest: any
# silence in the recording while it plays is a dropout. The strongest frequency of each chord
# is compared.
# Needs a PulseAudio server with a sink "nullsink" (scripts/services.sh starts one); without
# one the test is skipped (exit 77), unless ZIRPA_REQUIRE_LIVE=1 says it must run.
set -euo pipefail
play=$1 compare=$2 song=$3 work=$4
mkdir -p "$work"
. "$(dirname "$0")/need_null_sink.sh"

"$play" "$song" -o "$work/rendered.wav" --rate 48000

rec=$work/recording.raw
parec -d nullsink.monitor --format=s16le --channels=1 --rate=48000 --latency-msec=10 >"$rec" &
recorder=$!
trap 'kill $recorder 2>/dev/null || true' EXIT
# The recording has begun once the server lists its stream.
for _ in $(seq 100); do
  pactl list short source-outputs | grep -q . && break
  sleep 0.05
done

SDL_AUDIODRIVER=pulseaudio "$play" "$song" --rate 48000 >/dev/null
# The device's own buffer still plays for a moment after the player returns.
sleep 0.3
kill -INT $recorder
wait $recorder 2>/dev/null || true

# The lengths agree within the recorder's latency and the cut's fade; each
# chord has the same strongest frequency; and the recording has no gap.
"$compare" "$work/rendered.wav" "$rec" 48000 0.12 0.4 1.2 2.0 2.8 3.6 4.4
