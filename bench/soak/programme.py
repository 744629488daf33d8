#!/usr/bin/env python3
"""Runs the desktop program's whole programme unattended and judges what
the sink heard. Under a private display and sound server (programme.sh
provides both): types the minutes, presses Start once and then does
nothing until the programme must be over. Prints per step the frequency
heard, its length and the longest gap inside it, then whether the main
window shows "End".

Usage: programme.py ONDAVEX_BINARY SOAK_ANALYSE MINUTES_PER_STEP [STEPS]
STEPS (default all twenty) ends the run early after that many steps, to try
the benchmark quickly; "End" is then not looked for.
Exit 0 when every step holds, 1 otherwise.
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tests", "app"))
import e2e_programme as e2e  # noqa: E402  (windows, clicks, recording, "End")

LENGTH_SLACK = 0.100     # seconds a step may differ from its minutes
FREQUENCY_SLACK = 1.0    # Hz
LONGEST_GAP_MS = 5.0
STEP_LINE = re.compile(r"step +(\d+): +([\d.]+) Hz, +([\d.]+) s, longest gap ([\d.]+) ms")


def stream_properties(name):
    """The properties of the sink input of the application called name."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True,
                             text=True).stdout
    for block in listing.split("Sink Input #")[1:]:
        props = dict(re.findall(r'^\s*([\w.]+) = "(.*)"$', block, re.M))
        if props.get("application.name") == name:
            return props
    return {}


def main():
    if len(sys.argv) not in (4, 5):
        e2e.fail(__doc__)
    binary, analyse, minutes = sys.argv[1], sys.argv[2], int(sys.argv[3])
    steps = int(sys.argv[4]) if len(sys.argv) == 5 else len(e2e.FREQUENCIES)
    if minutes < 1 or not 1 <= steps <= len(e2e.FREQUENCIES):
        e2e.fail("minutes must be at least 1 and steps 1 to 20")
    display = os.environ.get("ONDAVEX_XVFB_DISPLAY")
    if not display or not os.environ.get("PULSE_SERVER"):
        e2e.fail("run under tools/test-env.sh (no private display or sound server)")
    artifacts = os.environ.get("ONDAVEX_SOAK_ARTIFACTS") or os.path.join(
        os.environ.get("TMPDIR", "/tmp"), "ondavex-programme-soak")
    os.makedirs(artifacts, exist_ok=True)

    x = e2e.Display(display)
    recorder = e2e.Recorder(artifacts)
    env = dict(x.env, QT_QPA_PLATFORM="xcb")
    env.pop("TONEGEN_SOUND", None)
    log = open(os.path.join(artifacts, "ondavex.log"), "w")
    app = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    ended = None
    stream = {}
    try:
        main_window = x.find(e2e.MAIN_NAME)
        if not main_window:
            e2e.fail("the main window did not appear")
        geo = dict(line.split("=") for line in
                   x.xdo("getwindowgeometry", "--shell", main_window).stdout.split())
        origin = (int(geo["X"]), int(geo["Y"]))
        x.focus(e2e.MAIN_NAME)
        x.xdo("mousemove", "--window", main_window, *e2e.EDIT1, "click", 1)
        x.xdo("key", "ctrl+a")
        x.xdo("type", str(minutes))
        x.xdo("mousemove", "--window", main_window, *e2e.BUTTON5, "click", 1)
        started = time.time()
        print("started: %s, %d min per step, %d steps" %
              (time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(started)), minutes, steps),
              flush=True)
        if not x.find(e2e.PROGRESS_NAME):
            e2e.fail("the progress window did not appear")
        stream = stream_properties("Ondavex")
        print("stream: " + ", ".join("%s %s" % (k, stream.get(k, "MISSING")) for k in
                                     ("application.name", "application.icon_name",
                                      "media.role")), flush=True)

        # Nothing to do but wait; looking for windows sends them nothing.
        time.sleep(max(0.0, started + steps * minutes * 60 + 3 - time.time()))
        if steps == len(e2e.FREQUENCIES):
            deadline = time.time() + 10
            while x.find(e2e.PROGRESS_NAME, timeout=0.2) and time.time() < deadline:
                time.sleep(0.5)
            time.sleep(1)
            shot = x.screenshot(os.path.join(artifacts, "end.png"))
            near = e2e.dark_columns(shot, origin, e2e.LABEL1_BAND, (64, 110))
            beyond = e2e.dark_columns(shot, origin, e2e.LABEL1_BAND, (120, 330))
            ended = bool(near) and not beyond
    finally:
        if app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(timeout=10)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        log.close()
        time.sleep(0.5)
        recorder.close()

    out = subprocess.run([analyse, "steps", recorder.path], capture_output=True, text=True)
    if out.returncode != 0:
        e2e.fail("soak_analyse: " + out.stderr.strip())
    heard = [STEP_LINE.match(line) for line in out.stdout.splitlines()]
    heard = [m for m in heard if m]
    errors = []
    if stream.get("application.icon_name") != "ondavex" or not stream.get("media.role"):
        errors.append("the stream lacks its icon name or role")
    print(out.stdout, end="")
    if steps < len(e2e.FREQUENCIES) and len(heard) == steps + 1:
        heard.pop()  # the step the early end cut short
    if len(heard) != steps:
        errors.append("%d steps heard, %d expected" % (len(heard), steps))
    for m, want in zip(heard, e2e.FREQUENCIES):
        step, hz, seconds, gap = int(m[1]), float(m[2]), float(m[3]), float(m[4])
        if abs(hz - want) > FREQUENCY_SLACK:
            errors.append("step %d: heard %.2f Hz, want %d Hz" % (step, hz, want))
        if abs(seconds - minutes * 60) > LENGTH_SLACK:
            errors.append("step %d: lasted %.3f s, want %d s" % (step, seconds, minutes * 60))
        if gap > LONGEST_GAP_MS:
            errors.append("step %d: a gap of %.2f ms" % (step, gap))
    if ended is None:
        print("End: not looked for (ended early after %d steps)" % steps)
    else:
        print("End: %s" % ("shown" if ended else "NOT shown (see end.png)"))
        if not ended:
            errors.append("the main window does not show \"End\"")
    for e in errors:
        print("FAILED: " + e)
    if errors:
        sys.exit(1)
    print("ok: every step heard at its frequency, within %d ms of its length, "
          "no gap over %g ms" % (LENGTH_SLACK * 1000, LONGEST_GAP_MS))


if __name__ == "__main__":
    main()
