#!/usr/bin/env bash
# Live playback from the window: the window plays a song into a PulseAudio null sink while its
# monitor is recorded, and the recording is compared with the rendered file of the same song;
# then the time from Stop to silence is measured and printed (see live_window.cpp).
#   live_window_test.sh ZIRPA_PLAY LIVE_WINDOW SOUND_COMPARE SONG WORKDIR
# SONG is six held chords (see live_playback_test.sh): any silence in the recording while it
# plays is a dropout. Needs a PulseAudio server with a sink "nullsink" (scripts/services.sh
# starts one); without one the test is skipped (exit 77), unless ZIRPA_REQUIRE_LIVE=1.
set -euo pipefail
play=$1 window=$2 compare=$3 song=$4 work=$5
mkdir -p "$work"
. "$(dirname "$0")/need_null_sink.sh"

"$play" "$song" -o "$work/rendered.wav" --rate 48000
SDL_AUDIODRIVER=pulseaudio QT_QPA_PLATFORM=offscreen "$window" "$song" "$work"
"$compare" "$work/rendered.wav" "$work/recording.raw" 48000 0.12 0.4 1.2 2.0 2.8 3.6 4.4
