# Sourced by tools/test-env.sh: a private headless Wayland compositor
# (weston) with XWayland, for the tests of the desktop program on Wayland
# sessions.
#
# Exports for the tests (WAYLAND_DISPLAY and DISPLAY themselves are left
# alone):
#   ONDAVEX_WAYLAND_DISPLAY   the compositor's socket (an absolute path)
#   ONDAVEX_XWAYLAND_DISPLAY  its XWayland display (":N"), started on the
#                             first X client

ondavex_weston_start() {
  if ! command -v weston >/dev/null; then
    echo "test-env: weston missing; the Wayland tests will fail" >&2
    return 0
  fi
  ONDAVEX_WESTON_DIR=$(mktemp -d "${TMPDIR:-/tmp}/ondavex-weston-XXXXXX")
  chmod 700 "$ONDAVEX_WESTON_DIR"
  local socket=ondavex-wayland
  local xwayland=()
  command -v Xwayland >/dev/null && xwayland=(--xwayland)
  # The pixman renderer draws what clients show, and --debug lets a test
  # client take a screenshot of it.
  XDG_RUNTIME_DIR="$ONDAVEX_WESTON_DIR" weston --backend=headless-backend.so --use-pixman --debug \
    --socket="$socket" --idle-time=0 --width=1920 --height=1080 "${xwayland[@]}" \
    --log="$ONDAVEX_WESTON_DIR/weston.log" >/dev/null 2>&1 &
  ONDAVEX_WESTON_PID=$!
  local i
  for i in $(seq 1 200); do
    [ -S "$ONDAVEX_WESTON_DIR/$socket" ] && break
    kill -0 "$ONDAVEX_WESTON_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -S "$ONDAVEX_WESTON_DIR/$socket" ]; then
    echo "test-env: weston did not start:" >&2
    cat "$ONDAVEX_WESTON_DIR/weston.log" >&2
    ondavex_cleanup_weston
    return 0
  fi
  export ONDAVEX_WAYLAND_DISPLAY="$ONDAVEX_WESTON_DIR/$socket"
  if [ ${#xwayland[@]} -gt 0 ]; then
    local n=""
    for i in $(seq 1 100); do
      n=$(sed -n 's/.*xserver listening on display :\([0-9]*\).*/\1/p' \
            "$ONDAVEX_WESTON_DIR/weston.log" 2>/dev/null | head -n 1)
      [ -n "$n" ] && break
      sleep 0.05
    done
    [ -n "$n" ] && export ONDAVEX_XWAYLAND_DISPLAY=":$n"
  fi
}

# Stops the compositor (and its XWayland) and removes its folder.
ondavex_cleanup_weston() {
  if [ -n "${ONDAVEX_WESTON_PID:-}" ]; then
    kill -TERM "$ONDAVEX_WESTON_PID" 2>/dev/null || true
    wait "$ONDAVEX_WESTON_PID" 2>/dev/null || true
    ONDAVEX_WESTON_PID=
  fi
  if [ -n "${ONDAVEX_WESTON_DIR:-}" ]; then
    rm -rf "$ONDAVEX_WESTON_DIR"
    ONDAVEX_WESTON_DIR=
  fi
}

ONDAVEX_CLEANUPS+=(ondavex_cleanup_weston)
ondavex_weston_start
