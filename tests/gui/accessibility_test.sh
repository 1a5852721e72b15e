#!/usr/bin/env bash
# Runs accessibility_test.py against the window: an X server of its own (a free display), a
# session bus, and the accessibility bus on it, as a desktop with a screen reader has them.
# Exits 77 (skipped) only when the accessibility bus cannot start.
#   accessibility_test.sh ZIRPA WORKDIR
set -euo pipefail
zirpa=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
rm -rf "$work" && mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

missing() {
  echo "accessibility_test: $1 is missing (scripts/bootstrap.sh installs it)" >&2
  exit 1
}
for tool in Xvfb dbus-run-session dbus-send /usr/bin/python3; do
  command -v "$tool" >/dev/null || missing "$tool"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing python3-pyatspi
if [ ! -x "$launcher" ]; then
  echo "accessibility_test: skipped: no accessibility bus: $launcher (at-spi2-core) is not installed" >&2
  exit 77
fi

# Xvfb picks a free display and writes its number on file descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "accessibility_test: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$work/display" ] || { echo "accessibility_test: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

# Inside the session bus: the accessibility bus first, waited for, then the test.
dbus-run-session -- bash -c '
  "$0" --launch-immediately >"$1/launcher.log" 2>&1 &
  launcher=$!
  for _ in $(seq 100); do
    # Asked without starting it: the bus would start one of its own for a call to it.
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"; then
      /usr/bin/python3 "$2/accessibility_test.py" "$3" "$1"
      status=$?
      kill "$launcher" 2>/dev/null
      exit $status
    fi
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  echo "accessibility_test: skipped: the accessibility bus did not start:" >&2
  cat "$1/launcher.log" >&2
  kill "$launcher" 2>/dev/null
  exit 77
' "$launcher" "$work" "$here" "$zirpa"
