# Sourced by the test and run scripts: headless services the tests need, each started once and
# stopped when the calling shell exits.
#   start_pulseaudio   a PulseAudio server in user mode with a null sink "nullsink"
#   start_xvfb         an X server on $DISPLAY for Wine and GUI screenshots
#   start_wine         a Wine prefix under build/wine-prefix with a server kept up between tests

_zirpa_cleanups=()
_zirpa_cleanup() {
  local c
  for c in "${_zirpa_cleanups[@]}"; do eval "$c" || true; done
}
trap _zirpa_cleanup EXIT

wait_until() {  # seconds command...: retries every 0.1 s
  local tries=$(( $1 * 10 )); shift
  while ! "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

start_pulseaudio() {
  export XDG_RUNTIME_DIR
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 -n \
    --load="module-null-sink sink_name=nullsink norewinds=1" --load=module-native-protocol-unix \
    --log-target=file:"$XDG_RUNTIME_DIR/pulse.log"
  wait_until 10 pactl info
  pactl set-default-sink nullsink
  _zirpa_cleanups+=("pulseaudio --kill")
}

start_xvfb() {
  export DISPLAY=${ZIRPA_DISPLAY:-:97}
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  local pid=$!
  _zirpa_cleanups+=("kill $pid")
  wait_until 10 xdpyinfo -display "$DISPLAY"
}

start_wine() {
  export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine-prefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -u >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /t REG_SZ /d IPAGothic /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS Gothic' /t REG_SZ /d IPAGothic /f >/dev/null 2>&1
  fi
  # One server for every test process: starting one per process costs seconds each.
  wineserver -k 2>/dev/null || true
  wineserver -p
  _zirpa_cleanups+=("wineserver -k")
  # Start Wine's own services (services.exe, winedevice, rpcss, ...) now, detached: started by
  # the first test program instead, they inherit its output pipes and keep them open, and
  # ctest then waits for that output until the test times out.
  wine cmd /c exit </dev/null >/dev/null 2>&1
}
