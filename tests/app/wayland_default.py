#!/usr/bin/env python3
"""What a user gets by default on a Wayland session that offers XWayland:
the real ondavex binary, started with the session's WAYLAND_DISPLAY,
DISPLAY and XDG_SESSION_TYPE=wayland and no platform of its own, runs as
an X11 client of XWayland (weston's own X window manager places X windows
itself, so the position is not checked here). A screenshot of the
compositor's output is kept as an artifact. SIGTERM ends it cleanly.

Usage: wayland_default.py ONDAVEX_BINARY ARTIFACT_DIR
Exit 77 (skip) when the test environment has no compositor with XWayland.
"""
import os
import shutil
import glob
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Display, fail, skip  # noqa: E402

MAIN = ("^Ondavex --- FREE version---", (375, 154, 628, 338))


def wayland_screenshot(wayland, artifacts):
    """The compositor's whole output as artifacts/wayland-session.png."""
    if not shutil.which("weston-screenshooter"):
        fail("weston-screenshooter is missing")
    for old in glob.glob(os.path.join(artifacts, "wayland-screenshot-*.png")):
        os.remove(old)
    env = dict(os.environ, WAYLAND_DISPLAY=wayland, XDG_RUNTIME_DIR=os.path.dirname(wayland))
    r = subprocess.run(["weston-screenshooter"], cwd=artifacts, env=env, capture_output=True,
                       text=True, timeout=30)
    shots = glob.glob(os.path.join(artifacts, "wayland-screenshot-*.png"))
    if r.returncode != 0 or len(shots) != 1:
        fail("weston-screenshooter took no screenshot (%d): %s" % (r.returncode, r.stderr))
    path = os.path.join(artifacts, "wayland-session.png")
    os.replace(shots[0], path)
    with open(path, "rb") as f:
        head = f.read(24)
    width, height = struct.unpack(">II", head[16:24])
    if head[:8] != b"\x89PNG\r\n\x1a\n" or (width, height) != (1920, 1080):
        fail("%s is no 1920x1080 PNG (%dx%d)" % (path, width, height))
    print("screenshot of the compositor: " + path)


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
            time.sleep(1)  # drawn and composited
            wayland_screenshot(wayland, artifacts)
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
