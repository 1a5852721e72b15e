#!/usr/bin/env bash
# The version that cmake/zirpa_version.cmake gives a build, in each state a source tree can be
# in: a tagged release, commits after it, no tag, changed files, a tag of another version, an
# unpacked archive (inside someone else's checkout, or alone).
#   version_test.sh CMAKE SCRIPT
set -euo pipefail
cmake=$1 script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
g() { git -C "$work/repo" -c user.name=t -c user.email=t@t -c commit.gpgsign=false "$@" >/dev/null; }
version() { "$cmake" -DSOURCE_DIR="$1" -DBASE=1.2.3 -P "$script"; }

failed=0
check() {  # name expected dir
  local got
  got=$(version "$3")
  if [ "$got" = "$2" ]; then echo "ok: $1: $got"; else echo "FAIL: $1: expected $2, got $got"; failed=1; fi
}

mkdir -p "$work/repo" "$work/alone"
g init -q
echo a >"$work/repo/song.mml"
g add song.mml
g commit -q -m one
hash() { git -C "$work/repo" rev-parse --short=7 HEAD; }
check "no tag" "1.2.3+g$(hash)" "$work/repo"
echo b >>"$work/repo/song.mml"
check "no tag, a file changed" "1.2.3+g$(hash).dirty" "$work/repo"
g commit -q -am two
g tag v1.2.2
check "only an older version's tag" "1.2.3+g$(hash)" "$work/repo"
g tag v1.2.3
check "the release's tag" "1.2.3" "$work/repo"
echo c >"$work/repo/song.mml"
check "the release's tag, a file changed" "1.2.3+0.g$(hash).dirty" "$work/repo"
g commit -q -am three
g commit -q --allow-empty -m four
check "two commits after the tag" "1.2.3+2.g$(hash)" "$work/repo"
mkdir -p "$work/repo/unpacked"
check "an archive unpacked in another checkout" "1.2.3" "$work/repo/unpacked"
check "an archive unpacked alone" "1.2.3" "$work/alone"
exit $failed
