# Sourced by tools/test-env.sh: a second private Xvfb display, 1920x1080
# as most desktops are, run by a real window manager (openbox), for the
# tests of window frames, stacking and title-bar closes. The bare display
# of xvfb.sh stays as it is.
#
# Exports for the tests:
#   ONDAVEX_WM_DISPLAY  the display (":N") that openbox manages

ondavex_openbox_start() {
  if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null ||
     ! command -v xprop >/dev/null; then
    echo "test-env: Xvfb, openbox or xprop missing; the window-manager tests will fail" >&2
    return 0
  fi
  ONDAVEX_OPENBOX_DIR=$(mktemp -d "${TMPDIR:-/tmp}/ondavex-openbox-XXXXXX")
  if ! ondavex_start_xvfb 1920x1080 "$ONDAVEX_OPENBOX_DIR"; then
    echo "test-env: the window manager's Xvfb did not start (log above)" >&2
    ONDAVEX_OPENBOX_XVFB_PID=$ONDAVEX_NEW_XVFB_PID
    ondavex_cleanup_openbox
    return 0
  fi
  ONDAVEX_OPENBOX_XVFB_PID=$ONDAVEX_NEW_XVFB_PID
  local i n=${ONDAVEX_NEW_XVFB_DISPLAY#:}
  # Its own configuration folders: the user's openbox settings, menus and
  # autostart stay out of the tests.
  mkdir -p "$ONDAVEX_OPENBOX_DIR/config" "$ONDAVEX_OPENBOX_DIR/cache"
  DISPLAY=":$n" XDG_CONFIG_HOME="$ONDAVEX_OPENBOX_DIR/config" \
    XDG_CACHE_HOME="$ONDAVEX_OPENBOX_DIR/cache" \
    openbox --sm-disable >"$ONDAVEX_OPENBOX_DIR/openbox.log" 2>&1 &
  ONDAVEX_OPENBOX_PID=$!
  # Ready once it announces itself on the root window.
  for i in $(seq 1 200); do
    DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$ONDAVEX_OPENBOX_PID" 2>/dev/null || break
    sleep 0.05
  done
  if ! DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "test-env: openbox did not start:" >&2
    cat "$ONDAVEX_OPENBOX_DIR/openbox.log" >&2
    ondavex_cleanup_openbox
    return 0
  fi
  export ONDAVEX_WM_DISPLAY=":$n"
}

# Stops the window manager, then its server, and removes their folder.
ondavex_cleanup_openbox() {
  local pid
  for pid in "${ONDAVEX_OPENBOX_PID:-}" "${ONDAVEX_OPENBOX_XVFB_PID:-}"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  ONDAVEX_OPENBOX_PID=
  ONDAVEX_OPENBOX_XVFB_PID=
  if [ -n "${ONDAVEX_OPENBOX_DIR:-}" ]; then
    rm -rf "$ONDAVEX_OPENBOX_DIR"
    ONDAVEX_OPENBOX_DIR=
  fi
}

ONDAVEX_CLEANUPS+=(ondavex_cleanup_openbox)
ondavex_openbox_start
