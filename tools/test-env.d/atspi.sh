# Sourced by tools/test-env.sh: a private session D-Bus and on it the
# accessibility bus of at-spi2-core, so a test can read the program's
# accessible tree as a screen reader does. The session bus is exported
# under its own name only: other tests keep the session they had.
#
# Exports for the tests:
#   ONDAVEX_ATSPI_SESSION_BUS  the private session bus's address (set it as
#                              DBUS_SESSION_BUS_ADDRESS for the program under
#                              test and for the reading client)

ondavex_atspi_start() {
  local launcher=/usr/libexec/at-spi-bus-launcher
  if ! command -v dbus-daemon >/dev/null || [ ! -x "$launcher" ]; then
    echo "test-env: dbus-daemon or at-spi2-core missing; the screen-reader tests will fail" >&2
    return 0
  fi
  ONDAVEX_ATSPI_DIR=$(mktemp -d "${TMPDIR:-/tmp}/ondavex-atspi-XXXXXX")
  chmod 700 "$ONDAVEX_ATSPI_DIR"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$ONDAVEX_ATSPI_DIR/bus" \
    --print-address=3 3>"$ONDAVEX_ATSPI_DIR/address" >"$ONDAVEX_ATSPI_DIR/dbus.log" 2>&1 &
  ONDAVEX_ATSPI_DBUS_PID=$!
  local i address=""
  for i in $(seq 1 100); do
    address=$(head -n 1 "$ONDAVEX_ATSPI_DIR/address" 2>/dev/null)
    [ -n "$address" ] && break
    kill -0 "$ONDAVEX_ATSPI_DBUS_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$address" ]; then
    echo "test-env: the private session bus did not start:" >&2
    cat "$ONDAVEX_ATSPI_DIR/dbus.log" >&2
    ondavex_cleanup_atspi
    return 0
  fi
  # The launcher starts the accessibility bus at once (its socket in our
  # folder, not the shared ~/.cache) and answers org.a11y.Bus; the registry
  # daemon is started on that bus when asked for. Accessibility is then
  # switched on for every client of this session.
  DBUS_SESSION_BUS_ADDRESS="$address" XDG_RUNTIME_DIR="$ONDAVEX_ATSPI_DIR" \
    "$launcher" --launch-immediately \
    >"$ONDAVEX_ATSPI_DIR/launcher.log" 2>&1 &
  ONDAVEX_ATSPI_LAUNCHER_PID=$!
  for i in $(seq 1 100); do
    DBUS_SESSION_BUS_ADDRESS="$address" dbus-send --session --print-reply \
      --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.05
  done
  DBUS_SESSION_BUS_ADDRESS="$address" dbus-send --session --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null 2>&1 || true
  export ONDAVEX_ATSPI_SESSION_BUS="$address"
}

# Stops the launcher (which takes the accessibility bus and the registry
# with it), then the session bus, and removes their folder.
ondavex_cleanup_atspi() {
  if [ -n "${ONDAVEX_ATSPI_LAUNCHER_PID:-}" ]; then
    kill -TERM "$ONDAVEX_ATSPI_LAUNCHER_PID" 2>/dev/null || true
    wait "$ONDAVEX_ATSPI_LAUNCHER_PID" 2>/dev/null || true
    ONDAVEX_ATSPI_LAUNCHER_PID=
  fi
  if [ -n "${ONDAVEX_ATSPI_DBUS_PID:-}" ]; then
    kill -TERM "$ONDAVEX_ATSPI_DBUS_PID" 2>/dev/null || true
    wait "$ONDAVEX_ATSPI_DBUS_PID" 2>/dev/null || true
    ONDAVEX_ATSPI_DBUS_PID=
  fi
  if [ -n "${ONDAVEX_ATSPI_DIR:-}" ]; then
    rm -rf "$ONDAVEX_ATSPI_DIR"
    ONDAVEX_ATSPI_DIR=
  fi
  unset ONDAVEX_ATSPI_SESSION_BUS
}

ONDAVEX_CLEANUPS+=(ondavex_cleanup_atspi)
ondavex_atspi_start
