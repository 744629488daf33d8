#!/usr/bin/env python3
"""What a user gets by default on a Wayland session that offers XWayland:
the real ondavex binary, started with the session's WAYLAND_DISPLAY,
DISPLAY and XDG_SESSION_TYPE=wayland and no platform of its own, runs as
an X11 client of XWayland (weston's own X window manager places X windows
itself, so the position is not checked here). SIGTERM ends it cleanly.

Usage: wayland_default.py ONDAVEX_BINARY ARTIFACT_DIR
Exit 77 (skip) when the test environment has no compositor with XWayland.
"""
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Display, fail, skip  # noqa: E402

MAIN = ("^Ondavex --- FREE version---", (375, 154, 628, 338))


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    binary, artifacts = sys.argv[1], sys.argv[2]
    wayland = os.environ.get("ONDAVEX_WAYLAND_DISPLAY")
    xwayland = os.environ.get("ONDAVEX_XWAYLAND_DISPLAY")
    if not wayland or not xwayland:
        skip("no compositor with XWayland (ONDAVEX_WAYLAND_DISPLAY, ONDAVEX_XWAYLAND_DISPLAY)")
    for tool in ("xdotool", "xwininfo", "xprop"):
        if not shutil.which(tool):
            fail(tool + " is missing")
    os.makedirs(artifacts, exist_ok=True)
    x = Display(xwayland)
    env = dict(x.env, WAYLAND_DISPLAY=wayland, XDG_SESSION_TYPE="wayland",
               TONEGEN_SOUND="null")
    env.pop("QT_QPA_PLATFORM", None)
    log_path = os.path.join(artifacts, "ondavex-wayland-session.log")
    with open(log_path, "w") as log:
        app = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            # XWayland starts with its first client, which may take a while.
            wid = x.find(MAIN[0], timeout=60)
            if not wid:
                fail("the main window did not appear on XWayland (%s)" % xwayland)
            client = x.client(wid)
            print("main window on XWayland: client %s, frame %s"
                  % (client, x.frame_extents(wid)))
            app.send_signal(signal.SIGTERM)
            try:
                rc = app.wait(timeout=15)
            except subprocess.TimeoutExpired:
                fail("ondavex did not end on SIGTERM")
            if rc != 0:
                fail("ondavex ended with %d" % rc)
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
    print("passed: on a Wayland session with XWayland the program is an X11 client")


if __name__ == "__main__":
    main()
