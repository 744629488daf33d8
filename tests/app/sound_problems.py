#!/usr/bin/env python3
"""What the user of the real ondavex binary learns when there is no sound:
with no sound server at all, Start brings up the error box naming the
first frequency and the reason, and no progress window; with a private
server killed during a step, the step ends by itself and the error box
names the frequency and the lost server. Both read with pyatspi, as a
screen reader reads them; the second also records how long the box took.

Usage: sound_problems.py ONDAVEX_BINARY ARTIFACT_DIR
Exit 77 (skip) when the test environment has no accessibility bus or display.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import fail  # noqa: E402
from screenreader import (  # noqa: E402
    MAIN, PROGRESS, Program, check, connect, program_env, wait_for)

BOX = "Ondavex"


class PrivateServer:
    """A PulseAudio server of our own with a null sink, to be killed."""

    def __init__(self, folder):
        if not shutil.which("pulseaudio") or not shutil.which("pactl"):
            fail("pulseaudio and pactl are needed")
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        socket = os.path.join(runtime, "native")
        self.env = dict(os.environ, PULSE_RUNTIME_PATH=runtime, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(folder, "config"),
                        PULSE_STATE_PATH=os.path.join(folder, "state"),
                        PULSE_SERVER="unix:" + socket)
        self.log = open(os.path.join(folder, "server.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--enable-memfd=no",
             "--load=module-null-sink sink_name=lost rate=48000",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("the private sound server", lambda: subprocess.run(
            ["pactl", "info"], env=self.env, capture_output=True).returncode == 0, 10)

    def streams(self):
        r = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.env,
                           capture_output=True, text=True)
        return r.stdout.strip()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
        self.log.close()


def error_box(p, timeout=20.0):
    box = p.window(BOX, timeout, exact=True)
    labels = [n.name for n in p.nodes(box) if n.getRoleName() == "label" and n.name]
    return box, "\n".join(labels)


def start_programme(p):
    main_window = p.window(MAIN)
    p.find(main_window, "TEXT", "Minutes per frequency").queryEditableText() \
        .setTextContents("0")
    p.press(p.find(main_window, "PUSH_BUTTON", "Start virus killer"))
    return main_window


def no_server(binary, bus, display, artifacts, folder):
    env = program_env(bus, display, TONEGEN_SOUND="pulse",
                      PULSE_SERVER="unix:" + os.path.join(folder, "nothing-here"))
    p = Program(binary, env, os.path.join(artifacts, "no-server.log"))
    try:
        start_programme(p)
        box, text = error_box(p)
        print("error box: " + text.replace("\n", " | "))
        check("9918 Hz" in text and "no sound server reachable" in text,
              "without a server Start shows the error box with the frequency and the reason")
        check(not p.shown(PROGRESS), "no progress window pretends to play")
        check(p.find(box, "PUSH_BUTTON", "OK") is not None, "the box has its OK button")
    finally:
        rc = p.end()
    check(rc == 0, "the program ends cleanly afterwards")


def server_killed(binary, bus, display, artifacts, folder):
    server = PrivateServer(folder)
    env = program_env(bus, display, TONEGEN_SOUND="pulse",
                      PULSE_SERVER=server.env["PULSE_SERVER"])
    p = Program(binary, env, os.path.join(artifacts, "server-killed.log"))
    try:
        start_programme(p)
        p.window(PROGRESS)
        wait_for("the tone's stream on the server", server.streams, 10)
        killed = time.monotonic()
        server.kill()
        box, text = error_box(p, 10)
        took = time.monotonic() - killed
        print("error box %.2f s after the kill: %s" % (took, text.replace("\n", " | ")))
        check("9918 Hz" in text and "went away" in text,
              "a server lost during a step shows the error box with the frequency and the reason")
        check(took < 3.0, "the box comes at once (%.2f s)" % took)
        check(not p.shown(PROGRESS), "the step ended with its server")
    finally:
        server.kill()
        rc = p.end()
    check(rc == 0, "the program ends cleanly afterwards")


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    binary, artifacts = sys.argv[1], sys.argv[2]
    bus, display = connect()
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="ondavex-sound-problems-") as folder:
        os.chmod(folder, 0o700)
        no_server(binary, bus, display, artifacts, folder)
        server_killed(binary, bus, display, artifacts, folder)
    print("passed: a missing or lost sound server is shown at once")


if __name__ == "__main__":
    main()
