#!/usr/bin/env bash
# Runs a command with the private test environment: each part in
# test-env.d/ starts what tests need (a private sound server with only a null
# sink, a bare Xvfb display, a second one run by openbox, a headless weston
# compositor with XWayland) and appends its stop function to
# ONDAVEX_CLEANUPS.
# Everything started is stopped on the way out, whatever the command did.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ONDAVEX_CLEANUPS=()
ondavex_cleanup_all() {
  local f
  for f in "${ONDAVEX_CLEANUPS[@]}"; do "$f" || true; done
}
trap ondavex_cleanup_all EXIT

# Starts an Xvfb with a screen of SIZE (WxH) that picks a free display
# (-displayfd) and logs to DIR/xvfb.log. Sets ONDAVEX_NEW_XVFB_PID and
# ONDAVEX_NEW_XVFB_DISPLAY (":N"); returns 1, the log printed, when the
# server does not come up.
ondavex_start_xvfb() {
  local size=$1 dir=$2 i n=""
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset \
    3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  ONDAVEX_NEW_XVFB_PID=$!
  for i in $(seq 1 100); do
    n=$(tr -dc "0-9" 2>/dev/null <"$dir/display")
    [ -n "$n" ] && break
    kill -0 "$ONDAVEX_NEW_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$n" ]; then
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  ONDAVEX_NEW_XVFB_DISPLAY=":$n"
}
trap 'exit 130' INT TERM
for part in "$here"/test-env.d/*.sh; do
  [ -e "$part" ] && source "$part"
done
# test.sh asks for the whole environment: a test that would skip without
# its server must not pass unseen.
if [ "${ONDAVEX_REQUIRE_TEST_ENV:-0}" = 1 ]; then
  [ -n "${PULSE_SERVER:-}" ] || { echo "test-env: no private sound server" >&2; exit 1; }
  [ -n "${ONDAVEX_XVFB_DISPLAY:-}" ] || { echo "test-env: no virtual display" >&2; exit 1; }
  [ -n "${ONDAVEX_WM_DISPLAY:-}" ] || { echo "test-env: no window-manager display" >&2; exit 1; }
  [ -n "${ONDAVEX_WAYLAND_DISPLAY:-}" ] || { echo "test-env: no Wayland compositor" >&2; exit 1; }
  [ -n "${ONDAVEX_XWAYLAND_DISPLAY:-}" ] || { echo "test-env: no XWayland" >&2; exit 1; }
  if [ -e "$here/test-env.d/atspi.sh" ]; then
    [ -n "${ONDAVEX_ATSPI_SESSION_BUS:-}" ] || { echo "test-env: no accessibility bus" >&2; exit 1; }
  fi
fi
"$@"
