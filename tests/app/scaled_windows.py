#!/usr/bin/env python3
"""The real ondavex binary at QT_SCALE_FACTOR=2 under the window manager
on the 1920x1080 test display: each window is shown (the information
window by Enter on its button, the progress window by a step), lies wholly
on the screen, and is kept as a screenshot for a look.

Usage: scaled_windows.py ONDAVEX_BINARY ARTIFACT_DIR
Exit 77 (skip) when the test environment lacks the display.
"""
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Display, fail, skip  # noqa: E402

SCREEN = (1920, 1080)
FACTOR = 2
MAIN, INFO, PROGRESS = "^Ondavex --- FREE version---", "^Infomation$", "^info$"
EDIT1 = ((440 + 16) * FACTOR, (232 + 12) * FACTOR)


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    binary, artifacts = sys.argv[1], sys.argv[2]
    display = os.environ.get("ONDAVEX_WM_DISPLAY")
    if not display:
        skip("no window-manager display (ONDAVEX_WM_DISPLAY)")
    for tool in ("xdotool", "xprop", "xwininfo", "import"):
        if not shutil.which(tool):
            fail(tool + " is missing")
    os.makedirs(artifacts, exist_ok=True)
    x = Display(display)
    env = dict(x.env, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=str(FACTOR), TONEGEN_SOUND="null")
    errors = []

    def shoot(name, wid):
        outer, ext = x.outer(wid)
        print("%s: outer %s, frame %s" % (name, outer, ext))
        left, top, width, height = outer
        if left < 0 or top < 0 or left + width > SCREEN[0] or top + height > SCREEN[1]:
            errors.append("%s reaches beyond the %dx%d screen: %s" % ((name,) + SCREEN + (outer,)))
        x.screenshot(os.path.join(artifacts, "scale2-%s.png" % name), outer)

    with open(os.path.join(artifacts, "ondavex-scale2.log"), "w") as log:
        app = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            main_window = x.find(MAIN)
            if not main_window:
                fail("the main window did not appear")
            x.settled_outer(main_window, None, timeout=2)
            shoot("main", main_window)
            x.activate(main_window)
            x.key("Return")
            info = x.find(INFO)
            if not info:
                fail("the information window did not appear")
            x.settled_outer(info, None, timeout=2)
            shoot("information", info)
            x.close(info)
            x.wait_gone(info)
            x.activate(main_window)
            x.click(main_window, *EDIT1)
            x.key("ctrl+a", "0", "shift+Tab", "Return")
            progress = x.find(PROGRESS)
            if not progress:
                fail("the programme did not start")
            x.settled_outer(progress, None, timeout=2)
            shoot("progress", progress)
            app.send_signal(signal.SIGTERM)
            if app.wait(timeout=15) != 0:
                errors.append("ondavex did not end cleanly on SIGTERM")
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
    if errors:
        fail("\n".join(errors))
    print("passed: every window on the screen at scale factor 2; screenshots in " + artifacts)


if __name__ == "__main__":
    main()
