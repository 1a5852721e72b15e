#!/usr/bin/env bash
# Renders many songs with many settings by two builds of zirpa-play and compares the files byte
# for byte: for a change to the sound path that must leave every render as it was. FLAC files
# are compared with the 16 bytes of STREAMINFO's MD5 signature left out (a build may fill them
# where an older one left zeros); everything else, WAV, FLAC, each voice of --voices-to, a
# stream on standard output, must be identical.
#
#   scripts/compare-renders.sh [-j N] BASE_ZIRPA_PLAY [NEW_ZIRPA_PLAY]
#
#   NEW_ZIRPA_PLAY  default build/native/tools/zirpa-play/zirpa-play
#   -j N            renders at a time (default 6)
#
# Prints one line per case that differs and a count at the end; exits 1 when any differs.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=6
if [ "${1:-}" = -j ]; then
  jobs=$2
  shift 2
fi
base=${1:?usage: compare-renders.sh [-j N] BASE_ZIRPA_PLAY [NEW_ZIRPA_PLAY]}
new=${2:-build/native/tools/zirpa-play/zirpa-play}
base=$(realpath "$base")
new=$(realpath "$new")
repo=$(pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/songs"

# Songs of our own beyond those in the repository: fast notes, held notes, every duty, the
# highest octaves (a step at every visit), rests and dots, a loop.
python3 - "$work/songs" <<'EOF'
import random, sys, os
out = sys.argv[1]
names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
def song(seed, ticks, loop=False, tempo=None):
    r = random.Random(seed)
    lines = []
    for ch in range(3):
        lines.append("##")
        if ch == 0:
            lines.append(f"T  {tempo or r.choice([60, 90, 120, 150, 200])}")
        used = 0
        while used < ticks:
            k = r.random()
            length = r.choice([1, 2, 4, 8, 16])
            if k < 0.1:
                lines.append(f"Q  {r.randint(1, 9):<2}{r.randint(1, 9)}")
            elif k < 0.2:
                lines.append(f"R  0 {length}")
                used += 16 // length
            elif k < 0.25:
                lines.append(".")
            else:
                octave = r.choice([1, 2, 3, 4, 5, 6, 7, 8])
                lines.append(f"{r.choice(names):<2} {octave:<2}{length}")
                used += 16 // length
        if ch == 0 and loop:
            lines.append("RE 0 0")
        lines.append("OFF" if ch else "END")
    return "\r\n".join(lines) + "\r\n"
for i, (ticks, loop) in enumerate([(24, False), (40, False), (16, True), (64, False)]):
    with open(os.path.join(out, f"random{i}.mml"), "w", newline="") as f:
        f.write(song(1000 + i, ticks, loop))
EOF
songs=("$repo"/examples/*.mml "$repo"/tests/fixtures/chords.mml "$repo"/tests/fixtures/loop.mml
       "$repo"/tests/fixtures/compiler_example.mml "$repo"/tests/fixtures/lf_line_ends.mml
       "$repo"/bench/songs/held_chord.mml "$work"/songs/*.mml)

# Settings, one line each: the arguments and the file's extension. Renders are kept short
# (a few seconds of sound) so that the whole comparison takes a minute or two on 6 cores.
settings=(
  "|wav"
  "--timer-frequency 400|wav"
  "--timer-frequency 100|wav"
  "--timer-frequency 1000 --length 200|wav"
  "--timer-frequency 37|wav"
  "--timer-frequency 10000|wav"
  "--visit-ns 1000|wav"
  "--visit-ns 333|wav"
  "--visit-ns 50000|wav"
  "--visit-ns 10|wav"
  "--counter-frequency 1193182|wav"
  "--counter-frequency 10000000 --visit-ns 2000|wav"
  "--counter-frequency 1000|wav"
  "-b 16|wav"
  "-b 16 --timer-frequency 400|wav"
  "|flac"
  "-b 16|flac"
  "--timer-frequency 400 -r 44100|flac"
  "-r 44100|wav"
  "-r 44100 -b 16|wav"
  "--cone|wav"
  "--cone -r 44100 --timer-frequency 250|wav"
  "--loops 2 --fade 1|wav"
  "--loops 3 --fade 0.5 --timer-frequency 400|flac"
  "--duration 1.3 --fade 0.4|wav"
  "--max-ticks 7|wav"
  "--mute 2|wav"
  "--solo 1,3 --timer-frequency 400|wav"
  "--length 50|wav"
  "--length 1200 --max-duration 6|wav"
  "--start-tick 5 -b 16|wav"
  "--start-tick 3 --timer-frequency 400|flac"
  "--voices|wav"
  "--voices --timer-frequency 400 -b 16|wav"
  "--voices --cone|flac"
  "--stream|wav"
  "--stream -b 16 --timer-frequency 400|wav"
)

# One case: song index, setting index. Writes "ok" or what differs into its own result file.
cat >"$work/case.sh" <<'EOF'
#!/usr/bin/env bash
set -u
base=$1 new=$2 dir=$3 song=$4 setting=$5 id=$6
IFS='|' read -r args ext <<<"$setting"
mkdir -p "$dir/$id/a" "$dir/$id/b"
render() {  # program, folder
  local play=$1 out=$2 extra=() a=$args
  case $a in
    --voices*) a=${a#--voices}; extra=(--voices-to "$out" -o "$out/mix.$ext") ;;
    --stream*) a=${a#--stream}; extra=(-o -) ;;
    *) extra=(-o "$out/mix.$ext") ;;
  esac
  # Long songs are cut at 8 s of sound unless the setting gives its own end.
  case " $a " in *" --duration "*|*" --max-ticks "*|*" --max-duration "*) ;; *) a="$a --max-duration 8" ;; esac
  # shellcheck disable=SC2086
  if [ "${extra[0]}" = -o ] && [ "${extra[1]}" = - ]; then
    "$play" -q $a -o - "$song" >"$out/stream.wav" 2>"$out/err"
  else
    "$play" -q $a "${extra[@]}" "$song" 2>"$out/err"
  fi
  echo $? >"$out/status"
}
render "$base" "$dir/$id/a"
render "$new" "$dir/$id/b"
strip() {  # the FLAC file with its MD5 signature zeroed
  python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[26:42] = bytes(16); sys.stdout.buffer.write(b)' "$1"
}
result=ok
for f in "$dir/$id/a"/*; do
  name=$(basename "$f")
  g="$dir/$id/b/$name"
  [ "$name" = err ] && continue
  if [ ! -e "$g" ]; then result="missing $name"; break; fi
  if [ "${name##*.}" = flac ]; then
    cmp -s <(strip "$f") <(strip "$g") || { result="differs: $name"; break; }
  else
    cmp -s "$f" "$g" || { result="differs: $name"; break; }
  fi
done
[ "$(ls "$dir/$id/a" | wc -l)" = "$(ls "$dir/$id/b" | wc -l)" ] || result="${result/ok/other files}"
if [ "$result" = ok ]; then rm -rf "${dir:?}/$id"; fi
printf '%s\t%s\t%s\n' "$result" "$(basename "$song")" "$setting" >"$dir/$id.result"
EOF
chmod +x "$work/case.sh"

: >"$work/cases"
id=0
for song in "${songs[@]}"; do
  for setting in "${settings[@]}"; do
    printf '%s\0%s\0%s\0' "$song" "$setting" "$id" >>"$work/cases"
    id=$((id + 1))
  done
done
mkdir -p "$work/out"
xargs -0 -n 3 -P "$jobs" "$work/case.sh" "$base" "$new" "$work/out" <"$work/cases"

differs=0
for r in "$work"/out/*.result; do
  if ! grep -q '^ok' "$r"; then
    cat "$r"
    differs=$((differs + 1))
  fi
done
echo "compare-renders: $id cases, $differs differ"
[ "$differs" = 0 ]
