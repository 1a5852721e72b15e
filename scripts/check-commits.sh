#!/usr/bin/env bash
# Commit subjects of at most 72 characters, the detail in the body: every commit after the one
# that set the rule (c442393, the formatting of every source). Outside a git checkout there is
# nothing to check; in a shallow clone without that commit, only the newest commit (the older
# history there may predate the rule).
set -euo pipefail
cd "$(dirname "$0")/.."
git rev-parse --git-dir >/dev/null 2>&1 || { echo "check-commits: not a git checkout, nothing to check"; exit 0; }
anchor=c442393
if git cat-file -e "$anchor^{commit}" 2>/dev/null; then range="$anchor..HEAD"; else range="HEAD^!"; fi
long=$(git log --format='%h %s' "$range" | awk '{ subject = substr($0, index($0, " ") + 1) } length(subject) > 72')
if [ -n "$long" ]; then
  echo "check-commits: subjects longer than 72 characters:" >&2
  echo "$long" >&2
  exit 1
fi
echo "check-commits: $(git rev-list --count "$range") commit subjects within 72 characters"
