#!/usr/bin/env bash
# Runs accessibility_test.py against the window: an X server of its own (a free display), a
# session bus, and the accessibility bus on it, as a desktop with a screen reader has them; the
# caller's PulseAudio server, where there is one, for the checks of the window while it plays.
# Exits 77 (skipped) only when the accessibility bus cannot start.
#   accessibility_test.sh ZIRPA WORKDIR
set -euo pipefail
zirpa=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
rm -rf "$work" && mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
# The sound server of the caller (scripts/services.sh's, with its null sink), found before the
# runtime folder, where a client looks for it, becomes the test's own.
if [ -z "${PULSE_SERVER:-}" ] && server=$(pactl info 2>/dev/null | sed -n 's/^Server String: //p') &&
   [ -n "$server" ]; then
  case $server in
    /*) export PULSE_SERVER=unix:$server ;;
    *) export PULSE_SERVER=$server ;;
  esac
fi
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

# Xvfb picks a free display and writes its number on file descriptor 3 once it takes clients:
# read from a pipe, which ends empty if Xvfb fails first.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
display=
read -r -t 60 display <"$work/display" || true
if [ -z "$display" ]; then
  echo "accessibility_test: Xvfb gave no display:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$display

# Inside the session bus: the accessibility bus, started by the session bus for the first call to
# it (as a desktop starts it) and asked for its address, which it answers once it is up; then the
# test.
dbus-run-session -- bash -c '
  if ! dbus-send --session --print-reply --reply-timeout=60000 --dest=org.a11y.Bus /org/a11y/bus \
       org.a11y.Bus.GetAddress >"$0/a11y-bus.log" 2>&1; then
    echo "accessibility_test: skipped: the accessibility bus did not start:" >&2
    cat "$0/a11y-bus.log" >&2
    exit 77
  fi
  exec /usr/bin/python3 "$1/accessibility_test.py" "$2" "$0"
' "$work" "$here" "$zirpa"
