# Sourced by tools/test-env.sh: a private sound server whose only sink is a
# null sink, plus a low-latency recorder on its monitor that runs for the
# whole test run (an idle null sink delays the first new stream by about
# 2 s; a running recorder keeps it awake). ONDAVEX_SOUND_SERVER chooses the
# server: pulseaudio (the default) or pipewire, with its PulseAudio protocol
# server and session manager. Either is started by tools/sound-server.sh in
# a fresh folder, so no state carries over from an earlier run.
#
# Exports for the tests:
#   ONDAVEX_SOUND_SERVER              which server runs
#   PULSE_SERVER, PULSE_RUNTIME_PATH  where the server listens
#   XDG_RUNTIME_DIR, XDG_CONFIG_HOME  the server's, so its own tools find it
#   PIPEWIRE_RUNTIME_DIR              the same, for PipeWire's clients
#   ONDAVEX_PULSE_SINK                the null sink's name (record from <sink>.monitor)
#   ONDAVEX_PULSE_RECORDING           the long-running recorder's raw file
#                                     (s16le, 2 channels, 48000 Hz)

ondavex_pulse_start() {
  export ONDAVEX_SOUND_SERVER=${ONDAVEX_SOUND_SERVER:-pulseaudio}
  local needs=(parec pactl)
  case "$ONDAVEX_SOUND_SERVER" in
    pulseaudio) needs+=(pulseaudio) ;;
    pipewire) needs+=(pipewire pipewire-pulse wireplumber pw-metadata dbus-daemon) ;;
    *)
      echo "test-env: ONDAVEX_SOUND_SERVER is '$ONDAVEX_SOUND_SERVER'; use pulseaudio or pipewire" >&2
      exit 2
      ;;
  esac
  local tool
  for tool in "${needs[@]}"; do
    if ! command -v "$tool" >/dev/null; then
      echo "test-env: $tool missing; no $ONDAVEX_SOUND_SERVER server, sound tests will fail" >&2
      return 0
    fi
  done
  ONDAVEX_PULSE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/ondavex-$ONDAVEX_SOUND_SERVER-XXXXXX")
  export ONDAVEX_PULSE_SINK=ondavex_null
  "$here/sound-server.sh" "$ONDAVEX_SOUND_SERVER" "$ONDAVEX_PULSE_DIR" "$ONDAVEX_PULSE_SINK" \
    2>"$ONDAVEX_PULSE_DIR/sound-server.log" &
  ONDAVEX_PULSE_PID=$!
  local i
  for i in $(seq 1 300); do
    [ -e "$ONDAVEX_PULSE_DIR/ready" ] && break
    kill -0 "$ONDAVEX_PULSE_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -e "$ONDAVEX_PULSE_DIR/ready" ]; then
    echo "test-env: the private $ONDAVEX_SOUND_SERVER server did not start:" >&2
    cat "$ONDAVEX_PULSE_DIR/sound-server.log" >&2
    ondavex_cleanup_pulse
    return 0
  fi
  export PULSE_SERVER="unix:$ONDAVEX_PULSE_DIR/native"
  export PULSE_RUNTIME_PATH="$ONDAVEX_PULSE_DIR/runtime"
  export XDG_RUNTIME_DIR="$ONDAVEX_PULSE_DIR/runtime"
  # Where PipeWire's own clients find its server (none for pulseaudio).
  export PIPEWIRE_RUNTIME_DIR="$ONDAVEX_PULSE_DIR/runtime"
  export XDG_CONFIG_HOME="$ONDAVEX_PULSE_DIR/config"

  export ONDAVEX_PULSE_RECORDING="$ONDAVEX_PULSE_DIR/monitor.raw"
  parec --device="$ONDAVEX_PULSE_SINK.monitor" --latency-msec=10 \
    --format=s16le --channels=2 --rate=48000 --raw \
    >"$ONDAVEX_PULSE_RECORDING" 2>"$ONDAVEX_PULSE_DIR/parec.log" &
  ONDAVEX_PULSE_PAREC_PID=$!
  for i in $(seq 1 100); do
    [ -s "$ONDAVEX_PULSE_RECORDING" ] && break
    sleep 0.05
  done
}

# Stops the recorder, then the server, and removes their folder.
ondavex_cleanup_pulse() {
  if [ -n "${ONDAVEX_PULSE_PAREC_PID:-}" ]; then
    kill -TERM "$ONDAVEX_PULSE_PAREC_PID" 2>/dev/null || true
    wait "$ONDAVEX_PULSE_PAREC_PID" 2>/dev/null || true
    ONDAVEX_PULSE_PAREC_PID=
  fi
  if [ -n "${ONDAVEX_PULSE_PID:-}" ]; then
    kill -TERM "$ONDAVEX_PULSE_PID" 2>/dev/null || true
    wait "$ONDAVEX_PULSE_PID" 2>/dev/null || true
    ONDAVEX_PULSE_PID=
  fi
  if [ -n "${ONDAVEX_PULSE_DIR:-}" ]; then
    rm -rf "$ONDAVEX_PULSE_DIR"
    ONDAVEX_PULSE_DIR=
  fi
}

ONDAVEX_CLEANUPS+=(ondavex_cleanup_pulse)
ondavex_pulse_start
