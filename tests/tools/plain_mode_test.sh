#!/usr/bin/env bash
# zirpa-play on a terminal (a pseudo-terminal from script(1)) as a screen reader hears it: with
# --plain, or TERM=dumb, every line is written once, with no carriage return to redraw it and no
# escape sequence; without, the display is redrawn in place. Renders first; then live playback,
# which needs a PulseAudio server with a sink "nullsink" (scripts/services.sh starts one):
# without one that part is skipped (exit 77 at the end), unless ZIRPA_REQUIRE_LIVE=1.
#   plain_mode_test.sh ZIRPA_PLAY WORKDIR
set -euo pipefail
play=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
failures=0

fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}

# Runs zirpa-play ARGS... on a pseudo-terminal with the environment given before it, and leaves
# what the terminal received in $work/seen, its line ends as the program wrote them (the
# terminal's own CR before each LF taken away).
on_terminal() {
  local env=() args
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  printf -v args ' %q' "$play" "$@"
  env "${env[@]}" NO_COLOR=1 timeout 60 script -qec "$args" /dev/null </dev/null >"$work/raw" || {
    fail "zirpa-play$args exited with $?"
    cat "$work/raw" >&2
  }
  sed 's/\r$//' "$work/raw" >"$work/seen"
}

# Only whole lines: no carriage return, no escape sequence, and each line once in a row.
expect_plain() {
  local what=$1
  if grep -q $'[\r\e]' "$work/seen"; then
    fail "$what: redrawn, not plain:"
    cat -A "$work/seen" >&2
  fi
  if [ -n "$(uniq -d "$work/seen")" ]; then
    fail "$what: a line written twice in a row:"
    cat "$work/seen" >&2
  fi
}

expect_line() {  # what, a line the terminal must show (an extended regular expression)
  grep -Eq "$2" "$work/seen" || {
    fail "$1: no line like /$2/ in:"
    cat -A "$work/seen" >&2
  }
}

printf '##\r\nT  120\r\nC  4 4\r\nD  4 4\r\nEND\r\n' >"$work/short.mml"
# E5 for two ticks, then OFF: channel 1 parks on its tick 3 while playback goes on; channels 2
# and 3, which the song lacks, have no event to show.
printf '##\r\nT  1200\r\nE  5 8\r\nOFF\r\n' >"$work/parks.mml"

# A render: its progress as one line at its end, then the summary.
for how in "TERM=dumb --" "TERM= --" "TERM=xterm-256color -- --plain"; do
  read -r -a words <<<"$how"
  on_terminal "${words[@]}" "$work/short.mml" -o "$work/short.wav"
  expect_plain "a render ($how)"
  expect_line "a render ($how)" '^100%, 0:01 of 0:01(, [0-9]+x realtime)?$'
  expect_line "a render ($how)" '^zirpa-play: wrote .*short\.wav: 0:01\.6 of sound'
done
on_terminal TERM=xterm-256color -- "$work/short.mml" -o "$work/short.wav"
grep -q $'\r\e\\[2K100% \\[#' "$work/raw" || fail "a render on a terminal that moves its cursor: no bar redrawn in place"

if ! pactl info >/dev/null 2>&1 || ! pactl list short sinks | grep -q nullsink; then
  echo "no PulseAudio server with a null sink: live playback not tried"
  [ "$failures" -eq 0 ] || exit 1
  [ "${ZIRPA_REQUIRE_LIVE:-0}" = 1 ] && exit 1
  exit 77
fi
export SDL_AUDIODRIVER=pulseaudio

# The grid while a song plays: a line for each change; the channels without an event empty.
on_terminal TERM=dumb -- "$work/parks.mml" --duration 1.5
expect_plain "live playback (TERM=dumb)"
expect_line "live playback (TERM=dumb)" '^1: - 0 0 tick 0; 2: - 0 0 tick 0; 3: - 0 0 tick 0$'
expect_line "live playback (TERM=dumb)" '^1: E 5 8 tick 3; 2:; 3:$'
expect_line "live playback (TERM=dumb)" '^zirpa-play: played .*parks\.mml on the default audio device( [(][^)]*[)])?: 0:01\.5 of sound'
if grep -q 65536 "$work/seen"; then fail "live playback (TERM=dumb): tick 65536 shown"; fi

# Redrawn in place: the same grid, channels 2 and 3 with their number and nothing else.
on_terminal TERM=xterm-256color -- "$work/parks.mml" --duration 1.5
grep -q $'\e\\[4A' "$work/seen" || fail "live playback on a terminal that moves its cursor: not redrawn in place"
sed 's/\r\x1b\[2K//g; s/\x1b\[4A//g' "$work/seen" >"$work/grid"
tail -n 4 "$work/grid" | head -n 3 >"$work/last-rows"
if ! grep -Eq '^ +1 +E +8 +5 +0 +3$' "$work/last-rows" || ! grep -Eq '^ +2 *$' "$work/last-rows" ||
   ! grep -Eq '^ +3 *$' "$work/last-rows"; then
  fail "live playback: the last grid drawn is not channel 1 on tick 3 and channels 2 and 3 empty:"
  cat -A "$work/grid" >&2
fi

[ "$failures" -eq 0 ] || exit 1
echo "plain mode: every line once; the grid's empty channels empty"
