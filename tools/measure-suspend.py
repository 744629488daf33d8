#!/usr/bin/env python3
# Ctrl-Z on the live display, measured on the sound: drives
# `tonegen programme` in tmux with the private server's null-sink monitor
# recorded, presses Ctrl-Z, then `fg`, then space twice, TRIES times, and
# prints when the sound stopped and came back after each (milliseconds from
# the key to the first silent or sounding millisecond of the recording).
#   tools/test-env.sh tools/measure-suspend.py build/cli/tonegen [TRIES]
import array, os, shutil, subprocess, sys, tempfile, threading, time

tool = os.path.abspath(sys.argv[1])
tries = int(sys.argv[2]) if len(sys.argv) > 2 else 10
RATE = 48000
THR = 300
work = tempfile.mkdtemp(prefix="measure-suspend-")
open(f"{work}/p.txt", "w").write("440 30m\n")

blocks = []  # (arrival, samples array)
lock = threading.Lock()
rec = subprocess.Popen(["parec", f"--device={os.environ['ONDAVEX_PULSE_SINK']}.monitor",
                        "--latency-msec=5", "--format=s16le", "--channels=2", "--rate=48000",
                        "--raw"], stdout=subprocess.PIPE, bufsize=0)
def reader():
    while True:
        b = rec.stdout.read(960)
        if not b: return
        t = time.monotonic()
        a = array.array("h"); a.frombytes(b[:len(b)//4*4])
        with lock: blocks.append((t, a))
threading.Thread(target=reader, daemon=True).start()

def frames_since(t0):
    """(time, loud) per 1 ms window (48 frames) of blocks that arrived after t0; a window's
    time is that of its first frame (arrival minus the frames after it)."""
    out = []
    with lock: bl = list(blocks)
    for (t, a) in bl:
        n = len(a) // 2
        if t < t0 - 0.5: continue
        for i in range(0, n, 48):
            ft = t - (n - i) / RATE
            w = a[2*i:2*min(n, i+48)]
            out.append((ft, max(abs(x) for x in w) > THR))
    return out

def wait_state(loud, since, timeout=3.0, hold=0.05):
    """First time after `since` from which the sound is loud (or quiet) for `hold` s."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        time.sleep(0.05)
        fr = [f for f in frames_since(since) if f[0] >= since]
        start = None
        for (ft, l) in fr:
            if l == loud:
                if start is None: start = ft
                if ft - start >= hold: return start
            else:
                start = None
    return None

def tmux(*a): subprocess.run(["tmux", "-L", os.path.basename(work)] + list(a), check=True)
env_cmd = f"TONEGEN_SOUND=pulse {tool} programme {work}/p.txt"
tmux("new-session", "-d", "-x", "100", "-y", "20", "bash --norc --noprofile")
time.sleep(0.5)
tmux("send-keys", env_cmd, "Enter")
t = wait_state(True, time.monotonic(), timeout=10)
print("first sound", "ok" if t else "NONE"); sys.stdout.flush()
results = []
for k in range(tries):
    time.sleep(1.0)
    tz = time.monotonic(); tmux("send-keys", "C-z")
    q = wait_state(False, tz, timeout=3, hold=0.2)
    stop_ms = (q - tz) * 1000 if q else None
    time.sleep(0.7)
    tf = time.monotonic(); tmux("send-keys", "fg", "Enter")
    s = wait_state(True, tf, timeout=3)
    resume_ms = (s - tf) * 1000 if s else None
    time.sleep(0.5)
    tp = time.monotonic(); tmux("send-keys", " ")
    p = wait_state(False, tp, timeout=2, hold=0.2)
    pause_ms = (p - tp) * 1000 if p else None
    time.sleep(0.3)
    tr = time.monotonic(); tmux("send-keys", " ")
    r = wait_state(True, tr, timeout=2)
    res2_ms = (r - tr) * 1000 if r else None
    f = lambda v: "none" if v is None else "%.0f" % v
    print(f"try {k+1}: ctrl-z->silence {f(stop_ms)} ms; fg->sound {f(resume_ms)} ms; "
          f"space->silence {f(pause_ms)} ms; space->sound {f(res2_ms)} ms"); sys.stdout.flush()
    results.append((stop_ms, resume_ms, pause_ms, res2_ms))
tmux("send-keys", "q")
time.sleep(0.5)
screen = subprocess.run(["tmux", "-L", os.path.basename(work), "capture-pane", "-p"], capture_output=True, text=True).stdout
print("--- screen ---"); print(screen.rstrip())
tmux("kill-server")
rec.terminate(); rec.wait()
shutil.rmtree(work, ignore_errors=True)
