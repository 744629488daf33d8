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
  if ! ondavex_start_xvfb 1280x1024 "$ONDAVEX_XVFB_DIR"; then
    echo "test-env: Xvfb did not start (log above)" >&2
    ONDAVEX_XVFB_PID=$ONDAVEX_NEW_XVFB_PID
    ondavex_cleanup_xvfb
    return 0
  fi
  ONDAVEX_XVFB_PID=$ONDAVEX_NEW_XVFB_PID
  export ONDAVEX_XVFB_DISPLAY=$ONDAVEX_NEW_XVFB_DISPLAY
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
