#!/usr/bin/env bash
# The audio device lost in the middle of live playback: a sound server of the test's own (so
# that the other live tests keep theirs) is killed while zirpa-play plays into it. zirpa-play
# must say so and exit 69 (EX_UNAVAILABLE) soon after, instead of playing on in silence and
# exiting 0, and end with the usual last line of what it played.
#   device_loss_test.sh ZIRPA_PLAY WORKDIR
# Skipped (exit 77) where PulseAudio is not installed, unless ZIRPA_REQUIRE_LIVE=1.
set -euo pipefail
play=$1 work=$2
if ! command -v pulseaudio >/dev/null; then
  echo "no PulseAudio"
  [ "${ZIRPA_REQUIRE_LIVE:-0}" = 1 ] && exit 1
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset PULSE_SERVER
player=
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null || true
  pulseaudio --kill 2>/dev/null || true
}
trap cleanup EXIT
pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 -n \
  --load="module-null-sink sink_name=losssink" --load=module-native-protocol-unix \
  --log-target=file:"$work/pulse.log"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

# A minute of one held note, of which only the start is played.
printf '##\r\nC  4 1\r\nLP 0\r\n##\r\nOFF\r\n##\r\nOFF\r\n' >"$work/held.mml"
# ZIRPA_AUDIO_BUFFER_MS set to nothing is not set: the device opens with its own buffer.
ZIRPA_AUDIO_BUFFER_MS= SDL_AUDIODRIVER=pulseaudio "$play" "$work/held.mml" --duration 60 2>"$work/stderr" &
player=$!
# Playing once the server lists the player's stream.
for _ in $(seq 200); do pactl list short sink-inputs 2>/dev/null | grep -q . && break; sleep 0.05; done
pactl list short sink-inputs | grep -q . || { echo "the player's stream never appeared"; cat "$work/stderr"; exit 1; }

killed=$(date +%s%N)
pulseaudio --kill
status=0
wait "$player" || status=$?
player=
took_ms=$(( ($(date +%s%N) - killed) / 1000000 ))
cat "$work/stderr"
echo "exit $status, $took_ms ms after the sound server was killed"
[ "$status" = 69 ] || { echo "expected exit 69"; exit 1; }
grep -q 'audio device went away' "$work/stderr" || { echo "expected the loss to be told"; exit 1; }
# And the run ends with its usual last line, what was played and why it ended.
tail -n 1 "$work/stderr" | grep -Eq '^zirpa-play: played .*held\.mml on .*: [0-9:.]+ of sound; the audio device failed$' ||
  { echo "expected the last line of what was played"; exit 1; }
# Within a second on an idle machine; the bound leaves room for a busy one and the sanitizers.
[ "$took_ms" -lt 5000 ] || { echo "took longer than 5 s"; exit 1; }
