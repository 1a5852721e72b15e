#!/usr/bin/env bash
# Measures live playback on a loaded machine (a measurement, not a test): with every core but
# one kept busy by a spinning process, plays into a PulseAudio null sink of its own and records
# the sink's monitor (tests/sound/live_probe.cpp, live_window_probe.cpp):
#   - gaps of 1 ms or more in a held three-voice chord played for 9.6 s: paplay of the rendered
#     file (its default buffer), zirpa-play counting loops (--timer-frequency 400) and with the
#     high-resolution counter, the window, and zirpa-play with the device's buffer at several
#     sizes (ZIRPA_AUDIO_BUFFER_MS); with the processor time each took;
#   - the time from SIGINT or SIGTERM to zirpa-play, and from the window's Stop, to silence, at
#     tempo 2400 (ticks of 10 ms): ten of each;
#   - how far the grid (zirpa-play's on a terminal, the window's labels) is from the onsets of
#     the notes heard.
#   scripts/live-gaps.sh [RUNS] [BUFFER_MS...]   (default 3 runs; buffers 20 40 80 120 200)
# Needs the native build (cmake --build --preset native).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
buffers=("$@")
[ ${#buffers[@]} -gt 0 ] || buffers=(20 40 80 120 200)
build=build/native
play=$build/tools/zirpa-play/zirpa-play
probe=$build/tests/sound/live_probe
window=$build/tests/sound/live_window_probe
for tool in "$play" "$probe"; do
  [ -x "$tool" ] || { echo "live-gaps: $tool is not built" >&2; exit 1; }
done

. scripts/services.sh
start_pulseaudio
work=$(mktemp -d)
_zirpa_cleanups+=("rm -rf $work")

# The held chord: C, E and G of octave 4, a whole note each, round and round.
printf '##\r\nC  4 1\r\nRE 0 0\r\nOFF\r\n##\r\nE  4 1\r\nOFF\r\n##\r\nG  4 1\r\nOFF\r\n' >"$work/held.mml"
# The same at tempo 2400: a tick of 10 ms with the length slider at 400.
printf '##\r\nT  2400\r\nC  4 1\r\nRE 0 0\r\nOFF\r\n##\r\nE  4 1\r\nOFF\r\n##\r\nG  4 1\r\nOFF\r\n' \
  >"$work/fast.mml"
# Six notes of a quarter each, a quarter's rest after each: onsets to find in the recording.
printf '##\r\nC  4 4\r\nR  0 4\r\nE  4 4\r\nR  0 4\r\nG  4 4\r\nR  0 4\r\nC  5 4\r\nR  0 4\r\nA  4 4\r\nR  0 4\r\nD  5 4\r\nR  0 4\r\nEND\r\n##\r\nOFF\r\n##\r\nOFF\r\n' \
  >"$work/notes.mml"
"$play" -q "$work/held.mml" --duration 9.6 --fade 0 --rate 48000 -o "$work/held.wav"

cores=$(nproc)
spinners=$((cores > 1 ? cores - 1 : 0))
for _ in $(seq "$spinners"); do
  sh -c 'while :; do :; done' &
  _zirpa_cleanups+=("kill $!")
done
echo "$(uname -m), $cores cores, $spinners of them spinning; $runs runs of each; $(date -u '+%F %H:%M') UTC"

measure() {  # label command...: the runs, one line each
  local label=$1 run
  shift
  for run in $(seq "$runs"); do
    printf '%-32s run %d: %s\n' "$label" "$run" "$("$@" 2>/dev/null || true)"
  done
}

held=("$work/held.mml" --duration 9.6 --fade 0 --rate 48000)
measure "paplay (its default buffer)" "$probe" play -- paplay "$work/held.wav"
measure "zirpa-play --timer-frequency 400" "$probe" play -- "$play" -q "${held[@]}" --timer-frequency 400
measure "zirpa-play (counter)" "$probe" play -- "$play" -q "${held[@]}"
if [ -x "$window" ]; then
  measure "window" env QT_QPA_PLATFORM=offscreen "$window" play "$work/held.mml" 9.6 "$work/window"
fi
for ms in "${buffers[@]}"; do
  measure "zirpa-play, buffer $ms ms" env ZIRPA_AUDIO_BUFFER_MS="$ms" "$probe" play -- "$play" -q "${held[@]}"
done

echo "stop to silence at ticks of 10 ms:"
"$probe" stop --runs 10 --signal INT -- "$play" -q "$work/fast.mml" | sed 's/^/  zirpa-play SIGINT: /' || true
"$probe" stop --runs 10 --signal TERM -- "$play" -q "$work/fast.mml" | sed 's/^/  zirpa-play SIGTERM: /' || true
if [ -x "$window" ]; then
  QT_QPA_PLATFORM=offscreen "$window" stop "$work/fast.mml" 10 "$work/window" | sed 's/^/  window Stop: /' || true
fi

echo "grid against the sound:"
"$probe" grid --bound 1000 -- "$play" "$work/notes.mml" | sed 's/^/  zirpa-play: /' || true
if [ -x "$window" ]; then
  QT_QPA_PLATFORM=offscreen "$window" grid "$work/notes.mml" "$work/window" | sed 's/^/  window: /' || true
fi
