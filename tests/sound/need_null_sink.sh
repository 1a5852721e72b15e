# Sourced by the live tests: they record what a player plays from the monitor of a PulseAudio
# null sink "nullsink" (scripts/services.sh starts one). Without one a test is skipped (exit 77),
# unless ZIRPA_REQUIRE_LIVE=1 says it must run, as the test command does.
if ! pactl info >/dev/null 2>&1 || ! pactl list short sinks | grep -q nullsink; then
  echo "no PulseAudio server with a null sink"
  [ "${ZIRPA_REQUIRE_LIVE:-0}" = 1 ] && exit 1
  exit 77
fi
