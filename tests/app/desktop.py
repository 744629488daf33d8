"""Helpers for the tests that drive the real ondavex binary on an X display:
finding windows, measuring them as the window manager framed them,
keys and clicks, and screenshots."""
import os
import re
import subprocess
import sys
import time

SKIP = 77


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


def fail(why):
    print("FAILED: " + why)
    sys.exit(1)


class Display:
    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)

    def run(self, *args, check=True):
        r = subprocess.run([str(a) for a in args], env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            fail("%s: %s" % (" ".join(map(str, args)), r.stderr.strip()))
        return r.stdout

    def xdo(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def find(self, name, timeout=20.0):
        """The visible client window whose title matches name, or None."""
        end = time.time() + timeout
        while True:
            ids = self.xdo("search", "--onlyvisible", "--name", name, check=False).split()
            if ids:
                return int(ids[0])
            if time.time() > end:
                return None
            time.sleep(0.05)

    def wait_gone(self, wid, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            if not self.viewable(wid):
                return True
            time.sleep(0.05)
        return False

    def viewable(self, wid):
        r = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env, capture_output=True,
                           text=True)
        return r.returncode == 0 and "IsViewable" in r.stdout

    def prop(self, wid, name):
        """The value part of `xprop -id wid name`, or "" when not set."""
        out = self.run("xprop", "-id", wid, name, check=False).strip()
        # "NAME(TYPE) = value", or "NAME(WINDOW): window id # 0x..."
        if "not found" in out or "no such atom" in out:
            return ""
        if "window id #" in out:
            return out.split("#", 1)[1].strip()
        return out.split("=", 1)[1].strip() if "=" in out else ""

    def frame_extents(self, wid):
        value = self.prop(wid, "_NET_FRAME_EXTENTS")
        if not value:
            return None
        left, right, top, bottom = (int(v) for v in value.split(","))
        return left, right, top, bottom

    def client(self, wid):
        out = self.run("xwininfo", "-id", wid)
        def field(label):
            return int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def outer(self, wid):
        """Outer (frame included) x, y, width, height and the extents."""
        x, y, w, h = self.client(wid)
        ext = self.frame_extents(wid) or (0, 0, 0, 0)
        left, right, top, bottom = ext
        return (x - left, y - top, w + left + right, h + top + bottom), ext

    def settled_outer(self, wid, want, timeout=10.0):
        """The outer geometry once it equals want or stops changing."""
        end = time.time() + timeout
        last, stable = None, 0
        while True:
            got, ext = self.outer(wid)
            if got == want and ext != (0, 0, 0, 0):
                return got, ext
            stable = stable + 1 if got == last else 0
            last = got
            if time.time() > end or stable > 20:
                return got, ext
            time.sleep(0.05)

    def activate(self, wid):
        self.xdo("windowactivate", "--sync", wid, check=False)
        end = time.time() + 5
        while time.time() < end:
            if self.xdo("getactivewindow", check=False).strip() == str(wid):
                return
            time.sleep(0.05)
        fail("window 0x%x never became active" % wid)

    def wait_active(self, wid, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            if self.xdo("getactivewindow", check=False).strip() == str(wid):
                return
            time.sleep(0.05)
        fail("window 0x%x did not become active by itself" % wid)

    def key(self, *keys):
        self.xdo("key", "--delay", "50", *keys)

    def click(self, wid, x, y):
        self.xdo("mousemove", "--window", wid, x, y, "click", 1)

    def close(self, wid):
        """A title-bar close: the window manager sends WM_DELETE_WINDOW."""
        self.run("wmctrl", "-i", "-c", "0x%x" % wid)

    def stacking(self):
        """Managed windows, bottom to top."""
        value = self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        return [int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", value)]

    def screenshot(self, png_path, rect=None):
        args = ["import", "-window", "root"]
        if rect:
            x, y, w, h = rect
            args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        self.run(*args, png_path)
