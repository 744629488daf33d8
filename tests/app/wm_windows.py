#!/usr/bin/env python3
"""The real ondavex binary under a real window manager (openbox on the test
environment's second display), driven only by keys and title-bar closes.

Measured with xwininfo and xprop: each window's outer rectangle (client
plus the frame from _NET_FRAME_EXTENTS) equals its stored one at its first
showing, at every step of the programme and after a close and reopen; each
form keeps one X window for its life; the progress window is a modal dialog
transient for the main window and stays above it; Enter and space press
the focused button; a title-bar close hides the information window, ends
a step and its tone, is ignored by the main window during a step and ends
the program from the main window otherwise. The
main and progress windows, whose layouts are fixed, cannot be maximised
or resized, the information window can; the main window's class is the
one the desktop entry names (StartupWMClass). A screenshot of each window
goes to the artifact folder.

Usage: wm_windows.py ONDAVEX_BINARY ARTIFACT_DIR
Exit 77 (skip) when the test environment lacks the display or the sound.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Display, fail, skip  # noqa: E402

MAIN = ("^Ondavex --- FREE version---", (375, 154, 628, 338))
INFO = ("^Infomation$", (192, 125, 503, 518))
PROGRESS = ("^info$", (463, 203, 338, 206))
EDIT1 = (440 + 16, 232 + 12)  # the minutes box, in the main window's client area
DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                             "packaging", "ondavex.desktop")


def entry_value(key):
    with open(DESKTOP_ENTRY) as f:
        for line in f:
            if line.startswith(key + "="):
                return line.strip().split("=", 1)[1]
    return None


def check_sizing(x, errors, what, wid, fixed):
    """Fixed windows offer the window manager neither maximise nor resize."""
    allowed = x.prop(wid, "_NET_WM_ALLOWED_ACTIONS")
    offers = [a for a in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                          "_NET_WM_ACTION_RESIZE") if a in allowed]
    print("%s: allowed actions %s" % (what, allowed))
    if not allowed:
        errors.append("%s: the window manager lists no allowed actions" % what)
    elif fixed and offers:
        errors.append("%s has a fixed layout but can be %s" % (what, ", ".join(offers)))
    elif not fixed and not offers:
        errors.append("%s cannot be resized or maximised" % what)


class MapCounter:
    """Counts the maps and unmaps of one X window (xev on its structure)."""

    def __init__(self, x, wid, path):
        self.path = path
        self.out = open(path, "w")
        self.proc = subprocess.Popen(["xev", "-id", str(wid), "-event", "structure"],
                                     env=x.env, stdout=self.out, stderr=subprocess.STDOUT)
        time.sleep(0.3)

    def count(self, what):
        with open(self.path) as f:
            return sum(1 for line in f if line.startswith(what + " event"))

    def wait_maps(self, n, timeout=15.0):
        end = time.time() + timeout
        while time.time() < end:
            if self.count("MapNotify") >= n:
                return True
            time.sleep(0.05)
        return False

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.out.close()


def level(path, seconds=0.2, rate=48000):
    """RMS of the left channel over the last seconds of the sink's monitor."""
    frames = int(seconds * rate)
    size = os.path.getsize(path) // 4 * 4
    with open(path, "rb") as f:
        f.seek(max(0, size - frames * 4))
        data = f.read(frames * 4)
    samples = struct.unpack("<%dh" % (len(data) // 2), data)[0::2]
    return math.sqrt(sum(v * v for v in samples) / max(1, len(samples)))


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    binary, artifacts = sys.argv[1], sys.argv[2]
    display = os.environ.get("ONDAVEX_WM_DISPLAY")
    if not display:
        skip("no window-manager display (ONDAVEX_WM_DISPLAY)")
    recording = os.environ.get("ONDAVEX_PULSE_RECORDING")
    if not os.environ.get("PULSE_SERVER") or not recording:
        skip("no private sound server")
    for tool in ("xdotool", "wmctrl", "xprop", "xwininfo", "xev", "import"):
        if not shutil.which(tool):
            fail(tool + " is missing")
    os.makedirs(artifacts, exist_ok=True)
    x = Display(display)
    errors = []

    def expect_outer(what, wid, want):
        got, ext = x.settled_outer(wid, want)
        line = "%s: outer %s, frame %s" % (what, got, ext)
        print(line)
        if ext == (0, 0, 0, 0):
            errors.append(line + " (not framed by the window manager)")
        elif got != want:
            errors.append(line + ", want %s" % (want,))
        return got

    env = dict(x.env, QT_QPA_PLATFORM="xcb")
    env.pop("TONEGEN_SOUND", None)
    log = open(os.path.join(artifacts, "ondavex.log"), "w")
    app = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    counter = None
    try:
        main_window = x.find(MAIN[0])
        if not main_window:
            fail("the main window did not appear")
        outer = expect_outer("main window", main_window, MAIN[1])
        x.screenshot(os.path.join(artifacts, "main.png"), outer)
        check_sizing(x, errors, "the main window", main_window, fixed=True)
        wm_class = x.prop(main_window, "WM_CLASS")
        startup_class = entry_value("StartupWMClass")
        if not startup_class or wm_class.split(",")[-1].strip().strip('"') != startup_class:
            errors.append("WM_CLASS %s does not end in the desktop entry's StartupWMClass %r"
                          % (wm_class, startup_class))

        # The focus starts on Information; Enter presses it.
        x.activate(main_window)
        x.key("Return")
        info = x.find(INFO[0])
        if not info:
            fail("Enter on Information did not show the information window")
        outer = expect_outer("information window", info, INFO[1])
        x.screenshot(os.path.join(artifacts, "information.png"), outer)
        check_sizing(x, errors, "the information window", info, fixed=False)
        x.close(info)
        if not x.wait_gone(info):
            errors.append("a title-bar close left the information window shown")
        if app.poll() is not None:
            fail("closing the information window ended the program")
        x.activate(main_window)
        x.key("Return")
        again = x.find(INFO[0])
        if again != info:
            errors.append("the information window came back as a new X window "
                          "(0x%x, was 0x%x)" % (again or 0, info))
        else:
            expect_outer("information window, reopened", info, INFO[1])
        x.close(info)
        x.wait_gone(info)

        # Minutes 0: only Stop and closes end a step. Shift+Tab from the
        # minutes box reaches Start, and Enter presses it.
        x.activate(main_window)
        x.click(main_window, *EDIT1)
        x.key("ctrl+a", "0", "shift+Tab", "Return")
        progress = x.find(PROGRESS[0])
        if not progress:
            fail("Enter on Start did not start the programme")
        counter = MapCounter(x, progress, os.path.join(artifacts, "progress-events.txt"))
        outer = expect_outer("progress window, step 1", progress, PROGRESS[1])
        x.screenshot(os.path.join(artifacts, "progress.png"), outer)
        check_sizing(x, errors, "the progress window", progress, fixed=True)

        transient = x.prop(progress, "WM_TRANSIENT_FOR")
        if not transient.endswith("0x%x" % main_window):
            errors.append("the progress window is transient for %r, not the main window"
                          % transient)
        if "_NET_WM_WINDOW_TYPE_DIALOG" not in x.prop(progress, "_NET_WM_WINDOW_TYPE"):
            errors.append("the progress window is not a dialog to the window manager")
        if "_NET_WM_STATE_MODAL" not in x.prop(progress, "_NET_WM_STATE"):
            errors.append("the progress window is not modal to the window manager")
        # Activating and raising the main window leaves its dialog on top.
        x.run("wmctrl", "-i", "-a", "0x%x" % main_window)
        x.xdo("windowraise", main_window)
        time.sleep(0.5)
        order = x.stacking()
        if main_window not in order or progress not in order or \
                order.index(progress) < order.index(main_window):
            errors.append("the progress window went below the main window: %s" % order)

        # A title-bar close of the main window during a step is ignored: the
        # program, the step and its window go on.
        x.close(main_window)
        time.sleep(0.5)
        if app.poll() is not None or not x.viewable(progress):
            fail("a title-bar close of the main window during a step ended %s"
                 % ("the program" if app.poll() is not None else "the step"))

        # Steps 1 to 19: Enter, space, or a title-bar close, in turn; the
        # same X window shows every step at the stored rectangle.
        endings = ["Return", "space", "close"]
        for step in range(1, 20):
            ending = endings[(step - 1) % 3]
            if ending == "close":
                x.close(progress)
            else:
                # Each showing takes the focus by itself, Stop's with it.
                x.wait_active(progress)
                x.key(ending)
            # xev came after the first showing: step k+1 is its k-th map.
            if not counter.wait_maps(step):
                fail("step %d: %s did not lead to step %d" % (step, ending, step + 1))
            expect_outer("progress window, step %d" % (step + 1), progress, PROGRESS[1])

        # Step 20 closed from its title bar: the window goes and its tone
        # stops with it.
        time.sleep(0.5)
        playing = level(recording)
        x.close(progress)
        if not x.wait_gone(progress):
            errors.append("the progress window stayed after its title-bar close at step 20")
        time.sleep(0.5)
        silent = level(recording)
        print("step 20 closed from the title bar: level %.0f before, %.0f after"
              % (playing, silent))
        if playing < 1000 or silent > 30:
            errors.append("the tone of step 20 did not play, or outlived its window")
        if counter.count("DestroyNotify"):
            errors.append("the progress window's X window was destroyed")
        if counter.count("MapNotify") != 19:
            errors.append("the progress window was mapped %d times for steps 2 to 20"
                          % counter.count("MapNotify"))
        x.screenshot(os.path.join(artifacts, "end.png"), x.outer(main_window)[0])

        # The main window's title-bar close ends the program.
        x.close(main_window)
        try:
            rc = app.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("a title-bar close of the main window did not end the program")
        if rc != 0:
            errors.append("ondavex ended with %d after the main window's close" % rc)
    finally:
        if counter:
            counter.close()
        if app.poll() is None:
            app.kill()
            app.wait()
        log.close()
    if errors:
        fail("\n".join(errors))
    print("passed: stored outer rectangles, one X window per form, modal dialog above "
          "its main window, keys and title-bar closes")


if __name__ == "__main__":
    main()
