#!/usr/bin/env bash
# The render's speed as users get it: each row of the command table timed as a whole process
# with hyperfine on one pinned core, beside the benchmark's figure for the same render
# (build/native/bench/emulator_bench, BM_Command, on the same core), and, with --base, beside
# another build's zirpa-play timed in the same run, so that the two are compared on the same
# machine at the same moment. The song is bench/songs/three_minutes.mml: three voices, 900 ticks
# at tempo 120. Then the peak memory of a render, and what several cores do for --voices-to and
# several songs (those two unpinned).
#
#   scripts/bench-command.sh [--cpu N] [--runs N] [--base BUILD_OR_PROGRAM] [--live] [BUILD_DIR]
#
#   --cpu N    the core to pin to (default: the last one)
#   --runs N   timed runs of each command after one warm-up (default 10)
#   --base B   also time the zirpa-play of B (a build folder, or the program itself), such as
#              main's: /work/main/build/native, or a worktree of main built with the native preset
#   --live     also live playback of a held chord (19.4 s a run, 3 runs) into a PulseAudio null
#              sink, started here when none is running: its share of one core, user and system
#   BUILD_DIR  default build/native (cmake --preset native && cmake --build --preset native)
#
# Needs hyperfine (Debian package hyperfine), taskset and GNU time (package time);
# scripts/bootstrap.sh installs them.
set -euo pipefail
cd "$(dirname "$0")/.."

cpu=$(( $(nproc) - 1 ))
runs=10
live=0
base=
build=build/native
while [ $# -gt 0 ]; do
  case $1 in
    --cpu) cpu=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --base) base=$2; shift 2 ;;
    --live) live=1; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
  esac
done

play=$build/tools/zirpa-play/zirpa-play
bench=$build/bench/emulator_bench
for tool in hyperfine taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-command: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
for program in "$play" "$bench"; do
  [ -x "$program" ] || { echo "bench-command: $program is missing; build the native preset first" >&2; exit 1; }
done
if [ -n "$base" ]; then
  [ -d "$base" ] && base=$base/tools/zirpa-play/zirpa-play
  [ -x "$base" ] || { echo "bench-command: $base is not a zirpa-play to compare with" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song=bench/songs/three_minutes.mml
# A one-note song: what a render costs before and after the sound.
printf '##\r\nC  4 16\r\nEND\r\n' >"$work/one_note.mml"

# Seconds of sound of each row: 900 ticks of 8001 iterations, 1/40000 s each in counting mode
# and at the default visit cost, 3 us at --visit-ns 1000.
long=180.0225
short=21.6027

# name | benchmark | seconds of sound | arguments (OUT: a file name of the program's own)
rows=(
  "counting mode, WAV|BM_Command/counting_wav|$long|--timer-frequency 400 --length 400 -o OUT.wav $song"
  "counter mode at the defaults, WAV|BM_Command/counter_wav|$long|-o OUT.wav $song"
  "counting mode, FLAC (with MD5)|BM_Command/counting_flac|$long|--timer-frequency 400 --length 400 -o OUT.flac $song"
  "--visit-ns 1000 (1 MS/s), WAV|BM_Command/visit_1us_wav|$short|--visit-ns 1000 -o OUT.wav $song"
  "counting mode, 16-bit WAV||$long|--timer-frequency 400 --length 400 -b 16 -o OUT.wav $song"
  "start-up alone (a one-note song)|||-o OUT.wav $work/one_note.mml"
  "--version|||--version"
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

# The median of a command's runs on the pinned core, in seconds.
median() {  # program, arguments (OUT replaced by a file of the work folder)
  local program=$1 args=${2//OUT/$work/out$RANDOM}
  # shellcheck disable=SC2086  # the arguments are split as written
  taskset -c "$cpu" hyperfine -N --warmup 1 --runs "$runs" --export-csv "$work/run.csv" \
    --output=null "$program $args" >/dev/null 2>"$work/run.err" || { cat "$work/run.err" >&2; exit 1; }
  awk -F, 'NR == 2 { print $4 }' "$work/run.csv"
}
figure() {  # median, seconds of sound -> "<s> s, <x>x" or "<ms> ms"
  if [ -n "$2" ]; then
    awk -v m="$1" -v s="$2" 'BEGIN { printf "%.3f s, %.0fx", m, s / m }'
  else
    awk -v m="$1" 'BEGIN { printf "%.1f ms", m * 1000 }'
  fi
}

if [ -n "$base" ]; then
  echo "Base: $base"
  printf '\n| %-34s | %-20s | %-18s | %-18s | %-7s |\n' "command" "benchmark" "base" "this build" "speed-up"
  printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..22})" \
    "$(printf -- '-%.0s' {1..20})" "$(printf -- '-%.0s' {1..20})" "$(printf -- '-%.0s' {1..9})"
else
  printf '\n| %-34s | %-20s | %-26s |\n' "command" "benchmark" "whole command"
  printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..22})" "$(printf -- '-%.0s' {1..28})"
fi
for row in "${rows[@]}"; do
  IFS='|' read -r name benchmark seconds args <<<"$row"
  this=$(median "$play" "$args")
  bench_col=$([ -n "$benchmark" ] && bench_figure "$benchmark" "$seconds" || echo -)
  if [ -n "$base" ]; then
    then_=$(median "$base" "$args")
    printf '| %-34s | %-20s | %-18s | %-18s | %-7s |\n' "$name" "$bench_col" "$(figure "$then_" "$seconds")" \
      "$(figure "$this" "$seconds")" "$(awk -v a="$then_" -v b="$this" 'BEGIN { printf "%.2fx", a / b }')"
  else
    printf '| %-34s | %-20s | %-26s |\n' "$name" "$bench_col" "$(figure "$this" "$seconds")"
  fi
done

# Peak memory: the largest resident set of a render, median of 5 (GNU time's %M, in kB).
peak() {  # program
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f %M "$1" -q --timer-frequency 400 -o "$work/peak.wav" "$song" 2>&1 >/dev/null | tail -1
  done | sort -n | sed -n 3p
}
echo
echo "Peak memory of the counting-mode WAV render (median of 5): $(awk -v k="$(peak "$play")" 'BEGIN { printf "%.1f MB", k / 1024 }')" \
  "$([ -n "$base" ] && awk -v k="$(peak "$base")" 'BEGIN { printf "(base %.1f MB)", k / 1024 }')"

# Several pieces of work on every core the machine lets this process have (not pinned).
mkdir -p "$work/voices" "$work/songs"
for n in 1 2 3 4; do cp "$song" "$work/songs/song$n.mml"; done
several=(
  "--voices-to (the mix and three voices)|--timer-frequency 400 --voices-to $work/voices -o $work/voices/mix.wav $song"
  "four songs on one command line|--timer-frequency 400 -o $work/out/ $work/songs/song1.mml $work/songs/song2.mml $work/songs/song3.mml $work/songs/song4.mml"
)
echo
echo "On all $(nproc) cores, $runs runs, medians (the base renders voices and songs one at a time):"
for row in "${several[@]}"; do
  IFS='|' read -r name args <<<"$row"
  # shellcheck disable=SC2086
  hyperfine -N --warmup 1 --runs "$runs" --export-csv "$work/run.csv" --output=null "$play $args" \
    >/dev/null 2>"$work/run.err" || { cat "$work/run.err" >&2; exit 1; }
  echo "  $name: $(awk -F, 'NR == 2 { printf "%.3f s", $4 }' "$work/run.csv")"
  if [ -n "$base" ] && [[ $name == --voices-to* ]]; then
    # shellcheck disable=SC2086
    hyperfine -N --warmup 1 --runs "$runs" --export-csv "$work/run.csv" --output=null "$base $args" \
      >/dev/null 2>"$work/run.err" || { cat "$work/run.err" >&2; exit 1; }
    echo "    base: $(awk -F, 'NR == 2 { printf "%.3f s", $4 }' "$work/run.csv")"
  fi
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
  awk -F, 'NR == 2 { printf "live playback, held chord 19.4 s: %.2f s user + %.2f s sys: %.1f %% of a core\n",
                     $5, $6, 100 * ($5 + $6) / 19.4 }' "$work/live.csv"
fi
