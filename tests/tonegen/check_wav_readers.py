"""Exported images are read without complaint by sox and Python's wave
module, and the samples they read are the image's own bytes."""
import os
import subprocess
import sys
import tempfile
import wave


def main(exporter):
    failures = []
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([exporter, d], check=True)
        names = sorted(os.listdir(d))
        assert len(names) == 8, names
        for name in names:
            path = os.path.join(d, name)
            bits, rate, channels = (int(x) for x in name[:-4].split("-"))
            raw = open(path, "rb").read()
            data_size = int.from_bytes(raw[40:44], "little")
            with wave.open(path, "rb") as w:
                if (w.getsampwidth(), w.getframerate(), w.getnchannels()) != (bits // 8, rate, channels):
                    failures.append(f"{name}: wave reads {w.getparams()}")
                frames = w.readframes(w.getnframes())
            block = bits // 8 * channels
            if frames != raw[44:44 + data_size // block * block]:
                failures.append(f"{name}: wave's samples differ from the image")
            sox = subprocess.run(["sox", "--i", path], capture_output=True, text=True)
            if sox.returncode != 0 or sox.stderr.strip():
                failures.append(f"{name}: sox --i said {sox.stderr.strip()!r}")
            info = {k.strip(): v.strip() for k, v in
                    (line.split(":", 1) for line in sox.stdout.splitlines() if ":" in line)}
            if info.get("Channels") != str(channels) or info.get("Sample Rate") != str(rate) \
                    or info.get("Precision") != f"{bits}-bit":
                failures.append(f"{name}: sox --i reports {info}")
            print(f"{name}: {data_size} data bytes, read by wave and sox")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
