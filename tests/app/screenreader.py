"""A screen-reader client for the tests: the real ondavex binary on the
window-manager display (a window manager hands the focus out, as on a
desktop), its accessible tree read over the test environment's
accessibility bus with pyatspi, as a screen reader reads it.

The reading process itself gets the private session bus (and no DISPLAY,
so the bus is found through that session, not through a root-window
property of some other display)."""
import os
import subprocess
import sys
import time

from desktop import fail, skip


# The windows' accessible names.
MAIN = "Ondavex --- FREE version---"
INFO = "Infomation"
PROGRESS = "info"


def check(condition, what):
    """Fails the test unless condition holds; says what held."""
    if not condition:
        fail(what)
    print("ok: " + what)


def connect():
    """Imports pyatspi on the test environment's session bus."""
    bus = os.environ.get("ONDAVEX_ATSPI_SESSION_BUS")
    display = os.environ.get("ONDAVEX_WM_DISPLAY")
    if not bus or not display:
        skip("no accessibility bus or display (ONDAVEX_ATSPI_SESSION_BUS, ONDAVEX_WM_DISPLAY)")
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus
    os.environ.pop("DISPLAY", None)
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        fail("pyatspi is missing (Debian package python3-pyatspi) for %s" % sys.executable)
    return bus, display


def program_env(bus, display, **extra):
    env = dict(os.environ, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    env.update(extra)
    return env


def wait_for(what, predicate, timeout=20.0):
    end = time.time() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # an object that went away while being read
            value = None
        if value:
            return value
        if time.time() > end:
            fail("timed out waiting for " + what)
        time.sleep(0.1)


class Program:
    """The running binary and its application node on the bus."""

    def __init__(self, binary, env, log_path):
        import pyatspi
        self.pyatspi = pyatspi
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([binary], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.app = wait_for("the program on the accessibility bus", self._find_app)

    def _find_app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.proc.pid:
                return app
        return None

    def window(self, name, timeout=20.0, exact=False):
        """The shown top-level window whose name starts with (or is) name."""
        def find():
            for w in self.app:
                if w is None or not self.has(w, "SHOWING"):
                    continue
                if w.name == name or (not exact and w.name.startswith(name)):
                    return w
            return None
        return wait_for("window '%s'" % name, find, timeout)

    def shown(self, name):
        return any(w is not None and w.name.startswith(name) and self.has(w, "SHOWING")
                   for w in self.app)

    def has(self, node, state):
        return node.getState().contains(getattr(self.pyatspi, "STATE_" + state))

    def find(self, root, role, name=None):
        """The first node below root with that role (and name)."""
        want = getattr(self.pyatspi, "ROLE_" + role)
        return self.pyatspi.findDescendant(
            root, lambda n: n.getRole() == want and (name is None or n.name == name))

    def nodes(self, root):
        """Every node below root."""
        out = []
        for child in root:
            if child is None:
                continue
            out.append(child)
            out.extend(self.nodes(child))
        return out

    def try_press(self, node):
        """Presses node through its action; False when it offers none."""
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i).lower() in ("press", "click"):
                action.doAction(i)
                return True
        return False

    def press(self, node):
        if not self.try_press(node):
            fail("'%s' has no press action" % node.name)

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        return self.proc.returncode

    def output(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log.name) as f:
            return f.read()
