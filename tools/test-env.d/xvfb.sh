# Sourced by tools/test-env.sh: a private Xvfb display for the end-to-end
# test of the desktop program.
#
# Exports for the tests:
#   ONDAVEX_XVFB_DISPLAY  the display (":N"); DISPLAY itself is left alone

ondavex_xvfb_start() {
  if ! command -v Xvfb >/dev/null; then
    echo "test-env: Xvfb missing; the desktop end-to-end test will skip" >&2
    return 0
  fi
  ONDAVEX_XVFB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/ondavex-xvfb-XXXXXX")
  # -displayfd lets the server pick a free display and tell us which.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$ONDAVEX_XVFB_DIR/display" >"$ONDAVEX_XVFB_DIR/server.log" 2>&1 &
  ONDAVEX_XVFB_PID=$!
  local i n=""
  for i in $(seq 1 100); do
    n=$(tr -dc "0-9" 2>/dev/null <"$ONDAVEX_XVFB_DIR/display")
    [ -n "$n" ] && break
    kill -0 "$ONDAVEX_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$n" ]; then
    echo "test-env: Xvfb did not start:" >&2
    cat "$ONDAVEX_XVFB_DIR/server.log" >&2
    ondavex_cleanup_xvfb
    return 0
  fi
  export ONDAVEX_XVFB_DISPLAY=":$n"
}

# Stops the server and removes its folder.
ondavex_cleanup_xvfb() {
  if [ -n "${ONDAVEX_XVFB_PID:-}" ]; then
    kill -TERM "$ONDAVEX_XVFB_PID" 2>/dev/null || true
    wait "$ONDAVEX_XVFB_PID" 2>/dev/null || true
    ONDAVEX_XVFB_PID=
  fi
  if [ -n "${ONDAVEX_XVFB_DIR:-}" ]; then
    rm -rf "$ONDAVEX_XVFB_DIR"
    ONDAVEX_XVFB_DIR=
  fi
}

ONDAVEX_CLEANUPS+=(ondavex_cleanup_xvfb)
ondavex_xvfb_start
