#!/usr/bin/env bash
# Runs the fuzz targets long, under libFuzzer with the address and undefined-behaviour
# sanitizers (the "fuzz" preset), all at once:
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS: how long each target runs (default 600). TARGET: song, pc, settings, midi (default
# all).
# ZIRPA_FUZZ_WORKERS: processes per target (default: a third of the cores each, at least one).
# Each target's corpus is kept in build/fuzz/corpus/TARGET and grows from run to run; inputs
# that crash, hang or run out of memory go to build/fuzz/crashes/TARGET/ and are listed at the
# end, which then exits 1. Replay one with build/fuzz/tests/fuzz/TARGET_fuzz FILE (for the pc
# target with ZIRPA_FUZZ_TRACE=1 to see its operations); keep it as a seed in
# tests/fuzz/corpus/TARGET once its fault is fixed. Logs: build/fuzz/logs/TARGET.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(song pc settings midi)
workers=${ZIRPA_FUZZ_WORKERS:-$(( $(nproc) / 3 > 0 ? $(nproc) / 3 : 1 ))}

bash scripts/bootstrap.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

declare -A max_len=([song]=8192 [pc]=1024 [settings]=256 [midi]=4096)
root=$PWD/build/fuzz
pids=()
# Ctrl-C or SIGTERM ends every target with the workers it started: each runs in a process group
# of its own.
stop() {
  for p in "${pids[@]}"; do kill -TERM -- "-$p" 2>/dev/null || true; done
}
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "fuzz.sh: no target '$t' (song, pc, settings, midi)" >&2; exit 64; }
  mkdir -p "$root/corpus/$t" "$root/crashes/$t" "$root/logs" "$root/work/$t"
  # -fork: the workers run as children that are restarted after a crash, so that the run goes
  # on and keeps every input that failed.
  (cd "$root/work/$t" && exec setsid "$root/tests/fuzz/${t}_fuzz" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 \
      -ignore_ooms=1 -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$root/crashes/$t/" "$root/corpus/$t" "$root/tests/fuzz/seeds/${t}_fuzz") \
    >"$root/logs/$t.log" 2>&1 &
  pids+=($!)
done
echo "fuzz.sh: ${targets[*]} for $seconds s each, $workers workers each; logs in build/fuzz/logs/"
for p in "${pids[@]}"; do wait "$p" || true; done

# The figures of each run: executions, their rate, coverage (edges and features), corpus.
found=0
printf '%-9s %12s %9s %7s %8s %7s %s\n' target executions exec/s edges features corpus "oom/timeout/crash"
for t in "${targets[@]}"; do
  last=$(grep -E '^#[0-9]+: cov:' "$root/logs/$t.log" | tail -1 || true)
  if [ -z "$last" ]; then
    printf '%-9s no figures; see build/fuzz/logs/%s.log\n' "$t" "$t"
    found=1
    continue
  fi
  read -r execs cov ft corp failures time <<<"$(sed -E 's|^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+) .*oom/timeout/crash: ([0-9/]+) time: ([0-9]+)s.*|\1 \2 \3 \4 \5 \6|' <<<"$last")"
  printf '%-9s %12s %9s %7s %8s %7s %s\n' "$t" "$execs" "$(( execs / (time > 0 ? time : 1) ))" "$cov" "$ft" "$corp" "$failures"
done
for t in "${targets[@]}"; do
  for f in "$root/crashes/$t"/*; do
    [ -e "$f" ] || continue
    echo "fuzz.sh: failing input: $f"
    found=1
  done
done
exit "$found"
