# Sourced by tools/test-env.sh: a private PulseAudio server whose only
# sink is a null sink, plus a low-latency recorder on its monitor that runs
# for the whole test run (an idle null sink delays the first new stream by
# about 2 s; a running recorder keeps it awake).
#
# Exports for the tests:
#   PULSE_SERVER, PULSE_RUNTIME_PATH  where the server listens
#   ONDAVEX_PULSE_SINK                the null sink's name (record from <sink>.monitor)
#   ONDAVEX_PULSE_RECORDING           the long-running recorder's raw file
#                                     (s16le, 2 channels, 48000 Hz)

ondavex_pulse_start() {
  if ! command -v pulseaudio >/dev/null || ! command -v parec >/dev/null; then
    echo "test-env: pulseaudio or parec missing; sound tests will skip" >&2
    return 0
  fi
  ONDAVEX_PULSE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/ondavex-pulse-XXXXXX")
  mkdir -p "$ONDAVEX_PULSE_DIR/runtime" "$ONDAVEX_PULSE_DIR/config" "$ONDAVEX_PULSE_DIR/state"
  chmod 700 "$ONDAVEX_PULSE_DIR/runtime"
  export ONDAVEX_PULSE_SINK=ondavex_null
  export PULSE_RUNTIME_PATH="$ONDAVEX_PULSE_DIR/runtime"
  export XDG_RUNTIME_DIR="$ONDAVEX_PULSE_DIR/runtime"
  export XDG_CONFIG_HOME="$ONDAVEX_PULSE_DIR/config"
  export PULSE_STATE_PATH="$ONDAVEX_PULSE_DIR/state"
  local socket="$PULSE_RUNTIME_PATH/native"

  # -n: no default script, so nothing but these two modules is loaded.
  # No memfd: this server version aborts (memblock.c, n_imported) when it
  # passes a player's memfd blocks on to a monitor recorder, which every
  # sound test has running; POSIX shared memory does not trip it.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --enable-memfd=no \
    --load="module-null-sink sink_name=$ONDAVEX_PULSE_SINK rate=48000" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
    >"$ONDAVEX_PULSE_DIR/server.log" 2>&1 &
  ONDAVEX_PULSE_PID=$!
  export PULSE_SERVER="unix:$socket"

  local i
  for i in $(seq 1 100); do
    [ -S "$socket" ] && pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "test-env: the private PulseAudio server did not start:" >&2
    cat "$ONDAVEX_PULSE_DIR/server.log" >&2
    ondavex_cleanup_pulse
    unset PULSE_SERVER
    return 0
  fi
  pactl set-default-sink "$ONDAVEX_PULSE_SINK" >/dev/null 2>&1 || true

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
