#!/usr/bin/env bash
# The render's speed as users get it: each row of the command table timed as a whole process
# with hyperfine on one pinned core, beside the benchmark's figure for the same render
# (build/native/bench/emulator_bench, BM_Command, on the same core), so that the two can be
# compared. The song is bench/songs/three_minutes.mml: three voices, 900 ticks at tempo 120.
#
#   scripts/bench-command.sh [--cpu N] [--runs N] [--live] [BUILD_DIR]
#
#   --cpu N    the core to pin to (default: the last one)
#   --runs N   timed runs of each command after one warm-up (default 10)
#   --live     also live playback of a held chord (19.4 s a run, 3 runs) into a PulseAudio null
#              sink, started here when none is running: its share of one core, user and system
#   BUILD_DIR  default build/native (cmake --preset native && cmake --build --preset native)
#
# Needs hyperfine (Debian package hyperfine; scripts/bootstrap.sh installs it) and taskset.
set -euo pipefail
cd "$(dirname "$0")/.."

cpu=$(( $(nproc) - 1 ))
runs=10
live=0
build=build/native
while [ $# -gt 0 ]; do
  case $1 in
    --cpu) cpu=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --live) live=1; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
  esac
done

play=$build/tools/zirpa-play/zirpa-play
bench=$build/bench/emulator_bench
for tool in hyperfine taskset; do
  command -v "$tool" >/dev/null || { echo "bench-command: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
for program in "$play" "$bench"; do
  [ -x "$program" ] || { echo "bench-command: $program is missing; build the native preset first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song=bench/songs/three_minutes.mml
# A one-note song: what a render costs before and after the sound.
printf '##\r\nC  4 16\r\nEND\r\n' >"$work/one_note.mml"

# Seconds of sound of each row: 900 ticks of 8001 iterations, 1/40000 s each in counting mode
# and at the default visit cost, 3 us at --visit-ns 1000.
long=180.0225
short=21.6027

# name | benchmark | seconds of sound | arguments
rows=(
  "counting mode, WAV|BM_Command/counting_wav|$long|--timer-frequency 400 --length 400 -o $work/song.wav $song"
  "counting mode, FLAC|BM_Command/counting_flac|$long|--timer-frequency 400 --length 400 -o $work/song.flac $song"
  "counter mode at the defaults, WAV|BM_Command/counter_wav|$long|-o $work/song.wav $song"
  "--visit-ns 1000, WAV|BM_Command/visit_1us_wav|$short|--visit-ns 1000 -o $work/song.wav $song"
  "start-up alone (a one-note song)|||-o $work/one.wav $work/one_note.mml"
)

echo "Pinned to cpu $cpu; $runs runs of each command after a warm-up; medians."
echo "Benchmark: BM_Command (the render in-process, start-up excluded), 5 repetitions, median."
taskset -c "$cpu" "$bench" --benchmark_filter='^BM_Command/' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/bench.csv" \
  --benchmark_out_format=csv >/dev/null 2>"$work/bench.err" || { cat "$work/bench.err" >&2; exit 1; }

bench_figure() {  # benchmark name, seconds of sound -> "<ms> ms, <x>x" from its real time
  awk -F, -v name="$1" -v s="$2" '
    $1 == "\"" name "/real_time_median\"" || $1 == "\"" name "_median\"" {
      printf "%.1f ms, %.0fx", $3, s / ($3 / 1000); found = 1 }
    END { if (!found) printf "-" }' "$work/bench.csv"
}

printf '\n| %-34s | %-20s | %-26s |\n' "command" "benchmark" "whole command"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..22})" "$(printf -- '-%.0s' {1..28})"
for row in "${rows[@]}"; do
  IFS='|' read -r name benchmark seconds args <<<"$row"
  # shellcheck disable=SC2086  # the arguments are split as written
  taskset -c "$cpu" hyperfine -N --warmup 1 --runs "$runs" --export-csv "$work/run.csv" \
    --output=null "$play $args" >/dev/null 2>"$work/run.err" || { cat "$work/run.err" >&2; exit 1; }
  median=$(awk -F, 'NR == 2 { print $4 }' "$work/run.csv")
  if [ -n "$seconds" ]; then
    whole=$(awk -v m="$median" -v s="$seconds" 'BEGIN { printf "%.3f s, %.0fx", m, s / m }')
    figure=$(bench_figure "$benchmark" "$seconds")
  else
    whole=$(awk -v m="$median" 'BEGIN { printf "%.3f s", m }')
    figure="-"
  fi
  printf '| %-34s | %-20s | %-26s |\n' "$name" "$figure" "$whole"
done

if [ "$live" = 1 ]; then
  if ! pactl info >/dev/null 2>&1 || ! pactl list short sinks | grep -q nullsink; then
    . scripts/services.sh
    start_pulseaudio
  fi
  # hyperfine's user and system times are means over the runs.
  SDL_AUDIODRIVER=pulseaudio taskset -c "$cpu" hyperfine -N --warmup 0 --runs 3 \
    --export-csv "$work/live.csv" --output=null "$play bench/songs/held_chord.mml" \
    >/dev/null 2>"$work/run.err" || { cat "$work/run.err" >&2; exit 1; }
  awk -F, 'NR == 2 { printf "| %-34s | %-20s | %-26s |\n", "live playback, held chord 19.4 s", "-",
                     sprintf("%.2f s user + %.2f s sys: %.1f %% of a core", $5, $6, 100 * ($5 + $6) / 19.4) }' \
    "$work/live.csv"
fi
