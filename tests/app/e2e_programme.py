#!/usr/bin/env python3
"""End-to-end run of the real ondavex binary on a private X display with
the private sound server: minutes 0, Start, then Stop (the Return key)
twenty times. The sink's monitor shows the twenty tones in programme order
as square waves, and the main window ends with "End". Then a second run is
ended by SIGTERM during its first step: the program exits with 0 and the
sound stops.

Usage: e2e_programme.py ONDAVEX_BINARY ARTIFACT_DIR
Exit 77 (skip) when the display or the sound server is not there.
"""
import cmath
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import fail, skip  # noqa: E402

RATE = 48000            # the recorder's rate (s16le, 2 channels)
FRAME = 4
FFT_SIZE = 65536        # 1.37 s of sound per step
SETTLE = 0.5            # seconds after a step starts before recording it
FREQUENCIES = [9918, 9740, 4959, 4870, 2479, 2435, 1394, 1369, 1239, 1217,
               774, 760, 619, 608, 464, 456, 309, 304, 155, 152]
MAIN_NAME = "^Ondavex --- FREE version---"
PROGRESS_NAME = "^info$"
# Where the forms put things (client coordinates of the main window).
EDIT1 = (440 + 16, 232 + 12)
BUTTON5 = (432 + 72, 16 + 16)
LABEL1_BAND = (232 + 2, 232 + 18)   # rows of the main window's Label1


class Recorder:
    """Byte offsets into the sink's monitor recording."""

    def __init__(self, artifacts):
        self.proc = None
        path = os.environ.get("ONDAVEX_PULSE_RECORDING")
        if not path or not os.path.exists(path):
            sink = os.environ.get("ONDAVEX_PULSE_SINK")
            if not sink:
                skip("no sink to record (ONDAVEX_PULSE_SINK)")
            path = os.path.join(artifacts, "monitor.raw")
            self.out = open(path, "wb")
            self.proc = subprocess.Popen(
                ["parec", "--device=" + sink + ".monitor", "--latency-msec=10",
                 "--format=s16le", "--channels=2", "--rate=%d" % RATE, "--raw"],
                stdout=self.out)
            time.sleep(0.5)
        self.path = path

    def offset(self):
        return os.path.getsize(self.path) // FRAME * FRAME

    def left_channel(self, start, count):
        with open(self.path, "rb") as f:
            f.seek(start)
            data = f.read(count * FRAME)
        if len(data) < count * FRAME:
            return None
        return [s for s in struct.unpack("<%dh" % (count * 2), data)[0::2]]

    def close(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()
            self.out.close()


def fft(values):
    """Iterative radix-2 transform of a power-of-two length list."""
    n = len(values)
    a = [complex(v) for v in values]
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        half = size // 2
        step = cmath.exp(-2j * math.pi / size)
        twiddles = [step ** k for k in range(half)]
        for start in range(0, n, size):
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * twiddles[k]
                a[start + k] = u + v
                a[start + k + half] = u - v
        size *= 2
    return a


def spectrum(samples):
    n = len(samples)
    windowed = [s * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)))
                for i, s in enumerate(samples)]
    return [abs(c) for c in fft(windowed)[: n // 2]]


def peak_hz(mags, lo_hz=20, hi_hz=22000):
    hz_per_bin = RATE / FFT_SIZE
    lo, hi = int(lo_hz / hz_per_bin), int(hi_hz / hz_per_bin)
    k = max(range(lo, hi), key=lambda i: mags[i])
    # Parabola through the log magnitudes around the top bin.
    a, b, c = (math.log(mags[i] + 1e-9) for i in (k - 1, k, k + 1))
    d = a - 2 * b + c
    shift = 0.5 * (a - c) / d if d else 0.0
    return (k + shift) * hz_per_bin


def rms(samples):
    return math.sqrt(sum(v * v for v in samples) / len(samples))


def level_near(mags, hz):
    k = int(round(hz * FFT_SIZE / RATE))
    return max(mags[max(0, k - 3): k + 4])


class Display:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                           capture_output=True, text=True)
        if check and r.returncode != 0:
            fail("xdotool %s: %s" % (" ".join(map(str, args)), r.stderr.strip()))
        return r

    def find(self, name, timeout=20.0):
        end = time.time() + timeout
        while time.time() < end:
            r = self.xdo("search", "--onlyvisible", "--name", name, check=False)
            ids = r.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.05)
        return None

    def focus(self, name, timeout=5.0):
        """Gives the keyboard focus to the visible window of that name."""
        # No window manager: focus is given straight to the window. Each
        # showing of the progress window may be a new X window, so it is
        # looked up anew, and asked again while it is between two steps.
        end = time.time() + timeout
        while time.time() < end:
            wid = self.find(name, timeout=0.5)
            if wid and self.xdo("windowfocus", wid, check=False).returncode == 0:
                return wid
            time.sleep(0.05)
        fail("the window %s never took the focus" % name)

    def screenshot(self, png_path):
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                             capture_output=True, check=True).stdout
        with open(png_path, "wb") as f:
            f.write(subprocess.run(["convert", "ppm:-", "png:-"], input=ppm,
                                   capture_output=True, check=True).stdout)
        return parse_ppm(ppm)


def parse_ppm(data):
    # P6 <width> <height> <maxval> then RGB bytes.
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    width, height, _ = fields
    return width, height, data[pos + 1:]


def dark_columns(shot, origin, rows, columns):
    """Columns of the main window holding text pixels within the given rows."""
    width, _, rgb = shot
    found = set()
    for y in range(rows[0], rows[1]):
        for x in range(columns[0], columns[1]):
            o = ((origin[1] + y) * width + origin[0] + x) * 3
            if sum(rgb[o:o + 3]) < 200:
                found.add(x)
    return found


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    binary, artifacts = sys.argv[1], sys.argv[2]
    display = os.environ.get("ONDAVEX_XVFB_DISPLAY")
    if not display:
        skip("no private display (ONDAVEX_XVFB_DISPLAY)")
    if not os.environ.get("PULSE_SERVER"):
        skip("no private sound server (PULSE_SERVER)")
    for tool in ("xdotool", "import", "convert"):
        if not shutil.which(tool):
            skip(tool + " is missing")
    os.makedirs(artifacts, exist_ok=True)

    x = Display(display)
    recorder = Recorder(artifacts)
    env = dict(x.env, QT_QPA_PLATFORM="xcb")
    env.pop("TONEGEN_SOUND", None)
    log = open(os.path.join(artifacts, "ondavex.log"), "w")
    app = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    segments = []
    try:
        main_window = x.find(MAIN_NAME)
        if not main_window:
            fail("the main window did not appear")
        origin = x.xdo("getwindowgeometry", "--shell", main_window).stdout
        geo = dict(line.split("=") for line in origin.split())
        origin = (int(geo["X"]), int(geo["Y"]))

        # Minutes 0: no tick ever ends a step, only Stop does.
        x.focus(MAIN_NAME)
        x.xdo("mousemove", "--window", main_window, *EDIT1, "click", 1)
        x.xdo("key", "ctrl+a")
        x.xdo("type", "0")
        x.xdo("mousemove", "--window", main_window, *BUTTON5, "click", 1)

        if not x.find(PROGRESS_NAME):
            fail("the progress window did not appear")
        for step in range(20):
            time.sleep(SETTLE)
            if step == 0:
                x.screenshot(os.path.join(artifacts, "step1.png"))
            start = recorder.offset()
            time.sleep(FFT_SIZE / RATE + 0.05)
            segments.append(start)
            x.focus(PROGRESS_NAME)
            x.xdo("key", "Return")

        time.sleep(1.0)
        if x.find(PROGRESS_NAME, timeout=0.5):
            fail("the progress window is still shown after twenty Stops")
        shot = x.screenshot(os.path.join(artifacts, "end.png"))
        # "End" is short: text pixels near x = 64, none where the longer
        # step texts would reach.
        near = dark_columns(shot, origin, LABEL1_BAND, (64, 110))
        beyond = dark_columns(shot, origin, LABEL1_BAND, (120, 330))
        if not near or beyond:
            fail("the main window does not show \"End\" (see end.png)")

        # Second run, ended by SIGTERM inside the step's modal loop.
        x.focus(MAIN_NAME)
        x.xdo("mousemove", "--window", main_window, *BUTTON5, "click", 1)
        if not x.find(PROGRESS_NAME):
            fail("the second run did not start")
        time.sleep(SETTLE)
        playing = recorder.offset()
        time.sleep(0.3)
        app.send_signal(signal.SIGTERM)
        try:
            rc = app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail("ondavex did not end on SIGTERM during a step")
        if rc != 0:
            fail("ondavex ended with %d on SIGTERM" % rc)
        time.sleep(0.3)
        silent = recorder.offset()
        time.sleep(0.5)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        log.close()

    report = []
    errors = []
    loud = rms(recorder.left_channel(playing, RATE // 5) or [0])
    quiet = rms(recorder.left_channel(silent, RATE // 5) or [32767])
    report.append("SIGTERM during a step: level %.0f before, %.0f after" % (loud, quiet))
    if loud < 1000 or quiet > 30:
        errors.append(report[-1] + " (the tone did not play, or did not stop)")
    for step, (start, want) in enumerate(zip(segments, FREQUENCIES), 1):
        samples = recorder.left_channel(start, FFT_SIZE)
        if samples is None:
            errors.append("step %d: recording too short" % step)
            continue
        mags = spectrum(samples)
        got = peak_hz(mags)
        line = "step %2d: want %5d Hz, peak %9.2f Hz" % (step, want, got)
        if abs(got - want) > 1.0:
            errors.append(line)
        # A square wave has odd harmonics, the third at a third of the
        # fundamental; a sine has none. Checked where 3 f lies in the band.
        if 3 * want < 20000:
            ratio = level_near(mags, 3 * want) / level_near(mags, want)
            line += ", 3rd harmonic %.3f" % ratio
            if not 0.2 <= ratio <= 0.45:
                errors.append(line + " (not a square wave)")
        report.append(line)
    recorder.close()
    with open(os.path.join(artifacts, "tones.txt"), "w") as f:
        f.write("\n".join(report + errors) + "\n")
    print("\n".join(report))
    if errors:
        fail("\n".join(errors))
    print("passed: twenty square tones in programme order, then End")


if __name__ == "__main__":
    main()
