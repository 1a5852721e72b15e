#!/usr/bin/env bash
# Builds the web page (the player's core in WebAssembly and the page's files, in build/web/site)
# and serves it on http://127.0.0.1:PORT/ (default 8000) until Ctrl-C. Installs what it needs
# first. The page needs nothing from the network: every file it uses is in build/web/site.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8000}"
bash scripts/bootstrap.sh
cmake --preset web >/dev/null
cmake --build --preset web -j"$(nproc)"
echo "web: serving build/web/site on http://127.0.0.1:$port/ (Ctrl-C ends it)" >&2
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web/site
